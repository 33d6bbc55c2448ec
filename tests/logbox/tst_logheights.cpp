// SPDX-License-Identifier: GPL-3.0-or-later
// tst_logheights: the heights of a log's segments, estimated and laid out, and their tops.
#include "platform/logbox/LogHeights.h"
#include "platform/logbox/LogText.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

using State = LogHeights::State;
// What a case does to the heights of a log, and the log it is done to.
using Steps = std::function<void(LogText&, LogHeights&)>;
// Checks the heights kept for a log's segments against a plain recount. LogHeights is built on a
// LogText and has to be told of changes: setMetrics gives the characters per row and the row
// height, and appended takes the first segment that changed, which LogText::append returns. A
// segment's height is an estimate from its lines' lengths until set gives it a height and a state;
// mark changes the state alone, and new metrics bring back estimates. The tests take such steps,
// then read tops, heights, states and the total, or search by row and by state.
Q_DECLARE_METATYPE(Steps)

class tst_LogHeights : public QObject {
    Q_OBJECT

private slots:
    void estimatesFromTheLinesLengths_data();
    void estimatesFromTheLinesLengths();
    void exactHeightsMoveWhatFollows();
    void newMetricsMakeEveryHeightAnEstimate();
    void appendingRecountsOnlyTheLastSegment();
    void statesFollowWhatIsKnown_data();
    void statesFollowWhatIsKnown();
    void findsTheFirstSegmentKnownLess_data();
    void findsTheFirstSegmentKnownLess();
    void findsTheSegmentAtARow_data();
    void findsTheSegmentAtARow();
};

namespace {

// The heights the model expects: every line takes its length over the characters per row,
// rounded up, at least one row.
std::vector<qint64> expectedHeights(const LogText& text, double perRow, int rowHeight) {
    std::vector<qint64> heights;
    for (qsizetype k = 0; k < text.segmentCount(); ++k) {
        qint64 rows = 0;
        for (const LogText::Piece& piece : text.pieces(k))
            rows +=
                std::max<qint64>(1, qint64(std::ceil(double(piece.end - piece.start) / perRow)));
        heights.push_back(rows * rowHeight);
    }
    return heights;
}

// Tops and total are held to the running sum of the expected heights, not just to each other. A
// failed QCOMPARE returns from this helper only; the test that called it goes on.
void verifyHeights(LogHeights& heights, const std::vector<qint64>& expected) {
    qint64 top = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QCOMPARE(heights.top(qsizetype(k)), top);
        QCOMPARE(heights.height(qsizetype(k)), expected[k]);
        top += expected[k];
    }
    QCOMPARE(heights.total(), top);
}

// The break comes before each line, so the text starts with an empty line and has count + 1 lines.
// Callers that need full segments of 64 lines pass one less than the multiple: 64 * 6 - 1 gives
// 384 lines, six segments.
QString lines(int count, int length) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"\r\n" + QString(length, QChar(u'a' + i % 26));
    return text;
}

} // namespace

void tst_LogHeights::estimatesFromTheLinesLengths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("perRow");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("nothing: one empty line, one row") << QString() << 40.0 << 15;
    QTest::newRow("short lines, a row each") << lines(100, 10) << 40.0 << 15;
    QTest::newRow("lines of exactly a row") << lines(100, 40) << 40.0 << 15;
    QTest::newRow("lines one past a row") << lines(100, 41) << 40.0 << 15;
    QTest::newRow("empty lines") << QString(300, u'\n') << 40.0 << 15;
    QTest::newRow("more segments than a block holds") << lines(40000, 20) << 7.5 << 13;
    QTest::newRow("one long line over many segments") << QString(50000, u'x') << 60.0 << 17;
}

void tst_LogHeights::estimatesFromTheLinesLengths() {
    QFETCH(QString, text);
    QFETCH(double, perRow);
    QFETCH(int, rowHeight);
    LogText log;
    log.append(text);
    LogHeights heights(log);
    heights.setMetrics(perRow, rowHeight);
    // The metrics are set first, then the segments from 0 on are counted. The call is made even
    // though the log was filled before heights was built.
    heights.appended(0);
    verifyHeights(heights, expectedHeights(log, perRow, rowHeight));
}

