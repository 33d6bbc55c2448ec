// SPDX-License-Identifier: GPL-3.0-or-later
// Where the keyboard's focus goes: each window's opening, send, refusals, logout, the ring.
#include "LoopbackPeer.h"
#include "ShownWindows.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/FocusRing.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The desktop's own message boxes, which the tests close from the keyboard as a user would;
// only the end of the program is counted instead of ending the test.
class BoxRuntime final : public Runtime {
public:
    // The prompt is noted before the base class opens the box, so it is on record by the time the
    // box closes and the key press that raised it returns.
    void MsgBox(QWidget* owner, const QString& prompt, const QString& title) override {
        prompts.append(prompt);
        Runtime::MsgBox(owner, prompt, title);
    }
    void End() override { ++ends; }

    QStringList prompts;
    int ends = 0;
};

// Asked afresh at every use, because each key may move the focus. It is null while no window of
// the program has the focus, which is why the tests activate a window before typing.
QWidget* focused() {
    return QApplication::focusWidget();
}

// The key goes to whichever widget holds the focus at that moment, so a run of Tab presses walks
// from control to control as it would for a user.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), key, modifiers);
}

// Types over whatever the focused box holds.
void typeOver(const QString& text) {
    // Selecting everything first makes the typed text replace the old.
    press(Qt::Key_A, Qt::ControlModifier);
    // With no text there is no key to replace the selection, so Delete has to empty the box.
    if (text.isEmpty())
        press(Qt::Key_Delete);
    else
        QTest::keyClicks(focused(), text);
}

// The window system may grant activation later than it is asked for, hence the wait; false means
// the window did not become active in time.
bool activate(QWidget& window) {
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Presses Enter on the message box once it is up, which takes its OK button.
void answerTheNextBoxWithEnter() {
    // Call this before the key that raises the box: that key press does not return until the box
    // is closed, so the answer has to come from a timer running in the box's own event loop.
    auto* const poll = new QTimer(qApp);
    // A tick that finds no modal widget, or one not yet on screen, does nothing and leaves the
    // work to the next tick.
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        QWidget* const box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        // One call answers one box: the timer is marked for deletion before the key closes the
        // box.
        poll->deleteLater();
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll->start(10);
}

// Serve has the program listen and the bare peer call it; Connect has the peer listen and the
// program call.
enum class Start { Serve, Connect };
enum class Leave { SpaceOnLogout, ClickOnLogout };

} // namespace

// Lets the enums travel through the test tables as column types. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Leave)

class tst_Keyboard : public QObject {
    Q_OBJECT

private slots:
    // Taken before any row changes the palette, so that cleanup() can put it back.
    void initTestCase() { m_palette = QApplication::palette(); }
    void init();
    void cleanup();

    void chatWindowOpensWithTheFocusInTheTypingBox_data();
    void chatWindowOpensWithTheFocusInTheTypingBox();
    void setupWindowComesBackWithTheFocusInTheNameBox();
    void windowBroughtBackFromTheTaskbarKeepsItsFocus();
    void sendGivesTheFocusBackToTheBox_data();
    void sendGivesTheFocusBackToTheBox();
    void refusalPutsTheFocusInTheBoxToMend_data();
    void refusalPutsTheFocusInTheBoxToMend();
    void enterInTheSetupWindowStartsNothing_data();
    void enterInTheSetupWindowStartsNothing();
    void ringFollowsTheFocus_data();
    void ringFollowsTheFocus();

private:
    // Fills the boxes and presses Serve or Connect, all from the keyboard, starting in the
    // name box; a bare peer at the other end.
    bool startByKeyboard(Start how);
    bool leave(Leave how);
    // Conversations started and left before the one the test looks at, the last one left as
    // told.
    bool haveConversations(int count, Leave last = Leave::SpaceOnLogout);

