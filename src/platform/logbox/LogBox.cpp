// SPDX-License-Identifier: GPL-3.0-or-later
// LogBox: the log's widget, which paints its window onto the text and takes keys and the mouse.
#include "platform/logbox/LogBox.h"

#include "platform/logbox/LogBoxAccessible.h"
#include "platform/logbox/LogCopy.h"
#include "platform/logbox/LogScrollBar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Qt finds where Thai text may break with libthai, which it loads with its dictionary the
// first time it lays out Thai: several milliseconds at once, in the middle of a peer's first
// Thai line. Laid out once a log has painted, while the program waits for what comes, the first
// Thai line costs what any other does.
void prepareThaiBreaks(const QFont& font) {
    QTextLayout layout(QStringLiteral("\u0E01\u0E32"), font);
    layout.beginLayout();
    (void)layout.createLine();
    layout.endLayout();
}

// Posted to the box after lines were added, to show them when the turn's handlers are done.
QEvent::Type showAppendedEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

class LogBox::Slice {
    Q_DISABLE_COPY_MOVE(Slice)

public:
    explicit Slice(LogBox& box, Budget budget = Budget::Own)
        : m_box(box) {
        if (m_box.m_slices++ > 0)
            return;
        // The box's children are made before its turn's timer, and tell it as they are.
        QTimer* const turnEnd = m_box.m_turnEnd;
        const bool inTurn =
            turnEnd && turnEnd->isActive() && !m_box.m_turnAge.hasExpired(turnLimit);
        if (budget == Budget::Turn && inTurn) {
            m_box.m_window.continueSlice(m_box.m_turnDeadline,
                                         m_box.m_window.workDone() != m_box.m_turnWork);
            return;
        }
        const QDeadlineTimer deadline(sliceMilliseconds);
        m_box.m_window.beginSlice(deadline);
        if (!inTurn && turnEnd) {
            m_box.m_turnDeadline = deadline;
            m_box.m_turnWork = m_box.m_window.workDone();
            m_box.m_turnAge.start();
            turnEnd->start(0);
        }
    }
    ~Slice() { --m_box.m_slices; }

private:
    LogBox& m_box;
};

LogBox::LogBox(const TwipsRect& rect, QWidget* parent)
    : QAbstractScrollArea(parent)
    , TwipsControl(static_cast<QWidget&>(*this))
    , m_bar(new LogScrollBar(this))
    , m_autoScroll(new QTimer(this))
    , m_layOutAhead(new QTimer(this)) {
    m_turnEnd = new QTimer(this);
    m_turnEnd->setSingleShot(true);
    installLogBoxAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // The paint fills what it paints itself: a background filled first took a painter of its
    // own for every strip a line added.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBar(m_bar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_autoScroll->setInterval(50);
    connect(m_autoScroll, &QTimer::timeout, this, &LogBox::autoScroll);
    m_layOutAhead->setSingleShot(true);
    connect(m_layOutAhead, &QTimer::timeout, this, &LogBox::layOutAhead);
    setTwipsRect(rect);
}

LogBox::~LogBox() = default;

LogWindow& LogBox::logWindow() {
    if (m_window.size() != viewport()->size())
        m_window.setSize(viewport()->size());
    if (m_window.font() != font())
        m_window.setFont(font());
    return m_window;
}

void LogBox::setText(const QString& text) {
    const Slice slice(*this);
    m_appended = false;
    m_caretLeft = -1;
    m_log.clear();
    m_log.append(text);
    logWindow().textReset();
    m_accessibleOffsets.reset();
    settleAndShow();
    viewport()->update();
    // The text it replaces is not told: a log of hundreds of megabytes would take as much
    // memory again to put together, and more than the accessibility bus carries.
    tellAdded(0);
}

void LogBox::followShown() {
    const auto [from, to] = m_window.shownRange();
    m_accessibleOffsets.follow(m_log.size(), m_window.caret(), from, to);
}

void LogBox::tellCaret() {
    followShown();
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this,
                                     m_accessibleOffsets.offset(m_window.caret(), m_log.size()));
    QAccessible::updateAccessibility(&moved);
}

void LogBox::tellAdded(qsizetype from) {
    followShown();
    if (!QAccessible::isActive())
        return;
    const qsizetype length = m_log.size() - from;
    if (length > 0 && m_accessibleOffsets.tellable(from, length, m_log.size())) {
        QAccessibleTextInsertEvent inserted(this, m_accessibleOffsets.offset(from, m_log.size()),
                                            m_log.mid(from, length));
        QAccessible::updateAccessibility(&inserted);
    } else {
        // Too much to tell at once, or nothing: the reader learns that the text changed from
        // the caret, and reads what it wants of it.
        tellCaret();
    }
}

