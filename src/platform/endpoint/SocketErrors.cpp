// SPDX-License-Identifier: GPL-3.0-or-later
// What each of Qt's socket failures is called in the Windows Sockets numbers the log reports.
#include "platform/endpoint/SocketErrors.h"

namespace {

// Turns Qt's socket failures into number and description pairs through one switch, with each case
// building its result here, except the wrong-state one, which the header supplies ready made.
SocketError make(int number, const char* description) {
    return {number, QString::fromLatin1(description)};
}

} // namespace

// Several Qt errors can share one number, so the mapping cannot be reversed: a refusal by a proxy
// and one by the host itself both come out as 10061.
SocketError socketErrorOf(QAbstractSocket::SocketError error) {
    using E = QAbstractSocket::SocketError;
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator left without a case.
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return make(wsa::connectionRefused, "Connection refused");
    // Qt reports an orderly close by the peer with this error too, so 10054 alone does not prove
    // that the connection was reset.
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return make(wsa::connectionReset, "Connection reset by peer");
    case E::HostNotFoundError:
    case E::ProxyNotFoundError:
        return make(wsa::hostNotFound, "Host not found");
    case E::SocketAccessError:
    case E::ProxyAuthenticationRequiredError:
        return make(wsa::accessDenied, "Permission denied");
    case E::SocketResourceError:
        return make(wsa::noBufferSpace, "Out of socket resources");
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        return make(wsa::timedOut, "Connection timed out");
    case E::DatagramTooLargeError:
        return make(wsa::messageTooLong, "Message too long");
    case E::NetworkError:
        return make(wsa::networkUnreachable, "Network error");
    case E::AddressInUseError:
        return make(wsa::addressInUse, "Address already in use");
    case E::SocketAddressNotAvailableError:
        return make(wsa::addressNotAvailable, "Address not available on this machine");
    case E::UnsupportedSocketOperationError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
    case E::SslHandshakeFailedError:
    case E::ProxyProtocolError:
        return make(wsa::notSupported, "Operation not supported");
    case E::UnfinishedSocketOperationError:
        return make(wsa::inProgress, "Operation already in progress");
    case E::TemporaryError:
        return make(wsa::wouldBlock, "Resource temporarily unavailable");
    // The one case whose number, 40006, lies outside the Windows Sockets range.
    case E::OperationError:
        return wrongStateError();
    case E::UnknownSocketError:
        break;
    }
    // Reached by UnknownSocketError and by any value without a case, so every input gets a nonzero
    // number.
    return make(wsa::invalidArgument, "Socket error");
}