    QPalette m_palette;
    // Declared ahead of the setup window that is built on it, so it is destroyed after that
    // window.
    BoxRuntime m_runtime;
    std::unique_ptr<Form1> m_setup;
    // One peer for each conversation of the running row, the current one at the back. They are
    // kept until cleanup(), so an earlier peer is not destroyed while a later conversation runs.
    std::vector<std::unique_ptr<LoopbackPeer>> m_peers;
};

// Every row gets a new setup window, already active, since startByKeyboard() fails unless the name
// box has the focus.
void tst_Keyboard::init() {
    m_setup = std::make_unique<Form1>(m_runtime);
    m_setup->show();
    QVERIFY(activate(*m_setup));
}

// Runs after failed rows too, so a dark palette or a recorded prompt does not leak into the next
// row. The refusal test relies on this: it compares the whole list of prompts with a single one.
void tst_Keyboard::cleanup() {
    m_setup.reset();
    m_peers.clear();
    m_runtime.prompts.clear();
    QApplication::setPalette(m_palette);
}

// Returns false at the first step that does not go as a user would see it. On success the chat
// window is active, the setup window is hidden, and the peer has received the announced name.
bool tst_Keyboard::startByKeyboard(Start how) {
    if (focused() != m_setup->txtnick)
        return false;
    // A reference into the vector, good only until the next peer is added.
    auto& peer = m_peers.emplace_back(std::make_unique<LoopbackPeer>());
    // When connecting, the peer must be listening before the button is pressed, and its port is
    // what gets typed; when serving, a free port is picked for the program to listen on.
    const quint16 port = how == Start::Serve ? freePort() : peer->listen();
    typeOver(QStringLiteral("Red"));
    press(Qt::Key_Tab);
    typeOver(QString::number(port));
    press(Qt::Key_Tab);
    // Typing nothing still clears the box, so serving runs with no address even if an earlier
    // conversation left one.
    typeOver(how == Start::Serve ? QString() : QStringLiteral("127.0.0.1"));
    // Tab leads from the address box to Connect and then to Serve, so serving takes one Tab more.
    press(Qt::Key_Tab);
    if (how == Start::Serve)
        press(Qt::Key_Tab);
    if (focused() != (how == Start::Serve ? m_setup->serve : m_setup->connect_))
        return false;
    press(Qt::Key_Space);
    Form2& chat = m_setup->chatWindow();
    // The windows must have changed places by the time the key press returns; nothing is waited
    // for here.
    if (!chat.isVisible() || m_setup->isVisible())
        return false;
    // Only now can a serving program be called, as it starts to listen when the button is pressed.
    if (how == Start::Serve ? !peer->connectTo(port) : !peer->waitForCaller())
        return false;
    // Waiting for the name means the connection works both ways before the test goes on, and
    // explains why the texts expected later begin with NRed.
    return peer->waitForReceived("NRed") && activate(chat);
}

// The Space way needs the focus in the typing box at the start: two Tabs go past Send to Logout.
// The click works from anywhere.
bool tst_Keyboard::leave(Leave how) {
    Form2& chat = m_setup->chatWindow();
    if (how == Leave::SpaceOnLogout) {
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        if (focused() != chat.logout)
            return false;
        press(Qt::Key_Space);
    } else {
        QTest::mouseClick(chat.logout, Qt::LeftButton);
    }
    // Activating the setup window again lets the next startByKeyboard() follow directly.
    return !chat.isVisible() && m_setup->isVisible() && activate(*m_setup);
}

// Serving and connecting alternate, beginning with serving. With count 2 and a click as the last
// way, the first serves and is left with Space, the second connects and is left with a click. A
// count of 0 does nothing and succeeds.
bool tst_Keyboard::haveConversations(int count, Leave last) {
    for (int i = 0; i < count; ++i) {
        const Leave how = i + 1 == count ? last : Leave::SpaceOnLogout;
        if (!startByKeyboard(i % 2 ? Start::Connect : Start::Serve) || !leave(how))
            return false;
    }
    return true;
}