void LogBox::appendText(std::initializer_list<QStringView> parts) {
    const auto first =
        std::ranges::find_if(parts, [](QStringView part) { return !part.isEmpty(); });
    if (first == parts.end())
        return;
    LogWindow& shown = logWindow();
    const qsizetype oldSize = m_log.size();
    if (!m_appended) {
        // What was shown stays as it was unless the last line itself grows; where that line
        // starts is asked of what was laid out, as it will be laid out again.
        m_appendedFrom = oldSize;
        m_changedFrom = shown.contentHeight();
        if (!LogText::isBreak(first->front()))
            m_changedFrom = shown.lineTop(oldSize);
    }
    shown.textAppended(m_log.append(parts));
    // Finding a long line's rows waits until the text stops coming: while a peer pours, the
    // slices only slowed what it poured.
    if (m_layOutAhead->isActive())
        m_layOutAhead->start(catchUpDelay);
    // The lines added in one turn of the event loop are laid out, shown and told together,
    // once, when the turn's handlers are done, or before the box is painted or asked where
    // something shows.
    if (!std::exchange(m_appended, true)) {
        QCoreApplication::postEvent(this, new QEvent(showAppendedEvent()));
        // The window paints what changed in it when it is asked to update; by then the box
        // has shown what was added, the bar included, whichever comes first.
        if (QWidget* const top = window(); top != m_watchedWindow) {
            if (m_watchedWindow)
                m_watchedWindow->removeEventFilter(this);
            top->installEventFilter(this);
            m_watchedWindow = top;
        }
    }
    barToEnd();
}

void LogBox::barToEnd() {
    // Over the heights as they are estimated until the lines settle.
    if (!m_window.following())
        return;
    m_settingBar = true;
    m_bar->showWindow(m_window.maximum(), m_window.maximum(), viewport()->height(),
                      m_window.rowHeight());
    m_settingBar = false;
}

void LogBox::showAppended() {
    if (!std::exchange(m_appended, false))
        return;
    const Slice slice(*this);
    LogWindow& shown = logWindow();
    // A caret moved away from a line that was not added to is painted over where it showed,
    // as it was laid out then, wherever the view moves.
    const qsizetype caretLeft = std::exchange(m_caretLeft, -1);
    const QRect caretWas = caretLeft >= 0 && hasFocus() ? shown.characterRect(caretLeft) : QRect();
    const qint64 topWas = shown.top();
    const quint64 placeholdersBefore = shown.placeholdersReplaced();
    const bool settledMoved = shown.settle();
    updateScrollBar();
    const qint64 dirtyTop = m_changedFrom + margin - shown.top();
    const bool moved = settledMoved || shown.placeholdersReplaced() != placeholdersBefore;
    if (moved)
        viewport()->update();
    else if (dirtyTop < viewport()->height())
        viewport()->update(0, int(std::max<qint64>(0, dirtyTop)), viewport()->width(),
                           viewport()->height());
    if (!caretWas.isNull() && !moved)
        viewport()->update(caretWas.translated(0, int(topWas - shown.top())).adjusted(-2, 0, 2, 0));
    tellAdded(m_appendedFrom);
}

qsizetype LogBox::SelStart() const {
    return selectionStart();
}

void LogBox::setSelStart(qsizetype position) {
    if (position >= m_log.size() && m_appended) {
        // After lines just added: the caret and the view go to the end as they are shown.
        placeCaret(m_log.size(), m_log.size());
        if (!m_window.following()) {
            m_window.followEnd();
            barToEnd();
        }
        return;
    }
    showAppended();
    const Slice slice(*this);
    if (position >= m_log.size()) {
        placeCaret(m_log.size(), m_log.size());
        scrollToEnd();
        return;
    }
    moveCaret(m_log.caretPosition(std::max<qsizetype>(position, 0)), false);
}

QString LogBox::selectedText() const {
    return m_log.mid(selectionStart(), selectionEnd() - selectionStart());
}

void LogBox::select(qsizetype anchor, qsizetype caret) {
    showAppended();
    const Slice slice(*this);
    logWindow().placeCaret(m_log.caretPosition(anchor), m_window.caret());
    moveCaret(m_log.caretPosition(caret), true);
}

void LogBox::selectAll() {
    showAppended();
    placeCaret(0, m_log.size());
}

void LogBox::copy() {
    if (selectionStart() == selectionEnd())
        return;
    QGuiApplication::clipboard()->setMimeData(copiedSelection());
}

