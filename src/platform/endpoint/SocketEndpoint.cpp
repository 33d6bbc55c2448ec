// SPDX-License-Identifier: GPL-3.0-or-later
// The socket endpoint over Qt's TCP sockets.
#include "platform/endpoint/SocketEndpoint.h"

#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>
// Windows 10 1709 and later take the keep-alive times as options, in seconds, and every Windows
// the bound on retransmission; MinGW-w64's headers lack them.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif
// Windows 10 answers this option (its SDK defines it in ws2ipdef.h); MinGW-w64's headers lack it.
#ifndef TCP_MAXSEG
#define TCP_MAXSEG 4
#endif
// Windows 10 1703 and later tell the round trip through this control; MinGW-w64 declares it
// only for builds that target that version.
#ifndef SIO_TCP_INFO
#define SIO_TCP_INFO _WSAIORW(IOC_VENDOR, 39)
#endif
#else
// The kernel's own header: the C library's tcp_info lacks the count of segments out of order.
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <utility>

using namespace std::chrono_literals;

namespace {

// How often the system is asked about what we sent, while some of it is unacknowledged.
constexpr auto sendWatchInterval = 500ms;

// A dropped connection first sends what is still queued for the peer; a peer that takes none
// of it for this long is cut off.
constexpr auto lingerLimit = 10s;

bool isPort(int value) {
    return value >= 0 && value <= 65535;
}

DeliveryAssembler::Time now() {
    return std::chrono::duration_cast<DeliveryAssembler::Time>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The turn's clock is finer: a delivery of a short message takes microseconds.
TurnBudget::Time turnNow() {
    return std::chrono::duration_cast<TurnBudget::Time>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// How much of the peer's data Qt's socket reads into its own buffer at once. Where the system's
// socket is read directly, the rest of a read goes straight into the endpoint's buffer, which
// is kept: Qt takes fresh memory for a large read, a megabyte of new pages to fault in every
// time, and the data was copied once more out of it. Windows reads through Qt alone.
#ifdef Q_OS_WIN
constexpr qint64 qtReadBufferSize = SocketEndpoint::readBufferSize;
#else
constexpr qint64 qtReadBufferSize = 64 * 1024;
#endif

#ifdef Q_OS_WIN
// Windows' TCP_INFO_v0.
struct WindowsTcpInfo {
    int state;
    ULONG mss;
    ULONG64 connectionTimeMs;
    BOOLEAN timestampsEnabled;
    ULONG rttUs;
    ULONG minRttUs;
    ULONG bytesInFlight;
    ULONG cwnd;
    ULONG sndWnd;
    ULONG rcvWnd;
    ULONG rcvBuf;
    ULONG64 bytesOut;
    ULONG64 bytesIn;
    ULONG bytesReordered;
    ULONG bytesRetrans;
    ULONG fastRetrans;
    ULONG dupAcksIn;
    ULONG timeoutEpisodes;
    UCHAR synRetrans;
};

// What Windows 10 1703 and later tell of the connection; nothing from Wine or older ones.
bool windowsTcpInfo(SOCKET handle, WindowsTcpInfo& info, DWORD& returned) {
    DWORD version = 0;
    return ::WSAIoctl(handle, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned,
                      nullptr, nullptr) == 0;
}
#endif

// Whole seconds, at least one, for the options that take seconds.
int secondsOf(std::chrono::milliseconds time) {
    return int(std::max<qint64>(1, (time.count() + 999) / 1000));
}

// Turns on the keep-alive probes with the watch's times, and bounds how long what we send may
// go unacknowledged. A system that refuses an option keeps its own behaviour there.
void watchSocket(qintptr descriptor, const LinkWatchTimes& times) {
    const int idle = secondsOf(times.keepAliveIdle);
    const int interval = secondsOf(times.keepAliveInterval);
    const int count = times.keepAliveCount;
#ifdef Q_OS_WIN
    const auto handle = SOCKET(descriptor);
    const BOOL on = TRUE;
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    const DWORD idleSeconds = DWORD(idle);
    const DWORD intervalSeconds = DWORD(interval);
    const DWORD probes = DWORD(count);
    const bool eachOption =
        ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char*>(&idleSeconds),
                     sizeof idleSeconds) == 0 &&
        ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL,
                     reinterpret_cast<const char*>(&intervalSeconds), sizeof intervalSeconds) == 0;
    if (eachOption) {
        ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes),
                     sizeof probes);
    } else {
        // Before Windows 10 1709 only this control sets them, in milliseconds, with the count
        // fixed at ten.
        tcp_keepalive values{1, ULONG(times.keepAliveIdle.count()),
                             ULONG(times.keepAliveInterval.count())};
        DWORD returned = 0;
        ::WSAIoctl(handle, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                   nullptr, nullptr);
    }
    const DWORD bound = DWORD(secondsOf(times.unacknowledgedBound));
    ::setsockopt(handle, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&bound),
                 sizeof bound);