// In the rows with no earlier conversation the way of leaving has no effect.
void tst_Keyboard::chatWindowOpensWithTheFocusInTheTypingBox_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<Leave>("left");
    QTest::addColumn<int>("before");
    QTest::newRow("first, serving") << Start::Serve << Leave::SpaceOnLogout << 0;
    QTest::newRow("first, connecting") << Start::Connect << Leave::SpaceOnLogout << 0;
    QTest::newRow("second, after space on logout") << Start::Serve << Leave::SpaceOnLogout << 1;
    QTest::newRow("second, after a click on logout") << Start::Connect << Leave::ClickOnLogout << 1;
    QTest::newRow("third") << Start::Serve << Leave::ClickOnLogout << 2;
}

// What the user types after the window opened lands in the typing box, and Enter sends it.
void tst_Keyboard::chatWindowOpensWithTheFocusInTheTypingBox() {
    QFETCH(Start, start);
    QFETCH(Leave, left);
    QFETCH(int, before);

    QVERIFY(haveConversations(before, left));
    QVERIFY(startByKeyboard(start));
    Form2& chat = m_setup->chatWindow();
    QCOMPARE(focused(), chat.msg);
    QTest::keyClicks(focused(), QStringLiteral("hello"));
    press(Qt::Key_Return);
    // The peer's bytes carry no separators: NRed is the announcement, S marks a message, and hello
    // is its text.
    QVERIFY(m_peers.back()->waitForReceived("NRedShello"));
}

// Not on the button pressed last, from which space would start a conversation at once.
void tst_Keyboard::setupWindowComesBackWithTheFocusInTheNameBox() {
    QVERIFY(startByKeyboard(Start::Serve));
    QVERIFY(leave(Leave::SpaceOnLogout));
    // leave() only activates the window and does not set the focus, so this sees where the program
    // itself put it.
    QCOMPARE(focused(), m_setup->txtnick);
    QVERIFY(startByKeyboard(Start::Connect));
    QVERIFY(leave(Leave::ClickOnLogout));
    QCOMPARE(focused(), m_setup->txtnick);
    QCOMPARE(m_setup->txtnick->Text(), QStringLiteral("Red"));
}

// Only a new conversation starts in the typing box; a restored window is the same one.
void tst_Keyboard::windowBroughtBackFromTheTaskbarKeepsItsFocus() {
    QVERIFY(startByKeyboard(Start::Serve));
    Form2& chat = m_setup->chatWindow();
    // Shift+Tab moves from the typing box back to the log, a place where no conversation starts,
    // so a focus reset on restoring would show.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), chat.chathist);
    chat.showMinimized();
    // Minimising is up to the window system and may take a while.
    QTRY_VERIFY(chat.isMinimized());
    chat.showNormal();
    QVERIFY(activate(chat));
    QCOMPARE(focused(), chat.chathist);
}

void tst_Keyboard::sendGivesTheFocusBackToTheBox_data() {
    QTest::addColumn<bool>("click");
    QTest::addColumn<int>("before");
    QTest::newRow("space on send") << false << 0;
    QTest::newRow("click on send") << true << 0;
    QTest::newRow("space on send, second conversation") << false << 1;
    QTest::newRow("click on send, second conversation") << true << 1;
}

void tst_Keyboard::sendGivesTheFocusBackToTheBox() {
    QFETCH(bool, click);
    QFETCH(int, before);

    QVERIFY(haveConversations(before));
    QVERIFY(startByKeyboard(Start::Serve));
    Form2& chat = m_setup->chatWindow();
    QTest::keyClicks(focused(), QStringLiteral("one"));
    if (click) {
        QTest::mouseClick(chat.send, Qt::LeftButton);
    } else {
        // The Space way also proves that Send comes right after the typing box in the Tab order.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), chat.send);
        press(Qt::Key_Space);
    }
    QVERIFY(m_peers.back()->waitForReceived("NRedSone"));
    QCOMPARE(focused(), chat.msg);
    // Typed without moving the focus first, so the second message arrives only if the box really
    // takes keys again.
    QTest::keyClicks(focused(), QStringLiteral("two"));
    press(Qt::Key_Return);
    QVERIFY(m_peers.back()->waitForReceived("NRedSoneStwo"));
}

