// SPDX-License-Identifier: GPL-3.0-or-later
// What a delivery from the peer changes.
#include "chat/ReceiveRule.h"

#include <QTest>

#include <optional>

// Checks the rule that turns a delivery, the peer's present name and the kind of a message still
// going on into a result: the kind, perhaps a log line, perhaps a new name for the peer, and
// whether to call for attention. One table runs deliveries through the whole rule; the other
// follows long names through the cut at 256 characters, first alone and then inside the two
// messages that carry a name. Optional values keep "no change" apart from "changed to empty"
// throughout.
Q_DECLARE_METATYPE(MessageKind)
Q_DECLARE_METATYPE(std::optional<MessageKind>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// As a line it means that nothing is logged, as a name that the peer keeps the one it has. An
// empty string would mean something else: a name that is now empty.
const std::optional<QString> none;
// Stands in the continuing column for a delivery that starts a message of its own, so its first
// character is read as the kind.
const std::optional<MessageKind> fresh;

// Qt Test wants the type streamed into a row to match its column's type, so a bare QString would
// not do for an optional column.
std::optional<QString> text(const QString& value) {
    return value;
}

// The rule hands out a line in two pieces. The tables compare them put together, so where the
// split falls is not checked here.
QString joined(const LogLine& line) {
    return line.head + line.text;
}

} // namespace

// What a delivery from the peer changes, worked out without a window or a socket.
class tst_ReceiveRule : public QObject {
    Q_OBJECT

private slots:
    void deliveryChangesWhatItsKindSays_data();
    void deliveryChangesWhatItsKindSays();
    void peerNameIsKeptShort_data();
    void peerNameIsKeptShort();
};

void tst_ReceiveRule::deliveryChangesWhatItsKindSays_data() {
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<std::optional<MessageKind>>("continuing");
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<std::optional<QString>>("line");
    QTest::addColumn<std::optional<QString>>("peerNick");
    QTest::addColumn<bool>("attention");

    QTest::newRow("announce names the peer, no line")
        << QStringLiteral("NRed") << fresh << MessageKind::Announce << none
        << text(QStringLiteral("Red")) << false;
    // The name is present but empty, so it replaces the old one; an empty optional would leave
    // Blue in place.
    QTest::newRow("empty announce gives the empty name")
        << QStringLiteral("N") << fresh << MessageKind::Announce << none << text(QString())
        << false;
    QTest::newRow("say") << QStringLiteral("Shello") << fresh << MessageKind::Say
                         << text(QStringLiteral("Blue: hello")) << none << true;
    QTest::newRow("say of nothing") << QStringLiteral("S") << fresh << MessageKind::Say
                                    << text(QStringLiteral("Blue: ")) << none << true;
    QTest::newRow("two says in one delivery are one")
        << QStringLiteral("ShiSthere") << fresh << MessageKind::Say
        << text(QStringLiteral("Blue: hiSthere")) << none << true;
    QTest::newRow("say keeps its spaces") << QStringLiteral("S  hi  ") << fresh << MessageKind::Say
                                          << text(QStringLiteral("Blue:   hi  ")) << none << true;
    QTest::newRow("action") << QStringLiteral("Awaves") << fresh << MessageKind::Action
                            << text(QStringLiteral("Blue waves")) << none << true;
    // The line still speaks of Blue, the name passed in, while the new name comes back separately
    // for the caller to take over.
    QTest::newRow("rename names the peer by the old name")
        << QStringLiteral("nSky") << fresh << MessageKind::Rename
        << text(QStringLiteral("[#] Blue has changed his/her name to Sky"))
        << text(QStringLiteral("Sky")) << true;
    QTest::newRow("rename to nothing")
        << QStringLiteral("n") << fresh << MessageKind::Rename
        << text(QStringLiteral("[#] Blue has changed his/her name to ")) << text(QString()) << true;
    QTest::newRow("unknown kind") << QStringLiteral("xhi") << fresh << MessageKind::Unknown << none
                                  << none << false;
    QTest::newRow("lower-case s is unknown")
        << QStringLiteral("shi") << fresh << MessageKind::Unknown << none << none << false;
    QTest::newRow("empty delivery")
        << QString() << fresh << MessageKind::Unknown << none << none << false;

    // The rest of a message that the size bound cut: its first character is text, not a kind.
    QTest::newRow("more of a say")
        << QStringLiteral("Nothing else") << std::optional(MessageKind::Say) << MessageKind::Say
        << text(QStringLiteral("Blue: Nothing else")) << none << true;
    // Read afresh, this would be a rename to "ods"; as more of an action the n stays in the text.
    QTest::newRow("more of an action")
        << QStringLiteral("nods") << std::optional(MessageKind::Action) << MessageKind::Action
        << text(QStringLiteral("Blue nods")) << none << true;
    // An empty delivery is of unknown kind when fresh, but as more of a say it still makes a line,
    // with no text after the name.
    QTest::newRow("more of a say, empty")
        << QString() << std::optional(MessageKind::Say) << MessageKind::Say
        << text(QStringLiteral("Blue: ")) << none << true;
    // The S does not turn this into a say: the kind stays that of the message begun before, and
    // neither a line nor a name comes of it.
    QTest::newRow("more of an announce is dropped")
        << QStringLiteral("Shi") << std::optional(MessageKind::Announce) << MessageKind::Announce
        << none << none << false;
    QTest::newRow("more of a rename is dropped")
        << QStringLiteral("nSky") << std::optional(MessageKind::Rename) << MessageKind::Rename
        << none << none << false;
    QTest::newRow("more of an unknown kind is dropped")
        << QStringLiteral("Shi") << std::optional(MessageKind::Unknown) << MessageKind::Unknown
        << none << none << false;
}