#else
    const int fd = int(descriptor);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // With this bound set, it also ends a quiet connection whose probes go unanswered.
    const unsigned bound = unsigned(times.unacknowledgedBound.count());
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &bound, sizeof bound);
#endif
}

// Sets the bound on unacknowledged data, or takes it off (0): the system's own default then.
void boundUnacknowledged(qintptr descriptor, std::chrono::milliseconds bound) {
#ifdef Q_OS_WIN
    const DWORD seconds = bound.count() > 0 ? DWORD(secondsOf(bound)) : DWORD(0);
    ::setsockopt(SOCKET(descriptor), IPPROTO_TCP, TCP_MAXRT,
                 reinterpret_cast<const char*>(&seconds), sizeof seconds);
#else
    const unsigned milliseconds = unsigned(bound.count());
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds,
                 sizeof milliseconds);
#endif
}

// What the system tells of the bytes it was handed and the peer has not acknowledged; nothing
// where it cannot tell (Wine, Windows before 10). Without the details, only how many bytes
// those are: on Linux one question to the system where the details take two.
std::optional<SendState> sendStateOf(qintptr descriptor, qint64 handedOver, bool details = true) {
    if (descriptor < 0)
        return std::nullopt;
    SendState state;
#ifdef Q_OS_WIN
    Q_UNUSED(details);
    // Windows counts the bytes that went out, those sent again among them, and those on their
    // way: the rest of what it was handed waits to be sent.
    WindowsTcpInfo info{};
    DWORD returned = 0;
    if (!windowsTcpInfo(SOCKET(descriptor), info, returned) ||
        returned < offsetof(WindowsTcpInfo, bytesRetrans) + sizeof info.bytesRetrans)
        return std::nullopt;
    const qint64 acknowledged =
        qint64(info.bytesOut) - qint64(info.bytesRetrans) - qint64(info.bytesInFlight);
    state.unacknowledged = std::clamp<qint64>(handedOver - acknowledged, 0, handedOver);
    state.segmentsInFlight = info.bytesInFlight > 0 ? 1 : 0;
    state.segmentSize = qsizetype(info.mss);
#else
    Q_UNUSED(handedOver);
    int queued = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0)
        return std::nullopt;
    state.unacknowledged = queued;
    state.segmentsInFlight = queued > 0 ? 1 : 0;
    if (!details)
        return state;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        state.segmentsInFlight = info.tcpi_unacked;
        state.unansweredProbes = info.tcpi_probes;
        state.sinceLastAcknowledgement = std::chrono::milliseconds(info.tcpi_last_ack_recv);
        state.segmentSize = qsizetype(info.tcpi_snd_mss);
    }
#endif
    return state;
}

