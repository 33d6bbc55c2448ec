// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip of a short line between two programs, until it is drawn, beside the stock
// build and the floor of the same work.
#include "Benchmarks.h"
#include "PaintFloor.h"
#include "RecordingRuntime.h"
#include "Report.h"
#include "TwoPrograms.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/TextBox.h"
#include "platform/toolkit/Window.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <tuple>
#include <vector>

namespace {

constexpr int warmUp = 50;
// Rounds in each turn; short turns, many of them, so that a burst of load on a shared machine
// falls on every step alike.
constexpr int rounds = 500;
constexpr std::size_t turnsOfEach = 3;
const QString line = QStringLiteral("twenty characters ok");

// Runs the event loop until both logs have been painted with all they were given, then waits
// for the X server to have drawn it: each side's window is flushed once per pass, so one
// request after both paints covers both.
template <typename Box>
void waitUntilBothPainted(const PaintWatch<Box>& one, const PaintWatch<Box>& other) {
    (void)spinUntil([&] { return one.isPainted() && other.isPainted(); });
    waitForDisplay();
}

// Where one line's time went, read off one timer as the line goes.
struct LineSplit {
    void entered(const QElapsedTimer& timer) { enter = elapsedMicroseconds(timer); }
    void heard(const QElapsedTimer& timer) { there = elapsedMicroseconds(timer); }
    void drawn(const QElapsedTimer& timer) { all = elapsedMicroseconds(timer); }
    void addTo(RoundTripSample& sample) const {
        sample.total += all;
        sample.enter += enter;
        sample.heard += there - enter;
        sample.drawn += all - there;
    }

    double enter = 0;
    double there = 0;
    double all = 0;
};

} // namespace

// Blue says a line and Red answers, as two people would see it: a line counts from its Enter
// until the X server has drawn it in the other's log and drawn the sender's own echo, with the
// typing box emptied in the same paint as the echo. Red presses Enter as soon as Blue's line
// is drawn.
std::vector<RoundTripSample> programRoundTrips() {
    TwoPrograms programs;
    programs.start();
    auto& red = programs.red;
    auto& blue = programs.blue;
    // Side by side, as on a desktop where both are seen: a window the other covers would be
    // drawn by the X server only where it shows.
    red.chat().move(0, 0);
    blue.chat().move(red.chat().frameGeometry().right() + 1, 0);
    const PaintWatch<LogBox> redPainted(*red.chat().chathist);
    const PaintWatch<LogBox> bluePainted(*blue.chat().chathist);
    // The line is put in the box first, as typed, and the time runs from its Enter: typing
    // comes before the round trip a person waits for.
    const auto say = [&](TestProgram& from, TestProgram& to) {
        const qsizetype heard = to.chat().chathist->TextLength();
        from.chat().msg->setText(line);
        LineSplit split;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(from.chat().msg, Qt::Key_Return);
        split.entered(timer);
        spinUntil([&] { return to.chat().chathist->TextLength() > heard; });
        split.heard(timer);
        waitUntilBothPainted(redPainted, bluePainted);
        split.drawn(timer);
        return split;
    };

    std::vector<RoundTripSample> samples;
    for (int i = 0; i < warmUp + rounds; ++i) {
        RoundTripSample sample;
        say(blue, red).addTo(sample);
        say(red, blue).addTo(sample);
        if (i >= warmUp)
            samples.push_back(sample);
    }
    return samples;
}

namespace {

// One side of the floor's conversation: a window of the chat window's size with the least a
// log and a typing box pay to show a line added and the box emptied, where the chat window has
// them.
struct FloorSide {
    Q_DISABLE_COPY_MOVE(FloorSide)

    explicit FloorSide(const Form2& shape)
        : window(7455, 4860, Window::Frame::Fixed)
        , log(new PaintFloor(&window))
        , box(new PaintFloor(&window)) {
        window.setFixedSize(shape.size());
        log->setGeometry(QRect(shape.chathist->viewport()->mapTo(&shape, QPoint(0, 0)),
                               shape.chathist->viewport()->size()));
        box->setGeometry(shape.msg->geometry());
    }

    Window window;
    PaintFloor* const log;
    PaintFloor* const box;
};

// Two ends of one connection on loopback, each sending at once what it is given.
struct LoopbackPair {
    Q_DISABLE_COPY_MOVE(LoopbackPair)

