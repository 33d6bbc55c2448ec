// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes from a peer through the receiving path of one chat window: a real
// loopback connection, the endpoint's decoding, the message handling, the log and the caption.
//
// An input is a series of deliveries, each a length byte L followed by L + 1 bytes (fewer at
// the end of the input). Each delivery is written and read on its own before the next.
#include "ShownWindows.h"
#include "SpinUntil.h"
#include "chat/ContinuationRule.h"
#include "chat/Form2.h"
#include "chat/Protocol.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/endpoint/WireDecoder.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"

#include <QApplication>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

template <typename Condition> void waitFor(Condition condition) {
    if (!spinUntil(condition, 10000)) {
        std::fprintf(stderr, "the chat window stopped reading\n");
        std::abort();
    }
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

ContinuationRule::Time now() {
    return std::chrono::duration_cast<ContinuationRule::Time>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// One delivery as the chat window was given it, and when.
struct Delivery {
    qint64 bytes = 0;
    ContinuationRule::Time at{};
};

// One application with one chat window, connected to a bare peer for the whole run.
struct Harness {
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    Runtime runtime;
    Form2 chat{QStringLiteral("Red"), runtime};
    QTcpSocket peer;
    std::vector<Delivery> deliveries;
    qint64 raised = 0;

    Harness() {
        chat.show();
        chat.Winsock->setLocalPort(0);
        chat.Winsock->Listen();
        peer.connectToHost(QHostAddress::LocalHost, quint16(chat.Winsock->LocalPort()));
        waitFor([this] { return chat.Winsock->State() == SocketEndpoint::Connected; });
        QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [this](qint64 bytes) {
            deliveries.push_back({bytes, now()});
            raised += bytes;
        });
    }
};

Harness& harness() {
    static Harness* const instance = new Harness;
    return *instance;
}

// What the chat window must show after these deliveries, worked out apart from the program:
// each delivery decodes on its own and is one message, told by its first character, or, when
// that is no kind and it came soon after a line, the rest of that line. Names need no cutting
// here: a delivery of at most 256 bytes holds a shorter name than the program ever cuts.
struct Expected {
    QString peerNick = QStringLiteral("Default");
    QString log;
    ContinuationRule rule;

    void take(const QString& text, ContinuationRule::Time at) {
        if (text.isEmpty())
            return;
        // Loopback's round trip is far below the shortest wait for a line's rest.
        if (const auto continuing = rule.continues(text, at, std::chrono::microseconds(0))) {
            log += u"\r\n" + peerNick + (*continuing == MessageKind::Say ? u": " : u" ") + text;
            rule.took(*continuing, at);
            return;
        }
        rule.took(kindOf(text), at);
        const QString rest = text.mid(1);
        if (text[0] == u'N') {
            peerNick = rest;
        } else if (text[0] == u'S') {
            log += u"\r\n" + peerNick + u": " + rest;
        } else if (text[0] == u'A') {
            log += u"\r\n" + peerNick + u' ' + rest;
        } else if (text[0] == u'n') {
            log += u"\r\n[#] " + peerNick + u" has changed his/her name to " + rest;
            peerNick = rest;
        }
    }
};

Expected expected(const QByteArray& sent, const std::vector<Delivery>& deliveries) {
    Expected model;
    qint64 at = 0;
    for (const Delivery& delivery : deliveries) {
        WireDecoder decoder;
        QString text;
        decoder.decodeAppending(QByteArrayView(sent).sliced(at, delivery.bytes), text);
        text += decoder.finish();
        at += delivery.bytes;
        model.take(text, delivery.at);
    }
    return model;
}

// Every way of decoding gives the same text as the one character by character, the bytes
// taken in the pieces they were sent in.
void checkDecodingPaths(const QByteArray& sent, const std::vector<qsizetype>& pieces) {
    const auto decoded = [&](WireDecoder::Path path) -> QString {
        WireDecoder decoder(path);
        QString text;
        qsizetype at = 0;
        for (const qsizetype piece : pieces) {
            decoder.decodeAppending(QByteArrayView(sent).sliced(at, piece), text);
            at += piece;
        }
        return text + decoder.finish();
    };
    const QString byCharacter = decoded(WireDecoder::Path::Scalar);
    for (const WireDecoder::Path path : WireDecoder::paths())
        check(decoded(path) == byCharacter, "every way of decoding gives the same text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    h.chat.chathist->setText(QString());
    h.chat.setCaption(QStringLiteral("Tandavox"));
    // An announce begins every input, so that no line of the input before goes on into this one.
    const QByteArray announce = "NDefault";
    const qint64 announced = h.raised + announce.size();
    h.peer.write(announce);
    h.peer.flush();
    waitFor([&] { return h.raised >= announced; });
    h.deliveries.clear();
    const qint64 start = h.raised;

    QByteArray sent;
    std::vector<qsizetype> pieces;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] + 1U, size - at - 1);
        ++at;
        if (length == 0)
            break;
        const QByteArray delivery(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
        sent += delivery;
        pieces.push_back(delivery.size());
        const qint64 target = h.chat.Winsock->BytesReceived() + delivery.size();
        h.peer.write(delivery);
        h.peer.flush();
        waitFor([&] { return h.chat.Winsock->BytesReceived() >= target; });
    }
    checkDecodingPaths(sent, pieces);
    // The last delivery may wait a moment for the rest of a character.
    waitFor([&] { return h.raised - start >= sent.size(); });

    check(h.raised - start == sent.size(), "every byte read once");
    const Expected model = expected(sent, h.deliveries);
    check(h.chat.chathist->Text() == model.log, "the log holds what the deliveries make");
    check(h.chat.OUNick == model.peerNick, "the peer's name follows announce and rename");
    const bool named = shownCaption(h.chat) == model.peerNick + u" - Tandavox";
    check(named || shownCaption(h.chat) == u"Tandavox", "the caption names the peer or no one");
    return 0;
}
