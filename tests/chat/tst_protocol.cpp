// SPDX-License-Identifier: GPL-3.0-or-later
// The messages on the wire.
#include "chat/Protocol.h"

#include <QTest>

Q_DECLARE_METATYPE(MessageKind)

class tst_Protocol : public QObject {
    Q_OBJECT

private slots:
    void buildsKindThenPayload_data();
    void buildsKindThenPayload();
    void takesADeliveryApart_data();
    void takesADeliveryApart();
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
    QTest::newRow("empty payload") << MessageKind::Action << QString() << QStringLiteral("A");
    QTest::newRow("no escaping") << MessageKind::Say << QStringLiteral("a\r\nSb")
                                 << QStringLiteral("Sa\r\nSb");
}

void tst_Protocol::buildsKindThenPayload() {
    QFETCH(MessageKind, kind);
    QFETCH(QString, payload);
    QFETCH(QString, message);
    QCOMPARE(buildMessage(kind, payload), message);
}

void tst_Protocol::takesADeliveryApart_data() {
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<QString>("payload");
    QTest::newRow("announce") << QStringLiteral("NRed") << MessageKind::Announce
                              << QStringLiteral("Red");
    QTest::newRow("say") << QStringLiteral("Shello") << MessageKind::Say << QStringLiteral("hello");
    QTest::newRow("action") << QStringLiteral("Awaves") << MessageKind::Action
                            << QStringLiteral("waves");
    QTest::newRow("rename") << QStringLiteral("nSky") << MessageKind::Rename
                            << QStringLiteral("Sky");
    QTest::newRow("kind alone") << QStringLiteral("S") << MessageKind::Say << QString();
    QTest::newRow("empty delivery") << QString() << MessageKind::Unknown << QString();
    QTest::newRow("lower-case s") << QStringLiteral("shello") << MessageKind::Unknown
                                  << QStringLiteral("hello");
    QTest::newRow("lower-case a") << QStringLiteral("awaves") << MessageKind::Unknown
                                  << QStringLiteral("waves");
    QTest::newRow("upper-case N is not a rename")
        << QStringLiteral("NSky") << MessageKind::Announce << QStringLiteral("Sky");
    QTest::newRow("two messages in one delivery are one")
        << QStringLiteral("ShiSthere") << MessageKind::Say << QStringLiteral("hiSthere");
    QTest::newRow("spaces kept") << QStringLiteral("S  hi  ") << MessageKind::Say
                                 << QStringLiteral("  hi  ");
    QTest::newRow("non-ASCII kind")
        << QStringLiteral("Ésay") << MessageKind::Unknown << QStringLiteral("say");
}

void tst_Protocol::takesADeliveryApart() {
    QFETCH(QString, delivery);
    QFETCH(MessageKind, kind);
    QFETCH(QString, payload);
    const Message message = takeApart(delivery);
    QCOMPARE(message.kind, kind);
    QCOMPARE(message.payload, payload);
}

QTEST_APPLESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
