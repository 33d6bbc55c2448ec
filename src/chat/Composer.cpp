// SPDX-License-Identifier: GPL-3.0-or-later
// What a typed line asks for: a rename, an action or a line said.
#include "chat/Composer.h"

namespace {

bool startsWithCommand(const QString& typed, QStringView command) {
    return typed.left(command.size()).toUpper() == command;
}

} // namespace

TypedLine takeApartTyped(const QString& typed) {
    constexpr QStringView nick = u"/NICK ";
    constexpr QStringView action = u"/ACTION ";
    // Nothing else turns into a slash in upper case: most lines are said without a copy.
    if (!typed.startsWith(u'/'))
        return {MessageKind::Say, typed};
    if (startsWithCommand(typed, nick))
        return {MessageKind::Rename, typed.mid(nick.size())};
    if (startsWithCommand(typed, action))
        return {MessageKind::Action, typed.mid(action.size())};
    return {MessageKind::Say, typed};
}
