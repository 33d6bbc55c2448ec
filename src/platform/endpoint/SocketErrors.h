// SPDX-License-Identifier: GPL-3.0-or-later
// The socket failures the endpoint reports, by their Windows Sockets numbers.
#pragma once

#include <QAbstractSocket>
#include <QString>

// Socket failures are reported with the Windows Sockets error numbers, which peers' users and
// their documentation know, and a short description of our own.
struct SocketError {
    int number = 0;
    QString description;
};

namespace wsa {

inline constexpr int accessDenied = 10013;
inline constexpr int invalidArgument = 10022;
inline constexpr int wouldBlock = 10035;
inline constexpr int inProgress = 10036;
inline constexpr int messageTooLong = 10040;
inline constexpr int notSupported = 10045;
inline constexpr int addressInUse = 10048;
inline constexpr int addressNotAvailable = 10049;
inline constexpr int networkUnreachable = 10051;
inline constexpr int connectionReset = 10054;
inline constexpr int noBufferSpace = 10055;
inline constexpr int timedOut = 10060;
inline constexpr int connectionRefused = 10061;
inline constexpr int hostNotFound = 11001;
// Not a Windows Sockets number: the endpoint's own "wrong state for this operation".
inline constexpr int wrongState = 40006;

} // namespace wsa

inline SocketError wrongStateError() {
    return {wsa::wrongState, QStringLiteral("Wrong connection state for the requested operation")};
}

// The failure of a Qt socket or server, as the endpoint reports it.
SocketError socketErrorOf(QAbstractSocket::SocketError error);
