// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of the peer's bytes.
#include "platform/endpoint/WireDecoder.h"

#include <QTest>

namespace {

// What one read of the bytes gives, on its own.
QString decode(WireDecoder& decoder, QByteArrayView bytes) {
    // The string starts empty, so the result holds just what this call appended. A sequence cut
    // off at the end of the bytes stays behind in the decoder, which is why the caller passes the
    // same decoder for the next part.
    QString text;
    decoder.decodeAppending(bytes, text);
    return text;
}

const char* nameOf(WireDecoder::Path path) {
    switch (path) {
    case WireDecoder::Path::Scalar:
        return "scalar";
    case WireDecoder::Path::Blocks:
        return "blocks";
    case WireDecoder::Path::WideBlocks:
        return "wide blocks";
    }
    // Reached only for a value that none of the cases names, so that the function returns a
    // printable string for such a value too.
    return "?";
}

// A row of bytes and the text they decode to, once for every path this processor can take:
// each path gives that text, whatever the others do.
void addOnEveryPath(const QByteArray& name, const QByteArray& bytes, const QString& text) {
    // The values go in as path, bytes, text, so a data function that uses this helper must first
    // add its columns with these types in this order. The path in the row's name tells which
    // decoder a failure belongs to.
    for (const WireDecoder::Path path : WireDecoder::paths())
        QTest::addRow("%s, %s", name.constData(), nameOf(path)) << path << bytes << text;
}

} // namespace

// The tests driven by addOnEveryPath run on every available path. The ones about continuedBy(),
// finish() and reset() take a default-constructed decoder and look at what it holds between calls.
class tst_WireDecoder : public QObject {
    Q_OBJECT

private slots:
    void decodesOneDelivery_data();
    void decodesOneDelivery();
    void keepsACharacterSplitAcrossDeliveries_data();
    void keepsACharacterSplitAcrossDeliveries();
    void tellsWhetherBytesContinueACutOffSequence_data();
    void tellsWhetherBytesContinueACutOffSequence();
    void finishReadsACutOffSequenceByteByByte();
    void resetForgetsACutOffSequence();
};

