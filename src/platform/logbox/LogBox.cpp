// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/logbox/LogBox.h"

#include "platform/logbox/FlatScrollBar.h"
#include "platform/logbox/LogBoxAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Every line break as one LF, as Qt's own text boxes copy: the platform's clipboard writes
// them as that system does, CR LF on Windows.
QString withLineFeeds(QStringView text) {
    QString copied;
    copied.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            copied += u'\n';
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            copied += c;
        }
    }
    return copied;
}

} // namespace

LogBox::LogBox(const TwipsRect& rect, QWidget* parent)
    : QAbstractScrollArea(parent)
    , TwipsControl(static_cast<QWidget&>(*this))
    , m_autoScroll(new QTimer(this)) {
    installLogBoxAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setStyleSheet(flatScrollBarStyleSheet());
    // Its style sheet fills the whole bar, so nothing beneath it needs painting first: without
    // this the box's frame was drawn again behind the bar on every line added.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_autoScroll->setInterval(50);
    connect(m_autoScroll, &QTimer::timeout, this, &LogBox::autoScroll);
    setTwipsRect(rect);
}

LogBox::~LogBox() = default;

void LogBox::setText(const QString& text) {
    const QString before = QAccessible::isActive() ? Text() : QString();
    m_log.clear();
    m_log.append(text);
    forgetLayouts();
    m_tops.assign(1, 0);
    m_exact.clear();
    estimateFrom(0);
    m_anchor = m_caret = 0;
    m_following = false;
    verticalScrollBar()->setValue(0);
    settle();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent replaced(this, 0, before, text);
        QAccessible::updateAccessibility(&replaced);
    }
}

void LogBox::appendText(std::initializer_list<QStringView> parts) {
    const auto first =
        std::ranges::find_if(parts, [](QStringView part) { return !part.isEmpty(); });
    if (first == parts.end())
        return;
    const qint64 oldHeight = contentHeight();
    const qsizetype oldSize = m_log.size();
    // What was shown stays as it was unless the last line itself grows.
    qint64 changedFrom = oldHeight;
    if (first->front() != u'\r' && first->front() != u'\n') {
        const Place last = placeOf(oldSize);
        changedFrom = last.piece ? last.top : 0;
    }
    estimateFrom(m_log.append(parts));
    const bool moved = settle();
    const qint64 dirtyTop = changedFrom + margin - verticalScrollBar()->value();
    if (moved)
        viewport()->update();
    else if (dirtyTop < viewport()->height())
        viewport()->update(0, int(std::max<qint64>(0, dirtyTop)), viewport()->width(),
                           viewport()->height());
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, int(oldSize), m_log.mid(oldSize, -1));
        QAccessible::updateAccessibility(&inserted);
    }
}

qsizetype LogBox::SelStart() const {
    return selectionStart();
}

void LogBox::setSelStart(qsizetype position) {
    if (position >= m_log.size()) {
        placeCaret(m_log.size(), m_log.size());
        scrollToEnd();
        return;
    }
    moveCaret(m_log.caretPosition(std::max<qsizetype>(position, 0)), false);
}

qsizetype LogBox::selectionStart() const {
    return std::min(m_anchor, m_caret);
}

qsizetype LogBox::selectionEnd() const {
    return std::max(m_anchor, m_caret);
}

QString LogBox::selectedText() const {
    return m_log.mid(selectionStart(), selectionEnd() - selectionStart());
}

void LogBox::select(qsizetype anchor, qsizetype caret) {
    m_anchor = m_log.caretPosition(anchor);
    moveCaret(m_log.caretPosition(caret), true);
}

void LogBox::selectAll() {
    placeCaret(0, m_log.size());
}

void LogBox::copy() {
    if (selectionStart() == selectionEnd())
        return;
    QGuiApplication::clipboard()->setText(withLineFeeds(selectedText()));
}

