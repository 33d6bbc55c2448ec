// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program over a real link that fails: a peer that vanishes, blips, a NAT, loss, a stopped
// peer.
#include "RealLink.h"
#include "RecordingRuntime.h"
#include "RigTalk.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "setup/Form1.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// The watch's times are divided by this in most rows (10 s of quiet before the first probe
// becomes 2.5 s, the bound of 25 s 6.25 s), and every goal with them.
constexpr int divisor = 4;
const QString timedOut = QStringLiteral("[#] Winsock error #10060: Connection timed out");

void divideTimes(int by) {
    qputenv("TANDAVOX_TEST_NET_DIVISOR", QByteArray::number(by));
}

// Waits without looking, for as long as the rows must show that nothing happens.
void waitSeconds(double seconds) {
    QTest::qWait(int(seconds * 1000));
}

} // namespace

// A complete program talking to the raw peer while the network between them fails in the ways
// real ones do.
class tst_NetFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void vanishedPeerIsNoticed_data();
    void vanishedPeerIsNoticed();
    void blipEndsNothing_data();
    void blipEndsNothing();
    void quietConversationOutlivesTheRouter_data();
    void quietConversationOutlivesTheRouter();
    void lossyLinkCarriesLongMessagesWhole();
    void stoppedPeerIsNotEnded();
    void stoppedPeerThatVanishesIsNoticed();

private:
    std::optional<RealLink> m_link;
};

void tst_NetFaults::initTestCase() {
    QString why;
    m_link = RealLink::fromEnvironment(why);
    if (!m_link)
        QSKIP(qPrintable(why));
    QVERIFY2(m_link->shape(1500, QStringLiteral("100mbit"), why), qPrintable(why));
}

void tst_NetFaults::init() {
    divideTimes(divisor);
}

void tst_NetFaults::cleanup() {
    QString why;
    if (m_link)
        m_link->cutFar(QStringLiteral("none"), why);
    qunsetenv("TANDAVOX_TEST_NET_DIVISOR");
}

void tst_NetFaults::vanishedPeerIsNoticed_data() {
    QTest::addColumn<bool>("saying");
    QTest::addColumn<double>("goalSeconds");
    QTest::newRow("while quiet") << false << 90.0 / divisor;
    QTest::newRow("while we say a line") << true << 30.0 / divisor;
}

// The peer's side drops everything, as when its cable is pulled: the conversation ends as
// after any failure, and a line said into the void is said not to have arrived.
void tst_NetFaults::vanishedPeerIsNoticed() {
    QFETCH(bool, saying);
    QFETCH(double, goalSeconds);
    QString why;
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(*m_link, setup, RigTalk::Caller::Peer, m_link->nearAddress());
    QVERIFY(talk.started());
    QVERIFY2(m_link->cutFar(QStringLiteral("both"), why), qPrintable(why));
    QElapsedTimer since;
    since.start();
    if (saying)
        talk.say(QStringLiteral("anyone there?"));
    const auto seconds = talk.secondsUntilLogged(timedOut, since, int(goalSeconds * 1000) + 3000);
    QVERIFY2(seconds, qPrintable(talk.linesSinceConnected().join(u'|')));
    qInfo("noticed after %.1f s", *seconds);
    QVERIFY(*seconds <= goalSeconds);
    QStringList expected{timedOut, QStringLiteral("[#] Disconnected.")};
    if (saying)
        expected = QStringList{QStringLiteral("Near: anyone there?"), timedOut,
                               QStringLiteral("[#] Your last line did not reach Far."),
                               QStringLiteral("[#] Disconnected.")};
    QTRY_COMPARE(talk.linesSinceConnected(), expected);
    QCOMPARE(talk.chat().windowTitle(), QStringLiteral("Tandavox"));
    QVERIFY(talk.chat().Winsock->State() != SocketEndpoint::Connected);
}

void tst_NetFaults::blipEndsNothing_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("talking");
    QTest::newRow("what reaches the peer, quiet") << QStringLiteral("in") << false;
    QTest::newRow("what the peer sends, quiet") << QStringLiteral("out") << false;
    QTest::newRow("what reaches the peer, talking") << QStringLiteral("in") << true;
    QTest::newRow("what the peer sends, talking") << QStringLiteral("out") << true;
}

// A blip of 10 s, divided: the first probe goes out just after it begins, the worst moment.
void tst_NetFaults::blipEndsNothing() {
    QFETCH(QString, direction);
    QFETCH(bool, talking);
    QString why;
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(*m_link, setup, RigTalk::Caller::Peer, m_link->nearAddress());
    QVERIFY(talk.started());
    const double idle = 10.0 / divisor;
    const double blip = 10.0 / divisor;
    if (!talking)
        waitSeconds(idle - 0.2);
    QVERIFY2(m_link->cutFar(direction, why), qPrintable(why));
    if (talking) {
        talk.say(QStringLiteral("during the blip"));
        talk.peerSends("Sduring the blip too");
    }
    waitSeconds(blip);
    QVERIFY2(m_link->cutFar(QStringLiteral("none"), why), qPrintable(why));
    // Past the bound and a probe's time after the blip.
    waitSeconds(25.0 / divisor + 1);
    QVERIFY2(talk.chat().Winsock->State() == SocketEndpoint::Connected,
             qPrintable(talk.linesSinceConnected().join(u'|')));
    if (talking) {
        QVERIFY(talk.peerReceived("Sduring the blip", 1000));
        QVERIFY(talk.logged(QStringLiteral("Far: during the blip too")));
    }
    talk.say(QStringLiteral("after"));
    talk.peerSends("Safter too");
    QVERIFY(talk.peerReceived("Safter", 5000));
    QTRY_VERIFY(talk.logged(QStringLiteral("Far: after too")));
    for (const QString& line : talk.linesSinceConnected())
        QVERIFY2(!line.startsWith(u"[#]"), qPrintable(line));
}

