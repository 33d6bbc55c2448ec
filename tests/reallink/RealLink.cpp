// SPDX-License-Identifier: GPL-3.0-or-later
// The real link's near end.
#include "RealLink.h"

#include "RigMessages.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// Given to both ends in linesShown: the program listens on it and the peer is told to call it.
constexpr int rigPort = 8000;

// Runs one command to its end, for ten seconds at most. A failed start, a timeout, a crash and a
// nonzero exit code all count as failure; `why` then holds the command line and, as the channels
// are merged, what it wrote to either output.
bool run(const QStringList& command, QString& why) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why = command.join(u' ') + u": " + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

} // namespace

std::optional<RealLink> RealLink::fromEnvironment(QString& why) {
    // A variable that is not set reads as an empty string. Only the two namespaces, the near
    // address and the peer are required below; a missing router or delayed link is recorded as a
    // reason and reported when it is asked for.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    RealLink link;
    link.m_nearNamespace = environment.value(QStringLiteral("TDVX_LINK_NEAR_NS"));
    link.m_farNamespace = environment.value(QStringLiteral("TDVX_LINK_FAR_NS"));
    link.m_nearInterface = environment.value(QStringLiteral("TDVX_LINK_NEAR_IF"));
    link.m_farInterface = environment.value(QStringLiteral("TDVX_LINK_FAR_IF"));
    link.m_nearAddress = environment.value(QStringLiteral("TDVX_LINK_NEAR_ADDR"));
    link.m_peer = environment.value(QStringLiteral("TDVX_LINK_PEER"));
    link.m_delayScript = environment.value(QStringLiteral("TDVX_LINK_DELAY_SCRIPT"));
    link.m_delayedNearAddress = environment.value(QStringLiteral("TDVX_LINK_DELAY_NEAR_ADDR"));
    link.m_delayedNearAddress6 = environment.value(QStringLiteral("TDVX_LINK_DELAY_NEAR_ADDR6"));
    link.m_delayMissing = environment.value(QStringLiteral("TDVX_LINK_DELAY_SKIP"));
    link.m_routerNamespace = environment.value(QStringLiteral("TDVX_LINK_ROUTER_NS"));
    link.m_natFarAddress = environment.value(QStringLiteral("TDVX_LINK_NAT_FAR_ADDR"));
    link.m_natMissing = environment.value(QStringLiteral("TDVX_LINK_NAT_SKIP"));
    // natReady and delay take an empty reason to mean that the link is there, so a missing router
    // or script must leave one. It replaces whatever reason the environment gave.
    if (link.m_routerNamespace.isEmpty())
        link.m_natMissing = QStringLiteral("with_link.sh made no router");
    if (link.m_delayScript.isEmpty())
        link.m_delayMissing = QStringLiteral("with_link.sh made no delayed link");
    if (link.m_nearNamespace.isEmpty() || link.m_farNamespace.isEmpty() ||
        link.m_nearAddress.isEmpty()) {
        why = QStringLiteral("not started on a real link (run it through with_link.sh)");
        return std::nullopt;
    }
    if (link.m_peer.isEmpty()) {
        why = QStringLiteral("TDVX_LINK_PEER does not name the raw peer");
        return std::nullopt;
    }
    return link;
}

bool RealLink::shape(int mtu, const QString& rate, QString& why) const {
    const QString ip = QStringLiteral("ip");
    const QString tc = QStringLiteral("tc");
    const QString size = QString::number(mtu);
    // The three commands run in order and stop at the first failure, leaving the earlier ones in
    // force. "replace" works whether or not a qdisc is already set, so each test row can shape the
    // link anew. The burst must hold a whole frame, 1514 bytes at MTU 1500 with its Ethernet
    // header, or tbf would drop it. The latency bounds the queue: at 2 Mbit/s, 800 ms is about
    // 200,000 bytes.
    return run({ip, QStringLiteral("-n"), m_nearNamespace, QStringLiteral("link"),
                QStringLiteral("set"), QStringLiteral("dev"), m_nearInterface,
                QStringLiteral("mtu"), size},
               why) &&
           run({ip, QStringLiteral("-n"), m_farNamespace, QStringLiteral("link"),
                QStringLiteral("set"), QStringLiteral("dev"), m_farInterface, QStringLiteral("mtu"),
                size},
               why) &&
           run({tc, QStringLiteral("-n"), m_farNamespace, QStringLiteral("qdisc"),
                QStringLiteral("replace"), QStringLiteral("dev"), m_farInterface,
                QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"), rate,
                QStringLiteral("burst"), QStringLiteral("1600"), QStringLiteral("latency"),
                QStringLiteral("800ms")},
               why);
}

bool RealLink::delay(const QString& oneWay, QString& why) const {
    if (!m_delayMissing.isEmpty()) {
        why = m_delayMissing;
        return false;
    }
    return run({m_delayScript, oneWay}, why);
}

