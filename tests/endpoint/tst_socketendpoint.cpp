// SPDX-License-Identifier: GPL-3.0-or-later
// The socket endpoint on loopback.
#include "LoopbackPeer.h"
#include "platform/endpoint/SocketEndpoint.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace {

// Calls the port and resets the connection at once, before the other end has taken it.
bool callAndReset(quint16 port) {
    QTcpSocket caller;
    caller.connectToHost(QHostAddress::LocalHost, port);
    const bool called = caller.waitForConnected(5000);
    resetConnection(&caller);
    return called;
}

} // namespace

// The endpoint against bare sockets on loopback.
class tst_SocketEndpoint : public QObject {
    Q_OBJECT

private slots:
    void acceptsACallerAndCarriesTextBothWays_data();
    void acceptsACallerAndCarriesTextBothWays();
    void connectsToAListeningPeer_data();
    void connectsToAListeningPeer();
    void connectsOverIPv6();
    void characterSplitAcrossDeliveriesArrivesWhole();
    void messageEndingLikeASequenceStartIsNotHeldBack();
    void largeSendArrivesWholeOrInMarkedParts_data();
    void largeSendArrivesWholeOrInMarkedParts();
    void deliveriesShareATurnWithinItsBoundBeforeTheClose_data();
    void deliveriesShareATurnWithinItsBoundBeforeTheClose();
    void eventsInsideACallComeAfterTheHandler_data();
    void eventsInsideACallComeAfterTheHandler();
    void sendQueueIsBounded();
    void longestTextThatFitsOneSend_data();
    void longestTextThatFitsOneSend();
    void closingSendsEverythingQueued();
    void laterSendWaitsBehindWhatIsQueued();
    void callerNotAcceptedIsDropped();
    void secondCallerIsRefusedWhileConnected();
    void refusedConnectionRaisesError();
    void portInUseIsRaisedAfterTheCallReturns();
    void peerClosingRaisesCloseAndLeavesConnected();
    void peerAbortingRaisesClose();
    void lastBytesBeforeTheCloseAreDelivered();
    void endingTellsWhatThePeerAcknowledged_data();
    void endingTellsWhatThePeerAcknowledged();
    void sendingWhileNotConnectedWritesNothing();
    void restartsFromEveryState_data();
    void restartsFromEveryState();
    void closeStopsListening();

private:
    // An endpoint connected to a bare peer that called it.
    struct Connected {
        SocketEndpoint endpoint{nullptr};
        LoopbackPeer peer;
        // Every delivery's text, read as it comes.
        QStringList texts;
        void readEachDelivery() {
            QObject::connect(&endpoint, &SocketEndpoint::DataArrival, &endpoint, [this] {
                QString text;
                endpoint.GetData(text);
                texts.append(text);
            });
        }
    };
    static bool connectByCall(Connected& pair);
};

bool tst_SocketEndpoint::connectByCall(Connected& pair) {
    QObject::connect(&pair.endpoint, &SocketEndpoint::ConnectionRequest, &pair.endpoint,
                     [&pair](long id) {
                         pair.endpoint.Close();
                         pair.endpoint.Accept(id);
                     });
    pair.endpoint.setLocalPort(0);
    pair.endpoint.Listen();
    if (pair.endpoint.State() != SocketEndpoint::Listening)
        return false;
    if (!pair.peer.connectTo(quint16(pair.endpoint.LocalPort())))
        return false;
    return QTest::qWaitFor([&] { return pair.endpoint.State() == SocketEndpoint::Connected; });
}

void tst_SocketEndpoint::acceptsACallerAndCarriesTextBothWays_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("Shello \xc3\xa9") << QStringLiteral("Shello é");
    QTest::newRow("invalid utf-8 read as windows-1252")
        << QByteArray("Sd\xe9j\xe0 \x80") << QStringLiteral("Sdéjà €");
}

