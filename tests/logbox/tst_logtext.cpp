// SPDX-License-Identifier: GPL-3.0-or-later
// The log's text and its segments.
#include "platform/logbox/LogText.h"

#include <QTest>

#include <memory>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

using Pieces = QList<std::pair<qsizetype, qsizetype>>;
using Starts = QList<qsizetype>;

class tst_LogText : public QObject {
    Q_OBJECT

private slots:
    void cutsIntoSegmentsAndLines_data();
    void cutsIntoSegmentsAndLines();
    void linesAroundAPosition_data();
    void linesAroundAPosition();
    void readsBackWhateverItHolds_data();
    void readsBackWhateverItHolds();
    void failedAppendLeavesTheLogAsItWas_data();
    void failedAppendLeavesTheLogAsItWas();
    void tellsWhatAnAppendAdds_data();
    void tellsWhatAnAppendAdds();
};

namespace {

// Every piece of every segment, in order.
Pieces allPieces(const LogText& log) {
    Pieces found;
    for (qsizetype s = 0; s < log.segmentCount(); ++s) {
        for (const LogText::Piece& piece : log.pieces(s))
            found.append({piece.start, piece.end});
    }
    return found;
}

// What the C library's allocator has handed out and not had back, where it tells.
qint64 allocatedBytes() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

Starts segmentStarts(const LogText& log) {
    Starts starts;
    for (qsizetype s = 0; s < log.segmentCount(); ++s)
        starts.append(log.segmentStart(s));
    return starts;
}

QString lines(int count, const QString& line, const QString& lineBreak) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += line + lineBreak;
    return text;
}

} // namespace

void tst_LogText::cutsIntoSegmentsAndLines_data() {
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<Starts>("starts");
    QTest::addColumn<Pieces>("pieces");

    QTest::newRow("empty text is one empty line") << QStringList{} << Starts{0} << Pieces{{0, 0}};
    QTest::newRow("log after one line")
        << QStringList{QStringLiteral("\r\nx")} << Starts{0} << Pieces{{0, 0}, {2, 3}};
    QTest::newRow("lone LF and lone CR each end a line")
        << QStringList{QStringLiteral("a\nb\rc")} << Starts{0} << Pieces{{0, 1}, {2, 3}, {4, 5}};
    QTest::newRow("CR LF CR LF is two breaks")
        << QStringList{QStringLiteral("a\r\n\r\nb")} << Starts{0} << Pieces{{0, 1}, {3, 3}, {5, 6}};
    QTest::newRow("LF CR is two breaks")
        << QStringList{QStringLiteral("a\n\rb")} << Starts{0} << Pieces{{0, 1}, {2, 2}, {3, 4}};
    QTest::newRow("text ending in a break has an empty last line")
        << QStringList{QStringLiteral("a\r\n")} << Starts{0} << Pieces{{0, 1}, {3, 3}};
    QTest::newRow("CR and LF of a pair in two appends")
        << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << Starts{0}
        << Pieces{{0, 1}, {3, 4}};
    QTest::newRow("a line grown by two appends")
        << QStringList{QStringLiteral("\r\nab"), QStringLiteral("cd")} << Starts{0}
        << Pieces{{0, 0}, {2, 6}};

    // 64 lines of "ab" end the first segment; the next starts after the last break.
    const QString full =
        lines(LogText::maxSegmentLines, QStringLiteral("ab"), QStringLiteral("\r\n"));
    Pieces fullPieces;
    for (int i = 0; i < LogText::maxSegmentLines; ++i)
        fullPieces.append({i * 4, i * 4 + 2});
    QTest::newRow("64 lines fill a segment")
        << QStringList{full + u'z'} << Starts{0, full.size()}
        << (Pieces(fullPieces) << std::pair<qsizetype, qsizetype>{full.size(), full.size() + 1});
    QTest::newRow("segment ends after an LF that comes later than its CR")
        << QStringList{full.chopped(1), QStringLiteral("\nz")} << Starts{0, full.size()}
        << (Pieces(fullPieces) << std::pair<qsizetype, qsizetype>{full.size(), full.size() + 1});

    QTest::newRow("long run cut every 1024 characters")
        << QStringList{QString(2500, u'x')} << Starts{0, 1024, 2048}
        << Pieces{{0, 1024}, {1024, 2048}, {2048, 2500}};
    QTest::newRow("long run appended in small pieces is cut the same")
        << QStringList(250, QString(10, u'x')) << Starts{0, 1024, 2048}
        << Pieces{{0, 1024}, {1024, 2048}, {2048, 2500}};
    QTest::newRow("long line cut after its last space in the second half")
        << QStringList{QString(700, u'x') + u' ' + QString(700, u'y')} << Starts{0, 701}
        << Pieces{{0, 701}, {701, 1401}};
    QTest::newRow("a space in the first half is too early to cut at")
        << QStringList{QString(100, u'x') + u' ' + QString(1000, u'y')} << Starts{0, 1024}
        << Pieces{{0, 1024}, {1024, 1101}};
    QString surrogates(1023, u'x');
    surrogates += QString::fromUtf16(u"\U0001F600") + u"yy";
    QTest::newRow("a surrogate pair stays in one segment")
        << QStringList{surrogates} << Starts{0, 1023} << Pieces{{0, 1023}, {1023, 1027}};
    QTest::newRow("a wide character among narrow ones changes no cut")
        << QStringList{QString(1000, u'x') + u"€€" + QString(300, u'y')} << Starts{0, 1024}
        << Pieces{{0, 1024}, {1024, 1302}};
    QTest::newRow("a CR among wide characters and its LF among narrow ones are one break")
        << QStringList{QStringLiteral("€\r"), u'\n' + QString(300, u'x')} << Starts{0}
        << Pieces{{0, 1}, {3, 303}};
    QTest::newRow("a segment that would grow too long is cut where its last line starts")
        << QStringList{u"\r\n" + QString(600, u'x') + u"\r\n" + QString(600, u'y')}
        << Starts{0, 604} << Pieces{{0, 0}, {2, 602}, {604, 1204}};
}

