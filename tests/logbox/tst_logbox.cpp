// SPDX-License-Identifier: GPL-3.0-or-later
// The log box as the chat window shows it.
#include "RecordingRuntime.h"
#include "ShownLines.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <new>

using namespace Qt::StringLiterals;

using Gesture = std::function<void(LogBox&)>;
// Registers the function type with Qt's meta-type system, so that it can be a column of a data
// table: a _data slot puts a Gesture in a row, and QFETCH takes it out again to run it on the box
// made for that row.
Q_DECLARE_METATYPE(Gesture)

class tst_LogBox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs a slot with the one of the same name
    // ending in _data, which fills the table of rows beforehand. The two names have to change
    // together, or the test finds no table and QFETCH has nothing to fetch.
    void selectsAndCopies_data();
    void selectsAndCopies();
    void contextMenuCopiesAndSelectsAll();
    void scrolls_data();
    void scrolls();
    void wraps_data();
    void wraps();
    void addingALinePaintsOnlyTheNewStrip();
    void linesAddedInOneTurnShowAsOneByOne_data();
    void linesAddedInOneTurnShowAsOneByOne();
    void barStandsWhereALineOfOneRowLeavesIt_data();
    void barStandsWhereALineOfOneRowLeavesIt();
    void accessibleText_data();
    void accessibleText();
    void accessiblePointsAndSelection();
    void accessibleRepliesAreBounded();
    void accessibleLinesAreTheRowsShown_data();
    void accessibleLinesAreTheRowsShown();
    void rewrapsWhenResizedDuringAFlood();
    void failedAppendLeavesTheBoxAsItWas();
    void textReadsBackExactly_data();
    void textReadsBackExactly();
    void showsMarkupAsText();
    void caretCountsCharactersOfTheText();
};

namespace {

// A box of a given size in pixels on a shown window.
struct ShownBox {
    // A named rectangle: GCC 12 took the temporary one, once inlined in a Release build, for a
    // pointer left dangling (-Wdangling-pointer).
    static constexpr TwipsRect whole{0, 0, 7455, 4860};
    // Stands before the box because the box is its child. Members are destroyed in reverse order,
    // so the box has left the window's children by the time the window goes; the other way round
    // the window would delete an object that is a member.
    Window window{7455, 4860, Window::Frame::Sizable};
    LogBox box{whole, &window};
    ShownBox(int width, int height, const QString& text) {
        // The window is on the screen before the box gets its size and text, so a test starts from
        // a box that shows at its final width. The size in pixels given here takes the place of
        // the TwipsRect from the construction.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        box.setGeometry(0, 0, width, height);
        box.setText(text);
    }
};

// Lays out every character of `text` up to `end` in the box, as asking where each shows does:
// what a slice had no time for is estimated until then, and a loaded machine leaves more of it.
void layOutUpTo(LogBox& box, const QString& text, qsizetype end) {
    // `end` may not be greater than the length of `text`, as the character at each index below it
    // is read. What counts is that characterRect lays out the place it is asked about; the
    // rectangle itself is dropped.
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            (void)box.characterRect(i);
    }
}

// A point one pixel inside the left edge of the character, at half its height. So near the left
// edge, a click puts the caret before this character and not after it, which is what lets the
// gestures below speak in positions of the text.
QPoint leftOf(LogBox& box, qsizetype position) {
    const QRect at = box.characterRect(position);
    return QPoint(at.left() + 1, at.center().y());
}

// The gesture only keeps the position. Where that is in pixels is asked when the gesture runs,
// since no box exists yet while the table is filled.
Gesture doubleClickAt(qsizetype position) {
    return [position](LogBox& box) {
        QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, leftOf(box, position));
    };
}

// A double-click and one more click at the same point make the triple-click. The point is worked
// out once, before the first of them, so that nothing the double-click changes can move the second
// click elsewhere.
Gesture tripleClickAt(qsizetype position) {
    return [position](LogBox& box) {
        const QPoint at = leftOf(box, position);
        QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, at);
    };
}

// Selects from the character at `from` up to the one at `to`, which stays outside, because both
// ends of the drag are at left edges. A drag from "two" to "eight" therefore ends with the space
// after "seven".
Gesture dragBetween(qsizetype from, qsizetype to) {
    return [from, to](LogBox& box) {
        QTest::mousePress(box.viewport(), Qt::LeftButton, {}, leftOf(box, from));
        QTest::mouseMove(box.viewport(), leftOf(box, to));
        QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, leftOf(box, to));
    };
}

// The click sets the caret before the character at `at`, and the keys then start from there. `at`
// has to be a character that shows: in the chat text positions 0 and 1 are a line break, so a row
// that doesn't care where it starts clicks at 3.
Gesture clickThenKeys(qsizetype at, QList<QKeyCombination> keys) {
    return [at, keys](LogBox& box) {
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, leftOf(box, at));
        for (const QKeyCombination key : keys)
            QTest::keyClick(&box, key.key(), key.keyboardModifiers());
    };
}

// 44 characters in four lines, the first of them empty. The lines start at 0, 2, 18 and 37, and
// the words "hello" and "there" at 24 and 30; several tests below count on these places, so a
// change to the text moves their numbers too.
const QString chat = QStringLiteral("\r\n[#] Connected!\r\nBlue: hello there\r\nRed: hi");

} // namespace