void tst_SocketEndpoint::acceptsACallerAndCarriesTextBothWays() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    Connected pair;
    QVERIFY(connectByCall(pair));
    QSignalSpy arrivals(&pair.endpoint, &SocketEndpoint::DataArrival);

    pair.peer.deliver(bytes);
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals.at(0).at(0).toLongLong(), bytes.size());
    QString received;
    pair.endpoint.GetData(received);
    QCOMPARE(received, text);
    pair.endpoint.GetData(received);
    QCOMPARE(received, QString());

    pair.endpoint.SendData(QStringLiteral("Sça va"));
    QVERIFY(pair.peer.waitForReceived("S\xc3\xa7"
                                      "a va"));
}

void tst_SocketEndpoint::connectsToAListeningPeer_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4 address") << QStringLiteral("127.0.0.1");
    // The peer listens on IPv4 only: where "localhost" names ::1 first, the next address is tried.
    QTest::newRow("host name") << QStringLiteral("localhost");
}

void tst_SocketEndpoint::connectsToAListeningPeer() {
    QFETCH(QString, host);
    if (QHostInfo::fromName(host).addresses().isEmpty())
        QSKIP("this machine cannot look up the name");
    LoopbackPeer peer;
    SocketEndpoint endpoint(nullptr);
    QSignalSpy connects(&endpoint, &SocketEndpoint::ConnectEvent);
    endpoint.setRemoteHost(host);
    endpoint.setRemotePort(peer.listen());
    endpoint.Connect();
    QVERIFY(endpoint.State() != SocketEndpoint::Connected);
    QTRY_COMPARE(connects.size(), 1);
    QCOMPARE(endpoint.State(), SocketEndpoint::Connected);
    QVERIFY(peer.waitForCaller());
    endpoint.SendData(QStringLiteral("NBlue"));
    QVERIFY(peer.waitForReceived("NBlue"));
}

void tst_SocketEndpoint::connectsOverIPv6() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("this machine has no IPv6 loopback");
    probe.close();

    Connected pair;
    QObject::connect(&pair.endpoint, &SocketEndpoint::ConnectionRequest, &pair.endpoint,
                     [&pair](long id) {
                         pair.endpoint.Close();
                         pair.endpoint.Accept(id);
                     });
    pair.endpoint.Listen();
    SocketEndpoint caller(nullptr);
    QSignalSpy connects(&caller, &SocketEndpoint::ConnectEvent);
    caller.setRemoteHost(QStringLiteral("::1"));
    caller.setRemotePort(pair.endpoint.LocalPort());
    caller.Connect();
    QTRY_COMPARE(connects.size(), 1);
    QTRY_COMPARE(pair.endpoint.State(), SocketEndpoint::Connected);
}

// A read that ends inside a character waits for the next, and the two arrive as one.
void tst_SocketEndpoint::characterSplitAcrossDeliveriesArrivesWhole() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QSignalSpy arrivals(&pair.endpoint, &SocketEndpoint::DataArrival);

    pair.peer.deliver("S\xe2\x82");
    QTest::qWait(10); // long enough for the first part to be read on its own
    QCOMPARE(arrivals.size(), 0);
    pair.peer.deliver("\xac!");
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals.at(0).at(0).toLongLong(), 5);
    QString text;
    pair.endpoint.GetData(text);
    QCOMPARE(text, QStringLiteral("S€!"));
}

// An 8-bit peer's message may end in a byte that starts a UTF-8 sequence; it is shown after a
// moment, and the next message is not joined to it.
void tst_SocketEndpoint::messageEndingLikeASequenceStartIsNotHeldBack() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    pair.readEachDelivery();
    QStringList& texts = pair.texts;
    pair.peer.deliver("Scaf\xe9");
    QTRY_COMPARE(texts, QStringList{QStringLiteral("Scafé")});
    pair.peer.deliver("Sd\xe9");
    QTest::qWait(10); // read on its own, and held for the rest of a character
    pair.peer.deliver("Sok");
    QTRY_COMPARE(texts.size(), 3);
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Scafé"), QStringLiteral("Sdé"), QStringLiteral("Sok")}));
}