void tst_LogText::cutsIntoSegmentsAndLines() {
    QFETCH(QStringList, appended);
    QFETCH(Starts, starts);
    QFETCH(Pieces, pieces);
    LogText log;
    for (const QString& text : appended)
        log.append(text);
    QCOMPARE(log.text(), appended.join(QString()));
    QCOMPARE(segmentStarts(log), starts);
    QCOMPARE(allPieces(log), pieces);
}

void tst_LogText::linesAroundAPosition_data() {
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("lineStart");
    QTest::addColumn<qsizetype>("lineEnd");
    QTest::addColumn<qsizetype>("caret");
    // The text is "\r\nab\r\ncd\nef".
    QTest::newRow("start of the text")
        << qsizetype(0) << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("between CR and LF goes to the next line")
        << qsizetype(1) << qsizetype(2) << qsizetype(4) << qsizetype(2);
    QTest::newRow("inside a line") << qsizetype(3) << qsizetype(2) << qsizetype(4) << qsizetype(3);
    QTest::newRow("after a lone LF")
        << qsizetype(9) << qsizetype(9) << qsizetype(11) << qsizetype(9);
    QTest::newRow("end of the text")
        << qsizetype(11) << qsizetype(9) << qsizetype(11) << qsizetype(11);
    QTest::newRow("beyond the end")
        << qsizetype(50) << qsizetype(9) << qsizetype(11) << qsizetype(11);
}

void tst_LogText::linesAroundAPosition() {
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, lineStart);
    QFETCH(qsizetype, lineEnd);
    QFETCH(qsizetype, caret);
    LogText log;
    log.append(u"\r\nab\r\ncd\nef");
    QCOMPARE(log.lineStart(position), lineStart);
    QCOMPARE(log.lineEnd(position), lineEnd);
    QCOMPARE(log.caretPosition(position), caret);
}

// The text is kept narrow where it can be and wide where it must; whichever way a stretch was
// kept, every way of reading it gives back what was added.
void tst_LogText::readsBackWhateverItHolds_data() {
    QTest::addColumn<QStringList>("appended");
    const QString euro = QStringLiteral("€");
    const QString smiley = QString::fromUtf16(u"😀");
    QTest::newRow("narrow only") << QStringList{QStringLiteral("ab\r\ncd"), QString(300, u'e')};
    QTest::newRow("Latin-1 beyond ASCII is narrow") << QStringList{QStringLiteral("café ÿ")};
    QTest::newRow("wide only") << QStringList{euro + smiley + euro};
    QTest::newRow("narrow, wide, narrow in one append")
        << QStringList{QString(10, u'a') + euro + QString(400, u'b')};
    QTest::newRow("short narrow after wide, then long narrow")
        << QStringList{euro, QStringLiteral("\r\nhi"), QString(500, u'c') + u"\r\n" + euro};
    QTest::newRow("a line across three ways of keeping")
        << QStringList{QString(300, u'a'), smiley + u'b', QString(300, u'c') + u'\n'};
    // A block holds 65,536 characters.
    QTest::newRow("narrow text past a block's room")
        << QStringList{QString(65530, u'a'), u"bcd\r\nefghij" + QString(70000, u'k')};
    QTest::newRow("wide text past a block's room")
        << QStringList{QString(65535, QChar(0x20ac)) + u"\r\n" + euro + u"x\n"};
    // An append of several blocks to a log of megabytes has the next ones made ready, of its
    // width, which the next append opens if they are ready by then.
    const QString cyrillic = QStringLiteral("привет, ты здесь?\r\n");
    QTest::newRow("appends of several blocks, wide, narrow and wide again")
        << QStringList{cyrillic.repeated(60000),
                       cyrillic.repeated(20000) + euro,
                       lines(70000, QStringLiteral("Blue: hello there"), QStringLiteral("\r\n")),
                       lines(13000, QStringLiteral("Red: ok"), QStringLiteral("\n")),
                       QString(150000, QChar(0x4e2d)),
                       smiley.repeated(70000)};
}

