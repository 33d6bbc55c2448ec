// SPDX-License-Identifier: GPL-3.0-or-later
// What a peer sends in the benchmarks: chat as people type it, in a few scripts.
#include "ChatText.h"

#include <iterator>

namespace {

// Builds the byte streams that the flood benchmarks send, by cycling through fixed lines or
// repeating one phrase. The pouring peer and the process that checks the log each build their own
// copy, so the same arguments must give the same bytes.
const char* const latinLines[] = {
    "hi, are you there?",
    "yes! just got back from lunch",
    "did you see the build from this morning? it failed on the second step again",
    "ok",
    "I think the cache is stale; can you clear it and try once more",
    "sure, give me a minute",
    "works now, thanks :)",
    "Meeting moved to 3 pm, room 4.12, bring the printouts if you have them",
    "lol",
    "what time is it over there?",
};

const char* const cyrillicLines[] = {
    "привет, ты здесь?",
    "да! только что вернулся с обеда",
    "ты видел сборку сегодня утром? она снова упала на втором шаге",
    "ок",
    "думаю, кэш устарел; можешь очистить его и попробовать ещё раз",
    "конечно, дай мне минуту",
    "теперь работает, спасибо :)",
    "Встречу перенесли на 15:00, комната 4.12, возьми распечатки",
    "ха-ха",
    "который у вас там час?",
};

const char* const cjkLines[] = {
    "你好，你在吗？",
    "在！我刚吃完午饭回来",
    "你看到今天早上的构建了吗？它又在第二步失败了",
    "好的",
    "キャッシュが古いと思います。消してもう一度試してもらえますか",
    "もちろん、ちょっと待ってください",
    "直りました、ありがとう :)",
    "会议改到下午三点，4.12 会议室，有打印稿的话请带来",
    "哈哈",
    "そちらは今何時ですか？",
};

} // namespace

QByteArray sayMessages(qsizetype atLeast, Script script) {
    const char* const* lines = script == Script::Latin      ? latinLines
                               : script == Script::Cyrillic ? cyrillicLines
                                                            : cjkLines;
    // Taken from the Latin table but used for all three: each must keep at least this many lines,
    // or the index runs past its end.
    const std::size_t count = std::size(latinLines);
    QByteArray messages;
    // The last message may overshoot `atLeast`; the spare 256 bytes hold it without a
    // reallocation.
    messages.reserve(atLeast + 256);
    for (std::size_t i = 0; messages.size() < atLeast; ++i) {
        messages += 'S';
        messages += lines[i % count];
    }
    return messages;
}

QByteArray longSay(qsizetype bytes) {
    const QByteArray words = "the quick brown fox jumps over the lazy dog, and then some more ";
    QByteArray message;
    message.reserve(bytes);
    // The kind byte counts towards `bytes`: for 100, S and the 64-byte phrase make 65, then the
    // phrase is cut to 35. Being ASCII, it can be cut anywhere.
    message += 'S';
    while (message.size() < bytes)
        message += words.left(bytes - message.size());
    return message;
}