void tst_SocketEndpoint::largeSendArrivesWholeOrInMarkedParts_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("parts");
    // Short lines first, which the endpoint gives out without asking the system again: the
    // long send after them is still told apart from them.
    QTest::addColumn<bool>("afterShortLines");
    const qsizetype limit = SocketEndpoint::deliveryLimit();
    QTest::newRow("256 KiB") << qsizetype(256 * 1024) << 1 << false;
    QTest::newRow("256 KiB after short lines") << qsizetype(256 * 1024) << 1 << true;
    QTest::newRow("the largest delivery") << limit << 1 << false;
    QTest::newRow("one byte more") << limit + 1 << 2 << false;
    QTest::newRow("one byte more after short lines") << limit + 1 << 2 << true;
    QTest::newRow("two and a half times the largest") << limit * 5 / 2 << 3 << false;
}

// One write arrives as one delivery, and a write past the largest delivery in parts, each
// after the first marked as going on with the one before; then the next write is new.
void tst_SocketEndpoint::largeSendArrivesWholeOrInMarkedParts() {
    QFETCH(qsizetype, size);
    QFETCH(int, parts);
    QFETCH(bool, afterShortLines);
    Connected pair;
    QVERIFY(connectByCall(pair));
    QList<bool> continues;
    QList<qint64> sizes;
    QObject::connect(&pair.endpoint, &SocketEndpoint::DataArrival, &pair.endpoint,
                     [&](qint64 bytes) {
                         sizes.append(bytes);
                         continues.append(pair.endpoint.ContinuesLastDelivery());
                     });
    pair.readEachDelivery();
    const QStringList shortLines = afterShortLines
                                       ? QStringList{QStringLiteral("Sone"), QStringLiteral("Stwo")}
                                       : QStringList();
    for (const QString& line : shortLines) {
        pair.peer.deliver(line.toUtf8());
        QTRY_COMPARE(pair.texts.size(), shortLines.indexOf(line) + 1);
        QCOMPARE(pair.texts.last(), line);
    }
    pair.texts.clear();
    sizes.clear();
    continues.clear();

    QByteArray sent(size, 'x');
    sent[0] = 'S';
    pair.peer.deliver(sent);
    QVERIFY(QTest::qWaitFor([&] { return pair.texts.join(QString()).size() == size; }, 20000));
    QCOMPARE(pair.texts.size(), parts);
    for (int i = 0; i < parts; ++i) {
        QCOMPARE(continues.at(i), i > 0);
        QVERIFY(sizes.at(i) <= SocketEndpoint::deliveryLimit());
    }
    pair.peer.deliver("Snext");
    QTRY_COMPARE(pair.texts.size(), parts + 1);
    QCOMPARE(pair.texts.last(), QStringLiteral("Snext"));
    QVERIFY(!continues.last());
}

void tst_SocketEndpoint::deliveriesShareATurnWithinItsBoundBeforeTheClose_data() {
    QTest::addColumn<QByteArrayList>("sends");
    QTest::addColumn<bool>("hangUp");
    // A handler that takes longer than a turn's bound leaves no room for a second delivery.
    QTest::addColumn<bool>("slowHandler");
    const qsizetype limit = SocketEndpoint::deliveryLimit();
    QByteArray flood(limit * 6 + 17, 'x');
    flood[0] = 'S';
    QByteArray longer(limit + 3, 'x');
    longer[0] = 'S';
    for (const bool slow : {false, true}) {
        const char* const handler = slow ? ", slow handler" : "";
        QTest::addRow("a flood of parts%s", handler) << QByteArrayList{flood} << false << slow;
        QTest::addRow("a flood of parts, then the peer hangs up%s", handler)
            << QByteArrayList{flood} << true << slow;
        QTest::addRow("a little past the largest, then the peer hangs up%s", handler)
            << QByteArrayList{longer} << true << slow;
        // The message held for the rest of a character is given out as the next one is read.
        QTest::addRow("a held message and the next, read together%s", handler)
            << QByteArrayList{"Sd\xe9", "Sok"} << false << slow;
        QTest::addRow("a held message, then the peer hangs up%s", handler)
            << QByteArrayList{"Sd\xe9"} << true << slow;
    }
}

