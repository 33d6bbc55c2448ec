// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window receiving from a bare peer on loopback.
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "ShownWindows.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

// A chat window against a bare peer on loopback: what each end puts on the wire, and what the
// window makes of what arrives.
class tst_Receiving : public QObject {
    Q_OBJECT

private slots:
    void servingEndAnnouncesItself();
    void connectingEndAnnouncesItself();
    void handlesEachDelivery_data();
    void handlesEachDelivery();
    void peerHangingUpIsLogged();
    void failedAttemptLogsOneErrorLine();
    void sendPastTheLargestDeliveryShowsInParts_data();
    void sendPastTheLargestDeliveryShowsInParts();
    void slowReceiverShowsALongSendWhole();
    void callerThatResetsAtOnceIsLoggedInOrder();

private:
    // Serves on a free port and lets the peer call; returns once the window has greeted it.
    static bool serveTo(Form2& chat, LoopbackPeer& peer);
};

bool tst_Receiving::serveTo(Form2& chat, LoopbackPeer& peer) {
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    return peer.connectTo(quint16(chat.Winsock->LocalPort())) &&
           QTest::qWaitFor([&] { return chat.Winsock->State() == SocketEndpoint::Connected; });
}

void tst_Receiving::servingEndAnnouncesItself() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    LoopbackPeer peer;
    QVERIFY(serveTo(chat, peer));
    QVERIFY(peer.waitForReceived("NRed"));
    QCOMPARE(chat.OUNick, QStringLiteral("Default"));
    QCOMPARE(chat.chathist->Text(), QStringLiteral("\r\n[#] Connected!"));
}

void tst_Receiving::connectingEndAnnouncesItself() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Blue é"), runtime);
    LoopbackPeer peer;
    chat.Winsock->setRemoteHost(QStringLiteral("127.0.0.1"));
    chat.Winsock->setRemotePort(peer.listen());
    chat.Winsock->Connect();
    QVERIFY(peer.waitForCaller());
    QVERIFY(peer.waitForReceived("NBlue \xc3\xa9"));
    QTRY_COMPARE(chat.OUNick, QStringLiteral("Default"));
    QCOMPARE(chat.chathist->Text(), QStringLiteral("\r\n[#] Connected!"));
}

void tst_Receiving::handlesEachDelivery_data() {
    QTest::addColumn<QByteArrayList>("deliveries");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("peerNick");
    QTest::addColumn<QString>("caption");

    const QString plain = QStringLiteral("Tandavox");
    QTest::newRow("announce names the peer, no line")
        << QByteArrayList{"NBlue"} << QStringList{} << QStringLiteral("Blue")
        << QStringLiteral("Blue - Tandavox");
    QTest::newRow("say") << QByteArrayList{"NBlue", "Shi"}
                         << QStringList{QStringLiteral("Blue: hi")} << QStringLiteral("Blue")
                         << QStringLiteral("Blue - Tandavox");
    QTest::newRow("action") << QByteArrayList{"NBlue", "Awaves"}
                            << QStringList{QStringLiteral("Blue waves")} << QStringLiteral("Blue")
                            << QStringLiteral("Blue - Tandavox");
    QTest::newRow("rename names the old name")
        << QByteArrayList{"NBlue", "nSky", "Shi"}
        << QStringList{QStringLiteral("[#] Blue has changed his/her name to Sky"),
                       QStringLiteral("Sky: hi")}
        << QStringLiteral("Sky") << QStringLiteral("Sky - Tandavox");
    QTest::newRow("say before the announce is from Default")
        << QByteArrayList{"Searly"} << QStringList{QStringLiteral("Default: early")}
        << QStringLiteral("Default") << plain;
    QTest::newRow("announce with an empty name")
        << QByteArrayList{"N"} << QStringList{} << QString() << QStringLiteral(" - Tandavox");
    QTest::newRow("empty say and action")
        << QByteArrayList{"NBlue", "S", "A"}
        << QStringList{QStringLiteral("Blue: "), QStringLiteral("Blue ")} << QStringLiteral("Blue")
        << QStringLiteral("Blue - Tandavox");
    QTest::newRow("rename to the empty name")
        << QByteArrayList{"NBlue", "n"}
        << QStringList{QStringLiteral("[#] Blue has changed his/her name to ")} << QString()
        << QStringLiteral(" - Tandavox");
    QTest::newRow("unknown kind dropped")
        << QByteArrayList{"NBlue", "Xhello", "?", "\xc3\xa9t\xc3\xa9"} << QStringList{}
        << QStringLiteral("Blue") << QStringLiteral("Blue - Tandavox");
    QTest::newRow("rest of a stalled say shows as more of it")
        << QByteArrayList{"NBlue", "S", "hello", "\xc3\xa9t\xc3\xa9"}
        << QStringList{QStringLiteral("Blue: "), QStringLiteral("Blue: hello"),
                       QStringLiteral("Blue: été")}
        << QStringLiteral("Blue") << QStringLiteral("Blue - Tandavox");
    QTest::newRow("rest of a stalled action shows as more of it")
        << QByteArrayList{"NBlue", "A", "waves"}
        << QStringList{QStringLiteral("Blue "), QStringLiteral("Blue waves")}
        << QStringLiteral("Blue") << QStringLiteral("Blue - Tandavox");
    QTest::newRow("text with nothing said before it dropped")
        << QByteArrayList{"hello", "NBlue", "nSky", "more"}
        << QStringList{QStringLiteral("[#] Blue has changed his/her name to Sky")}
        << QStringLiteral("Sky") << QStringLiteral("Sky - Tandavox");
    QTest::newRow("lower-case s dropped")
        << QByteArrayList{"NBlue", "shello"} << QStringList{} << QStringLiteral("Blue")
        << QStringLiteral("Blue - Tandavox");
    QTest::newRow("CR LF in a say makes several lines")
        << QByteArrayList{"NBlue", "Sone\r\ntwo"} << QStringList{QStringLiteral("Blue: one\r\ntwo")}
        << QStringLiteral("Blue") << QStringLiteral("Blue - Tandavox");
    QTest::newRow("leading and trailing spaces kept")
        << QByteArrayList{"N Blue ", "S  hi  "} << QStringList{QStringLiteral(" Blue :   hi  ")}
        << QStringLiteral(" Blue ") << QStringLiteral(" Blue  - Tandavox");
    QTest::newRow("markup and the window-title mark shown as sent")
        << QByteArrayList{"N<b>[*]</b>", "S<img src=x>&lt;"}
        << QStringList{QStringLiteral("<b>[*]</b>: <img src=x>&lt;")}
        << QStringLiteral("<b>[*]</b>") << QStringLiteral("<b>[*]</b> - Tandavox");
    QTest::newRow("a later announce renames without a line")
        << QByteArrayList{"NBlue", "NSky"} << QStringList{} << QStringLiteral("Sky")
        << QStringLiteral("Sky - Tandavox");
}

