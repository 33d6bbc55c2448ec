// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program over a real, shaped link.
#include "RealLink.h"
#include "RecordingRuntime.h"
#include "setup/Form1.h"

#include <QTest>

// A complete program serving over real links, slow or far, where the network cuts a send into
// segments and the reads come as they cross it.
class tst_RealLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachSendShowsWhole_data();
    void eachSendShowsWhole();

private:
    std::optional<RealLink> m_link;
};

void tst_RealLink::initTestCase() {
    QString why;
    m_link = RealLink::fromEnvironment(why);
    if (!m_link)
        QSKIP(qPrintable(why));
}

void tst_RealLink::eachSendShowsWhole_data() {
    QTest::addColumn<int>("mtu");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QList<qsizetype>>("sizes");

    // From one byte (an empty Say) to a MiB, with sizes at and around one segment.
    const QList<qsizetype> sizes{1,    100,  1227, 1228,  1229,   1447,   1448,
                                 1449, 3000, 9000, 40000, 150000, 1048576};
    QTest::newRow("MTU 1500 at 2 Mbit/s")
        << 1500 << QStringLiteral("2mbit") << QString() << false << 500 << sizes;
    QTest::newRow("MTU 1280 at 2 Mbit/s")
        << 1280 << QStringLiteral("2mbit") << QString() << false << 500 << sizes;
    QTest::newRow("MTU 1500 at 100 Mbit/s")
        << 1500 << QStringLiteral("100mbit") << QString() << false << 500 << sizes;
    QTest::newRow("two sends 0.3 s apart at 2 Mbit/s")
        << 1500 << QStringLiteral("2mbit") << QString() << false << 300
        << QList<qsizetype>{3000, 5000};

    // Far links, delayed both ways. The first message goes out on a cold connection, which
    // sends only about ten segments before the first acknowledgement comes back.
    const QList<qsizetype> coldFirst = QList<qsizetype>{60000} + sizes;
    QTest::newRow("100 ms round trip with jitter, IPv4")
        << 1500 << QString() << QStringLiteral("50+10") << false << 500 << coldFirst;
    QTest::newRow("300 ms round trip with jitter, IPv4")
        << 1500 << QString() << QStringLiteral("150+20") << false << 500 << coldFirst;
    QTest::newRow("300 ms round trip with jitter, IPv6")
        << 1500 << QString() << QStringLiteral("150+20") << true << 500 << coldFirst;
    QTest::newRow("600 ms round trip, IPv6")
        << 1500 << QString() << QStringLiteral("300") << true << 500 << coldFirst;
    // The peer waits for each send's acknowledgement, a round trip, before its gap.
    QTest::newRow("two sends two round trips and a second apart at 300 ms")
        << 1500 << QString() << QStringLiteral("150+20") << false << 1300
        << QList<qsizetype>{60000, 5000};
}

void tst_RealLink::eachSendShowsWhole() {
    QFETCH(int, mtu);
    QFETCH(QString, rate);
    QFETCH(QString, delay);
    QFETCH(bool, ipv6);
    QFETCH(int, gapMs);
    QFETCH(QList<qsizetype>, sizes);
    QString why;
    QString address = m_link->nearAddress();
    if (delay.isEmpty()) {
        QVERIFY2(m_link->shape(mtu, rate, why), qPrintable(why));
    } else {
        if (!m_link->delay(delay, why))
            QSKIP(qPrintable(why));
        address = m_link->delayedNearAddress(ipv6);
    }

    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    const std::optional<QStringList> lines = m_link->linesShown(setup, address, gapMs, sizes);
    QVERIFY2(lines, "the peer's end mark did not show");

    QStringList expected;
    for (int i = 0; i < sizes.size(); ++i)
        expected.append(RealLink::expectedLine(i, sizes[i]));
    QCOMPARE(lines->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        if (lines->at(i) != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("message %1 of %2 bytes showed as %3 characters")
                                 .arg(i)
                                 .arg(sizes[i])
                                 .arg(lines->at(i).size())));
    }
}

QTEST_MAIN(tst_RealLink)
#include "tst_reallink.moc"
