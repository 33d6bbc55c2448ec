// SPDX-License-Identifier: GPL-3.0-or-later
// A ring around the control of a window that has the keyboard focus.
#include "platform/toolkit/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {

constexpr int ringWidth = 2;

} // namespace

FocusRing::FocusRing(QWidget& window)
    : QFocusFrame(&window) {
    hide();
    connect(qApp, &QApplication::focusChanged, this, &FocusRing::focusChanged);
}

void FocusRing::focusChanged(QWidget* /*old*/, QWidget* now) {
    const bool ours = now && now != parentWidget() && now->window() == parentWidget();
    follow(ours ? now : nullptr);
}

void FocusRing::follow(QWidget* control) {
    if (m_target != control) {
        if (m_target)
            m_target->removeEventFilter(this);
        m_target = control;
        if (m_target)
            m_target->installEventFilter(this);
    }
    place();
}

// The ring lies just inside the control's edge, so that a control at the window's edge keeps
// it whole, and never past the window's edge, which the typing box reaches below.
void FocusRing::place() {
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QRect control(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(control.intersected(parentWidget()->rect()));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QFocusFrame::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QBrush highlight = palette().brush(QPalette::Highlight);
    const QRect all = rect();
    painter.fillRect(QRect(all.left(), all.top(), all.width(), ringWidth), highlight);
    painter.fillRect(QRect(all.left(), all.bottom() - ringWidth + 1, all.width(), ringWidth),
                     highlight);
    painter.fillRect(QRect(all.left(), all.top(), ringWidth, all.height()), highlight);
    painter.fillRect(QRect(all.right() - ringWidth + 1, all.top(), ringWidth, all.height()),
                     highlight);
}

#include "moc_FocusRing.cpp"
