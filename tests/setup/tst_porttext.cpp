// SPDX-License-Identifier: GPL-3.0-or-later
// The port read from the port box's text.
#include "setup/PortText.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <optional>

// Runs tables of texts through leadingNumber and portFromText in a process whose C library writes
// decimals with a comma. The order in main matters: the locale is made and named in the
// environment first, then the application object takes it up, then the tests run. A failure on the
// way is kept as text in localeProblem; it skips only the locale check, and the tables still run
// under whatever locale there is. The metatype declaration lets an optional port be a column of
// test data, where an empty optional means the text is refused.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The whole suite runs under a language whose decimal point is a comma, the way a German
// user's program does: the application object sets the C library's number locale from the
// user's. The locale is made for the run, so that the machine need not have it installed.
// Returns why that could not be done, or nothing.
QString useDecimalCommaLocale(const QTemporaryDir& dir) {
    if (!dir.isValid())
        return QStringLiteral("no temporary directory for the locale");
    const QString name = QStringLiteral("de_DE.UTF-8");
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The output path contains a slash, so localedef writes a directory of its own there and
    // leaves the system's locale archive alone.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), dir.filePath(name)});
    // The wait also fails when localedef could not be started, and the exit code means something
    // only after a normal exit, hence the order of the three checks.
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
        localedef.exitCode() != 0)
        return QStringLiteral("localedef could not make de_DE.UTF-8 (the locales package has "
                              "its sources)");
    // The C library looks for a directory named like the locale under LOCPATH, so LC_ALL must
    // carry the same name that localedef wrote. LC_ALL also overrides LANG and the single LC_
    // variables of the machine.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    qputenv("LC_ALL", name.toLatin1());
    return {};
}

QString localeProblem;

} // namespace

class tst_PortText : public QObject {
    Q_OBJECT

private slots:
    void runsUnderADecimalComma();
    void convertsTheLeadingNumber_data();
    void convertsTheLeadingNumber();
    void acceptsOnlyTcpPorts_data();
    void acceptsOnlyTcpPorts();
};

void tst_PortText::runsUnderADecimalComma() {
    if (!localeProblem.isEmpty())
        QSKIP(qPrintable(localeProblem));
    // Without this check the tables could pass under a decimal point and prove nothing about the
    // comma.
    QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
}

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
    QTest::newRow("exponent is not read") << QStringLiteral("8e3") << 8.0;
    QTest::newRow("hexadecimal is not read") << QStringLiteral("0x1F") << 0.0;
    QTest::newRow("very long number") << QStringLiteral("99999999999999999999999") << 1e23;
    // A conversion that followed the locale would take the comma as its decimal point and give
    // 8000.5.
    QTest::newRow("comma is no decimal point") << QStringLiteral("8000,5") << 8000.0;
    // A 1 with 400 zeros lies beyond the largest double, about 1.8e308, so infinity is expected.
    // The next row is 1e-401, below the smallest double, and gives zero.
    QTest::newRow("more digits than a double holds")
        << QString(u'1' + QString(400, u'0')) << qInf();
    QTest::newRow("more fraction digits than a double holds")
        << QString(u"0." + QString(400, u'0') + u'1') << 0.0;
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
    // A half goes to the even neighbour: 8000.5 lies between 8000 and 8001 and gives 8000, while
    // 8001.5 gives 8002.
    QTest::newRow("half rounds down to even") << QStringLiteral("8000.5") << std::optional(8000);
    QTest::newRow("half rounds up to even") << QStringLiteral("8001.5") << std::optional(8002);
    QTest::newRow("half above 40000") << QStringLiteral("40001.5") << std::optional(40002);
    QTest::newRow("more than half") << QStringLiteral("8000.51") << std::optional(8001);
    QTest::newRow("lowest") << QStringLiteral("1") << std::optional(1);
    QTest::newRow("half of one rounds to zero") << QStringLiteral("0.5") << std::optional<int>();
    QTest::newRow("above 16 bits signed") << QStringLiteral("32768") << std::optional(32768);
    QTest::newRow("highest") << QStringLiteral("65535") << std::optional(65535);
    // The range applies to the rounded number: 65535.5 becomes 65536 and is refused, just as 0.5
    // becomes 0 above.
    QTest::newRow("rounds up past the highest")
        << QStringLiteral("65535.5") << std::optional<int>();
    QTest::newRow("no number is zero") << QStringLiteral("abc") << std::optional<int>();
    QTest::newRow("zero") << QStringLiteral("0") << std::optional<int>();
    QTest::newRow("negative") << QStringLiteral("-8000") << std::optional<int>();
    QTest::newRow("too high") << QStringLiteral("65536") << std::optional<int>();
    QTest::newRow("far too high") << QStringLiteral("99999999999999999999999")
                                  << std::optional<int>();
}

void tst_PortText::acceptsOnlyTcpPorts() {
    QFETCH(QString, text);
    QFETCH(std::optional<int>, port);
    QCOMPARE(portFromText(text), port);
}

int main(int argc, char* argv[]) {
    // Lives until main returns, because its destructor removes the locale's files.
    const QTemporaryDir localeDir;
    localeProblem = useDecimalCommaLocale(localeDir);
    QApplication app(argc, argv);
    tst_PortText test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_porttext.moc"
