// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile texts: the event loop's longest stall while a log takes one, shows, scrolls, selects,
// resizes and answers a screen reader, beside the stock box.
#include "Benchmarks.h"
#include "Report.h"
#include "StallMeter.h"
#include "StockLog.h"
#include "platform/logbox/LogBox.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr QSize logSize(497, 282);

QString repeatedTo(QStringView unit, qsizetype length) {
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

struct Hostile {
    const char* name;
    QString text;
};

// What a peer can send in one message of about a megabyte: one grapheme cluster, a chain of
// joiners, deep bidirectional nesting, scripts that shape and mix directions, runs of
// characters without width.
std::vector<Hostile> hostileTexts() {
    QString nesting = QString(QStringLiteral("\u2067\u202B")).repeated(60'000);
    nesting += u"hello";
    nesting += QString(QStringLiteral("\u202C\u2069")).repeated(60'000);
    return {
        {"one_cluster", u'a' + QString(524'287, QChar(0x0301))},
        {"zwj_chain", u"\U0001F44D" + QString(149'796, QChar(0x200D))},
        {"nested_isolates", nesting},
        {"arabic_word", repeatedTo(u"\u0645\u0631\u062D\u0628\u0627\u0628\u0643", 524'287)},
        {"mixed_directions", QStringLiteral("abc \u05D0\u05D1\u05D2 123 ").repeated(20'000)},
        {"emoji_families",
         repeatedTo(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 300'000)},
        // Found looking for worse: a run of Hangul leading jamo is one cluster too, and
        // characters without width fill a row that never ends.
        {"hangul_jamo", QString(524'287, QChar(0x1100))},
        {"zero_width_spaces", QString(524'287, QChar(0x200B))},
        {"variation_selectors", u'a' + QString(524'287, QChar(0xFE0F))},
        // And further: right-to-left marks between the jamo, a Tibetan letter with as many
        // consonants stacked under it, a Thai letter with as many vowel marks, and an
        // ideograph with as many variation selectors from outside the first plane.
        {"rtl_marks_and_jamo", QStringLiteral("\u200F\u1100").repeated(262'144)},
        {"tibetan_stack", u"\u0F40" + QString(524'287, QChar(0x0F90))},
        {"thai_marks", u"\u0E01" + QString(524'287, QChar(0x0E31))},
        {"ideographic_variations", u"\u4E00" + QStringLiteral("\U000E0100").repeated(262'143)},
    };
}

LogBox* makeBox(QWidget* parent, LogBox*) {
    return new LogBox({0, 0, 7455, 4230}, parent);
}

StockLog* makeBox(QWidget* parent, StockLog*) {
    return new StockLog(parent);
}

bool findingRows(const LogBox& box) {
    return box.findingRows();
}

bool findingRows(const StockLog&) {
    return false;
}

// The longest stalls of each thing a person does with the log, over every text.
struct Stalls {
    double arrival = 0;
    double scrolling = 0;
    double selecting = 0;
    double resizing = 0;
    double reading = 0;
    double worst() const { return std::max({arrival, scrolling, selecting, resizing, reading}); }
};

template <typename Box> class Trial {
public:
    Trial() {
        window.move(0, 0);
        window.resize(logSize);
        box->setGeometry(QRect(QPoint(0, 0), logSize));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        box->setFocus();
        QString chat;
        for (int i = 0; i < 100; ++i)
            chat += QStringLiteral("\r\nBlue: line %1 of an ordinary conversation").arg(i);
        box->setText(chat);
        box->setSelStart(box->TextLength());
        settle();
    }

    // Runs the event loop until what was asked is painted and the box has nothing left to
    // do: no paint and no rows being found for a while; the stalls on the way are the box's.
    void settle() {
        (void)spinUntil([&] { return painted.paintedSize() >= box->TextLength(); }, 60000);
        QElapsedTimer waited;
        waited.start();
        (void)untilQuiet(
            waited,
            [&] {
                return std::pair{paints.count(), findingRows(*box)};
            },
            30);
        // The server draws what was sent; that wait is the benchmark's.
        waitForDisplay();
        meter.restart();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        meter.restart();
        QTest::keyClick(box, key, modifiers);
        settle();
    }

    Stalls run(const QString& text) {
        Stalls stalls;
        (void)meter.takeMs();
        meter.restart();
        box->appendText(QString(u"\r\nRed: " + text));
        box->setSelStart(box->TextLength());
        settle();
        stalls.arrival = meter.takeMs();

        key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_PageDown);
        key(Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 2; ++i)
            key(Qt::Key_PageUp);
        stalls.scrolling = meter.takeMs();

        QWidget* area = box->viewport();
        meter.restart();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(40, 40));
        settle();
        QTest::mouseMove(area, QPoint(300, 200));
        settle();
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(300, 200));
        settle();
        key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        key(Qt::Key_PageDown, Qt::ShiftModifier);
        key(Qt::Key_End, Qt::ControlModifier);
        stalls.selecting = meter.takeMs();

        for (const int width : {300, 700, logSize.width()}) {
            meter.restart();
            window.resize(width, logSize.height());
            box->setGeometry(QRect(0, 0, width, logSize.height()));
            settle();
        }
        stalls.resizing = meter.takeMs();

        // What a screen reader asks as it reads what shows: the character, word and line at
        // points on the screen and around the caret, and where they are.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QAccessibleTextInterface* reading = accessible ? accessible->textInterface() : nullptr;
        if (reading) {
            key(Qt::Key_Home, Qt::ControlModifier);
            key(Qt::Key_PageDown);
            for (const QPoint at : {QPoint(20, 20), QPoint(200, 140), QPoint(400, 260)}) {
                meter.restart();
                const int offset = reading->offsetAtPoint(area->mapToGlobal(at));
                for (const auto kind : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                        QAccessible::LineBoundary, QAccessible::SentenceBoundary,
                                        QAccessible::ParagraphBoundary}) {
                    int start = 0;
                    int end = 0;
                    (void)reading->textAtOffset(std::max(0, offset), kind, &start, &end);
                    (void)reading->characterRect(start);
                }
                (void)reading->cursorPosition();
                (void)reading->characterCount();
                settle();
            }
        }
        stalls.reading = meter.takeMs();
        box->setText(QString());
        box->setSelStart(0);
        settle();
        (void)meter.takeMs();
        return stalls;
    }

    QWidget window;
    Box* box = makeBox(&window, static_cast<Box*>(nullptr));
    PaintWatch<Box> painted{*box};
    const PaintCount paints{*box->viewport()};
    StallMeter meter;
};

void figures(Report& report, const char* prefix, const Stalls& stalls) {
    const QByteArray name(prefix);
    report.figure(QByteArray(name + "_max_stall_ms").constData(), stalls.worst(), "ms",
                  name.contains("stock") ? "" : "at most 20");
    report.figure(QByteArray(name + "_arrival_stall_ms").constData(), stalls.arrival, "ms");
    report.figure(QByteArray(name + "_scrolling_stall_ms").constData(), stalls.scrolling, "ms");
    report.figure(QByteArray(name + "_selecting_stall_ms").constData(), stalls.selecting, "ms");
    report.figure(QByteArray(name + "_resizing_stall_ms").constData(), stalls.resizing, "ms");
    report.figure(QByteArray(name + "_reading_stall_ms").constData(), stalls.reading, "ms");
}

void add(Stalls& all, const Stalls& one) {
    all.arrival = std::max(all.arrival, one.arrival);
    all.scrolling = std::max(all.scrolling, one.scrolling);
    all.selecting = std::max(all.selecting, one.selecting);
    all.resizing = std::max(all.resizing, one.resizing);
    all.reading = std::max(all.reading, one.reading);
}

} // namespace

void benchHostile(Report& report) {
    Stalls view;
    Stalls stock;
    QString worstText;
    double worst = -1;
    for (const Hostile& hostile : hostileTexts()) {
        // Each box on its own, so that neither's work falls into the other's stalls.
        const Stalls viewStalls = Trial<LogBox>().run(hostile.text);
        const Stalls stockStalls = Trial<StockLog>().run(hostile.text);
        add(view, viewStalls);
        add(stock, stockStalls);
        if (viewStalls.worst() > worst) {
            worst = viewStalls.worst();
            worstText = QString::fromLatin1(hostile.name);
        }
        report.note(QStringLiteral("hostile %1: log %2 ms (arrival %3, scrolling %4, selecting "
                                   "%5, resizing %6, reading %7), stock %8 ms")
                        .arg(QString::fromLatin1(hostile.name))
                        .arg(viewStalls.worst(), 0, 'f', 1)
                        .arg(viewStalls.arrival, 0, 'f', 1)
                        .arg(viewStalls.scrolling, 0, 'f', 1)
                        .arg(viewStalls.selecting, 0, 'f', 1)
                        .arg(viewStalls.resizing, 0, 'f', 1)
                        .arg(viewStalls.reading, 0, 'f', 1)
                        .arg(stockStalls.worst(), 0, 'f', 1));
    }
    figures(report, "log_hostile", view);
    figures(report, "log_stock_hostile", stock);
    report.note(QStringLiteral("the log's longest stall was with %1").arg(worstText));
}
