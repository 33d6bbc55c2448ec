// SPDX-License-Identifier: GPL-3.0-or-later
// The flood: a peer that sends without a pause, against the program, the stock build and the raw
// socket.
#include "Benchmarks.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 floodBytes = 32LL * 1024 * 1024;
constexpr qint64 chunkBytes = 256 * 1024;
// What the writer lets queue up in its own buffer before it waits for the socket.
constexpr qint64 writeAhead = 1024 * 1024;

// The stream alternates S and A. The writer pours it without a pause, so the endpoint joins
// the reads into deliveries of at most its delivery limit, each part it cut off marked as
// continuing the one before; a delivery after a quiet moment starts a message of its own.
// However the reads fall, a delivery that starts a message starts with a kind, and either is
// shown. The writer sends one chunk of the stream over and over; the benchmark keeps no copy.
char streamByte(qint64 at) {
    return at % 2 == 0 ? 'S' : 'A';
}

QByteArray streamChunk() {
    QByteArray chunk(chunkBytes, 'S');
    for (qint64 i = 0; i < chunkBytes; ++i)
        chunk[i] = streamByte(i);
    return chunk;
}

// Writes floodBytes of the stream as fast as the socket takes it.
void pour(QTcpSocket& socket, const QByteArray& chunk, qint64& written) {
    const auto more = [&] {
        while (written < floodBytes && socket.bytesToWrite() < writeAhead)
            written += socket.write(chunk.constData(), std::min(chunkBytes, floodBytes - written));
    };
    QObject::connect(&socket, &QIODevice::bytesWritten, &socket, more);
    more();
}

// The longest time the event loop left a 1 ms timer waiting beyond its due time.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed() - 1'000'000);
            m_clock.start();
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// One delivery as the chat window was given it.
struct Delivery {
    qint64 bytes = 0;
    bool continues = false;
};

struct LogCheck {
    bool exact = false;
    // Characters of the stream that the log shows where they belong, up to the first mistake.
    qint64 shownBytes = 0;
};

// Whether the log, from `from` on, shows each delivery as its line, written out from the
// stream's pattern: a delivery that starts a message shows "Default: " and the rest for an S,
// "Default " and the rest for an A; a delivery that continues one shows the same head as the
// message it continues, followed by the whole delivery.
LogCheck checkLog(const QString& log, qsizetype from, const std::vector<Delivery>& deliveries) {
    LogCheck check;
    qsizetype at = from;
    qint64 streamAt = 0;
    char kind = 0;
    for (const Delivery& delivery : deliveries) {
        qint64 textFrom = 0;
        if (!delivery.continues) {
            kind = streamByte(streamAt);
            textFrom = 1;
        } else if (kind == 0) {
            return check; // nothing to continue
        }
        const QString head =
            kind == 'S' ? QStringLiteral("\r\nDefault: ") : QStringLiteral("\r\nDefault ");
        if (QStringView(log).mid(at, head.size()) != head)
            return check;
        at += head.size();
        for (qint64 i = textFrom; i < delivery.bytes; ++i, ++at, ++check.shownBytes) {
            if (at >= log.size() || log[at] != QLatin1Char(streamByte(streamAt + i)))
                return check;
        }
        streamAt += delivery.bytes;
    }
    check.exact = at == log.size();
    return check;
}

} // namespace

double floodRawSocketSeconds() {
    const QByteArray chunk = streamChunk();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    spinUntil([&] { return server.hasPendingConnections(); });
    QTcpSocket* reader = server.nextPendingConnection();
    qint64 read = 0;
    QObject::connect(reader, &QIODevice::readyRead, reader,
                     [&] { read += reader->readAll().size(); });
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    pour(peer, chunk, written);
    spinUntil([&] { return read >= floodBytes; }, 120000);
    return double(timer.nsecsElapsed()) / 1e9;
}

