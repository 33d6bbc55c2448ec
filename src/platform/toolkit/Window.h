// SPDX-License-Identifier: GPL-3.0-or-later
// A top-level window measured in twips.
#pragma once

#include "platform/toolkit/Twips.h"

#include <QWidget>

// A top-level window whose inner area is measured in twips. Raises Resize when first shown and
// after every change of its size, and Unload when the user closes it from its frame.
class Window : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Window)

public:
    enum class Frame { Fixed, Sizable };

    Window(float innerWidth, float innerHeight, Frame frame);

    // Anything shows as the literal characters given, "[*]" included.
    void setCaption(const QString& caption);

    float ScaleWidth() const;
    float ScaleHeight() const;

signals:
    void Resize();
    void Unload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setInnerSize(float width, float height);

    Frame m_frame;
};
