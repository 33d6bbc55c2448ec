// SPDX-License-Identifier: GPL-3.0-or-later
// A copy from the log pasted by another program on a real X display: xclip gets the text
// exactly as it was selected, whatever the log became after the copy.
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Window.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>

using Change = std::function<void(LogBox&)>;
// Lets a test row carry a function: QTest's columns and QFETCH handle values by their meta type.
Q_DECLARE_METATYPE(Change)

class tst_XClipboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void anotherProgramPastesTheCopy_data();
    void anotherProgramPastesTheCopy();
};

namespace {

// Mixes characters of one, two and four UTF-8 bytes; the emoji is also a surrogate pair in a
// QString. The text opens with a line break, which the copy must keep.
const QString chat =
    QStringLiteral("\r\n[#] Connected!\r\nБорис: привет 🙂\r\nRed: café");

QString manyLines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"\r\nBlue: line " + QString::number(i) + u" of what was said";
    return text;
}

// What xclip writes on its output, read while this program answers its request.
QByteArray pasted(const QString& selection) {
    // A failure comes back as text in place of the paste, so the caller's comparison fails on it.
    QProcess xclip;
    xclip.start(u"xclip"_qs, {u"-o"_qs, u"-selection"_qs, selection});
    if (!xclip.waitForStarted())
        return "xclip did not start";
    QByteArray out;
    QObject::connect(&xclip, &QProcess::readyReadStandardOutput, &xclip,
                     [&] { out += xclip.readAllStandardOutput(); });
    // This process owns the clipboard, so xclip gets its data only while events are handled here.
    // A blocking waitForFinished would leave both waiting.
    const bool done = QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000);
    out += xclip.readAllStandardOutput();
    return done && xclip.exitCode() == 0 ? out : "xclip failed: " + xclip.readAllStandardError();
}

} // namespace

void tst_XClipboard::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X display");
    if (QStandardPaths::findExecutable(u"xclip"_qs).isEmpty())
        QSKIP("needs xclip");
}

void tst_XClipboard::anotherProgramPastesTheCopy_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("copied");
    const Change nothing = [](LogBox&) {
    };
    const Change adding = [](LogBox& box) {
        box.appendText(u"\r\nBlue: after the copy");
    };
    const Change emptying = [](LogBox& box) {
        // The copied text is gone from the box after this, so the paste must come from what the
        // copy kept.
        box.setText(QString());
        box.appendText(u"\r\n[#] Listening on port 8000.");
    };
    // The log's "\r\n" breaks are pasted as "\n", the leading one included.
    const QString copied =
        QStringLiteral("\n[#] Connected!\nБорис: привет 🙂\nRed: café");
    QTest::newRow("all") << chat << nothing << copied;
    QTest::newRow("all, then a line added") << chat << adding << copied;
    QTest::newRow("all, then the log emptied") << chat << emptying << copied;
    // Larger than one request to the display carries: it goes in increments.
    const QString many = manyLines(300'000);
    // 300,000 lines of 28 characters, a break and up to six digits make 10,388,890 bytes once
    // copied.
    QTest::newRow("ten megabytes, then a line added")
        << many << adding << QString(many).replace(u"\r\n"_qs, u"\n"_qs);
}

void tst_XClipboard::anotherProgramPastesTheCopy() {
    QFETCH(QString, text);
    QFETCH(Change, change);
    QFETCH(QString, copied);
    Window window(7455, 4860, Window::Frame::Sizable);
    LogBox box({0, 0, 7455, 4860}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box.setText(text);
    box.selectAll();
    box.copy();
    // The change falls between the copy and xclip's request, as X hands over a selection only when
    // it is asked for.
    change(box);
    const QByteArray expected = copied.toUtf8();
    const QByteArray got = pasted(u"clipboard"_qs);
    // The sizes are compared first, for a failure message with two numbers rather than megabytes
    // of text.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

QTEST_MAIN(tst_XClipboard)
#include "tst_xclipboard.moc"
