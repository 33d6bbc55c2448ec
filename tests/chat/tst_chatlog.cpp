// SPDX-License-Identifier: GPL-3.0-or-later
// The chat log: its lines and how it grows.
#include "RecordingRuntime.h"
#include "chat/Form2.h"
#include "chat/LogLines.h"
#include "platform/logbox/LogBox.h"

#include <QScrollBar>
#include <QTest>

// Drives the log through Form2's AddToLog and reads it back from chathist, checking text, caret
// and scroll position, and compares the fixed wording of the system lines. Qt Test calls init and
// cleanup around every table row as well as every plain test, so each one has a new window with an
// emptied log. The runtime is shared by all of them and outlives each window built on it.
class tst_ChatLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addsEachLineAfterCrLf_data();
    void addsEachLineAfterCrLf();
    void caretStandsAtTheEndAndTheLastLineIsInView();
    void systemLines_data();
    void systemLines();

private:
    RecordingRuntime m_runtime;
    Form2* m_chat = nullptr;
};

// Emptying the log after construction lets the tests compare its whole text, whatever the window
// put there first.
void tst_ChatLog::init() {
    m_chat = new Form2(QStringLiteral("Red"), m_runtime);
    m_chat->chathist->setText(QString());
}

// Runs after a failed test too. The pointer is left as it is, since init assigns a new window
// before the next use.
void tst_ChatLog::cleanup() {
    delete m_chat;
}

// The separator goes before a line, not after it, so even the first line in an empty log follows
// CR LF, and an empty line adds just those two characters.
void tst_ChatLog::addsEachLineAfterCrLf_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << QStringList{QStringLiteral("x")} << QStringLiteral("\r\nx");
    QTest::newRow("two lines") << QStringList{QStringLiteral("x"), QStringLiteral("y")}
                               << QStringLiteral("\r\nx\r\ny");
    QTest::newRow("empty line") << QStringList{QString()} << QStringLiteral("\r\n");
    QTest::newRow("line holding CR LF is not escaped")
        << QStringList{QStringLiteral("a\r\nb")} << QStringLiteral("\r\na\r\nb");
    QTest::newRow("markup stays as typed")
        << QStringList{QStringLiteral("<b>x</b>")} << QStringLiteral("\r\n<b>x</b>");
}

// All of a row's lines go into the same log. The caret is counted in UTF-16 units with CR and LF
// as one each, so "\r\nx\r\ny" puts it at 6.
void tst_ChatLog::addsEachLineAfterCrLf() {
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    for (const QString& line : lines)
        m_chat->AddToLog(line);
    QCOMPARE(m_chat->chathist->Text(), text);
    QCOMPARE(m_chat->chathist->SelStart(), text.size());
}

// The window has to be shown first, so that the box has a real height and its scroll bar a range.
void tst_ChatLog::caretStandsAtTheEndAndTheLastLineIsInView() {
    m_chat->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chat));
    // Far more lines than the box can show at once, so the log has to scroll.
    for (int i = 0; i < 300; ++i)
        m_chat->AddToLog(QStringLiteral("line %1").arg(i));
    QCOMPARE(m_chat->chathist->SelStart(), m_chat->chathist->Text().size());
    QScrollBar* bar = m_chat->chathist->verticalScrollBar();
    // Without this check the next one would pass on a log that never scrolled, with value and
    // maximum both 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

// The lines are built while the table is filled, so each row carries a finished string and the
// test only compares two texts.
void tst_ChatLog::systemLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("listening") << loglines::listening(8000)
                               << QStringLiteral("[#] Listening on port 8000.");
    QTest::newRow("connecting") << loglines::connecting(QStringLiteral("::1"), 40000)
                                << QStringLiteral("[#] Connecting to ::1 on port 40000.");
    QTest::newRow("connected") << loglines::connected() << QStringLiteral("[#] Connected!");
    QTest::newRow("disconnected") << loglines::disconnected()
                                  << QStringLiteral("[#] Disconnected.");
    QTest::newRow("error") << loglines::winsockError(10061, QStringLiteral("Connection refused"))
                           << QStringLiteral("[#] Winsock error #10061: Connection refused");
    // The sign stays between the "#" and the digits.
    QTest::newRow("negative error number") << loglines::winsockError(-5, QStringLiteral("x"))
                                           << QStringLiteral("[#] Winsock error #-5: x");
    QTest::newRow("rename") << loglines::renamed(QStringLiteral("Blue"), QStringLiteral("Sky"))
                            << QStringLiteral("[#] Blue has changed his/her name to Sky");
}

void tst_ChatLog::systemLines() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

QTEST_MAIN(tst_ChatLog)
#include "tst_chatlog.moc"