void tst_LogBox::selectsAndCopies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("copied");
    // What a line break reads as when the clipboard gives the text back: CR LF on Windows, a
    // single LF elsewhere. The column "selected" holds the breaks as they are in the text, and
    // only "copied" depends on the platform.
    const QString nl = QGuiApplication::platformName() == u"windows" ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\n");

    // The click falls two characters into the word, at 26, so the selection has to grow in both
    // directions to take in "hello" from 24 to 29.
    QTest::newRow("double-click selects a word")
        << chat << 400 << doubleClickAt(chat.indexOf(u"hello") + 2) << QStringLiteral("hello")
        << QStringLiteral("hello");
    QTest::newRow("triple-click selects a line")
        << chat << 400 << tripleClickAt(chat.indexOf(u"there"))
        << QStringLiteral("Blue: hello there") << QStringLiteral("Blue: hello there");
    // At 120 pixels this one line takes several rows. The breaks between rows are only a matter of
    // layout, so neither the selection nor the clipboard may hold a character for them.
    const QString wrapped = QStringLiteral("\r\nBlue: one two three four five six seven eight");
    QTest::newRow("drag across a wrapped line copies no break")
        << wrapped << 120 << dragBetween(wrapped.indexOf(u"two"), wrapped.indexOf(u"eight"))
        << QStringLiteral("two three four five six seven ")
        << QStringLiteral("two three four five six seven ");
    // The caret starts at 34, before the last "e" of "there". Three key presses select four
    // characters: the "e", then CR and LF in a single step, then the "R" at 37.
    QTest::newRow("Shift+Right across CR LF takes the pair at once")
        << chat << 400
        << clickThenKeys(chat.indexOf(u"there") + 4,
                         {Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right,
                          Qt::ShiftModifier | Qt::Key_Right})
        << QStringLiteral("e\r\nR") << QString(u"e" + nl + u"R");
    // From the start of the line at 18 the caret goes to the start of the line at 37, so the
    // selection is the 17 characters of the line and its CR LF.
    QTest::newRow("Shift+Down from one line into the next")
        << chat << 400 << clickThenKeys(chat.indexOf(u"Blue"), {Qt::ShiftModifier | Qt::Key_Down})
        << QStringLiteral("Blue: hello there\r\n") << QString(u"Blue: hello there" + nl);
    QTest::newRow("Ctrl+A selects all, every break copied as LF")
        << chat << 400 << clickThenKeys(3, {Qt::ControlModifier | Qt::Key_A}) << chat
        << QString(nl + u"[#] Connected!" + nl + u"Blue: hello there" + nl + u"Red: hi");
    const QString lone = QStringLiteral("a\nb\rc");
    QTest::newRow("lone LF and lone CR copy as line breaks")
        << lone << 400 << clickThenKeys(0, {Qt::ControlModifier | Qt::Key_A}) << lone
        << QString(u"a" + nl + u"b" + nl + u"c");
}

void tst_LogBox::selectsAndCopies() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(Gesture, gesture);
    QFETCH(QString, selected);
    QFETCH(QString, copied);
    ShownBox shown(width, 200, text);
    // Without this, text left on the clipboard by the row before could pass for what this row
    // copied.
    QGuiApplication::clipboard()->clear();
    gesture(shown.box);
    QCOMPARE(shown.box.selectedText(), selected);
    QTest::keyClick(&shown.box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // Selecting and copying are read-only: the text, with its breaks as they were given, is the
    // same afterwards.
    QCOMPARE(shown.box.Text(), text);
}

void tst_LogBox::contextMenuCopiesAndSelectsAll() {
    ShownBox shown(400, 200, chat);
    QGuiApplication::clipboard()->clear();
    // Asks for a context menu as a right click would and returns the menu with its actions,
    // separators left out. The menu is looked up as a child of the box and is null if none came
    // up, which the callers check before they use it. The box has to open it without waiting for a
    // choice, or sendEvent would not return until the menu closed.
    const auto menuActions = [&] {
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(20, 20),
                                  shown.box.viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(shown.box.viewport(), &request);
        QMenu* menu = shown.box.findChild<QMenu*>();
        QList<QAction*> found;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
            if (!action->isSeparator())
                found.append(action);
        }
        return std::make_pair(menu, found);
    };
    auto [menu, actions] = menuActions();
    QVERIFY(menu);
    QCOMPARE(actions.size(), 2);
    QVERIFY(!actions[0]->isEnabled()); // nothing selected yet
    // The second action selects everything, and it is triggered on the menu that was opened while
    // nothing was selected.
    actions[1]->trigger();
    menu->close();
    // The first menu has to be gone before the next is asked for, since the lookup takes whichever
    // QMenu it finds under the box and could return the old one, with its copy action still
    // disabled.
    QTRY_VERIFY(!shown.box.findChild<QMenu*>());
    QCOMPARE(shown.box.selectedText(), chat);

    auto [second, again] = menuActions();
    QVERIFY(second);
    // Whether copying is possible is decided for each menu as it opens: with the whole text now
    // selected, the same action that was disabled before is enabled.
    QVERIFY(again[0]->isEnabled());
    again[0]->trigger();
    second->close();
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(u"Red: hi"));
}

