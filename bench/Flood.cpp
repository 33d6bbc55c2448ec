// SPDX-License-Identifier: GPL-3.0-or-later
// The flood: a peer in another process that sends chat without a pause, against the program
// and against the loopback's own rate to a bare reader.
#include "Benchmarks.h"
#include "ChatText.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "StallMeter.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 floodBytes = 32LL * 1024 * 1024;

// The stream a payload names: chat lines in one of three scripts, or one long message of words.
QByteArray floodStream(const QString& payload) {
    if (payload == u"long")
        return longSay(floodBytes);
    const Script script = payload == u"cyrillic" ? Script::Cyrillic
                          : payload == u"cjk"    ? Script::Cjk
                                                 : Script::Latin;
    return sayMessages(floodBytes, script);
}

// One delivery as the chat window was given it.
struct Delivery {
    qint64 bytes = 0;
    bool continues = false;
};

struct LogCheck {
    bool exact = false;
    // Characters of the stream that the log shows where they belong, up to the first mistake.
    qint64 shownCharacters = 0;
};

// Whether the log, from `from` on, shows each delivery as its line, worked out from the stream
// and the deliveries alone: a delivery that starts a message shows "Default: " and the rest for
// an S, "Default " and the rest for an A, nothing for another kind; a delivery that continues
// one shows the same head as the message it continues, followed by the whole delivery. The
// endpoint cuts deliveries between characters.
LogCheck checkLog(const QString& log, qsizetype from, const QByteArray& stream,
                  const std::vector<Delivery>& deliveries) {
    LogCheck check;
    qsizetype at = from;
    qint64 streamAt = 0;
    char kind = 0;
    for (const Delivery& delivery : deliveries) {
        qint64 textFrom = 0;
        if (!delivery.continues) {
            kind = stream[streamAt];
            textFrom = 1;
        }
        if (kind == 'S' || kind == 'A') {
            const QString head =
                kind == 'S' ? QStringLiteral("\r\nDefault: ") : QStringLiteral("\r\nDefault ");
            const QString text =
                QString::fromUtf8(stream.mid(streamAt + textFrom, delivery.bytes - textFrom));
            if (QStringView(log).mid(at, head.size()) != head)
                return check;
            at += head.size();
            const QStringView shown = QStringView(log).mid(at, text.size());
            for (qsizetype i = 0; i < text.size(); ++i, ++check.shownCharacters) {
                if (i >= shown.size() || shown[i] != text[i])
                    return check;
            }
            at += text.size();
        } else if (kind == 'N' || kind == 'n') {
            return check; // a rename in the middle of the flood: not worked out here
        }
        streamAt += delivery.bytes;
    }
    check.exact = at == log.size() && streamAt == stream.size();
    return check;
}

#if defined(Q_OS_UNIX)

int listenOnLoopback(quint16& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

#endif

// The peer, in a process of its own, that pours the payload into the port.
void startPeer(QProcess& peer, quint16 port, const QString& payload) {
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.start(turnProgramPath(), {QStringLiteral("pour"), QString::number(port), payload});
    (void)peer.waitForStarted(10000);
}

} // namespace

int pourFlood(quint16 port, const QString& payload) {
#if defined(Q_OS_UNIX)
    const QByteArray stream = floodStream(payload);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    // The far end speaks first, as the program announces itself: then the peer pours.
    char first[256];
    if (::recv(socket, first, sizeof first, 0) <= 0)
        return 1;
    for (qint64 sent = 0; sent < stream.size();) {
        const ssize_t now =
            ::send(socket, stream.constData() + sent,
                   std::size_t(std::min<qint64>(stream.size() - sent, 1024 * 1024)), MSG_NOSIGNAL);
        if (now <= 0)
            return 1;
        sent += now;
    }
    // Open until the far end is done with it: a close would end the program's conversation.
    while (::recv(socket, first, sizeof first, 0) > 0) {
    }
    ::close(socket);
    return 0;
#else
    Q_UNUSED(port);
    Q_UNUSED(payload);
    return 1;
#endif
}

