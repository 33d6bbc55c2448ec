// SPDX-License-Identifier: GPL-3.0-or-later
// How many deliveries share a turn of the event loop, with the time given.
#include "platform/endpoint/TurnBudget.h"

#include <QTest>

using namespace std::chrono_literals;

// The turn's rule, without a socket or a clock.
class tst_TurnBudget : public QObject {
    Q_OBJECT

private slots:
    void nextDeliveryFitsTheTurn_data();
    void nextDeliveryFitsTheTurn();
};

void tst_TurnBudget::nextDeliveryFitsTheTurn_data() {
    // When each delivery of the turn began, and when the next one would, in microseconds from
    // the turn's start; with newTurn, a new turn begins before the next one.
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<qint64>("next");
    QTest::addColumn<bool>("newTurn");
    QTest::addColumn<bool>("fits");
    const qint64 bound =
        std::chrono::duration_cast<std::chrono::microseconds>(TurnBudget::bound).count();
    QTest::newRow("the first of a turn, however late")
        << QList<qint64>{} << 60'000LL << false << true;
    QTest::newRow("after a short one") << QList<qint64>{0} << 20LL << false << true;
    QTest::newRow("after one that took half the bound")
        << QList<qint64>{0} << bound / 2 << false << true;
    QTest::newRow("after one that took more than half the bound")
        << QList<qint64>{0} << bound / 2 + 1 << false << false;
    QTest::newRow("after one that took longer than the bound")
        << QList<qint64>{0} << bound + 1000 << false << false;
    QTest::newRow("the last that the turn's pace leaves room for")
        << QList<qint64>{0, 1000, 2000, 3000, 4000} << 5000LL << false << true;
    QTest::newRow("one more at that pace")
        << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000} << 6000LL << false << false;
    QTest::newRow("the first of the next turn, after a long one")
        << QList<qint64>{0} << bound + 1000 << true << true;
    // The turn's time counts from its first delivery: the reads before it are not the
    // deliveries' pace.
    QTest::newRow("a turn whose first delivery came late")
        << QList<qint64>{40'000} << 40'020LL << false << true;
}

void tst_TurnBudget::nextDeliveryFitsTheTurn() {
    QFETCH(QList<qint64>, starts);
    QFETCH(qint64, next);
    QFETCH(bool, newTurn);
    QFETCH(bool, fits);
    // Any time will do as the turn's start: the rule looks only at what passed since.
    const TurnBudget::Time turnStart = 3600s;
    TurnBudget turn;
    turn.begin();
    for (const qint64 start : starts) {
        QVERIFY(turn.fits(turnStart + std::chrono::microseconds(start)));
        turn.delivering(turnStart + std::chrono::microseconds(start));
    }
    QCOMPARE(turn.any(), !starts.isEmpty());
    if (newTurn) {
        turn.begin();
        QVERIFY(!turn.any());
    }
    QCOMPARE(turn.fits(turnStart + std::chrono::microseconds(next)), fits);
}

QTEST_GUILESS_MAIN(tst_TurnBudget)
#include "tst_turnbudget.moc"
