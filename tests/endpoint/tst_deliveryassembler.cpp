// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/endpoint/DeliveryAssembler.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Time = DeliveryAssembler::Time;

namespace {

// One read from the connection at a moment, in milliseconds, with the segment size then and
// the count of segments that arrived out of order. A read of no bytes only tells the count.
struct Read {
    qint64 at = 0;
    QByteArray bytes;
    qsizetype segment = 1448;
    quint32 outOfOrder = 0;
};

// What came out, and when; a part that goes on with the one before ends in " +".
QString shown(qint64 at, const DeliveryAssembler::Delivery& delivery) {
    return QStringLiteral("%1: %2%3")
        .arg(at)
        .arg(delivery.text, delivery.continuation ? QStringLiteral(" +") : QString());
}

// Feeds the reads in turn, and between them lets the time pass as the endpoint's timer would:
// whatever is held comes out at its deadline. After the last read it waits until nothing is
// held.
QStringList assemble(const QList<Read>& reads, const DeliveryAssembler::Limits& limits) {
    DeliveryAssembler assembler(limits);
    DeliveryAssembler::Connection connection;
    QStringList out;
    const auto note = [&out](qint64 at, const std::vector<DeliveryAssembler::Delivery>& given) {
        for (const auto& delivery : given)
            out.append(shown(at, delivery));
    };
    const auto waitUntil = [&](qint64 at) {
        while (const auto deadline = assembler.deadline()) {
            if (deadline->count() > at)
                break;
            note(deadline->count(), assembler.expire(*deadline, connection));
        }
    };
    for (const Read& read : reads) {
        waitUntil(read.at);
        connection = {read.segment, read.outOfOrder};
        if (!read.bytes.isEmpty())
            note(read.at, assembler.take(read.bytes, connection, Time(read.at)));
    }
    waitUntil(std::numeric_limits<qint64>::max());
    return out;
}

QByteArray filler(qsizetype size, char first = 'S') {
    QByteArray bytes(size, 'x');
    if (size > 0)
        bytes[0] = first;
    return bytes;
}

constexpr DeliveryAssembler::Limits usual{};
// A bound small enough to read the parts in the table.
constexpr DeliveryAssembler::Limits smallBound{8, Time(250), Time(100), Time(20), Time(10000)};
// An age bound short enough to see in the table.
constexpr DeliveryAssembler::Limits shortAge{64, Time(250), Time(100), Time(20), Time(300)};

} // namespace

Q_DECLARE_METATYPE(Read)

class tst_DeliveryAssembler : public QObject {
    Q_OBJECT

private slots:
    void assemblesDeliveries_data();
    void assemblesDeliveries();
    void noDeliveryPassesTheBound_data();
    void noDeliveryPassesTheBound();
    void finishGivesOutWhatIsHeld();
};