QStringList LogBox::shownLines() const {
    QStringList lines;
    qsizetype start = 0;
    const QString text = Text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

int LogBox::layoutWidth() const {
    return std::max(1, viewport()->width() - 2 * margin);
}

int LogBox::rowHeight() const {
    return std::max(1, fontMetrics().height());
}

LogBox::LaidPiece& LogBox::laidPiece(const LogText::Piece& piece) {
    if (m_laidWidth != layoutWidth())
        forgetLayouts();
    const auto found = m_laidByStart.constFind(piece.start);
    if (found != m_laidByStart.cend()) {
        if ((*found)->end == piece.end) {
            m_laid.splice(m_laid.begin(), m_laid, *found);
            return m_laid.front();
        }
        m_laid.erase(*found);
        m_laidByStart.erase(found);
    }
    LaidPiece laid;
    laid.start = piece.start;
    laid.end = piece.end;
    laid.layout = std::make_unique<QTextLayout>(m_log.mid(piece.start, piece.end - piece.start),
                                                font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    qreal y = 0;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid();
         line = laid.layout->createLine()) {
        line.setLineWidth(layoutWidth());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    laid.layout->endLayout();
    laid.height = std::max(int(std::ceil(y)), rowHeight());
    m_laid.push_front(std::move(laid));
    m_laidByStart.insert(piece.start, m_laid.begin());
    while (m_laid.size() > std::size_t(maxLaidPieces)) {
        m_laidByStart.remove(m_laid.back().start);
        m_laid.pop_back();
    }
    return m_laid.front();
}

void LogBox::forgetLayouts() {
    m_laid.clear();
    m_laidByStart.clear();
    m_laidWidth = layoutWidth();
}

// Knowing every line's height exactly would mean laying out the whole log, seconds for a
// million lines; a segment that has not shown yet is given the rows its lines would take at
// the font's average character width, and its true height once it shows.
int LogBox::estimatedHeight(qsizetype segment, double charactersPerRow, int rowHeight) const {
    qint64 rows = 0;
    m_log.forEachPiece(segment, [&](const LogText::Piece& piece) {
        rows += std::max<qint64>(
            1, qint64(std::ceil(double(piece.end - piece.start) / charactersPerRow)));
    });
    return int(rows * rowHeight);
}

void LogBox::estimateFrom(qsizetype segment) {
    const auto count = std::size_t(m_log.segmentCount());
    m_tops.resize(count + 1);
    m_exact.resize(count);
    // The font's metrics are asked once for all the segments: a delivery of a megabyte makes
    // a thousand of them.
    const double perRow = double(layoutWidth()) / std::max(1, fontMetrics().averageCharWidth());
    const int row = rowHeight();
    for (auto k = std::size_t(segment); k < count; ++k) {
        m_exact[k] = false;
        m_tops[k + 1] = m_tops[k] + estimatedHeight(qsizetype(k), perRow, row);
    }
}

void LogBox::setSegmentHeight(qsizetype segment, qint64 height) {
    const qint64 change =
        height - (m_tops[std::size_t(segment) + 1] - m_tops[std::size_t(segment)]);
    if (change == 0)
        return;
    for (auto k = std::size_t(segment) + 1; k < m_tops.size(); ++k)
        m_tops[k] += change;
}

void LogBox::layOutSegment(qsizetype segment) {
    qint64 height = 0;
    m_log.forEachPiece(segment,
                       [&](const LogText::Piece& piece) { height += laidPiece(piece).height; });
    setSegmentHeight(segment, height);
    m_exact[std::size_t(segment)] = true;
}

qsizetype LogBox::segmentAtY(qint64 y) const {
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return std::clamp<qsizetype>(qsizetype(after - m_tops.begin()) - 1, 0,
                                 m_log.segmentCount() - 1);
}

void LogBox::updateRange() {
    const qint64 maximum = std::max<qint64>(0, contentHeight() + 2 * margin - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(rowHeight());
}

bool LogBox::settle() {
    if (m_settling)
        return false;
    m_settling = true;
    if (m_laidWidth != layoutWidth()) {
        forgetLayouts();
        std::fill(m_exact.begin(), m_exact.end(), false);
    }
    QScrollBar* bar = verticalScrollBar();
    const qint64 shown = viewport()->height();
    bool moved = false;
    if (m_following) {
        qint64 covered = 0;
        for (qsizetype k = m_log.segmentCount() - 1; k >= 0 && covered < shown; --k) {
            if (!m_exact[std::size_t(k)])
                layOutSegment(k);
            covered += m_tops[std::size_t(k) + 1] - m_tops[std::size_t(k)];
        }
        updateRange();
        bar->setValue(bar->maximum());
    } else {
        for (int pass = 0; pass < 2; ++pass) {
            const qint64 top = std::max<qint64>(0, bar->value() - margin);
            const qsizetype first = segmentAtY(top);
            for (qsizetype k = first;
                 k < m_log.segmentCount() && m_tops[std::size_t(k)] < top + shown; ++k) {
                if (!m_exact[std::size_t(k)]) {
                    layOutSegment(k);
                    moved = moved || k > first || m_tops[std::size_t(k)] < top;
                }
            }
            const int value = bar->value();
            updateRange();
            if (bar->value() == value)
                break;
            moved = true;
        }
    }
    m_settling = false;
    return moved;
}

void LogBox::scrollToEnd() {
    m_following = true;
    if (settle())
        viewport()->update();
}

void LogBox::scrollContentsBy(int /*dx*/, int dy) {
    if (m_settling) {
        viewport()->scroll(0, dy);
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    m_following = bar->value() >= bar->maximum();
    // Lines that come into view are laid out now; if that changes an estimated height above
    // what was already shown, the pixels moved cannot be reused.
    if (settle())
        viewport()->update();
    else
        viewport()->scroll(0, dy);
}

LogBox::Place LogBox::placeOf(qsizetype position) {
    position = std::clamp<qsizetype>(position, 0, m_log.size());
    const qsizetype segment = m_log.segmentAt(position);
    qint64 top = m_tops[std::size_t(segment)];
    const std::vector<LogText::Piece> pieces = m_log.pieces(segment);
    if (!m_exact[std::size_t(segment)])
        layOutSegment(segment);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        LaidPiece& laid = laidPiece(pieces[i]);
        if (position <= pieces[i].end || i + 1 == pieces.size())
            return {&laid, top};
        top += laid.height;
    }
    return {};
}

QRect LogBox::characterRect(qsizetype position) {
    const Place place = placeOf(position);
    if (!place.piece)
        return {};
    const int offset = int(std::clamp<qsizetype>(position - place.piece->start, 0,
                                                 place.piece->end - place.piece->start));
    const QTextLine line = place.piece->layout->lineForTextPosition(offset);
    if (!line.isValid())
        return QRect(margin, int(place.top + margin - verticalScrollBar()->value()), 1,
                     rowHeight());
    const qreal left = line.cursorToX(offset);
    const qreal right =
        offset < place.piece->end - place.piece->start ? line.cursorToX(offset + 1) : left + 1;
    return QRectF(margin + std::min(left, right),
                  qreal(place.top + margin - verticalScrollBar()->value()) + line.y(),
                  std::max<qreal>(1, std::abs(right - left)), line.height())
        .toAlignedRect();
}

qsizetype LogBox::positionAt(QPoint point) {
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value() - margin;
    if (y < 0)
        return 0;
    if (y >= contentHeight())
        return m_log.size();
    const qsizetype segment = segmentAtY(y);
    if (!m_exact[std::size_t(segment)])
        layOutSegment(segment);
    qint64 top = m_tops[std::size_t(segment)];
    const std::vector<LogText::Piece> pieces = m_log.pieces(segment);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        LaidPiece& laid = laidPiece(pieces[i]);
        if (y < top + laid.height || i + 1 == pieces.size()) {
            const qreal inside = qreal(y - top);
            for (int l = 0; l < laid.layout->lineCount(); ++l) {
                const QTextLine line = laid.layout->lineAt(l);
                if (inside < line.y() + line.height() || l + 1 == laid.layout->lineCount())
                    return laid.start + line.xToCursor(point.x() - margin);
            }
            return laid.start;
        }
        top += laid.height;
    }
    return m_log.size();
}

void LogBox::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const qint64 value = verticalScrollBar()->value();
    const qint64 top = value + dirty.top() - margin;
    const qint64 bottom = value + dirty.bottom() + 1 - margin;
    painter.setPen(palette().color(QPalette::Text));
    QTextLayout::FormatRange selection;
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    const bool showCaret = hasFocus();
    for (qsizetype k = segmentAtY(std::max<qint64>(0, top));
         k < m_log.segmentCount() && m_tops[std::size_t(k)] < bottom; ++k) {
        if (!m_exact[std::size_t(k)])
            layOutSegment(k);
        qint64 y = m_tops[std::size_t(k)];
        m_log.forEachPiece(k, [&](const LogText::Piece& piece) {
            LaidPiece& laid = laidPiece(piece);
            if (y + laid.height > top && y < bottom) {
                const QPointF at(margin, qreal(y + margin - value));
                QList<QTextLayout::FormatRange> selections;
                if (from < to && from <= piece.end && to >= piece.start) {
                    selection.start = int(std::max(from, piece.start) - piece.start);
                    selection.length = int(std::min(to, piece.end) - piece.start) - selection.start;
                    if (selection.length > 0)
                        selections.append(selection);
                }
                laid.layout->draw(&painter, at, selections);
                if (showCaret && m_caret >= piece.start && m_caret <= piece.end)
                    laid.layout->drawCursor(&painter, at, int(m_caret - piece.start));
            }
            y += laid.height;
        });
    }
}

void LogBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_laidWidth != layoutWidth()) {
        // Keep the same segment at the top; its new height is estimated like the rest.
        const qsizetype topSegment = segmentAtY(verticalScrollBar()->value());
        forgetLayouts();
        m_tops[0] = 0;
        estimateFrom(0);
        if (!m_following) {
            m_settling = true;
            updateRange();
            verticalScrollBar()->setValue(int(std::min<qint64>(m_tops[std::size_t(topSegment)],
                                                               std::numeric_limits<int>::max())));
            m_settling = false;
        }
    }
    settle();
    viewport()->update();
}

