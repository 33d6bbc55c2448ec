#include "Benchmarks.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "chat/ReceiveRule.h"
#include "platform/LogBox.h"
#include "platform/Runtime.h"
#include "platform/SocketEndpoint.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 floodBytes = 64LL * 1024 * 1024;
// What the writer lets queue up in its own buffer before it waits for the socket.
constexpr qint64 writeAhead = 1024 * 1024;

// Say messages of 100 bytes; the payload holds no capital letter, so a piece of a message that
// a delivery starts with is never taken for a message of its own.
QByteArray floodStream() {
    QByteArray message(100, 'x');
    message[0] = 'S';
    for (int i = 1; i < message.size(); ++i)
        message[i] = char('a' + i % 26);
    QByteArray stream;
    stream.reserve(floodBytes);
    while (stream.size() < floodBytes)
        stream += message;
    stream.truncate(floodBytes);
    return stream;
}

// Writes the stream as fast as the socket takes it.
void pour(QTcpSocket& socket, const QByteArray& stream, qint64& written) {
    const auto more = [&] {
        while (written < stream.size() && socket.bytesToWrite() < writeAhead) {
            const qint64 chunk = std::min<qint64>(256 * 1024, stream.size() - written);
            written += socket.write(stream.constData() + written, chunk);
        }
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

// What the log must show for deliveries of these sizes, by the program's own receive rule: the
// benchmark checks that the flood is read whole and in order, not the rule.
QString expectedLog(const QByteArray& stream, const std::vector<qint64>& deliveries) {
    QString log;
    qint64 at = 0;
    for (const qint64 size : deliveries) {
        const Received received =
            receive(QString::fromLatin1(stream.sliced(at, size)), QStringLiteral("Default"));
        if (received.line)
            log += u"\r\n" + *received.line;
        at += size;
    }
    return log;
}

struct Ingest {
    double seconds = 0;
    double stallMs = 0;
    qint64 unread = 0;
    qint64 peak = 0;
    bool logExact = false;
    qsizetype deliveries = 0;
};

Ingest floodTheProgram(const QByteArray& stream) {
    Runtime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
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
    pour(peer, stream, written);
    spinUntil([&] { return read >= stream.size(); }, 120000);

    Ingest result;
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.stallMs = stalls.longestMs();
    result.peak = peakResidentBytes();
    result.unread = stream.size() - read;
    result.deliveries = qsizetype(deliveries.size());
    result.logExact = chat.chathist->Text().mid(logStart) == expectedLog(stream, deliveries);
    return result;
}

double floodRawSocket(const QByteArray& stream) {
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
    pour(peer, stream, written);
    spinUntil([&] { return read >= stream.size(); }, 120000);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

void benchFlood(Report& report) {
    const QByteArray stream = floodStream();
    const double megabytes = double(stream.size()) / 1e6;
    std::vector<double> program;
    std::vector<double> raw;
    Ingest last;
    for (int turn = 0; turn < 3; ++turn) {
        last = floodTheProgram(stream);
        program.push_back(megabytes / last.seconds);
        raw.push_back(megabytes / floodRawSocket(stream));
    }
    report.figure("flood_mb_per_s", median(program), "MB/s");
    report.figure("flood_raw_mb_per_s", median(raw), "MB/s");
    report.figure("flood_ingest_ratio", median(program) / median(raw), "x", "at least 0.5");
    report.figure("flood_max_stall_ms", last.stallMs, "ms", "under 100");
    report.figure("flood_peak_mb", double(last.peak) / 1e6, "MB");
    report.figure("flood_bytes_unread", double(last.unread), "B", "0");
    report.figure("flood_deliveries", double(last.deliveries), "");
    report.figure("flood_log_exact", last.logExact ? 1 : 0, "", "1");
}
