// SPDX-License-Identifier: GPL-3.0-or-later
// What a peer sends in the benchmarks: chat as people type it, in a few scripts.
#pragma once

#include <QByteArray>

enum class Script { Latin, Cyrillic, Cjk };

// Say messages, one after another as a peer that types fast sends them, of lines of different
// lengths with the punctuation of chat, in UTF-8; whole messages, at least `atLeast` bytes.
QByteArray sayMessages(qsizetype atLeast, Script script);

// One Say message of `bytes` bytes of English words: one long run of text.
QByteArray longSay(qsizetype bytes);
