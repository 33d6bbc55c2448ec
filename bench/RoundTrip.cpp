// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip of a short line between two programs, until it is painted, beside the stock
// build.
#include "Benchmarks.h"
#include "PaintFloor.h"
#include "Report.h"
#include "TwoPrograms.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Window.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <vector>

namespace {

constexpr int warmUp = 50;
constexpr int rounds = 2000;
const QString line = QStringLiteral("twenty characters ok");

} // namespace

// Blue says a line and Red answers; a round trip ends when Red's answer is painted in Blue's
// log, and Blue's line has been painted in Red's.
std::vector<double> programRoundTrips() {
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

    std::vector<double> samples;
    for (int i = 0; i < warmUp + rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Each side's log grows by its own echo and the other's line.
        const qsizetype redLog = red.chat().chathist->TextLength();
        blue.type(line);
        spinUntil([&] { return red.chat().chathist->TextLength() > redLog; });
        (void)redPainted.waitUntilPainted();
        const qsizetype blueLog = blue.chat().chathist->TextLength();
        red.type(line);
        spinUntil([&] { return blue.chat().chathist->TextLength() > blueLog; });
        (void)bluePainted.waitUntilPainted();
        if (i >= warmUp)
            samples.push_back(elapsedMicroseconds(timer));
    }
    return samples;
}

namespace {

std::vector<double> rawRoundTrips() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket a;
    a.connectToHost(QHostAddress::LocalHost, server.serverPort());
    spinUntil([&] { return server.hasPendingConnections(); });
    QTcpSocket* b = server.nextPendingConnection();
    a.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    b->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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

namespace {

// One turn in a fresh process of the program or of the stock build.
std::vector<double> roundTripsInProcess(const QString& program) {
    QProcess turn;
    turn.start(program, {QStringLiteral("roundtrip")});
    std::vector<double> samples;
    if (!turn.waitForFinished(300000))
        return samples;
    for (const QByteArray& sample : turn.readAllStandardOutput().split('\n')) {
        if (!sample.trimmed().isEmpty())
            samples.push_back(sample.toDouble());
    }
    return samples;
}

// The floor of one side's part of a round trip on the screen: a line added to a window of the
// chat window's log's size, as a scroll on the server and one strip painted, until drawn.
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
    std::vector<double> program, older, raw, paint, display;
    const auto add = [](std::vector<double>& to, const std::vector<double>& samples) {
        to.insert(to.end(), samples.begin(), samples.end());
    };
    // Both programs in fresh processes, so that neither runs warm where the other starts cold.
    const std::function<void()> steps[] = {
        [&] { add(program, roundTripsInProcess(turnProgramPath())); },
        [&] { add(older, roundTripsInProcess(stockProgramPath())); },
        [&] { add(raw, rawRoundTrips()); },
        [&] {
            add(paint, paintFloorSamples(rounds));
            add(display, displayRoundTrips(rounds));
        },
    };
    for (std::size_t turn = 0; turn < std::size(steps); ++turn) {
        for (std::size_t step = 0; step < std::size(steps); ++step)
            steps[(turn + step) % std::size(steps)]();
    }
    // Its paints and round trips: each side's log painted and drawn once, and the line's
    // journey there and back on a bare socket.
    const double floor = 2 * median(paint) + median(raw);
    report.figure("roundtrip_us_p50", median(program), "us", "two programs, until drawn");
    report.figure("roundtrip_us_p99", percentile(program, 0.99), "us");
    report.figure("roundtrip_older_log_us_p50", median(older), "us");
    report.figure("roundtrip_older_log_us_p99", percentile(older, 0.99), "us");
    report.figure("roundtrip_raw_us_p50", median(raw), "us", "a bare socket's round trip");
    report.figure("roundtrip_raw_us_p99", percentile(raw, 0.99), "us");
    report.figure("roundtrip_floor_paint_us", median(paint), "us",
                  "a scroll on the server and one strip, until drawn");
    report.figure("roundtrip_floor_display_us", median(display), "us", "a bare X round trip");
    report.figure("roundtrip_floor_us", floor, "us", "two paints and the bare round trip");
    report.figure("roundtrip_vs_floor", median(program) / floor, "x", "at most 1.2");
    report.figure("roundtrip_vs_older_log", median(program) / median(older), "x");
}
