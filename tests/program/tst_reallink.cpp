// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealLink.h"
#include "RecordingRuntime.h"
#include "setup/Form1.h"

#include <QTest>

// A complete program serving over a real, slow link, where the network cuts a send into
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
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QList<qsizetype>>("sizes");

    // From one byte (an empty Say) to a MiB, with sizes at and around one segment.
    const QList<qsizetype> sizes{1,    100,  1227, 1228,  1229,   1447,   1448,
                                 1449, 3000, 9000, 40000, 150000, 1048576};
    QTest::newRow("MTU 1500 at 2 Mbit/s") << 1500 << QStringLiteral("2mbit") << 500 << sizes;
    QTest::newRow("MTU 1280 at 2 Mbit/s") << 1280 << QStringLiteral("2mbit") << 500 << sizes;
    QTest::newRow("MTU 1500 at 100 Mbit/s") << 1500 << QStringLiteral("100mbit") << 500 << sizes;
    QTest::newRow("two sends 0.3 s apart at 2 Mbit/s")
        << 1500 << QStringLiteral("2mbit") << 300 << QList<qsizetype>{3000, 5000};
}

void tst_RealLink::eachSendShowsWhole() {
    QFETCH(int, mtu);
    QFETCH(QString, rate);
    QFETCH(int, gapMs);
    QFETCH(QList<qsizetype>, sizes);
    QString why;
    QVERIFY2(m_link->shape(mtu, rate, why), qPrintable(why));

    RecordingRuntime runtime;
    Form1 setup(runtime);
    setup.show();
    const std::optional<QStringList> lines = m_link->linesShown(setup, gapMs, sizes);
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
