// SPDX-License-Identifier: GPL-3.0-or-later
// A top-level window measured in twips.
#include "platform/toolkit/Window.h"

#include <QCloseEvent>

namespace {

// A window title treats "[*]" as the place of the modified mark; doubled, it shows itself.
QString literalTitle(QString caption) {
    return caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The controls are small, as the twips layout makes them: at 8 points this family fits every
// caption whole (Liberation Sans shares Arial's widths).
QFont controlFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setPointSize(8);
    return font;
}

} // namespace

Window::Window(float innerWidth, float innerHeight, Frame frame)
    : m_frame(frame) {
    // A fixed frame offers neither a sizing border nor a maximize button; Windows draws a
    // sizable border around a window of fixed size unless told, and dragging it leaves an
    // unpainted strip.
    if (frame == Frame::Fixed)
        setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(controlFont());
    setInnerSize(innerWidth, innerHeight);
}

void Window::setCaption(const QString& caption) {
    setWindowTitle(literalTitle(caption));
}

float Window::ScaleWidth() const {
    return twips::fromPixels(width(), twips::perPixel(*this));
}

float Window::ScaleHeight() const {
    return twips::fromPixels(height(), twips::perPixel(*this));
}

void Window::setInnerSize(float width, float height) {
    const float perPixel = twips::perPixel(*this);
    const QSize size(twips::toPixels(width, perPixel), twips::toPixels(height, perPixel));
    if (m_frame == Frame::Fixed)
        setFixedSize(size);
    else
        resize(size);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resize();
}

void Window::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Unload();
}

#include "moc_Window.cpp"
