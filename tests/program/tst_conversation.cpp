// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversations between two programs.
#include "LoopbackPeer.h"
#include "ShownWindows.h"
#include "TestProgram.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QSignalSpy>
#include <QTest>

// Two complete programs in one process, talking over loopback.
class tst_Conversation : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order they are declared. A slot whose name ends in _data is
    // not a test itself: it fills the table for the slot of the same name, which then runs once
    // for each row.
    void workedConversation();
    void announcesCrossInEitherOrder_data();
    void announcesCrossInEitherOrder();
    void secondConversationReusesTheChatWindow();
    void logoutWhileListeningFreesThePort();
    void logoutAbandonsAConnectionAttempt();
    void sendingWhileNotConnectedIsRefused_data();
    void sendingWhileNotConnectedIsRefused();
    void sendingAfterThePeerHungUpIsRefused();
    void emptyBoxSendsNothing();
    void closingEitherWindowEndsTheProgram_data();
    void closingEitherWindowEndsTheProgram();
};

// Takes one conversation from the first call to logout. Both logs are compared whole, not
// searched, so a missing, doubled or stray line at either end fails the test.
void tst_Conversation::workedConversation() {
    TestProgram red;
    TestProgram blue;
    const int port = freePort();
    // Red has to listen before blue calls, or the call would be refused.
    red.serve(QStringLiteral("Red"), port);
    blue.connectTo(QStringLiteral("Blue"), port);
    // Each caption names the other end, so once both have changed the two announces have crossed,
    // and the logs below can be compared without further waiting.
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Blue - Tandavox"));
    QTRY_COMPARE(shownCaption(blue.chat()), QStringLiteral("Red - Tandavox"));

    const QString listening = u"[#] Listening on port " + QString::number(port) + u'.';
    const QString connecting =
        u"[#] Connecting to 127.0.0.1 on port " + QString::number(port) + u'.';
    const QString connected = QStringLiteral("[#] Connected!");
    QCOMPARE(red.log(), logLines({listening, connected}));
    QCOMPARE(blue.log(), logLines({connecting, connected}));

    blue.type(QStringLiteral("hi"));
    // Emptying the box does not depend on the peer, so it is compared at once; the line in red's
    // log has to cross the connection and is waited for.
    QCOMPARE(blue.chat().msg->Text(), QString());
    QTRY_COMPARE(red.log(), logLines({listening, connected, QStringLiteral("Blue: hi")}));

    // This line goes by the send button. After /ACTION the text follows the sender's name without
    // a colon: "Red waves", not "Red: waves".
    red.chat().msg->setText(QStringLiteral("/ACTION waves"));
    QTest::mouseClick(red.chat().send, Qt::LeftButton);
    QTRY_COMPARE(blue.log(), logLines({connecting, connected, QStringLiteral("Blue: hi"),
                                       QStringLiteral("Red waves")}));

    blue.type(QStringLiteral("/NICK Sky"));
    // A rename changes the caption at the peer's end only. Blue's own caption names red and must
    // stay as it was.
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Sky - Tandavox"));
    QCOMPARE(blue.chat().MyNick, QStringLiteral("Sky"));
    QCOMPARE(shownCaption(blue.chat()), QStringLiteral("Red - Tandavox"));

    // The end that logs out resets its caption and changes windows before the call returns, so
    // these checks do not wait. Red learns of it over the network, so its caption is waited for.
    blue.logOut();
    QCOMPARE(shownCaption(blue.chat()), QStringLiteral("Tandavox"));
    QVERIFY(!blue.chat().isVisible());
    QVERIFY(blue.setup.isVisible());
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Tandavox"));

    // Red's log keeps "Blue: hi" under the old name: a rename adds a line and leaves earlier ones
    // alone.
    QCOMPARE(red.log(), logLines({listening, connected, QStringLiteral("Blue: hi"),
                                  QStringLiteral("Red waves"),
                                  QStringLiteral("[#] Blue has changed his/her name to Sky"),
                                  QStringLiteral("[#] Disconnected.")}));
    // Blue's log has gained nothing since the action: its own rename and its own logout leave no
    // line there.
    QCOMPARE(blue.log(), logLines({connecting, connected, QStringLiteral("Blue: hi"),
                                   QStringLiteral("Red waves")}));
    QVERIFY(red.runtime.boxes.isEmpty());
    QVERIFY(blue.runtime.boxes.isEmpty());
}

void tst_Conversation::announcesCrossInEitherOrder_data() {
    QTest::addColumn<bool>("servingEndFirst");
    QTest::newRow("serving end's announce first") << true;
    QTest::newRow("connecting end's announce first") << false;
}

