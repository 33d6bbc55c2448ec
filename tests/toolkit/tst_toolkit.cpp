// SPDX-License-Identifier: GPL-3.0-or-later
// The window toolkit: twips, controls, windows.
#include "platform/toolkit/Button.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"
#include "platform/toolkit/Window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <functional>

// QtTest runs the private slots in the order declared, and a test with a _data slot once for each
// row which that slot adds. Every test builds its own windows and controls on the stack, the
// window first, so that the controls are destroyed before their parent.
class tst_Toolkit : public QObject {
    Q_OBJECT

private slots:
    void twipsReadBackAsSet();
    void negativeSizesAreHeldAtZero();
    void captionShowsEveryCharacter_data();
    void captionShowsEveryCharacter();
    void messageBoxIsPlainCriticalWithOk();
    void keyPressCarriesTheCharacterCode_data();
    void keyPressCarriesTheCharacterCode();
    void textBoxHoldsLongText_data();
    void textBoxHoldsLongText();
    void textBoxLooksAsItsStyleDrawsIt_data();
    void textBoxLooksAsItsStyleDrawsIt();
    void pasteAsksTheHandlerFirst_data();
    void pasteAsksTheHandlerFirst();
    void takesKeysBeforeShortcutsAsALineEdit_data();
    void takesKeysBeforeShortcutsAsALineEdit();
};

void tst_Toolkit::twipsReadBackAsSet() {
    Window window(7455, 4860, Window::Frame::Sizable);
    Button button(QStringLiteral("send"), {6480.5F, 4560, 975, 255}, &window);
    // 6480.5 twips lie between two pixels, so this holds only if the box keeps the twips it was
    // given; working them out again from the pixel geometry would lose the fraction.
    QCOMPARE(button.twipsRect().left, 6480.5F);
    button.setTwipsRect({6480.5F, 4605, 975, 255});
    QCOMPARE(button.twipsRect().top, 4605.0F);
    // The pixel numbers hold only at 96 DPI, where a pixel is 15 twips: 6480.5 / 15 = 432.03 gives
    // 432, 4605 / 15 = 307, 975 / 15 = 65 and 255 / 15 = 17. The window's 7455 by 4860 twips are
    // exactly 497 by 324 pixels, so its scale reads back without loss. On other screens these
    // checks are left out.
    if (window.logicalDpiX() == 96) {
        QCOMPARE(button.geometry(), QRect(432, 307, 65, 17));
        QCOMPARE(window.ScaleWidth(), 7455.0F);
        QCOMPARE(window.ScaleHeight(), 4860.0F);
    }
}

void tst_Toolkit::negativeSizesAreHeldAtZero() {
    Window window(100, 100, Window::Frame::Sizable);
    Button button(QStringLiteral("send"), {0, 0, 975, 255}, &window);
    // -30 twips are two whole pixels at 96 DPI and -1 is less than one, so both a clear negative
    // and one that could vanish in rounding are tried. The twips read back and the widget's size
    // must both be zero.
    button.setTwipsRect({10, 20, -30, -1});
    QCOMPARE(button.twipsRect().width, 0.0F);
    QCOMPARE(button.twipsRect().height, 0.0F);
    QCOMPARE(button.size(), QSize(0, 0));
}

void tst_Toolkit::captionShowsEveryCharacter_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << QStringLiteral("Blue - Tandavox");
    // In a window title Qt takes "[*]" as the place of the modified mark and drops it when the
    // window is unmodified, so a caption holding it has to be escaped to show as given.
    QTest::newRow("modified mark") << QStringLiteral("[*] - Tandavox");
    // Qt reads a doubled mark as one literal "[*]", so this caption would lose half of its marks
    // if it were passed on as it is.
    QTest::newRow("two marks") << QStringLiteral("a[*][*]b - Tandavox");
    QTest::newRow("markup") << QStringLiteral("<b>x</b> - Tandavox");
    QTest::newRow("empty name") << QStringLiteral(" - Tandavox");
}

