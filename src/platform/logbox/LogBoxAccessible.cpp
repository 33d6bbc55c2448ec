// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/logbox/LogBoxAccessible.h"

#include "platform/logbox/LogBox.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>

LogBoxAccessible::LogBoxAccessible(LogBox* box)
    : QAccessibleWidget(box, QAccessible::EditableText) {
}

LogBox* LogBoxAccessible::box() const {
    return static_cast<LogBox*>(widget());
}

void* LogBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogBoxAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return box()->Text();
    return QAccessibleWidget::text(kind);
}

void LogBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = int(box()->selectionStart());
    *endOffset = int(box()->selectionEnd());
}

int LogBoxAccessible::selectionCount() const {
    return box()->selectionStart() == box()->selectionEnd() ? 0 : 1;
}

void LogBoxAccessible::addSelection(int startOffset, int endOffset) {
    box()->select(startOffset, endOffset);
}

void LogBoxAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        box()->select(box()->caret(), box()->caret());
}

void LogBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        box()->select(startOffset, endOffset);
}

int LogBoxAccessible::cursorPosition() const {
    return int(box()->caret());
}

void LogBoxAccessible::setCursorPosition(int position) {
    box()->select(position, position);
}

QString LogBoxAccessible::text(int startOffset, int endOffset) const {
    if (startOffset < 0 || endOffset < startOffset)
        return {};
    return box()->log().mid(startOffset, endOffset - startOffset);
}

QString LogBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int* startOffset, int* endOffset) const {
    const LogText& all = box()->log();
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = int(all.size());
        return all.text();
    }
    if (boundaryType == QAccessible::LineBoundary ||
        boundaryType == QAccessible::ParagraphBoundary) {
        // A line takes its line break along: CR LF, a lone CR or a lone LF.
        const qsizetype start = all.lineStart(offset);
        qsizetype end = all.lineEnd(offset);
        if (end < all.size())
            end += all.at(end) == u'\r' && end + 1 < all.size() && all.at(end + 1) == u'\n' ? 2 : 1;
        *startOffset = int(start);
        *endOffset = int(end);
        return all.mid(start, end - start);
    }
    // Characters, words and sentences are looked for near the offset, within its line: the
    // stock way copies the whole transcript for every question.
    const qsizetype reach = LogText::maxSegmentCharacters;
    const qsizetype from = std::max(all.lineStart(offset), qsizetype(offset) - reach);
    const qsizetype to = std::min(all.lineEnd(offset), qsizetype(offset) + reach);
    const QString near = all.mid(from, to - from);
    const auto kind = boundaryType == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                  : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, near);
    const qsizetype at = std::clamp<qsizetype>(offset - from, 0, near.size());
    finder.setPosition(at);
    qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    start = from + std::max<qsizetype>(start, 0);
    end = end < 0 ? to : from + end;
    *startOffset = int(start);
    *endOffset = int(end);
    return all.mid(start, end - start);
}

int LogBoxAccessible::characterCount() const {
    return int(box()->TextLength());
}

QRect LogBoxAccessible::characterRect(int offset) const {
    const QRect inViewport = box()->characterRect(offset);
    return QRect(box()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int LogBoxAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint inViewport = box()->viewport()->mapFromGlobal(point);
    if (!box()->viewport()->rect().contains(inViewport))
        return -1;
    return int(box()->positionAt(inViewport));
}

void LogBoxAccessible::scrollToSubstring(int startIndex, int endIndex) {
    box()->select(startIndex, endIndex);
}

QString LogBoxAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

namespace {

QAccessibleInterface* logBoxInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("LogBox") && object && object->isWidgetType())
        return new LogBoxAccessible(static_cast<LogBox*>(object));
    return nullptr;
}

} // namespace

void installLogBoxAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(logBoxInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