// Deliveries share a turn of the event loop only while it stays within its bound, so that the
// window paints and timers run between turns of them; while one waits for its turn the socket
// is not read, so that what waits to be given out stays within one read and one delivery being
// put together; and the close comes after the last of them.
void tst_SocketEndpoint::deliveriesShareATurnWithinItsBoundBeforeTheClose() {
    QFETCH(QByteArrayList, sends);
    QFETCH(bool, hangUp);
    QFETCH(bool, slowHandler);
    Connected pair;
    QVERIFY(connectByCall(pair));
    QStringList events;
    qint64 given = 0;
    qint64 mostWaiting = 0;
    bool turnPassed = true;
    int sharedTurns = 0;
    QObject::connect(&pair.endpoint, &SocketEndpoint::DataArrival, &pair.endpoint,
                     [&](qint64 bytes) {
                         events.append(QStringLiteral("data"));
                         sharedTurns += turnPassed ? 0 : 1;
                         turnPassed = false;
                         QTimer::singleShot(0, &pair.endpoint, [&] { turnPassed = true; });
                         given += bytes;
                         mostWaiting = std::max(mostWaiting, pair.endpoint.BytesReceived() - given);
                         QElapsedTimer busy;
                         busy.start();
                         while (slowHandler && busy.nsecsElapsed() <= TurnBudget::bound.count()) {
                         }
                     });
    QObject::connect(&pair.endpoint, &SocketEndpoint::CloseEvent, &pair.endpoint,
                     [&] { events.append(QStringLiteral("close")); });
    pair.readEachDelivery();

    qint64 sent = 0;
    for (const QByteArray& bytes : sends) {
        pair.peer.deliver(bytes);
        sent += bytes.size();
        // Each send is read before the next goes.
        QVERIFY(QTest::qWaitFor([&] { return pair.endpoint.BytesReceived() == sent; }, 20000));
    }
    if (hangUp)
        pair.peer.connection()->disconnectFromHost();
    QVERIFY(QTest::qWaitFor(
        [&] { return hangUp ? events.endsWith(QStringLiteral("close")) : given == sent; }, 20000));
    QCOMPARE(pair.texts.join(QString()).size(), QString::fromLatin1(sends.join()).size());
    QCOMPARE(events.count(QStringLiteral("close")), hangUp ? 1 : 0);
    QCOMPARE(events.indexOf(QStringLiteral("close")), hangUp ? events.size() - 1 : -1);
    if (slowHandler)
        QCOMPARE(sharedTurns, 0);
    QVERIFY2(mostWaiting <= SocketEndpoint::readBufferSize + SocketEndpoint::deliveryLimit(),
             qPrintable(QString::number(mostWaiting)));
}

void tst_SocketEndpoint::eventsInsideACallComeAfterTheHandler_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("caller that resets at once, greeted by the accepting handler")
        << QStringLiteral("accept")
        << QStringList{QStringLiteral("handler returned"), QStringLiteral("close")};
    QTest::newRow("instant local connect")
        << QStringLiteral("connect")
        << QStringList{QStringLiteral("handler returned"), QStringLiteral("connect")};
    QTest::newRow("refused send and port in use, in the order they happened")
        << QStringLiteral("send and listen")
        << QStringList{QStringLiteral("handler returned"), QStringLiteral("error 40006"),
                       QStringLiteral("error 10048")};
}

