#include "Benchmarks.h"
#include "Report.h"
#include "chat/Form2.h"
#include "platform/Button.h"
#include "platform/LogBox.h"
#include "platform/Runtime.h"
#include "platform/TextBox.h"
#include "setup/Form1.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace {

constexpr int warmUp = 50;
constexpr int rounds = 2000;
const QString line = QStringLiteral("twenty characters ok");

struct Program {
    Runtime runtime;
    Form1 setup{runtime};
    Form2& chat() { return setup.chatWindow(); }
    void send(const QString& text) {
        chat().msg->setText(text);
        chat().send->click();
    }
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::vector<double> programRoundTrips() {
    Program red;
    Program blue;
    const QString port = QString::number(freePort());
    red.setup.txtnick->setText(QStringLiteral("Red"));
    red.setup.txtport->setText(port);
    red.setup.serve->click();
    blue.setup.txtnick->setText(QStringLiteral("Blue"));
    blue.setup.txtport->setText(port);
    blue.setup.txtip->setText(QStringLiteral("127.0.0.1"));
    blue.setup.connect_->click();
    spinUntil([&] { return red.chat().OUNick == u"Blue" && blue.chat().OUNick == u"Red"; });

    std::vector<double> samples;
    for (int i = 0; i < warmUp + rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Each side's log grows by its own echo and the other's line.
        const qsizetype redLog = red.chat().chathist->Text().size();
        blue.send(line);
        spinUntil([&] { return red.chat().chathist->Text().size() > redLog; });
        const qsizetype blueLog = blue.chat().chathist->Text().size();
        red.send(line);
        spinUntil([&] { return blue.chat().chathist->Text().size() > blueLog; });
        if (i >= warmUp)
            samples.push_back(elapsedMicroseconds(timer));
    }
    return samples;
}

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

void benchRoundTrip(Report& report) {
    // Side by side, in turns, so that both see the same machine.
    std::vector<double> program;
    std::vector<double> raw;
    for (int turn = 0; turn < 3; ++turn) {
        const auto p = programRoundTrips();
        const auto r = rawRoundTrips();
        program.insert(program.end(), p.begin(), p.end());
        raw.insert(raw.end(), r.begin(), r.end());
    }
    report.figure("roundtrip_us_p50", median(program), "us");
    report.figure("roundtrip_us_p99", percentile(program, 0.99), "us");
    report.figure("roundtrip_raw_us_p50", median(raw), "us");
    report.figure("roundtrip_raw_us_p99", percentile(raw, 0.99), "us");
    report.figure("roundtrip_ratio", median(program) / median(raw), "x", "at most 3");
}