LogCopy* LogBox::copiedSelection() const {
    return new LogCopy(m_log.part(selectionStart(), selectionEnd() - selectionStart()));
}

QRect LogBox::characterRect(qsizetype position) {
    showAppended();
    const Slice slice(*this);
    logWindow().layOutAround(position);
    return m_window.characterRect(position);
}

std::pair<qsizetype, qsizetype> LogBox::rowAt(qsizetype position) {
    showAppended();
    const Slice slice(*this);
    logWindow().layOutAround(position);
    return m_window.rowAt(position);
}

qsizetype LogBox::positionAt(QPoint viewportPoint) {
    showAppended();
    const Slice slice(*this);
    logWindow().layOutAt(viewportPoint);
    return m_window.positionAt(viewportPoint);
}

void LogBox::updateScrollBar() {
    const LogWindow& shown = m_window;
    if (m_shownTop != shown.top()) {
        const qint64 dy = m_shownTop - shown.top();
        m_shownTop = shown.top();
        if (std::abs(dy) < viewport()->height())
            viewport()->scroll(0, int(dy));
        else
            viewport()->update();
    }
    m_settingBar = true;
    m_bar->showWindow(shown.top(), shown.maximum(), viewport()->height(), shown.rowHeight());
    m_settingBar = false;
    // A screen reader's offsets name what shows, wherever the view went.
    followShown();
}

void LogBox::showScrolled(bool moved) {
    updateScrollBar();
    if (moved)
        viewport()->update();
}

void LogBox::settleAndShow() {
    showAppended();
    const quint64 placeholdersBefore = m_window.placeholdersReplaced();
    const bool moved = logWindow().settle();
    showScrolled(moved || m_window.placeholdersReplaced() != placeholdersBefore);
}

void LogBox::scrollTo(qint64 y) {
    logWindow().scrollTo(y);
    settleAndShow();
}

void LogBox::scrollToEnd() {
    logWindow().followEnd();
    // A line added while the window follows the end has settled it and set the bar already:
    // the caret put at the end after it moves nothing else.
    if (!m_window.settled())
        settleAndShow();
}

void LogBox::scrollContentsBy(int /*dx*/, int /*dy*/) {
    const Slice slice(*this);
    // Lines that come into view are laid out now; if that changes an estimated height above
    // what was already shown, the pixels moved cannot be reused.
    if (!m_settingBar)
        scrollTo(m_bar->windowTop());
}

bool LogBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::UpdateRequest)
        showAppended();
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool LogBox::event(QEvent* event) {
    // Whatever the box is asked to do, it does on what has been added, shown.
    showAppended();
    if (event->type() == showAppendedEvent())
        return true;
    const Slice slice(*this);
    return QAbstractScrollArea::event(event);
}

bool LogBox::viewportEvent(QEvent* event) {
    const bool paint = event->type() == QEvent::Paint;
    // A paint that comes before the window's update, as one the window system asks for,
    // paints what was added; pixels moved within it are painted again after it.
    if (paint && m_appended) {
        showAppended();
        viewport()->update();
    }
    showAppended();
    const Slice slice(*this, paint ? Budget::Turn : Budget::Own);
    static bool thaiPrepared = false;
    if (paint && !thaiPrepared) {
        QTimer::singleShot(0, this, [this] {
            if (!std::exchange(thaiPrepared, true))
                prepareThaiBreaks(font());
        });
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void LogBox::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    for (const QRect& part : event->region())
        painter.fillRect(part, background);
    painter.setPen(palette().color(QPalette::Text));
    QTextLayout::FormatRange selection;
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype caret = m_window.caret();
    const bool showCaret = hasFocus();
    logWindow().layOutShown(dirty.top(), dirty.bottom() + 1);
    m_window.forEachShownLine(dirty.top(), dirty.bottom() + 1,
                              [&](QTextLayout& layout, const LogText::Piece& piece, int y) {
                                  const QPointF at(margin, y);
                                  QList<QTextLayout::FormatRange> selections;
                                  std::tie(selection.start, selection.length) =
                                      m_window.selectionIn(piece);
                                  if (selection.length > 0)
                                      selections.append(selection);
                                  layout.draw(&painter, at, selections);
                                  // Where a long line's part ends, the caret stands at the
                                  // start of the row after.
                                  const bool ends =
                                      piece.end == m_log.size() || m_log.breaksAt(piece.end);
                                  if (showCaret && caret >= piece.start &&
                                      (caret < piece.end || (caret == piece.end && ends)))
                                      layout.drawCursor(&painter, at, int(caret - piece.start));
                              });
    // A little after the paint, so that the frame reaches the screen and what the user does
    // next is handled before the first slice; the slices after it follow each other.
    if (m_window.rowsPending() && !m_layOutAhead->isActive())
        m_layOutAhead->start(catchUpDelay);
}

void LogBox::layOutAhead() {
    showAppended();
    const Slice slice(*this, Budget::Turn);
    if (!logWindow().layOutAhead())
        return;
    // Most slices find rows above what shows, which then looks as it did: the viewport is
    // painted again only where a layout changed.
    const quint64 laidBefore = m_window.layoutsMade();
    settleAndShow();
    if (m_window.layoutsMade() != laidBefore)
        viewport()->update();
    m_layOutAhead->start(0);
}

void LogBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    logWindow().rewrap();
    settleAndShow();
    viewport()->update();
}

