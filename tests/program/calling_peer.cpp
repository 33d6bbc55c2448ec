// SPDX-License-Identifier: GPL-3.0-or-later
// A peer in a process of its own, for the test that kills it: it calls 127.0.0.1 on the port
// given, announces itself as Kid and then waits, until it is killed.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [&socket] { socket.write("NKid", 4); });
    socket.connectToHost(QHostAddress::LocalHost, quint16(QByteArray(argv[1]).toUShort()));
    return QCoreApplication::exec();
}
