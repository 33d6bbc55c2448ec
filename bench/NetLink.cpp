// SPDX-License-Identifier: GPL-3.0-or-later
// Over a real link at 2 Mbit/s: how many sends arrive whole, and how much the program adds to
// a short message's way against a bare socket on the same link.
#include "Benchmarks.h"
#include "RealLink.h"
#include "Report.h"
#include "chat/Form2.h"
#include "platform/toolkit/Button.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int programPort = 8000;
constexpr int rawPort = 8001;
constexpr int stamps = 200;
constexpr qsizetype stampedSize = 100;

double millisecondsSince(qint64 stampNs) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return double(std::chrono::nanoseconds(now).count() - stampNs) / 1e6;
}

// The moment a stamped message was sent, from its text after the kind character.
qint64 stampOf(QStringView text) {
    return text.left(text.indexOf(u' ')).toLongLong();
}

double wholeFraction(const RealLink& link) {
    const QList<qsizetype> sizes{1,    10,    100,   1000,   1448,   2000,
                                 5000, 10000, 30000, 100000, 300000, 1048576};
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    const std::optional<QStringList> lines = link.linesShown(setup, 500, sizes);
    if (!lines)
        return 0;
    int whole = 0;
    for (int i = 0; i < sizes.size(); ++i)
        whole += lines->contains(RealLink::expectedLine(i, sizes[i])) ? 1 : 0;
    return double(whole) / double(sizes.size());
}

// Reads the stamped messages of the bare socket on a thread of its own. On the window's thread
// a message that came at the same moment as the window's waited behind the window's handling of
// it, which counted the program's time as the bare socket's: its median came out above the
// program's.
void readRawStamps(std::atomic<bool>& listening, std::vector<double>& raw) {
    QTcpServer server;
    const bool serving = server.listen(QHostAddress::AnyIPv4, rawPort);
    listening = true;
    listening.notify_all();
    if (!serving || !server.waitForNewConnection(60000))
        return;
    QTcpSocket* socket = server.nextPendingConnection();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray pending;
    while (raw.size() < std::size_t(stamps) &&
           (socket->bytesAvailable() > 0 || socket->waitForReadyRead(60000))) {
        pending += socket->readAll();
        while (pending.size() >= stampedSize) {
            raw.push_back(millisecondsSince(
                stampOf(QString::fromLatin1(pending.sliced(1, stampedSize - 1)))));
            pending.remove(0, stampedSize);
        }
    }
}

// Both ends receive the same stamped messages from the far end, the program through its
// chat window and a bare socket beside it; each delay counts until the message is in the
// log, or read.
// The log's last line, read without putting the whole log together.
QString lastLine(const LogBox& box) {
    const LogText& log = box.log();
    return log.mid(log.lineStart(log.size()), -1);
}

void addedLatency(const RealLink& link, std::vector<double>& program, std::vector<double>& raw) {
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    setup.txtnick->setText(QStringLiteral("Near"));
    setup.txtport->setText(QString::number(programPort));
    setup.serve->click();
    Form2& chat = setup.chatWindow();
    // Connected after the window's own handler, so the line is in the log when this runs.
    QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [&] {
        const QString last = lastLine(*chat.chathist);
        if (last.startsWith(u"Far: ") && last.size() > 6 && last[5].isDigit())
            program.push_back(millisecondsSince(stampOf(last.sliced(5))));
    });

    std::atomic<bool> listening = false;
    std::thread rawReader(readRawStamps, std::ref(listening), std::ref(raw));
    listening.wait(false);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(link.peerProgram(),
               link.peerArguments({QStringLiteral("stamps"), link.nearAddress(),
                                   QString::number(programPort), QString::number(rawPort),
                                   QString::number(stamps), QStringLiteral("50")}));
    spinUntil([&] { return lastLine(*chat.chathist) == u"Far: end"; }, 60000);
    chat.logout->click();
    peer.waitForFinished(10000);
    rawReader.join();
}

} // namespace

void benchNetLink(Report& report) {
    QString why;
    const std::optional<RealLink> link = RealLink::fromEnvironment(why);
    if (!link) {
        report.note(QStringLiteral("net: skipped, ") + why);
        return;
    }
    if (!link->shape(1500, QStringLiteral("2mbit"), why)) {
        report.note(QStringLiteral("net: skipped, ") + why);
        return;
    }
    report.figure("net_whole_fraction", wholeFraction(*link), "", "1");
    std::vector<double> program;
    std::vector<double> raw;
    addedLatency(*link, program, raw);
    report.figure("net_latency_ms_p50", median(program), "ms");
    report.figure("net_raw_latency_ms_p50", median(raw), "ms");
    report.figure("net_added_latency_ms", median(program) - median(raw), "ms", "under 1");
    report.note(QStringLiteral("net: %1 of %2 stamped messages timed at the program, %3 raw")
                    .arg(program.size())
                    .arg(stamps)
                    .arg(raw.size()));
}
