// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a benchmark run, and the median its figures are taken as.
#pragma once

#include <QString>

#include <cstdio>
#include <vector>

// Collects the figures of a run: a table for people on standard output, and one JSON line per
// figure, added to the file, for comparing runs over time.
class Report {
public:
    explicit Report(const QString& jsonPath);
    ~Report();

    void figure(const char* name, double value, const char* unit, const char* goal = "");
    void note(const QString& text);

private:
    std::FILE* m_json = nullptr;
};

double median(std::vector<double> samples);
double percentile(std::vector<double> samples, double fraction);