// The expected texts follow one rule: well-formed UTF-8 gives its character, and a byte that
// belongs to no well-formed sequence is read alone as windows-1252. In "Sd\xe9j\xe0", e9 is a lead
// byte, but j can't continue it, so it reads as é.
void tst_WireDecoder::decodesOneDelivery_data() {
    QTest::addColumn<WireDecoder::Path>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const auto row = [](const QByteArray& name, const QByteArray& bytes, const QString& text) {
        addOnEveryPath(name, bytes, text);
    };

    row("ascii", QByteArray("Shello"), QStringLiteral("Shello"));
    // The length is given because the literal contains a NUL, where a constructor without one
    // would stop. Both literals count nine units: S, NUL, 01, 1b, the four of [31m, and 7f.
    row("nul and control characters", QByteArray("S\0\x01\x1b[31m\x7f", 9),
        QString::fromUtf16(u"S\0\x01\x1b[31m\x7f", 9));
    row("two-byte character", QByteArray("S\xc3\xa9t\xc3\xa9"), QStringLiteral("Sété"));
    row("three-byte character", QByteArray("S\xe2\x82\xac"), QStringLiteral("S€"));
    row("four-byte character", QByteArray("S\xf0\x9f\x98\x80!"),
        QString::fromUtf8("S\xf0\x9f\x98\x80!"));
    row("latin-1 letter as windows-1252", QByteArray("Sd\xe9j\xe0"), QStringLiteral("Sdéjà"));
    row("windows-1252 punctuation", QByteArray("S\x80\x93\x99"),
        QString::fromUtf16(u"S\u20ac\u201c\u2122"));
    row("bytes windows-1252 leaves undefined keep their value", QByteArray("\x81\x8d\x8f\x90\x9d"),
        QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d"));
    row("lone continuation byte", QByteArray("a\xa9z"), QStringLiteral("a©z"));
    // Decoded leniently, c0 af would be U+002F, a slash in two bytes instead of one. UTF-8 forbids
    // that, so each byte stands for itself.
    row("overlong form", QByteArray("\xc0\xaf"), QStringLiteral("À¯"));
    row("encoded surrogate", QByteArray("\xed\xa0\x80"), QStringLiteral("í\u00a0€"));
    // These four bytes would be U+110000, the first value past the limit.
    row("beyond U+10FFFF", QByteArray("\xf4\x90\x80\x80"), QString::fromUtf16(u"ô\u0090€€"));
    row("lead byte followed by ascii", QByteArray("\xe2(x"), QStringLiteral("â(x"));
    row("valid after invalid", QByteArray("\xff\xc3\xa9"), QStringLiteral("ÿé"));
    // ASCII is skipped over eight bytes at a time: what follows a run must be seen wherever
    // the run ends, inside a word of eight or just past one.
    for (const int run : {7, 8, 9, 16, 17}) {
        // With 7 the odd byte is the last of the first eight, with 8 it opens the next eight, and
        // with 9 it is the second there; 16 and 17 do the same one word later. The ASCII after it
        // checks that decoding picks up again.
        const QByteArray ascii(run, 'x');
        const QString text(run, u'x');
        row(QString::asprintf("two-byte character after %d ascii", run).toUtf8(),
            ascii + "\xc3\xa9" + ascii, text + u'é' + text);
        row(QString::asprintf("invalid byte after %d ascii", run).toUtf8(), ascii + "\x80" + ascii,
            text + u'€' + text);
        // Nothing follows the two bytes, so their text comes only from finish(), as â for e2 and ‚
        // for 82.
        row(QString::asprintf("cut-off character after %d ascii", run).toUtf8(), ascii + "\xe2\x82",
            text + u"\u00e2\u201a");
    }
    // Text in other scripts is decoded sixteen bytes at a time: whatever stands anywhere in
    // such a run, or across the end of its sixteen bytes, reads as it does on its own.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } oddOnes[] = {
        {"four-byte character", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"overlong three-byte form", "\xe0\x80\xaf", QString::fromUtf16(u"\u00e0\u20ac\u00af")},
        {"encoded surrogate", "\xed\xa0\x80", QString::fromUtf16(u"\u00ed\u00a0\u20ac")},
        {"overlong two-byte form", "\xc1\xbf", QString::fromUtf16(u"\u00c1\u00bf")},
        {"lone continuation", "\xa9", QStringLiteral("©")},
        {"lead byte cut short by ascii", "\xe4\xbdx", QString::fromUtf16(u"\u00e4\u00bdx")},
        {"two-byte character", "\xd0\xb4", QStringLiteral("д")},
        {"three-byte character", "\xe5\xa5\xbd", QStringLiteral("好")},
    };
    const struct {
        const char* name;
        QString text;
    } scripts[] = {
        {"cyrillic", QStringLiteral("привет, ты здесь? да")},
        {"cjk", QStringLiteral("你好，你在吗？在！我刚吃完午饭")},
        {"mixed", QStringLiteral("ok да 好 x")},
        // Long enough for thirty-two bytes of two-byte sequences and ASCII on either side of
        // whatever stands in it.
        {"two-byte scripts",
         QStringLiteral("Привет, как дела? Καλημέρα σας. שלום לכם! مرحبا بكم. Всё хорошо")},
    };
    for (const auto& script : scripts) {
        // Every script starts with ASCII or a lead byte, never a continuation byte, so the text
        // that follows can't complete or change the odd bytes before it.
        const QByteArray around = script.text.toUtf8();
        for (const auto& odd : oddOnes) {
            // The position counts UTF-16 units. The scripts hold no surrogate pairs, so each cut
            // falls between characters; keep that when adding one. The end is included: the 20
            // units of the cyrillic text give 21 positions.
            for (qsizetype at = 0; at <= script.text.size(); ++at) {
                const QString before = script.text.first(at);
                // The whole script follows twice, to leave a long run after the odd bytes wherever
                // they stand. For cyrillic that is 2 × 35 = 70 bytes.
                row(QString::asprintf("%s after %lld characters of %s", odd.name, qlonglong(at),
                                      script.name)
                        .toUtf8(),
                    before.toUtf8() + odd.bytes + around + around,
                    before + odd.text + script.text + script.text);
            }
        }
    }
}