// Whichever announce arrives first, each end names the other.
void tst_Conversation::announcesCrossInEitherOrder() {
    QFETCH(bool, servingEndFirst);
    TestProgram red;
    TestProgram blue;
    const int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    // One end stops hearing its endpoint once it has sent its own announce, until the other
    // end has handled that announce.
    TestProgram& late = servingEndFirst ? red : blue;
    TestProgram& early = servingEndFirst ? blue : red;
    // With its signals blocked, the endpoint still receives bytes but tells nobody of them.
    SocketEndpoint* const held = late.chat().Winsock;
    const auto holdBack = [held] {
        held->blockSignals(true);
    };
    // Both signals are hooked because the held end may be the one that serves or the one that
    // calls. This has to be done before blue connects, or the moment to block would be missed.
    connect(held, &SocketEndpoint::ConnectionRequest, this, holdBack);
    connect(held, &SocketEndpoint::ConnectEvent, this, holdBack);
    blue.connectTo(QStringLiteral("Blue"), port);
    QTRY_VERIFY(shownCaption(early.chat()).endsWith(QStringLiteral(" - Tandavox")));
    // These two checks prove that the order wanted has come about: the early end already knows a
    // name while the late end still shows none.
    QVERIFY(held->signalsBlocked());
    QCOMPARE(shownCaption(late.chat()), QStringLiteral("Tandavox"));
    QTRY_VERIFY(held->BytesReceived() > 0); // the early end's announce has come
    held->blockSignals(false);
    // Qt drops blocked signals and does not queue them, so unblocking alone would leave the
    // announce unread; the signal is therefore raised by hand.
    emit held->DataArrival(0); // what arrived meanwhile waits in the endpoint
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Blue - Tandavox"));
    QTRY_COMPARE(shownCaption(blue.chat()), QStringLiteral("Red - Tandavox"));
}

void tst_Conversation::secondConversationReusesTheChatWindow() {
    TestProgram red;
    TestProgram blue;
    int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    blue.connectTo(QStringLiteral("Blue"), port);
    QTRY_COMPARE(shownCaption(blue.chat()), QStringLiteral("Red - Tandavox"));
    // Kept to show later that the second conversation uses this very window and not a new one.
    Form2* const firstChat = &blue.chat();
    // Two leftovers with different fates: the sent line must be gone from the log of the next
    // conversation, while the text still in the box must survive logout and reconnecting.
    blue.type(QStringLiteral("draft"));
    blue.chat().msg->setText(QStringLiteral("unsent"));
    blue.logOut();
    red.logOut();

    QCOMPARE(blue.setup.txtnick->Text(), QStringLiteral("Blue"));
    QCOMPARE(blue.setup.txtip->Text(), QStringLiteral("127.0.0.1"));
    port = freePort();
    red.serve(QStringLiteral("Red"), port);
    // Only the name and port are changed. The address is left as the first conversation had it, so
    // connecting also shows that the setup window kept a usable one.
    blue.setup.txtnick->setText(QStringLiteral("Navy"));
    blue.setup.txtport->setText(QString::number(port));
    QTest::mouseClick(blue.setup.connect_, Qt::LeftButton);

    QCOMPARE(&blue.chat(), firstChat);
    QCOMPARE(blue.chat().msg->Text(), QStringLiteral("unsent"));
    QTRY_COMPARE(shownCaption(red.chat()), QStringLiteral("Navy - Tandavox"));
    // Comparing the whole log shows that nothing of the first conversation, such as "Blue: draft",
    // is left in it.
    QTRY_COMPARE(blue.log(),
                 logLines({u"[#] Connecting to 127.0.0.1 on port " + QString::number(port) + u'.',
                           QStringLiteral("[#] Connected!")}));
    QCOMPARE(red.log(), logLines({u"[#] Listening on port " + QString::number(port) + u'.',
                                  QStringLiteral("[#] Connected!")}));
}

// Listening twice on one port is the proof here: a listener left open by the logout would make the
// second attempt fail.
void tst_Conversation::logoutWhileListeningFreesThePort() {
    TestProgram red;
    const int port = freePort();
    red.serve(QStringLiteral("Red"), port);
    QCOMPARE(red.chat().Winsock->State(), SocketEndpoint::Listening);
    red.logOut();
    QCOMPARE(red.chat().Winsock->State(), SocketEndpoint::Closed);

    red.serve(QStringLiteral("Red"), port);
    QCOMPARE(red.chat().Winsock->State(), SocketEndpoint::Listening);
    // A moment for an error from the old listener to show, if there were one; there is no
    // event to wait for when nothing happens.
    QTest::qWait(20);
    // Exactly one line: the first "Listening" line is gone and no error has followed the second.
    QCOMPARE(red.log(), logLines({u"[#] Listening on port " + QString::number(port) + u'.'}));
}

void tst_Conversation::logoutAbandonsAConnectionAttempt() {
    LoopbackPeer peer;
    TestProgram blue;
    blue.connectTo(QStringLiteral("Blue"), peer.listen());
    // Nothing is waited for between the call and the logout, so the attempt may still be under way
    // when it is given up.
    blue.logOut();
    // The peer either never sees the call or sees it end; no announce ever reaches it. The
    // wait gives a call that logout failed to abandon the time to arrive: nothing happening
    // raises no event to wait for.
    QTest::qWait(100);
    // There is no connection to look at if the call never arrived, so the pointer is tested before
    // it is used.
    if (peer.connection())
        QTRY_COMPARE(peer.connection()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(peer.received(), QByteArray());
    QCOMPARE(blue.log(), logLines({u"[#] Connecting to 127.0.0.1 on port " +
                                   QString::number(blue.setup.port) + u'.'}));
}

void tst_Conversation::sendingWhileNotConnectedIsRefused_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("send button") << false;
    QTest::newRow("Enter in the typing box") << true;
}