FloodRun floodTheProgram() {
    const QByteArray chunk = streamChunk();
    Runtime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    const PaintWatch<LogBox> painted(*chat.chathist);
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(chat.Winsock->LocalPort()));
    spinUntil([&] { return chat.Winsock->State() == SocketEndpoint::Connected; });
    spinUntil([&] { return peer.bytesAvailable() > 0; });
    peer.readAll();
    const qsizetype logStart = chat.chathist->TextLength();

    std::vector<Delivery> deliveries;
    qint64 read = 0;
    // Connected after the window's own handler: the endpoint still tells of this delivery.
    QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [&](qint64 bytes) {
        deliveries.push_back({bytes, chat.Winsock->ContinuesLastDelivery()});
        read += bytes;
    });
    const qint64 receivedBefore = chat.Winsock->BytesReceived();
    resetPeakResident();
    StallMeter stalls;
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    pour(peer, chunk, written);
    // The endpoint holds the last part until the peer has been quiet for a moment: the time
    // from the last byte's arrival to the last part's being given out is that wait. The
    // arrival is seen when the event loop next returns here, so the wait is if anything
    // taken as shorter than it was.
    qint64 allReceivedNs = -1;
    spinUntil(
        [&] {
            if (allReceivedNs < 0 && chat.Winsock->BytesReceived() - receivedBefore >= floodBytes)
                allReceivedNs = timer.nsecsElapsed();
            return read >= floodBytes;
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
    // The chunk the writer sends from is the benchmark's own.
    run.peakBytes = double(peakResidentBytes() - chunk.size());
    run.unreadBytes = double(floodBytes - read);
    run.deliveries = double(deliveries.size());
    run.continued = double(std::ranges::count_if(deliveries, &Delivery::continues));
    const LogCheck check = checkLog(chat.chathist->Text(), logStart, deliveries);
    run.shownBytes = double(check.shownBytes);
    run.logExact = check.exact ? 1 : 0;
    return run;
}

namespace {

// What every flood of a run shows together: the worst of each, so that one turn that went wrong
// is not hidden behind the others.
struct FloodWorst {
    double stallMs = 0;
    double peakBytes = 0;
    double unreadBytes = 0;
    double logExact = 1;

    void add(const FloodRun& run) {
        stallMs = std::max(stallMs, run.stallMs);
        peakBytes = std::max(peakBytes, run.peakBytes);
        unreadBytes = std::max(unreadBytes, run.unreadBytes);
        logExact = std::min(logExact, run.logExact);
    }
};

// One flood in a fresh process of the program or of the stock build.
FloodRun floodInProcess(const QString& program) {
    QProcess turn;
    turn.start(program, {QStringLiteral("flood")});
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

double rawFloodInProcess() {
    QProcess turn;
    turn.start(turnProgramPath(), {QStringLiteral("raw")});
    if (!turn.waitForFinished(300000))
        return 0;
    return turn.readAllStandardOutput().trimmed().toDouble();
}

double rate(double seconds) {
    return seconds > 0 ? double(floodBytes) / 1e6 / seconds : 0;
}

} // namespace

void benchFlood(Report& report) {
    // Every flood in a fresh process, the program's, the stock build's and the bare socket's
    // alike, and the three in turn, each turn begun by the next of them, so that each ratio
    // divides figures that saw the same moment of the machine: the bare socket's rate moved by
    // almost half from one run to another.
    constexpr int turns = 5;
    std::vector<double> program, stock, raw, programWhole, stockWhole, ingest, lastPartWait,
        stockLastPartWait;
    FloodRun last, lastStock;
    FloodWorst worst, worstStock;
    for (int turn = 0; turn < turns; ++turn) {
        double rawSeconds = 0;
        for (int step = 0; step < 3; ++step) {
            switch ((turn + step) % 3) {
            case 0:
                last = floodInProcess(turnProgramPath());
                break;
            case 1:
                lastStock = floodInProcess(stockProgramPath());
                break;
            default:
                rawSeconds = rawFloodInProcess();
                break;
            }
        }
        program.push_back(rate(last.seconds));
        stock.push_back(rate(lastStock.seconds));
        programWhole.push_back(rate(last.wholeSeconds));
        stockWhole.push_back(rate(lastStock.wholeSeconds));
        raw.push_back(rate(rawSeconds));
        ingest.push_back(raw.back() > 0 ? programWhole.back() / raw.back() : 0);
        lastPartWait.push_back(last.lastPartWaitMs);
        stockLastPartWait.push_back(lastStock.lastPartWaitMs);
        worst.add(last);
        worstStock.add(lastStock);
    }
    report.figure("flood_whole_mb_per_s", median(programWhole), "MB/s",
                  "every delivery shown, the last part's wait counted");
    report.figure("flood_stock_whole_mb_per_s", median(stockWhole), "MB/s");
    report.figure("flood_mb_per_s", median(program), "MB/s", "the same less the last part's wait");
    report.figure("flood_stock_mb_per_s", median(stock), "MB/s");
    report.figure("flood_raw_mb_per_s", median(raw), "MB/s");
    report.figure("flood_raw_lowest_mb_per_s", *std::ranges::min_element(raw), "MB/s");
    report.figure("flood_raw_highest_mb_per_s", *std::ranges::max_element(raw), "MB/s");
    report.figure("flood_ingest_ratio", median(ingest), "x",
                  "at least 0.1 (each turn's whole flood over its own bare socket)");
    report.figure("flood_ingest_ratio_lowest", *std::ranges::min_element(ingest), "x");
    report.figure("flood_vs_stock", median(programWhole) / median(stockWhole), "x");
    report.figure("flood_max_stall_ms", worst.stallMs, "ms", "at most 20");
    report.figure("flood_stock_max_stall_ms", worstStock.stallMs, "ms");
    report.figure("flood_last_part_wait_ms", median(lastPartWait), "ms");
    report.figure("flood_stock_last_part_wait_ms", median(stockLastPartWait), "ms");
    report.figure("flood_peak_mb", worst.peakBytes / 1e6, "MB");
    report.figure("flood_stock_peak_mb", worstStock.peakBytes / 1e6, "MB");
    report.figure("flood_shown_bytes", last.shownBytes, "B", "all but each message's kind");
    report.figure("flood_bytes_unread", worst.unreadBytes, "B", "0");
    report.figure("flood_stock_bytes_unread", worstStock.unreadBytes, "B", "0");
    report.figure("flood_deliveries", last.deliveries, "");
    report.figure("flood_continued_deliveries", last.continued, "");
    report.figure("flood_log_exact", worst.logExact, "", "1");
    report.figure("flood_stock_log_exact", worstStock.logExact, "", "1");
}
