// SPDX-License-Identifier: GPL-3.0-or-later
// The messages on the wire.
#include "chat/Protocol.h"

#include <QTest>

// Checks both directions of the wire format: building a message puts one letter for its kind in
// front of the payload, and the kind of what arrives is told by its first character. Each check is
// a table, filled by the slot whose name ends in _data, which Qt Test runs before the slot that
// takes the rows one by one. The declaration here lets MessageKind be a column of those tables.
Q_DECLARE_METATYPE(MessageKind)

class tst_Protocol : public QObject {
    Q_OBJECT

private slots:
    void buildsKindThenPayload_data();
    void buildsKindThenPayload();
    void tellsTheKindOfADelivery_data();
    void tellsTheKindOfADelivery();
};

void tst_Protocol::buildsKindThenPayload_data() {
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");
    QTest::newRow("announce") << MessageKind::Announce << QStringLiteral("Red")
                              << QStringLiteral("NRed");
    QTest::newRow("say") << MessageKind::Say << QStringLiteral("hi there")
                         << QStringLiteral("Shi there");
    QTest::newRow("action") << MessageKind::Action << QStringLiteral("waves")
                            << QStringLiteral("Awaves");
    QTest::newRow("rename") << MessageKind::Rename << QStringLiteral("Sky")
                            << QStringLiteral("nSky");
    // With nothing to carry, the message is still the kind's letter, not an empty string.
    QTest::newRow("empty payload") << MessageKind::Action << QString() << QStringLiteral("A");
    // The payload goes out as it is, so a CR LF followed by a kind's letter stays in it, and
    // nothing in the message marks where it ends.
    QTest::newRow("no escaping") << MessageKind::Say << QStringLiteral("a\r\nSb")
                                 << QStringLiteral("Sa\r\nSb");
}

void tst_Protocol::buildsKindThenPayload() {
    QFETCH(MessageKind, kind);
    QFETCH(QString, payload);
    QFETCH(QString, message);
    QCOMPARE(buildMessage(kind, payload), message);
}

// The payload after the kind is the receive rule's to read.
void tst_Protocol::tellsTheKindOfADelivery_data() {
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<MessageKind>("kind");
    QTest::newRow("announce") << QStringLiteral("NRed") << MessageKind::Announce;
    QTest::newRow("say") << QStringLiteral("Shello") << MessageKind::Say;
    QTest::newRow("action") << QStringLiteral("Awaves") << MessageKind::Action;
    QTest::newRow("rename") << QStringLiteral("nSky") << MessageKind::Rename;
    QTest::newRow("kind alone") << QStringLiteral("S") << MessageKind::Say;
    // There is no first character to look at here, and the answer is a kind of its own rather than
    // a failure.
    QTest::newRow("empty delivery") << QString() << MessageKind::Unknown;
    // Case counts: N announces while n renames, so folding case would merge the two, and s or a
    // stands for no kind.
    QTest::newRow("lower-case s") << QStringLiteral("shello") << MessageKind::Unknown;
    QTest::newRow("lower-case a") << QStringLiteral("awaves") << MessageKind::Unknown;
    QTest::newRow("upper-case N is not a rename")
        << QStringLiteral("NSky") << MessageKind::Announce;
    QTest::newRow("two messages in one delivery are one")
        << QStringLiteral("ShiSthere") << MessageKind::Say;
    QTest::newRow("space after the kind") << QStringLiteral("S  hi  ") << MessageKind::Say;
    QTest::newRow("non-ASCII kind") << QStringLiteral("Ésay") << MessageKind::Unknown;
}

void tst_Protocol::tellsTheKindOfADelivery() {
    QFETCH(QString, delivery);
    QFETCH(MessageKind, kind);
    QCOMPARE(kindOf(delivery), kind);
}

QTEST_APPLESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
