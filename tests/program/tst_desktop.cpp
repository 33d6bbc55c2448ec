// SPDX-License-Identifier: GPL-3.0-or-later
// How the program meets the desktop: screen readers, the keyboard, attention.
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/Label.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// How the program meets the desktop: screen readers, the keyboard alone, and attention.
class tst_Desktop : public QObject {
    Q_OBJECT

private slots:
    void labelsAreBuddiesOfTheirBoxes();
    void everyControlHasAnAccessibleName();
    void keyboardAloneStartsAConversation();
    void peerLineDrawsAttentionOnlyToAnInactiveWindow_data();
    void peerLineDrawsAttentionOnlyToAnInactiveWindow();
};

// A buddy is the box that gets the focus when the label's shortcut is used. The pairs do not
// follow the order of the address and port: Label2 belongs to the port and Label3 to the address.
void tst_Desktop::labelsAreBuddiesOfTheirBoxes() {
    RecordingRuntime runtime;
    Form1 setup(runtime);
    QCOMPARE(setup.Label1->buddy(), setup.txtnick);
    QCOMPARE(setup.Label2->buddy(), setup.txtport);
    QCOMPARE(setup.Label3->buddy(), setup.txtip);
}

// The setup window's names are compared word for word; for the chat window it is enough that each
// control has one.
void tst_Desktop::everyControlHasAnAccessibleName() {
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    const QList<QPair<QWidget*, QString>> names{{setup.txtnick, QStringLiteral("Enter name:")},
                                                {setup.txtport, QStringLiteral("Port:")},
                                                {setup.txtip, QStringLiteral("IP:")},
                                                {setup.connect_, QStringLiteral("Connect")},
                                                {setup.serve, QStringLiteral("Serve")}};
    for (const auto& [widget, name] : names) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // The query gives null for a widget without an accessible interface, so this is checked
        // before the name is read.
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }
    Form2& chat = setup.chatWindow();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{chat.chathist, chat.msg, chat.send, chat.logout}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        // The class name goes into the message because a failure inside the loop would not
        // otherwise tell which control has no name.
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), widget->metaObject()->className());
    }
}

// Name, Tab to the Serve button past the preset port, space to press it; Enter sends.
void tst_Desktop::keyboardAloneStartsAConversation() {
    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    QApplication::setActiveWindow(&setup);
    // Until a window of the program is active, focusWidget() is null and the key presses below
    // would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    const QString port = QString::number(freePort());
    // Typed into whatever has the focus, not into txtnick by name. The "NRed" that the peer
    // receives later shows that it was the name box.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Red"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), setup.txtport);
    // Selected first so that the typed digits replace the preset port and are not added to it.
    setup.txtport->selectAll();
    QTest::keyClicks(setup.txtport, port);
    // The count depends on the tab order: a control added between the port box and the Serve
    // button changes it.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), setup.serve);
    QTest::keyClick(setup.serve, Qt::Key_Space);

    Form2& chat = setup.chatWindow();
    QVERIFY(chat.isVisible());
    // Each log line is preceded by its CR LF, so even the first one starts with a line break.
    QCOMPARE(chat.chathist->Text(), u"\r\n[#] Listening on port " + port + u'.');
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(port.toUShort()));
    QVERIFY(peer.waitForReceived("NRed"));
    QApplication::setActiveWindow(&chat);
    QVERIFY(QTest::qWaitForWindowActive(&chat));
    // The typing box must have the focus without a Tab or a click.
    QCOMPARE(QApplication::focusWidget(), chat.msg);
    QTest::keyClicks(chat.msg, QStringLiteral("hello"));
    QTest::keyClick(chat.msg, Qt::Key_Return);
    QVERIFY(peer.waitForReceived("NRedShello"));
}

// The first byte of a delivery is its kind: S for a say, A for an action, n for a rename and N for
// an announce. The first three ask for attention in an inactive window; an announce and an unknown
// kind do not.
void tst_Desktop::peerLineDrawsAttentionOnlyToAnInactiveWindow_data() {
    QTest::addColumn<QByteArray>("delivery");
    QTest::addColumn<bool>("chatActive");
    QTest::addColumn<int>("requests");
    QTest::newRow("say, window active") << QByteArray("Shi") << true << 0;
    QTest::newRow("say, window inactive") << QByteArray("Shi") << false << 1;
    QTest::newRow("action, window inactive") << QByteArray("Awaves") << false << 1;
    QTest::newRow("rename, window inactive") << QByteArray("nSky") << false << 1;
    QTest::newRow("announce, window inactive") << QByteArray("NBlue") << false << 0;
    QTest::newRow("unknown kind, window inactive") << QByteArray("xyz") << false << 0;
}

void tst_Desktop::peerLineDrawsAttentionOnlyToAnInactiveWindow() {
    QFETCH(QByteArray, delivery);
    QFETCH(bool, chatActive);
    QFETCH(int, requests);

    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    // A second window to take the activity, so that the chat window can be shown and yet inactive.
    QWidget other;
    chat.show();
    other.show();
    QWidget* const active = chatActive ? static_cast<QWidget*>(&chat) : &other;
    QApplication::setActiveWindow(active);
    QVERIFY(QTest::qWaitForWindowActive(active));

    // Port 0 lets the system pick a free port, which is read back from LocalPort() once the
    // endpoint listens.
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(quint16(chat.Winsock->LocalPort())));
    QVERIFY(peer.waitForReceived("NRed"));
    // Made just before the delivery, so that it counts this arrival and nothing earlier.
    QSignalSpy arrivals(chat.Winsock, &SocketEndpoint::DataArrival);
    peer.deliver(delivery);
    // Waiting for the arrival gives the rows that expect 0 their meaning: without it the count
    // would be compared before the line had come.
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(runtime.attentionRequests, requests);
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