void tst_LogText::readsBackWhateverItHolds() {
    QFETCH(QStringList, appended);
    LogText log;
    for (const QString& text : appended)
        log.append(text);
    const QString all = appended.join(QString());
    QCOMPARE(log.size(), all.size());
    QCOMPARE(log.text(), all);
    // Every position of a short text; of a long one, those near its ends and near where a
    // block ends.
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.size() <= 4096 || i < 64 || std::abs(i - 65536) < 64 || all.size() - i < 64)
            positions.append(i);
    }
    for (const qsizetype i : positions) {
        QCOMPARE(log.at(i), all[i]);
        QCOMPARE(log.mid(i, 7), all.mid(i, 7));
        QCOMPARE(log.mid(0, i), all.first(i));
        // Positions inside a CR LF pair belong to the next line; the rows above cover them.
        if (i > 0 && all[i - 1] == u'\r' && all[i] == u'\n')
            continue;
        const auto isBreak = [&all](qsizetype k) {
            return all[k] == u'\r' || all[k] == u'\n';
        };
        qsizetype lineStart = i;
        while (lineStart > 0 && !isBreak(lineStart - 1))
            --lineStart;
        qsizetype lineEnd = i;
        while (lineEnd < all.size() && !isBreak(lineEnd))
            ++lineEnd;
        QCOMPARE(log.lineStart(i), lineStart);
        QCOMPARE(log.lineEnd(i), lineEnd);
    }
}

void tst_LogText::failedAppendLeavesTheLogAsItWas_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("then");
    const QString euro = QStringLiteral("€");
    const QString full =
        lines(LogText::maxSegmentLines, QStringLiteral("ab"), QStringLiteral("\r\n"));
    QTest::newRow("a line into an empty log")
        << QStringList{} << QStringLiteral("\r\nBlue: hi") << QString();
    QTest::newRow("a line and its break in two parts")
        << QStringList{QStringLiteral("x")} << QStringLiteral("\r\nRed: ")
        << QStringLiteral("hello");
    QTest::newRow("wide text after narrow begins a block")
        << QStringList{QStringLiteral("abc")} << euro + u"\r\n"
        << QString(300, u'a');
    QTest::newRow("text past a block's room")
        << QStringList{QString(65530, u'a')} << u"bcd\r\n" + QString(70000, u'k') << euro;
    QTest::newRow("the last line of a segment and the first of the next")
        << QStringList{full.chopped(4)} << QStringLiteral("ab\r\n") << QStringLiteral("cd\r\n");
    QTest::newRow("the LF of a pair whose CR ended a segment")
        << QStringList{full.chopped(1)} << QStringLiteral("\n") << QStringLiteral("z");
    QTest::newRow("a long run cut into segments")
        << QStringList{QStringLiteral("x")} << QString(2500, u'y')
        << QString(700, u'z') + u' ' + QString(700, u'w');
}

