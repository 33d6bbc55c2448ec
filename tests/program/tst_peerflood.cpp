// SPDX-License-Identifier: GPL-3.0-or-later
// A peer that floods past the memory budget, and memory running out: the conversation ends, the
// program stays.
#include "LoopbackPeer.h"
#include "TestProgram.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"

#include <QTest>

#include <new>

// A peer that sends without end, against a whole program whose memory budget is lowered to a
// few megabytes: the conversation ends at the budget, and the program and its log stay.
class tst_PeerFlood : public QObject {
    Q_OBJECT

private slots:
    void floodEndsTheConversationAndKeepsTheLog();
    void allocationFailureEndsTheConversation();
};

void tst_PeerFlood::floodEndsTheConversationAndKeepsTheLog() {
    TestProgram program;
    Form2& chat = program.chat();
    // Room for a log of a few of the longest deliveries beside what the endpoint may hold; the
    // peer's text is Latin-1, which the log holds at a byte a character and a little more.
    constexpr qint64 logMost = 4'000'000;
    chat.memoryBudget.setLimit(logMost + SocketEndpoint::heldBytesBound());
    const int port = freePort();
    program.serve(QStringLiteral("Red"), port);
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(quint16(port)));
    QVERIFY(peer.waitForReceived("NRed"));
    const QString name(256, u'B');
    peer.deliver("N" + name.toLatin1());
    QTRY_COMPARE(chat.OUNick, name);

    // Writes 1-byte messages, many to a write, for as long as the program takes them.
    QTcpSocket& socket = *peer.connection();
    const QByteArray messages(64 * 1024, 'S');
    qint64 written = 0;
    const auto pour = [&] {
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.bytesToWrite() < 256 * 1024)
            written += socket.write(messages);
    };
    connect(&socket, &QIODevice::bytesWritten, &socket, pour);
    pour();
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 60000);
    QVERIFY(written > logMost);
    QVERIFY(chat.Winsock->State() != SocketEndpoint::Connected);

    const QString error = QStringLiteral("\r\n[#] Winsock error #10055: No buffer space available");
    QTRY_VERIFY(program.log().endsWith(error));
    QCOMPARE(program.runtime.ends, 0);
    QVERIFY(chat.isVisible());
    // Everything shown is still there: the first lines, then only the peer's lines of S, and
    // no more than the budget holds.
    const QString log = program.log();
    const QString opening = logLines({u"[#] Listening on port " + QString::number(port) + u'.',
                                      QStringLiteral("[#] Connected!")});
    QVERIFY(log.startsWith(opening));
    const QStringList said =
        QStringView(log)
            .sliced(opening.size() + 2, log.size() - opening.size() - 2 - error.size())
            .toString()
            .split(QStringLiteral("\r\n"));
    QVERIFY(said.size() >= 1);
    const QString head = name + u": ";
    qsizetype shownBytes = 0;
    for (const QString& line : said) {
        QVERIFY2(line.startsWith(head), qPrintable(line.left(300)));
        QVERIFY(QStringView(line).sliced(head.size()).count(u'S') == line.size() - head.size());
        shownBytes += line.size() - head.size();
    }
    QVERIFY(shownBytes > 0);
    // The log held no more than its share, and not far less: the budget counts what it holds.
    QVERIFY(chat.chathist->heldBytes() <= logMost);
    QVERIFY2(chat.chathist->heldBytes() > logMost / 2,
             qPrintable(QString::number(chat.chathist->heldBytes())));

    // The conversation is over: nothing more of the peer's is shown, and the program can serve
    // again.
    program.logOut();
    QVERIFY(program.setup.isVisible());
    QCOMPARE(program.runtime.boxes.size(), 0);
}

// Memory that runs out while a delivery is taken in, here in a handler after the chat window's
// own, ends the conversation as the budget does; it would otherwise end the program.
void tst_PeerFlood::allocationFailureEndsTheConversation() {
    TestProgram program;
    Form2& chat = program.chat();
    const int port = freePort();
    program.serve(QStringLiteral("Red"), port);
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(quint16(port)));
    QVERIFY(peer.waitForReceived("NRed"));
    peer.deliver("NBlue");
    QTRY_COMPARE(chat.OUNick, QStringLiteral("Blue"));
    connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [] { throw std::bad_alloc(); });

    peer.deliver("Shi");
    QTRY_COMPARE(peer.connection()->state(), QAbstractSocket::UnconnectedState);
    const QString log =
        logLines({u"[#] Listening on port " + QString::number(port) + u'.',
                  QStringLiteral("[#] Connected!"), QStringLiteral("Blue: hi"),
                  QStringLiteral("[#] Winsock error #10055: No buffer space available")});
    QTRY_COMPARE(program.log(), log);
    QVERIFY(chat.Winsock->State() != SocketEndpoint::Connected);
    QCOMPARE(program.runtime.ends, 0);
    QVERIFY(chat.isVisible());
}

QTEST_MAIN(tst_PeerFlood)
#include "tst_peerflood.moc"