void tst_Receiving::handlesEachDelivery() {
    QFETCH(QByteArrayList, deliveries);
    QFETCH(QStringList, lines);
    QFETCH(QString, peerNick);
    QFETCH(QString, caption);

    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    LoopbackPeer peer;
    QVERIFY(serveTo(chat, peer));
    QVERIFY(peer.waitForReceived("NRed"));
    QSignalSpy arrivals(chat.Winsock, &SocketEndpoint::DataArrival);

    // One delivery at a time: each is handled before the next is written.
    for (const QByteArray& delivery : deliveries) {
        const auto handled = arrivals.size() + 1;
        peer.deliver(delivery);
        QTRY_COMPARE(arrivals.size(), handled);
    }

    QString log = QStringLiteral("\r\n[#] Connected!");
    for (const QString& line : lines)
        log += u"\r\n" + line;
    QCOMPARE(chat.chathist->Text(), log);
    QCOMPARE(chat.OUNick, peerNick);
    QCOMPARE(shownCaption(chat), caption);
    // Nothing is ever sent back: there is no event to wait for, only a moment in which a reply
    // would have come.
    QTest::qWait(20);
    QCOMPARE(peer.received(), QByteArray("NRed"));
}

void tst_Receiving::peerHangingUpIsLogged() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    LoopbackPeer peer;
    QVERIFY(serveTo(chat, peer));
    peer.deliver("NBlue");
    QTRY_COMPARE(shownCaption(chat), QStringLiteral("Blue - Tandavox"));

    peer.connection()->disconnectFromHost();
    QTRY_COMPARE(chat.chathist->Text(), QStringLiteral("\r\n[#] Connected!\r\n[#] Disconnected."));
    QCOMPARE(shownCaption(chat), QStringLiteral("Tandavox"));
    QCOMPARE(chat.OUNick, QStringLiteral("Blue"));
    QVERIFY(chat.Winsock->State() != SocketEndpoint::Connected);
}

void tst_Receiving::failedAttemptLogsOneErrorLine() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Blue"), runtime);
    chat.setCaption(QStringLiteral("Red - Tandavox"));
    chat.OUNick = QStringLiteral("Red");
    chat.chathist->setText(QString());
    chat.Winsock->setRemoteHost(QStringLiteral("127.0.0.1"));
    chat.Winsock->setRemotePort(freePort());
    chat.Winsock->Connect();
    QTRY_VERIFY(!chat.chathist->Text().isEmpty());
    // No second line may follow the error: a moment in which one would have come, since there
    // is no event to wait for.
    QTest::qWait(50);
    QCOMPARE(chat.chathist->Text(),
             QStringLiteral("\r\n[#] Winsock error #10061: Connection refused"));
    QCOMPARE(shownCaption(chat), QStringLiteral("Red - Tandavox"));
    QCOMPARE(chat.OUNick, QStringLiteral("Red"));
    QVERIFY(runtime.boxes.isEmpty());
}