void LogBox::placeCaret(qsizetype anchor, qsizetype caret) {
    const bool selectedBefore = m_anchor != m_caret;
    const qsizetype caretBefore = m_caret;
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_log.size());
    m_caret = std::clamp<qsizetype>(caret, 0, m_log.size());
    if (selectedBefore || m_anchor != m_caret) {
        viewport()->update();
    } else if (hasFocus() && caretBefore != m_caret) {
        // Only the caret moved: repaint where it was and where it is.
        viewport()->update(characterRect(caretBefore).adjusted(-2, 0, 2, 0));
        viewport()->update(characterRect(m_caret).adjusted(-2, 0, 2, 0));
    }
}

void LogBox::moveCaret(qsizetype position, bool keepAnchor) {
    placeCaret(keepAnchor ? m_anchor : position, position);
    ensureCaretVisible();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(m_caret));
        QAccessible::updateAccessibility(&moved);
    }
}

void LogBox::ensureCaretVisible() {
    if (m_caret >= m_log.size() && m_anchor == m_caret) {
        scrollToEnd();
        return;
    }
    const QRect at = characterRect(m_caret);
    QScrollBar* bar = verticalScrollBar();
    if (at.top() < 0)
        bar->setValue(bar->value() + at.top() - margin);
    else if (at.bottom() >= viewport()->height())
        bar->setValue(bar->value() + at.bottom() - viewport()->height() + 1 + margin);
}

