// SPDX-License-Identifier: GPL-3.0-or-later
// A huge paste and Enter in the chat window, beside Qt's own line edit.
#include "Benchmarks.h"
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/TextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Larger than the endpoint takes in one send: the user's paste of a document.
constexpr qsizetype pastedCharacters = 20'000'000;

QString pastedText() {
    QString text(pastedCharacters, u'x');
    for (qsizetype i = 7; i < text.size(); i += 8)
        text[i] = u' ';
    return text;
}

struct PasteRun {
    double ms = 0;
    double peakBytes = 0;
};

// Counts the paints of a widget.
class Paints : public QObject {
public:
    explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// From Ctrl+V until the box has painted what it holds after Enter and the rest of the window is
// done with it: what the user waits through.
template <typename Done> PasteRun pasteAndEnter(QWidget& box, Done done) {
    box.setFocus();
    QCoreApplication::processEvents();
    const Paints paints(box);
    const qint64 before = allocatedBytes();
    resetPeakResident();
    const qint64 residentBefore = residentBytes();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_Return);
    spinUntil([&] { return paints.count > 0 && done(); }, 120000);
    PasteRun run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.peakBytes =
        double(std::max(peakResidentBytes() - residentBefore, allocatedBytes() - before));
    return run;
}

// Qt's own line edit, alone on a window of the chat window's size.
PasteRun stockPaste() {
    QWidget window;
    window.resize(497, 324);
    auto* box = new QLineEdit(&window);
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setGeometry(0, 304, 433, 19);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    return pasteAndEnter(*box, [] { return true; });
}

// The chat window in a conversation with a peer that reads nothing.
PasteRun programPaste() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    LoopbackPeer peer;
    peer.connectTo(quint16(chat.Winsock->LocalPort()));
    spinUntil([&] { return chat.Winsock->State() == SocketEndpoint::Connected; });
    // The refusal is logged once the handler has returned, and shown when the log is painted.
    const PaintWatch<LogBox> logPainted(*chat.chathist);
    const QString refused = QStringLiteral("No buffer space available");
    return pasteAndEnter(*chat.msg, [&] {
        const LogText& log = chat.chathist->log();
        return log.mid(log.size() - refused.size(), refused.size()) == refused &&
               logPainted.paintedSize() >= log.size();
    });
}

} // namespace

void benchPaste(Report& report) {
    QGuiApplication::clipboard()->setText(pastedText());
    std::vector<double> program, stock;
    double peak = 0, stockPeak = 0;
    for (int turn = 0; turn < 3; ++turn) {
        const PasteRun ours = programPaste();
        const PasteRun theirs = stockPaste();
        program.push_back(ours.ms);
        stock.push_back(theirs.ms);
        peak = std::max(peak, ours.peakBytes);
        stockPeak = std::max(stockPeak, theirs.peakBytes);
    }
    QGuiApplication::clipboard()->clear();
    report.figure("paste_20mb_enter_ms", median(program), "ms", "at most the stock line edit's");
    report.figure("paste_20mb_enter_stock_ms", median(stock), "ms");
    report.figure("paste_20mb_peak_mb", peak / 1e6, "MB");
    report.figure("paste_20mb_stock_peak_mb", stockPeak / 1e6, "MB");
}