// Where several boxes are wrong, the first in the order name, port, address is expected: serving
// with neither name nor port points to 0, connecting with neither port nor address to 1.
void tst_Keyboard::refusalPutsTheFocusInTheBoxToMend_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<Start>("start");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("wrong"); // 0 name, 1 port, 2 address

    const QString serve = QStringLiteral("Fill name and port to serve.");
    const QString connect = QStringLiteral("Fill all boxes to connect.");
    const QString badPort = QStringLiteral("Port must be a number from 1 to 65535.");
    const QString name = QStringLiteral("Red");
    const QString port = QStringLiteral("8000");
    const QString address = QStringLiteral("127.0.0.1");
    QTest::newRow("serve, no name")
        << QString() << port << QString() << Start::Serve << 0 << serve << 0;
    QTest::newRow("serve, no port")
        << name << QString() << QString() << Start::Serve << 0 << serve << 1;
    QTest::newRow("serve, neither")
        << QString() << QString() << QString() << Start::Serve << 0 << serve << 0;
    QTest::newRow("connect, no address")
        << name << port << QString() << Start::Connect << 0 << connect << 2;
    QTest::newRow("connect, no port nor address")
        << name << QString() << QString() << Start::Connect << 0 << connect << 1;
    QTest::newRow("serve, port no number")
        << name << QStringLiteral("abc") << QString() << Start::Serve << 0 << badPort << 1;
    // Made of digits, but above 65535, so it gets the same refusal as text that is no number.
    QTest::newRow("connect, port too big")
        << name << QStringLiteral("70000") << address << Start::Connect << 0 << badPort << 1;
    QTest::newRow("serve, no name, second conversation")
        << QString() << port << QString() << Start::Serve << 1 << serve << 0;
    QTest::newRow("connect, port no number, second conversation")
        << name << QStringLiteral("x80") << address << Start::Connect << 1 << badPort << 1;
}

// Closed from the keyboard, the box leaves the user in the box to mend, its text selected so
// that what is typed next replaces it.
void tst_Keyboard::refusalPutsTheFocusInTheBoxToMend() {
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(Start, start);
    QFETCH(int, before);
    QFETCH(QString, prompt);
    QFETCH(int, wrong);

    QVERIFY(haveConversations(before));
    QCOMPARE(focused(), m_setup->txtnick);
    // Empty values are typed over as well, since after an earlier conversation the boxes may still
    // hold its entries. The last Tab lands on Connect.
    for (const QString& text : {name, port, address}) {
        typeOver(text);
        press(Qt::Key_Tab);
    }
    if (start == Start::Serve)
        press(Qt::Key_Tab);
    QCOMPARE(focused(), start == Start::Serve ? m_setup->serve : m_setup->connect_);
    // Has to be set up first, as the Space below blocks while the box is open.
    answerTheNextBoxWithEnter();
    press(Qt::Key_Space);
    QCOMPARE(m_runtime.prompts, QStringList{prompt});
    QVERIFY(m_setup->isVisible());
    // Closing the box hands activation back to the setup window, possibly with a delay, and the
    // focus can be judged only after that.
    QVERIFY(activate(*m_setup));

    // The order of this list gives the numbers in the "wrong" column their meaning.
    TextBox* const box = QList{m_setup->txtnick, m_setup->txtport, m_setup->txtip}[wrong];
    QCOMPARE(focused(), box);
    QCOMPARE(box->selectedText(), box->Text());
    // With the old text selected, abc becomes 9; without the selection it would gain a character
    // instead.
    QTest::keyClicks(focused(), QStringLiteral("9"));
    QCOMPARE(box->Text(), QStringLiteral("9"));
}

