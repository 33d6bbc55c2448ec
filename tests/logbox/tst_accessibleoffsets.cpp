// SPDX-License-Identifier: GPL-3.0-or-later
// tst_accessibleoffsets: a screen reader's int offsets onto logs of any length, and how much
// one reply may carry.
#include "platform/logbox/AccessibleOffsets.h"

#include <QTest>

class tst_AccessibleOffsets : public QObject {
    Q_OBJECT

private slots:
    void spanHoldsTheCaret_data();
    void spanHoldsTheCaret();
    void spanMovesOnlyWhenTheCaretLeavesIt();
    void spanHoldsWhatShows_data();
    void spanHoldsWhatShows();
    void repliesAreBounded_data();
    void repliesAreBounded();
    void aLongLineIsAnsweredWithThePieceThatHoldsTheOffset_data();
    void aLongLineIsAnsweredWithThePieceThatHoldsTheOffset();
};

namespace {

constexpr qsizetype intSpan = std::numeric_limits<int>::max();
constexpr qsizetype half = intSpan / 2;
constexpr qsizetype mebi = AccessibleOffsets::maxReplyCharacters;

} // namespace

void tst_AccessibleOffsets::spanHoldsTheCaret_data() {
    QTest::addColumn<qsizetype>("span");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<qsizetype>("base");
    QTest::addColumn<int>("count");
    QTest::newRow("a log that fits: offsets are positions")
        << intSpan << qsizetype(1000) << qsizetype(500) << qsizetype(0) << 1000;
    QTest::newRow("exactly as long as int counts")
        << intSpan << intSpan << intSpan << qsizetype(0) << int(intSpan);
    QTest::newRow("3 G characters, the caret at the end")
        << intSpan << qsizetype(3'000'000'000) << qsizetype(3'000'000'000)
        << qsizetype(3'000'000'000) - half << int(half);
    QTest::newRow("3 G characters, the caret at the start")
        << intSpan << qsizetype(3'000'000'000) << qsizetype(0) << qsizetype(0) << int(intSpan);
    QTest::newRow("5 G characters, the caret in the middle")
        << intSpan << qsizetype(5'000'000'000) << qsizetype(2'500'000'000)
        << qsizetype(2'500'000'000) - half << int(intSpan);
    QTest::newRow("a caret past the end stands at the end")
        << qsizetype(100) << qsizetype(1000) << qsizetype(5000) << qsizetype(950) << 50;
}

void tst_AccessibleOffsets::spanHoldsTheCaret() {
    QFETCH(qsizetype, span);
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, base);
    QFETCH(int, count);
    AccessibleOffsets offsets(span);
    offsets.follow(size, caret);
    QCOMPARE(offsets.base(), base);
    QCOMPARE(offsets.count(size), count);
    const qsizetype at = std::min(caret, size);
    const int caretOffset = offsets.offset(at, size);
    QVERIFY(caretOffset >= 0 && caretOffset <= count);
    QCOMPARE(offsets.position(caretOffset, size), at);
    // What lies outside the span is given its nearest end, never a negative count.
    QCOMPARE(offsets.offset(base - 1, size), 0);
    QCOMPARE(offsets.offset(size + 1, size), count);
    QCOMPARE(offsets.position(-1, size), base);
    QCOMPARE(offsets.position(std::numeric_limits<int>::max(), size), base + count);
}

void tst_AccessibleOffsets::spanMovesOnlyWhenTheCaretLeavesIt() {
    // A span of 100 stands in for int's: a log grows a character at a time, the caret at its
    // end, and then the caret goes back to the start.
    AccessibleOffsets offsets(100);
    qsizetype base = 0;
    for (qsizetype size = 1; size <= 1000; ++size) {
        offsets.follow(size, size);
        QCOMPARE(offsets.position(offsets.offset(size, size), size), size);
        if (offsets.base() != base) {
            // Only once the caret had left it, and then by half a span.
            QCOMPARE(size - 1, base + 100);
            QCOMPARE(offsets.base(), size - 50);
            base = offsets.base();
        }
    }
    QVERIFY(base > 800);
    offsets.follow(1000, 999);
    QCOMPARE(offsets.base(), base);
    offsets.follow(1000, 0);
    QCOMPARE(offsets.base(), 0);
    QCOMPARE(offsets.count(1000), 100);
}

void tst_AccessibleOffsets::spanHoldsWhatShows_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("caret");
    // Where the view was before, and where it is now.
    QTest::addColumn<qsizetype>("shownBefore");
    QTest::addColumn<qsizetype>("shown");
    QTest::addColumn<qsizetype>("base");
    constexpr qsizetype five = 5'000'000'000;
    constexpr qsizetype page = 3000;
    QTest::newRow("5 G, the caret at the end, the bar moved to the top")
        << five << five << five - page << qsizetype(0) << qsizetype(0);
    QTest::newRow("5 G, the caret at the end, the bar moved half way")
        << five << five << five - page << five / 2 << five / 2 - (intSpan - page) / 2;
    QTest::newRow("5 G, the caret at the start, the bar moved to the end")
        << five << qsizetype(0) << qsizetype(0) << five - page
        << five - page - (intSpan - page) / 2;
    QTest::newRow("5 G, the view near the caret: both in the span")
        << five << five / 2 << five / 2 << five / 2 - intSpan / 2 - 10 * page
        << five / 2 - intSpan / 2 - 10 * page - (intSpan - intSpan / 2 - 10 * page) / 2;
    QTest::newRow("5 G, the view moved but still in the span: it stays")
        << five << five << five - page << five - half / 2 << five - page - (intSpan - page) / 2;
    QTest::newRow("3 G, the caret at the end, the bar at the top")
        << qsizetype(3'000'000'000) << qsizetype(3'000'000'000) << qsizetype(3'000'000'000)
        << qsizetype(0) << qsizetype(0);
    QTest::newRow("a log that fits: offsets are positions")
        << qsizetype(1000) << qsizetype(1000) << qsizetype(900) << qsizetype(0) << qsizetype(0);
}

// The offsets of the rows that show are true: what a reader asks of a point on the screen,
// it is told of the text that shows there.
void tst_AccessibleOffsets::spanHoldsWhatShows() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, shownBefore);
    QFETCH(qsizetype, shown);
    QFETCH(qsizetype, base);
    constexpr qsizetype page = 3000;
    AccessibleOffsets offsets;
    offsets.follow(size, caret, shownBefore, std::min(size, shownBefore + page));
    offsets.follow(size, caret, shown, std::min(size, shown + page));
    QCOMPARE(offsets.base(), base);
    for (const qsizetype at :
         {shown, std::min(size, shown + page / 2), std::min(size, shown + page)}) {
        const int offset = offsets.offset(at, size);
        QVERIFY(offset > 0 || at == base);
        QCOMPARE(offsets.position(offset, size), at);
    }
}

