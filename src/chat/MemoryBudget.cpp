// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget: how much of the machine's memory a peer may make the log hold.
#include "chat/MemoryBudget.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <limits>

#ifdef Q_OS_WIN
// Its min and max macros would stand in for std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Where nothing tells, a budget that a machine able to run the program at all can give.
constexpr qint64 unknownMemory = 4LL * 1024 * 1024 * 1024;
// Version 1 of the control groups writes "no limit" as the most pages it can count, just
// under 2^63 bytes; nobody sets a limit of exabytes.
constexpr qint64 noLimitFrom = qint64(1) << 62;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 number(const QByteArray& text) {
    bool isNumber = false;
    const qint64 value = text.trimmed().toLongLong(&isNumber);
    return isNumber ? value : -1;
}

qint64 least(qint64 room, qint64 other) {
    return room < 0 ? other : other < 0 ? room : std::min(room, other);
}

// The least room under the limits of the group at path in the hierarchy mounted at mount and
// of every group above it, its root included, or -1. A group without the files, a limit that
// is no number ("max" in version 2) or no limit at all (version 1) does not count.
qint64 leastRoomUp(const QString& mount, QByteArrayView path, const QString& limitFile,
                   const QString& usageFile) {
    QStringList names = QString::fromUtf8(path).split(u'/', Qt::SkipEmptyParts);
    qint64 room = -1;
    for (;;) {
        const QString group = names.isEmpty() ? mount : mount + u'/' + names.join(u'/');
        const qint64 limit = number(readAll(group + limitFile));
        if (limit >= 0 && limit < noLimitFrom) {
            const qint64 usage = std::max<qint64>(0, number(readAll(group + usageFile)));
            room = least(room, std::max<qint64>(0, limit - usage));
        }
        if (names.isEmpty())
            return room;
        names.removeLast();
    }
}

#ifdef Q_OS_LINUX
// The address space this process has mapped already, which counts against its limit.
qint64 mappedBytes() {
    const QByteArray statm = readAll(QStringLiteral("/proc/self/statm"));
    return statm.left(statm.indexOf(' ')).toLongLong() * sysconf(_SC_PAGESIZE);
}
#endif

} // namespace

qint64 MemoryBudget::controlGroupRoom(const QByteArray& membership, const QString& root) {
    qint64 room = -1;
    // Each line names a hierarchy's number, its controllers and the group, as in
    // "4:memory:/system.slice/x.service"; version 2's is "0::/user.slice/...". The unified
    // hierarchy is mounted at the root, or beside those of version 1 as "unified".
    for (const QByteArray& line : membership.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.sliced(first + 1, second - first - 1);
        const QByteArrayView path = QByteArrayView(line).sliced(second + 1);
        if (line.startsWith("0::")) {
            for (const QString& mount : {root, QString(root + u"/unified")})
                room = least(room, leastRoomUp(mount, path, QStringLiteral("/memory.max"),
                                               QStringLiteral("/memory.current")));
        } else if (controllers.split(',').contains("memory")) {
            room = least(room, leastRoomUp(root + u"/memory", path,
                                           QStringLiteral("/memory.limit_in_bytes"),
                                           QStringLiteral("/memory.usage_in_bytes")));
        }
    }
    return room;
}

MemoryBudget MemoryBudget::forMemory(qint64 usable) {
    return MemoryBudget((usable >= 0 ? usable : unknownMemory) / 4);
}

qint64 MemoryBudget::usableMemory() {
    qint64 usable = std::numeric_limits<qint64>::max();
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    usable = qint64(std::min<DWORDLONG>({status.ullTotalPhys, status.ullAvailVirtual,
                                         DWORDLONG(std::numeric_limits<qint64>::max())}));
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return -1;
    usable = qint64(pages) * pageSize;
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
        qint64 room = qint64(
            std::min<rlim_t>(addressSpace.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())));
#ifdef Q_OS_LINUX
        room = std::max<qint64>(0, room - mappedBytes());
#endif
        usable = std::min(usable, room);
    }
#ifdef Q_OS_LINUX
    if (const qint64 room = controlGroupRoom(readAll(QStringLiteral("/proc/self/cgroup")),
                                             QStringLiteral("/sys/fs/cgroup"));
        room >= 0)
        usable = std::min(usable, room);
#endif
#endif
    return usable;
}
