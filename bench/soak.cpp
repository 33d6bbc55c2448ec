// SPDX-License-Identifier: GPL-3.0-or-later
// A long conversation: two programs in one process exchange many lines of random length and
// characters, each sent only once the one before it has arrived, so that no two share a
// delivery. Afterwards both logs must hold exactly what was said, in order; memory is sampled
// along the way to show that it grows with the log and nothing else.
//   tandavox_soak [LINES_EACH_WAY]   (100000 unless told)
#include "Benchmarks.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "TwoPrograms.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"

#include <QApplication>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// A line of 1 to 200 characters from all over the Basic Multilingual Plane and beyond, that
// is no command.
QString randomLine(QRandomGenerator& random) {
    static const QString alphabet =
        QStringLiteral(
            "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;:!?'\"<>&[*]#") +
        QString::fromUtf16(u"éàüßøÆ€—“”‘’ЖЯשלוםمرحبا你好世界한국어\u00a0\t");
    QString line;
    const int length = 1 + int(random.bounded(200));
    for (int i = 0; i < length; ++i) {
        if (random.bounded(50) == 0)
            line += QString::fromUtf8("\xf0\x9f\x98\x80"); // outside the BMP
        else
            line += alphabet[int(random.bounded(alphabet.size()))];
    }
    if (line.startsWith(u'/'))
        line[0] = u'x';
    return line;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const qsizetype lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    QRandomGenerator random(20261218);

    TwoPrograms programs;
    if (!programs.start())
        return 2;
    auto& red = programs.red;
    auto& blue = programs.blue;

    QString expectedRed = red.chat().chathist->Text();
    QString expectedBlue = blue.chat().chathist->Text();
    std::printf("%10s %12s %14s %16s\n", "messages", "rss MB", "log chars", "rss B/message");
    qint64 lastRss = residentBytes();
    qsizetype lastCount = 0;
    for (qsizetype i = 0; i < 2 * lines; ++i) {
        auto& from = i % 2 == 0 ? blue : red;
        auto& to = i % 2 == 0 ? red : blue;
        const QString nick = i % 2 == 0 ? QStringLiteral("Blue") : QStringLiteral("Red");
        const QString line = randomLine(random);
        const QString logged = u"\r\n" + nick + u": " + line;
        expectedRed += logged;
        expectedBlue += logged;
        const qsizetype target = to.chat().chathist->TextLength() + logged.size();
        from.type(line);
        if (!spinUntil([&] { return to.chat().chathist->TextLength() >= target; })) {
            std::printf("line %lld never arrived\n", qlonglong(i));
            return 1;
        }
        // Growth since the last sample, per message, for both windows together.
        if ((i + 1) % std::max<qsizetype>(lines / 5, 1) == 0) {
            const qint64 rss = residentBytes();
            std::printf("%10lld %12.1f %14lld %16.1f\n", qlonglong(i + 1), double(rss) / 1e6,
                        qlonglong(red.chat().chathist->TextLength()),
                        double(rss - lastRss) / double(i + 1 - lastCount));
            lastRss = rss;
            lastCount = i + 1;
        }
    }
    const bool redExact = red.chat().chathist->Text() == expectedRed;
    const bool blueExact = blue.chat().chathist->Text() == expectedBlue;
    std::printf("lines each way: %lld; Red's log exact: %s; Blue's log exact: %s\n",
                qlonglong(lines), redExact ? "yes" : "NO", blueExact ? "yes" : "NO");
    return redExact && blueExact ? 0 : 1;
}