// Each row names a way to scroll, where the bar should end up and whether the caret is still at
// the end. Keys take the caret along, so it leaves the end unless they bring it back; the wheel
// and the scroll bar move only the view, and the caret stays where it was.
void tst_LogBox::scrolls_data() {
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("fromEnd");
    QTest::addColumn<bool>("caretAtEnd");
    const auto keys = [](QList<QKeyCombination> pressed) {
        return Gesture([pressed](LogBox& box) {
            for (const QKeyCombination key : pressed)
                QTest::keyClick(&box, key.key(), key.keyboardModifiers());
        });
    };
    QTest::newRow("Ctrl+Home to the top")
        << keys({Qt::ControlModifier | Qt::Key_Home}) << -1 << false;
    QTest::newRow("Ctrl+Home, Ctrl+End back to the end")
        << keys({Qt::ControlModifier | Qt::Key_Home, Qt::ControlModifier | Qt::Key_End}) << 0
        << true;
    QTest::newRow("PgUp goes up a page") << keys({Qt::Key_PageUp}) << 1 << false;
    QTest::newRow("PgUp, PgDn back to the end")
        << keys({Qt::Key_PageUp, Qt::Key_PageDown}) << 0 << true;
    // An angle of 120 is one notch of a common mouse wheel, and a positive one scrolls up. The
    // event gives no distance in pixels, so the box has to work from the angle.
    QTest::newRow("wheel up a few rows") << Gesture([](LogBox& box) {
        QWheelEvent wheel(QPointF(20, 20), box.viewport()->mapToGlobal(QPointF(20, 20)), {},
                          QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box.viewport(), &wheel);
    }) << 2 << true;
    QTest::newRow("scroll bar dragged to the top")
        << Gesture([](LogBox& box) { box.verticalScrollBar()->setValue(0); }) << -1 << true;
}

// fromEnd: 0 at the end, 1 a page above it, 2 somewhere above the end but less than a page,
// -1 at the top.
void tst_LogBox::scrolls() {
    QFETCH(Gesture, gesture);
    QFETCH(int, fromEnd);
    QFETCH(bool, caretAtEnd);
    // Added a line at a time, as the chat window does, several in a turn of the event loop as
    // they come in a conversation that goes fast; they show when the turn ends.
    ShownBox shown(300, 200, QString());
    // Holds the same text as the box, so that the end is known without asking the box for it: the
    // caret is put at text.size() after each line and compared with it at the end.
    QString text;
    for (int i = 0; i < 2000; ++i) {
        const QString line = u"\r\nline " + QString::number(i);
        text += line;
        shown.box.appendText(line);
        shown.box.setSelStart(text.size());
        if (i % 10 == 9)
            QCoreApplication::processEvents();
    }
    QScrollBar* bar = shown.box.verticalScrollBar();
    // Makes sure the log is long enough for the cases to differ. With a range of more than ten
    // pages, a page above the end can't be mistaken for the top.
    QVERIFY(bar->maximum() > 10 * bar->pageStep());
    // Moving the caret to the end after each line has kept the view at the end, and this is where
    // each gesture starts from.
    QCOMPARE(bar->value(), bar->maximum());
    shown.box.setFocus();
    gesture(shown.box);
    switch (fromEnd) {
    case -1:
        QCOMPARE(bar->value(), 0);
        break;
    case 0:
        QCOMPARE(bar->value(), bar->maximum());
        break;
    case 1:
        QCOMPARE(bar->value(), bar->maximum() - bar->pageStep());
        break;
    default:
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(bar->value() > bar->maximum() - bar->pageStep());
    }
    QCOMPARE(shown.box.caret() == text.size(), caretAtEnd);
    // What shows is laid out where it is: the line at the top of the view is the one there.
    const qsizetype top = shown.box.positionAt(QPoint(LogBox::margin, LogBox::margin + 1));
    // Together the two checks say that the row found at the top of the view really crosses that
    // height. After a jump to a part that was not laid out before, a position found from estimated
    // heights would give a rectangle somewhere else.
    QVERIFY(shown.box.characterRect(top).top() <= LogBox::margin + 1);
    QVERIFY(shown.box.characterRect(top).bottom() >= LogBox::margin);
}

void tst_LogBox::wraps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("severalRows");
    QTest::addColumn<bool>("rowsStartAfterSpaces");
    QTest::newRow("at spaces") << QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh") << true
                               << true;
    QTest::newRow("anywhere in a run too long for a row") << QString(200, u'x') << true << false;
    // Not marked as starting after spaces, although some rows may: the run of 100 letters has to
    // be broken in the middle, so a row can start after an "x" as well.
    QTest::newRow("inside a word longer than a row, at spaces elsewhere")
        << QString(u"ab " + QString(100, u'x') + u" cd") << true << false;
    QTest::newRow("U+FDD0 and U+FDD1 are characters, not breaks")
        << QString::fromUtf16(u"a\uFDD0b\uFDD1c") << false << false;
}

