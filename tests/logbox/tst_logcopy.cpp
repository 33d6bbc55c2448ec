// SPDX-License-Identifier: GPL-3.0-or-later
// What a copy of the log hands out, whatever becomes of the log after it.
#include "platform/logbox/LogBox.h"
#include "platform/logbox/LogCopy.h"
#include "platform/logbox/LogText.h"
#include "platform/toolkit/TextBox.h"
#include "platform/toolkit/Window.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

using Change = std::function<void(LogText&)>;
// Checks that a copy of a log's text stays what it was when it was taken. A data row gives the
// log's text, the part to take, a change and the text expected; the test takes the part first,
// runs the change, and only then reads the copy as text and as UTF-8, with CR LF, lone CR and lone
// LF all coming out as one LF. A second test goes through the widget, from key presses to the
// system clipboard, and reads the clipboard again after the log grows and after it is refilled.
Q_DECLARE_METATYPE(Change)

class tst_LogCopy : public QObject {
    Q_OBJECT

private slots:
    void handsOutWhatWasSelected_data();
    void handsOutWhatWasSelected();
    void clipboardKeepsTheCopyWhileTheLogChanges();
};

namespace {

// The log's blocks hold this many characters each; a pair of line breaks can straddle two.
constexpr qsizetype blockSize = 64 * 1024;

const QString chat = QStringLiteral("\r\n[#] Connected!\r\nBlue: hello there\r\nRed: hi");

Change nothing() {
    return [](LogText&) {
    };
}

Change appending(const QString& more) {
    return [more](LogText& log) {
        log.append(more);
    };
}

Change emptying(const QString& refill = {}) {
    return [refill](LogText& log) {
        log.clear();
        log.append(refill);
    };
}

} // namespace

void tst_LogCopy::handsOutWhatWasSelected_data() {
    QTest::addColumn<QString>("text");
    // from and length count the log's own characters, a CR LF as two, and a length of -1 takes all
    // up to the end. Qt Test wants a streamed value to have exactly the column's type, hence the
    // qsizetype casts.
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("copied");

    const QString all = QStringLiteral("\n[#] Connected!\nBlue: hello there\nRed: hi");
    QTest::newRow("all") << chat << qsizetype(0) << qsizetype(-1) << nothing() << all;
    // Twelve characters of the log: 5 for "there", 2 for CR LF and 5 for "Red: ". The copy has 11,
    // as the pair becomes one LF.
    QTest::newRow("a part across a line break") << chat << chat.indexOf(u"there") << qsizetype(12)
                                                << nothing() << QStringLiteral("there\nRed: ");
    QTest::newRow("all, then more lines added")
        << chat << qsizetype(0) << qsizetype(-1) << appending(QStringLiteral("\r\nBlue: bye"))
        << all;
    // The added text has no line break in front, so it lengthens the very line copied; -1 must
    // mean the end as it was at the copy.
    QTest::newRow("the last line, then more of it added")
        << chat << chat.indexOf(u"Red") << qsizetype(-1) << appending(QStringLiteral(" again"))
        << QStringLiteral("Red: hi");
    QTest::newRow("all, then the log emptied")
        << chat << qsizetype(0) << qsizetype(-1) << emptying() << all;
    QTest::newRow("all, then the log emptied for a new conversation")
        << chat << qsizetype(0) << qsizetype(-1)
        << emptying(QStringLiteral("\r\n[#] Listening on port 8000.")) << all;
    QTest::newRow("lone LF and lone CR")
        << QStringLiteral("a\nb\rc\r\r\nd") << qsizetype(0) << qsizetype(-1) << nothing()
        << QStringLiteral("a\nb\nc\n\nd");
    QTest::newRow("other scripts, and Latin-1 beside them")
        << QStringLiteral("\r\nБорис: привет\r\nRed: café 你好 🙂") << qsizetype(0)
        << qsizetype(-1) << appending(QStringLiteral("\r\nмир"))
        << QStringLiteral("\nБорис: привет\nRed: café 你好 🙂");

    // 300 pairs, then CR, CR LF and LF: 303 breaks.
    QTest::newRow("nothing but line breaks, segment after segment")
        << QStringLiteral("\r\n").repeated(300) + u"\r\r\n\n"
        << qsizetype(0) << qsizetype(-1) << nothing() << QString(303, u'\n');
    const QString run(blockSize - 1, u'a');
    // run fills 65,535 places, so CR is the last character of the first block and LF the first of
    // the second. Turned block by block, they would give two breaks.
    QTest::newRow("CR LF split between two blocks")
        << QString(run + u"\r\nb") << qsizetype(0) << qsizetype(-1) << nothing()
        << QString(run + u"\nb");
    QTest::newRow("a lone CR ending a block")
        << QString(run + u"\rb") << qsizetype(0) << qsizetype(-1) << nothing()
        << QString(run + u"\nb");
    // CR is at 65,535 and LF at 65,536, so blockSize + 1 is the "b".
    QTest::newRow("a part that starts in the second block")
        << QString(run + u"\r\nbcd") << blockSize + 1 << qsizetype(2) << emptying()
        << QStringLiteral("bc");
    const QString wide(blockSize - 1, u'ж');
    // The emoji is two UTF-16 units, one on each side of the boundary; converted apart, the halves
    // would not give its UTF-8.
    QTest::newRow("a character beyond the first plane split between two blocks")
        << QString(wide + u"🙂!") << qsizetype(0) << qsizetype(-1) << appending(u"x"_qs)
        << QString(wide + u"🙂!");
}

// The text and its UTF-8 are written out from the part taken at the copy, the same as the
// clipboard's platform asks for them.
void tst_LogCopy::handsOutWhatWasSelected() {
    QFETCH(QString, text);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, length);
    QFETCH(Change, change);
    QFETCH(QString, copied);
    LogText log;
    log.append(text);
    const LogCopy copy(log.part(from, length));
    change(log);
    QCOMPARE(copy.formats(), QStringList{u"text/plain"_qs});
    QVERIFY(copy.hasText());
    QCOMPARE(copy.text(), copied);
    QCOMPARE(copy.data(u"text/plain"_qs), copied.toUtf8());
    QVERIFY(copy.data(u"text/html"_qs).isEmpty());
    // The least length it tells, which the typing box asks before the text is written out.
    const QString lengthFormat = QString::fromLatin1(TextBox::leastLengthFormat);
    // This format is answered although formats() lists only text/plain.
    QVERIFY(copy.hasFormat(lengthFormat));
    bool isNumber = false;
    const qsizetype least = copy.data(lengthFormat).toLongLong(&isNumber);
    QVERIFY(isNumber);
    // A lower bound, not the exact size: CR LF pairs make the copy shorter than the part, 41
    // characters for the 44 of chat.
    QCOMPARE_LE(least, copied.size());
    QCOMPARE_GE(least, 0);
}

void tst_LogCopy::clipboardKeepsTheCopyWhileTheLogChanges() {
    Window window(7455, 4860, Window::Frame::Sizable);
    LogBox box({0, 0, 7455, 4860}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box.setText(chat);
    const QString nl = QGuiApplication::platformName() == u"windows" ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\n");
    // Windows hands clipboard text back with CR LF, so there chat is expected unchanged; elsewhere
    // its pairs become LF.
    const QString copied = QString(chat).replace(u"\r\n"_qs, nl);
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    box.appendText(u"\r\nBlue: one more");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    box.setText(QString());
    box.appendText(u"\r\n[#] Connected!");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

QTEST_MAIN(tst_LogCopy)
#include "tst_logcopy.moc"
