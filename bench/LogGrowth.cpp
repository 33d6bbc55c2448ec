#include "Benchmarks.h"
#include "Report.h"
#include "chat/Form2.h"
#include "platform/LogBox.h"
#include "platform/Runtime.h"

#include <QTest>

#include <vector>

namespace {

const QString chatLine = QStringLiteral("Blue: the quick brown fox jumps over the lazy dog, again");

// A chat window on screen with an empty log.
struct ShownChat {
    Runtime runtime;
    Form2 chat{QStringLiteral("Red"), runtime};
    ShownChat() {
        chat.show();
        (void)QTest::qWaitForWindowExposed(&chat);
        chat.chathist->setText(QString());
    }
    void growTo(qsizetype lines) {
        for (; m_lines < lines; ++m_lines) {
            chat.AddToLog(chatLine);
            if (m_lines % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    qsizetype m_lines = 0;
};

// One line added and shown: the call, then the layout and painting it brings about.
double appendAndShow(Form2& chat, const QString& line) {
    QElapsedTimer timer;
    timer.start();
    chat.AddToLog(line);
    QCoreApplication::processEvents();
    return elapsedMicroseconds(timer);
}

// The same line added by setting the whole text again each time.
double rewriteAndShow(Form2& chat, const QString& line) {
    QElapsedTimer timer;
    timer.start();
    chat.chathist->setText(chat.chathist->Text() + u"\r\n" + line);
    chat.chathist->setSelStart(chat.chathist->Text().size());
    QCoreApplication::processEvents();
    return elapsedMicroseconds(timer);
}

template <typename Step> double medianOf(int count, Step step) {
    std::vector<double> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(step());
    return median(samples);
}

} // namespace

void benchLogGrowth(Report& report) {
    double appendAt1k = 0;
    double appendAt10k = 0;
    {
        ShownChat shown;
        const qint64 before = residentBytes();
        const std::pair<qsizetype, const char*> sizes[] = {{1000, "log_append_us_1k"},
                                                           {10000, "log_append_us_10k"},
                                                           {100000, "log_append_us_100k"},
                                                           {1000000, "log_append_us_1m"}};
        for (const auto& [lines, name] : sizes) {
            shown.growTo(lines);
            const double cost = medianOf(201, [&] { return appendAndShow(shown.chat, chatLine); });
            if (lines == 1000)
                appendAt1k = cost;
            if (lines == 10000)
                appendAt10k = cost;
            report.figure(name, cost, "us");
            if (lines == 1000000)
                report.figure("log_append_ratio_1m", cost / appendAt1k, "x", "at most 1.5");
        }
        const double lines = double(shown.m_lines);
        report.figure("log_bytes_per_line_1m", double(residentBytes() - before) / lines, "B",
                      "(a line holds 57 characters)");
    }
    for (const auto& [lines, name] : {std::pair<qsizetype, const char*>{1000, "log_naive_us_1k"},
                                      {10000, "log_naive_us_10k"}}) {
        ShownChat shown;
        shown.growTo(lines);
        const double cost =
            medianOf(lines > 1000 ? 9 : 51, [&] { return rewriteAndShow(shown.chat, chatLine); });
        report.figure(name, cost, "us");
        if (lines == 10000)
            report.figure("log_naive_speedup_10k", cost / appendAt10k, "x", "at least 100");
    }
    {
        ShownChat shown;
        const QString kibi(1024, u'x');
        const QString mebi(1024 * 1024, u'x');
        const double small = medianOf(51, [&] {
            shown.chat.chathist->setText(QString());
            return appendAndShow(shown.chat, kibi);
        });
        const double large = medianOf(5, [&] {
            shown.chat.chathist->setText(QString());
            return appendAndShow(shown.chat, mebi);
        });
        report.figure("log_line_1k_us", small, "us");
        report.figure("log_line_1m_us", large, "us");
        report.figure("log_long_line_ratio", large / (1024 * small), "x", "at most 2");
    }
}