void tst_LogBox::wraps() {
    QFETCH(QString, text);
    QFETCH(bool, severalRows);
    QFETCH(bool, rowsStartAfterSpaces);
    ShownBox shown(90, 300, text);
    // However many rows the text takes, it is still one line: wrapping adds no line breaks to what
    // is shown.
    QCOMPARE(shownLines(shown.box), QStringList{text});
    const QRect first = shown.box.characterRect(0);
    const int right = shown.box.viewport()->width() - LogBox::margin;
    // Rows are counted by walking the characters: one whose top differs from that of the character
    // before it starts a new row. Such a character has to be at the same left edge as the very
    // first one, and no character, a space at the end of a row included, may go past the right
    // margin.
    int rows = 1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QRect at = shown.box.characterRect(i);
        QVERIFY2(at.right() <= right, qPrintable(QString::number(i)));
        if (at.top() == shown.box.characterRect(i - 1).top())
            continue;
        ++rows;
        QCOMPARE(at.left(), first.left());
        if (rowsStartAfterSpaces)
            QCOMPARE(text[i - 1], u' ');
    }
    QCOMPARE(rows > 1, severalRows);
}

void tst_LogBox::addingALinePaintsOnlyTheNewStrip() {
    RecordingRuntime runtime;
    // Inside this test the name `chat` is the form and hides the text constant of the same name.
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    chat.chathist->setText(QString());
    for (int i = 0; i < 100; ++i)
        chat.AddToLog(QStringLiteral("Blue: line %1").arg(i));
    QWidget* viewport = chat.chathist->viewport();
    // Sums up the regions of the paint events sent to the viewport. It returns false to let the
    // events through, so the painting itself goes on as usual.
    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } recorder;
    // Asking where the last line shows shows the lines added first, and paints them later.
    (void)chat.chathist->characterRect(chat.chathist->TextLength());
    viewport->installEventFilter(&recorder);
    // The hundred lines still have a paint to come. It is waited for and thrown away, because it
    // would otherwise be counted as painted for the new line.
    QTRY_VERIFY(!recorder.painted.isEmpty()); // what the lines before brought about
    recorder.painted = QRegion();
    chat.AddToLog(QStringLiteral("Blue: the new line"));
    QTRY_VERIFY(!recorder.painted.isEmpty());
    const QRect strip = recorder.painted.boundingRect();
    const QRect newLine = chat.chathist->characterRect(chat.chathist->Text().size() - 1);
    QVERIFY(strip.contains(newLine.center()));
    // The bounding rectangle is measured, so even a small repaint far from the new line makes the
    // strip too high. Two rows and a margin are allowed, which is less than repainting the rows
    // that merely moved up.
    QVERIFY2(
        strip.height() <= 2 * newLine.height() + LogBox::margin,
        qPrintable(
            QStringLiteral("painted %1 px of %2").arg(strip.height()).arg(viewport->height())));
}

void tst_LogBox::linesAddedInOneTurnShowAsOneByOne_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("before");
    QStringList chatLines;
    for (int i = 0; i < 40; ++i)
        chatLines << QStringLiteral("Blue: line %1 of a conversation that goes fast").arg(i);
    QTest::newRow("chat lines") << chatLines << QString();
    QTest::newRow("more than the view holds, after a page of lines")
        << chatLines << QStringList(chatLines.mid(0, 20)).join(u"\r\n");
    // The second piece starts with a space and so is added without a line break, which makes two
    // lines out of three pieces.
    QTest::newRow("a line that goes on, then a new one")
        << QStringList{u"Blue: one"_s, u" and the rest of it"_s, u"Red: two"_s} << QString();
    QTest::newRow("long lines among short ones")
        << QStringList{u"Blue: short"_s, QString(5000, u'w'), u"Red: a\r\nb"_s,
                       QString(300, u'z') + u' ' + QString(3000, u'y'), u"Blue: last"_s}
        << QString();
    // The second piece goes on with the first, giving a single line of 20000 + 1 + 30000 = 50001
    // characters, with one space as the only place to break other than inside a run.
    QTest::newRow("one long run") << QStringList{QString(20000, u'x'),
                                                 u" "_s + QString(30000, u'y')}
                                  << QString();
}

// What shows after lines were added in one turn of the event loop is what shows after each
// was added in a turn of its own: the same pixels, caret and all, the bar at the end. A line
// that starts with a space goes on with the one before.
void tst_LogBox::linesAddedInOneTurnShowAsOneByOne() {
    QFETCH(QStringList, lines);
    QFETCH(QString, before);
    // The caret goes to the end after each piece, as in the chat window, which keeps the view at
    // the end while lines come in.
    const auto addLine = [](LogBox& box, const QString& line) {
        box.appendText(line.startsWith(u' ') ? line : u"\r\n" + line);
        box.setSelStart(box.TextLength());
    };
    // What the screen was last given, not painted anew for the comparison.
    const auto shownOnScreen = [](ShownBox& shown) {
        const QRect log(shown.box.viewport()->mapTo(&shown.window, QPoint()),
                        shown.box.viewport()->size());
        return shown.window.screen()
            ->grabWindow(shown.window.winId(), log.x(), log.y(), log.width(), log.height())
            .toImage();
    };
    // Each in the active window with the focus in the box, where the caret shows.
    const auto focused = [](ShownBox& shown) {
        shown.window.activateWindow();
        shown.box.setFocus();
        return QTest::qWaitForWindowActive(&shown.window) && shown.box.hasFocus();
    };

    ShownBox eachAlone(300, 200, before);
    QVERIFY(focused(eachAlone));
    for (const QString& line : lines) {
        addLine(eachAlone.box, line);
        QCoreApplication::processEvents();
    }
    // Finding the rows can go on after the events of the last line were handled. The picture is
    // taken only when that is over and a short wait has let the last paint reach the screen.
    QTRY_VERIFY(!eachAlone.box.findingRows());
    QTest::qWait(50);
    const QImage alone = shownOnScreen(eachAlone);
    QVERIFY(!alone.isNull());
    // Hidden so that it can't cover the second window when that one is grabbed from the screen. It
    // is not destroyed, because its text is still compared further down.
    eachAlone.window.hide();

    ShownBox together(300, 200, before);
    QVERIFY(focused(together));
    // Lets the paints that come from showing the window and getting the focus pass before the
    // counter is installed, so that it counts only those the new lines bring about.
    QCoreApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    together.box.viewport()->installEventFilter(&counter);
    for (const QString& line : lines)
        addLine(together.box, line);
    // No event has been handled since the first line was added, so a paint here would mean the box
    // paints directly while text is added. The bar, on the other hand, has to be at its end
    // already.
    QCOMPARE(counter.paints, 0);
    QScrollBar* bar = together.box.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QTRY_VERIFY(counter.paints > 0);
    together.box.viewport()->removeEventFilter(&counter);
    QTRY_VERIFY(!together.box.findingRows());
    QTest::qWait(50);

    QCOMPARE(together.box.Text(), eachAlone.box.Text());
    QCOMPARE(together.box.caret(), together.box.TextLength());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(shownOnScreen(together), alone);
}

