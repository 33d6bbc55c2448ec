// SPDX-License-Identifier: GPL-3.0-or-later
// What a delivery from the peer changes: the nickname, the caption, the log.
#include "chat/ReceiveRule.h"

#include "chat/LogLines.h"

QString keptPeerNick(QStringView announced) {
    if (announced.size() <= keptNickLength)
        return announced.toString();
    qsizetype kept = keptNickLength;
    if (announced[kept - 1].isHighSurrogate() && announced[kept].isLowSurrogate())
        --kept;
    return announced.first(kept).toString() + u'…';
}

Received receive(const QString& delivery, const QString& peerNick,
                 std::optional<MessageKind> continuing) {
    // The payload, up to a megabyte, is read in place: the log copies it once, into itself.
    const MessageKind kind = continuing ? *continuing : kindOf(delivery);
    const QStringView payload =
        continuing || delivery.isEmpty() ? QStringView(delivery) : QStringView(delivery).sliced(1);
    Received result{kind, {}, {}, false};
    switch (kind) {
    case MessageKind::Announce:
        if (!continuing)
            result.peerNick = keptPeerNick(payload);
        break;
    case MessageKind::Say:
        result.line = LogLine{loglines::said(peerNick, {}), payload};
        result.attention = true;
        break;
    case MessageKind::Action:
        result.line = LogLine{loglines::acted(peerNick, {}), payload};
        result.attention = true;
        break;
    case MessageKind::Rename:
        if (!continuing) {
            result.peerNick = keptPeerNick(payload);
            result.line = LogLine{loglines::renamed(peerNick, *result.peerNick), {}};
            result.attention = true;
        }
        break;
    case MessageKind::Unknown:
        break;
    }
    return result;
}