// What the system tells of the connection: the most it puts in one segment, how many segments
// came out of order, which shows a lost one being sent again, its round trip, how many bytes
// wait to be read, in Qt's buffer or the system's, and whether segments past a missing one wait
// for it.
DeliveryAssembler::Connection connectionNow(const QTcpSocket* socket) {
    const qintptr descriptor = socket ? socket->socketDescriptor() : -1;
    if (descriptor < 0)
        return {};
    DeliveryAssembler::Connection connection;
    connection.pendingBytes = socket->bytesAvailable();
#ifdef Q_OS_WIN
    const auto handle = SOCKET(descriptor);
    u_long waiting = 0;
    if (::ioctlsocket(handle, FIONREAD, &waiting) == 0)
        connection.pendingBytes += qint64(waiting);
    int size = 0;
    int length = sizeof size;
    if (::getsockopt(handle, IPPROTO_TCP, TCP_MAXSEG, reinterpret_cast<char*>(&size), &length) != 0)
        return connection;
    connection.segmentSize = size;
    // Wine and Windows before 10 refuse the control, and the waits stay those of a link whose
    // round trip is unknown. Windows keeps no variance; how far the round trip now lies above
    // the least it has been stands in for it.
    WindowsTcpInfo info{};
    DWORD returned = 0;
    if (windowsTcpInfo(handle, info, returned) &&
        returned >= offsetof(WindowsTcpInfo, minRttUs) + sizeof info.minRttUs) {
        connection.roundTrip = std::chrono::microseconds(info.rttUs);
        connection.roundTripVariance =
            std::chrono::microseconds(info.rttUs - std::min(info.minRttUs, info.rttUs));
    }
#else
    int waiting = 0;
    if (::ioctl(int(descriptor), FIONREAD, &waiting) == 0)
        connection.pendingBytes += waiting;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return connection;
    connection.segmentSize = qsizetype(info.tcpi_snd_mss);
    // Kernels before 5.4 do not count them.
    if (length >= offsetof(tcp_info, tcpi_rcv_ooopack) + sizeof info.tcpi_rcv_ooopack)
        connection.outOfOrderSegments = info.tcpi_rcv_ooopack;
    connection.roundTrip = std::chrono::microseconds(info.tcpi_rtt);
    connection.roundTripVariance = std::chrono::microseconds(info.tcpi_rttvar);
    // With nothing to read, memory that the system still holds for what it received holds
    // segments past a hole. A segment that arrives in order between the two questions looks
    // like one for a moment, and is read next.
    if (connection.pendingBytes == 0) {
        __u32 memory[SK_MEMINFO_VARS]{};
        socklen_t memoryLength = sizeof memory;
        if (::getsockopt(int(descriptor), SOL_SOCKET, SO_MEMINFO, memory, &memoryLength) == 0 &&
            memoryLength > SK_MEMINFO_RMEM_ALLOC * sizeof memory[0])
            connection.holeOpen = memory[SK_MEMINFO_RMEM_ALLOC] > 0;
    }
#endif
    return connection;
}

// Writes, and hands the bytes to the system at once, so that each message leaves on its own.
// With nothing queued in Qt's buffer the bytes go to the system straight away: through the
// buffer, every write turned the socket's write notifier on and off again, and each turn woke
// the event loop once more. What the system does not take at once, and a failure, go through
// Qt's buffer as before, which sends the rest when there is room and reports the failure.
void writeNow(QTcpSocket* socket, const QByteArray& bytes) {
    QByteArrayView rest(bytes);
#ifndef Q_OS_WIN
    if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0) {
        const ssize_t sent = ::send(int(socket->socketDescriptor()), rest.data(),
                                    size_t(rest.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
            rest = rest.sliced(qsizetype(sent));
        if (rest.isEmpty())
            return;
    }
#endif
    socket->write(rest.data(), rest.size());
    socket->flush();
}

// Asks the system once, without waiting, what became of the connection, telling nothing while
// it looks: on a live socket the wait of no time only times out, which is no error.
void pollQuietly(QTcpSocket* socket) {
    const QSignalBlocker quiet(socket);
    socket->waitForReadyRead(0);
}

} // namespace

// Marks the time spent inside one of the endpoint's calls, so that what happens then is emitted
// after the call's caller has returned.
auto SocketEndpoint::enterCall() {
    ++m_callDepth;
    return qScopeGuard([this] { --m_callDepth; });
}