    LoopbackPair() {
        server.listen(QHostAddress::LocalHost, 0);
        near.connectToHost(QHostAddress::LocalHost, server.serverPort());
        spinUntil([&] { return server.hasPendingConnections(); });
        far = server.nextPendingConnection();
        near.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    QTcpServer server;
    QTcpSocket near;
    QTcpSocket* far = nullptr;
};

std::vector<double> rawRoundTrips() {
    LoopbackPair pair;
    QTcpSocket& a = pair.near;
    QTcpSocket* const b = pair.far;
    const QByteArray message = 'S' + line.toUtf8();
    qint64 atA = 0;
    qint64 atB = 0;
    QObject::connect(&a, &QIODevice::readyRead, &a, [&] { atA += a.readAll().size(); });
    QObject::connect(b, &QIODevice::readyRead, b, [&] { atB += b->readAll().size(); });

    std::vector<double> samples;
    for (int i = 0; i < warmUp + rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const qint64 b0 = atB;
        a.write(message);
        a.flush();
        spinUntil([&] { return atB >= b0 + message.size(); });
        const qint64 a0 = atA;
        b->write(message);
        b->flush();
        spinUntil([&] { return atA >= a0 + message.size(); });
        if (i >= warmUp)
            samples.push_back(elapsedMicroseconds(timer));
    }
    return samples;
}

} // namespace

// The floor of the programs' round trip: the same Enter, the same line there and back on a
// bare socket, and the same paints as the programs', each at its least: the echo added to the
// sender's log and its box emptied, the line added to the other's log, both until drawn.
std::vector<RoundTripSample> floorRoundTrips() {
    RecordingRuntime runtime;
    // The chat window laid out as shown, without showing it.
    Form2 shape(QString(), runtime);
    shape.setAttribute(Qt::WA_DontShowOnScreen);
    shape.show();
    FloorSide red(shape);
    FloorSide blue(shape);
    red.window.move(0, 0);
    blue.window.move(red.window.frameGeometry().right() + 1, 0);
    red.window.show();
    blue.window.show();
    (void)QTest::qWaitForWindowExposed(&red.window);
    (void)QTest::qWaitForWindowExposed(&blue.window);
    const PaintWatch<PaintFloor> redPainted(*red.log);
    const PaintWatch<PaintFloor> bluePainted(*blue.log);

    LoopbackPair pair;
    QTcpSocket& blueSocket = pair.near;
    QTcpSocket* const redSocket = pair.far;
    const QByteArray message = 'S' + line.toUtf8();
    const auto hear = [&](QTcpSocket* socket, PaintFloor* log, const QString& nick) {
        QObject::connect(socket, &QIODevice::readyRead, log, [socket, log, nick] {
            (void)socket->readAll();
            log->appendText(QString(u"\r\n" + nick + u": " + line));
        });
    };
    hear(redSocket, red.log, QStringLiteral("Blue"));
    hear(&blueSocket, blue.log, QStringLiteral("Red"));
    const auto say = [&](QTcpSocket* socket, FloorSide& from, const QString& nick, FloorSide& to) {
        const qsizetype heard = to.log->TextLength();
        LineSplit split;
        QElapsedTimer timer;
        timer.start();
        // The same key delivered, which a box that took it would act on.
        QTest::keyClick(from.box, Qt::Key_Return);
        socket->write(message);
        socket->flush();
        from.log->appendText(QString(u"\r\n" + nick + u": " + line));
        from.box->clearText();
        split.entered(timer);
        spinUntil([&] { return to.log->TextLength() > heard; });
        split.heard(timer);
        waitUntilBothPainted(redPainted, bluePainted);
        split.drawn(timer);
        return split;
    };

    std::vector<RoundTripSample> samples;
    for (int i = 0; i < warmUp + rounds; ++i) {
        RoundTripSample sample;
        say(&blueSocket, blue, QStringLiteral("Blue"), red).addTo(sample);
        say(redSocket, red, QStringLiteral("Red"), blue).addTo(sample);
        if (i >= warmUp)
            samples.push_back(sample);
    }
    return samples;
}

namespace {

// One turn in a fresh process: of the program, of the stock build, or of the floor.
std::vector<RoundTripSample> roundTripsInProcess(const QString& program, const QString& mode) {
    QProcess turn;
    turn.start(program, {mode});
    std::vector<RoundTripSample> samples;
    if (!turn.waitForFinished(300000))
        return samples;
    for (const QByteArray& line : turn.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 4)
            samples.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(),
                               fields[3].toDouble()});
    }
    return samples;
}