// Memory that runs out in the middle of an append, at each of its allocations in turn, leaves
// the text and its segments exactly as they were; the append that then succeeds leaves the log
// as one that never failed.
void tst_LogText::failedAppendLeavesTheLogAsItWas() {
    QFETCH(QStringList, before);
    QFETCH(QString, added);
    QFETCH(QString, then);
    LogText log;
    LogText neverFailed;
    for (const QString& text : before) {
        log.append(text);
        neverFailed.append(text);
    }
    const QString text = log.text();
    const Starts starts = segmentStarts(log);
    const Pieces pieces = allPieces(log);
    int failures = 0;
    for (;; ++failures) {
        LogText::allocationsBeforeFailure = failures;
        bool failed = false;
        try {
            log.append({added, then});
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        LogText::allocationsBeforeFailure = -1;
        if (!failed)
            break;
        QCOMPARE(log.size(), text.size());
        QCOMPARE(log.text(), text);
        QCOMPARE(segmentStarts(log), starts);
        QCOMPARE(allPieces(log), pieces);
    }
    QVERIFY(failures > 0);
    neverFailed.append({added, then});
    // Where lines and segments are cut next depends on what the failures left behind.
    const QString next =
        u"\r\n" + QString(1100, u'n') + lines(70, QStringLiteral("m"), QStringLiteral("\n"));
    log.append(next);
    neverFailed.append(next);
    QCOMPARE(log.text(), neverFailed.text());
    QCOMPARE(segmentStarts(log), segmentStarts(neverFailed));
    QCOMPARE(allPieces(log), allPieces(neverFailed));
}

// What the text tells it holds is what the allocator handed out for it, and what it tells an
// append would add is at least what the append then added. Text that changes width every few
// hundred characters opens a block for every stretch, each with the room of a whole block at
// first: that room is given back as the next opens, not once the whole line is in.
void tst_LogText::tellsWhatAnAppendAdds_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("parts");
    const QString euro = QStringLiteral("€");
    const QString cjk = QString::fromUtf16(u"漢字かな交じり");
    QString changing;
    for (int i = 0; i < 4000; ++i)
        changing += QString(256, u'a') + euro;
    QTest::newRow("a line into an empty log")
        << QStringList{} << QStringList{QStringLiteral("\r\n"), QStringLiteral("Blue: hi")};
    QTest::newRow("a line into a block with room")
        << QStringList{QStringLiteral("\r\nRed: hello")}
        << QStringList{QStringLiteral("\r\n"), QStringLiteral("Blue: "), QStringLiteral("hi")};
    QTest::newRow("a line past the block's room")
        << QStringList{QString(65530, u'a')}
        << QStringList{QStringLiteral("\r\n"), QString(20, u'b')};
    QTest::newRow("wide text after narrow")
        << QStringList{QStringLiteral("abc")} << QStringList{QStringLiteral("\r\n"), euro};
    QTest::newRow("short Latin-1 after wide goes wide")
        << QStringList{euro} << QStringList{QStringLiteral("\r\nhi")};
    QTest::newRow("many short lines")
        << QStringList{QStringLiteral("x")}
        << QStringList{lines(5000, QStringLiteral("ab"), QStringLiteral("\n"))};
    QTest::newRow("a long run without a break")
        << QStringList{QStringLiteral("x")} << QStringList{QString(300000, u'y')};
    QTest::newRow("a long CJK line")
        << QStringList{QStringLiteral("x")} << QStringList{cjk.repeated(30000)};
    QTest::newRow("a long run after a long run of megabytes")
        << QStringList{QString(1200000, u'y')} << QStringList{QString(300000, u'z')};
    QTest::newRow("a long run after a long CJK line of megabytes")
        << QStringList{cjk.repeated(300000)} << QStringList{QString(300000, u'z')};
    QTest::newRow("width changing every 257 characters")
        << QStringList{QStringLiteral("x")} << QStringList{QStringLiteral("\r\n"), changing};
}

void tst_LogText::tellsWhatAnAppendAdds() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, parts);
    const qint64 start = allocatedBytes();
    auto log = std::make_unique<LogText>();
    for (const QString& text : before)
        log->append(text);
    const qint64 held = log->heldBytes();
    const qint64 allocated = allocatedBytes();
    qint64 told = 0;
    qsizetype characters = 0;
    // At most three parts, as the chat window appends them.
    QCOMPARE_LE(parts.size(), 3);
    const QStringView a = parts.value(0), b = parts.value(1), c = parts.value(2);
    told = log->appendedBytes({a, b, c});
    log->append({a, b, c});
    for (const QString& part : parts)
        characters += part.size();
    const qint64 grown = log->heldBytes() - held;
    QVERIFY2(grown <= told, qPrintable(u"grew by %1, told %2"_s.arg(grown).arg(told)));
    // Told for no more than its characters take wide, a wide block it may open first and a
    // segment for every 64 of them, with their bookkeeping doubled; and, where blocks are made
    // ready for the appends after it, as many wide blocks as its characters fill, up to sixteen.
    const qint64 readyAfter =
        std::min<qint64>(16, (characters + 65535) / 65536) * (2 * 65536 + 112);
    QVERIFY2(told <= 2 * characters + 2 * 65536 + 4096 + characters / 2 + readyAfter,
             qPrintable(QString::number(told)));
    // What the log holds in all, as the allocator counts it, beside what it tells.
    // AddressSanitizer's allocator tells nothing, as zero.
    if (start <= 0)
        QSKIP("The allocator does not tell what it handed out");
    const qint64 real = allocatedBytes() - start;
    const qint64 says = log->heldBytes();
    QVERIFY2(std::abs(real - says) <= says / 10 + 4096,
             qPrintable(u"allocated %1, told %2, before the append %3"_s.arg(real).arg(says).arg(
                 allocated - start)));
}

QTEST_APPLESS_MAIN(tst_LogText)
#include "tst_logtext.moc"