// Runs a step that takes in the peer's data. Memory running out there ends the conversation,
// not the program: the exception would otherwise leave through Qt's event loop, which ends it.
template <typename Step> void SocketEndpoint::withinMemory(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        CloseWithError(noBufferSpaceError());
    }
}

SocketEndpoint::SocketEndpoint(QObject* parent)
    : QObject(parent)
    , m_holdTimer(new QTimer(this)) {
    m_holdTimer->setSingleShot(true);
    // A coarse timer may fire a little early, and the wait would be cut short.
    m_holdTimer->setTimerType(Qt::PreciseTimer);
    connect(m_holdTimer, &QTimer::timeout, this,
            [this] { withinMemory([this] { emitHeldDelivery(); }); });
    m_sendWatch = new QTimer(this);
    m_sendWatch->setInterval(sendWatchInterval);
    connect(m_sendWatch, &QTimer::timeout, this, &SocketEndpoint::watchSending);
}

SocketEndpoint::~SocketEndpoint() {
    // The sockets outlive this object's own members for a moment; none may call back into it.
    if (m_socket)
        m_socket->disconnect(this);
}

void SocketEndpoint::Listen() {
    const auto call = enterCall();
    if (m_state != Closed)
        Close();
    if (!isPort(m_localPort)) {
        setState(InError);
        emitError({wsa::invalidArgument, QStringLiteral("Port out of range")});
        return;
    }
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &SocketEndpoint::takeCallers);
    }
    bool listening = m_server->listen(QHostAddress::Any, quint16(m_localPort));
    // A machine without IPv6 cannot listen on both families at once.
    if (!listening && m_server->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        listening = m_server->listen(QHostAddress::AnyIPv4, quint16(m_localPort));
    if (!listening) {
        setState(InError);
        emitError(socketErrorOf(m_server->serverError()));
        return;
    }
    m_localPort = m_server->serverPort();
    setState(Listening);
}

void SocketEndpoint::Connect() {
    const auto call = enterCall();
    if (m_state != Closed)
        Close();
    if (!isPort(m_remotePort) || m_remotePort == 0) {
        setState(InError);
        emitError({wsa::addressNotAvailable, QStringLiteral("Port out of range")});
        return;
    }
    auto* socket = new QTcpSocket(this);
    connect(socket, &QAbstractSocket::stateChanged, this, [this, socket](auto state) {
        if (socket != m_socket || m_wasConnected)
            return;
        if (state == QAbstractSocket::HostLookupState)
            setState(ResolvingHost);
        // A connection's socket is bound only on its way to connecting.
        else if (state == QAbstractSocket::ConnectingState || state == QAbstractSocket::BoundState)
            setState(Connecting);
    });
    connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_wasConnected = true;
        setState(Connected);
        watchConnection();
        emitAfterCall([this] { emit ConnectEvent(); });
    });
    adopt(socket);
    setState(Connecting);
    socket->connectToHost(m_remoteHost, quint16(m_remotePort));
}

