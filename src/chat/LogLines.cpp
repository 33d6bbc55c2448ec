// SPDX-License-Identifier: GPL-3.0-or-later
// The chat log's lines and the chat window's captions.
#include "chat/LogLines.h"

namespace {

// A peer's line can be a megabyte long: it is built in one allocation, not through a string
// for each step.
QString joined(const QString& nick, QStringView separator, QStringView text) {
    QString line;
    line.reserve(nick.size() + separator.size() + text.size());
    line.append(nick).append(separator).append(text);
    return line;
}

} // namespace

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

QString said(const QString& nick, QStringView text) {
    return joined(nick, u": ", text);
}

QString acted(const QString& nick, QStringView text) {
    return joined(nick, u" ", text);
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
