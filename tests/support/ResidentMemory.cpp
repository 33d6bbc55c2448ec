// SPDX-License-Identifier: GPL-3.0-or-later
// The process's memory, as the system and the allocator count it.
#include "ResidentMemory.h"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(Q_OS_WIN)
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <cstdio>
#include <psapi.h>
#include <utility>
#endif

#if defined(Q_OS_LINUX)

namespace {

// A field of /proc/self/status, which gives sizes in kB.
qint64 statusField(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace

qint64 residentBytes() {
    return statusField("VmRSS:");
}

qint64 peakResidentBytes() {
    return statusField("VmHWM:");
}

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

#elif defined(Q_OS_WIN)

namespace {

// Windows counts the working set, the pages of the process in memory, and its peak since the
// process started; the peak cannot be reset.
PROCESS_MEMORY_COUNTERS memoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return {};
    return counters;
}

} // namespace

qint64 residentBytes() {
    return qint64(memoryCounters().WorkingSetSize);
}

qint64 peakResidentBytes() {
    return qint64(memoryCounters().PeakWorkingSetSize);
}

void resetPeakResident() {
    static bool told = false;
    if (!std::exchange(told, true))
        std::fputs("note: Windows cannot reset the peak working set; peaks count from the "
                   "start of the process\n",
                   stderr);
}

#else

qint64 residentBytes() {
    return 0;
}

qint64 peakResidentBytes() {
    return 0;
}

void resetPeakResident() {
}

#endif

qint64 allocatedBytes() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // Handed out from the arenas, and mapped on its own for the large blocks.
    return qint64(info.uordblks + info.hblkhd);
#else
    return residentBytes();
#endif
}
