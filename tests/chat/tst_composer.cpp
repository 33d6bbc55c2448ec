// SPDX-License-Identifier: GPL-3.0-or-later
// What a typed line asks for.
#include "chat/Composer.h"

#include <QTest>

// Feeds typed lines to takeApartTyped and checks the kind and argument it returns. The table
// covers both commands in several letter cases, and the near misses that must be sent as ordinary
// text. MessageKind is declared as a metatype so that it can be a table column. No widget is
// involved, so the test runs without an application object.
Q_DECLARE_METATYPE(MessageKind)

class tst_Composer : public QObject {
    Q_OBJECT

private slots:
    void takesTypedTextApart_data();
    void takesTypedTextApart();
};

void tst_Composer::takesTypedTextApart_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<QString>("argument");

    // A line that is no command keeps its whole text as the argument.
    QTest::newRow("plain line") << QStringLiteral("hello") << MessageKind::Say
                                << QStringLiteral("hello");
    QTest::newRow("rename") << QStringLiteral("/NICK Sky") << MessageKind::Rename
                            << QStringLiteral("Sky");
    QTest::newRow("rename in lower case")
        << QStringLiteral("/nick Blue") << MessageKind::Rename << QStringLiteral("Blue");
    QTest::newRow("rename in mixed case")
        << QStringLiteral("/Nick Blue") << MessageKind::Rename << QStringLiteral("Blue");
    // Only the first space belongs to the command; the second one and the trailing one stay in the
    // argument, so nothing is trimmed.
    QTest::newRow("argument keeps its case and spaces")
        << QStringLiteral("/NICK  bLue ") << MessageKind::Rename << QStringLiteral(" bLue ");
    // The space alone makes it a command: what follows "/NICK " is empty, and that is still a
    // rename rather than something said.
    QTest::newRow("rename to the empty name")
        << QStringLiteral("/NICK ") << MessageKind::Rename << QString();
    QTest::newRow("/NICK without its space is said")
        << QStringLiteral("/NICK") << MessageKind::Say << QStringLiteral("/NICK");
    // The character after "/NICK" is "N" and not a space, so matching the first five letters is
    // not enough.
    QTest::newRow("/NICKNAME is said")
        << QStringLiteral("/NICKNAME x") << MessageKind::Say << QStringLiteral("/NICKNAME x");
    QTest::newRow("action") << QStringLiteral("/ACTION waves") << MessageKind::Action
                            << QStringLiteral("waves");
    QTest::newRow("action in lower case")
        << QStringLiteral("/action waves") << MessageKind::Action << QStringLiteral("waves");
    QTest::newRow("action with nothing after the space")
        << QStringLiteral("/ACTION ") << MessageKind::Action << QString();
    QTest::newRow("/ACTION without its space is said")
        << QStringLiteral("/ACTION") << MessageKind::Say << QStringLiteral("/ACTION");
    // A command counts only from the very first character; a leading blank is not skipped, and it
    // stays in the text that is said.
    QTest::newRow("command not at the start")
        << QStringLiteral(" /NICK x") << MessageKind::Say << QStringLiteral(" /NICK x");
    QTest::newRow("only spaces") << QStringLiteral("   ") << MessageKind::Say
                                 << QStringLiteral("   ");
    // An unknown word after the slash is no error: the line is said whole, slash included.
    QTest::newRow("unknown command")
        << QStringLiteral("/me waves") << MessageKind::Say << QStringLiteral("/me waves");
}

// A null expected argument matches an empty one, because QString compares the two as equal.
void tst_Composer::takesTypedTextApart() {
    QFETCH(QString, typed);
    QFETCH(MessageKind, kind);
    QFETCH(QString, argument);
    const TypedLine line = takeApartTyped(typed);
    QCOMPARE(line.kind, kind);
    QCOMPARE(line.argument, argument);
}

QTEST_APPLESS_MAIN(tst_Composer)
#include "tst_composer.moc"
