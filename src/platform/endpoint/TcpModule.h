// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/endpoint/SocketErrors.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The TCP sockets the socket endpoint works with come from a module of their own, loaded when
// the first conversation starts: Qt's network library and the eight libraries it needs took a
// tenth of the program's start, all of it before the setup window could show. They are QObjects
// to be owned like any other, and tell what happens through the callbacks the endpoint sets.
namespace tcp {

enum class State { Unconnected, HostLookup, Connecting, Connected, Closing };

class Socket : public QObject {
    Q_DISABLE_COPY_MOVE(Socket)

public:
    struct Events {
        std::function<void(State)> stateChanged;
        std::function<void()> connected;
        std::function<void()> readyRead;
        std::function<void()> disconnected;
        // The failure as the endpoint reports it, and whether it is the peer hanging up.
        std::function<void(const SocketError& error, bool peerClosed)> failed;
    };

    using QObject::QObject;
    // Replaces every callback: empty events tell nothing more.
    virtual void setEvents(Events events) = 0;
    virtual void connectToHost(const QString& host, quint16 port) = 0;
    virtual State state() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual QByteArray readAll() = 0;
    // Writes, and hands the bytes to the system at once.
    virtual void write(const QByteArray& bytes) = 0;
    virtual void setLowDelay() = 0;
    // Asks the system once, without waiting, what became of the connection, telling nothing
    // while it looks.
    virtual void pollQuietly() = 0;
    virtual qintptr descriptor() const = 0;
    virtual void disconnectFromHost() = 0;
    virtual void abort() = 0;
};

class Server : public QObject {
    Q_DISABLE_COPY_MOVE(Server)

public:
    using QObject::QObject;
    virtual void setOnCaller(std::function<void()> waiting) = 0;
    // Listens on every address of this machine; what failed, if it cannot.
    virtual std::optional<SocketError> listen(quint16 port) = 0;
    virtual quint16 port() const = 0;
    virtual bool isListening() const = 0;
    virtual void close() = 0;
    // The next caller waiting, made a child of parent; nullptr when none waits.
    virtual Socket* nextCaller(QObject* parent) = 0;
};

// What the module gives: a maker for each.
struct Module {
    Server* (*newServer)(QObject* parent) = nullptr;
    Socket* (*newSocket)(QObject* parent) = nullptr;
};

// The module, loaded on the first call; nullptr where it cannot be, saying why once.
const Module* module();

} // namespace tcp