// What happens inside a call is raised after the handler that made the call has returned,
// and in the order it happened.
void tst_SocketEndpoint::eventsInsideACallComeAfterTheHandler() {
    QFETCH(QString, call);
    QFETCH(QStringList, events);
    SocketEndpoint endpoint(nullptr);
    QStringList seen;
    connect(&endpoint, &SocketEndpoint::ConnectEvent, this,
            [&] { seen.append(QStringLiteral("connect")); });
    connect(&endpoint, &SocketEndpoint::CloseEvent, this,
            [&] { seen.append(QStringLiteral("close")); });
    connect(&endpoint, &SocketEndpoint::Error, this,
            [&](int number) { seen.append(QStringLiteral("error %1").arg(number)); });

    LoopbackPeer peer;
    QTcpServer holder;
    if (call == u"accept") {
        connect(&endpoint, &SocketEndpoint::ConnectionRequest, this, [&](long id) {
            endpoint.Close();
            endpoint.Accept(id);
            endpoint.SendData(QStringLiteral("NRed"));
            seen.append(QStringLiteral("handler returned"));
        });
        endpoint.setLocalPort(0);
        endpoint.Listen();
        QVERIFY(callAndReset(quint16(endpoint.LocalPort())));
    } else if (call == u"connect") {
        const quint16 port = peer.listen();
        QTimer::singleShot(0, this, [&, port] {
            endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
            endpoint.setRemotePort(port);
            endpoint.Connect();
            seen.append(QStringLiteral("handler returned"));
        });
    } else {
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        QTimer::singleShot(0, this, [&] {
            endpoint.SendData(QStringLiteral("Snobody"));
            endpoint.setLocalPort(holder.serverPort());
            endpoint.Listen();
            seen.append(QStringLiteral("handler returned"));
        });
    }
#ifdef Q_OS_WIN
    // Windows reports the reset that the greeting ran into as a failed write, before the close.
    if (call == u"accept")
        events.insert(1, QStringLiteral("error 10051"));
#endif
    QTRY_COMPARE(seen.join(u", "), events.join(u", "));
}

// To a peer that reads nothing, the queue stops at its bound: the text that would pass it is
// refused whole, with error 10055, and what was queued before still goes out in full.
void tst_SocketEndpoint::longestTextThatFitsOneSend_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    const qsizetype limit = SocketEndpoint::sendQueueLimit;
    QTest::newRow("ASCII up to the limit") << QString(limit, u'x') << true;
    QTest::newRow("ASCII past it") << QString(limit + 1, u'x') << false;
    QTest::newRow("two-byte characters up to it") << QString(limit / 2, u'é') << true;
    QTest::newRow("two-byte characters past it") << QString(limit / 2, u'é') + u'x' << false;
    QTest::newRow("three-byte characters up to it") << QString(limit / 3, u'字') + u'x' << true;
    QTest::newRow("three-byte characters past it") << QString(limit / 3, u'字') + u"xx" << false;
    const QString smile = QStringLiteral("🙂");
    QTest::newRow("four-byte characters up to it") << smile.repeated(limit / 4) << true;
    QTest::newRow("four-byte characters past it") << smile.repeated(limit / 4) + u'x' << false;
}

// What SendData would take with nothing queued, counted in UTF-8 without converting.
void tst_SocketEndpoint::longestTextThatFitsOneSend() {
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QCOMPARE(SocketEndpoint::fitsOneSend(text), fits);
}

void tst_SocketEndpoint::sendQueueIsBounded() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QTcpSocket* peer = pair.peer.connection();
    peer->disconnect();
    // Taken in by the system no more: the peer's receive window closes.
    peer->setReadBufferSize(1);
    QSignalSpy errors(&pair.endpoint, &SocketEndpoint::Error);

    const QString chunk = QString(256 * 1024, u'x');
    QByteArray accepted;
    for (int i = 0; errors.isEmpty() && i < 400; ++i) {
        const QString message = QStringLiteral("S%1:").arg(i) + chunk;
        pair.endpoint.SendData(message);
        QCoreApplication::processEvents();
        if (errors.isEmpty())
            accepted += message.toUtf8();
    }
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 10055);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("No buffer space available"));
    QVERIFY(accepted.size() >= SocketEndpoint::sendQueueLimit);
    QVERIFY(accepted.size() < 4 * SocketEndpoint::sendQueueLimit);

    peer->setReadBufferSize(0);
    QByteArray received;
    connect(peer, &QIODevice::readyRead, this, [&] { received += peer->readAll(); });
    received += peer->readAll();
    QVERIFY(QTest::qWaitFor([&] { return received.size() >= accepted.size(); }, 20000));
    QCOMPARE(received.size(), accepted.size());
    QVERIFY(received == accepted);

    // Once the connection is over, the socket and what it held are gone.
    peer->abort();
    QTRY_VERIFY(pair.endpoint.State() != SocketEndpoint::Connected);
    pair.endpoint.Close();
    QTRY_VERIFY(pair.endpoint.findChildren<QTcpSocket*>().isEmpty());
}

