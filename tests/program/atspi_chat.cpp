// SPDX-License-Identifier: GPL-3.0-or-later
// A chat window with one line from a peer in its log, kept open for a screen reader to read:
// prints "ready" once the line is shown, has the peer say one more line for each line read
// from standard input, and ends when that closes.
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"
#include "platform/endpoint/SocketEndpoint.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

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
    });
    // A reader that never comes does not keep the test waiting.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return QApplication::exec();
}