// In each row the added text has to fit a single row of the box, since the test expects the range
// of the bar to be right before the layout of the line is known.
void tst_LogBox::barStandsWhereALineOfOneRowLeavesIt_data() {
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<QString>("line");
    QTest::newRow("chat line in a short log") << 3 << u"Red: hello"_s;
    QTest::newRow("chat line after pages of lines") << 200 << u"Blue: and how are you?"_s;
    QTest::newRow("empty line") << 200 << QString();
    QTest::newRow("system line") << 90 << u"[#] Disconnected."_s;
    QTest::newRow("line after a full segment") << 64 << u"Red: ok"_s;
}

// The bar goes to the end as a line is added, before the line is laid out, and stays there
// once it is: a screen reader is told the bar's value once, and whoever reads the bar in the
// meantime reads where it ends up.
void tst_LogBox::barStandsWhereALineOfOneRowLeavesIt() {
    QFETCH(int, linesBefore);
    QFETCH(QString, line);
    QStringList before;
    for (int i = 0; i < linesBefore; ++i)
        before << QStringLiteral("Blue: line %1").arg(i);
    // The text starts with a line break, so there is an empty line above the numbered ones: with 3
    // lines before, the box starts with 4.
    ShownBox shown(300, 200, u"\r\n"_s + before.join(u"\r\n"));
    shown.box.setSelStart(shown.box.TextLength());
    QTest::qWait(20);
    QScrollBar* bar = shown.box.verticalScrollBar();
    for (int turn = 0; turn < 3; ++turn) {
        shown.box.appendText({u"\r\n", line});
        shown.box.setSelStart(shown.box.TextLength());
        // Read before anything has asked for the layout of the new line. characterRect below then
        // forces that layout, and neither the maximum nor the value may change through it, nor
        // later when the events are handled.
        const int maximum = bar->maximum();
        QCOMPARE(bar->value(), maximum);
        // Where the line shows is asked of it laid out.
        const QRect at = shown.box.characterRect(shown.box.TextLength());
        QVERIFY(at.bottom() < shown.box.viewport()->height());
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(bar->value(), maximum);
        QCoreApplication::processEvents();
        QCOMPARE(bar->maximum(), maximum);
    }
    // Of more lines than the box shows, the bar has a range to stand at the end of.
    QCOMPARE(bar->maximum() > 0, linesBefore > 20);
}

void tst_LogBox::rewrapsWhenResizedDuringAFlood() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    chat.chathist->setText(QString());
    // Chat lines, runs far longer than a row or a segment, and lines holding line breaks.
    const QStringList deliveries{QStringLiteral("Blue: the quick brown fox jumps over the dog"),
                                 QString(5000, u'w'),
                                 QStringLiteral("Blue: two\r\nlines and a\nlone LF"),
                                 QString(300, u'z') + u' ' + QString(3000, u'y')};
    QString expected;
    int delivered = 0;
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do. Lines
    // are thus delivered only while a QTRY_VERIFY below runs the loop, mixed with the resizing and
    // the layout, and never between two plain statements of this test.
    QTimer flood;
    flood.setInterval(0);
    connect(&flood, &QTimer::timeout, &chat, [&] {
        const QString& line = deliveries[delivered % deliveries.size()];
        chat.AddToLog(line);
        // Builds the text the log should hold: each message is preceded by a line break, and
        // breaks inside a message stay as they are.
        expected += u"\r\n" + line;
        ++delivered;
    });
    flood.start();
    const QList<QSize> sizes{{300, 200}, {700, 400}, {150, 500}, {520, 260}, {90, 120}, {640, 480}};
    for (int i = 0; i < sizes.size(); ++i) {
        chat.resize(sizes[i]);
        // At least 25 more deliveries are waited for at each size, 150 by the last, so that each
        // width sees lines arrive and no resize directly follows another.
        QTRY_VERIFY(delivered >= (i + 1) * 25);
    }
    flood.stop();
    QCOMPARE(chat.chathist->Text(), expected);

    LogBox& box = *chat.chathist;
    QScrollBar* bar = box.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    const int right = box.viewport()->width() - LogBox::margin;
    // The end shows once the box has had the time to lay it out.
    QTRY_VERIFY(box.characterRect(expected.size() - 1).bottom() < box.viewport()->height());
    const QRect last = box.characterRect(expected.size() - 1);
    QVERIFY(last.right() <= right);
    // Every line from the top down is laid out at the last width, one row after the other.
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    // One round of the four deliveries adds 8383 characters with their breaks, so the first 20000
    // reach into the third round and hold each kind of line at least twice. All of it is laid out
    // before the tops are compared, because laying out one part can move what is below it.
    layOutUpTo(box, expected, 20000);
    // The log starts with a line break, so its first line is empty and the first letter, at 2, is
    // exactly one row further down.
    QCOMPARE(box.characterRect(2).top(), LogBox::margin + box.characterRect(0).height());
    int previousTop = box.characterRect(0).top();
    for (qsizetype i = 0; i < 20000; ++i) {
        const QChar c = expected[i];
        if (c == u'\r' || c == u'\n')
            continue;
        const QRect at = box.characterRect(i);
        QVERIFY2(at.right() <= right, qPrintable(QString::number(i)));
        QVERIFY2(at.top() >= previousTop, qPrintable(QString::number(i)));
        previousTop = at.top();
    }
}