void tst_Keyboard::enterInTheSetupWindowStartsNothing_data() {
    // Tabs counted from the name box: 0 name, 1 port, 2 address, 3 Connect, 4 Serve.
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("before");
    QTest::newRow("in the name box") << 0 << 0;
    QTest::newRow("in the address box") << 2 << 0;
    QTest::newRow("on Connect") << 3 << 0;
    QTest::newRow("on Serve") << 4 << 0;
    QTest::newRow("on Serve, second conversation") << 4 << 1;
}

// Two actions and no default: Enter would have to guess between serving and connecting.
void tst_Keyboard::enterInTheSetupWindowStartsNothing() {
    QFETCH(int, tabs);
    QFETCH(int, before);

    QVERIFY(haveConversations(before));
    typeOver(QStringLiteral("Red"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    typeOver(QStringLiteral("127.0.0.1"));
    // Back from the address box over the port box to the name box, where the count of tabs starts.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    for (int i = 0; i < tabs; ++i)
        press(Qt::Key_Tab);
    QWidget* const where = focused();
    press(Qt::Key_Return);
    // Return and the keypad's Enter are different keys to Qt, so both are tried.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(m_setup->isVisible());
    // The count is asked first, so that chatWindow() is called only when a chat window exists.
    QVERIFY(chatWindowCount() == 0 || !m_setup->chatWindow().isVisible());
    // A refusal would also mean that Enter had pressed a button, even though no conversation
    // began.
    QVERIFY(m_runtime.prompts.isEmpty());
    QCOMPARE(focused(), where);
}

void tst_Keyboard::ringFollowsTheFocus_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
}

// Around every control that takes the focus, in both windows, and plain to see against the
// window's colours, whichever palette the desktop gives.
void tst_Keyboard::ringFollowsTheFocus() {
    QFETCH(bool, dark);
    if (dark) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
        QApplication::setPalette(palette);
    }
    // The controls must be listed in Tab order, starting with the one that has the focus, since
    // each round ends by pressing Tab.
    const auto checkRing = [](QWidget& window, const QList<QWidget*>& controls) {
        auto* const ring = window.findChild<FocusRing*>();
        QVERIFY(ring);
        // A screen reader meets the controls alone, no unnamed thing beside them.
        QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(&window);
        for (int i = 0; i < accessible->childCount(); ++i)
            QVERIFY(accessible->child(i)->object() != ring);
        for (QWidget* control : controls) {
            QCOMPARE(focused(), control);
            QCOMPARE(ring->target(), control);
            QVERIFY(ring->isVisible());
            // A ring cannot be seen beyond the window, so a control reaching past the edge is
            // expected to be ringed only along its visible part.
            const QRect around = control->geometry().intersected(window.rect());
            QCOMPARE(ring->geometry(), around);
            const QImage shot = window.grab().toImage();
            const QColor highlight = window.palette().color(QPalette::Highlight);
            // The middle of each side is sampled, away from the corners.
            for (const QPoint& edge : {QPoint(around.center().x(), around.top()),
                                       QPoint(around.left(), around.center().y()),
                                       QPoint(around.right(), around.center().y()),
                                       QPoint(around.center().x(), around.bottom())}) {
                // The picture is in device pixels: at a ratio of 2, the point (10, 20) is read at
                // pixel (20, 40).
                QCOMPARE(shot.pixelColor(edge * shot.devicePixelRatio()), highlight);
            }
            press(Qt::Key_Tab);
        }
    };
    checkRing(*m_setup, {m_setup->txtnick, m_setup->txtport, m_setup->txtip, m_setup->connect_,
                         m_setup->serve});
    // A failed check inside the lambda returns from the lambda alone, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    // The last Tab, pressed on Serve, has gone round to the name box, where startByKeyboard()
    // needs to begin.
    QCOMPARE(focused(), m_setup->txtnick);
    QVERIFY(startByKeyboard(Start::Serve));
    Form2& chat = m_setup->chatWindow();
    // The log comes last because a new conversation starts in the typing box and Tab reaches the
    // log after Logout.
    checkRing(chat, {chat.msg, chat.send, chat.logout, chat.chathist});
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