void tst_LogHeights::exactHeightsMoveWhatFollows() {
    LogText log;
    log.append(lines(60000, 30));
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    std::vector<qint64> expected = expectedHeights(log, 40.0, 10);
    // In the first block, in the middle of a later one, and at the last segment.
    for (const qsizetype k :
         {qsizetype(3), LogHeights::blockSegments * 2 + 17, log.segmentCount() - 1}) {
        QCOMPARE(heights.state(k), State::Estimated);
        // The 123 makes the height no multiple of the 10-pixel row, so it has to be kept as given.
        // Tops after the first changed segment move by 123, after the second by 246, and the total
        // grows by 369.
        heights.set(k, expected[std::size_t(k)] + 123, State::Exact);
        expected[std::size_t(k)] += 123;
        QCOMPARE(heights.state(k), State::Exact);
    }
    verifyHeights(heights, expected);
    // A height past what a segment can be is held at the most.
    heights.set(5, std::numeric_limits<qint64>::max() / 4, State::Exact);
    QCOMPARE(heights.height(5), LogHeights::maxSegmentHeight);
}

void tst_LogHeights::newMetricsMakeEveryHeightAnEstimate() {
    LogText log;
    log.append(lines(2000, 50));
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    heights.set(1, 5, State::Exact);
    heights.setMetrics(20.0, 12);
    QCOMPARE(heights.state(1), State::Estimated);
    // A line of 50 goes from 2 rows of 10 to 3 rows of 12, and the 5 set by hand must be gone.
    verifyHeights(heights, expectedHeights(log, 20.0, 12));
}

void tst_LogHeights::appendingRecountsOnlyTheLastSegment() {
    LogText log;
    LogHeights heights(log);
    heights.setMetrics(10.0, 10);
    heights.appended(0);
    // A line added a part at a time, then more lines: the last segment's lines are counted
    // again, the others as they were, an exact one kept.
    for (int i = 0; i < 500; ++i) {
        // One step in seven starts a line and the next six lengthen it to 65 characters, 7 rows at
        // 10 a row. Counting starts again at the segment append returns, so earlier ones are left
        // alone.
        const qsizetype changed = log.append(i % 7 == 0 ? u"\r\nline " : u"more text ");
        heights.appended(changed);
        // The 1000 lasts only if segment 0 is no longer the last one by this step: text added to a
        // segment makes its height an estimate again.
        if (i == 250)
            heights.set(0, 1000, State::Exact);
    }
    std::vector<qint64> expected = expectedHeights(log, 10.0, 10);
    if (log.segmentCount() > 1)
        expected[0] = 1000;
    verifyHeights(heights, expected);
    // The lengths counted as the lines grew give the whole height at new metrics, before any
    // segment's own is worked out.
    heights.setMetrics(7.0, 9);
    // New metrics drop the 1000 too, so all heights are expected afresh. The total is asked for
    // here because verifyHeights reads it only after the tops and heights.
    expected = expectedHeights(log, 7.0, 9);
    QCOMPARE(heights.total(), std::accumulate(expected.begin(), expected.end(), qint64(0)));
    verifyHeights(heights, expected);
}

void tst_LogHeights::findsTheSegmentAtARow_data() {
    QTest::addColumn<qint64>("y");
    QTest::addColumn<qsizetype>("segment");
    // 1 000 segments of 64 lines a row each, 10 pixels a row: 640 pixels a segment.
    QTest::newRow("above the text") << qint64(-5) << qsizetype(0);
    QTest::newRow("the first row") << qint64(0) << qsizetype(0);
    // A segment owns the rows from its top up to, but not including, the next top: 639 is still in
    // segment 0, 640 is in segment 1.
    QTest::newRow("the last row of the first segment") << qint64(639) << qsizetype(0);
    QTest::newRow("the first row of the second") << qint64(640) << qsizetype(1);
    QTest::newRow("in a later block") << qint64(640 * 700 + 5) << qsizetype(700);
    QTest::newRow("the last row") << qint64(640 * 1000 - 1) << qsizetype(999);
    // A row past the end gives the last segment, as one above the text gives the first, so the
    // result is still the index of a segment.
    QTest::newRow("below the text") << qint64(640 * 1000 + 50) << qsizetype(999);
}

