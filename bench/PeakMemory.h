#pragma once

#include <QFile>

#include <cstdio>

// Prints the most resident memory this process has used, in bytes, for the benchmark that
// started it to read.
inline void printPeakResident() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("%lld\n", line.mid(6).trimmed().split(' ').first().toLongLong() * 1024);
    }
}
