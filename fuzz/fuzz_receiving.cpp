// Feeds arbitrary bytes from a peer through the receiving path of one chat window: a real
// loopback connection, the endpoint's decoding, the message handling, the log and the caption.
//
// An input is a series of deliveries, each a length byte L followed by L + 1 bytes (fewer at
// the end of the input). Each delivery is written and read on its own before the next.
#include "chat/Form2.h"
#include "chat/LogLines.h"
#include "chat/Protocol.h"
#include "platform/LogBox.h"
#include "platform/Runtime.h"
#include "platform/SocketEndpoint.h"
#include "platform/WireDecoder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

template <typename Condition> void spinUntil(Condition condition) {
    const QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "the chat window stopped reading\n");
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// One application with one chat window, connected to a bare peer for the whole run.
struct Harness {
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    Runtime runtime;
    Form2 chat{QStringLiteral("Red"), runtime};
    QTcpSocket peer;
    std::vector<qint64> deliveries;
    qint64 raised = 0;

    Harness() {
        chat.show();
        chat.Winsock->setLocalPort(0);
        chat.Winsock->Listen();
        peer.connectToHost(QHostAddress::LocalHost, quint16(chat.Winsock->LocalPort()));
        spinUntil([this] { return chat.Winsock->State() == SocketEndpoint::Connected; });
        QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [this](qint64 bytes) {
            deliveries.push_back(bytes);
            raised += bytes;
        });
    }
};

Harness& harness() {
    static Harness* const instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new Harness;
    }();
    return *instance;
}

// What the log must hold after these deliveries: each decodes on its own and is one message.
QString expectedLog(const QByteArray& sent, const std::vector<qint64>& deliveries,
                    QString& peerNick) {
    QString log;
    qint64 at = 0;
    for (const qint64 size : deliveries) {
        WireDecoder decoder;
        QString text = decoder.decode(QByteArrayView(sent).sliced(at, size));
        text += decoder.finish();
        at += size;
        const Message message = takeApart(text);
        switch (message.kind) {
        case MessageKind::Announce:
            peerNick = message.payload;
            break;
        case MessageKind::Say:
            log += u"\r\n" + loglines::said(peerNick, message.payload);
            break;
        case MessageKind::Action:
            log += u"\r\n" + loglines::acted(peerNick, message.payload);
            break;
        case MessageKind::Rename:
            log += u"\r\n" + loglines::renamed(peerNick, message.payload);
            peerNick = message.payload;
            break;
        case MessageKind::Unknown:
            break;
        }
    }
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    h.chat.chathist->setText(QString());
    h.chat.OUNick = QStringLiteral("Default");
    h.chat.setCaption(captions::plain());
    h.deliveries.clear();
    const qint64 start = h.raised;

    QByteArray sent;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] + 1U, size - at - 1);
        ++at;
        if (length == 0)
            break;
        const QByteArray delivery(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
        sent += delivery;
        const qint64 target = h.chat.Winsock->BytesReceived() + delivery.size();
        h.peer.write(delivery);
        h.peer.flush();
        spinUntil([&] { return h.chat.Winsock->BytesReceived() >= target; });
    }
    // The last delivery may wait a moment for the rest of a character.
    spinUntil([&] { return h.raised - start >= sent.size(); });

    check(h.raised - start == sent.size(), "every byte read once");
    QString peerNick = QStringLiteral("Default");
    check(h.chat.chathist->Text() == expectedLog(sent, h.deliveries, peerNick),
          "the log holds what the deliveries make");
    check(h.chat.OUNick == peerNick, "the peer's name follows announce and rename");
    const bool named = h.chat.Caption() == captions::namingPeer(h.chat.OUNick);
    check(named || h.chat.Caption() == captions::plain(), "the caption names the peer or no one");
    return 0;
}
