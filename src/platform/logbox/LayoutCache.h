// SPDX-License-Identifier: GPL-3.0-or-later
// LayoutCache: the layouts of the pieces of a log that showed last, and the rows of its long lines.
#pragma once

#include "platform/logbox/LogText.h"

#include <QHash>

#include <list>
#include <memory>
#include <vector>

class LineRows;
class QFont;
class QTextLayout;

// What the window onto a log keeps of the layouts it made: the pieces laid out last, at most
// maxLaidPieces of them, found by where they start, and the rows of the long lines last shown,
// at most maxLineRows of them. The least recently used go first. It lays nothing out itself.
class LayoutCache final {
    Q_DISABLE_COPY_MOVE(LayoutCache)

public:
    static constexpr int maxLaidPieces = 256;
    static constexpr int maxLineRows = 8;

    // One layout of a piece: all of it, or the rows between two cuts of a long line's rows.
    struct LaidPart {
        LogText::Piece shown;
        std::unique_ptr<QTextLayout> layout;
        // Below the piece's top.
        int top = 0;
    };
    struct LaidPiece {
        qsizetype start = 0;
        qsizetype end = 0;
        // What the layouts hold: the piece itself, or of a long line the rows that start in it.
        LogText::Piece shown;
        std::vector<LaidPart> parts;
        int height = 0;
        // How far into it the rows of its line were known when it was laid out: its end when
        // it is a short line or all of its rows were, its start when none were.
        qsizetype rowsKnown = 0;
        // Not laid out: its slice had ended.
        bool deferred = false;
        // Laid out before the rows of its long line were found, or not at all.
        bool provisional() const { return deferred || rowsKnown < end; }
        // The part that shows position: the last that starts at or before it.
        const LaidPart& partAt(qsizetype position) const;
    };

    LayoutCache();
    ~LayoutCache();

    // The piece kept that starts at start, made the most recently used; null if none is.
    LaidPiece* find(qsizetype start);
    void forget(qsizetype start);
    // Keeps a piece, as the most recently used.
    LaidPiece& remember(LaidPiece&& laid);
    // The piece kept that starts at start, as it is, or null: a lookup that changes nothing.
    const LaidPiece* peek(qsizetype start) const;
    // Forgets every piece whose layouts reach position or beyond.
    void forgetFrom(qsizetype position);

    // The rows kept of the line that starts at line.start, made the most recently used; made
    // anew for the text at that font and width if none are.
    LineRows& rowsFor(const LogText& text, LogText::Piece line, const QFont& font, int width);
    const std::list<std::unique_ptr<LineRows>>& lineRows() const { return m_lineRows; }

    void clear();

private:
    std::list<LaidPiece> m_laid;
    QHash<qsizetype, std::list<LaidPiece>::iterator> m_laidByStart;
    std::list<std::unique_ptr<LineRows>> m_lineRows;
};