void tst_Toolkit::captionShowsEveryCharacter() {
    QFETCH(QString, caption);
    Window window(2535, 1725, Window::Frame::Fixed);
    window.setCaption(caption);
    window.show();
    QVERIFY(window.windowHandle());
    // The window handle's title is what the frame gets, after Qt has worked through the marks;
    // windowTitle() would give back the unprocessed string.
    QCOMPARE(window.windowHandle()->title(), caption);
}

void tst_Toolkit::messageBoxIsPlainCriticalWithOk() {
    Window owner(2535, 1725, Window::Frame::Fixed);
    owner.show();
    bool inspected = false;
    // MsgBox() does not return until the box is answered, so the inspection is queued beforehand
    // and runs inside the box's own event loop. Clicking OK at the end lets MsgBox() return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // With the plain text format checked next, the tags are shown as characters and not taken
        // as bold type.
        QCOMPARE(box->text(), QStringLiteral("<b>x</b>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        inspected = true;
        box->button(QMessageBox::Ok)->click();
    });
    Runtime runtime;
    runtime.MsgBox(&owner, QStringLiteral("<b>x</b>"), QStringLiteral("Error"));
    // A check that fails in the lambda leaves only the lambda, and without a box it might not run
    // at all; the flag shows that it got through every check.
    QVERIFY(inspected);
}

void tst_Toolkit::keyPressCarriesTheCharacterCode_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("keyAscii");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 13;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 13;
    // Qt::Key_A has the value of capital 'A', 65, but without Shift the character is 'a', 97: the
    // signal has to carry the character and not the key.
    QTest::newRow("letter") << int(Qt::Key_A) << int('a');
    QTest::newRow("space") << int(Qt::Key_Space) << int(' ');
}

void tst_Toolkit::keyPressCarriesTheCharacterCode() {
    QFETCH(int, key);
    QFETCH(int, keyAscii);
    Window window(7455, 4860, Window::Frame::Sizable);
    TextBox box(QString(), {0, 0, 1000, 285}, &window);
    QSignalSpy presses(&box, &TextBox::KeyPress);
    QTest::keyClick(&box, Qt::Key(key), Qt::NoModifier);
    // Exactly one signal for the click: the release of the key must not add a second.
    QCOMPARE(presses.size(), 1);
    QCOMPARE(presses.at(0).at(0).toInt(), keyAscii);
}

void tst_Toolkit::textBoxHoldsLongText_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    // A QLineEdit holds 32767 characters unless its limit is raised, so 40000 would be cut short
    // by the default.
    const QString long40k(40000, u'x');
    QTest::newRow("pasted") << QString() << long40k << long40k;
    QTest::newRow("pasted after what is there")
        << QStringLiteral("ab") << long40k << u"ab" + long40k;
    QTest::newRow("given when made") << long40k << QString() << long40k;
}

// Whatever the user pastes stays whole, however long.
void tst_Toolkit::textBoxHoldsLongText() {
    QFETCH(QString, initial);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    Window window(7455, 4860, Window::Frame::Sizable);
    TextBox box(initial, {0, 0, 1000, 285}, &window);
    // Moves the cursor to the end without selecting, so that the insertion follows the initial
    // text: "ab" and then the 40000 characters.
    box.end(false);
    box.insert(pasted); // what a paste does
    // The sizes are compared first, so that a cut text fails with two short numbers.
    QCOMPARE(box.Text().size(), text.size());
    QCOMPARE(box.Text(), text);
    // Replacing the text from code must keep the whole length too, here one character more than
    // before.
    box.setText(text + u'y');
    QCOMPARE(box.Text().size(), text.size() + 1);
}

// What changes a box's look after it was first drawn.
using LookChange = void (*)(TextBox&);
// Lets the function pointer be stored in a test's data column. The lambdas in the rows capture
// nothing, so they convert to it.
Q_DECLARE_METATYPE(LookChange)

