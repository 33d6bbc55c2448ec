// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the user's lines never reached the peer, from the bytes it acknowledged.
#include "chat/SentLines.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const std::optional<QString> noLine;

std::optional<QString> line(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// The lines' ends are given as the endpoint counts them: the Announce message of 5 bytes
// ("NNear") goes first, then the user's lines "Shi" (ends at 8), "Sthere" (14) and "nSky" (18).
class tst_SentLines : public QObject {
    Q_OBJECT

private slots:
    void endingLineCountsWhatWasNotAcknowledged_data();
    void endingLineCountsWhatWasNotAcknowledged();
    void acknowledgedLinesAreForgottenAsMoreAreSent();
};

void tst_SentLines::endingLineCountsWhatWasNotAcknowledged_data() {
    QTest::addColumn<std::optional<qint64>>("acknowledged");
    QTest::addColumn<qint64>("handedOver");
    QTest::addColumn<std::optional<QString>>("expected");

    const std::optional<qint64> unknown;
    QTest::newRow("everything acknowledged") << std::optional<qint64>(18) << qint64(18) << noLine;
    QTest::newRow("the last byte missing") << std::optional<qint64>(17) << qint64(18)
                                           << line("[#] Your last line did not reach Blue.");
    QTest::newRow("acknowledged up to a line's end")
        << std::optional<qint64>(8) << qint64(18)
        << line("[#] Your last 2 lines did not reach Blue.");
    QTest::newRow("a line acknowledged in part did not arrive")
        << std::optional<qint64>(7) << qint64(18)
        << line("[#] Your last 3 lines did not reach Blue.");
    QTest::newRow("only the Announce acknowledged")
        << std::optional<qint64>(5) << qint64(18)
        << line("[#] Your last 3 lines did not reach Blue.");
    QTest::newRow("nothing acknowledged") << std::optional<qint64>(0) << qint64(18)
                                          << line("[#] Your last 3 lines did not reach Blue.");
    QTest::newRow("unknown, all handed to the system")
        << unknown << qint64(18)
        << line("[#] Whether your last lines reached Blue cannot be told here.");
    QTest::newRow("unknown, the last line still in the program")
        << unknown << qint64(14)
        << line("[#] Your last line did not reach Blue; whether the ones before did cannot be "
                "told here.");
    QTest::newRow("unknown, two lines still in the program")
        << unknown << qint64(10)
        << line("[#] Your last 2 lines did not reach Blue; whether the ones before did cannot be "
                "told here.");
}

void tst_SentLines::endingLineCountsWhatWasNotAcknowledged() {
    QFETCH(std::optional<qint64>, acknowledged);
    QFETCH(qint64, handedOver);
    QFETCH(std::optional<QString>, expected);
    SentLines lines;
    lines.sent(8, 0);
    lines.sent(14, 5);
    lines.sent(18, 5);
    QCOMPARE(lines.endingLine(acknowledged, handedOver, QStringLiteral("Blue")), expected);
}

void tst_SentLines::acknowledgedLinesAreForgottenAsMoreAreSent() {
    SentLines lines;
    QCOMPARE(lines.endingLine(0, 0, QStringLiteral("Blue")), noLine);
    QCOMPARE(lines.endingLine(std::nullopt, 5, QStringLiteral("Blue")), noLine);
    lines.sent(8, 5);
    lines.sent(14, 8);
    // What the peer acknowledged later stays acknowledged, whatever the ending tells.
    lines.sent(18, 14);
    QCOMPARE(lines.endingLine(0, 18, QStringLiteral("Blue")),
             line("[#] Your last line did not reach Blue."));
    lines.clear();
    QCOMPARE(lines.endingLine(0, 18, QStringLiteral("Blue")), noLine);
}

QTEST_APPLESS_MAIN(tst_SentLines)
#include "tst_sentlines.moc"
