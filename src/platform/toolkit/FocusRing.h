// SPDX-License-Identifier: GPL-3.0-or-later
// A ring around the control of a window that has the keyboard focus.
#pragma once

#include <QFocusFrame>
#include <QPointer>

// Draws a ring in the highlight colour around whichever control of its window has the keyboard
// focus, however the focus got there: the style's own mark shows only after a Tab, and on a
// small button hardly at all. Mouse clicks go through it to the control underneath. It is a
// focus frame, which a screen reader is not shown among the window's controls, but places
// and draws itself: the style's frame goes around the control, outside the window where a
// control reaches its edge.
class FocusRing final : public QFocusFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRing)

public:
    explicit FocusRing(QWidget& window);

    // The control the ring is drawn around, or null while the focus is in no control of
    // the window.
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    void follow(QWidget* control);
    void place();

    QPointer<QWidget> m_target;
};