// One of the floor's paints alone: a line added to a window of the chat window's log's size,
// as a scroll on the server and one strip painted, until drawn.
std::vector<double> paintFloorSamples(int count) {
    Window window(7455, 4215, Window::Frame::Fixed);
    auto* floor = new PaintFloor(&window);
    window.resize(497, 281);
    floor->setGeometry(window.rect());
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    const PaintWatch<PaintFloor> painted(*floor);
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        floor->appendText(QString(u"\r\nBlue: " + line));
        (void)painted.waitUntilPainted();
        samples.push_back(elapsedMicroseconds(timer));
    }
    return samples;
}

// A bare request answered by the X server, as the end of every paint above waits for one.
std::vector<double> displayRoundTrips(int count) {
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        waitForDisplay();
        samples.push_back(elapsedMicroseconds(timer));
    }
    return samples;
}

} // namespace

void benchRoundTrip(Report& report) {
    // Side by side, in turns, each turn begun by the next, so that all see the same machine.
    std::vector<RoundTripSample> program, older, floor;
    std::vector<double> raw, paint, display;
    const auto add = [](auto& to, const auto& samples) {
        to.insert(to.end(), samples.begin(), samples.end());
    };
    // Each side in a fresh process of its own, the floor too, so that none runs warm where
    // another starts cold.
    const std::function<void()> steps[] = {
        [&] { add(program, roundTripsInProcess(turnProgramPath(), QStringLiteral("roundtrip"))); },
        [&] { add(older, roundTripsInProcess(stockProgramPath(), QStringLiteral("roundtrip"))); },
        [&] {
            add(floor, roundTripsInProcess(turnProgramPath(), QStringLiteral("roundtrip-floor")));
        },
        [&] {
            add(raw, rawRoundTrips());
            add(paint, paintFloorSamples(rounds));
            add(display, displayRoundTrips(rounds));
        },
    };
    for (std::size_t turn = 0; turn < turnsOfEach * std::size(steps); ++turn) {
        for (std::size_t step = 0; step < std::size(steps); ++step)
            steps[(turn + step) % std::size(steps)]();
    }
    const auto part = [](const std::vector<RoundTripSample>& samples,
                         double RoundTripSample::*field) {
        std::vector<double> values;
        values.reserve(samples.size());
        for (const RoundTripSample& sample : samples)
            values.push_back(sample.*field);
        return values;
    };
    const std::vector<double> programTotal = part(program, &RoundTripSample::total);
    const std::vector<double> olderTotal = part(older, &RoundTripSample::total);
    const std::vector<double> floorTotal = part(floor, &RoundTripSample::total);
    report.figure("roundtrip_us_p50", median(programTotal), "us",
                  "two programs, Enter until drawn");
    report.figure("roundtrip_us_p99", percentile(programTotal, 0.99), "us");
    report.figure("roundtrip_older_log_us_p50", median(olderTotal), "us");
    report.figure("roundtrip_older_log_us_p99", percentile(olderTotal, 0.99), "us");
    report.figure("roundtrip_floor_us", median(floorTotal), "us",
                  "the same paints at their least, and the bare socket");
    report.figure("roundtrip_floor_us_p99", percentile(floorTotal, 0.99), "us");
    // Where the time goes, the medians of each part of a round trip, both lines together.
    for (const auto& [name, field, note] :
         {std::tuple{"enter", &RoundTripSample::enter, "Enter until handled"},
          {"heard", &RoundTripSample::heard, "then until in the other's log"},
          {"drawn", &RoundTripSample::drawn, "then until both drawn"}}) {
        const QByteArray ours = "roundtrip_" + QByteArray(name) + "_us_p50";
        const QByteArray least = "roundtrip_floor_" + QByteArray(name) + "_us";
        report.figure(ours.constData(), median(part(program, field)), "us", note);
        report.figure(least.constData(), median(part(floor, field)), "us");
    }
    // The floor's parts, each alone.
    report.figure("roundtrip_raw_us_p50", median(raw), "us", "a bare socket's round trip");
    report.figure("roundtrip_raw_us_p99", percentile(raw, 0.99), "us");
    report.figure("roundtrip_floor_paint_us", median(paint), "us",
                  "a scroll on the server and one strip, until drawn");
    report.figure("roundtrip_floor_display_us", median(display), "us", "a bare X round trip");
    report.figure("roundtrip_vs_floor", median(programTotal) / median(floorTotal), "x",
                  "at most 1.2");
    report.figure("roundtrip_vs_older_log", median(programTotal) / median(olderTotal), "x");
}