// Offsets, boundary types and starts are plain ints in the table, so that QFETCH finds the exact
// type it asks for; the test turns the boundary back into its enum. The end isn't listed, as it
// follows from the start and the length of the text found: the line at 18 has 17 characters and a
// CR LF and ends at 37.
void tst_LogBox::accessibleText_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("start");
    // The text is chat: "\r\n[#] Connected!\r\nBlue: hello there\r\nRed: hi".
    const int hello = int(chat.indexOf(u"hello"));
    QTest::newRow("line with its CR LF") << hello << int(QAccessible::LineBoundary)
                                         << QStringLiteral("Blue: hello there\r\n") << hello - 6;
    QTest::newRow("last line has no break")
        << int(chat.size()) - 1 << int(QAccessible::LineBoundary) << QStringLiteral("Red: hi")
        << int(chat.size()) - 7;
    QTest::newRow("first line is empty")
        << 0 << int(QAccessible::LineBoundary) << QStringLiteral("\r\n") << 0;
    QTest::newRow("word") << hello + 2 << int(QAccessible::WordBoundary) << QStringLiteral("hello")
                          << hello;
    QTest::newRow("character") << hello + 1 << int(QAccessible::CharBoundary) << QStringLiteral("e")
                               << hello + 1;
    QTest::newRow("everything") << 5 << int(QAccessible::NoBoundary) << chat << 0;
}

void tst_LogBox::accessibleText() {
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, found);
    QFETCH(int, start);
    ShownBox shown(400, 200, chat);
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), chat.size());
    // The end offset is not included: 2 to 5 gives the three characters at 2, 3 and 4.
    QCOMPARE(text->text(2, 5), QStringLiteral("[#]"));
    int startOffset = -1;
    int endOffset = -1;
    QCOMPARE(text->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &startOffset,
                                &endOffset),
             found);
    QCOMPARE(startOffset, start);
    QCOMPARE(endOffset, start + found.size());
}

void tst_LogBox::accessiblePointsAndSelection() {
    ShownBox shown(400, 200, chat);
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(&shown.box);
    QCOMPARE(log->role(), QAccessible::EditableText);
    QVERIFY(log->state().readOnly);
    QVERIFY(log->state().multiLine);
    QAccessibleTextInterface* text = log->textInterface();
    // The first and last characters that show and two in between are taken to a rectangle and back
    // to an offset. The point is one pixel inside the left edge, as in leftOf, so that it belongs
    // to this character and not to the next.
    for (const int offset : {2, 6, int(chat.indexOf(u"there")), int(chat.size()) - 1}) {
        const QRect at = text->characterRect(offset);
        QVERIFY(!at.isEmpty());
        QCOMPARE(text->offsetAtPoint(at.topLeft() + QPoint(1, at.height() / 2)), offset);
    }
    // Takes the characters from 6 up to but not including 16, where the CR after "Connected!"
    // stands.
    text->setSelection(0, 6, 16);
    QCOMPARE(shown.box.selectedText(), QStringLiteral("Connected!"));
    QCOMPARE(text->selectionCount(), 1);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(6, 16));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(3);
    QCOMPARE(text->cursorPosition(), 3);
}

