// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget: how much of the machine's memory a peer may make the log hold.
#include "chat/MemoryBudget.h"

#include <QByteArray>
#include <QFile>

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

#ifdef Q_OS_LINUX
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The address space this process has mapped already, which counts against its limit.
qint64 mappedBytes() {
    const QByteArray statm = readAll(QStringLiteral("/proc/self/statm"));
    return statm.left(statm.indexOf(' ')).toLongLong() * sysconf(_SC_PAGESIZE);
}

qint64 number(const QByteArray& text) {
    bool isNumber = false;
    const qint64 value = text.trimmed().toLongLong(&isNumber);
    return isNumber ? value : -1;
}

// The room under the memory limit of the control group that the process runs in, or -1: of
// version 2, where the limit may be "max", or of version 1, where no limit is a huge number.
qint64 controlGroupRoom() {
    for (const QByteArray& line : readAll(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        QString group;
        QString limitFile;
        QString usageFile;
        if (line.startsWith("0::")) {
            group = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3));
            limitFile = QStringLiteral("/memory.max");
            usageFile = QStringLiteral("/memory.current");
        } else if (const qsizetype at = line.indexOf(":memory:"); at >= 0) {
            group = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromUtf8(line.mid(at + 8));
            limitFile = QStringLiteral("/memory.limit_in_bytes");
            usageFile = QStringLiteral("/memory.usage_in_bytes");
        } else {
            continue;
        }
        const qint64 limit = number(readAll(group + limitFile));
        if (limit >= 0)
            return std::max<qint64>(0, limit -
                                           std::max<qint64>(0, number(readAll(group + usageFile))));
    }
    return -1;
}
#endif

} // namespace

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
    if (const qint64 room = controlGroupRoom(); room >= 0)
        usable = std::min(usable, room);
#endif
#endif
    return usable;
}