void tst_AccessibleOffsets::repliesAreBounded_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    const qsizetype big = 200'000'000;
    QTest::newRow("a small range, as asked")
        << qsizetype(1000) << qsizetype(1000) << 10 << 20 << qsizetype(10) << qsizetype(20);
    QTest::newRow("all of 200 M characters: the first 1 Mi")
        << big << big << 0 << int(big) << qsizetype(0) << mebi;
    QTest::newRow("from the middle of 200 M on: 1 Mi from there")
        << big << big << int(big / 2) << int(big) << big / 2 << big / 2 + mebi;
    QTest::newRow("exactly 1 Mi, as asked")
        << big << big << 5 << int(5 + mebi) << qsizetype(5) << 5 + mebi;
    QTest::newRow("past the end stops at the end")
        << qsizetype(1000) << qsizetype(0) << 990 << 5000 << qsizetype(990) << qsizetype(1000);
    QTest::newRow("the end before the start is nothing")
        << qsizetype(1000) << qsizetype(0) << 20 << 10 << qsizetype(0) << qsizetype(0);
    QTest::newRow("a negative start is nothing")
        << qsizetype(1000) << qsizetype(0) << -1 << 10 << qsizetype(0) << qsizetype(0);
    QTest::newRow("3 G characters: offsets count from the span's start")
        << qsizetype(3'000'000'000) << qsizetype(3'000'000'000) << 100 << 110
        << qsizetype(3'000'000'000) - half + 100 << qsizetype(3'000'000'000) - half + 110;
}