void tst_LogHeights::findsTheSegmentAtARow() {
    QFETCH(qint64, y);
    QFETCH(qsizetype, segment);
    LogText log;
    log.append(lines(64 * 1000 - 1, 5));
    QCOMPARE(log.segmentCount(), 1000);
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    QCOMPARE(heights.segmentAt(y), segment);
}

namespace {

// One letter a segment: Estimated, From rows, Provisional, eXact.
QString statesOf(const LogHeights& heights, qsizetype segments) {
    QString states;
    // The letter is picked by the enum's number, so the string must keep the order of State:
    // Estimated 0, FromRows 1, Provisional 2, Exact 3.
    for (qsizetype k = 0; k < segments; ++k)
        states += u"EFPX"[int(heights.state(k))];
    return states;
}

} // namespace

void tst_LogHeights::statesFollowWhatIsKnown_data() {
    // Six segments of 64 lines of five letters, a row each at 40 characters a row, 10 pixels
    // high: 640 pixels a segment.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QList<qint64>>("heightsAfter");
    // Round brackets make six heights of 640; braces would make a list of two, 6 and 640.
    const QList<qint64> estimated(6, 640);
    QTest::newRow("nothing done: all estimated")
        << Steps([](LogText&, LogHeights&) {}) << QStringLiteral("EEEEEE") << estimated;
    // The 60 pixels more push the top of segment 3 from 1,920 to 1,980, which verifyHeights sees
    // through its running sum.
    QTest::newRow("laid out: estimated to exact")
        << Steps([](LogText&, LogHeights& heights) { heights.set(2, 700, State::Exact); })
        << QStringLiteral("EEXEEE") << QList<qint64>{640, 640, 700, 640, 640, 640};
    QTest::newRow("from rows, provisional, then exact") << Steps([](LogText&, LogHeights& heights) {
        heights.set(1, 300, State::FromRows);
        QCOMPARE(heights.height(1), 300);
        heights.set(1, 320, State::Provisional);
        QCOMPARE(heights.height(1), 320);
        heights.set(1, 330, State::Exact);
    }) << QStringLiteral("EXEEEE") << QList<qint64>{640, 330, 640, 640, 640, 640};
    QTest::newRow("exact made provisional again keeps its height")
        << Steps([](LogText&, LogHeights& heights) {
               heights.set(4, 90, State::Exact);
               // Only the state changes here, so the 90 stays where a new estimate would give 640.
               heights.mark(4, State::Provisional);
           })
        << QStringLiteral("EEEEPE") << QList<qint64>{640, 640, 640, 640, 90, 640};
    QTest::newRow("new metrics: every state an estimate again")
        << Steps([](LogText&, LogHeights& heights) {
               heights.set(0, 1, State::Exact);
               heights.set(3, 5, State::Provisional);
               heights.set(4, 7, State::FromRows);
               // Five letters still fit a row, so a segment is 64 rows of 12, or 768, whatever was
               // set before.
               heights.setMetrics(40.0, 12);
           })
        << QStringLiteral("EEEEEE") << QList<qint64>(6, 64 * 12);
    QTest::newRow("text added to the last line: only the last segment changes")
        << Steps([](LogText& text, LogHeights& heights) {
               // Heights 100 to 105 differ from any estimate here, so a recounted segment shows.
               // The last line grows to 10 characters, still one row, and segment 5 goes from 105
               // back to 640.
               for (qsizetype k = 0; k < 6; ++k)
                   heights.set(k, 100 + k, k % 2 ? State::Exact : State::Provisional);
               const qsizetype changed = text.append(u" more");
               QCOMPARE(changed, 5);
               heights.appended(changed);
           })
        << QStringLiteral("PXPXPE") << QList<qint64>{100, 101, 102, 103, 104, 640};
}

