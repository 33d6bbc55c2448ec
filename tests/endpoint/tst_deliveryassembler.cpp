// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery rule, with time as input.
#include "platform/endpoint/DeliveryAssembler.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Time = DeliveryAssembler::Time;

namespace {

// One read from the connection at a moment, in milliseconds, with the segment size then, the
// count of segments that arrived out of order, the bytes still waiting to be read after it, how
// long the receiver then took over what it gave out, and whether segments past a missing one
// wait in the system for it. A read of no bytes only tells the counts.
struct Read {
    qint64 at = 0;
    QByteArray bytes;
    qsizetype segment = 1448;
    quint32 outOfOrder = 0;
    qint64 pending = 0;
    qint64 busy = 0;
    bool hole = false;
};

// The round trip that the system tells, and its variance.
struct Link {
    std::chrono::microseconds roundTrip{0};
    std::chrono::microseconds variance{0};
};

// What came out, and when; a part that goes on with the one before ends in " +".
QString shown(qint64 at, const DeliveryAssembler::Delivery& delivery) {
    return QStringLiteral("%1: %2%3")
        .arg(at)
        .arg(delivery.text, delivery.continuation ? QStringLiteral(" +") : QString());
}

// Feeds the reads in turn, and between them lets the time pass as the endpoint's timer would:
// whatever is held comes out at its deadline. After the last read it waits until nothing is
// held. Every delivery's text is given back once it has been seen, as the endpoint does.
QStringList assemble(const QList<Read>& reads, const DeliveryAssembler::Limits& limits,
                     const Link& link) {
    DeliveryAssembler assembler(limits);
    DeliveryAssembler::Connection connection;
    QStringList out;
    const auto note = [&](qint64 at, std::vector<DeliveryAssembler::Delivery> given) {
        for (auto& delivery : given) {
            out.append(shown(at, delivery));
            assembler.giveBack(std::move(delivery.text));
        }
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
        connection = {read.segment,  read.outOfOrder, link.roundTrip,
                      link.variance, read.pending,    read.hole};
        if (!read.bytes.isEmpty()) {
            note(read.at, assembler.take(read.bytes, connection, Time(read.at)));
            assembler.handled(Time(read.at + read.busy));
        }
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
constexpr DeliveryAssembler::Limits smallBound{.sizeBound = 8};
// An age bound short enough to see in the table.
constexpr DeliveryAssembler::Limits shortAge{.sizeBound = 64, .ageBound = Time(300)};
constexpr DeliveryAssembler::Limits shortAgeOnly{.ageBound = Time(300)};

using std::chrono::microseconds;
// Where the system tells no round trip: Wine, Windows before 10.
constexpr Link unknownLink{};
// The 2 Mbit/s rig as the serving end knows it after the handshake.
constexpr Link nearLink{microseconds(300), microseconds(150)};
// 300 ms away, after the handshake alone, when the system guesses the variance at half the
// round trip; and after it has measured a little jitter.
constexpr Link farLink{microseconds(300000), microseconds(150000)};
constexpr Link farWarmLink{microseconds(300000), microseconds(10000)};
// 20 ms each way, as the serving end knows it once a long send has come.
constexpr Link lossyLink{microseconds(41000), microseconds(15700)};
// Either side of the round trip from which a send of whole segments waits for the probe for a
// lone last segment.
constexpr Link tenMsLink{microseconds(10000), microseconds(5000)};
constexpr Link underTenMsLink{microseconds(9900), microseconds(4950)};
// Loopback.
constexpr Link loopbackLink{microseconds(20), microseconds(10)};
// A peer that holds back its acknowledgements to look a minute away.
constexpr Link hugeLink{microseconds(60000000), microseconds(30000000)};

} // namespace

Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Link)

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
    QTest::addColumn<Link>("link");
    QTest::addColumn<QStringList>("expected");

    const QByteArray segment = filler(1448);
    const QString segmentText = QString::fromLatin1(segment);
    const QByteArray tail = filler(552, 'x');

