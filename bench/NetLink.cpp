// SPDX-License-Identifier: GPL-3.0-or-later
// Over real links: how many sends arrive whole at 2 Mbit/s and over a far link, and how much
// the program adds to a message's way against a bare socket on the same 2 Mbit/s link, for a
// short message and for longer ones, which wait for a quiet moment; and, with the watch's
// shipped times, how soon a vanished peer is noticed, whether a quiet conversation outlives a
// router that forgets idle connections, what a 10 s blip loses, and whether a stopped peer
// outlives five minutes.
#include "Benchmarks.h"
#include "RealLink.h"
#include "Report.h"
#include "RigTalk.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int programPort = 8000;
constexpr int rawPort = 8001;
constexpr qsizetype shortSize = 100;
// A message just past two segments, and one of exactly two, which ends on a segment boundary.
constexpr qsizetype longSize = 3000;
constexpr qsizetype twoSegments = 2 * 1448;

double millisecondsSince(qint64 stampNs) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return double(std::chrono::nanoseconds(now).count() - stampNs) / 1e6;
}

// The moment a stamped message was sent, from its text after the kind character.
qint64 stampOf(QStringView text) {
    return text.left(text.indexOf(u' ')).toLongLong();
}

// The sizes sent, after a first one if given: the far link's first message goes on a cold
// connection, which sends about ten segments a round trip.
double wholeFraction(const RealLink& link, const QString& address, QList<qsizetype> first = {}) {
    const QList<qsizetype> sizes =
        first +
        QList<qsizetype>{1, 10, 100, 1000, 1448, 2000, 5000, 10000, 30000, 100000, 300000, 1048576};
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    const std::optional<QStringList> lines = link.linesShown(setup, address, 500, sizes);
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
void readRawStamps(std::atomic<bool>& listening, qsizetype size, int count,
                   std::vector<double>& raw) {
    QTcpServer server;
    const bool serving = server.listen(QHostAddress::AnyIPv4, rawPort);
    listening = true;
    listening.notify_all();
    if (!serving || !server.waitForNewConnection(60000))
        return;
    QTcpSocket* socket = server.nextPendingConnection();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray pending;
    while (raw.size() < std::size_t(count) &&
           (socket->bytesAvailable() > 0 || socket->waitForReadyRead(60000))) {
        pending += socket->readAll();
        while (pending.size() >= size) {
            raw.push_back(
                millisecondsSince(stampOf(QString::fromLatin1(pending.sliced(1, size - 1)))));
            pending.remove(0, size);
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

void addedLatency(const RealLink& link, qsizetype size, int count, int intervalMs, int spacingMs,
                  std::vector<double>& program, std::vector<double>& raw) {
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
    std::thread rawReader(readRawStamps, std::ref(listening), size, count, std::ref(raw));
    listening.wait(false);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(link.peerProgram(),
               link.peerArguments({QStringLiteral("stamps"), link.nearAddress(),
                                   QString::number(programPort), QString::number(rawPort),
                                   QString::number(count), QString::number(intervalMs),
                                   QString::number(size), QString::number(spacingMs)}));
    spinUntil([&] { return lastLine(*chat.chathist) == u"Far: end"; }, 60000);
    chat.logout->click();
    peer.waitForFinished(10000);
    rawReader.join();
}

const QString timedOut = QStringLiteral("[#] Winsock error #10060: Connection timed out");

void waitSeconds(int seconds) {
    spinUntil([] { return false; }, seconds * 1000);
}

// Seconds from the peer's vanishing, or from the line said to it just after, to the error
// line; -1 if none came in 150 s.
double vanishedNotice(const RealLink& link, bool saying) {
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(link, setup, RigTalk::Caller::Peer, link.nearAddress());
    QString why;
    if (!talk.started() || !link.cutFar(QStringLiteral("both"), why))
        return -1;
    QElapsedTimer since;
    since.start();
    if (saying)
        talk.say(QStringLiteral("anyone there?"));
    const std::optional<double> seconds = talk.secondsUntilLogged(timedOut, since, 150000);
    link.cutFar(QStringLiteral("none"), why);
    return seconds.value_or(-1);
}

// Whether, after five minutes of quiet behind a router that forgets connections idle for 60 s,
// a line crosses each way.
bool natQuietAlive(const RealLink& link) {
    QString why;
    if (!link.natReady(why) || !link.setNatIdleTimeout(60, why))
        return false;
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(link, setup, RigTalk::Caller::Program, link.natFarAddress());
    if (!talk.started())
        return false;
    waitSeconds(300);
    talk.peerSends("Sstill there?");
    talk.say(QStringLiteral("yes"));
    return talk.peerReceived("Syes", 5000) &&
           spinUntil([&] { return talk.logged(QStringLiteral("Far: still there?")); }, 5000);
}

// The bytes of the lines that did not arrive, either way, when the peer's side drops
// everything for 10 s: while both ends say a line each second, or while quiet from just
// before the first probe. A conversation that ended loses every line after. The lines that
// waited out the blip arrive together, and may show joined in one line (a known limit of the
// wire): a line counts as arrived wherever its text shows; `joined` counts those that did not
// show as lines of their own.
qint64 blipLost(const RealLink& link, bool talking, int& joined) {
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(link, setup, RigTalk::Caller::Peer, link.nearAddress());
    if (!talk.started())
        return -1;
    QString why;
    QList<QByteArray> ours;
    QList<QByteArray> theirs;
    const auto exchange = [&](int index) {
        ours.append("Snear #" + QByteArray::number(index) + '#');
        theirs.append("Sfar #" + QByteArray::number(index) + '#');
        talk.say(QString::fromLatin1(ours.last().mid(1)));
        talk.peerSends(theirs.last());
    };
    int index = 0;
    if (talking) {
        for (; index < 3; ++index, waitSeconds(1))
            exchange(index);
    } else {
        waitSeconds(9);
    }
    link.cutFar(QStringLiteral("both"), why);
    for (int second = 0; second < 10; ++second, waitSeconds(1))
        if (talking)
            exchange(index++);
    link.cutFar(QStringLiteral("none"), why);
    waitSeconds(30);
    for (int after = 0; after < 3; ++after, waitSeconds(1))
        exchange(index++);
    waitSeconds(2);
    qint64 lost = 0;
    for (const QByteArray& line : ours)
        lost += talk.peerReceived(line, 0) ? 0 : line.size();
    const QString log = talk.linesSinceConnected().join(u'\n');
    for (const QByteArray& line : theirs) {
        const QString text = QString::fromLatin1(line.mid(1));
        if (!log.contains(text))
            lost += line.size();
        else if (!talk.logged(u"Far: " + text))
            ++joined;
    }
    return lost;
}

// Whether a peer whose program is stopped for five minutes, with 16 MiB queued for it, is
// still in the conversation, and takes a line once it runs again.
bool stoppedPeerAlive(const RealLink& link) {
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    RigTalk talk(link, setup, RigTalk::Caller::Peer, link.nearAddress());
    if (!talk.started())
        return false;
    talk.stopPeer(true);
    const QString mebibyte = u'S' + QString(1024 * 1024 - 1, u'x');
    for (int queued = 0; queued < 16; ++queued)
        if (!talk.chat().Winsock->SendData(mebibyte))
            return false;
    waitSeconds(300);
    const bool connected = talk.chat().Winsock->State() == SocketEndpoint::Connected;
    talk.stopPeer(false);
    talk.say(QStringLiteral("welcome back"));
    return connected && talk.peerReceived("Swelcome back", 120000);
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
    report.figure("net_whole_fraction", wholeFraction(*link, link->nearAddress()), "", "1");
    if (link->delay(QStringLiteral("150+20"), why))
        report.figure("net_whole_fraction_far",
                      wholeFraction(*link, link->delayedNearAddress(false), {60000}), "", "1");
    else
        report.note(QStringLiteral("net: no far link, ") + why);

    constexpr int stamps = 200;
    std::vector<double> program;
    std::vector<double> raw;
    addedLatency(*link, shortSize, stamps, 50, 0, program, raw);
    report.figure("net_latency_ms_p50", median(program), "ms");
    report.figure("net_raw_latency_ms_p50", median(raw), "ms");
    report.figure("net_added_latency_ms", median(program) - median(raw), "ms", "under 1");
    report.note(QStringLiteral("net: %1 of %2 stamped messages timed at the program, %3 raw")
                    .arg(program.size())
                    .arg(stamps)
                    .arg(raw.size()));

    // Each long message takes 12 ms at 2 Mbit/s; sent to both ends at once, the one that went
    // second waited behind the other, and the bare socket's median fell on either side. They
    // go 200 ms apart, each on an idle link, and farther apart than a quarter of a second, the
    // longest that such a message once waited, so that none joins the next.
    constexpr int longStamps = 40;
    double longAdded = 0;
    for (const qsizetype size : {longSize, twoSegments}) {
        program.clear();
        raw.clear();
        addedLatency(*link, size, longStamps, 400, 200, program, raw);
        const double added = median(program) - median(raw);
        longAdded = std::max(longAdded, added);
        report.note(QStringLiteral("net: %1 B adds %2 ms (program %3 ms, bare %4 ms; %5 and %6 of "
                                   "%7 timed)")
                        .arg(size)
                        .arg(added, 0, 'f', 2)
                        .arg(median(program), 0, 'f', 2)
                        .arg(median(raw), 0, 'f', 2)
                        .arg(program.size())
                        .arg(raw.size())
                        .arg(longStamps));
    }
    report.figure("net_long_added_latency_ms", longAdded, "ms", "at most 20");

    // The watch's shipped times, on the 2 Mbit/s link.
    qunsetenv("TANDAVOX_TEST_NET_DIVISOR");
    report.figure("net_vanished_said_notice_s", vanishedNotice(*link, true), "s", "at most 30");
    report.figure("net_vanished_quiet_notice_s", vanishedNotice(*link, false), "s", "at most 90");
    int joined = 0;
    const qint64 talkingLost = blipLost(*link, true, joined);
    const qint64 quietLost = blipLost(*link, false, joined);
    report.note(QStringLiteral("net: a 10 s blip lost %1 B while talking, %2 B while quiet; %3 "
                               "of the peer's lines showed joined to another")
                    .arg(talkingLost)
                    .arg(quietLost)
                    .arg(joined));
    report.figure("net_blip_10s_lost", double(talkingLost + quietLost), "B", "0");
    report.figure("net_stopped_5min_alive", stoppedPeerAlive(*link) ? 1 : 0, "", "1");
    if (link->natReady(why))
        report.figure("net_nat_quiet_5min_alive", natQuietAlive(*link) ? 1 : 0, "", "1");
    else
        report.note(QStringLiteral("net: no router, ") + why);
}
