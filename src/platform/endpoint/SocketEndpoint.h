// SPDX-License-Identifier: GPL-3.0-or-later
// The socket endpoint: one TCP conversation, its events and its text.
#pragma once

#include "platform/endpoint/DeliveryAssembler.h"
#include "platform/endpoint/LinkWatch.h"
#include "platform/endpoint/SocketErrors.h"
#include "platform/endpoint/TurnBudget.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// One TCP endpoint: it listens and accepts one caller, or connects to one host, and carries
// text both ways. Every operation returns at once; outcomes arrive later as signals, on the
// thread that runs the windows. A failure is always signalled as Error, never thrown. Whatever
// happens inside a call (a failure, a connection made, a close) is signalled only after the
// calling handler has returned, in the order it happened.
class SocketEndpoint final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocketEndpoint)

public:
    enum StateValue {
        Closed = 0,
        Listening = 2,
        ResolvingHost = 4,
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
    void setRemotePort(int port) { m_remotePort = port; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }

    // Listens on LocalPort on every interface, IPv4 and IPv6; port 0 picks a free port, which
    // LocalPort then tells. An endpoint that is not closed is closed first.
    void Listen();
    // Connects to RemoteHost, an address or a name whose addresses are tried in turn, on
    // RemotePort. An endpoint that is not closed is closed first.
    void Connect();
    // Connects this endpoint to the caller of a ConnectionRequest, from inside its handler.
    void Accept(long requestID);
    // Sends the text as UTF-8 in one write, at once. A peer that reads nothing can hold at most
    // sendQueueLimit bytes: past that the text is refused whole, with an Error. Returns whether
    // the text was taken, so that the caller can keep what was refused.
    bool SendData(const QString& text);
    static constexpr qint64 sendQueueLimit = 16 * 1024 * 1024;
    // Whether the text is short enough for SendData to take it when nothing is queued.
    static bool fitsOneSend(QStringView text);
    // Moves all text received and not yet read into the variable.
    void GetData(QString& text);
    // Whether the current DataArrival's text goes on with the one before: a send larger than
    // the largest delivery comes in parts, and every part after the first says so.
    bool ContinuesLastDelivery() const { return m_continues; }
    // The connection's round trip as the system measures it; 0 where it cannot tell.
    std::chrono::microseconds RoundTrip() const;
    // The largest delivery, in bytes on the wire.
    static qsizetype deliveryLimit() { return DeliveryAssembler::Limits{}.sizeBound; }
    // What had become of the bytes sent in a conversation when it ended.
    struct SendProgress {
        // Bytes SendData took in the conversation, the Announce message's among them.
        qint64 sent = 0;
        // Of those, how many the peer's system had acknowledged when last asked, where the
        // system tells; a peer's system acknowledges what reached it, read or not.
        std::optional<qint64> acknowledged;
        // Of those, how many had left the endpoint's own buffer for the system's.
        qint64 handedOver = 0;
    };
    // Bytes SendData has taken since the conversation began, and how many of them the peer's
    // system is known to have acknowledged, as last asked; nothing where the system cannot tell.
    qint64 BytesSent() const { return m_bytesSent; }
    std::optional<qint64> BytesAcknowledged() const { return m_acknowledged; }
    // Inside the handler of an Error or a Close that ended a conversation: what had become of
    // what was sent. Nothing in any other handler.
    const std::optional<SendProgress>& EndingProgress() const { return m_endingProgress; }
    // Stops listening, abandons an attempt or drops the connection; the endpoint can start again.
    void Close();
    // The same, and tells why with Error once the calling handler has returned: for a caller
    // that ends the conversation because of what it brought.
    void CloseWithError(const SocketError& error);

    // The most of the peer's data that one read takes: a flood is read in pieces of this size,
    // and while they wait to be given out the peer waits, as the system's own window fills.
    static constexpr qint64 readBufferSize = 1024 * 1024;
    // The most the endpoint holds of the peer's data at once, in bytes of memory: what the
    // socket holds, the text of one read's deliveries, a delivery being put together and one
    // not yet read, each character two bytes.
    static qint64 heldBytesBound() { return readBufferSize * 3 + 4 * deliveryLimit(); }

    // For the tests, the benchmarks and the fuzzer, which wait on what has come in:
    // How many bytes have come from the peers since the endpoint was made; some may still
    // wait, as part of a send not yet complete, to be given out with the rest.
    qint64 BytesReceived() const { return m_bytesReceived; }

signals:
    // A caller is waiting; unless the handler accepts it, it is dropped when the handler returns.
    void ConnectionRequest(long requestID);
    void ConnectEvent();
    // The connection ended from the other side or through the network.
    void CloseEvent();
    void Error(int number, const QString& description);
    // Deliveries share a turn of the event loop only while the turn stays short; while one
    // waits for the next turn, the socket is not read.
    void DataArrival(qint64 bytesTotal);

private:
    void setState(StateValue state) { m_state = state; }
    void takeCallers();
    void adopt(QTcpSocket* socket);
    void readIncoming(bool fromSystem = false);
    qint64 readSocket(bool fromSystem);
    void readOnWithinTurn();
    void emitDeliveries(std::vector<DeliveryAssembler::Delivery> deliveries);
    void emitHeldDelivery();
    void armHoldTimer();
    void connectionLost();
    void socketFailed(const SocketError& error, bool peerClosed);
    void watchConnection();
    std::optional<SendState> sampleSending(bool details = true);
    bool sampleAcknowledged();
    DeliveryAssembler::Connection connectionForRead(qint64 size);
    void watchSending();
    void setUnacknowledgedBound(bool on);
    void emitEnding(std::function<void()> event);
    auto enterCall();
    void emitAfterCall(std::function<void()> event, bool delivery = false);
    void emitError(const SocketError& error);
    void postTurn();
    void emitQueued();
    bool deliveriesWait() const;
    bool deliveryQueued() const;
    void endConversation();
    void dropSocket();
    template <typename Step> void withinMemory(Step step);

    // Made when first needed.
    QTcpServer* m_server = nullptr;
    QTcpSocket* m_socket = nullptr;
    std::map<long, QTcpSocket*> m_callers;
    long m_lastRequestID = 0;
    DeliveryAssembler m_assembler;
    // What each read of the socket is read into, kept while the conversation lasts.
    QByteArray m_readBuffer;
    QString m_received;
    bool m_continues = false;
    // Counts the conversations closed, so that no delivery of one outlives its closing.
    quint64 m_closings = 0;
    // Wakes the assembler when what it holds has waited long enough.
    QTimer* m_holdTimer = nullptr;
    qint64 m_bytesReceived = 0;
    // Of the conversation: what SendData took, how much of it the peer is known to have
    // acknowledged and how much had left the endpoint, as last asked.
    qint64 m_bytesSent = 0;
    std::optional<qint64> m_acknowledged;
    qint64 m_handedOver = 0;
    std::optional<SendProgress> m_endingProgress;
    // Whether the system was asked about what we sent as the connection ended.
    bool m_endSampled = false;
    LinkWatchTimes m_watchTimes;
    // Asks the system about what we sent while some of it is unacknowledged, and only then.
    QTimer* m_sendWatch = nullptr;
    bool m_boundLifted = false;
    // The most the system puts in one segment, as last asked; 0 before it is first asked.
    qsizetype m_segmentSize = 0;
    // Events that happened inside a call, waiting for the calling handler to return, and
    // deliveries waiting for a turn of the event loop of their own.
    struct QueuedEvent {
        std::function<void()> run;
        bool delivery = false;
    };
    std::deque<QueuedEvent> m_queued;
    // The deliveries given out in this turn of the event loop: once it has taken its time, the
    // next one waits for the next turn, and the socket is not read until none waits.
    TurnBudget m_turn;
    // Gives out what waits, a turn of the event loop later.
    QTimer* m_turnTimer = nullptr;
    // The peer hung up while deliveries waited: the rest is read after them.
    bool m_lostWhileWaiting = false;
    int m_callDepth = 0;
    StateValue m_state = Closed;
    int m_localPort = 0;
    int m_remotePort = 0;
    QString m_remoteHost;
    bool m_wasConnected = false;
};