void tst_ReceiveRule::deliveryChangesWhatItsKindSays() {
    QFETCH(QString, delivery);
    QFETCH(std::optional<MessageKind>, continuing);
    QFETCH(MessageKind, kind);
    QFETCH(std::optional<QString>, line);
    QFETCH(std::optional<QString>, peerNick);
    QFETCH(bool, attention);
    const Received received = receive(delivery, QStringLiteral("Blue"), continuing);
    QCOMPARE(received.kind, kind);
    // Wrapped again after joining, so that a missing line and an empty one compare as different.
    QCOMPARE(received.line ? std::optional(joined(*received.line)) : std::nullopt, line);
    QCOMPARE(received.peerNick, peerNick);
    QCOMPARE(received.attention, attention);
}

void tst_ReceiveRule::peerNameIsKeptShort_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    const QString a256(256, u'a');
    const QString smiley = QString::fromUtf16(u"\U0001F600");
    const QString ellipsis = QStringLiteral("…");
    QTest::newRow("256 characters kept whole") << a256 << a256;
    QTest::newRow("257 characters cut") << a256 + u'b' << a256 + ellipsis;
    QTest::newRow("128,000 characters cut")
        << QString(128000, u'x') << QString(256, u'x') + ellipsis;
    // The limit counts UTF-16 units, and the smiley takes two. After 255 letters its halves are
    // units 256 and 257, so a plain cut would leave half a character; 255 letters and the ellipsis
    // remain.
    QTest::newRow("a pair across the cut is left out whole")
        << QString(255, u'a') + smiley + u'b' << QString(255, u'a') + ellipsis;
    // Here 254 letters and the pair make exactly 256 units, so the cut falls behind the pair and
    // only the b goes.
    QTest::newRow("a pair ending at the cut is kept")
        << QString(254, u'a') + smiley + u'b' << QString(254, u'a') + smiley + ellipsis;
    // A high surrogate in the last place is not enough to shorten the name further: the b after it
    // does not complete a pair, so all 256 units stay.
    QTest::newRow("a lone high surrogate at the cut is cut like any character")
        << QString(255, u'a') + QChar(0xd83d) + u'b'
        << QString(255, u'a') + QChar(0xd83d) + ellipsis;
}

// Both messages that name the peer keep the same cut name, and the rename's line shows it.
void tst_ReceiveRule::peerNameIsKeptShort() {
    QFETCH(QString, name);
    QFETCH(QString, kept);
    QCOMPARE(keptPeerNick(name), kept);
    const QString announce = u'N' + name;
    QCOMPARE(receive(announce, QStringLiteral("Blue")).peerNick, std::optional(kept));
    const QString rename = u'n' + name;
    const Received renamed = receive(rename, QStringLiteral("Blue"));
    QCOMPARE(renamed.peerNick, std::optional(kept));
    // Stops the test when there is no line, since the next check dereferences the optional.
    QVERIFY(renamed.line);
    QCOMPARE(joined(*renamed.line), u"[#] Blue has changed his/her name to " + kept);
}

QTEST_APPLESS_MAIN(tst_ReceiveRule)
#include "tst_receiverule.moc"