void tst_Conversation::sendingWhileNotConnectedIsRefused() {
    QFETCH(bool, byEnter);
    TestProgram red;
    // Listening with no caller: the chat window is in use, but there is nobody to send to.
    red.serve(QStringLiteral("Red"), freePort());
    red.chat().msg->setText(QStringLiteral("anyone?"));
    if (byEnter)
        QTest::keyClick(red.chat().msg, Qt::Key_Return);
    else
        QTest::mouseClick(red.chat().send, Qt::LeftButton);
    // One box, not two, for one key press or click. A failed comparison leaves the test, so the
    // entry at index 0 is read only when it exists.
    QCOMPARE(red.runtime.boxes.size(), 1);
    QCOMPARE(red.runtime.boxes[0].prompt, QStringLiteral("You are not connected."));
    QCOMPARE(red.runtime.boxes[0].title, QStringLiteral("Error"));
    // The refused text stays in the box, so the user does not have to type it again.
    QCOMPARE(red.chat().msg->Text(), QStringLiteral("anyone?"));
    QTest::qWait(20); // a moment for a line that must not come; there is no event to wait for
    QCOMPARE(red.log(),
             logLines({u"[#] Listening on port " + QString::number(red.setup.port) + u'.'}));
}

void tst_Conversation::sendingAfterThePeerHungUpIsRefused() {
    TestProgram red;
    LoopbackPeer peer;
    red.serve(QStringLiteral("Red"), freePort());
    QVERIFY(peer.connectTo(quint16(red.setup.port)));
    QVERIFY(peer.waitForReceived("NRed"));
    peer.connection()->disconnectFromHost();
    // Red must have noticed the hang-up before it sends; until then it still counts itself as
    // connected and the refusal would not be tested.
    QTRY_VERIFY(red.log().endsWith(QStringLiteral("[#] Disconnected.")));
    red.type(QStringLiteral("hello?"));
    QCOMPARE(red.runtime.boxes.size(), 1);
    QCOMPARE(red.chat().msg->Text(), QStringLiteral("hello?"));
}

// Only a box with no characters at all counts as empty; three spaces are a message like any other.
void tst_Conversation::emptyBoxSendsNothing() {
    TestProgram red;
    LoopbackPeer peer;
    red.serve(QStringLiteral("Red"), freePort());
    QVERIFY(peer.connectTo(quint16(red.setup.port)));
    QVERIFY(peer.waitForReceived("NRed"));
    const QString before = red.log();
    red.type(QString());
    red.type(QStringLiteral("   "));
    // The expected bytes are all that the peer has received so far: the announce "NRed", then "S"
    // and three spaces. Had the empty box sent a bare "S" first, they would read "NRedSS   ".
    QVERIFY(peer.waitForReceived("NRedS   "));
    QCOMPARE(red.log(), before + QStringLiteral("\r\nRed:    "));
    QVERIFY(red.runtime.boxes.isEmpty());
}

void tst_Conversation::closingEitherWindowEndsTheProgram_data() {
    QTest::addColumn<bool>("chatWindow");
    QTest::addColumn<bool>("everStarted");
    QTest::newRow("setup window before any conversation") << false << false;
    QTest::newRow("setup window after a logout") << false << true;
    QTest::newRow("chat window during a conversation") << true << true;
}

void tst_Conversation::closingEitherWindowEndsTheProgram() {
    QFETCH(bool, chatWindow);
    QFETCH(bool, everStarted);
    TestProgram red;
    LoopbackPeer peer;
    if (everStarted) {
        red.serve(QStringLiteral("Red"), freePort());
        QVERIFY(peer.connectTo(quint16(red.setup.port)));
        QVERIFY(peer.waitForReceived("NRed"));
        // Logging out brings the setup window back, so that it can be the one closed after a
        // conversation.
        if (!chatWindow)
            red.logOut();
    }
    (chatWindow ? static_cast<QWidget&>(red.chat()) : red.setup).close();
    // Counted, so that ending the program twice fails as well as not ending it.
    QCOMPARE(red.runtime.ends, 1);
    // The count must be one exactly when a conversation was started: in the first row closing the
    // setup window must not leave a chat window behind.
    QCOMPARE(chatWindowCount() == 1, everStarted);
    QVERIFY(red.runtime.boxes.isEmpty());
    // The first row never connected the peer, so it has no connection to examine.
    if (everStarted) {
        QCOMPARE(red.chat().Winsock->State(), SocketEndpoint::Closed);
        QTRY_COMPARE(peer.connection()->state(), QAbstractSocket::UnconnectedState);
    }
}

// The macro supplies main. The moc output is included below it because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(tst_Conversation)
#include "tst_conversation.moc"