double loopbackReadSeconds(const QString& payload) {
#if defined(Q_OS_UNIX)
    const qint64 expected = floodStream(payload).size();
    quint16 port = 0;
    const int listener = listenOnLoopback(port);
    if (listener < 0)
        return 0;
    QProcess peer;
    startPeer(peer, port, payload);
    const int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (reader < 0)
        return 0;
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    (void)::send(reader, "N", 1, MSG_NOSIGNAL);
    qint64 read = 0;
    while (read < expected) {
        const ssize_t now = ::recv(reader, buffer.data(), std::size_t(buffer.size()), 0);
        if (now <= 0)
            break;
        read += now;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(reader);
    peer.waitForFinished(10000);
    return read >= expected ? seconds : 0;
#else
    Q_UNUSED(payload);
    return 0;
#endif
}

FloodRun floodTheProgram(const QString& payload) {
    const QByteArray stream = floodStream(payload);
    Runtime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    const PaintWatch<LogBox> painted(*chat.chathist);
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    std::vector<Delivery> deliveries;
    qint64 read = 0;
    // Connected after the window's own handlers: the endpoint still tells of this delivery.
    QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [&](qint64 bytes) {
        deliveries.push_back({bytes, chat.Winsock->ContinuesLastDelivery()});
        read += bytes;
    });
    // The window takes the call and announces itself; the peer pours once it has that.
    QElapsedTimer timer;
    qsizetype logStart = -1;
    qint64 receivedBefore = 0;
    QObject::connect(chat.Winsock, &SocketEndpoint::ConnectionRequest, &chat, [&] {
        logStart = chat.chathist->TextLength();
        receivedBefore = chat.Winsock->BytesReceived();
        timer.start();
    });
    resetPeakResident();
    StallMeter stalls;
    QProcess peer;
    startPeer(peer, quint16(chat.Winsock->LocalPort()), payload);
    // Starting the peer's process is the benchmark's own wait, not the program's.
    stalls.restart();
    spinUntil([&] { return logStart >= 0; });
    // The endpoint holds the last part until the peer has been quiet for a moment: the time
    // from the last byte's arrival to the last part's being given out is that wait. The
    // arrival is seen when the event loop next returns here, so the wait is if anything
    // taken as shorter than it was.
    qint64 allReceivedNs = -1;
    spinUntil(
        [&] {
            if (allReceivedNs < 0 &&
                chat.Winsock->BytesReceived() - receivedBefore >= stream.size())
                allReceivedNs = timer.nsecsElapsed();
            return read >= stream.size();
        },
        300000);
    const qint64 allDeliveredNs = timer.nsecsElapsed();
    (void)painted.waitUntilPainted();
    const qint64 allPaintedNs = timer.nsecsElapsed();

    FloodRun run;
    const qint64 quietWaitNs = allReceivedNs < 0 ? 0 : allDeliveredNs - allReceivedNs;
    run.wholeSeconds = double(allPaintedNs) / 1e9;
    run.seconds = double(allPaintedNs - quietWaitNs) / 1e9;
    run.stallMs = stalls.longestMs();
    run.lastPartWaitMs = double(quietWaitNs) / 1e6;
    // The stream is the benchmark's own copy, kept to check the log with.
    run.peakBytes = double(peakResidentBytes() - stream.size());
    run.unreadBytes = double(stream.size() - read);
    run.deliveries = double(deliveries.size());
    run.continued = double(std::ranges::count_if(deliveries, &Delivery::continues));
    const LogCheck check = checkLog(chat.chathist->Text(), logStart, stream, deliveries);
    run.shownBytes = double(check.shownCharacters);
    run.logExact = check.exact ? 1 : 0;
    chat.Winsock->Close();
    peer.waitForFinished(10000);
    return run;
}

