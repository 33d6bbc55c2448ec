// SPDX-License-Identifier: GPL-3.0-or-later
// The log box as it grows, beside the log a Qt developer would write, the older log and the
// floor of the screen's own cost: appends, long lines, memory.
#include "Benchmarks.h"
#include "PaintFloor.h"
#include "PlainTextLog.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "StockLog.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Window.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString chatLine = QStringLiteral("Blue: the quick brown fox jumps over the lazy dog, again");
// The log's size in the chat window at its design size, in pixels.
constexpr QSize logSize(497, 282);

LogBox* makeBox(QWidget* parent, LogBox*) {
    return new LogBox({0, 0, 7455, 4230}, parent);
}

StockLog* makeBox(QWidget* parent, StockLog*) {
    return new StockLog(parent);
}

PlainTextLog* makeBox(QWidget* parent, PlainTextLog*) {
    return new PlainTextLog(parent);
}

PaintFloor* makeBox(QWidget* parent, PaintFloor*) {
    return new PaintFloor(parent);
}

// A log box of any kind on a window of its own, on screen, in the program's font: the
// program's kind of window gives it.
template <typename Box> struct Shown {
    Window window{7455, 4230, Window::Frame::Fixed};
    Box* box = makeBox(&window, static_cast<Box*>(nullptr));
    PaintWatch<Box> painted{*box};
    qsizetype lines = 0;

    Shown() {
        // Each window where no other covers it: the X server draws a covered window only where
        // it shows, which would make its paints cheaper than a user's.
        static int placed = 0;
        const int slot = placed++ % 9;
        window.move(slot % 3 * logSize.width(), slot / 3 * logSize.height());
        window.resize(logSize);
        box->setGeometry(QRect(QPoint(0, 0), logSize));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Adds lines a thousand at a time, as fast as the box takes them.
    void growTo(qsizetype target) {
        QString thousand;
        for (int i = 0; i < 1000; ++i)
            thousand += u"\r\n" + chatLine;
        for (; lines + 1000 <= target; lines += 1000) {
            box->appendText(thousand);
            box->setSelStart(box->TextLength());
            QCoreApplication::processEvents();
        }
        (void)painted.waitUntilPainted();
    }
    // One line added as the chat window adds it, until it is painted.
    double appendAndShow(const QString& line) {
        QElapsedTimer timer;
        timer.start();
        box->appendText(QString(u"\r\n" + line));
        box->setSelStart(box->TextLength());
        (void)painted.waitUntilPainted();
        ++lines;
        return elapsedMicroseconds(timer);
    }
    double replaceAndShow(const QString& line) {
        box->setText(QString());
        return appendAndShow(line);
    }
};

// Memory that growing a box costs, per line, as the allocator counts it: the parts before
// free much memory that a box can take again without the resident memory growing.
template <typename Box> double bytesPerLine(Shown<Box>& shown, qsizetype lines) {
    const qint64 before = allocatedBytes();
    shown.growTo(lines);
    return double(allocatedBytes() - before) / double(lines);
}

// Memory that a box takes on for one delivery, per byte of it received, counted the same way:
// the delivery itself is the benchmark's own and made before.
template <typename Box> double bytesPerByte(const QString& delivery, double receivedBytes) {
    Shown<Box> shown;
    const qint64 before = allocatedBytes();
    (void)shown.appendAndShow(delivery);
    return double(allocatedBytes() - before) / receivedBytes;
}

// A thousand chat lines joined, as growTo adds them, of which every `every`-th is `other`.
QString thousandLines(const QString& other, int every) {
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += u"\r\n" + (i % every == every - 1 ? other : chatLine);
    return thousand;
}

template <typename Box>
double bytesPerLineOf(Shown<Box>& shown, const QString& thousand, qsizetype lines) {
    const qint64 before = allocatedBytes();
    for (; shown.lines + 1000 <= lines; shown.lines += 1000) {
        shown.box->appendText(thousand);
        shown.box->setSelStart(shown.box->TextLength());
        QCoreApplication::processEvents();
    }
    (void)shown.painted.waitUntilPainted();
    return double(allocatedBytes() - before) / double(lines);
}

// The memory of a million lines again, against the text's own UTF-8: chat of which one line
// in a hundred holds a curly quote, outside Latin-1, as people type them or their keyboards
// put them in; and chat in Chinese and Japanese.
void benchTextMemory(Report& report) {
    QString curly = chatLine;
    curly.replace(u',', u'\u2019');
    const struct {
        const char* name;
        const char* what;
        QString thousand;
    } rows[] = {
        {"mixed", "one line in 100 with a curly quote", thousandLines(curly, 100)},
        {"cjk", "every line Chinese and Japanese",
         thousandLines(
             QStringLiteral("Blue: 我们今天在这里说话，你好吗？日本語の文章は空白なしで書かれる"),
             1)},
    };
    for (const auto& row : rows) {
        Shown<LogBox> view;
        const qint64 heldBefore = view.box->heldBytes();
        const double viewBytes = bytesPerLineOf(view, row.thousand, 1000000);
        const double budgetBytes = double(view.box->heldBytes() - heldBefore) / 1e6;
        const double utf8Bytes = double(row.thousand.toUtf8().size()) / 1000;
        const QByteArray name = row.name;
        report.figure(QByteArray("log_" + name + "_bytes_per_line_1m").constData(), viewBytes, "B",
                      row.what);
        report.figure(QByteArray("log_" + name + "_utf8_bytes_per_line_1m").constData(), utf8Bytes,
                      "B");
        report.figure(QByteArray("log_" + name + "_bytes_vs_utf8_1m").constData(),
                      viewBytes / utf8Bytes, "x", "at most 1.1");
        report.figure(QByteArray("log_" + name + "_budget_vs_real_1m").constData(),
                      budgetBytes / viewBytes, "x", "0.9 to 1.1");
    }
}

// Milliseconds from a change of the box's width until it has been painted at the new width and
// the display has drawn it, the median of steps back and forth as a window's edge is dragged.
template <typename Box> double resizeMs(Shown<Box>& shown) {
    const PaintCount counter(*shown.box->viewport());
    std::vector<double> samples;
    for (int i = 0; i < 21; ++i) {
        const int before = counter.count();
        QElapsedTimer timer;
        timer.start();
        shown.box->resize(logSize.width() - 40 + (i % 2) * 40 - (i % 4) * 7, logSize.height());
        (void)spinUntil([&] { return counter.count() > before; });
        // Painted is put on the screen too, as the other figures count it.
        waitForDisplay();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(samples);
}

template <typename Step> double medianOf(int count, Step step) {
    std::vector<double> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(step());
    return median(samples);
}

// How a long line of text without spaces behaves once shown: how much the scroll bar's range
// moves while it is paged through from its start, and what a screen reader's questions inside
// it cost against the same in a chat log.
void benchLongLines(Report& report) {
    const auto repeatedTo = [](QStringView unit, qsizetype length) {
        QString text;
        text.reserve(length + unit.size());
        while (text.size() < length)
            text += unit;
        return text;
    };
    const struct {
        const char* name;
        QString line;
    } runs[] = {
        {"cjk",
         repeatedTo(u"我们今天在这里说话，你好吗？日本語の文章は空白なしで書かれる。", 200'000)},
        {"marks", repeatedTo(u"e\u0301\u0323\u0308\u0330\u0345", 200'000)},
    };
    for (const auto& run : runs) {
        Shown<LogBox> shown;
        shown.box->setText(run.line);
        shown.box->setSelStart(0);
        (void)shown.painted.waitUntilPainted();
        QScrollBar* bar = shown.box->verticalScrollBar();
        const int row = QFontMetrics(shown.box->font()).height();
        // The range as the line first shows at its start, against every later one.
        const int settled = bar->maximum();
        int lowest = settled;
        int highest = settled;
        double largestStep = 0;
        for (int previous = settled; bar->value() < bar->maximum();) {
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
            largestStep = std::max(largestStep, double(std::abs(bar->maximum() - previous)));
            previous = bar->maximum();
            lowest = std::min(lowest, previous);
            highest = std::max(highest, previous);
        }
        const QByteArray name = run.name;
        report.figure(QByteArray("log_bar_range_" + name).constData(),
                      double(highest) / double(std::max(1, lowest)), "x",
                      "largest range over smallest, paging through the line");
        report.figure(QByteArray("log_bar_step_rows_" + name).constData(), largestStep / row,
                      "rows", "the range's largest change in one page step");
    }
    {
        // A 1 MiB line of one letter shows at its end cut at its segments' ends, and then as one
        // paragraph once its rows have been found after painting: the time until then. The
        // finding of rows begins a little after the first paint, in slices of later turns, so the
        // line counts as flowed at the last paint or slice seen before the box stays quiet.
        Shown<LogBox> shown;
        PaintCount paints(*shown.box->viewport());
        std::vector<double> samples;
        for (int i = 0; i < 3; ++i) {
            shown.box->setText(QString());
            QElapsedTimer timer;
            timer.start();
            (void)shown.appendAndShow(QString(1024 * 1024, u'x'));
            samples.push_back(untilQuiet(timer, [&] {
                return std::pair{paints.count(), shown.box->findingRows()};
            }));
        }
        report.figure("log_line_1m_flowed_ms", median(samples), "ms",
                      "until a 1 MiB line shows as one paragraph");
    }
    {
        // The caret moved through the middle of a 1 MiB line of words, and through a chat log.
        Shown<LogBox> longLine;
        longLine.box->setText(
            repeatedTo(u"Blue: the quick brown fox jumps over the lazy dog, ", 1024 * 1024));
        Shown<LogBox> chat;
        chat.growTo(1000);
        const auto askedAlong = [](LogBox* box, QAccessible::TextBoundaryType kind) {
            QAccessibleInterface* box11y = QAccessible::queryAccessibleInterface(box);
            QAccessibleTextInterface* text = box11y->textInterface();
            std::vector<double> samples;
            const qsizetype from = box->TextLength() / 2;
            for (int i = 0; i < 200; ++i) {
                int start = 0;
                int end = 0;
                QElapsedTimer timer;
                timer.start();
                (void)text->textAtOffset(int(from + i * 7), kind, &start, &end);
                samples.push_back(elapsedMicroseconds(timer));
            }
            return median(samples);
        };
        for (const auto& [kind, name] :
             {std::pair{QAccessible::WordBoundary, "word"}, {QAccessible::LineBoundary, "line"}}) {
            const QByteArray suffix = name;
            report.figure(QByteArray("log_a11y_" + suffix + "_us_long_line").constData(),
                          askedAlong(longLine.box, kind), "us", "at most 100");
            report.figure(QByteArray("log_a11y_" + suffix + "_us_chat").constData(),
                          askedAlong(chat.box, kind), "us");
        }
    }
}

} // namespace

void benchLogGrowth(Report& report) {
    {
        // All the boxes stay alive, each in a window of its own where none covers another, and
        // their samples take turns, each round begun by the next of them.
        Shown<LogBox> view1k, view1m;
        Shown<PlainTextLog> plain1k, plain1m;
        Shown<StockLog> older1k, older1m;
        Shown<PaintFloor> floor;
        view1k.growTo(1000);
        plain1k.growTo(1000);
        older1k.growTo(1000);
        const qint64 heldBefore = view1m.box->heldBytes();
        const double viewBytes = bytesPerLine(view1m, 1000000);
        const double budgetBytes = double(view1m.box->heldBytes() - heldBefore) / 1e6;
        const double plainBytes = bytesPerLine(plain1m, 1000000);
        const double olderBytes = bytesPerLine(older1m, 1000000);
        const double utf8Bytes = double(QString(u"\r\n" + chatLine).toUtf8().size());
        std::vector<double> v1k, v1m, p1k, p1m, o1k, o1m, f;
        const std::function<void()> steps[] = {
            [&] { v1k.push_back(view1k.appendAndShow(chatLine)); },
            [&] { v1m.push_back(view1m.appendAndShow(chatLine)); },
            [&] { p1k.push_back(plain1k.appendAndShow(chatLine)); },
            [&] { p1m.push_back(plain1m.appendAndShow(chatLine)); },
            [&] { o1k.push_back(older1k.appendAndShow(chatLine)); },
            [&] { o1m.push_back(older1m.appendAndShow(chatLine)); },
            [&] { f.push_back(floor.appendAndShow(chatLine)); },
        };
        for (std::size_t round = 0; round < 301; ++round) {
            for (std::size_t turn = 0; turn < std::size(steps); ++turn)
                steps[(round + turn) % std::size(steps)]();
        }
        report.figure("log_append_us_1k", median(v1k), "us");
        report.figure("log_append_us_1m", median(v1m), "us");
        report.figure("log_qplaintextedit_append_us_1k", median(p1k), "us");
        report.figure("log_qplaintextedit_append_us_1m", median(p1m), "us");
        report.figure("log_older_append_us_1k", median(o1k), "us");
        report.figure("log_older_append_us_1m", median(o1m), "us");
        report.figure("log_floor_append_us", median(f), "us",
                      "floor: a scroll on the server and one strip painted");
        report.figure("log_append_vs_qplaintextedit_1k", median(v1k) / median(p1k), "x",
                      "at most 0.5");
        report.figure("log_append_vs_qplaintextedit_1m", median(v1m) / median(p1m), "x",
                      "at most 0.5");
        report.figure("log_append_vs_older_log_1k", median(v1k) / median(o1k), "x");
        report.figure("log_append_vs_older_log_1m", median(v1m) / median(o1m), "x");
        report.figure("log_append_vs_floor_1k", median(v1k) / median(f), "x");
        report.figure("log_append_vs_floor", median(v1m) / median(f), "x",
                      "at most 1.2 (1M lines)");
        report.figure("log_append_ratio_1m", median(v1m) / median(v1k), "x", "at most 1.1");
        report.figure("log_bytes_per_line_1m", viewBytes, "B",
                      "(a line is 58 characters, CR LF included)");
        report.figure("log_qplaintextedit_bytes_per_line_1m", plainBytes, "B");
        report.figure("log_older_bytes_per_line_1m", olderBytes, "B");
        report.figure("log_utf8_bytes_per_line_1m", utf8Bytes, "B", "the text's own UTF-8");
        report.figure("log_bytes_vs_qplaintextedit_1m", viewBytes / plainBytes, "x", "at most 0.2");
        report.figure("log_bytes_vs_utf8_1m", viewBytes / utf8Bytes, "x", "at most 1.1");
        report.figure("log_budget_vs_real_1m", budgetBytes / viewBytes, "x",
                      "0.9 to 1.1: what the memory budget counts against the allocator's count");
    }
    benchTextMemory(report);
    {
        Shown<LogBox> view;
        Shown<PlainTextLog> plain;
        const QString kibi(1024, u'x');
        const QString mebi(1024 * 1024, u'x');
        std::vector<double> viewSmall, viewLarge, plainSmall;
        for (int i = 0; i < 31; ++i) {
            viewSmall.push_back(view.replaceAndShow(kibi));
            plainSmall.push_back(plain.replaceAndShow(kibi));
        }
        // Not for the QPlainTextEdit: it looks for a place to break the line's one word for
        // minutes (74 s and 182 s in two runs).
        for (int i = 0; i < 5; ++i)
            viewLarge.push_back(view.replaceAndShow(mebi));
        report.figure("log_line_1k_us", median(viewSmall), "us");
        report.figure("log_line_1m_us", median(viewLarge), "us");
        report.figure("log_qplaintextedit_line_1k_us", median(plainSmall), "us");
        report.figure("log_long_line_ratio", median(viewLarge) / median(viewSmall), "x",
                      "at most 16");
    }
    {
        // A window's edge dragged with a long log in it. The QPlainTextEdit is measured at a
        // million lines only: at five million it would hold about 2 GB.
        Shown<LogBox> view;
        Shown<PlainTextLog> plain;
        view.growTo(1'000'000);
        plain.growTo(1'000'000);
        const double view1m = resizeMs(view);
        const double plain1m = resizeMs(plain);
        view.growTo(5'000'000);
        const double view5m = resizeMs(view);
        report.figure("log_resize_ms_1m", view1m, "ms", "at most 20");
        report.figure("log_qplaintextedit_resize_ms_1m", plain1m, "ms");
        report.figure("log_resize_ms_5m", view5m, "ms", "at most 20");
    }
    {
        // A peer's delivery of 3 MB of CR LF, as the log receives it after decoding.
        const qsizetype pairs = 1'500'000;
        QString bomb;
        bomb.reserve(pairs * 2);
        for (qsizetype i = 0; i < pairs; ++i)
            bomb += u"\r\n";
        const double received = double(pairs * 2);
        report.figure("log_bytes_per_byte_newlines", bytesPerByte<LogBox>(bomb, received), "B",
                      "at most 3");
        report.figure("log_qplaintextedit_bytes_per_byte_newlines",
                      bytesPerByte<PlainTextLog>(bomb, received), "B");
    }
    benchLongLines(report);
}