    // Paths that work.
    QTest::newRow("short message raised at once")
        << QList<Read>{{0, "Shi"}} << usual << unknownLink << QStringList{u"0: Shi"_s};
    QTest::newRow("read cut at a segment boundary waits for the rest")
        << QList<Read>{{0, segment}, {6, tail}} << usual << unknownLink
        << QStringList{u"106: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("several segments in one read, then the rest")
        << QList<Read>{{0, segment + segment}, {12, segment}, {18, "xy"}} << usual << unknownLink
        << QStringList{u"118: "_s + segmentText + segmentText + segmentText + u"xy"_s};
    QTest::newRow("a message of exactly one segment waits for a quiet moment")
        << QList<Read>{{0, segment}} << usual << unknownLink
        << QStringList{u"250: "_s + segmentText};
    QTest::newRow("each later read restarts the quiet moment")
        << QList<Read>{{0, segment}, {200, segment}} << usual << unknownLink
        << QStringList{u"450: "_s + segmentText + segmentText};
    QTest::newRow("segments arriving out of order lengthen the wait")
        << QList<Read>{{0, segment}, {100, {}, 1448, 2}, {400, {}, 1448, 5}, {600, tail, 1448, 5}}
        << usual << unknownLink
        << QStringList{u"700: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("the wait ends once no more arrive out of order")
        << QList<Read>{{0, segment, 1448, 7}, {100, {}, 1448, 9}} << usual << unknownLink
        << QStringList{u"500: "_s + segmentText};
    QTest::newRow("a send longer than its wait comes as two")
        << QList<Read>{{0, segment}, {400, segment}} << usual << unknownLink
        << QStringList{u"250: "_s + segmentText, u"650: "_s + segmentText};
    QTest::newRow("short segments in the middle of one send are joined")
        << QList<Read>{{0, segment}, {5, filler(176, 'x')}, {10, segment}, {15, filler(176, 'x')}}
        << usual << unknownLink
        << QStringList{u"115: "_s + segmentText + QString(176, u'x') + segmentText +
                       QString(176, u'x')};
    QTest::newRow("the segment size changing on the way")
        << QList<Read>{{0, filler(1228), 1228}, {5, "xx", 1448}} << usual << unknownLink
        << QStringList{u"105: "_s + QString::fromLatin1(filler(1228)) + u"xx"_s};
    QTest::newRow("read longer than a segment waits a short moment")
        << QList<Read>{{0, filler(2000)}} << usual << unknownLink
        << QStringList{u"100: "_s + QString::fromLatin1(filler(2000))};
    QTest::newRow("read longer than a segment, then the rest")
        << QList<Read>{{0, filler(2000)}, {20, "xx"}, {300, "Sok"}} << usual << unknownLink
        << QStringList{u"120: "_s + QString::fromLatin1(filler(2000)) + u"xx"_s, u"300: Sok"_s};
    QTest::newRow("unknown segment size: a read that fits any segment is raised at once")
        << QList<Read>{{0, filler(1220), 0}, {6, "Sok", 0}} << usual << unknownLink
        << QStringList{u"0: "_s + QString::fromLatin1(filler(1220)), u"6: Sok"_s};
    QTest::newRow("unknown segment size: a longer read waits a short moment")
        << QList<Read>{{0, segment, 0}, {6, "xy", 0}} << usual << unknownLink
        << QStringList{u"106: "_s + segmentText + u"xy"_s};
    QTest::newRow("messages sent apart stay apart")
        << QList<Read>{{0, "Sone"}, {300, "Stwo"}} << usual << unknownLink
        << QStringList{u"0: Sone"_s, u"300: Stwo"_s};
    QTest::newRow("messages the network merged stay merged")
        << QList<Read>{{0, "ShiSthere"}} << usual << unknownLink << QStringList{u"0: ShiSthere"_s};

    // The round trip: the same reads on links near and far.
    const QString twoSegments = segmentText + segmentText;
    QTest::newRow("near: two segments at 2 Mbit/s wait the shortest moment")
        << QList<Read>{{0, segment}, {6, segment}} << usual << nearLink
        << QStringList{u"21: "_s + twoSegments};
    QTest::newRow("unknown round trip: two segments wait the boundary's moment")
        << QList<Read>{{0, segment}, {6, segment}} << usual << unknownLink
        << QStringList{u"256: "_s + twoSegments};
    QTest::newRow("near, slower: a send waits twice the longest gap between its reads")
        << QList<Read>{{0, segment}, {12, segment}, {13, "xy"}} << usual << nearLink
        << QStringList{u"37: "_s + twoSegments + u"xy"_s};
    QTest::newRow("near: one segment waits for a second read to show the pace")
        << QList<Read>{{0, segment}} << usual << nearLink << QStringList{u"50: "_s + segmentText};
    QTest::newRow("near: the receiver's own time over a read is no gap of the send")
        << QList<Read>{{0, segment, 1448, 0, 0, 4}, {12, segment}, {13, "xy"}} << usual << nearLink
        << QStringList{u"29: "_s + twoSegments + u"xy"_s};
    QTest::newRow("loopback: a receiver slower than the peer waits the shortest moment")
        << QList<Read>{{0, segment, 1448, 0, 0, 12}, {12, segment, 1448, 0, 0, 12}, {24, "xy"}}
        << usual << loopbackLink << QStringList{u"39: "_s + twoSegments + u"xy"_s};
    QTest::newRow("loopback: reads with no gap wait the shortest moment")
        << QList<Read>{{0, segment}, {0, "xy"}} << usual << loopbackLink
        << QStringList{u"15: "_s + segmentText + u"xy"_s};
    const QList<Read> coldBursts{
        {0, segment.repeated(10)}, {300, segment.repeated(20)}, {600, tail}};
    QTest::newRow("far: bursts a round trip apart are one send")
        << coldBursts << usual << farLink
        << QStringList{u"1050: "_s + segmentText.repeated(30) + QString::fromLatin1(tail)};
    QTest::newRow("near: the same bursts are three sends")
        << coldBursts << usual << nearLink
        << QStringList{u"50: "_s + segmentText.repeated(10), u"350: "_s + segmentText.repeated(20),
                       u"600: "_s + QString::fromLatin1(tail)};
    QTest::newRow("far, variance measured: a burst a round trip and some jitter later")
        << QList<Read>{{0, segment}, {340, tail}} << usual << farWarmLink
        << QStringList{u"715: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("far: sends a round trip and a half apart stay apart")
        << QList<Read>{{0, segment}, {1, tail}, {460, "Sok"}} << usual << farLink
        << QStringList{u"451: "_s + segmentText + QString::fromLatin1(tail), u"460: Sok"_s};
    QTest::newRow("far: a hole being filled lengthens the wait")
        << QList<Read>{{0, segment}, {400, {}, 1448, 3}, {850, tail, 1448, 3}} << usual << farLink
        << QStringList{u"1300: "_s + segmentText + QString::fromLatin1(tail)};
    // The last reads of a send with a hole behind them: the segments past the hole arrived
    // before the last read, and nothing more comes until the peer's retransmission timer sends
    // the missing one again, after a quarter of a second, twice that if it is lost once more.
    const QByteArray burst = segment.repeated(20);
    const QString burstText = segmentText.repeated(20);
    QTest::newRow("lossy: a hole still open when the send goes quiet keeps it")
        << QList<Read>{{0, burst, 1448, 30},
                       {10, segment, 1448, 30, 0, 0, true},
                       {300, tail, 1448, 30}}
        << usual << lossyLink
        << QStringList{u"362: "_s + burstText + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("lossy: a segment sent again and lost again still joins the send")
        << QList<Read>{{0, burst, 1448, 30},
                       {10, segment, 1448, 30, 0, 0, true},
                       {800, tail, 1448, 30}}
        << usual << lossyLink
        << QStringList{u"862: "_s + burstText + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("lossy: a hole filled before the quiet moment holds nothing longer")
        << QList<Read>{{0, burst, 1448, 30, 0, 0, true}, {40, tail, 1448, 30}, {400, "Sok"}}
        << usual << lossyLink
        << QStringList{u"102: "_s + burstText + QString::fromLatin1(tail), u"400: Sok"_s};
    QTest::newRow("lossy: a hole open past the age bound is cut there")
        << QList<Read>{{0, burst, 1448, 30, 0, 0, true}, {700, tail, 1448, 30}} << shortAgeOnly
        << lossyLink
        << QStringList{u"300: "_s + burstText, u"762: "_s + QString::fromLatin1(tail) + u" +"_s};
    // A send whose last segment is lost ends its reads on a segment boundary with no hole: the
    // peer probes for it two round trips after sending it, and it arrives half a round trip
    // later; for a last segment that went alone, a fifth of a second and up to a round trip
    // more, which is waited for only on a far link. A send that ends inside a segment has lost
    // nothing at its end.
    QTest::newRow("lossy: a last segment sent again after the peer's probe joins the send")
        << QList<Read>{{0, segment}, {1, segment}, {110, tail}} << usual << lossyLink
        << QStringList{u"172: "_s + twoSegments + QString::fromLatin1(tail)};
    QTest::newRow("lossy: a lone last segment sent again after the peer's probe joins the send")
        << QList<Read>{{0, segment}, {1, segment}, {350, tail}} << usual << lossyLink
        << QStringList{u"412: "_s + twoSegments + QString::fromLatin1(tail)};
    QTest::newRow("lossy: the wait for a lone segment's probe in a send is not its pace")
        << QList<Read>{{0, segment}, {1, segment}, {300, segment}, {301, tail}} << usual
        << lossyLink
        << QStringList{u"363: "_s + twoSegments + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("a round trip of 10 ms: whole segments wait for a lone segment's probe")
        << QList<Read>{{0, segment}, {1, segment}} << usual << tenMsLink
        << QStringList{u"241: "_s + twoSegments};
    QTest::newRow("a round trip just under 10 ms: whole segments wait as on a near link")
        << QList<Read>{{0, segment}, {1, segment}} << usual << underTenMsLink
        << QStringList{u"31: "_s + twoSegments};
    QTest::newRow("far, variance measured: the wait for a lone segment's probe has its limit")
        << QList<Read>{{0, segment}, {800, "Sok"}} << usual << farWarmLink
        << QStringList{u"450: "_s + segmentText, u"800: Sok"_s};
    QTest::newRow("lossy: a burst whose acknowledgements came late joins the send")
        << QList<Read>{{0, segment}, {1, segment}, {75, segment}, {76, tail}} << usual << lossyLink
        << QStringList{u"138: "_s + twoSegments + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("lossy: the wait for a probe in the middle of a send is not its pace")
        << QList<Read>{{0, segment}, {1, segment}, {110, segment}, {111, tail}} << usual
        << lossyLink
        << QStringList{u"173: "_s + twoSegments + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("far: a send of whole segments waits no longer than for the next burst")
        << QList<Read>{{0, segment}, {800, "Sok"}} << usual << farLink
        << QStringList{u"450: "_s + segmentText, u"800: Sok"_s};
    QTest::newRow("lossy: a last segment whose probe is lost too comes on its own")
        << QList<Read>{{0, segment}, {1, segment}, {800, tail}} << usual << lossyLink
        << QStringList{u"365: "_s + twoSegments, u"800: "_s + QString::fromLatin1(tail)};
    QTest::newRow("lossy: a send that ends inside a segment waits no longer")
        << QList<Read>{{0, segment}, {1, tail}} << usual << lossyLink
        << QStringList{u"63: "_s + segmentText + QString::fromLatin1(tail)};
    QTest::newRow("loopback: a send of exactly two segments waits the shortest moment")
        << QList<Read>{{0, segment}, {0, segment}} << usual << loopbackLink
        << QStringList{u"15: "_s + twoSegments};
    QTest::newRow("a huge round trip holds text no longer than the longest wait")
        << QList<Read>{{0, segment}} << usual << hugeLink << QStringList{u"3000: "_s + segmentText};

    // Bytes that wait to be read: the receiver was busy, the peer was not quiet.
    QTest::newRow("bytes waiting to be read keep a send's wait")
        << QList<Read>{{0, segment}, {1, {}, 1448, 0, 1448}, {400, segment}} << usual << unknownLink
        << QStringList{u"650: "_s + twoSegments};
    QTest::newRow("bytes waiting to be read keep a near send's wait")
        << QList<Read>{{0, segment}, {1, {}, 1448, 0, 1448}, {400, segment}} << usual << nearLink
        << QStringList{u"450: "_s + twoSegments};
    QTest::newRow("bytes waiting to be read keep a character's wait")
        << QList<Read>{{0, "S\xe2\x82"}, {1, {}, 1448, 0, 1}, {100, "\xac!"}} << usual
        << unknownLink << QStringList{u"100: S€!"_s};

    // Characters cut by a read.
    QTest::newRow("character split across reads")
        << QList<Read>{{0, "S\xe2\x82"}, {3, "\xac!"}} << usual << unknownLink
        << QStringList{u"3: S€!"_s};
    QTest::newRow("8-bit message ending in a lead byte, shown after a moment")
        << QList<Read>{{0, "Scaf\xe9"}, {100, "Sok"}} << usual << unknownLink
        << QStringList{u"20: Scafé"_s, u"100: Sok"_s};
    QTest::newRow("8-bit message ending in a lead byte, next one at once")
        << QList<Read>{{0, "Sd\xe9"}, {5, "Sok"}} << usual << unknownLink
        << QStringList{u"5: Sdé"_s, u"5: Sok"_s};
    QTest::newRow("stalled inside a character at a segment boundary")
        << QList<Read>{{0, filler(1447) + "\xc3"}} << usual << unknownLink
        << QStringList{u"250: "_s + QString::fromLatin1(filler(1447)) + u"Ã"_s};

    // The size bound.
    QTest::newRow("one read past the bound comes in parts")
        << QList<Read>{{0, "S123456789abcdefXYZ"}, {100, "Sok"}} << smallBound << unknownLink
        << QStringList{u"0: S1234567"_s, u"0: 89abcdef +"_s, u"0: XYZ +"_s, u"100: Sok"_s};
    QTest::newRow("held reads past the bound come in parts")
        << QList<Read>{{0, "S123", 4}, {5, "4567", 4}, {10, "89ab", 4}, {15, "c"}} << smallBound
        << unknownLink << QStringList{u"10: S1234567"_s, u"115: 89abc +"_s};
    QTest::newRow("a message of exactly the bound is one delivery")
        << QList<Read>{{0, "S1234567"}, {100, "Sok"}} << smallBound << unknownLink
        << QStringList{u"0: S1234567"_s, u"100: Sok"_s};
    QTest::newRow("room given back holds the next send and nothing of the last")
        << QList<Read>{{0, "SABCDEFGHIJ", 4},
                       {200, "S\xe2"},
                       {201,
                        "\x82\xac"
                        "123456789",
                        4}}
        << smallBound << unknownLink
        << QStringList{u"0: SABCDEFG"_s, u"100: HIJ +"_s, u"201: S€1234"_s, u"301: 56789 +"_s};
    QTest::newRow("the bound never cuts a character")
        << QList<Read>{{0, "S123456\xc3\xa9z"}} << smallBound << unknownLink
        << QStringList{u"0: S123456"_s, u"0: éz +"_s};
    QTest::newRow("last part ending at a segment boundary")
        << QList<Read>{{0, "S1234567abcd", 4}} << smallBound << unknownLink
        << QStringList{u"0: S1234567"_s, u"250: abcd +"_s};
    QTest::newRow("a trickle after a large read is cut by the age bound")
        << QList<Read>{{0, "Sabc", 4}, {90, "d"}, {180, "e"}, {270, "f"}, {360, "g"}, {450, "h"}}
        << shortAge << unknownLink << QStringList{u"300: Sabcdef"_s, u"550: gh +"_s};
    QTest::newRow("reads crafted to end inside characters")
        << QList<Read>{{0, "S\xc3"},     {5, "\xa9\xc3"},  {10, "\xa9\xc3"},
                       {15, "\xa9\xc3"}, {20, "\xa9\xc3"}, {25, "\xa9!"}}
        << smallBound << unknownLink << QStringList{u"20: Sééé"_s, u"25: éé! +"_s};
    QList<Read> everyTenMs{{0, "S\xc3"}};
    for (int i = 1; i < 45; ++i)
        everyTenMs.append({i * 10, "\xa9\xc3"});
    everyTenMs.append({450, "\xa9!"});
    QTest::newRow("reads ending inside characters are cut by the age bound")
        << everyTenMs << shortAgeOnly << unknownLink
        << QStringList{u"300: S"_s + QString(29, u'é'), u"450: "_s + QString(16, u'é') + u"! +"_s};
}

void tst_DeliveryAssembler::assemblesDeliveries() {
    QFETCH(QList<Read>, reads);
    QFETCH(DeliveryAssembler::Limits, limits);
    QFETCH(Link, link);
    QFETCH(QStringList, expected);
    QCOMPARE(assemble(reads, limits, link), expected);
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
    const qsizetype bound = DeliveryAssembler::Limits{}.sizeBound;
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