void tst_WireDecoder::decodesOneDelivery() {
    QFETCH(WireDecoder::Path, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    WireDecoder decoder(path);
    QString decoded = decode(decoder, bytes);
    // Without this, rows that end in a cut-off sequence would lack its last characters.
    decoded += decoder.finish();
    QCOMPARE(decoded, text);
}

void tst_WireDecoder::keepsACharacterSplitAcrossDeliveries_data() {
    QTest::addColumn<WireDecoder::Path>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const auto row = [](const QByteArray& name, const QByteArray& bytes, const QString& text) {
        addOnEveryPath(name, bytes, text);
    };

    row("two-byte", QByteArray("S\xc3\xa9!"), QStringLiteral("Sé!"));
    row("three-byte", QByteArray("S\xe2\x82\xac!"), QStringLiteral("S€!"));
    row("four-byte", QByteArray("S\xf0\x9f\x98\x80!"), QString::fromUtf8("S\xf0\x9f\x98\x80!"));
    // Split after e2 or after 82, the decoder has to hold bytes that look like the start of a
    // character. The x then shows they are not, and they come out one by one before it.
    row("cut-off sequence that turns out invalid", QByteArray("S\xe2\x82x"),
        QString::fromUtf16(u"S\u00e2\u201ax"));
    row("finished character, then a stray continuation", QByteArray("S\xc3\xa9\xa9x"),
        QString::fromUtf16(u"S\u00e9\u00a9x"));
    // c3 can't continue e2 82, but it must not be used up by that failure: it begins the é that
    // follows.
    row("a cut-off character that a lead byte interrupts", QByteArray("S\xe2\x82\xc3\xa9x"),
        QString::fromUtf16(u"S\u00e2\u201a\u00e9x"));
    row("characters of every length in a row", QByteArray("S\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9!"),
        QString::fromUtf8("S\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9!"));
    // Long enough for every path's widest step on either side of any split.
    const QString scripts = QStringLiteral("你好，你在吗？在！我刚吃完午饭回来 привет, ты здесь? "
                                           "キャッシュが古いと思います。消してもう一度試して ok");
    row("scripts in runs of every kind", scripts.toUtf8(), scripts);
    const QString twoByte = QStringLiteral("ПриветкакделаВсёхорошоспасибоаутебяКалимераשלוםمرحبا");
    row("two-byte characters without a break", twoByte.toUtf8(), twoByte);
    const QString twoByteWords =
        QStringLiteral("Привет, как дела? Всё хорошо, спасибо. А у тебя? Καλημέρα σας!");
    row("two-byte words and ascii between them", twoByteWords.toUtf8(), twoByteWords);
    row("three-byte among long ascii runs",
        QByteArray("Sabcdefghijklmnop\xe2\x82\xacqrstuvwxyz0123456"),
        QStringLiteral("Sabcdefghijklmnop€qrstuvwxyz0123456"));
}

// Every split point gives the same text as one delivery, and no text waits for a next one
// except the bytes of a character not yet complete.
void tst_WireDecoder::keepsACharacterSplitAcrossDeliveries() {
    QFETCH(WireDecoder::Path, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // Both parts are non-empty at every split. For the four bytes of "Sé!", splits 1 to 3 are
    // tried, and split 2 gives "S" and then "é!".
    for (qsizetype split = 1; split < bytes.size(); ++split) {
        WireDecoder decoder(path);
        // The part passed here is a temporary that is gone after this statement, so the decoder
        // needs its own copy of the bytes it holds back.
        const QString first = decode(decoder, bytes.first(split));
        const QString second = decode(decoder, bytes.sliced(split));
        QCOMPARE(first + second, text);
        QVERIFY2(text.startsWith(first), qPrintable(QString::number(split)));
        // Rows must therefore end in a complete character. One that ends mid-sequence belongs in
        // decodesOneDelivery_data().
        QCOMPARE(decoder.finish(), QString());
    }
}

void tst_WireDecoder::tellsWhetherBytesContinueACutOffSequence_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("continued");
    QTest::newRow("rest of the character") << QByteArray("S\xe2") << QByteArray("\x82\xac") << true;
    // The answer is about whether the byte can come next, not whether it completes the character:
    // f0 9f still lacks two bytes.
    QTest::newRow("one more byte, still short")
        << QByteArray("S\xf0") << QByteArray("\x9f") << true;
    QTest::newRow("ascii after a lead byte") << QByteArray("S\xe9") << QByteArray("Sok") << false;
    // After e0 only a0 to bf may follow, since anything lower would be an overlong form. 80 is a
    // continuation byte, yet it doesn't continue this sequence.
    QTest::newRow("overlong continuation") << QByteArray("S\xe0") << QByteArray("\x80") << false;
    QTest::newRow("nothing cut off") << QByteArray("Sok") << QByteArray("\x80") << false;
}

void tst_WireDecoder::tellsWhetherBytesContinueACutOffSequence() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, next);
    QFETCH(bool, continued);
    WireDecoder decoder;
    // The text is of no interest here; the call only brings the decoder to the state that is asked
    // about.
    decode(decoder, first);
    QCOMPARE(decoder.continuedBy(next), continued);
}

void tst_WireDecoder::finishReadsACutOffSequenceByteByByte() {
    WireDecoder decoder;
    QCOMPARE(decode(decoder, "S\xe2\x82"), QStringLiteral("S"));
    QCOMPARE(decoder.finish(), QString::fromUtf16(u"\u00e2\u201a"));
    // The x arriving alone shows that finish() also let go of the two bytes and doesn't give them
    // again.
    QCOMPARE(decode(decoder, "x"), QStringLiteral("x"));
}

void tst_WireDecoder::resetForgetsACutOffSequence() {
    WireDecoder decoder;
    QCOMPARE(decode(decoder, "S\xc3"), QStringLiteral("S"));
    decoder.reset();
    // Had c3 been kept, the two bytes would make é. The lone © also shows that c3 was dropped and
    // not read as a character of its own.
    QCOMPARE(decode(decoder, "\xa9"), QStringLiteral("©"));
}

QTEST_APPLESS_MAIN(tst_WireDecoder)
#include "tst_wiredecoder.moc"