namespace {

// One flood in a fresh process of the program.
FloodRun floodInProcess(const QString& payload) {
    QProcess turn;
    turn.start(turnProgramPath(), {QStringLiteral("flood"), payload});
    FloodRun run;
    // Until the process tells otherwise, nothing reached its log.
    run.unreadBytes = double(floodBytes);
    if (!turn.waitForFinished(600000))
        return run;
    const QList<QByteArray> fields = turn.readAllStandardOutput().simplified().split(' ');
    if (fields.size() < 10)
        return run;
    run.seconds = fields[0].toDouble();
    run.wholeSeconds = fields[9].toDouble();
    run.stallMs = fields[1].toDouble();
    run.peakBytes = fields[2].toDouble();
    run.deliveries = fields[3].toDouble();
    run.shownBytes = fields[4].toDouble();
    run.unreadBytes = fields[5].toDouble();
    run.continued = fields[6].toDouble();
    run.logExact = fields[7].toDouble();
    run.lastPartWaitMs = fields[8].toDouble();
    return run;
}

double loopbackInProcess(const QString& payload) {
    QProcess turn;
    turn.start(turnProgramPath(), {QStringLiteral("loopback"), payload});
    if (!turn.waitForFinished(300000))
        return 0;
    return turn.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

void benchFlood(Report& report) {
    double worstStall = 0;
    const struct {
        const char* name;
        const char* what;
    } rows[] = {
        {"lines", "chat lines, one Say after another"},
        {"cyrillic", "the same in Russian"},
        {"cjk", "the same in Chinese and Japanese"},
        {"long", "one message of English words"},
    };
    for (const auto& row : rows) {
        const QString payload = QString::fromLatin1(row.name);
        const double bytes = double(floodStream(payload).size());
        // Every flood in a fresh process, the program's and the bare reader's in turn, each turn
        // begun by the other, so that each ratio divides figures that saw the same moment of
        // the machine.
        constexpr int turns = 5;
        std::vector<double> program, programWhole, loopback, ingest;
        double stall = 0, peak = 0, unread = 0, exact = 1, continued = 0, waitMs = 0;
        for (int turn = 0; turn < turns; ++turn) {
            FloodRun run;
            double loopbackSeconds = 0;
            for (int step = 0; step < 2; ++step) {
                if ((turn + step) % 2 == 0)
                    run = floodInProcess(payload);
                else
                    loopbackSeconds = loopbackInProcess(payload);
            }
            const auto rate = [&](double seconds) {
                return seconds > 0 ? bytes / 1e6 / seconds : 0;
            };
            program.push_back(rate(run.seconds));
            programWhole.push_back(rate(run.wholeSeconds));
            loopback.push_back(rate(loopbackSeconds));
            ingest.push_back(loopback.back() > 0 ? programWhole.back() / loopback.back() : 0);
            stall = std::max(stall, run.stallMs);
            peak = std::max(peak, run.peakBytes);
            unread = std::max(unread, run.unreadBytes);
            exact = std::min(exact, run.logExact);
            continued = run.continued;
            waitMs = std::max(waitMs, run.lastPartWaitMs);
        }
        worstStall = std::max(worstStall, stall);
        const QByteArray name = row.name;
        const auto figure = [&](const QByteArray& prefix, double value, const char* unit,
                                const char* goal = "") {
            report.figure(QByteArray(prefix + "_" + name).constData(), value, unit, goal);
        };
        figure("flood_mb_per_s", median(programWhole), "MB/s", row.what);
        figure("flood_less_wait_mb_per_s", median(program), "MB/s");
        figure("flood_loopback_mb_per_s", median(loopback), "MB/s",
               "floor: a bare reader in another process");
        figure("flood_ingest_vs_loopback", median(ingest), "x", "at least 0.1");
        figure("flood_ingest_vs_loopback_lowest", *std::ranges::min_element(ingest), "x");
        figure("flood_max_stall_ms", stall, "ms", "at most 20");
        figure("flood_last_part_wait_ms", waitMs, "ms");
        figure("flood_peak_mb", peak / 1e6, "MB");
        figure("flood_continued_deliveries", continued, "");
        figure("flood_bytes_unread", unread, "B", "0");
        figure("flood_log_exact", exact, "", "1");
    }
    report.figure("flood_max_stall_ms", worstStall, "ms", "at most 20, the worst of every row");
}