void tst_Toolkit::textBoxLooksAsItsStyleDrawsIt_data() {
    QTest::addColumn<LookChange>("change");
    // No change at all: the first drawing itself has to match the style's.
    QTest::newRow("as first drawn") << LookChange([](TextBox&) {});
    QTest::newRow("holding text") << LookChange(
        [](TextBox& box) { box.setText(QStringLiteral("Blue: twenty characters ok")); });
    // This is a real change only because the test has given the focus to the other box first.
    QTest::newRow("focused") << LookChange([](TextBox& box) { box.setFocus(); });
    QTest::newRow("disabled") << LookChange([](TextBox& box) { box.setEnabled(false); });
    QTest::newRow("in another palette") << LookChange([](TextBox& box) {
        QPalette dark = box.palette();
        dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x28));
        dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::Text, Qt::white);
        box.setPalette(dark);
    });
    // Changes both dimensions: 37 pixels more in width, and a height of 26, where 285 twips are 19
    // pixels at 96 DPI.
    QTest::newRow("wider") << LookChange([](TextBox& box) { box.resize(box.width() + 37, 26); });
}

// The box's frame is drawn from a picture kept for its look: a box drawn once and then changed
// must look as the style itself draws it in the new look, never as the picture it had.
void tst_Toolkit::textBoxLooksAsItsStyleDrawsIt() {
    QFETCH(const LookChange, change);
    Window window(3000, 1000, Window::Frame::Fixed);
    TextBox box(QString(), {120, 120, 2400, 285}, &window);
    auto* other = new TextBox(QString(), {120, 600, 2400, 285}, &window);
    // Keeps the focus off the tested box, so that it is first drawn unfocused.
    other->setFocus();
    window.show();
    // Focus shows only in an active window; without this wait the focused row could compare two
    // unfocused boxes.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (void)box.grab();
    // Comes after the grab, which has forced a drawing in the old look; changed any earlier, the
    // box would have no outdated picture to show by mistake.
    change(box);
    // As it shows in its window, over whatever the window paints behind it.
    const QImage drawn = window.grab(box.geometry()).toImage();
    // With the application's style set on the box itself, the second grab is the reference. Text,
    // focus, palette and size stay as they were, so any difference between the two images comes
    // from how the box was drawn.
    box.setStyle(QApplication::style());
    QCOMPARE(drawn, window.grab(box.geometry()).toImage());
}

using PasteGesture = std::function<void(TextBox&)>;
Q_DECLARE_METATYPE(PasteGesture)

void tst_Toolkit::pasteAsksTheHandlerFirst_data() {
    QTest::addColumn<PasteGesture>("gesture");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<bool>("cancel");
    // What the handler must be told, while the next column is what the box must hold afterwards.
    // The two differ only in the refused rows.
    QTest::addColumn<QString>("wouldHold");
    QTest::addColumn<QString>("text");
    const PasteGesture ctrlV = [](TextBox& box) {
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    };
    const PasteGesture menuPaste = [](TextBox& box) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                                  box.mapToGlobal(QPoint(5, 5)));
        // Returns while the menu is still open, so the menu can be looked up among the box's
        // children.
        QApplication::sendEvent(&box, &request);
        QMenu* menu = box.findChild<QMenu*>();
        QAction* paste = nullptr;
        // Without a menu the list is empty and paste stays null, which the check below reports.
        for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
            // Compares only the beginning, because Qt can add the shortcut to the action's text.
            if (action->text().startsWith(u"&Paste"))
                paste = action;
        }
        QVERIFY(paste);
        paste->trigger();
        menu->close();
    };
    QTest::newRow("Ctrl+V taken") << ctrlV << false << false << QStringLiteral("one PASTEDtwo")
                                  << QStringLiteral("one PASTEDtwo");
    // The selection covers "one " with its blank, so the paste replaces these four characters and
    // leaves "two".
    QTest::newRow("Ctrl+V over a selection")
        << ctrlV << true << false << QStringLiteral("PASTEDtwo") << QStringLiteral("PASTEDtwo");
    QTest::newRow("Ctrl+V refused")
        << ctrlV << false << true << QStringLiteral("one PASTEDtwo") << QStringLiteral("one two");
    QTest::newRow("menu's Paste taken")
        << menuPaste << false << false << QStringLiteral("one PASTEDtwo")
        << QStringLiteral("one PASTEDtwo");
    // Refused over a selection: the selected text must survive too, so nothing may be removed
    // before the handler has answered.
    QTest::newRow("menu's Paste refused")
        << menuPaste << true << true << QStringLiteral("PASTEDtwo") << QStringLiteral("one two");
}

