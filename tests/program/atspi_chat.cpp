// SPDX-License-Identifier: GPL-3.0-or-later
// A chat window with one line from a peer in its log, kept open for a screen reader to read:
// prints "ready" once the line is shown, has the peer say one more line for each line read
// from standard input, and ends when that closes. Given a "b", it adds 200 M characters to the
// log in lines of 1 000, and prints "big" when they show; given an "e", it empties the log and
// prints "emptied".
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Each line 1 000 characters with its CR LF; added two thousand at a time, more than one
// accessible event tells with its text.
void addBigLog(LogBox& log) {
    const QString lines = QString(u"\r\n" + QString(998, u'y')).repeated(2000);
    for (int i = 0; i < 100; ++i)
        log.appendText(lines);
    log.setSelStart(log.TextLength());
    QTimer::singleShot(0, &log, [] {
        std::printf("big\n");
        std::fflush(stdout);
    });
}

void emptyLog(LogBox& log) {
    log.setText(QString());
    QTimer::singleShot(0, &log, [] {
        std::printf("emptied\n");
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Runtime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    chat.chathist->setText(QString());
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();

    QTcpSocket peer;
    QObject::connect(&peer, &QTcpSocket::connected, &peer,
                     [&] { peer.write("Shello <b>there</b>"); });
    peer.connectToHost(QHostAddress::LocalHost, quint16(chat.Winsock->LocalPort()));
    QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [&] {
        QTimer::singleShot(0, &chat, [&] {
            if (chat.chathist->Text().endsWith(u"Default: hello <b>there</b>")) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        });
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0)
            QApplication::quit();
        else if (byte == '\n')
            peer.write("Sa second line");
        else if (byte == 'b')
            addBigLog(*chat.chathist);
        else if (byte == 'e')
            emptyLog(*chat.chathist);
    });
    // A reader that never comes does not keep the test waiting.
    QTimer::singleShot(100000, &app, &QApplication::quit);
    return QApplication::exec();
}
