// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads of the log box.
#include "platform/logbox/LogBoxAccessible.h"

#include "platform/logbox/LogBox.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Where the line holding position starts and ends, looking no farther than reach either way:
// a peer's line can be hundreds of megabytes long, and a question about a few characters of it
// must not go through all of them.
qsizetype lineStartNear(const LogText& all, qsizetype position, qsizetype reach) {
    position = all.caretPosition(position);
    const qsizetype stop = std::max<qsizetype>(0, position - reach);
    while (position > stop && !all.breaksAt(position - 1))
        --position;
    return position;
}

qsizetype lineEndNear(const LogText& all, qsizetype position, qsizetype reach) {
    position = all.caretPosition(position);
    const qsizetype stop = std::min(all.size(), position + reach);
    while (position < stop && !all.breaksAt(position))
        ++position;
    return position;
}

} // namespace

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

int LogBoxAccessible::offset(qsizetype position) const {
    return box()->accessibleOffsets().offset(position, box()->TextLength());
}

qsizetype LogBoxAccessible::position(int offset) const {
    return box()->accessibleOffsets().position(offset, box()->TextLength());
}

QString LogBoxAccessible::reply(qsizetype from, qsizetype to, int* startOffset,
                                int* endOffset) const {
    to = std::min(to, from + AccessibleOffsets::maxReplyCharacters);
    *startOffset = offset(from);
    *endOffset = offset(to);
    return box()->log().mid(position(*startOffset), position(*endOffset) - position(*startOffset));
}

QString LogBoxAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(kind);
}

void LogBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = offset(box()->selectionStart());
    *endOffset = offset(box()->selectionEnd());
}

int LogBoxAccessible::selectionCount() const {
    return box()->selectionStart() == box()->selectionEnd() ? 0 : 1;
}

void LogBoxAccessible::addSelection(int startOffset, int endOffset) {
    box()->select(position(startOffset), position(endOffset));
}

void LogBoxAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        box()->select(box()->caret(), box()->caret());
}

void LogBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        box()->select(position(startOffset), position(endOffset));
}

int LogBoxAccessible::cursorPosition() const {
    return offset(box()->caret());
}

void LogBoxAccessible::setCursorPosition(int position) {
    const qsizetype at = this->position(position);
    box()->select(at, at);
}

QString LogBoxAccessible::text(int startOffset, int endOffset) const {
    const auto [from, to] =
        box()->accessibleOffsets().replyRange(startOffset, endOffset, box()->TextLength());
    return box()->log().mid(from, to - from);
}

// Qt's own way of finding the unit before or after an offset puts the whole text together for
// every question; the unit at the offset next to it is the same.
QString LogBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    (void)textAtOffset(offset, boundaryType, &start, &end);
    // The character just before a unit can be the LF of a CR LF, which stands with the line
    // after it; the one before that is in the unit before.
    for (int before = start - 1;
         before >= 0 && before >= start - 2 && boundaryType != QAccessible::NoBoundary; --before) {
        const QString found = textAtOffset(before, boundaryType, startOffset, endOffset);
        if (*startOffset < start)
            return found;
    }
    *startOffset = *endOffset = 0;
    return {};
}

QString LogBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    (void)textAtOffset(offset, boundaryType, &start, &end);
    if (end >= characterCount() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QString LogBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int* startOffset, int* endOffset) const {
    const LogText& all = box()->log();
    if (boundaryType == QAccessible::NoBoundary)
        return reply(position(0), position(characterCount()), startOffset, endOffset);
    const qsizetype at = position(offset);
    if (boundaryType == QAccessible::LineBoundary ||
        boundaryType == QAccessible::ParagraphBoundary) {
        // A line is the row as shown, from the layout of what shows around it: a line of text
        // can be a megabyte, too long to go through for one question. A paragraph is the
        // whole line, or the piece of it that holds the offset where it is longer than a reply.
        const auto [start, rowEnd] =
            boundaryType == QAccessible::LineBoundary
                ? box()->rowAt(at)
                : AccessibleOffsets::pieceAround(all.lineStart(at), all.lineEnd(at), at);
        // It takes its line break along: CR LF, a lone CR or a lone LF.
        qsizetype end = rowEnd;
        if (all.breaksAt(end))
            end = all.breakEnd(end);
        return reply(start, end, startOffset, endOffset);
    }
    // Characters, words and sentences are looked for near the offset, within its line: the
    // stock way copies the whole transcript for every question.
    const qsizetype reach = LogText::maxSegmentCharacters;
    const qsizetype from = lineStartNear(all, at, reach);
    const qsizetype to = lineEndNear(all, at, reach);
    const QString near = all.mid(from, to - from);
    const auto kind = boundaryType == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                  : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, near);
    const qsizetype inside = std::clamp<qsizetype>(at - from, 0, near.size());
    finder.setPosition(inside);
    qsizetype start = finder.isAtBoundary() ? inside : finder.toPreviousBoundary();
    finder.setPosition(inside);
    qsizetype end = finder.toNextBoundary();
    start = from + std::max<qsizetype>(start, 0);
    end = end < 0 ? to : from + end;
    return reply(start, end, startOffset, endOffset);
}

int LogBoxAccessible::characterCount() const {
    return box()->accessibleOffsets().count(box()->TextLength());
}

QRect LogBoxAccessible::characterRect(int offset) const {
    const QRect inViewport = box()->characterRect(position(offset));
    return QRect(box()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int LogBoxAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint inViewport = box()->viewport()->mapFromGlobal(point);
    if (!box()->viewport()->rect().contains(inViewport))
        return -1;
    return offset(box()->positionAt(inViewport));
}

void LogBoxAccessible::scrollToSubstring(int startIndex, int endIndex) {
    box()->select(position(startIndex), position(endIndex));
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
