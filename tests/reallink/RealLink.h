// SPDX-License-Identifier: GPL-3.0-or-later
// The real link's near end.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Form1;

// The real links that with_link.sh makes: this process runs in the near network namespace,
// joined to the far one, where the raw peer runs, by a veth pair whose far sending side is
// shaped by tbf, as a slow uplink would be, and through a hub and wirefilter, which delay every
// packet as a far link would.
class RealLink final {
public:
    // The link this process was started on, or nothing, with the reason in `why`.
    static std::optional<RealLink> fromEnvironment(QString& why);

    // Sets the MTU of both ends and the far end's sending rate ("2mbit"); false, with the
    // reason in `why`, if the system refused.
    bool shape(int mtu, const QString& rate, QString& why) const;

    // Delays every packet of the delayed link both ways by `oneWay` ("150+20": 150 ms, give or
    // take 20); false, with the reason in `why`, if the link is missing or the delay failed.
    bool delay(const QString& oneWay, QString& why) const;
    // The same, losing `lossPercent` of the packets each way.
    bool delay(const QString& oneWay, int lossPercent, QString& why) const;

    // Makes the far namespace drop every packet that comes in, goes out, or both ("in", "out",
    // "both"), as when the peer's cable is pulled; "none" lets them through again.
    bool cutFar(const QString& direction, QString& why) const;

    // The router between near and far, which masquerades near's connections: false, with the
    // reason, where with_link.sh could not make it. It forgets a connection idle for `seconds`.
    bool natReady(QString& why) const;
    bool setNatIdleTimeout(int seconds, QString& why) const;
    // The far end's address behind the router.
    QString natFarAddress() const { return m_natFarAddress; }

    // This end's address on the shaped link, and on the delayed one.
    QString nearAddress() const { return m_nearAddress; }
    QString delayedNearAddress(bool ipv6) const {
        return ipv6 ? m_delayedNearAddress6 : m_delayedNearAddress;
    }
    // Runs the peer in the far namespace with these arguments; the process ends on its own.
    QString peerProgram() const { return QStringLiteral("ip"); }
    QStringList peerArguments(const QStringList& arguments) const;

    // The program whose setup window is given serves as Near; the peer, calling `address`,
    // announces itself as Far and sends one message of each size, `gapMs` apart. Returns the log's
    // lines after
    // "[#] Connected!" once the peer's end mark has shown, or nothing if it did not within the
    // time; the program has logged out after.
    std::optional<QStringList> linesShown(Form1& setup, const QString& address, int gapMs,
                                          const QList<qsizetype>& sizes) const;

    // The log line that message number `index` of `size` bytes makes at the near end.
    static QString expectedLine(int index, qsizetype size);

private:
    RealLink() = default;

    QString m_nearNamespace;
    QString m_farNamespace;
    QString m_nearInterface;
    QString m_farInterface;
    QString m_nearAddress;
    QString m_peer;
    QString m_delayScript;
    QString m_delayedNearAddress;
    QString m_delayedNearAddress6;
    QString m_delayMissing;
    QString m_routerNamespace;
    QString m_natFarAddress;
    QString m_natMissing;
};
