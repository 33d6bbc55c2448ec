#include "platform/SocketEndpoint.h"

#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A dropped connection first sends what is still queued for the peer; a peer that takes none
// of it for this long is cut off.
constexpr auto lingerLimit = 10s;

// How long a delivery that ends inside a character waits for the rest of it. A UTF-8 peer's
// character split by the network completes at once; an 8-bit peer's message that merely ends
// in a byte that looks like the start of one is shown after this.
constexpr auto holdLimit = 20ms;

bool isPort(int value) {
    return value >= 0 && value <= 65535;
}

} // namespace

SocketEndpoint::SocketEndpoint(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_holdTimer(new QTimer(this)) {
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(holdLimit);
    connect(m_server, &QTcpServer::newConnection, this, &SocketEndpoint::takeCallers);
    connect(m_holdTimer, &QTimer::timeout, this, &SocketEndpoint::raiseHeldDelivery);
}

SocketEndpoint::~SocketEndpoint() {
    // The sockets outlive this object's own members for a moment; none may call back into it.
    if (m_socket)
        m_socket->disconnect(this);
    for (const auto& [id, caller] : m_callers)
        caller->disconnect(this);
}

void SocketEndpoint::Listen() {
    if (m_state != Closed)
        Close();
    if (!isPort(m_localPort)) {
        setState(InError);
        raiseLater({wsa::invalidArgument, QStringLiteral("Port out of range")});
        return;
    }
    const auto port = quint16(m_localPort);
    bool listening = m_server->listen(QHostAddress::Any, port);
    // A machine without IPv6 cannot listen on both families at once.
    if (!listening && m_server->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        listening = m_server->listen(QHostAddress::AnyIPv4, port);
    if (!listening) {
        setState(InError);
        raiseLater(socketError(m_server->serverError()));
        return;
    }
    m_localPort = m_server->serverPort();
    setState(Listening);
}

void SocketEndpoint::Connect() {
    if (m_state != Closed)
        Close();
    if (!isPort(m_remotePort) || m_remotePort == 0) {
        setState(InError);
        raiseLater({wsa::addressNotAvailable, QStringLiteral("Port out of range")});
        return;
    }
    auto* socket = new QTcpSocket(this);
    adopt(socket);
    connect(socket, &QAbstractSocket::stateChanged, this, [this, socket](auto state) {
        if (socket != m_socket || m_wasConnected)
            return;
        if (state == QAbstractSocket::HostLookupState)
            setState(ResolvingHost);
        else if (state == QAbstractSocket::ConnectingState)
            setState(Connecting);
    });
    connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_wasConnected = true;
        setState(Connected);
        emit ConnectEvent();
    });
    setState(Connecting);
    m_insideCall = true;
    socket->connectToHost(m_remoteHost, quint16(m_remotePort));
    m_insideCall = false;
}

void SocketEndpoint::Accept(long requestID) {
    const auto found = m_callers.find(requestID);
    if (found == m_callers.end()) {
        raiseLater(wrongStateError());
        return;
    }
    QTcpSocket* caller = found->second;
    m_callers.erase(found);
    if (m_state != Closed)
        Close();
    adopt(caller);
    caller->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_wasConnected = true;
    setState(Connected);
    // What the caller sent before it was accepted, or its hanging up, has raised no signal yet.
    QTimer::singleShot(0, caller, [this, caller] {
        if (caller != m_socket)
            return;
        // On Windows a hang-up that came before the accepted socket was watched raises nothing
        // (seen under Wine), so the socket is asked once. On a live socket the wait of no time
        // only times out, which is no error: its signals are blocked meanwhile.
        if (caller->state() == QAbstractSocket::ConnectedState && caller->bytesAvailable() == 0) {
            const QSignalBlocker quiet(caller);
            caller->waitForReadyRead(0);
        }
        if (caller->state() == QAbstractSocket::ConnectedState)
            readIncoming();
        else
            connectionLost();
    });
}

void SocketEndpoint::SendData(const QString& text) {
    if (m_state != Connected || !m_socket) {
        raiseLater(wrongStateError());
        return;
    }
    m_insideCall = true;
    m_socket->write(text.toUtf8());
    // Hand the message to the system now, so that each one leaves on its own.
    m_socket->flush();
    m_insideCall = false;
}

void SocketEndpoint::GetData(QString& text) {
    text = std::exchange(m_received, QString());
}

void SocketEndpoint::Close() {
    if (m_server->isListening())
        m_server->close();
    dropSocket();
    m_holdTimer->stop();
    m_heldBytes = 0;
    m_decoder.reset();
    m_received.clear();
    m_wasConnected = false;
    setState(Closed);
}

void SocketEndpoint::takeCallers() {
    while (m_server->isListening() && m_server->hasPendingConnections()) {
        QTcpSocket* caller = m_server->nextPendingConnection();
        caller->setParent(this);
        const long id = ++m_lastRequestID;
        m_callers.emplace(id, caller);
        emit ConnectionRequest(id);
        // A caller the handler did not accept is turned away.
        if (const auto left = m_callers.find(id); left != m_callers.end()) {
            left->second->abort();
            left->second->deleteLater();
            m_callers.erase(left);
        }
    }
}

void SocketEndpoint::adopt(QTcpSocket* socket) {
    m_socket = socket;
    m_holdTimer->stop();
    m_heldBytes = 0;
    m_decoder.reset();
    m_received.clear();
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        if (socket == m_socket)
            readIncoming();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            connectionLost();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](auto error) {
        if (socket == m_socket)
            socketFailed(error);
    });
}

void SocketEndpoint::readIncoming() {
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty())
        take(bytes);
}

// Each read is one delivery, except that a read ending inside a character is held until the
// next read finishes that character; the two then make one delivery.
void SocketEndpoint::take(const QByteArray& bytes) {
    m_bytesReceived += bytes.size();
    if (m_heldBytes > 0 && !m_decoder.continuedBy(bytes))
        raiseHeldDelivery();
    m_received += m_decoder.decode(bytes);
    m_heldBytes += bytes.size();
    if (m_decoder.awaitsMore()) {
        m_holdTimer->start();
        return;
    }
    m_holdTimer->stop();
    emit DataArrival(std::exchange(m_heldBytes, 0));
}

// Gives up waiting: the bytes of the unfinished character are read one by one.
void SocketEndpoint::raiseHeldDelivery() {
    m_holdTimer->stop();
    if (m_heldBytes == 0)
        return;
    m_received += m_decoder.finish();
    emit DataArrival(std::exchange(m_heldBytes, 0));
}

void SocketEndpoint::connectionLost() {
    if (!m_wasConnected)
        return; // a failed attempt is reported by its error alone
    m_wasConnected = false;
    setState(PeerIsClosing);
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty())
        take(bytes);
    raiseHeldDelivery();
    emit CloseEvent();
}

void SocketEndpoint::socketFailed(QAbstractSocket::SocketError error) {
    // The peer hanging up is no error: the close event tells of it.
    if (m_wasConnected && error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (!m_wasConnected)
        setState(InError);
    const SocketError failure = socketError(error);
    if (m_insideCall)
        raiseLater(failure);
    else
        emit Error(failure.number, failure.description);
    // Some failures of an established connection leave it closed without a disconnected signal.
    if (m_wasConnected && m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        connectionLost();
}

void SocketEndpoint::raiseLater(const SocketError& error) {
    QTimer::singleShot(0, this, [this, error] { emit Error(error.number, error.description); });
}

void SocketEndpoint::dropSocket() {
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
    else
        socket->abort();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(lingerLimit, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}
