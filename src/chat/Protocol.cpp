// SPDX-License-Identifier: GPL-3.0-or-later
// The messages on the wire: making them and telling their kind.
#include "chat/Protocol.h"

#include <QStringView>

namespace {

constexpr QChar announceKind = u'N';
constexpr QChar sayKind = u'S';
constexpr QChar actionKind = u'A';
constexpr QChar renameKind = u'n';

QChar kindCharacter(MessageKind kind) {
    switch (kind) {
    case MessageKind::Announce:
        return announceKind;
    case MessageKind::Say:
        return sayKind;
    case MessageKind::Action:
        return actionKind;
    case MessageKind::Rename:
        return renameKind;
    case MessageKind::Unknown:
        break;
    }
    return {};
}

// Kind characters are told apart case-sensitively: "N" announces, "n" renames.
MessageKind kindOfCharacter(QChar character) {
    for (const MessageKind kind :
         {MessageKind::Announce, MessageKind::Say, MessageKind::Action, MessageKind::Rename}) {
        if (character == kindCharacter(kind))
            return kind;
    }
    return MessageKind::Unknown;
}

} // namespace

QString buildMessage(MessageKind kind, const QString& payload) {
    return kindCharacter(kind) + payload;
}

MessageKind kindOf(QStringView delivery) {
    return delivery.isEmpty() ? MessageKind::Unknown : kindOfCharacter(delivery.front());
}
