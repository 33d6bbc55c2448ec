// SPDX-License-Identifier: GPL-3.0-or-later
// LogBox: the log's widget, which paints its window onto the text and takes keys and the mouse.
#pragma once

#include "platform/logbox/AccessibleOffsets.h"
#include "platform/logbox/LogText.h"
#include "platform/logbox/LogWindow.h"
#include "platform/toolkit/TwipsControl.h"

#include <QAbstractScrollArea>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

class LogCopy;
class LogScrollBar;
class QTimer;

// A read-only multi-line text box with a vertical scroll bar, built for a transcript that only
// grows. Text() reads back exactly what was put in, CR LF line breaks included; what is shown
// is that text as plain text, CR LF (or a lone CR or LF) breaking the line, wrapped at word
// boundaries and anywhere inside a run too long for a row.
//
// It costs the same at any length: the text is kept once, cut into segments (LogText), and the
// window onto it (LogWindow) lays out only the segments that show. The box paints what the
// window says shows, only the strip a new line takes while it follows the end, and turns keys
// and the mouse into calls on the window.
class LogBox final : public QAbstractScrollArea, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBox)

public:
    LogBox(const TwipsRect& rect, QWidget* parent);
    ~LogBox() override;

    // The whole text, put together: TextLength() and log() tell of it for less.
    QString Text() const { return m_log.text(); }
    qsizetype TextLength() const { return m_log.size(); }
    const LogText& log() const { return m_log; }
    void setText(const QString& text);
    // The same as setText(Text() + text), without the cost of setting the whole text.
    void appendText(QStringView text) { appendText({text}); }
    // The same for the parts one after the other, without joining them first.
    void appendText(std::initializer_list<QStringView> parts);
    // The memory the log holds for its text, and what it would hold with these parts appended.
    qint64 heldBytes() const { return m_log.heldBytes() + m_window.heldBytes(); }
    qint64 heldBytesWith(std::initializer_list<QStringView> parts) const {
        return heldBytes() + m_log.appendedBytes(parts);
    }

    // The caret position, counted in characters of Text().
    qsizetype SelStart() const;
    // Moving the caret to the end scrolls the last line into view.
    void setSelStart(qsizetype position);

    // The selection runs from the anchor to the caret; positions count characters of Text().
    qsizetype caret() const { return m_window.caret(); }
    qsizetype selectionStart() const { return m_window.selectionStart(); }
    qsizetype selectionEnd() const { return m_window.selectionEnd(); }
    QString selectedText() const;
    void select(qsizetype anchor, qsizetype caret);
    void selectAll();
    // Puts the selected text on the clipboard, with line breaks as this platform writes them.
    void copy();

    // Whether the rows of a long line that shows are still being found, after it was shown
    // cut at its segments' ends.
    bool findingRows() const { return m_window.rowsPending(); }

    // Where a character is shown, in the viewport's coordinates, and the reverse; each lays
    // out what it asks about first.
    QRect characterRect(qsizetype position);
    // Where the row that shows position starts and ends, its line break left out.
    std::pair<qsizetype, qsizetype> rowAt(qsizetype position);
    qsizetype positionAt(QPoint viewportPoint);

    // Where a screen reader's offsets stand in the text, with the lines added shown.
    const AccessibleOffsets& accessibleOffsets() {
        showAppended();
        return m_accessibleOffsets;
    }

    static constexpr int margin = LogWindow::margin;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whatever the box is asked to do lays out only what fits in a slice of this many
    // milliseconds, and the rest in later ones: a slice must stay well under a frame, and
    // whatever the text no single layout takes more than a few.
    static constexpr int sliceMilliseconds = 5;
    // Begins a slice for what it is asked now, unless it already works in one. What is asked
    // of the box (text added, a key, a new size, where a character shows) has a slice of its
    // own, for its answer. What the box does for itself, painting and finding rows ahead,
    // goes on with the slice of the event loop's turn it comes in: after a line was added or
    // the box resized, the paint in the same turn draws what is laid out and leaves the rest
    // to the next turns, and the two together stay within one slice.
    class Slice;
    enum class Budget { Own, Turn };
    int m_slices = 0;
    // The turn of the event loop the box last worked in: it ends when the loop comes back to
    // its timers, or after turnLimit milliseconds, where no loop runs.
    QTimer* m_turnEnd = nullptr;
    QDeadlineTimer m_turnDeadline;
    quint64 m_turnWork = 0;
    QElapsedTimer m_turnAge;
    static constexpr int turnLimit = 40;

    // Shows the lines added since the box last did: lays them out, moves the view and the
    // bar, paints what changed and tells a screen reader, once for all of them. It is done when
    // the window is about to update, when the turn's handlers are done, and before the box
    // answers where something shows or takes an event of its own.
    void showAppended();
    bool m_appended = false;
    // Where the first of them was added, and the top of what it changed, in pixels of the text.
    qsizetype m_appendedFrom = 0;
    qint64 m_changedFrom = 0;
    // Where the caret stood before lines added moved it, or -1.
    qsizetype m_caretLeft = -1;
    // The window whose updates the box watches for, to show what was added before them.
    QPointer<QWidget> m_watchedWindow;
    // While the window follows the end, puts the bar there at once, before the lines settle.
    void barToEnd();

    // The window shows in the viewport as it is now, in the box's font.
    LogWindow& logWindow();
    // Settles the window and shows where it is: the pixels already shown move with the
    // scroll position, or are all painted again where moved says heights changed above them.
    void settleAndShow();
    void showScrolled(bool moved);
    void updateScrollBar();
    void scrollTo(qint64 y);
    void scrollToEnd();
    void placeCaret(qsizetype anchor, qsizetype caret);
    void moveCaret(qsizetype position, bool keepAnchor);
    void ensureCaretVisible();
    void selectWordAt(qsizetype position);
    void selectLineAt(qsizetype position);
    void dragTo(QPoint viewportPoint);
    void autoScroll();
    void layOutAhead();
    // Moves the span of a screen reader's offsets to what shows, where it has left it.
    void followShown();
    // Tells a screen reader that the caret moved, or that text was added where it could be.
    void tellCaret();
    void tellAdded(qsizetype from);
    // The selection as the clipboard takes it, for the clipboard to own.
    LogCopy* copiedSelection() const;

    LogText m_log;
    LogWindow m_window{m_log};
    // The scroll position the viewport's pixels were painted at.
    qint64 m_shownTop = 0;
    AccessibleOffsets m_accessibleOffsets;
    // While the box sets its scroll bar itself, the bar's moves are not the user's.
    bool m_settingBar = false;

    LogScrollBar* m_bar = nullptr;
    QTimer* m_autoScroll = nullptr;
    // Finds the rows of a long line that showed before they were known, a slice at a time.
    // Finds a long line's rows in slices, the first this many milliseconds after the last
    // paint or the last text added.
    QTimer* m_layOutAhead = nullptr;
    static constexpr int catchUpDelay = 10;
    QPoint m_dragPoint;
    bool m_dragging = false;
    QElapsedTimer m_sinceDoubleClick;
};
