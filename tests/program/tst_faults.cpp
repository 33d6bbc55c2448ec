// SPDX-License-Identifier: GPL-3.0-or-later
// Network faults, each followed by a conversation that works.
#include "LoopbackPeer.h"
#include "ShownWindows.h"
#include "TestProgram.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

// What the program does when the network or the peer fails, and that a new conversation
// works after every failure.
class tst_Faults : public QObject {
    Q_OBJECT

private slots:
    void peerEndingTheConnection_data();
    void peerEndingTheConnection();
    void peerProcessKilled();
    void connectionRefused();
    void hostNotFound();
    void portInUse();
    void portBelow1024WithoutTheRight();
    void secondCallerRefusedWhileTalking();

private:
    // A conversation with a bare peer on a new port, to show the program is still usable.
    static void newConversationWorks(TestProgram& program);
};

// Called last in the tests, whatever state the fault left. A failed check in here returns only
// from this function, but Qt Test still marks the running test as failed.
void tst_Faults::newConversationWorks(TestProgram& program) {
    // After a fault the chat window may still be open; logging out leads back to the setup window,
    // from which a conversation is started.
    if (program.chat().isVisible())
        program.logOut();
    LoopbackPeer peer;
    // A new port keeps the outcome apart from the fault: the old one may still be held by somebody
    // else, as in portInUse.
    const int port = freePort();
    program.serve(QStringLiteral("Red"), port);
    QVERIFY(peer.connectTo(quint16(port)));
    QVERIFY(peer.waitForReceived("NRed"));
    peer.deliver("NAgain");
    QTRY_COMPARE(shownCaption(program.chat()), QStringLiteral("Again - Tandavox"));
    program.chat().msg->setText(QStringLiteral("works"));
    QTest::mouseClick(program.chat().send, Qt::LeftButton);
    // The peer's whole input: the announce "NRed" followed by "S" and the line "works".
    QVERIFY(peer.waitForReceived("NRedSworks"));
}

void tst_Faults::peerEndingTheConnection_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("closes at once after connecting") << QStringLiteral("close at once");
    QTest::newRow("closes after chatting") << QStringLiteral("close");
    QTest::newRow("resets the connection") << QStringLiteral("reset");
}

// Three ways for a connection to end that must look alike to the user: the same last log line, the
// plain caption and no message box.
void tst_Faults::peerEndingTheConnection() {
    QFETCH(QString, how);
    TestProgram red;
    LoopbackPeer peer;
    const int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    QVERIFY(peer.connectTo(quint16(port)));
    if (how == u"close at once") {
        // The peer hangs up without reading red's announce or sending its own, so red never learns
        // a name.
        peer.connection()->disconnectFromHost();
    } else {
        QVERIFY(peer.waitForReceived("NRed"));
        peer.deliver("NBlue");
        QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Blue - Tandavox"));
        // A reset breaks the connection off, where disconnectFromHost() closes it in an orderly
        // way; the socket reports the two differently, yet the log must not.
        if (how == u"reset")
            resetConnection(peer.connection());
        else
            peer.connection()->disconnectFromHost();
    }
    QTRY_VERIFY(red.log().endsWith(QStringLiteral("[#] Disconnected.")));
    QCOMPARE(shownCaption(red.chat()), QStringLiteral("Tandavox"));
    QVERIFY(red.chat().Winsock->State() != SocketEndpoint::Connected);
    QVERIFY(red.runtime.boxes.isEmpty());
    newConversationWorks(red);
}

void tst_Faults::peerProcessKilled() {
    TestProgram red;
    const int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    QProcess child;
    // The helper program has to lie in the same directory as this test program.
    child.start(QCoreApplication::applicationDirPath() + u"/calling_peer", {QString::number(port)});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // The caption shows that the child's "NKid" has been handled, so the kill falls in a
    // conversation and not in an attempt to connect.
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Kid - Tandavox"));
    // A killed process closes nothing itself; its system ends the connection.
    child.kill();
    QVERIFY(child.waitForFinished());
    QTRY_VERIFY(red.log().endsWith(QStringLiteral("[#] Disconnected.")));
    QCOMPARE(shownCaption(red.chat()), QStringLiteral("Tandavox"));
    newConversationWorks(red);
}

// Nothing listens on the port, so the system refuses the call. The log gives the Winsock number
// 10061 on other platforms too.
void tst_Faults::connectionRefused() {
    TestProgram blue;
    const int port = freePort();
    blue.connectTo(QStringLiteral("Blue"), port);
    const QString connecting =
        u"[#] Connecting to 127.0.0.1 on port " + QString::number(port) + u'.';
    QTRY_COMPARE(
        blue.log(),
        logLines({connecting, QStringLiteral("[#] Winsock error #10061: Connection refused")}));
    QCOMPARE(shownCaption(blue.chat()), QStringLiteral("Tandavox"));
    // Blue, which was calling, now serves under the name Red, so the failed call must not bind the
    // program to one role.
    newConversationWorks(blue);
}

// A name with an empty label is refused before any lookup is made.
void tst_Faults::hostNotFound() {
    TestProgram blue;
    blue.connectTo(QStringLiteral("Blue"), 8000, QStringLiteral("no..such.host"));
    QTRY_COMPARE(blue.log(),
                 logLines({QStringLiteral("[#] Connecting to no..such.host on port 8000."),
                           QStringLiteral("[#] Winsock error #11001: Host not found")}));
    newConversationWorks(blue);
}

// The holder lives until the end of the test, so its port stays taken throughout and the new
// conversation has to work on another.
void tst_Faults::portInUse() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TestProgram red;
    red.serve(QStringLiteral("Red"), holder.serverPort());
    // Only the end of the log is compared, so this does not settle which lines come before the
    // error.
    QTRY_VERIFY(
        red.log().endsWith(QStringLiteral("[#] Winsock error #10048: Address already in use")));
    newConversationWorks(red);
}

void tst_Faults::portBelow1024WithoutTheRight() {
#ifdef Q_OS_WIN
    QSKIP("Windows lets every user listen on ports below 1024");
#else
    // Root may use the port, so the listening would succeed and the error waited for would never
    // come.
    if (::geteuid() == 0)
        QSKIP("running as root, which may listen on any port");
#endif
    TestProgram red;
    red.serve(QStringLiteral("Red"), 1000);
    QTRY_VERIFY(red.log().endsWith(QStringLiteral("[#] Winsock error #10013: Permission denied")));
    newConversationWorks(red);
}

// While a conversation runs no further caller is let in, and the attempt must not disturb the one
// already there.
void tst_Faults::secondCallerRefusedWhileTalking() {
    TestProgram red;
    LoopbackPeer first;
    const int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    QVERIFY(first.connectTo(quint16(port)));
    QVERIFY(first.waitForReceived("NRed"));
    first.deliver("NBlue");
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Blue - Tandavox"));

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(port));
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
    // The kind of error matters: a caller that was accepted and then dropped would also end
    // unconnected, but with RemoteHostClosedError.
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);

    // The first conversation is tried in both directions, since either could have been lost to the
    // second call.
    first.deliver("Sstill here");
    QTRY_VERIFY(red.log().endsWith(QStringLiteral("Blue: still here")));
    red.chat().msg->setText(QStringLiteral("yes"));
    QTest::mouseClick(red.chat().send, Qt::LeftButton);
    QVERIFY(first.waitForReceived("NRedSyes"));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
