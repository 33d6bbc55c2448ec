// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/LogLines.h"

namespace loglines {

QString listening(int port) {
    return u"[#] Listening on port " + QString::number(port) + u'.';
}

QString connecting(const QString& address, int port) {
    return u"[#] Connecting to " + address + u" on port " + QString::number(port) + u'.';
}

QString connected() {
    return QStringLiteral("[#] Connected!");
}

QString disconnected() {
    return QStringLiteral("[#] Disconnected.");
}

QString winsockError(int number, const QString& description) {
    return u"[#] Winsock error #" + QString::number(number) + u": " + description;
}

QString said(const QString& nick, const QString& text) {
    return nick + u": " + text;
}

QString acted(const QString& nick, const QString& text) {
    return nick + u' ' + text;
}

QString renamed(const QString& oldNick, const QString& newNick) {
    return u"[#] " + oldNick + u" has changed his/her name to " + newNick;
}

} // namespace loglines

namespace captions {

QString plain() {
    return QStringLiteral("Tandavox");
}

QString namingPeer(const QString& peerNick) {
    return peerNick + u" - Tandavox";
}

} // namespace captions
