/*
 * Checks how the text of a port field becomes a port. leadingNumber() reads the number at the
 * start of the text as a double and gives 0 when there is none; portFromText() gives a whole port
 * from 1 to 65535, or an empty optional. The rows for "80ab", "abc" and the very long number show
 * the two agreeing on what is read. Each test takes its rows from the _data slot named after it.
 */
#include "setup/PortText.h"

#include <QTest>

#include <optional>

// Lets the optional be a data column, so that a refused text is an expected value like any other.
Q_DECLARE_METATYPE(std::optional<int>)

class tst_PortText : public QObject {
    Q_OBJECT

private slots:
    void convertsTheLeadingNumber_data();
    void convertsTheLeadingNumber();
    void acceptsOnlyTcpPorts_data();
    void acceptsOnlyTcpPorts();
};

void tst_PortText::convertsTheLeadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("preset") << QStringLiteral("8000") << 8000.0;
    QTest::newRow("letters after the number") << QStringLiteral("80ab") << 80.0;
    QTest::newRow("no number") << QStringLiteral("abc") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("fraction") << QStringLiteral("8000.25") << 8000.25;
    QTest::newRow("fraction alone") << QStringLiteral(".5") << 0.5;
    QTest::newRow("point alone") << QStringLiteral(".") << 0.0;
    QTest::newRow("minus") << QStringLiteral("-80") << -80.0;
    QTest::newRow("plus") << QStringLiteral("+80") << 80.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("leading blanks") << QStringLiteral("  \t8000") << 8000.0;
    QTest::newRow("blank inside ends the number") << QStringLiteral("80 00") << 80.0;
    QTest::newRow("second point ends the number") << QStringLiteral("80.5.5") << 80.5;
    // Reading stops at the "e", which leaves 8 and not 8000.
    QTest::newRow("exponent is not read") << QStringLiteral("8e3") << 8.0;
    QTest::newRow("hexadecimal is not read") << QStringLiteral("0x1F") << 0.0;
    // QCOMPARE allows doubles a tiny relative difference, so 23 nines match 1e23.
    QTest::newRow("very long number") << QStringLiteral("99999999999999999999999") << 1e23;
}

void tst_PortText::convertsTheLeadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, number);
    QCOMPARE(leadingNumber(text), number);
}

void tst_PortText::acceptsOnlyTcpPorts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("port");
    QTest::newRow("preset") << QStringLiteral("8000") << std::optional(8000);
    QTest::newRow("80ab") << QStringLiteral("80ab") << std::optional(80);
    // A half goes to the even neighbour: 8000.5 gives 8000 and, in the next row, 8001.5 gives
    // 8002. Rounding halves up would give 8001 here.
    QTest::newRow("half rounds down to even") << QStringLiteral("8000.5") << std::optional(8000);
    QTest::newRow("half rounds up to even") << QStringLiteral("8001.5") << std::optional(8002);
    QTest::newRow("more than half") << QStringLiteral("8000.51") << std::optional(8001);
    QTest::newRow("lowest") << QStringLiteral("1") << std::optional(1);
    QTest::newRow("half of one rounds to zero") << QStringLiteral("0.5") << std::optional<int>();
    // One more than a signed 16-bit number can hold.
    QTest::newRow("above 16 bits signed") << QStringLiteral("32768") << std::optional(32768);
    QTest::newRow("highest") << QStringLiteral("65535") << std::optional(65535);
    // The tie goes to the even 65536, one past the highest port.
    QTest::newRow("rounds up past the highest")
        << QStringLiteral("65535.5") << std::optional<int>();
    // Text without a number reads as 0, which is refused just like a typed zero.
    QTest::newRow("no number is zero") << QStringLiteral("abc") << std::optional<int>();
    QTest::newRow("zero") << QStringLiteral("0") << std::optional<int>();
    QTest::newRow("negative") << QStringLiteral("-8000") << std::optional<int>();
    QTest::newRow("too high") << QStringLiteral("65536") << std::optional<int>();
    // Far beyond an int as well, so the range has to be settled while the number is still a
    // double.
    QTest::newRow("far too high") << QStringLiteral("99999999999999999999999")
                                  << std::optional<int>();
}

void tst_PortText::acceptsOnlyTcpPorts() {
    QFETCH(QString, text);
    QFETCH(std::optional<int>, port);
    QCOMPARE(portFromText(text), port);
}

// The functions work on strings alone, so no application object is made.
QTEST_APPLESS_MAIN(tst_PortText)
#include "tst_porttext.moc"