void LogBox::placeCaret(qsizetype anchor, qsizetype caret) {
    const bool selectedBefore = m_window.hasSelection();
    const qsizetype caretBefore = m_window.caret();
    logWindow().placeCaret(anchor, caret);
    followShown();
    if (selectedBefore || m_window.hasSelection()) {
        viewport()->update();
    } else if (m_appended && m_window.caret() >= m_appendedFrom &&
               caretBefore != m_window.caret()) {
        // Where it is now is painted with the lines added; where it was, after them.
        if (m_caretLeft < 0)
            m_caretLeft = caretBefore;
    } else if (hasFocus() && caretBefore != m_window.caret()) {
        // Only the caret moved: repaint where it was and where it is.
        viewport()->update(characterRect(caretBefore).adjusted(-2, 0, 2, 0));
        viewport()->update(characterRect(m_window.caret()).adjusted(-2, 0, 2, 0));
    }
}

void LogBox::moveCaret(qsizetype position, bool keepAnchor) {
    placeCaret(keepAnchor ? m_window.anchor() : position, position);
    ensureCaretVisible();
    tellCaret();
}

void LogBox::ensureCaretVisible() {
    if (m_window.caret() >= m_log.size() && !m_window.hasSelection()) {
        scrollToEnd();
        return;
    }
    const QRect at = characterRect(m_window.caret());
    if (at.top() < 0)
        scrollTo(m_window.top() + at.top() - margin);
    else if (at.bottom() >= viewport()->height())
        scrollTo(m_window.top() + at.bottom() - viewport()->height() + 1 + margin);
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
    logWindow().placeCaret(from + std::max<qsizetype>(start, 0), m_window.caret());
    moveCaret(end < 0 ? to : from + end, true);
}

void LogBox::selectLineAt(qsizetype position) {
    logWindow().placeCaret(m_log.lineStart(position), m_window.caret());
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
    const qsizetype at = m_window.caret();
    const QRect caretRect = characterRect(at);
    const int page = viewport()->height();
    if (event->matches(QKeySequence::MoveToStartOfDocument) ||
        event->matches(QKeySequence::SelectStartOfDocument)) {
        moveCaret(0, extend);
        scrollTo(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument) ||
               event->matches(QKeySequence::SelectEndOfDocument)) {
        moveCaret(m_log.size(), extend);
        scrollToEnd();
    } else if (event->matches(QKeySequence::MoveToNextChar) ||
               event->matches(QKeySequence::SelectNextChar)) {
        moveCaret(m_log.caretPosition(m_log.breaksAt(at) ? m_log.breakEnd(at) : at + 1), extend);
    } else if (event->matches(QKeySequence::MoveToPreviousChar) ||
               event->matches(QKeySequence::SelectPreviousChar)) {
        moveCaret(at > 0 ? m_log.breakStart(at) : 0, extend);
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
        scrollTo(m_window.top() + page);
        moveCaret(positionAt(caretRect.center()), extend);
    } else if (event->matches(QKeySequence::MoveToPreviousPage) ||
               event->matches(QKeySequence::SelectPreviousPage)) {
        scrollTo(m_window.top() - page);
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
    const int beyond =
        m_dragPoint.y() < 0 ? m_dragPoint.y() : m_dragPoint.y() - viewport()->height() + 1;
    scrollTo(m_window.top() + std::clamp(beyond, -viewport()->height(), viewport()->height()));
    dragTo(m_dragPoint);
}

void LogBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_autoScroll->stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && selectionStart() != selectionEnd())
        clipboard->setMimeData(copiedSelection(), QClipboard::Selection);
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
        // The window estimates every height again for the new font when it is next asked.
        settleAndShow();
        viewport()->update();
    }
}

#include "moc_LogBox.cpp"