// A send made while an earlier one still waits in the endpoint goes out after it, even when the
// system has room for it at once.
void tst_SocketEndpoint::laterSendWaitsBehindWhatIsQueued() {
#ifndef Q_OS_LINUX
    QSKIP("reads the peer's socket from under Qt, which only Linux is set up for here");
#else
    Connected pair;
    QVERIFY(connectByCall(pair));
    QTcpSocket* peer = pair.peer.connection();
    peer->disconnect();
    // Qt takes the first byte into the peer's socket and no more: the rest is read straight
    // from the system, in order, while nothing else runs.
    peer->setReadBufferSize(1);
    const int descriptor = int(peer->socketDescriptor());
    QByteArray received;
    const auto drain = [&](qsizetype atMost) {
        char chunk[64 * 1024];
        while (received.size() < atMost) {
            const auto got = ::recv(descriptor, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0)
                break;
            received.append(chunk, got);
        }
    };

    const QString first = u'S' + QString(14 * 1024 * 1024, u'x');
    QVERIFY(pair.endpoint.SendData(first));
    QTRY_COMPARE(peer->bytesAvailable(), 1);
    // The system's buffers are full, and part of the text still waits in the endpoint.
    const auto sockets = pair.endpoint.findChildren<QTcpSocket*>();
    QCOMPARE(sockets.size(), 1);
    QVERIFY(sockets.at(0)->bytesToWrite() > 0);
    // Room in the system again, with no event handled that would let the endpoint use it.
    drain(2 * 1024 * 1024);
    QVERIFY(received.size() >= 1024 * 1024);
    const QString second = QStringLiteral("Snext");
    QVERIFY(pair.endpoint.SendData(second));

    const QByteArray expected = (first + second).toUtf8();
    QVERIFY(QTest::qWaitFor(
        [&] {
            drain(expected.size());
            return received.size() + 1 >= expected.size();
        },
        20000));
    received.prepend(peer->read(1));
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
#endif
}

// Closing hands over what is still queued before the connection ends.
void tst_SocketEndpoint::closingSendsEverythingQueued() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QTcpSocket* peer = pair.peer.connection();
    const QString sent = u'S' + QString(8 * 1024 * 1024 - 1, u'y');
    pair.endpoint.SendData(sent);
    pair.endpoint.Close();
    QCOMPARE(pair.endpoint.State(), SocketEndpoint::Closed);
    QVERIFY(
        QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 20000));
    QCOMPARE(pair.peer.received().size(), sent.size());
    QVERIFY(pair.peer.received() == sent.toUtf8());
}

void tst_SocketEndpoint::callerNotAcceptedIsDropped() {
    SocketEndpoint endpoint(nullptr);
    QSignalSpy requests(&endpoint, &SocketEndpoint::ConnectionRequest);
    endpoint.Listen();
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(quint16(endpoint.LocalPort())));
    QTRY_COMPARE(requests.size(), 1);
    QTRY_COMPARE(peer.connection()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(endpoint.State(), SocketEndpoint::Listening);
}

void tst_SocketEndpoint::secondCallerIsRefusedWhileConnected() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QTcpSocket second;
    QSignalSpy failures(&second, &QAbstractSocket::errorOccurred);
    second.connectToHost(QHostAddress::LocalHost, quint16(pair.endpoint.LocalPort()));
    QTRY_COMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).value<QAbstractSocket::SocketError>(),
             QAbstractSocket::ConnectionRefusedError);

    QCOMPARE(pair.endpoint.State(), SocketEndpoint::Connected);
    pair.endpoint.SendData(QStringLiteral("Sstill here"));
    QVERIFY(pair.peer.waitForReceived("Sstill here"));
}

