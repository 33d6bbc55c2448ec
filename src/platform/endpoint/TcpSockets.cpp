// SPDX-License-Identifier: GPL-3.0-or-later
// The TCP module: the endpoint's sockets over Qt's network library, which only this module
// links. The program loads it when the first conversation starts.
#include "platform/endpoint/TcpModule.h"

#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Wraps Qt's QTcpSocket and QTcpServer behind the tcp::Socket and tcp::Server interfaces. Qt's
// signals reach the endpoint through callbacks it sets, with Qt's states and errors first
// translated into the endpoint's own. A caller travels from the server's waiting callback to
// nextCaller, which wraps the accepted socket in the same class that outgoing connections use. The
// two exported functions at the end create the objects, and each belongs to the parent passed in.
SocketError make(int number, const char* description) {
    return {number, QString::fromLatin1(description)};
}

// Several Qt errors share one number, so the result cannot be turned back into the Qt error: a
// proxy that refuses and a host that refuses both give connectionRefused.
SocketError socketError(QAbstractSocket::SocketError error) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return make(wsa::connectionRefused, "Connection refused");
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return make(wsa::connectionReset, "Connection reset by peer");
    case E::HostNotFoundError:
    case E::ProxyNotFoundError:
        return make(wsa::hostNotFound, "Host not found");
    case E::SocketAccessError:
    case E::ProxyAuthenticationRequiredError:
        return make(wsa::accessDenied, "Permission denied");
    case E::SocketResourceError:
        return make(wsa::noBufferSpace, "Out of socket resources");
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        return make(wsa::timedOut, "Connection timed out");
    case E::DatagramTooLargeError:
        return make(wsa::messageTooLong, "Message too long");
    case E::NetworkError:
        return make(wsa::networkUnreachable, "Network error");
    case E::AddressInUseError:
        return make(wsa::addressInUse, "Address already in use");
    case E::SocketAddressNotAvailableError:
        return make(wsa::addressNotAvailable, "Address not available on this machine");
    case E::UnsupportedSocketOperationError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
    case E::SslHandshakeFailedError:
    case E::ProxyProtocolError:
        return make(wsa::notSupported, "Operation not supported");
    case E::UnfinishedSocketOperationError:
        return make(wsa::inProgress, "Operation already in progress");
    case E::TemporaryError:
        return make(wsa::wouldBlock, "Resource temporarily unavailable");
    case E::OperationError:
        return wrongStateError();
    case E::UnknownSocketError:
        break;
    }
    // Reached for UnknownSocketError and for a value that matches no case, so there is a result
    // for every input.
    return make(wsa::invalidArgument, "Socket error");
}

// Serves both the stateChanged callback and state(), so the two agree on how a Qt state is named.
tcp::State stateOf(QAbstractSocket::SocketState state) {
    switch (state) {
    case QAbstractSocket::HostLookupState:
        return tcp::State::HostLookup;
    // A connection's socket is bound or listening only on its way to connecting.
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        return tcp::State::Connecting;
    case QAbstractSocket::ConnectedState:
        return tcp::State::Connected;
    case QAbstractSocket::ClosingState:
        return tcp::State::Closing;
    case QAbstractSocket::UnconnectedState:
        break;
    }
    return tcp::State::Unconnected;
}

