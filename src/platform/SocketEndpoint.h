#pragma once

#include "platform/SocketErrors.h"
#include "platform/WireDecoder.h"

#include <QObject>
#include <QString>

#include <map>

class QTcpServer;
class QTimer;
class QTcpSocket;

// One TCP endpoint: it listens and accepts one caller, or connects to one host, and carries
// text both ways. Every operation returns at once; outcomes arrive later as signals, on the
// thread that runs the windows. A failure is always raised as Error, never thrown, and one
// found at the call itself is raised only after the calling handler has returned.
class SocketEndpoint final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocketEndpoint)

public:
    enum StateValue {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        PeerIsClosing = 8,
        InError = 9,
    };
    Q_ENUM(StateValue)

    explicit SocketEndpoint(QObject* parent);
    ~SocketEndpoint() override;

    StateValue State() const { return m_state; }

    int LocalPort() const { return m_localPort; }
    void setLocalPort(int port) { m_localPort = port; }
    int RemotePort() const { return m_remotePort; }
    void setRemotePort(int port) { m_remotePort = port; }
    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }

    // Listens on LocalPort on every interface, IPv4 and IPv6; port 0 picks a free port, which
    // LocalPort then tells. An endpoint that is not closed is closed first.
    void Listen();
    // Connects to RemoteHost, an address or a name whose addresses are tried in turn, on
    // RemotePort. An endpoint that is not closed is closed first.
    void Connect();
    // Connects this endpoint to the caller of a ConnectionRequest, from inside its handler.
    void Accept(long requestID);
    // Sends the text as UTF-8 in one write, at once.
    void SendData(const QString& text);
    // How many bytes have come from the peers since the endpoint was made; some may still
    // wait, as the start of a character, to be raised with the next.
    qint64 BytesReceived() const { return m_bytesReceived; }
    // Moves all text received and not yet read into the variable.
    void GetData(QString& text);
    // Stops listening, abandons an attempt or drops the connection; the endpoint can start again.
    void Close();

signals:
    // A caller is waiting; unless the handler accepts it, it is dropped when the handler returns.
    void ConnectionRequest(long requestID);
    void ConnectEvent();
    // The connection ended from the other side or through the network.
    void CloseEvent();
    void Error(int number, const QString& description);
    void DataArrival(qint64 bytesTotal);

private:
    void setState(StateValue state) { m_state = state; }
    void takeCallers();
    void adopt(QTcpSocket* socket);
    void readIncoming();
    void take(const QByteArray& bytes);
    void raiseHeldDelivery();
    void connectionLost();
    void socketFailed(QAbstractSocket::SocketError error);
    void raiseLater(const SocketError& error);
    void dropSocket();

    QTcpServer* m_server = nullptr;
    QTcpSocket* m_socket = nullptr;
    std::map<long, QTcpSocket*> m_callers;
    long m_lastRequestID = 0;
    WireDecoder m_decoder;
    QString m_received;
    // A delivery that ended inside a character waits for the rest of it, but not for long.
    QTimer* m_holdTimer = nullptr;
    qint64 m_heldBytes = 0;
    qint64 m_bytesReceived = 0;
    StateValue m_state = Closed;
    int m_localPort = 0;
    int m_remotePort = 0;
    QString m_remoteHost;
    bool m_wasConnected = false;
    bool m_insideCall = false;
};