void tst_SocketEndpoint::refusedConnectionRaisesError() {
    SocketEndpoint endpoint(nullptr);
    QSignalSpy errors(&endpoint, &SocketEndpoint::Error);
    QSignalSpy closes(&endpoint, &SocketEndpoint::CloseEvent);
    endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
    endpoint.setRemotePort(freePort());
    endpoint.Connect();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 10061);
    QVERIFY(!errors.at(0).at(1).toString().isEmpty());
    QCOMPARE(endpoint.State(), SocketEndpoint::InError);
    QTest::qWait(50); // nothing else follows the error
    QCOMPARE(errors.size(), 1);
    QCOMPARE(closes.size(), 0);
}

void tst_SocketEndpoint::portInUseIsRaisedAfterTheCallReturns() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    SocketEndpoint endpoint(nullptr);
    QSignalSpy errors(&endpoint, &SocketEndpoint::Error);
    endpoint.setLocalPort(holder.serverPort());
    endpoint.Listen();
    QCOMPARE(errors.size(), 0);
    QCOMPARE(endpoint.State(), SocketEndpoint::InError);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 10048);
}

void tst_SocketEndpoint::peerClosingRaisesCloseAndLeavesConnected() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QSignalSpy closes(&pair.endpoint, &SocketEndpoint::CloseEvent);
    QSignalSpy errors(&pair.endpoint, &SocketEndpoint::Error);
    pair.peer.connection()->disconnectFromHost();
    QTRY_COMPARE(closes.size(), 1);
    QCOMPARE(errors.size(), 0);
    QVERIFY(pair.endpoint.State() != SocketEndpoint::Connected);
    QVERIFY(pair.endpoint.State() != SocketEndpoint::Closed);
}

void tst_SocketEndpoint::peerAbortingRaisesClose() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    QSignalSpy closes(&pair.endpoint, &SocketEndpoint::CloseEvent);
    pair.peer.connection()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    pair.peer.connection()->abort();
    QTRY_COMPARE(closes.size(), 1);
    QVERIFY(pair.endpoint.State() != SocketEndpoint::Connected);
}

void tst_SocketEndpoint::lastBytesBeforeTheCloseAreDelivered() {
    Connected pair;
    QVERIFY(connectByCall(pair));
    pair.readEachDelivery();
    QSignalSpy closes(&pair.endpoint, &SocketEndpoint::CloseEvent);
    pair.peer.deliver("Sbye \xc3");
    pair.peer.connection()->disconnectFromHost();
    QTRY_COMPARE(closes.size(), 1);
    QCOMPARE(pair.texts.join(QString()), QStringLiteral("Sbye Ã"));
}

void tst_SocketEndpoint::endingTellsWhatThePeerAcknowledged_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("peer hangs up") << false;
    QTest::newRow("peer resets") << true;
}

// A peer's system acknowledges what reached it, read or not; the close tells how much that
// was, and only the close does.
void tst_SocketEndpoint::endingTellsWhatThePeerAcknowledged() {
    QFETCH(bool, reset);
    Connected pair;
    QVERIFY(connectByCall(pair));
    std::optional<SocketEndpoint::SendProgress> seen;
    int closes = 0;
    QObject::connect(&pair.endpoint, &SocketEndpoint::CloseEvent, &pair.endpoint, [&] {
        seen = pair.endpoint.EndingProgress();
        ++closes;
    });
    QObject::connect(&pair.endpoint, &SocketEndpoint::Error, &pair.endpoint,
                     [&] { QVERIFY(!pair.endpoint.EndingProgress()); });
    // Wine tells nothing of what the peer acknowledged while the connection lasts; at a hang-up,
    // what the system was handed is not told as lost, there as anywhere.
    const bool systemTells = pair.endpoint.BytesAcknowledged().has_value();
#ifdef Q_OS_LINUX
    QVERIFY(systemTells);
#endif
    const auto acknowledged = systemTells ? std::optional<qint64>(12) : std::nullopt;
    QVERIFY(pair.endpoint.SendData(QStringLiteral("Shello")));
    QVERIFY(pair.endpoint.SendData(QStringLiteral("Sthere")));
    QCOMPARE(pair.endpoint.BytesSent(), 12);
    QVERIFY(pair.peer.waitForReceived("ShelloSthere"));
    QTRY_COMPARE(pair.endpoint.BytesAcknowledged(), acknowledged);
    if (reset)
        resetConnection(pair.peer.connection());
    else
        pair.peer.connection()->disconnectFromHost();
    QTRY_COMPARE(closes, 1);
    QVERIFY(seen);
    QCOMPARE(seen->sent, 12);
    QCOMPARE(seen->acknowledged, std::optional<qint64>(12));
    QCOMPARE(seen->handedOver, 12);
    QVERIFY(!pair.endpoint.EndingProgress());
}

