// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark parts that main runs, each adding its figures to the report.
#pragma once

#include "Display.h"
#include "SpinUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <utility>
#include <vector>

class Report;

void benchLogGrowth(Report& report);
// Select All and Copy in a long log, until answered and until another program has the text.
void benchCopy(Report& report);
void benchRoundTrip(Report& report);
void benchFlood(Report& report);
// Needs the real link that tests/reallink/with_link.sh makes; notes that it skipped otherwise.
void benchNetLink(Report& report);
void benchStart(Report& report, const QString& program, const QString& minimalProbe);
// The real program driven from the keyboard and watched on the screen; Linux only.
void benchRealProgram(Report& report, const QString& program);

// The program, and the same program built with the stock log box, each running one turn of a
// benchmark in a fresh process and printing what it measured; they sit beside this one.
inline QString turnProgramPath() {
    return QCoreApplication::applicationDirPath() + u"/tandavox_bench_turn";
}
inline QString stockProgramPath() {
    return QCoreApplication::applicationDirPath() + u"/tandavox_bench_stock";
}

// One round trip, in microseconds: all of it, and its three parts summed over both ends'
// lines: from Enter until the key was handled, from then until the other end had the line in
// its log, and from then until both windows were drawn.
struct RoundTripSample {
    double total = 0;
    double enter = 0;
    double heard = 0;
    double drawn = 0;
};

// One turn of round trips between two programs.
std::vector<RoundTripSample> programRoundTrips();
// One turn of the same round trips at their floor.
std::vector<RoundTripSample> floorRoundTrips();

// One flood of the program's window by a peer in another process, with the payload named:
// "lines", "cyrillic", "cjk" or "long".
struct FloodRun {
    // From the first byte written until all was shown, less the last part's wait for a quiet
    // moment: the wait is the same for any length of flood, and is told apart.
    double seconds = 0;
    // The same with the wait.
    double wholeSeconds = 0;
    double stallMs = 0;
    // From the last byte's arrival at the endpoint to the window's being given it.
    double lastPartWaitMs = 0;
    double peakBytes = 0;
    double deliveries = 0;
    // Deliveries that go on with the message before, cut from it by the delivery limit.
    double continued = 0;
    // Characters of the stream shown where they belong.
    double shownBytes = 0;
    double unreadBytes = 0;
    double logExact = 0;
};
FloodRun floodTheProgram(const QString& payload);
// The same flood read by a bare reader, in the process that calls it, from a peer in another.
double loopbackReadSeconds(const QString& payload);
// The peer of both: connects to the port, waits for the far end's first bytes, and pours.
int pourFlood(quint16 port, const QString& payload);

// Remembers how much of a log's text had been added when its view was last painted, so that a
// benchmark can wait until what it added has been painted, not only added: painted, flushed
// and, on an X server, put on the screen by the server.
template <typename Box> class PaintWatch : public QObject {
public:
    explicit PaintWatch(Box& box)
        : m_box(box) {
        box.viewport()->installEventFilter(this);
    }
    qsizetype paintedSize() const { return m_painted; }
    bool isPainted() const { return m_painted >= m_box.TextLength(); }
    bool waitUntilPainted(int timeoutMs = 30000) const;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_painted = m_box.TextLength();
        return false;
    }

private:
    Box& m_box;
    qsizetype m_painted = -1;
};

inline double elapsedMicroseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1000.0;
}

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& widget)
        : m_widget(widget) {
        widget.installEventFilter(this);
    }
    ~PaintCount() override { m_widget.removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(PaintCount)
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        m_count += event->type() == QEvent::Paint;
        return false;
    }

private:
    QWidget& m_widget;
    int m_count = 0;
};

// Runs the event loop until the work that `state` tells of (a pair of a count that moves with
// each piece of work done, and whether more is under way) has stood still and none has been
// under way for `quietMs`: a box that goes on laying out in later turns, a little after its
// paint, is not taken for done between them. Returns the milliseconds on `timer` when the work
// was last seen moving or under way, or when the wait gave up after `timeoutMs`.
template <typename State>
double untilQuiet(const QElapsedTimer& timer, State state, int quietMs = 100,
                  int timeoutMs = 60000) {
    auto last = state();
    double lastBusyMs = double(timer.nsecsElapsed()) / 1e6;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double nowMs = double(timer.nsecsElapsed()) / 1e6;
        const auto seen = state();
        if (seen != last || seen.second)
            lastBusyMs = nowMs;
        last = seen;
        if (nowMs - lastBusyMs > quietMs)
            break;
    }
    return lastBusyMs;
}

template <typename Box> bool PaintWatch<Box>::waitUntilPainted(int timeoutMs) const {
    // Qt flushes a window's paints to the display in the same pass of the event loop as it
    // paints them, so once the paint has been seen the flush has been sent too.
    const bool painted = spinUntil([this] { return isPainted(); }, timeoutMs);
    waitForDisplay();
    return painted;
}
