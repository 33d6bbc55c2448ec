// SPDX-License-Identifier: GPL-3.0-or-later
// A conversation between the program and the raw peer over the real link, driven from both ends.
#include "RigTalk.h"

#include "RealLink.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QTest>

#include <csignal>

namespace {

constexpr int rigPort = 8000;

} // namespace

// Returns without making sure that the conversation is up; call started() before relying on either
// end.
RigTalk::RigTalk(const RealLink& link, Form1& setup, Caller caller, const QString& address)
    : m_setup(setup) {
    // Connected before the peer starts, so that all its output is gathered. Its error output stays
    // apart, for peerStatus.
    QObject::connect(&m_peer, &QProcess::readyReadStandardOutput, &m_peer,
                     [this] { m_peerOutput += m_peer.readAllStandardOutput(); });
    m_peer.setProcessChannelMode(QProcess::SeparateChannels);
    m_peer.setReadChannel(QProcess::StandardOutput);
    setup.txtnick->setText(QStringLiteral("Near"));
    setup.txtport->setText(QString::number(rigPort));
    if (caller == Caller::Peer) {
        setup.serve->click();
        m_peer.start(link.peerProgram(), link.peerArguments({QStringLiteral("talk"), address,
                                                             QString::number(rigPort)}));
    } else {
        m_peer.start(link.peerProgram(),
                     link.peerArguments({QStringLiteral("talk"), QStringLiteral("listen"),
                                         QString::number(rigPort)}));
        m_peer.waitForStarted();
        setup.txtip->setText(address);
        // The peer may still be starting to listen: a refused call is made again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            setup.connect_->click();
            // Any Winsock error in the log counts as a refusal.
            const auto refused = [&] {
                return chat().chathist->Text().contains(QStringLiteral("[#] Winsock error #"));
            };
            const bool settled = QTest::qWaitFor(
                [&] { return logged(QStringLiteral("[#] Connected!")) || refused(); }, 10000);
            // Leaves the loop once connected, or when nothing settled within ten seconds. After a
            // refusal the chat is logged out and the call made again, with 100 ms between
            // attempts.
            if (!settled || !refused())
                break;
            chat().logout->click();
            QTest::qWait(100);
        }
    }
}

RigTalk::~RigTalk() {
    // A stopped process could neither see its input close nor exit, so it is set going first.
    stopPeer(false);
    if (m_setup.chatWindow().isVisible())
        m_setup.chatWindow().logout->click();
    // The end of its input ends the peer's talk mode; it is killed only if it has not gone after
    // five seconds.
    m_peer.closeWriteChannel();
    if (!m_peer.waitForFinished(5000)) {
        m_peer.kill();
        m_peer.waitForFinished(5000);
    }
}

bool RigTalk::started() {
    // Each end announces its name in a message of kind N: the peer's "NFar" sets OUNick, and the
    // program's "NNear" reaches the peer's output.
    return QTest::qWaitFor(
        [&] { return chat().OUNick == u"Far" && m_peerOutput.contains("NNear"); }, 10000);
}

Form2& RigTalk::chat() const {
    return m_setup.chatWindow();
}

void RigTalk::say(const QString& line) {
    chat().msg->setText(line);
    chat().send->click();
}

void RigTalk::peerSends(const QByteArray& message) {
    // The peer cuts its input at newlines and sends each line without its end, so a message cannot
    // contain one.
    m_peer.write(message + '\n');
}

bool RigTalk::peerReceived(const QByteArray& bytes, int timeoutMs) {
    // Searches everything received since the start, so bytes that came earlier satisfy it at once.
    return QTest::qWaitFor([&] { return m_peerOutput.contains(bytes); }, timeoutMs);
}

std::optional<double> RigTalk::secondsUntilLogged(const QString& line, const QElapsedTimer& since,
                                                  int timeoutMs) const {
    if (!QTest::qWaitFor([&] { return logged(line); }, timeoutMs))
        return std::nullopt;
    return double(since.elapsed()) / 1000;
}

bool RigTalk::logged(const QString& line) const {
    // Matches a whole line: "Far: hi" is not found in "Far: hi there".
    return linesSinceConnected().contains(line);
}

QStringList RigTalk::linesSinceConnected() const {
    QStringList lines = chat().chathist->Text().split(QStringLiteral("\r\n"));
    const qsizetype connected = lines.indexOf(QStringLiteral("[#] Connected!"));
    return connected < 0 ? QStringList() : lines.mid(connected + 1);
}

QString RigTalk::peerStatus() {
    // Reading the error output empties it, so a second call reports only what came since.
    return (m_peer.state() == QProcess::Running ? QStringLiteral("peer running: ")
                                                : QStringLiteral("peer ended: ")) +
           QString::fromLocal8Bit(m_peer.readAllStandardError()) + u"; log: " +
           linesSinceConnected().join(u'|');
}

void RigTalk::stopPeer(bool stop) const {
    // The id is 0 when no process runs, and kill would then signal this program's own process
    // group. "ip netns exec" becomes the command it runs, so the id is the peer's.
    if (m_peer.processId() > 0)
        ::kill(pid_t(m_peer.processId()), stop ? SIGSTOP : SIGCONT);
}
