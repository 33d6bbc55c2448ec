// SPDX-License-Identifier: GPL-3.0-or-later
// The times a connection is watched with, and the rule for a peer behind a closed window.
#include "platform/endpoint/LinkWatch.h"

#include <QTest>

using namespace std::chrono_literals;

// The watch's rules, without a socket.
class tst_LinkWatch : public QObject {
    Q_OBJECT

private slots:
    void shippedTimesMeetTheirGoals();
    void timesAreDividedForTests_data();
    void timesAreDividedForTests();
    void closedWindow_data();
    void closedWindow();
};

// Linux ends a quiet connection at the first probe time at or past the bound with a probe
// unanswered; a blip that swallows the probes from the first one on must end before the last
// probe time under the bound, with a round trip of 600 ms to spare.
void tst_LinkWatch::shippedTimesMeetTheirGoals() {
    const LinkWatchTimes times;
    const auto idle = times.keepAliveIdle;
    const auto interval = times.keepAliveInterval;
    auto lastProbeUnderBound = idle;
    while (lastProbeUnderBound + interval < times.unacknowledgedBound)
        lastProbeUnderBound += interval;
    QVERIFY(lastProbeUnderBound - idle >= 10s + 600ms);
    // Noticed at the probe time past the bound, after at most one idle time of quiet before
    // the peer went.
    QVERIFY(idle + lastProbeUnderBound + interval <= 90s);
    // Windows ends after the count of probes unanswered.
    QVERIFY(times.keepAliveInterval * (times.keepAliveCount - 1) > 10s + 600ms);
    QVERIFY(2 * idle + times.keepAliveInterval * times.keepAliveCount <= 90s);
    // A line said into the void; the last retransmission is cut to the bound.
    QVERIFY(times.unacknowledgedBound <= 30s);
    // A NAT that forgets after 60 s of quiet.
    QVERIFY(idle < 60s);
}

void tst_LinkWatch::timesAreDividedForTests_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<qint64>("boundMs");

    QTest::newRow("unset") << QByteArray() << qint64(10000) << qint64(25000);
    QTest::newRow("by 5") << QByteArrayLiteral("5") << qint64(2000) << qint64(5000);
    QTest::newRow("by 1") << QByteArrayLiteral("1") << qint64(10000) << qint64(25000);
    QTest::newRow("not a number") << QByteArrayLiteral("fast") << qint64(10000) << qint64(25000);
    QTest::newRow("zero") << QByteArrayLiteral("0") << qint64(10000) << qint64(25000);
    QTest::newRow("negative") << QByteArrayLiteral("-5") << qint64(10000) << qint64(25000);
    QTest::newRow("past the most") << QByteArrayLiteral("1000") << qint64(100) << qint64(250);
}

void tst_LinkWatch::timesAreDividedForTests() {
    QFETCH(QByteArray, setting);
    QFETCH(qint64, idleMs);
    QFETCH(qint64, boundMs);
    if (setting.isNull())
        qunsetenv("TANDAVOX_TEST_NET_DIVISOR");
    else
        qputenv("TANDAVOX_TEST_NET_DIVISOR", setting);
    const LinkWatchTimes times = linkWatchTimes();
    qunsetenv("TANDAVOX_TEST_NET_DIVISOR");
    QCOMPARE(times.keepAliveIdle.count(), idleMs);
    QCOMPARE(times.unacknowledgedBound.count(), boundMs);
    QCOMPARE(times.keepAliveCount, LinkWatchTimes{}.keepAliveCount);
}

void tst_LinkWatch::closedWindow_data() {
    QTest::addColumn<qint64>("unacknowledged");
    QTest::addColumn<quint32>("inFlight");
    QTest::addColumn<quint32>("probes");
    QTest::addColumn<qint64>("sinceAckMs");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("gone");

    QTest::newRow("nothing outstanding")
        << qint64(0) << 0u << 0u << qint64(60000) << false << false;
    QTest::newRow("segments on their way")
        << qint64(5000) << 4u << 3u << qint64(60000) << false << false;
    QTest::newRow("stopped peer answering probes")
        << qint64(16 << 20) << 0u << 0u << qint64(120000) << true << false;
    QTest::newRow("one probe unanswered")
        << qint64(5000) << 0u << 1u << qint64(60000) << true << false;
    QTest::newRow("two unanswered, too recent")
        << qint64(5000) << 0u << 2u << qint64(24999) << true << false;
    QTest::newRow("two unanswered, past the bound")
        << qint64(5000) << 0u << 2u << qint64(25000) << true << true;
}

void tst_LinkWatch::closedWindow() {
    QFETCH(qint64, unacknowledged);
    QFETCH(quint32, inFlight);
    QFETCH(quint32, probes);
    QFETCH(qint64, sinceAckMs);
    QFETCH(bool, closed);
    QFETCH(bool, gone);
    const SendState state{unacknowledged, inFlight, probes, std::chrono::milliseconds(sinceAckMs)};
    QCOMPARE(windowClosed(state), closed);
    QCOMPARE(goneBehindClosedWindow(state, LinkWatchTimes{}), gone);
}

QTEST_APPLESS_MAIN(tst_LinkWatch)
#include "tst_linkwatch.moc"