void tst_SocketEndpoint::sendingWhileNotConnectedWritesNothing() {
    SocketEndpoint endpoint(nullptr);
    QSignalSpy errors(&endpoint, &SocketEndpoint::Error);
    endpoint.SendData(QStringLiteral("Shello"));
    QCOMPARE(errors.size(), 0);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 40006);
}

void tst_SocketEndpoint::restartsFromEveryState_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("after the peer hung up") << QStringLiteral("hang up");
    QTest::newRow("after an error") << QStringLiteral("error");
    QTest::newRow("while listening") << QStringLiteral("listening");
    QTest::newRow("while connected") << QStringLiteral("connected");
    QTest::newRow("during an attempt") << QStringLiteral("attempt");
}

// Listen or Connect on an endpoint that is not closed starts cleanly.
void tst_SocketEndpoint::restartsFromEveryState() {
    QFETCH(QString, ending);
    Connected pair;
    if (ending == u"hang up" || ending == u"connected") {
        QVERIFY(connectByCall(pair));
        if (ending == u"hang up") {
            QSignalSpy closes(&pair.endpoint, &SocketEndpoint::CloseEvent);
            pair.peer.connection()->disconnectFromHost();
            QTRY_COMPARE(closes.size(), 1);
        }
    } else if (ending == u"error") {
        QSignalSpy errors(&pair.endpoint, &SocketEndpoint::Error);
        pair.endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
        pair.endpoint.setRemotePort(freePort());
        pair.endpoint.Connect();
        QTRY_COMPARE(errors.size(), 1);
    } else if (ending == u"listening") {
        pair.endpoint.Listen();
        QCOMPARE(pair.endpoint.State(), SocketEndpoint::Listening);
    } else {
        // Restarted before the event loop runs, the attempt is still under way.
        pair.endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
        pair.endpoint.setRemotePort(pair.peer.listen());
        pair.endpoint.Connect();
        QVERIFY(pair.endpoint.State() != SocketEndpoint::Connected);
    }

    LoopbackPeer next;
    QSignalSpy connects(&pair.endpoint, &SocketEndpoint::ConnectEvent);
    QSignalSpy errors(&pair.endpoint, &SocketEndpoint::Error);
    pair.endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
    pair.endpoint.setRemotePort(next.listen());
    pair.endpoint.Connect();
    QTRY_COMPARE(connects.size(), 1);
    QVERIFY(next.waitForCaller());
    pair.endpoint.SendData(QStringLiteral("Nagain"));
    QVERIFY(next.waitForReceived("Nagain"));
    QCOMPARE(errors.size(), 0);
}

void tst_SocketEndpoint::closeStopsListening() {
    SocketEndpoint endpoint(nullptr);
    endpoint.Listen();
    const auto port = quint16(endpoint.LocalPort());
    endpoint.Close();
    QCOMPARE(endpoint.State(), SocketEndpoint::Closed);
    QTcpServer again;
    QVERIFY(again.listen(QHostAddress::Any, port));
}

QTEST_GUILESS_MAIN(tst_SocketEndpoint)
#include "tst_socketendpoint.moc"