class QtSocket final : public tcp::Socket {
    Q_DISABLE_COPY_MOVE(QtSocket)

public:
    // Takes the socket, a new one or a caller the server accepted.
    QtSocket(QTcpSocket* socket, QObject* parent)
        : tcp::Socket(parent)
        , m_socket(socket) {
        // An accepted socket arrives as a child of the QTcpServer and would be deleted with it.
        // Taking it over lets a conversation outlive the server that accepted it.
        m_socket->setParent(this);
        // Each handler tests its callback first, because calling an empty std::function throws,
        // and the events are empty until setEvents is called.
        connect(m_socket, &QAbstractSocket::stateChanged, this, [this](auto state) {
            if (m_events.stateChanged)
                m_events.stateChanged(stateOf(state));
        });
        connect(m_socket, &QAbstractSocket::connected, this, [this] {
            if (m_events.connected)
                m_events.connected();
        });
        connect(m_socket, &QIODevice::readyRead, this, [this] {
            if (m_events.readyRead)
                m_events.readyRead();
        });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
            if (m_events.disconnected)
                m_events.disconnected();
        });
        // Only RemoteHostClosedError sets peerClosed. A proxy closing the connection gives the
        // same connectionReset number, but with peerClosed false.
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](auto error) {
            if (m_events.failed)
                m_events.failed(socketError(error),
                                error == QAbstractSocket::RemoteHostClosedError);
        });
    }
    ~QtSocket() override {
        // The socket goes with this object, and may tell of it on the way: nobody hears.
        m_events = {};
    }

    void setEvents(Events events) override { m_events = std::move(events); }
    void connectToHost(const QString& host, quint16 port) override {
        m_socket->connectToHost(host, port);
    }
    tcp::State state() const override { return stateOf(m_socket->state()); }
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    qint64 bytesToWrite() const override { return m_socket->bytesToWrite(); }
    QByteArray readAll() override { return m_socket->readAll(); }
    void write(const QByteArray& bytes) override {
        m_socket->write(bytes);
        // QTcpSocket's write only buffers. The flush sends what the system accepts without
        // blocking; the rest stays counted in bytesToWrite and goes out from the event loop.
        m_socket->flush();
    }
    void setLowDelay() override { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); }
    void pollQuietly() override {
        // On a live socket the wait of no time only times out, which is no error.
        const QSignalBlocker quiet(m_socket);
        // Bytes or a hang-up found here still change the socket, but no callback runs for them, so
        // the caller has to look at state() and bytesAvailable() afterwards.
        m_socket->waitForReadyRead(0);
    }
    // Gives -1 while there is no native socket.
    qintptr descriptor() const override { return m_socket->socketDescriptor(); }
    // Lets buffered bytes go out before closing, while abort drops them and closes at once.
    void disconnectFromHost() override { m_socket->disconnectFromHost(); }
    void abort() override { m_socket->abort(); }

private:
    // Owned as a child of this object, so nothing here deletes it.
    QTcpSocket* const m_socket;
    Events m_events;
};

class QtServer final : public tcp::Server {
    Q_DISABLE_COPY_MOVE(QtServer)

public:
    explicit QtServer(QObject* parent)
        : tcp::Server(parent)
        , m_server(new QTcpServer(this)) {
        // The callback carries no socket: whoever is told collects the caller with nextCaller.
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            if (m_waiting)
                m_waiting();
        });
    }

    void setOnCaller(std::function<void()> waiting) override { m_waiting = std::move(waiting); }
    // With port 0 the system picks a free port, which port() then tells. Only an unsupported
    // operation leads to the second try; a port in use, for example, is reported straight away.
    std::optional<SocketError> listen(quint16 port) override {
        bool listening = m_server->listen(QHostAddress::Any, port);
        // A machine without IPv6 cannot listen on both families at once.
        if (!listening &&
            m_server->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
            listening = m_server->listen(QHostAddress::AnyIPv4, port);
        if (!listening)
            return socketError(m_server->serverError());
        return std::nullopt;
    }
    quint16 port() const override { return m_server->serverPort(); }
    bool isListening() const override { return m_server->isListening(); }
    void close() override { m_server->close(); }
    tcp::Socket* nextCaller(QObject* parent) override {
        // After close() this gives nullptr, even if a caller was still queued.
        if (!m_server->isListening() || !m_server->hasPendingConnections())
            return nullptr;
        // The accepted socket is already connected before the wrapper listens to its signals, so
        // its connected callback does not run for that connection; state() tells instead.
        return new QtSocket(m_server->nextPendingConnection(), parent);
    }

private:
    QTcpServer* const m_server;
    std::function<void()> m_waiting;
};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by that name in the loaded module.
// The signature matches Module::newServer.
extern "C" Q_DECL_EXPORT tcp::Server* tandavox_tcp_new_server(QObject* parent) {
    return new QtServer(parent);
}

extern "C" Q_DECL_EXPORT tcp::Socket* tandavox_tcp_new_socket(QObject* parent) {
    // The QTcpSocket is made without a parent because the QtSocket constructor adopts it.
    return new QtSocket(new QTcpSocket, parent);
}