void tst_Receiving::sendPastTheLargestDeliveryShowsInParts_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("lines");
    QTest::newRow("say: every part a line of Blue's")
        << QByteArray("S") << QStringLiteral(": ") << true;
    QTest::newRow("action: every part an action of Blue's")
        << QByteArray("A") << QStringLiteral(" ") << true;
    QTest::newRow("rename: the rest of the name is dropped")
        << QByteArray("n") << QString() << false;
}

// A send longer than the largest delivery arrives in parts; none of them is read as a message
// of another kind, whatever character it starts with.
void tst_Receiving::sendPastTheLargestDeliveryShowsInParts() {
    QFETCH(QByteArray, kind);
    QFETCH(QString, separator);
    QFETCH(bool, lines);
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    LoopbackPeer peer;
    QVERIFY(serveTo(chat, peer));
    peer.deliver("NBlue");
    QTRY_COMPARE(chat.OUNick, QStringLiteral("Blue"));
    QSignalSpy arrivals(chat.Winsock, &SocketEndpoint::DataArrival);

    // Each part begins with a character that would otherwise rename or announce.
    const qsizetype limit = SocketEndpoint::deliveryLimit();
    QByteArray sent = kind + QByteArray(limit - 1, 'x') + 'n' + QByteArray(limit - 1, 'y') + "Nz";
    peer.deliver(sent);
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), 3, 20000);
    peer.deliver("Sdone");
    QTRY_COMPARE(arrivals.size(), 4);

    QStringList expected{QStringLiteral("[#] Connected!")};
    if (lines) {
        expected << u"Blue" + separator + QString(limit - 1, u'x')
                 << u"Blue" + separator + u'n' + QString(limit - 1, u'y')
                 << u"Blue" + separator + QStringLiteral("Nz");
        QCOMPARE(chat.OUNick, QStringLiteral("Blue"));
    } else {
        // The name itself is kept to its first 256 characters.
        const QString kept = QString(256, u'x') + u'\u2026';
        expected << u"[#] Blue has changed his/her name to " + kept;
        QCOMPARE(chat.OUNick, kept);
    }
    expected << u"" + chat.OUNick + u": done";
    QCOMPARE(chat.chathist->Text(), u"\r\n" + expected.join(u"\r\n"));
}

// A receiver that takes its time showing each part of a long send, while the peer keeps
// sending: the time spent showing is not the peer's silence, and the send stays one message.
void tst_Receiving::slowReceiverShowsALongSendWhole() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    const quint16 port = quint16(chat.Winsock->LocalPort());

    // Short lines, as a pasted list would be: many lines to lay out in every part.
    const qsizetype limit = SocketEndpoint::deliveryLimit();
    QByteArray sent = "S" + QByteArray("ok\r\n").repeated(4 * limit).sliced(1);
    // A peer of its own thread, writing as fast as this end reads, as a peer program would.
    std::atomic<bool> announced = false;
    std::atomic<bool> done = false;
    std::thread peer([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return;
        socket.write("NBlue");
        socket.waitForBytesWritten(5000);
        while (!announced)
            socket.waitForReadyRead(10);
        socket.write(sent);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
        }
        while (!done)
            socket.waitForReadyRead(10);
    });
    const auto joinPeer = qScopeGuard([&] {
        done = true;
        peer.join();
    });
    QTRY_COMPARE(chat.OUNick, QStringLiteral("Blue"));
    QSignalSpy arrivals(chat.Winsock, &SocketEndpoint::DataArrival);
    // Showing each part takes longer than any quiet moment.
    connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [] { QThread::msleep(50); });
    announced = true;

    const qsizetype parts = sent.size() / limit;
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), parts, 60000);
    QString expected = QStringLiteral("\r\n[#] Connected!");
    for (qsizetype part = 0; part < parts; ++part) {
        const qsizetype from = part == 0 ? 1 : part * limit;
        expected +=
            u"\r\nBlue: " + QString::fromLatin1(sent.sliced(from, (part + 1) * limit - from));
    }
    QCOMPARE(chat.chathist->Text().size(), expected.size());
    QVERIFY(chat.chathist->Text() == expected);
}

// The serving end greets a caller that has already reset: the close comes after the greeting.
void tst_Receiving::callerThatResetsAtOnceIsLoggedInOrder() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    QTcpSocket caller;
    caller.connectToHost(QHostAddress::LocalHost, quint16(chat.Winsock->LocalPort()));
    QVERIFY(caller.waitForConnected(5000));
    // The reset goes out before the serving end has taken the call, so greeting it fails.
    resetConnection(&caller);
    QTRY_VERIFY(chat.chathist->Text().contains(QStringLiteral("[#] Disconnected.")));
    QVERIFY(chat.chathist->Text().startsWith(QStringLiteral("\r\n[#] Connected!")));
    QVERIFY(chat.chathist->Text().endsWith(QStringLiteral("[#] Disconnected.")));
}

QTEST_MAIN(tst_Receiving)
#include "tst_receiving.moc"