void SocketEndpoint::Accept(long requestID) {
    const auto call = enterCall();
    const auto found = m_callers.find(requestID);
    if (found == m_callers.end()) {
        emitError(wrongStateError());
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
    watchConnection();
    // What the caller sent before it was accepted, or its hanging up, has raised no signal yet.
    QTimer::singleShot(0, caller, [this, caller] {
        if (caller != m_socket)
            return;
        // On Windows a hang-up that came before the accepted socket was watched raises nothing
        // (seen under Wine), so the socket is asked once.
        if (caller->state() == QAbstractSocket::ConnectedState && caller->bytesAvailable() == 0)
            pollQuietly(caller);
        withinMemory([this, caller] {
            if (caller->state() == QAbstractSocket::ConnectedState)
                readIncoming();
            else
                connectionLost();
        });
    });
}

bool SocketEndpoint::SendData(const QString& text) {
    const auto call = enterCall();
    if (m_state != Connected || !m_socket) {
        emitError(wrongStateError());
        return false;
    }
    // A peer that reads nothing would otherwise make us keep all the user ever types. No
    // character takes fewer bytes in UTF-8 than in UTF-16, so a text too long by its length is
    // refused before it is converted: 20 MB took 30 ms to convert.
    const qint64 room = sendQueueLimit - m_socket->bytesToWrite();
    QByteArray bytes;
    if (text.size() <= room)
        bytes = text.toUtf8();
    if (text.size() > room || bytes.size() > room) {
        emitError(noBufferSpaceError());
        return false;
    }
    // Asked first, so that what the peer acknowledged is known as late as it can be. While the
    // send watch rests, its last look found all of it acknowledged, and there is nothing to ask.
    if (m_sendWatch->isActive())
        sampleAcknowledged();
    writeNow(m_socket, bytes);
    m_bytesSent += bytes.size();
    if (!m_sendWatch->isActive())
        m_sendWatch->start();
    return true;
}

bool SocketEndpoint::fitsOneSend(QStringView text) {
    if (text.size() > sendQueueLimit)
        return false;
    qint64 bytes = 0;
    for (const QChar c : text) {
        // A pair of surrogates is four bytes in UTF-8, two for each half.
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
        if (bytes > sendQueueLimit)
            return false;
    }
    return true;
}

std::chrono::microseconds SocketEndpoint::RoundTrip() const {
    return connectionNow(m_socket).roundTrip;
}

void SocketEndpoint::GetData(QString& text) {
    text = std::exchange(m_received, QString());
}

void SocketEndpoint::Close() {
    ++m_closings;
    if (m_server && m_server->isListening())
        m_server->close();
    dropSocket();
    // Nothing of the conversation that ended is emitted after it.
    m_queued.clear();
    m_turn.begin();
    m_lostWhileWaiting = false;
    m_holdTimer->stop();
    m_sendWatch->stop();
    m_assembler.reset();
    m_received.clear();
    m_continues = false;
    m_wasConnected = false;
    setState(Closed);
}

void SocketEndpoint::CloseWithError(const SocketError& error) {
    const auto call = enterCall();
    Close();
    emitError(error);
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
    m_assembler.reset();
    m_received.clear();
    m_continues = false;
    m_sendWatch->stop();
    m_bytesSent = 0;
    m_acknowledged.reset();
    m_handedOver = 0;
    m_endSampled = false;
    m_boundLifted = false;
    m_segmentSize = 0;
    socket->setReadBufferSize(qtReadBufferSize);
    // The system still holds the socket here, and what it tells of what we sent is read last,
    // before the socket is let go.
    connect(socket, &QAbstractSocket::stateChanged, this, [this, socket](auto state) {
        if (socket == m_socket && state == QAbstractSocket::ClosingState && sampleAcknowledged())
            m_endSampled = true;
    });
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        if (socket != m_socket)
            return;
        // What the peer sends acknowledges what it has of ours, and the socket may be gone by
        // the time the peer's hang-up is seen.
        if (m_sendWatch->isActive())
            sampleAcknowledged();
        withinMemory([this] { readIncoming(); });
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            withinMemory([this] { connectionLost(); });
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](auto error) {
        if (socket == m_socket && sampleAcknowledged())
            m_endSampled = true;
        if (socket == m_socket)
            withinMemory([this, error] {
                socketFailed(socketErrorOf(error), error == QAbstractSocket::RemoteHostClosedError);
            });
    });
}

void SocketEndpoint::readIncoming(bool fromSystem) {
    // A socket the endpoint aborted holds nothing more.
    if (!m_socket || !m_socket->isOpen())
        return;
    // While a delivery waits the socket is not read: the peer's data waits in the system, whose
    // window closes, and what the endpoint holds stays bounded. Reading resumes once they are out.
    if (deliveryQueued() || (m_turn.any() && !m_turn.fits(turnNow())))
        return;
    const qint64 read = readSocket(fromSystem);
    if (read <= 0)
        return;
    m_bytesReceived += read;
    emitDeliveries(
        m_assembler.take(QByteArrayView(m_readBuffer).first(read), connectionForRead(read), now()));
    // A caller's socket holds, before it is accepted, as much as came: that room is not kept.
    if (m_readBuffer.size() > readBufferSize)
        m_readBuffer = QByteArray();
    // Deliveries still waiting are handled later, and the time they take is no gap of the peer's.
    if (!deliveryQueued())
        m_assembler.handled(now());
    armHoldTimer();
}