void tst_LogBox::accessibleRepliesAreBounded() {
    // Three times what one reply may carry, in lines of 1 000 characters.
    const qsizetype bound = AccessibleOffsets::maxReplyCharacters;
    QString text;
    // Two for the break, seven digits, a space and 990 letters make 1000 characters a line.
    // Padding the number keeps the lengths equal and each line different, so an answer taken from
    // the wrong line can't compare equal.
    for (int i = 0; text.size() < 3 * bound; ++i)
        text += QStringLiteral("\r\n%1 ").arg(i, 7, 10, QLatin1Char('0')) + QString(990, u'x');
    ShownBox shown(400, 200, text);
    QAccessibleTextInterface* reader =
        QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
    QCOMPARE(reader->characterCount(), text.size());
    // A reply is cut at the bound and starts where it was asked to, so a reader gets a long text
    // by asking again from where the last reply ended.
    QCOMPARE(reader->text(0, reader->characterCount()), text.left(bound));
    const int middle = int(text.size() / 2);
    QCOMPARE(reader->text(middle, reader->characterCount()), text.mid(middle, bound));
    int start = -1;
    int end = -1;
    QCOMPARE(reader->textAtOffset(5, QAccessible::NoBoundary, &start, &end), text.left(bound));
    // The offsets describe what was returned, not the whole text it was cut from; otherwise a
    // reader would take the missing part as read.
    QCOMPARE(std::make_pair(start, end), std::make_pair(0, int(bound)));
    // The lines before and after one in the middle, found without the whole text.
    const QString line = reader->textAtOffset(middle, QAccessible::ParagraphBoundary, &start, &end);
    // The break counted here is the one that ends the line: 998 characters and the CR LF after
    // them. The lines next to it are therefore exactly 1000 characters away, and the offsets of
    // neighbours meet without a gap.
    QCOMPARE(line.size(), 1000);
    int beforeStart = -1;
    int beforeEnd = -1;
    QCOMPARE(
        reader->textBeforeOffset(middle, QAccessible::ParagraphBoundary, &beforeStart, &beforeEnd),
        text.mid(start - 1000, 1000));
    QCOMPARE(beforeEnd, start);
    int afterStart = -1;
    int afterEnd = -1;
    QCOMPARE(
        reader->textAfterOffset(middle, QAccessible::ParagraphBoundary, &afterStart, &afterEnd),
        text.mid(end, 1000));
    QCOMPARE(afterStart, end);
    // There is no line after the last and no word before the line break at the very start; both
    // give an empty string.
    QCOMPARE(reader->textAfterOffset(reader->characterCount() - 1, QAccessible::LineBoundary,
                                     &afterStart, &afterEnd),
             QString());
    QCOMPARE(reader->textBeforeOffset(1, QAccessible::WordBoundary, &beforeStart, &beforeEnd),
             QString());
}

void tst_LogBox::accessibleLinesAreTheRowsShown_data() {
    QTest::addColumn<QString>("line");
    QString words;
    // The sentence has 44 characters with its closing space, so the loop stops at 114 of them,
    // which is 5016 characters.
    while (words.size() < 5000)
        words += u"the quick brown fox jumps over the lazy dog ";
    QTest::newRow("words over several segments") << words;
    QTest::newRow("one letter over several segments") << QString(5000, u'x');
}

void tst_LogBox::accessibleLinesAreTheRowsShown() {
    QFETCH(QString, line);
    const QString text = u"Blue: hi\r\n" + line + u"\r\nRed: bye";
    ShownBox shown(300, 200, text);
    QAccessibleTextInterface* reader =
        QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
    // Row by row from the line's start: each is the characters shown at one height, and the
    // next starts where it ends.
    int start = -1;
    int end = -1;
    // "Blue: hi" and its CR LF take 10 characters, so this is where the long line starts.
    int offset = 10;
    int rows = 0;
    for (; offset < 10 + line.size(); offset = end, ++rows) {
        const QString row = reader->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, offset);
        QVERIFY(end > start);
        QCOMPARE(row, text.mid(start, end - start));
        // Laying out what holds a character can move what is below it: both are laid out
        // before they are compared.
        (void)shown.box.characterRect(end);
        (void)shown.box.characterRect(start);
        const int top = shown.box.characterRect(start).top();
        // The last row also brings the CR LF of its line. These two are left out, so that the
        // character compared is the last one that shows on the row.
        const int shownEnd = int(end - (row.endsWith(u"\r\n") ? 2 : 0));
        QCOMPARE(shown.box.characterRect(shownEnd - 1).top(), top);
        if (end < 10 + line.size())
            QVERIFY(shown.box.characterRect(end).top() > top);
        // Asked from inside the row, the same row.
        QCOMPARE(reader->textAtOffset((start + end) / 2, QAccessible::LineBoundary, &start, &end),
                 row);
    }
    // 5000 / 60 is 83, so at least 84 rows are needed. This keeps the test from passing on a line
    // reported as a few long pieces.
    QVERIFY(rows > 5000 / 60);
    // The last row of the line takes its line break along.
    QVERIFY(reader->textAtOffset(int(10 + line.size() - 1), QAccessible::LineBoundary, &start, &end)
                .endsWith(u"\r\n"));
}