void tst_NetFaults::quietConversationOutlivesTheRouter_data() {
    QTest::addColumn<int>("timesDivisor");
    QTest::addColumn<bool>("alive");
    // The router forgets after 6 s of quiet, and the conversation is quiet for 30 s. With the
    // watch's times divided by 10 a probe crosses the router every second; with the shipped
    // ones the first goes after 10 s, too late: the row shows that the router does forget.
    QTest::newRow("probes every second") << 10 << true;
    QTest::newRow("first probe after 10 s, too late") << 1 << false;
}

// The program calls out through a router that masquerades it and forgets idle connections.
void tst_NetFaults::quietConversationOutlivesTheRouter() {
    QFETCH(int, timesDivisor);
    QFETCH(bool, alive);
    QString why;
    if (!m_link->natReady(why))
        QSKIP(qPrintable(why));
    QVERIFY2(m_link->setNatIdleTimeout(6, why), qPrintable(why));
    divideTimes(timesDivisor);
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(*m_link, setup, RigTalk::Caller::Program, m_link->natFarAddress());
    QVERIFY(talk.started());
    waitSeconds(alive ? 30 : 15);
    talk.peerSends("Sstill there?");
    const bool arrived =
        QTest::qWaitFor([&] { return talk.logged(QStringLiteral("Far: still there?")); }, 3000);
    QVERIFY2(arrived == alive, qPrintable(talk.peerStatus()));
    if (!alive)
        return;
    talk.say(QStringLiteral("yes"));
    QVERIFY(talk.peerReceived("Syes", 3000));
    QCOMPARE(talk.chat().Winsock->State(), SocketEndpoint::Connected);
}

// 3 % of the packets lost each way on a link of 40 ms round trip: every long message shows
// whole, and the bound ends nothing while segments are sent again.
void tst_NetFaults::lossyLinkCarriesLongMessagesWhole() {
    QString why;
    if (!m_link->delay(QStringLiteral("20"), 3, why))
        QSKIP(qPrintable(why));
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    const QList<qsizetype> sizes{3000, 40000, 150000, 1048576};
    const std::optional<QStringList> lines =
        m_link->linesShown(setup, m_link->delayedNearAddress(false), 500, sizes);
    m_link->delay(QStringLiteral("0"), why);
    QVERIFY2(lines, "the peer's end mark did not show");
    QStringList expected;
    for (int i = 0; i < sizes.size(); ++i)
        expected.append(RealLink::expectedLine(i, sizes[i]));
    QCOMPARE(lines->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lines->at(i) == expected.at(i),
                 qPrintable(QStringLiteral("message %1 of %2 bytes showed as %3 characters")
                                .arg(i)
                                .arg(sizes[i])
                                .arg(lines->at(i).size())));
}

// A peer whose program is stopped, with 16 MiB queued for it: its system answers for it, and
// the conversation goes on for five bounds and more; once it runs again, all of it arrives.
void tst_NetFaults::stoppedPeerIsNotEnded() {
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(*m_link, setup, RigTalk::Caller::Peer, m_link->nearAddress());
    QVERIFY(talk.started());
    talk.stopPeer(true);
    const QString mebibyte = u'S' + QString(1024 * 1024 - 1, u'x');
    int queued = 0;
    while (queued < 16 && talk.chat().Winsock->SendData(mebibyte))
        ++queued;
    QCOMPARE(queued, 16);
    waitSeconds(5 * 25.0 / divisor);
    QVERIFY2(talk.chat().Winsock->State() == SocketEndpoint::Connected,
             qPrintable(talk.linesSinceConnected().join(u'|')));
    talk.stopPeer(false);
    talk.say(QStringLiteral("welcome back"));
    QVERIFY(talk.peerReceived("Swelcome back", 30000));
    QVERIFY(talk.linesSinceConnected() == QStringList{QStringLiteral("Near: welcome back")});
}

// The same peer, gone once its window has closed: its system no longer answers the probes for
// the window, whose times the system backs off from a fifth of a second, undivided.
void tst_NetFaults::stoppedPeerThatVanishesIsNoticed() {
    QString why;
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(*m_link, setup, RigTalk::Caller::Peer, m_link->nearAddress());
    QVERIFY(talk.started());
    talk.stopPeer(true);
    const QString mebibyte = u'S' + QString(1024 * 1024 - 1, u'x');
    for (int queued = 0; queued < 16; ++queued)
        QVERIFY(talk.chat().Winsock->SendData(mebibyte));
    talk.say(QStringLiteral("still there?"));
    // The peer's system takes what fits in its window at once.
    waitSeconds(2);
    QVERIFY2(m_link->cutFar(QStringLiteral("both"), why), qPrintable(why));
    QElapsedTimer since;
    since.start();
    const auto seconds = talk.secondsUntilLogged(timedOut, since, 60000);
    QVERIFY2(seconds, qPrintable(talk.peerStatus()));
    qInfo("noticed after %.1f s", *seconds);
    QTRY_COMPARE(talk.linesSinceConnected(),
                 (QStringList{QStringLiteral("Near: still there?"), timedOut,
                              QStringLiteral("[#] Your last line did not reach Far."),
                              QStringLiteral("[#] Disconnected.")}));
}

QTEST_MAIN(tst_NetFaults)
#include "tst_netfaults.moc"
