// SPDX-License-Identifier: GPL-3.0-or-later
// The chat log's lines and the chat window's captions.
#pragma once

#include <QString>

// Every line the chat log shows, and the chat window's captions.
namespace loglines {

QString listening(int port);
QString connecting(const QString& address, int port);
QString connected();
QString disconnected();
QString winsockError(int number, const QString& description);
QString said(const QString& nick, QStringView text);
QString acted(const QString& nick, QStringView text);
QString renamed(const QString& oldNick, const QString& newNick);

} // namespace loglines

namespace captions {

// The caption of a window that names no peer.
QString plain();
QString namingPeer(const QString& peerNick);

} // namespace captions