void tst_AccessibleOffsets::repliesAreBounded() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, caret);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    AccessibleOffsets offsets;
    offsets.follow(size, caret);
    QCOMPARE(offsets.replyRange(start, end, size), std::make_pair(from, to));
    // A change is told with its text only where that text is small enough and in the span.
    QCOMPARE(offsets.tellable(from, to - from, size), to - from <= mebi);
    QVERIFY(!offsets.tellable(from, mebi + 1, size));
}

void tst_AccessibleOffsets::aLongLineIsAnsweredWithThePieceThatHoldsTheOffset_data() {
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    // A line of 3 Mi and 5 characters that starts past 2^31: four pieces, the last of five.
    constexpr qsizetype three = 3'000'000'000;
    constexpr qsizetype long3 = 3 * mebi + 5;
    QTest::newRow("a line that fits in a reply: all of it")
        << qsizetype(100) << qsizetype(100) + mebi << qsizetype(150) << qsizetype(100)
        << qsizetype(100) + mebi;
    QTest::newRow("3 Mi: at its start") << three << three + long3 << three << three << three + mebi;
    QTest::newRow("3 Mi: near its start")
        << three << three + long3 << three + 10 << three << three + mebi;
    QTest::newRow("3 Mi: the last character of the first piece")
        << three << three + long3 << three + mebi - 1 << three << three + mebi;
    QTest::newRow("3 Mi: the first character of the second piece")
        << three << three + long3 << three + mebi << three + mebi << three + 2 * mebi;
    QTest::newRow("3 Mi: its middle")
        << three << three + long3 << three + long3 / 2 << three + mebi << three + 2 * mebi;
    QTest::newRow("3 Mi: near its end")
        << three << three + long3 << three + long3 - 2 << three + 3 * mebi << three + long3;
    QTest::newRow("3 Mi: at its end, where the caret stands")
        << three << three + long3 << three + long3 << three + 3 * mebi << three + long3;
    QTest::newRow("exactly 2 Mi: its end in the last piece")
        << three << three + 2 * mebi << three + 2 * mebi << three + mebi << three + 2 * mebi;
    QTest::newRow("a position past the line's end is given its last piece")
        << three << three + long3 << three + long3 + 100 << three + 3 * mebi << three + long3;
}

// A question about the line at an offset is told of a range that holds it, however long the
// line: the range carried in one reply is at most maxReplyCharacters.
void tst_AccessibleOffsets::aLongLineIsAnsweredWithThePieceThatHoldsTheOffset() {
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const auto piece = AccessibleOffsets::pieceAround(start, end, position);
    QCOMPARE(piece, std::make_pair(from, to));
    QVERIFY(piece.second - piece.first <= mebi);
    // Asked about its end, the next piece starts where this one ends.
    if (piece.second < end)
        QCOMPARE(AccessibleOffsets::pieceAround(start, end, piece.second).first, piece.second);
    // And on screen reader's offsets, past int's reach: the span that holds the position holds
    // the range, and the offsets give it back.
    AccessibleOffsets offsets;
    const qsizetype size = end + 10;
    offsets.follow(size, std::min(position, size));
    const int at = offsets.offset(std::min(position, end), size);
    const int first = offsets.offset(piece.first, size);
    const int last = offsets.offset(piece.second, size);
    QVERIFY2(first <= at && (at < last || std::min(position, end) == end),
             qPrintable(QStringLiteral("%1 in [%2, %3)").arg(at).arg(first).arg(last)));
}

QTEST_APPLESS_MAIN(tst_AccessibleOffsets)
#include "tst_accessibleoffsets.moc"
