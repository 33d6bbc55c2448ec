// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ReceiveRule.h"

#include "chat/LogLines.h"

QString keptPeerNick(const QString& announced) {
    if (announced.size() <= keptNickLength)
        return announced;
    qsizetype kept = keptNickLength;
    if (announced[kept - 1].isHighSurrogate() && announced[kept].isLowSurrogate())
        --kept;
    return announced.first(kept) + u'…';
}

Received receive(const QString& delivery, const QString& peerNick,
                 std::optional<MessageKind> continuing) {
    const Message message = continuing ? Message{*continuing, delivery} : takeApart(delivery);
    Received result{message.kind, {}, {}, false};
    switch (message.kind) {
    case MessageKind::Announce:
        if (!continuing)
            result.peerNick = keptPeerNick(message.payload);
        break;
    case MessageKind::Say:
        result.line = loglines::said(peerNick, message.payload);
        result.attention = true;
        break;
    case MessageKind::Action:
        result.line = loglines::acted(peerNick, message.payload);
        result.attention = true;
        break;
    case MessageKind::Rename:
        if (!continuing) {
            result.peerNick = keptPeerNick(message.payload);
            result.line = loglines::renamed(peerNick, *result.peerNick);
            result.attention = true;
        }
        break;
    case MessageKind::Unknown:
        break;
    }
    return result;
}
