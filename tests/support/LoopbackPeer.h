// SPDX-License-Identifier: GPL-3.0-or-later
// A bare peer on loopback.
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

// A peer made of a bare socket on loopback, for tests that check the bytes on the wire.
class LoopbackPeer final : public QObject {
    Q_OBJECT

public:
    LoopbackPeer();

    // Listens on a free loopback port and returns it; connection() is the caller, once it came.
    quint16 listen();
    // Connects to a port on loopback and waits until the connection is made.
    bool connectTo(quint16 port);
    // Waits until a caller has come to listen()'s port.
    bool waitForCaller();

    QTcpSocket* connection() const { return m_connection; }

    // Writes the bytes as one segment, so that they arrive as one delivery.
    void deliver(const QByteArray& bytes);
    // Everything received so far.
    QByteArray received() const { return m_received; }
    // Waits until the received bytes are exactly the expected ones (and no more arrive soon).
    bool waitForReceived(const QByteArray& expected);
    void clearReceived() { m_received.clear(); }

private:
    void take(QTcpSocket* socket);

    QTcpServer m_server;
    QTcpSocket* m_connection = nullptr;
    QByteArray m_received;
};

// A port on loopback where nothing listens now.
quint16 freePort();

// Ends a bare peer's side with a reset instead of an orderly close: a socket that lingers for
// no time drops what it holds and resets when it is closed.
void resetConnection(QTcpSocket* socket);