// Reads what the socket holds into the endpoint's own buffer, kept from read to read, and
// returns how much: first what Qt's buffer holds, then, where Qt's buffer was full or the
// caller asks for it, up to a read's worth more straight from the system.
qint64 SocketEndpoint::readSocket(bool fromSystem) {
    const qint64 buffered = m_socket->bytesAvailable();
    // A caller's socket holds, before it is accepted, as much as came.
    if (m_readBuffer.size() < std::max(buffered, readBufferSize))
        m_readBuffer.resize(std::max(buffered, readBufferSize));
    qint64 read = 0;
    if (buffered > 0) {
        // Reading Qt's buffer also lets Qt watch the socket again.
        read = m_socket->read(m_readBuffer.data(), buffered);
        if (read < 0)
            return read;
    }
#ifndef Q_OS_WIN
    // Qt read all there was when it looked unless its buffer filled: a short message costs no
    // more questions to the system. No more is taken from the system than it says it holds, so
    // that a hang-up or a failure behind the data is left for Qt to see.
    const qintptr descriptor = m_socket->socketDescriptor();
    if ((fromSystem || buffered >= qtReadBufferSize) && read < readBufferSize && descriptor >= 0) {
        int waiting = 0;
        if (::ioctl(int(descriptor), FIONREAD, &waiting) == 0 && waiting > 0) {
            const ssize_t direct =
                ::recv(int(descriptor), m_readBuffer.data() + read,
                       size_t(std::min<qint64>(waiting, readBufferSize - read)), MSG_DONTWAIT);
            if (direct > 0)
                read += direct;
        }
    }
#else
    Q_UNUSED(fromSystem);
#endif
    return read;
}

// Within the turn's bound, the socket is read on after the deliveries of the turn: what it
// brings comes in the same turn, and the window lays out and paints the lot once.
void SocketEndpoint::readOnWithinTurn() {
    while (m_turn.any() && !deliveryQueued() && !m_lostWhileWaiting && m_socket &&
           m_socket->state() == QAbstractSocket::ConnectedState && m_turn.fits(turnNow())) {
        const qint64 before = m_bytesReceived;
        // The time the deliveries took is no gap between the peer's reads.
        m_assembler.handled(now());
        readIncoming(true);
        if (m_bytesReceived == before)
            return;
    }
}

// A delivery of a flood is a megabyte to show: the turn's bound leaves the window time to paint
// and timers to run between turns of them.
void SocketEndpoint::emitDeliveries(std::vector<DeliveryAssembler::Delivery> deliveries) {
    for (auto& delivery : deliveries) {
        emitAfterCall(
            [this, closings = m_closings, delivery = std::move(delivery)]() mutable {
                if (closings != m_closings)
                    return;
                m_received += delivery.text;
                m_continues = delivery.continuation;
                emit DataArrival(delivery.bytes);
                // A handler that read the text and let it go leaves its room to the next one.
                if (closings == m_closings)
                    m_assembler.giveBack(std::move(delivery.text));
            },
            true);
    }
}

void SocketEndpoint::emitHeldDelivery() {
    // Bytes that came while the deliveries were being shown end no wait: they are read first.
    if (m_socket && m_socket->bytesAvailable() > 0) {
        readIncoming();
        return;
    }
    emitDeliveries(m_assembler.expire(now(), connectionNow(m_socket)));
    armHoldTimer();
}

void SocketEndpoint::armHoldTimer() {
    const auto deadline = m_assembler.deadline();
    if (!deadline) {
        if (m_holdTimer->isActive())
            m_holdTimer->stop();
        return;
    }
    m_holdTimer->start(std::max(*deadline - now(), DeliveryAssembler::Time(0)));
}

