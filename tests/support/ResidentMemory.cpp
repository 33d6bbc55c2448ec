// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResidentMemory.h"

#include <QFile>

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