void LogBox::selectWordAt(qsizetype position) {
    // A run without spaces can be a megabyte long; look at most this far either side.
    const qsizetype reach = LogText::maxSegmentCharacters;
    const qsizetype from = std::max(m_log.lineStart(position), position - reach);
    const qsizetype to = std::min(m_log.lineEnd(position), position + reach);
    const QString around = m_log.mid(from, to - from);
    qsizetype at = position - from;
    if (at == around.size() && at > 0)
        --at;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, around);
    words.setPosition(at);
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    m_anchor = from + std::max<qsizetype>(start, 0);
    moveCaret(end < 0 ? to : from + end, true);
}

void LogBox::selectLineAt(qsizetype position) {
    m_anchor = m_log.lineStart(position);
    moveCaret(m_log.lineEnd(position), true);
}

void LogBox::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const qsizetype at = m_caret;
    const QRect caretRect = characterRect(at);
    const int page = viewport()->height();
    if (event->matches(QKeySequence::MoveToStartOfDocument) ||
        event->matches(QKeySequence::SelectStartOfDocument)) {
        moveCaret(0, extend);
        verticalScrollBar()->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument) ||
               event->matches(QKeySequence::SelectEndOfDocument)) {
        moveCaret(m_log.size(), extend);
        scrollToEnd();
    } else if (event->matches(QKeySequence::MoveToNextChar) ||
               event->matches(QKeySequence::SelectNextChar)) {
        moveCaret(m_log.caretPosition(at + 1 < m_log.size() && m_log.at(at) == u'\r' &&
                                              m_log.at(at + 1) == u'\n'
                                          ? at + 2
                                          : at + 1),
                  extend);
    } else if (event->matches(QKeySequence::MoveToPreviousChar) ||
               event->matches(QKeySequence::SelectPreviousChar)) {
        moveCaret(at >= 2 && m_log.at(at - 1) == u'\n' && m_log.at(at - 2) == u'\r' ? at - 2
                                                                                    : at - 1,
                  extend);
    } else if (event->matches(QKeySequence::MoveToStartOfLine) ||
               event->matches(QKeySequence::SelectStartOfLine)) {
        moveCaret(m_log.lineStart(at), extend);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) ||
               event->matches(QKeySequence::SelectEndOfLine)) {
        moveCaret(m_log.lineEnd(at), extend);
    } else if (event->matches(QKeySequence::MoveToNextLine) ||
               event->matches(QKeySequence::SelectNextLine)) {
        moveCaret(positionAt(QPoint(caretRect.left(), caretRect.bottom() + 1)), extend);
    } else if (event->matches(QKeySequence::MoveToPreviousLine) ||
               event->matches(QKeySequence::SelectPreviousLine)) {
        moveCaret(positionAt(QPoint(caretRect.left(), caretRect.top() - 1)), extend);
    } else if (event->matches(QKeySequence::MoveToNextPage) ||
               event->matches(QKeySequence::SelectNextPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        moveCaret(positionAt(caretRect.center()), extend);
    } else if (event->matches(QKeySequence::MoveToPreviousPage) ||
               event->matches(QKeySequence::SelectPreviousPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        moveCaret(positionAt(caretRect.center()), extend);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        m_sinceDoubleClick.invalidate();
        selectLineAt(position);
        return;
    }
    moveCaret(position, event->modifiers() & Qt::ShiftModifier);
    m_dragging = true;
}

void LogBox::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = event->position().toPoint();
    dragTo(m_dragPoint);
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (outside && !m_autoScroll->isActive())
        m_autoScroll->start();
    else if (!outside)
        m_autoScroll->stop();
}

