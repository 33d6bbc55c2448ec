// SPDX-License-Identifier: GPL-3.0-or-later
// tst_logheights: the heights of a log's segments, estimated and laid out, and their tops.
#include "platform/logbox/LogHeights.h"
#include "platform/logbox/LogText.h"

#include <QTest>

#include <cmath>
#include <vector>

class tst_LogHeights : public QObject {
    Q_OBJECT

private slots:
    void estimatesFromTheLinesLengths_data();
    void estimatesFromTheLinesLengths();
    void exactHeightsMoveWhatFollows();
    void newMetricsMakeEveryHeightAnEstimate();
    void appendingRecountsOnlyTheLastSegment();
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

void verifyHeights(LogHeights& heights, const std::vector<qint64>& expected) {
    qint64 top = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QCOMPARE(heights.top(qsizetype(k)), top);
        QCOMPARE(heights.height(qsizetype(k)), expected[k]);
        top += expected[k];
    }
    QCOMPARE(heights.total(), top);
}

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
        QVERIFY(!heights.isExact(k));
        heights.setExact(k, expected[std::size_t(k)] + 123);
        expected[std::size_t(k)] += 123;
        QVERIFY(heights.isExact(k));
    }
    verifyHeights(heights, expected);
    // A height past what a segment can be is held at the most.
    heights.setExact(5, std::numeric_limits<qint64>::max() / 4);
    QCOMPARE(heights.height(5), LogHeights::maxSegmentHeight);
}

void tst_LogHeights::newMetricsMakeEveryHeightAnEstimate() {
    LogText log;
    log.append(lines(2000, 50));
    LogHeights heights(log);
    heights.setMetrics(40.0, 10);
    heights.appended(0);
    heights.setExact(1, 5);
    heights.setMetrics(20.0, 12);
    QVERIFY(!heights.isExact(1));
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
        const qsizetype changed = log.append(i % 7 == 0 ? u"\r\nline " : u"more text ");
        heights.appended(changed);
        if (i == 250)
            heights.setExact(0, 1000);
    }
    std::vector<qint64> expected = expectedHeights(log, 10.0, 10);
    if (log.segmentCount() > 1)
        expected[0] = 1000;
    verifyHeights(heights, expected);
}

void tst_LogHeights::findsTheSegmentAtARow_data() {
    QTest::addColumn<qint64>("y");
    QTest::addColumn<qsizetype>("segment");
    // 1 000 segments of 64 lines a row each, 10 pixels a row: 640 pixels a segment.
    QTest::newRow("above the text") << qint64(-5) << qsizetype(0);
    QTest::newRow("the first row") << qint64(0) << qsizetype(0);
    QTest::newRow("the last row of the first segment") << qint64(639) << qsizetype(0);
    QTest::newRow("the first row of the second") << qint64(640) << qsizetype(1);
    QTest::newRow("in a later block") << qint64(640 * 700 + 5) << qsizetype(700);
    QTest::newRow("the last row") << qint64(640 * 1000 - 1) << qsizetype(999);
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

QTEST_APPLESS_MAIN(tst_LogHeights)
#include "tst_logheights.moc"