// Memory that runs out while a line is added leaves the box showing what it showed, and the
// lines added after it show as in a box where it never ran out.
void tst_LogBox::failedAppendLeavesTheBoxAsItWas() {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"\r\nBlue: line " + QString::number(i);
    ShownBox failing(300, 200, text);
    ShownBox neverFailed(300, 200, text);
    // What a slice had no time for is estimated until a later one, and on a loaded machine the
    // slices differ from run to run and box to box: the boxes are laid out whole before they are
    // compared.
    const auto layOutWhole = [](std::initializer_list<ShownBox*> boxes) {
        for (ShownBox* shown : boxes) {
            layOutUpTo(shown->box, shown->box.Text(), shown->box.TextLength());
            // The caret put at the end again settles the view and the bar on what is laid out.
            shown->box.setSelStart(shown->box.TextLength());
        }
        QCoreApplication::processEvents();
    };
    // Only the box that is going to fail is laid out now, so that its maximum and the place of its
    // last character are final before they are recorded. A later change in either then comes from
    // the failed append and not from an estimate being replaced.
    layOutWhole({&failing});
    QScrollBar* bar = failing.box.verticalScrollBar();
    const int maximum = bar->maximum();
    const QRect lastShown = failing.box.characterRect(text.size() - 1);
    const QString line = u"\r\nRed: " + QString(2000, u'x') + u"\r\nBlue: and more";
    // Each pass lets one more allocation succeed before the failure, from none to three, so that
    // the append is interrupted at four different points. The value -1 turns the failure off again
    // before the box is read, since reading it may need memory too.
    for (int failures = 0; failures < 4; ++failures) {
        LogText::allocationsBeforeFailure = failures;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, failing.box.appendText(line));
        LogText::allocationsBeforeFailure = -1;
        QCOMPARE(failing.box.Text(), text);
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(failing.box.characterRect(text.size() - 1), lastShown);
    }
    for (ShownBox* shown : {&failing, &neverFailed}) {
        shown->box.appendText(line);
        shown->box.setSelStart(shown->box.TextLength());
    }
    QTRY_VERIFY(!failing.box.findingRows() && !neverFailed.box.findingRows());
    QCOMPARE(failing.box.Text(), neverFailed.box.Text());
    layOutWhole({&failing, &neverFailed});
    QCOMPARE(bar->maximum(), neverFailed.box.verticalScrollBar()->maximum());
    QCOMPARE(bar->value(), bar->maximum());
    // The very first character, one inside the long run and the last one. The added text puts a
    // break and "Red: " before the run, 7 characters, so 10 past the old end is among its letters.
    for (const qsizetype at : {qsizetype(0), text.size() + 10, failing.box.TextLength() - 1})
        QCOMPARE(failing.box.characterRect(at), neverFailed.box.characterRect(at));
}

void tst_LogBox::textReadsBackExactly_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("shownLines");
    QTest::newRow("lines joined by CR LF")
        << QStringList{QStringLiteral("\r\nx"), QStringLiteral("\r\ny")} << 3;
    // Each of the three kinds of break ends a line: an empty one, then a, b and c.
    QTest::newRow("lone LF and lone CR") << QStringList{QStringLiteral("\r\na\nb\rc")} << 4;
    // The pair is split between two calls but still counts as one break. If each half ended a
    // line, there would be three lines.
    QTest::newRow("CR at the end of one piece, LF at the start of the next")
        << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << 2;
    // The length is given because the text holds a nul, where a search for the end of the string
    // would stop, right after the CR LF.
    QTest::newRow("nul and controls")
        << QStringList{QString::fromUtf16(u"\r\n\0\x01\x1b[0m", 7)} << 2;
}

void tst_LogBox::textReadsBackExactly() {
    QFETCH(QStringList, pieces);
    QFETCH(int, shownLines);
    Window window(7455, 4860, Window::Frame::Sizable);
    LogBox box({0, 360, 7455, 4215}, &window);
    for (const QString& piece : pieces)
        box.appendText(piece);
    QCOMPARE(box.Text(), pieces.join(QString()));
    // The leading :: reaches the function; the local variable that QFETCH made has the same name
    // and hides it.
    QCOMPARE(::shownLines(box).size(), shownLines);

    // Goes the other way as well: the text put together from pieces is set as a whole, and has to
    // give the same characters and the same lines.
    box.setText(box.Text());
    QCOMPARE(box.Text(), pieces.join(QString()));
    QCOMPARE(::shownLines(box).size(), shownLines);
}

void tst_LogBox::showsMarkupAsText() {
    Window window(7455, 4860, Window::Frame::Sizable);
    LogBox box({0, 360, 7455, 4215}, &window);
    const QString markup = QStringLiteral("<b>x</b> <img src=x> &lt;");
    box.appendText(markup);
    // The tags and the entity come back letter for letter, so the box neither reads them as markup
    // nor drops them.
    QCOMPARE(shownLines(box), QStringList{markup});
}

void tst_LogBox::caretCountsCharactersOfTheText() {
    Window window(7455, 4860, Window::Frame::Sizable);
    LogBox box({0, 360, 7455, 4215}, &window);
    // Eight characters: the first break at 0 and 1, "ab" at 2 and 3, the second break at 4 and 5,
    // "cd" at 6 and 7. The caret can also stand at 8, after the last one.
    box.setText(QStringLiteral("\r\nab\r\ncd"));
    box.setSelStart(5); // between a CR and its LF: the caret goes to the start of the next line
    QCOMPARE(box.characterRect(box.SelStart()), box.characterRect(6));
    QCOMPARE(box.SelStart(), 6);
    // A position that doesn't split a CR LF is kept as it is, here between "a" and "b".
    box.setSelStart(3);
    QCOMPARE(box.SelStart(), 3);
    box.setSelStart(box.Text().size());
    QCOMPARE(box.SelStart(), box.Text().size());
    QCOMPARE(box.caret(), box.Text().size());
}

QTEST_MAIN(tst_LogBox)
#include "tst_logbox.moc"
