// SPDX-License-Identifier: GPL-3.0-or-later
// A conversation between the program and the raw peer over the real link, driven from both ends.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class Form1;
class Form2;
class RealLink;

// The program, through its setup window, talks with the raw peer in its talk mode: the
// program serves and the peer calls it at `address`, or the peer serves and the program calls
// it there. The peer's output is everything the program sent it.
class RigTalk final {
    Q_DISABLE_COPY_MOVE(RigTalk)

public:
    enum class Caller { Peer, Program };
    RigTalk(const RealLink& link, Form1& setup, Caller caller, const QString& address);
    // Logs out and ends the peer.
    ~RigTalk();

    // Waits until each end has the other's name.
    bool started();
    Form2& chat() const;
    // Types the line in the chat window and sends it.
    void say(const QString& line);
    // The peer sends the message, its kind character first, in one write.
    void peerSends(const QByteArray& message);
    // Waits until the peer has received the bytes, at most `timeoutMs`.
    bool peerReceived(const QByteArray& bytes, int timeoutMs);
    // Waits until the log has the line, at most `timeoutMs`; the seconds since `since` then.
    std::optional<double> secondsUntilLogged(const QString& line, const QElapsedTimer& since,
                                             int timeoutMs) const;
    bool logged(const QString& line) const;
    // The log's lines after "[#] Connected!".
    QStringList linesSinceConnected() const;
    // What the peer wrote about itself, and whether it still runs, for a failure's message.
    QString peerStatus();
    // Stops the peer's process, or lets it go on; its system still answers for it.
    void stopPeer(bool stop) const;

private:
    Form1& m_setup;
    QProcess m_peer;
    QByteArray m_peerOutput;
};
