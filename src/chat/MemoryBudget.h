// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget for what a peer makes the chat window hold.
#pragma once

#include <QtGlobal>

class QByteArray;
class QString;

// How much the peer may make the conversation hold. Nothing on the wire bounds what a peer
// sends, and the log grows by far more than it receives: a one-byte message from a peer with a
// 256-character name is a line of 260 characters. Without a bound a flood took all the memory
// there was, and the program ended with the log. Past the budget the conversation is ended
// instead, and the log kept.
class MemoryBudget final {
public:
    explicit MemoryBudget(qint64 limit)
        : m_limit(limit) {}

    // A quarter of the memory this process can have (usableMemory()): the rest is for the
    // program itself, and for a copy of the whole log, which a screen reader reading all of it
    // makes at two bytes a character, twice what the log holds of Latin-1.
    static MemoryBudget forMemory(qint64 usable);
    static MemoryBudget forThisMachine() { return forMemory(usableMemory()); }
    // The least of the physical memory, the room left under the address-space limit and, on
    // Linux, the room left under the control groups' limits; -1 where the system does not tell.
    static qint64 usableMemory();
    // The least room left under the memory limit of the control group the process is in and of
    // every group above it, in version 1 and version 2 alike, or -1 where no group has a
    // limit. A limit on a parent binds the child as much as one of its own: systemd puts the
    // limit on a slice or a service and the program in a group below it. membership is what
    // /proc/self/cgroup holds, root where the hierarchies are mounted (/sys/fs/cgroup).
    static qint64 controlGroupRoom(const QByteArray& membership, const QString& root);

    // For the tests
    qint64 limit() const { return m_limit; }
    void setLimit(qint64 limit) { m_limit = limit; }

    // Whether a log that holds this many bytes, as it tells them, still fits beside what the
    // endpoint may hold of the peer's data.
    bool allowsLog(qint64 logBytes, qint64 endpointBytes) const {
        return logBytes + endpointBytes <= m_limit;
    }

private:
    qint64 m_limit = 0;
};
