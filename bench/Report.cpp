#include "Report.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#endif

Report::Report(const QString& jsonPath)
    : m_json(std::fopen(jsonPath.toLocal8Bit().constData(), "a")) {
    std::printf("%-26s %14s  %-6s %s\n", "figure", "value", "unit", "goal");
}

Report::~Report() {
    if (m_json)
        std::fclose(m_json);
}

void Report::figure(const char* name, double value, const char* unit, const char* goal) {
    std::printf("%-26s %14.3f  %-6s %s\n", name, value, unit, goal);
    std::fflush(stdout);
    if (m_json)
        std::fprintf(m_json, "{\"name\": \"%s\", \"value\": %.6g, \"unit\": \"%s\"}\n", name, value,
                     unit);
}

void Report::note(const QString& text) {
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

double median(std::vector<double> samples) {
    return percentile(std::move(samples), 0.5);
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = std::size_t(std::lround(fraction * double(samples.size() - 1)));
    return samples[index];
}

#ifdef Q_OS_WIN

// Windows counts the working set, the pages of the process in memory, and its peak since the
// process started; the peak cannot be reset.
PROCESS_MEMORY_COUNTERS memoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return {};
    return counters;
}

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

namespace {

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

#endif
