// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a benchmark run: a table for people and a JSON line a figure.
#include "Report.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Wide enough for the longest figure's name, log_qplaintextedit_bytes_per_byte_newlines.
constexpr int nameWidth = 44;

QByteArray jsonString(const char* text) {
    QByteArray quoted = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            quoted += '\\';
        quoted += *c;
    }
    return quoted + '"';
}

} // namespace

Report::Report(const QString& jsonPath)
    : m_json(std::fopen(jsonPath.toLocal8Bit().constData(), "a")) {
    std::printf("%-*s %14s  %-6s %s\n", nameWidth, "figure", "value", "unit", "goal");
}

Report::~Report() {
    if (m_json)
        std::fclose(m_json);
}

void Report::figure(const char* name, double value, const char* unit, const char* goal) {
    // A ratio to something that could not be measured (a program missing, nothing timed) is no
    // figure, and JSON has no infinity or NaN: it is said so and left out of the file.
    if (!std::isfinite(value)) {
        std::printf("%-*s %14s  %-6s %s\n", nameWidth, name, "not measured", unit, goal);
        std::fflush(stdout);
        return;
    }
    std::printf("%-*s %14.3f  %-6s %s\n", nameWidth, name, value, unit, goal);
    std::fflush(stdout);
    // Not printf: its numbers follow the user's language, and JSON takes only a decimal point.
    // The shortest form that reads back as the same number: six digits turned 33554431 bytes
    // into 3.35544e+07.
    // The note beside it goes too, a goal among them, for scripts/bench-table to mark a goal
    // missed; written as JSON writes a string.
    if (m_json)
        std::fprintf(m_json, "{\"name\": \"%s\", \"value\": %s, \"unit\": \"%s\", \"note\": %s}\n",
                     name,
                     QByteArray::number(value, 'g', QLocale::FloatingPointShortest).constData(),
                     unit, jsonString(goal).constData());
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