bool RealLink::delay(const QString& oneWay, int lossPercent, QString& why) const {
    if (!m_delayMissing.isEmpty()) {
        why = m_delayMissing;
        return false;
    }
    return run({m_delayScript, oneWay, QString::number(lossPercent)}, why);
}

bool RealLink::cutFar(const QString& direction, QString& why) const {
    const QString nft = QStringLiteral("nft");
    const QStringList inFar{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                            m_farNamespace, nft};
    // The table goes first, whatever was cut before; deleting one that is not there fails.
    QString ignored;
    // A failure here is expected when nothing was cut before, so its reason is dropped and "none"
    // succeeds either way.
    run(inFar + QStringList{QStringLiteral("delete table inet tdvxcut")}, ignored);
    if (direction == u"none")
        return true;
    QString rules = QStringLiteral("add table inet tdvxcut");
    // A chain without rules whose policy is drop discards every packet that reaches its hook. "in"
    // adds only the input chain, "out" only the output chain, and "both" passes the two tests and
    // adds both.
    if (direction != u"out")
        rules += QStringLiteral("; add chain inet tdvxcut in { type filter hook input priority 0; "
                                "policy drop; }");
    if (direction != u"in")
        rules += QStringLiteral("; add chain inet tdvxcut out { type filter hook output priority "
                                "0; policy drop; }");
    // The rules go as one argument, semicolons included; no shell is there to split them.
    return run(inFar + QStringList{rules}, why);
}

bool RealLink::natReady(QString& why) const {
    // `why` is written on success too, and is then empty.
    why = m_natMissing;
    return m_natMissing.isEmpty();
}

bool RealLink::setNatIdleTimeout(int seconds, QString& why) const {
    // Connection tracking settings belong to a network namespace, so sysctl has to run inside the
    // router's.
    return run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                m_routerNamespace, QStringLiteral("sysctl"), QStringLiteral("-qw"),
                QStringLiteral("net.netfilter.nf_conntrack_tcp_timeout_established=") +
                    QString::number(seconds)},
               why);
}

QStringList RealLink::peerArguments(const QStringList& arguments) const {
    // Follows peerProgram's "ip", so the whole command reads: ip netns exec FAR PEER send ADDRESS
    // and so on.
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_farNamespace, m_peer} +
           arguments;
}

std::optional<QStringList> RealLink::linesShown(Form1& setup, const QString& address, int gapMs,
                                                const QList<qsizetype>& sizes) const {
    setup.txtnick->setText(QStringLiteral("Near"));
    setup.txtport->setText(QString::number(rigPort));
    setup.serve->click();
    Form2& chat = setup.chatWindow();

    QStringList arguments{QStringLiteral("send"), address, QString::number(rigPort),
                          QString::number(gapMs)};
    for (const qsizetype size : sizes)
        arguments.append(QString::number(size));
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(peerProgram(), peerArguments(arguments));

    // The mark's first character is its kind and is not shown: "Send" appears as "Far: end". The
    // break before it makes the match a whole line.
    const QString end = QStringLiteral("\r\nFar: ") + QString::fromStdString(rig::endMark).mid(1);
    // Each message crosses the link and waits its gap; a MiB takes 4.5 s at 2 Mbit/s, and
    // each message's acknowledgement up to two round trips of a far link.
    qint64 budget = 20000;
    // Allows a millisecond for every 100 bytes, which is 0.8 Mbit/s and so slower than the slowest
    // rate used. A MiB with a gap of 500 ms adds 500 + 10485 + 2000 = 12985 ms.
    for (const qsizetype size : sizes)
        budget += gapMs + size / 100 + 2000;
    const bool ended =
        QTest::qWaitFor([&] { return chat.chathist->Text().endsWith(end); }, int(budget));

    QStringList lines = chat.chathist->Text().split(QStringLiteral("\r\n"));
    const qsizetype connected = lines.indexOf(QStringLiteral("[#] Connected!"));
    // Without a "Connected" line the index is -1 and the whole log is kept, but then the end mark
    // has not shown either and nothing is returned. The last line removed is the end mark's own.
    lines = lines.mid(connected + 1);
    if (!lines.isEmpty())
        lines.removeLast();
    // The peer reads until its connection closes, so logging out is what lets it finish. The lines
    // were taken before this, and a failed run is cleaned up here too before it returns nothing.
    chat.logout->click();
    if (!peer.waitForFinished(10000))
        peer.kill();
    if (!ended)
        return std::nullopt;
    return lines;
}

QString RealLink::expectedLine(int index, qsizetype size) {
    // Drops the kind character, as the log does. Message 2 of 20 bytes is "S#2 ", one unit of 14
    // bytes and two dots, and shows as "Far: #2 café crème, ..". A message of one byte shows as
    // "Far: " alone.
    return QStringLiteral("Far: ") +
           QString::fromUtf8(rig::message(index, std::size_t(size))).mid(1);
}