void LogBox::dragTo(QPoint viewportPoint) {
    const int y = std::clamp(viewportPoint.y(), 0, std::max(0, viewport()->height() - 1));
    moveCaret(positionAt(QPoint(viewportPoint.x(), y)), true);
}

// While a drag is held above or below the box, the text scrolls towards it, faster the
// farther away it is.
void LogBox::autoScroll() {
    QScrollBar* bar = verticalScrollBar();
    const int beyond =
        m_dragPoint.y() < 0 ? m_dragPoint.y() : m_dragPoint.y() - viewport()->height() + 1;
    bar->setValue(bar->value() + std::clamp(beyond, -viewport()->height(), viewport()->height()));
    dragTo(m_dragPoint);
}

void LogBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_autoScroll->stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && selectionStart() != selectionEnd())
        clipboard->setText(withLineFeeds(selectedText()), QClipboard::Selection);
}

void LogBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    selectWordAt(positionAt(event->position().toPoint()));
    m_sinceDoubleClick.start();
}

void LogBox::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copying = menu->addAction(tr("&Copy"), this, &LogBox::copy);
    copying->setShortcut(QKeySequence::Copy);
    copying->setEnabled(selectionStart() != selectionEnd());
    menu->addSeparator();
    QAction* all = menu->addAction(tr("Select All"), this, &LogBox::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_log.size() > 0);
    menu->popup(event->globalPos());
}

void LogBox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogBox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LogBox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        m_tops[0] = 0;
        estimateFrom(0);
        settle();
        viewport()->update();
    }
}
