// SPDX-License-Identifier: GPL-3.0-or-later
// A bare peer on loopback.
#include "LoopbackPeer.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <QTest>

LoopbackPeer::LoopbackPeer() {
    // The socket is taken only when the event loop runs this handler, so waitForCaller() has to
    // spin the loop. A later caller replaces m_connection, but the earlier socket stays hooked up
    // and still adds to m_received.
    connect(&m_server, &QTcpServer::newConnection, this,
            [this] { take(m_server.nextPendingConnection()); });
}

quint16 LoopbackPeer::listen() {
    m_server.listen(QHostAddress::LocalHost, 0);
    return m_server.serverPort();
}

bool LoopbackPeer::connectTo(quint16 port) {
    auto* socket = new QTcpSocket(this);
    // Taken before it connects, so that readyRead is already handled when the first bytes come.
    take(socket);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(5000);
}

bool LoopbackPeer::waitForCaller() {
    return QTest::qWaitFor([this] { return m_connection; });
}

void LoopbackPeer::take(QTcpSocket* socket) {
    m_connection = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this,
            [this, socket] { m_received += socket->readAll(); });
}

void LoopbackPeer::deliver(const QByteArray& bytes) {
    // Needs a connection: m_connection is null until connectTo() or a caller has set it.
    m_connection->write(bytes);
    m_connection->flush();
}

bool LoopbackPeer::waitForReceived(const QByteArray& expected) {
    // Waits for the size alone; the comparison then fails on wrong bytes and on surplus ones.
    if (!QTest::qWaitFor([&] { return m_received.size() >= expected.size(); }))
        return false;
    return m_received == expected;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void resetConnection(QTcpSocket* socket) {
    const linger now{1, 0};
#ifdef Q_OS_WIN
    ::setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&now), sizeof now);
#else
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
#endif
    // abort() closes the descriptor, so the linger option has to be set before it.
    socket->abort();
}