void tst_DeliveryAssembler::assemblesDeliveries_data() {
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<DeliveryAssembler::Limits>("limits");
    QTest::addColumn<QStringList>("expected");

    const QByteArray segment = filler(1448);
    const QString segmentText = QString::fromLatin1(segment);
    const QByteArray tail = filler(552, 'x');

    // Paths that work.
    QTest::newRow("short message raised at once")
        << QList<Read>{{0, "Shi"}} << usual << QStringList{u"0: Shi"_s};
    QTest::newRow("read cut at a segment boundary waits for the rest")
        << QList<Read>{{0, segment}, {6, tail}} << usual
        << QStringList{u"106: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("several segments in one read, then the rest")
        << QList<Read>{{0, segment + segment}, {12, segment}, {18, "xy"}} << usual
        << QStringList{u"118: "_s + segmentText + segmentText + segmentText + u"xy"_s};
    QTest::newRow("a message of exactly one segment waits for a quiet moment")
        << QList<Read>{{0, segment}} << usual << QStringList{u"250: "_s + segmentText};
    QTest::newRow("each later read restarts the quiet moment")
        << QList<Read>{{0, segment}, {200, segment}} << usual
        << QStringList{u"450: "_s + segmentText + segmentText};
    QTest::newRow("segments arriving out of order lengthen the wait")
        << QList<Read>{{0, segment}, {100, {}, 1448, 2}, {400, {}, 1448, 5}, {600, tail, 1448, 5}}
        << usual << QStringList{u"700: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("the wait ends once no more arrive out of order")
        << QList<Read>{{0, segment, 1448, 7}, {100, {}, 1448, 9}} << usual
        << QStringList{u"500: "_s + segmentText};
    QTest::newRow("a send longer than its wait comes as two")
        << QList<Read>{{0, segment}, {400, segment}} << usual
        << QStringList{u"250: "_s + segmentText, u"650: "_s + segmentText};
    QTest::newRow("short segments in the middle of one send are joined")
        << QList<Read>{{0, segment}, {5, filler(176, 'x')}, {10, segment}, {15, filler(176, 'x')}}
        << usual
        << QStringList{u"115: "_s + segmentText + QString(176, u'x') + segmentText +
                       QString(176, u'x')};
    QTest::newRow("the segment size changing on the way")
        << QList<Read>{{0, filler(1228), 1228}, {5, "xx", 1448}} << usual
        << QStringList{u"105: "_s + QString::fromLatin1(filler(1228)) + u"xx"_s};
    QTest::newRow("read longer than a segment waits a short moment")
        << QList<Read>{{0, filler(2000)}} << usual
        << QStringList{u"100: "_s + QString::fromLatin1(filler(2000))};
    QTest::newRow("read longer than a segment, then the rest")
        << QList<Read>{{0, filler(2000)}, {20, "xx"}, {300, "Sok"}} << usual
        << QStringList{u"120: "_s + QString::fromLatin1(filler(2000)) + u"xx"_s, u"300: Sok"_s};
    QTest::newRow("unknown segment size: a read that fits any segment is raised at once")
        << QList<Read>{{0, filler(1220), 0}, {6, "Sok", 0}} << usual
        << QStringList{u"0: "_s + QString::fromLatin1(filler(1220)), u"6: Sok"_s};
    QTest::newRow("unknown segment size: a longer read waits a short moment")
        << QList<Read>{{0, segment, 0}, {6, "xy", 0}} << usual
        << QStringList{u"106: "_s + segmentText + u"xy"_s};
    QTest::newRow("messages sent apart stay apart")
        << QList<Read>{{0, "Sone"}, {300, "Stwo"}} << usual
        << QStringList{u"0: Sone"_s, u"300: Stwo"_s};
    QTest::newRow("messages the network merged stay merged")
        << QList<Read>{{0, "ShiSthere"}} << usual << QStringList{u"0: ShiSthere"_s};

    // Characters cut by a read.
    QTest::newRow("character split across reads")
        << QList<Read>{{0, "S\xe2\x82"}, {3, "\xac!"}} << usual << QStringList{u"3: S€!"_s};
    QTest::newRow("8-bit message ending in a lead byte, shown after a moment")
        << QList<Read>{{0, "Scaf\xe9"}, {100, "Sok"}} << usual
        << QStringList{u"20: Scafé"_s, u"100: Sok"_s};
    QTest::newRow("8-bit message ending in a lead byte, next one at once")
        << QList<Read>{{0, "Sd\xe9"}, {5, "Sok"}} << usual << QStringList{u"5: Sdé"_s, u"5: Sok"_s};
    QTest::newRow("stalled inside a character at a segment boundary")
        << QList<Read>{{0, filler(1447) + "\xc3"}} << usual
        << QStringList{u"250: "_s + QString::fromLatin1(filler(1447)) + u"Ã"_s};

    // The size bound.
    QTest::newRow("one read past the bound comes in parts")
        << QList<Read>{{0, "S123456789abcdefXYZ"}, {100, "Sok"}} << smallBound
        << QStringList{u"0: S1234567"_s, u"0: 89abcdef +"_s, u"0: XYZ +"_s, u"100: Sok"_s};
    QTest::newRow("held reads past the bound come in parts")
        << QList<Read>{{0, "S123", 4}, {5, "4567", 4}, {10, "89ab", 4}, {15, "c"}} << smallBound
        << QStringList{u"10: S1234567"_s, u"115: 89abc +"_s};
    QTest::newRow("a message of exactly the bound is one delivery")
        << QList<Read>{{0, "S1234567"}, {100, "Sok"}} << smallBound
        << QStringList{u"0: S1234567"_s, u"100: Sok"_s};
    QTest::newRow("the bound never cuts a character")
        << QList<Read>{{0, "S123456\xc3\xa9z"}} << smallBound
        << QStringList{u"0: S123456"_s, u"0: éz +"_s};
    QTest::newRow("last part ending at a segment boundary")
        << QList<Read>{{0, "S1234567abcd", 4}} << smallBound
        << QStringList{u"0: S1234567"_s, u"250: abcd +"_s};
    QTest::newRow("a trickle after a large read is cut by the age bound")
        << QList<Read>{{0, "Sabc", 4}, {90, "d"}, {180, "e"}, {270, "f"}, {360, "g"}, {450, "h"}}
        << shortAge << QStringList{u"300: Sabcdef"_s, u"550: gh +"_s};
    QTest::newRow("reads crafted to end inside characters")
        << QList<Read>{{0, "S\xc3"},     {5, "\xa9\xc3"},  {10, "\xa9\xc3"},
                       {15, "\xa9\xc3"}, {20, "\xa9\xc3"}, {25, "\xa9!"}}
        << smallBound << QStringList{u"20: Sééé"_s, u"25: éé! +"_s};
}

void tst_DeliveryAssembler::assemblesDeliveries() {
    QFETCH(QList<Read>, reads);
    QFETCH(DeliveryAssembler::Limits, limits);
    QFETCH(QStringList, expected);
    QCOMPARE(assemble(reads, limits), expected);
}

void tst_DeliveryAssembler::noDeliveryPassesTheBound_data() {
    QTest::addColumn<QList<Read>>("reads");
    const QByteArray e = "\xc3\xa9";
    QList<Read> insideCharacters{{0, "S\xc3"}};
    QList<Read> wholeSegments;
    for (int i = 1; i <= 3000; ++i) {
        insideCharacters.append({i, e.repeated(700).sliced(1) + "\xc3"});
        wholeSegments.append({i, filler(1448), 1448});
    }
    QTest::newRow("every read ends inside a character") << insideCharacters;
    QTest::newRow("every read is whole segments") << wholeSegments;
    QTest::newRow("one read of 5 MiB") << QList<Read>{{0, e.repeated(5 * 512 * 1024)}};
}

// Whatever the reads look like, every delivery stays within the bound, and together they hold
// every byte.
void tst_DeliveryAssembler::noDeliveryPassesTheBound() {
    QFETCH(QList<Read>, reads);
    DeliveryAssembler assembler;
    const qsizetype bound = assembler.limits().sizeBound;
    qint64 sent = 0;
    qint64 given = 0;
    qsizetype parts = 0;
    const auto check = [&](const std::vector<DeliveryAssembler::Delivery>& out) {
        for (const auto& delivery : out) {
            QVERIFY2(delivery.bytes <= bound, qPrintable(QString::number(delivery.bytes)));
            QVERIFY(delivery.text.size() <= bound);
            QCOMPARE(delivery.continuation, parts > 0);
            given += delivery.bytes;
            ++parts;
        }
    };
    for (const Read& read : reads) {
        sent += read.bytes.size();
        check(assembler.take(read.bytes, {read.segment, read.outOfOrder}, Time(read.at)));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(sent - given <= bound, "held more than the bound");
    check(assembler.finish());
    QCOMPARE(given, sent);
    QVERIFY(parts >= sent / bound);
}

void tst_DeliveryAssembler::finishGivesOutWhatIsHeld() {
    DeliveryAssembler assembler;
    QVERIFY(assembler.take(filler(1448), {1448, 0}, Time(0)).empty());
    QVERIFY(assembler.deadline().has_value());
    const auto out = assembler.take("xx\xe2\x82", {1448, 0}, Time(1));
    QVERIFY(out.empty());
    const auto last = assembler.finish();
    QCOMPARE(last.size(), size_t(1));
    QCOMPARE(last[0].text,
             QString::fromLatin1(filler(1448)) + QString::fromUtf16(u"xx\u00e2\u201a"));
    QCOMPARE(last[0].bytes, 1452);
    QVERIFY(!assembler.deadline().has_value());
    QVERIFY(assembler.finish().empty());
}

QTEST_APPLESS_MAIN(tst_DeliveryAssembler)
#include "tst_deliveryassembler.moc"