void tst_LogHeights::statesFollowWhatIsKnown() {
    QFETCH(Steps, steps);
    QFETCH(QString, states);
    QFETCH(QList<qint64>, heightsAfter);
    LogText log;
    log.append(lines(64 * 6 - 1, 5));
    QCOMPARE(log.segmentCount(), 6);
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    steps(log, heights);
    QCOMPARE(statesOf(heights, log.segmentCount()), states);
    verifyHeights(heights, std::vector<qint64>(heightsAfter.begin(), heightsAfter.end()));
}

void tst_LogHeights::findsTheFirstSegmentKnownLess_data() {
    QTest::addColumn<bool>("newMetrics");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<State>("known");
    QTest::addColumn<qsizetype>("found");
    // Three blocks, every segment exact but for 10 (from rows), 300 (estimated) and 700
    // (provisional).
    const qsizetype b = LogHeights::blockSegments;
    // The search runs from "from" up to, but not including, "to", for a state lower than "known"
    // in the order Estimated, FromRows, Provisional, Exact. With none found, it gives the end of
    // the range.
    QTest::newRow("the first below exact")
        << false << qsizetype(0) << 3 * b << State::Exact << qsizetype(10);
    QTest::newRow("after it, in the next block")
        << false << qsizetype(11) << 3 * b << State::Exact << qsizetype(300);
    QTest::newRow("a block with none passed over")
        << false << qsizetype(301) << 3 * b << State::Exact << qsizetype(700);
    QTest::newRow("none left: the end of the range")
        << false << qsizetype(701) << 3 * b << State::Exact << 3 * b;
    // Segment 300 is estimated but lies outside the range; 300 is the answer because the range
    // ends there.
    QTest::newRow("the range's end is not looked past")
        << false << qsizetype(11) << qsizetype(300) << State::Exact << qsizetype(300);
    QTest::newRow("below provisional leaves the provisional out")
        << false << qsizetype(301) << 3 * b << State::Provisional << 3 * b;
    QTest::newRow("below from rows: the estimated only")
        << false << qsizetype(0) << 3 * b << State::FromRows << qsizetype(300);
    QTest::newRow("nothing is below an estimate")
        << false << qsizetype(0) << 3 * b << State::Estimated << 3 * b;
    QTest::newRow("after new metrics every segment is an estimate")
        << true << qsizetype(5) << 3 * b << State::FromRows << qsizetype(5);
    // The range starts at the segment count and ends two blocks past it; the answer is the count,
    // 3 * b, not 5 * b.
    QTest::newRow("past the last segment") << false << 3 * b << 5 * b << State::Exact << 3 * b;
}

void tst_LogHeights::findsTheFirstSegmentKnownLess() {
    QFETCH(bool, newMetrics);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(State, known);
    QFETCH(qsizetype, found);
    LogText log;
    log.append(lines(64 * 3 * LogHeights::blockSegments - 1, 5));
    QCOMPARE(log.segmentCount(), 3 * LogHeights::blockSegments);
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    for (qsizetype k = 0; k < log.segmentCount(); ++k)
        heights.set(k, 50, State::Exact);
    // The three exceptions come after the loop, which would make them exact again, and new metrics
    // come last, since they reset the states.
    heights.set(10, 50, State::FromRows);
    heights.mark(300, State::Estimated);
    heights.mark(700, State::Provisional);
    if (newMetrics)
        heights.setMetrics(30.0, 10);
    QCOMPARE(heights.firstBelow(from, to, known), std::min(found, log.segmentCount()));
}

QTEST_APPLESS_MAIN(tst_LogHeights)
#include "tst_logheights.moc"
