// SPDX-License-Identifier: GPL-3.0-or-later
#include "Benchmarks.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "platform/LogBox.h"
#include "platform/Runtime.h"
#include "platform/SocketEndpoint.h"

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

// The stream alternates S and A, so that however the reads cut it, every delivery starts with
// a kind and is shown: as a line said or as an action. The writer sends one chunk of it over
// and over; the benchmark keeps no copy of the stream.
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

// Whether the log, from `from` on, shows each delivery as its line, written out from the
// stream's pattern: "Default: " and the rest for an S, "Default " and the rest for an A.
bool logShowsEveryDelivery(const QString& log, qsizetype from,
                           const std::vector<qint64>& deliveries) {
    qsizetype at = from;
    qint64 streamAt = 0;
    for (const qint64 size : deliveries) {
        const QString head = streamByte(streamAt) == 'S' ? QStringLiteral("\r\nDefault: ")
                                                         : QStringLiteral("\r\nDefault ");
        if (QStringView(log).mid(at, head.size()) != head)
            return false;
        at += head.size();
        for (qint64 i = 1; i < size; ++i, ++at) {
            if (at >= log.size() || log[at] != QLatin1Char(streamByte(streamAt + i)))
                return false;
        }
        streamAt += size;
    }
    return at == log.size();
}

FloodRun stockFlood() {
    QProcess stock;
    stock.start(stockProgramPath(), {QStringLiteral("flood")});
    FloodRun run;
    if (!stock.waitForFinished(600000))
        return run;
    const QList<QByteArray> fields = stock.readAllStandardOutput().simplified().split(' ');
    if (fields.size() < 7)
        return run;
    run.seconds = fields[0].toDouble();
    run.stallMs = fields[1].toDouble();
    run.peakBytes = fields[2].toDouble();
    run.deliveries = fields[3].toDouble();
    run.shownBytes = fields[4].toDouble();
    run.unreadBytes = fields[5].toDouble();
    run.logExact = fields[6].toDouble();
    return run;
}

double floodRawSocket(const QByteArray& chunk) {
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

} // namespace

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
    const qsizetype logStart = chat.chathist->Text().size();

    std::vector<qint64> deliveries;
    qint64 read = 0;
    QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [&](qint64 bytes) {
        deliveries.push_back(bytes);
        read += bytes;
    });
    resetPeakResident();
    StallMeter stalls;
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    pour(peer, chunk, written);
    spinUntil([&] { return read >= floodBytes; }, 300000);
    (void)painted.waitUntilPainted();

    FloodRun run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.stallMs = stalls.longestMs();
    // The chunk the writer sends from is the benchmark's own.
    run.peakBytes = double(peakResidentBytes() - chunk.size());
    run.unreadBytes = double(floodBytes - read);
    run.deliveries = double(deliveries.size());
    run.shownBytes = double(read) - run.deliveries; // all but each delivery's kind
    run.logExact = logShowsEveryDelivery(chat.chathist->Text(), logStart, deliveries) ? 1 : 0;
    return run;
}

void benchFlood(Report& report) {
    const double megabytes = double(floodBytes) / 1e6;
    std::vector<double> program, stock, raw;
    FloodRun last, lastStock;
    double worstStall = 0;
    double worstStockStall = 0;
    for (int turn = 0; turn < 3; ++turn) {
        last = floodTheProgram();
        lastStock = stockFlood();
        program.push_back(megabytes / last.seconds);
        stock.push_back(lastStock.seconds > 0 ? megabytes / lastStock.seconds : 0);
        raw.push_back(megabytes / floodRawSocket(streamChunk()));
        worstStall = std::max(worstStall, last.stallMs);
        worstStockStall = std::max(worstStockStall, lastStock.stallMs);
    }
    report.figure("flood_mb_per_s", median(program), "MB/s", "every delivery shown");
    report.figure("flood_stock_mb_per_s", median(stock), "MB/s");
    report.figure("flood_raw_mb_per_s", median(raw), "MB/s");
    report.figure("flood_ingest_ratio", median(program) / median(raw), "x", "at least 0.1");
    report.figure("flood_vs_stock", median(program) / median(stock), "x");
    report.figure("flood_max_stall_ms", worstStall, "ms", "at most 20");
    report.figure("flood_stock_max_stall_ms", worstStockStall, "ms");
    report.figure("flood_peak_mb", last.peakBytes / 1e6, "MB");
    report.figure("flood_stock_peak_mb", lastStock.peakBytes / 1e6, "MB");
    report.figure("flood_shown_bytes", last.shownBytes, "B", "all but each delivery's kind");
    report.figure("flood_bytes_unread", last.unreadBytes, "B", "0");
    report.figure("flood_deliveries", last.deliveries, "");
    report.figure("flood_log_exact", last.logExact, "", "1");
    report.figure("flood_stock_log_exact", lastStock.logExact, "", "1");
}
