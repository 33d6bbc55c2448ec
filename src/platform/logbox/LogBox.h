// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/logbox/LogText.h"
#include "platform/toolkit/TwipsControl.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>

#include <list>
#include <memory>
#include <vector>

class QTextLayout;
class QTimer;

// A read-only multi-line text box with a vertical scroll bar, built for a transcript that only
// grows. Text() reads back exactly what was put in, CR LF line breaks included; what is shown
// is that text as plain text, CR LF (or a lone CR or LF) breaking the line, wrapped at word
// boundaries and anywhere inside a run too long for a row.
//
// It costs the same at any length: the text is kept once, cut into segments (LogText), and only
// the segments that show are laid out, into a cache of at most maxLaidPieces lines. Heights of
// the others are estimated from their length until they scroll into view. While the box
// follows the end, adding a line lays out only that line and paints only the strip it takes.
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

    // The caret position, counted in characters of Text().
    qsizetype SelStart() const;
    // Moving the caret to the end scrolls the last line into view.
    void setSelStart(qsizetype position);

    // The selection runs from the anchor to the caret; positions count characters of Text().
    qsizetype caret() const { return m_caret; }
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    QString selectedText() const;
    void select(qsizetype anchor, qsizetype caret);
    void selectAll();
    // Puts the selected text on the clipboard, with line breaks as this platform writes them.
    void copy();

    // The lines as shown, without their line breaks.
    QStringList shownLines() const;
    // Where a character is shown, in the viewport's coordinates, and the reverse.
    QRect characterRect(qsizetype position);
    qsizetype positionAt(QPoint viewportPoint);

    static constexpr int maxLaidPieces = 256;
    static constexpr int margin = 4;

protected:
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
    struct LaidPiece {
        qsizetype start = 0;
        qsizetype end = 0;
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
    };
    // Where a position is shown: its piece's layout and the piece's top in the whole text.
    struct Place {
        LaidPiece* piece = nullptr;
        qint64 top = 0;
    };

    LaidPiece& laidPiece(const LogText::Piece& piece);
    int layoutWidth() const;
    int rowHeight() const;
    int estimatedHeight(qsizetype segment, double charactersPerRow, int rowHeight) const;
    void setSegmentHeight(qsizetype segment, qint64 height);
    void layOutSegment(qsizetype segment);
    void estimateFrom(qsizetype segment);
    void forgetLayouts();
    qint64 contentHeight() const { return m_tops.back(); }
    qsizetype segmentAtY(qint64 y) const;
    // Lays out what shows at the scroll bar's value (or at the end, while following); true if
    // anything already on screen moved.
    bool settle();
    void updateRange();
    Place placeOf(qsizetype position);
    void placeCaret(qsizetype anchor, qsizetype caret);
    void moveCaret(qsizetype position, bool keepAnchor);
    void ensureCaretVisible();
    void selectWordAt(qsizetype position);
    void selectLineAt(qsizetype position);
    void dragTo(QPoint viewportPoint);
    void autoScroll();
    void scrollToEnd();

    LogText m_log;
    // The top of every segment in pixels from the top of the text, and the whole height last.
    std::vector<qint64> m_tops{0, 0};
    // Whether a segment's height comes from its layout at the current width or is estimated.
    std::vector<bool> m_exact{false};
    std::list<LaidPiece> m_laid;
    QHash<qsizetype, std::list<LaidPiece>::iterator> m_laidByStart;
    int m_laidWidth = -1;

    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_following = true;
    bool m_settling = false;

    QTimer* m_autoScroll = nullptr;
    QPoint m_dragPoint;
    bool m_dragging = false;
    QElapsedTimer m_sinceDoubleClick;
};
