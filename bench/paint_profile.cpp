// SPDX-License-Identifier: GPL-3.0-or-later
// Appends lines to a log box one at a time, each until it has been painted and, on an X server,
// drawn by the server, and nothing else: a steady load to run under a profiler, to see where
// an append's paint goes. Run by hand, never by CI:
//   perf record -g tandavox_paint_profile logbox|stock [LINES]
#include "Benchmarks.h"
#include "StockLog.h"
#include "platform/logbox/LogBox.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

namespace {

// The pixels that a widget's paint events asked for, summed.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget* widget) { widget->installEventFilter(this); }
    qint64 pixels = 0;
    qint64 paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
            ++paints;
        }
        return false;
    }
};

const QString chatLine = QStringLiteral("Blue: the quick brown fox jumps over the lazy dog, again");
// The log's size in the chat window at its design size, in pixels.
constexpr QSize logSize(497, 282);

template <typename Box> int appendLines(Box* box, QWidget& window, int lines) {
    const PaintWatch<Box> painted(*box);
    window.resize(logSize);
    box->setGeometry(QRect(QPoint(0, 0), logSize));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // A log already longer than the box, as a conversation's is.
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += u"\r\n" + chatLine;
    box->appendText(thousand);
    box->setSelStart(box->TextLength());
    (void)painted.waitUntilPainted();
    const PaintedArea view(box->viewport());
    const PaintedArea bar(box->verticalScrollBar());
    // Wall-clock time in three parts: taking the line in, painting and flushing it (one pass of
    // the event loop), and the display's drawing it.
    qint64 takeNs = 0, paintNs = 0, displayNs = 0;
    QElapsedTimer timer;
    for (int i = 0; i < lines; ++i) {
        timer.start();
        box->appendText(QString(u"\r\n" + chatLine));
        box->setSelStart(box->TextLength());
        takeNs += timer.nsecsElapsed();
        timer.start();
        (void)spinUntil([&] { return painted.paintedSize() >= box->TextLength(); });
        paintNs += timer.nsecsElapsed();
        timer.start();
        waitForDisplay();
        displayNs += timer.nsecsElapsed();
    }
    const auto perLine = [lines](double total) {
        return total / lines;
    };
    std::printf("through X: %d\n", drawsThroughX() ? 1 : 0);
    std::printf("%.1f us an append: %.1f taking the line in, %.1f painting and flushing, %.1f "
                "until the display drew it\n",
                perLine(double(takeNs + paintNs + displayNs) / 1000),
                perLine(double(takeNs) / 1000), perLine(double(paintNs) / 1000),
                perLine(double(displayNs) / 1000));
    std::printf("painted a line: %.0f pixels of the text in %.2f paints, %.0f of the scroll bar in "
                "%.2f (the text area is %d, a row %d high)\n",
                perLine(double(view.pixels)), perLine(double(view.paints)),
                perLine(double(bar.pixels)), perLine(double(bar.paints)),
                box->viewport()->width() * box->viewport()->height(),
                box->fontMetrics().lineSpacing());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int lines = arguments.size() > 2 ? arguments[2].toInt() : 20000;
    QWidget window;
    if (arguments.value(1) == u"logbox")
        return appendLines(new LogBox({0, 0, 7455, 4230}, &window), window, lines);
    if (arguments.value(1) == u"stock")
        return appendLines(new StockLog(&window), window, lines);
    std::fprintf(stderr, "usage: tandavox_paint_profile logbox|stock [LINES]\n");
    return 2;
}