// The handler is told what the box would hold, and a paste it refuses changes nothing.
void tst_Toolkit::pasteAsksTheHandlerFirst() {
    QFETCH(PasteGesture, gesture);
    QFETCH(bool, selectFirst);
    QFETCH(bool, cancel);
    QFETCH(QString, wouldHold);
    QFETCH(QString, text);
    Window window(7455, 4860, Window::Frame::Sizable);
    TextBox box(QStringLiteral("one two"), {0, 0, 1000, 285}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Position 4 is just after the blank in "one two": the cursor there gives "one PASTEDtwo", and
    // selecting the four characters before it gives "PASTEDtwo".
    if (selectFirst)
        box.setSelection(0, 4);
    else
        box.setCursorPosition(4);
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
    QStringList asked;
    connect(&box, &TextBox::Paste, &box,
            [&](const QString& would, qsizetype length, bool& refused) {
                QCOMPARE(length, would.size());
                asked.append(would);
                // The answer goes back through the reference. Box and handler are in the same
                // thread, so the handler runs directly and has answered by the time the signal
                // returns.
                refused = cancel;
            });
    gesture(box);
    // A list with one entry: the handler was asked once for the gesture, not twice and not left
    // out.
    QCOMPARE(asked, QStringList{wouldHold});
    QCOMPARE(box.Text(), text);
}

void tst_Toolkit::takesKeysBeforeShortcutsAsALineEdit_data() {
    // No column gives the expected answer. The test asks a real QLineEdit, so the rows also hold
    // where a platform binds its editing keys differently.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("letter") << int(Qt::Key_C) << int(Qt::NoModifier);
    QTest::newRow("capital") << int(Qt::Key_C) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier);
    QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+Shift+Left")
        << int(Qt::Key_Left) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
}

// Whether a key goes to the box or to the window's shortcuts is what Qt's line edit says, each
// time it is pressed, whatever was pressed before, in a box that can be typed in or not.
void tst_Toolkit::takesKeysBeforeShortcutsAsALineEdit() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Window window(7455, 4860, Window::Frame::Sizable);
    TextBox box(QString(), {0, 0, 1000, 285}, &window);
    QLineEdit lineEdit(&window);
    const auto taken = [&](QLineEdit& edit) {
        // Qt sends this event before it looks for a matching shortcut; a widget that accepts it
        // gets the key as an ordinary key press instead.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers));
        // Starts out as refused, so that an accepted event means the edit took the key.
        override.ignore();
        QApplication::sendEvent(&edit, &override);
        return override.isAccepted();
    };
    // Goes back to writable after read-only, so that an answer remembered from the other state
    // would be caught.
    for (const bool readOnly : {false, true, false}) {
        box.setReadOnly(readOnly);
        lineEdit.setReadOnly(readOnly);
        const bool expected = taken(lineEdit);
        QCOMPARE(taken(box), expected);
        // The same key again: a repeated question must get the same answer as the first.
        QCOMPARE(taken(box), expected);
    }
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(tst_Toolkit)
#include "tst_toolkit.moc"
