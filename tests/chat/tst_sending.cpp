// SPDX-License-Identifier: GPL-3.0-or-later
// Sending: a line the endpoint refuses stays in the typing box, unlogged.
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/TextBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

// Red's chat window serving on a free port, a bare peer connected to it and Red's announce read.
struct Conversation {
    RecordingRuntime runtime;
    Form2 chat{QStringLiteral("Red"), runtime};
    LoopbackPeer peer;

    bool start() {
        chat.chathist->setText(QString());
        chat.Winsock->setLocalPort(0);
        chat.Winsock->Listen();
        return peer.connectTo(quint16(chat.Winsock->LocalPort())) && QTest::qWaitFor([this] {
                   return chat.Winsock->State() == SocketEndpoint::Connected;
               }) &&
               peer.waitForReceived("NRed");
    }
};

} // namespace

// What the chat window does with a typed line that the endpoint refuses: the user keeps it.
class tst_Sending : public QObject {
    Q_OBJECT

private slots:
    void refusedLineStaysInTheBox_data();
    void refusedLineStaysInTheBox();
    void pasteTooLongToSendIsRefusedAtOnce_data();
    void pasteTooLongToSendIsRefusedAtOnce();
};

void tst_Sending::refusedLineStaysInTheBox_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("say") << QString();
    QTest::newRow("action") << QStringLiteral("/ACTION ");
    QTest::newRow("rename") << QStringLiteral("/NICK ");
}

void tst_Sending::refusedLineStaysInTheBox() {
    QFETCH(QString, command);
    Conversation conversation;
    QVERIFY(conversation.start());
    Form2& chat = conversation.chat;
    LoopbackPeer& peer = conversation.peer;

    // The message is one character more than the endpoint keeps for a peer, even one that
    // reads at once.
    const QString typed = command + QString(qsizetype(SocketEndpoint::sendQueueLimit), u'x');
    chat.msg->setText(typed);
    QTest::keyClick(chat.msg, Qt::Key_Return);

    const QString connected = QStringLiteral("\r\n[#] Connected!");
    const QString refused =
        connected + QStringLiteral("\r\n[#] Winsock error #10055: No buffer space available");
    QTRY_COMPARE(chat.chathist->TextLength(), refused.size());
    QCOMPARE(chat.chathist->Text(), refused);
    QCOMPARE(chat.msg->Text(), typed);
    QCOMPARE(chat.MyNick, QStringLiteral("Red"));

    // The conversation goes on: the next line is sent and said as usual.
    chat.msg->setText(QStringLiteral("hi"));
    QTest::keyClick(chat.msg, Qt::Key_Return);
    QVERIFY(peer.waitForReceived("NRedShi"));
    QCOMPARE(chat.chathist->Text(), refused + QStringLiteral("\r\nRed: hi"));
    QCOMPARE(chat.msg->Text(), QString());
}

void tst_Sending::pasteTooLongToSendIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("fromLog");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("byLength");
    const qsizetype limit = SocketEndpoint::sendQueueLimit;
    // Pasted before the two characters already in the box, with the kind character: one byte
    // more than the endpoint takes.
    QTest::newRow("ASCII") << QString(limit - 2, u'x') << false << true << false;
    QTest::newRow("fewer characters than the limit, more bytes")
        << QString(limit / 3, u'字') << false << true << false;
    QTest::newRow("an action whose text is too long")
        << QString(u"/ACTION " + QString(limit - 2, u'x')) << false << true << false;
    QTest::newRow("a short line") << QStringLiteral("hello") << false << false << false;
    // Copied from the log, which tells its length before its text is written out: one far
    // over the limit is refused on that alone.
    QTest::newRow("the log's copy, far over the limit")
        << QString(limit + limit / 4, u'x') << true << true << true;
    QTest::newRow("the log's copy, over by less than its length can tell")
        << QString(limit - 2, u'x') << true << true << false;
    QTest::newRow("the log's copy, a short line")
        << QStringLiteral("hello there") << true << false << false;
}

// A paste that would make the box hold a line the endpoint can never take is refused before
// the box takes it in, with the error its sending would have given; nothing is sent.
void tst_Sending::pasteTooLongToSendIsRefusedAtOnce() {
    QFETCH(QString, pasted);
    QFETCH(bool, fromLog);
    QFETCH(bool, refused);
    QFETCH(bool, byLength);
    Conversation conversation;
    QVERIFY(conversation.start());
    Form2& chat = conversation.chat;
    chat.msg->setText(QStringLiteral("ab"));
    chat.msg->setCursorPosition(0);
    LogBox copied({0, 360, 7455, 4215}, nullptr);
    if (fromLog) {
        copied.appendText(pasted);
        copied.selectAll();
        copied.copy();
    } else {
        QGuiApplication::clipboard()->setText(pasted);
    }
    // Whether the chat window was asked with the text written out.
    bool askedWithText = false;
    connect(chat.msg, &TextBox::Paste, chat.msg,
            [&](const QString& text, qsizetype, bool&) { askedWithText |= !text.isNull(); });
    QTest::keyClick(chat.msg, Qt::Key_V, Qt::ControlModifier);

    const QString connected = QStringLiteral("\r\n[#] Connected!");
    if (refused) {
        QCOMPARE(chat.chathist->Text(),
                 connected +
                     QStringLiteral("\r\n[#] Winsock error #10055: No buffer space available"));
        QCOMPARE(chat.msg->Text(), QStringLiteral("ab"));
    } else {
        QCOMPARE(chat.chathist->Text(), connected);
        QCOMPARE(chat.msg->Text(), QString(pasted + u"ab"));
    }
    QCOMPARE(askedWithText, !byLength);
    QCOMPARE(chat.Winsock->State(), SocketEndpoint::Connected);
}

QTEST_MAIN(tst_Sending)
#include "tst_sending.moc"