void SocketEndpoint::connectionLost() {
    if (!m_wasConnected)
        return; // a failed attempt is reported by its error alone
    m_wasConnected = false;
    setState(PeerIsClosing);
    m_sendWatch->stop();
    // What the socket still holds comes after the deliveries that wait, and the close after it.
    if (deliveriesWait()) {
        m_holdTimer->stop();
        m_lostWhileWaiting = true;
        return;
    }
    endConversation();
}

// The last of what the peer sent, then the close.
void SocketEndpoint::endConversation() {
    readIncoming();
    m_holdTimer->stop();
    emitDeliveries(m_assembler.finish());
    // Qt lets the socket go as it reads the peer's hang-up, before the system can be asked
    // again, and some systems never tell (Wine). What the system had of ours then is not known
    // lost, and is not told as lost; what never left the endpoint surely never arrived.
    if (!m_endSampled)
        m_acknowledged = std::max(m_acknowledged.value_or(0), m_handedOver);
    emitEnding([this] { emit CloseEvent(); });
}

void SocketEndpoint::socketFailed(const SocketError& error, bool peerClosed) {
    // The peer hanging up is no error: the close event tells of it.
    if (m_wasConnected && peerClosed)
        return;
    if (!m_wasConnected) {
        setState(InError);
        emitError(error);
        return;
    }
    emitEnding([this, error] { emit Error(error.number, error.description); });
    // Some failures of an established connection leave it closed without a disconnected signal.
    if (m_wasConnected && m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        connectionLost();
}

// An event waits while the endpoint is inside a call, and while any event before it waits; a
// delivery also waits for the next turn of the event loop once this one has taken its time.
void SocketEndpoint::emitAfterCall(std::function<void()> event, bool delivery) {
    if (m_callDepth == 0 && m_queued.empty() && !(delivery && !m_turn.fits(turnNow()))) {
        // The next turn is asked for after the handler, behind what it asked for itself, a
        // paint among them.
        if (delivery)
            m_turn.delivering(turnNow());
        event();
        if (delivery)
            postTurn();
        return;
    }
    m_queued.push_back({std::move(event), delivery});
    postTurn();
}

// A timer of its own rather than a posted call: once a timer has run, the event loop runs the
// next ones only when no other work is ready, so input, paints and the other timers that are
// due go before the next delivery. Posted calls went first, and a 1 ms timer waited 10 ms.
void SocketEndpoint::postTurn() {
    if (!m_turnTimer) {
        m_turnTimer = new QTimer(this);
        m_turnTimer->setSingleShot(true);
        m_turnTimer->setInterval(0);
        connect(m_turnTimer, &QTimer::timeout, this,
                [this] { withinMemory([this] { emitQueued(); }); });
    }
    if (!m_turnTimer->isActive())
        m_turnTimer->start();
}

// The watch begins as the connection is made.
void SocketEndpoint::watchConnection() {
    m_watchTimes = linkWatchTimes();
    watchSocket(m_socket->socketDescriptor(), m_watchTimes);
    if (sendStateOf(m_socket->socketDescriptor(), 0))
        m_acknowledged = 0;
}

// Asks the system how much of what we sent the peer has acknowledged; where it cannot tell,
// what is known stays. With details, also what the watch's rules look at.
std::optional<SendState> SocketEndpoint::sampleSending(bool details) {
    if (!m_socket || !m_wasConnected)
        return std::nullopt;
    m_handedOver = m_bytesSent - m_socket->bytesToWrite();
    const std::optional<SendState> state =
        sendStateOf(m_socket->socketDescriptor(), m_handedOver, details);
    if (state && m_acknowledged)
        m_acknowledged = std::max(*m_acknowledged, m_handedOver - state->unacknowledged);
    if (state && state->segmentSize > 0)
        m_segmentSize = state->segmentSize;
    return state;
}

bool SocketEndpoint::sampleAcknowledged() {
    return sampleSending(false).has_value();
}

// What the assembler is told of the connection with a read. A read shorter than a segment that
// finds nothing held is given out at once, whatever the counters say, and only the segment size
// is looked at: the one last asked for is good for that, and the system is not asked again.
// The segment size is asked again with every longer read and every look of the send watch.
DeliveryAssembler::Connection SocketEndpoint::connectionForRead(qint64 size) {
    if (m_segmentSize > 0 && size < m_segmentSize && !m_assembler.deadline()) {
        DeliveryAssembler::Connection known;
        known.segmentSize = m_segmentSize;
        return known;
    }
    const DeliveryAssembler::Connection connection = connectionNow(m_socket);
    if (connection.segmentSize > 0)
        m_segmentSize = connection.segmentSize;
    return connection;
}

// Runs while some of what we sent is unacknowledged, or, where the system cannot tell, while
// some has not left the endpoint.
void SocketEndpoint::watchSending() {
    const std::optional<SendState> state = sampleSending();
    if (!m_socket || !m_wasConnected) {
        m_sendWatch->stop();
        return;
    }
    if (m_socket->bytesToWrite() == 0 && (!state || state->unacknowledged == 0)) {
        setUnacknowledgedBound(true);
        m_sendWatch->stop();
        return;
    }
    if (!state)
        return;
    setUnacknowledgedBound(!windowClosed(*state));
    if (goneBehindClosedWindow(*state, m_watchTimes)) {
        m_sendWatch->stop();
        emitEnding([this] { emit Error(wsa::timedOut, QStringLiteral("Connection timed out")); });
        // The socket tells of its end as a hang-up does, and the close follows the error.
        m_socket->abort();
    }
}

void SocketEndpoint::setUnacknowledgedBound(bool on) {
    const bool lifted = !on;
    if (lifted == m_boundLifted)
        return;
    m_boundLifted = lifted;
    boundUnacknowledged(m_socket->socketDescriptor(), on ? m_watchTimes.unacknowledgedBound : 0ms);
}

// An event that ends a conversation tells its handler what had become of what was sent.
void SocketEndpoint::emitEnding(std::function<void()> event) {
    emitAfterCall([this, event = std::move(event),
                   progress = SendProgress{m_bytesSent, m_acknowledged, m_handedOver}] {
        m_endingProgress = progress;
        const auto done = qScopeGuard([this] { m_endingProgress.reset(); });
        event();
    });
}

void SocketEndpoint::emitError(const SocketError& error) {
    emitAfterCall([this, error] { emit Error(error.number, error.description); });
}

// A turn of the event loop: what waits, while the turn has time for deliveries, and what the
// socket brings meanwhile; once none waits, the socket is read again.
void SocketEndpoint::emitQueued() {
    const bool afterDelivery = m_turn.any();
    m_turn.begin();
    while (!m_queued.empty()) {
        if (m_queued.front().delivery && !m_turn.fits(turnNow())) {
            postTurn();
            return;
        }
        const QueuedEvent event = std::move(m_queued.front());
        m_queued.pop_front();
        if (event.delivery)
            m_turn.delivering(turnNow());
        event.run();
    }
    readOnWithinTurn();
    if (deliveryQueued()) {
        postTurn();
        return;
    }
    // The turn after the last delivery reads on.
    if (m_turn.any()) {
        postTurn();
        return;
    }
    if (!afterDelivery)
        return;
    if (std::exchange(m_lostWhileWaiting, false)) {
        endConversation();
        return;
    }
    if (!m_socket)
        return;
    m_assembler.handled(now());
    if (m_socket->bytesAvailable() > 0)
        readIncoming(true);
    else
        armHoldTimer();
}

bool SocketEndpoint::deliveriesWait() const {
    return m_turn.any() || deliveryQueued();
}

bool SocketEndpoint::deliveryQueued() const {
    return std::any_of(m_queued.begin(), m_queued.end(),
                       [](const QueuedEvent& e) { return e.delivery; });
}

void SocketEndpoint::dropSocket() {
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    m_readBuffer = QByteArray();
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

#include "moc_SocketEndpoint.cpp"
