// SPDX-License-Identifier: GPL-3.0-or-later
// The setup window: starts, refusals, logout and the end of the program.
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "ShownWindows.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/Label.h"
#include "platform/toolkit/TextBox.h"
#include "setup/Form1.h"

#include <QTest>

// Drives a real setup window by filling its boxes and clicking its buttons, then reads the outcome
// from the window's fields, the recorded message boxes and the chat window's log. A refused start
// leaves one message box and the setup window in view; an accepted one stores the values, hides
// the setup window and shows the chat window. Each test, and each row of a table, gets a new
// window from init, while the runtime that records the boxes is shared by all of them and must be
// emptied in between.
class tst_SetupWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hasItsControlsInTabOrder();
    void captionsShowWhole();
    void hasAFixedFrame();
    void refusesAStartAndChangesNothing_data();
    void refusesAStartAndChangesNothing();
    void servesOnThePresetPortWithoutAnAddress();
    void connectStartsAnAttempt();
    void storesTheRoundedPort();
    void portInUseLogsAnErrorAndANewStartWorks();

private:
    RecordingRuntime m_runtime;
    Form1* m_setup = nullptr;
};

void tst_SetupWindow::init() {
    // The test object outlives the single tests, so boxes from an earlier row would still be here,
    // and the refusal test, which expects exactly one, would fail from its second row on.
    m_runtime.boxes.clear();
    m_runtime.ends = 0;
    m_setup = new Form1(m_runtime);
    m_setup->show();
}

// Runs after a failed test too, so no setup window is left over for the next one.
void tst_SetupWindow::cleanup() {
    delete m_setup;
}

void tst_SetupWindow::hasItsControlsInTabOrder() {
    QCOMPARE(shownCaption(*m_setup), QStringLiteral("Tandavox"));
    QCOMPARE(m_setup->txtport->Text(), QStringLiteral("8000"));
    QCOMPARE(m_setup->Label1->text(), QStringLiteral("Enter name:"));
    QCOMPARE(m_setup->connect_->text(), QStringLiteral("Connect"));
    QCOMPARE(m_setup->serve->text(), QStringLiteral("Serve"));
    const QList<QWidget*> order{m_setup->txtnick, m_setup->txtport, m_setup->txtip,
                                m_setup->connect_, m_setup->serve};
    // Compares each control with the one after it, four pairs for five controls. The step from the
    // last back to the first is not compared.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // The focus chain holds every widget of the window, also those that take no focus, so
        // these are passed over to find where Tab would really go.
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        QCOMPARE(next, order[i + 1]);
    }
    // Positions are in twips, 1440 to the inch: 840 is 56 pixels at 96 pixels per inch, and 1320
    // is 88.
    QCOMPARE(m_setup->txtip->twipsRect().top, 840.0F);
    QCOMPARE(m_setup->serve->twipsRect().left, 1320.0F);
}

// Each label's text fits in the room left of its box, each button's inside its frame.
void tst_SetupWindow::captionsShowWhole() {
    const QList<QPair<Label*, TextBox*>> rows{{m_setup->Label1, m_setup->txtnick},
                                              {m_setup->Label2, m_setup->txtport},
                                              {m_setup->Label3, m_setup->txtip}};
    for (const auto& [label, box] : rows) {
        // Measured from the label's left edge to the box's, not by the label's own width, since
        // text that runs past the label is hidden only where the box begins. The strict comparison
        // keeps at least one pixel between them.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) < box->x() - label->x(),
                 qPrintable(label->text()));
        QVERIFY(label->fontMetrics().height() <= label->height());
    }
    for (Button* button : {m_setup->connect_, m_setup->serve}) {
        // The 8 pixels leave room for the frame at both sides, the 2 below for its top and bottom.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                 qPrintable(button->text()));
        QVERIFY(button->fontMetrics().height() + 2 <= button->height());
    }
    QVERIFY(m_setup->txtnick->fontMetrics().height() + 4 <= m_setup->txtnick->height());
}

// Neither its size nor its frame can be changed: on Windows the frame has no sizing border.
void tst_SetupWindow::hasAFixedFrame() {
    // Equal smallest and largest sizes leave no other size to drag the window to.
    QCOMPARE(m_setup->minimumSize(), m_setup->maximumSize());
    QCOMPARE(m_setup->size(), m_setup->minimumSize());
    const Qt::WindowFlags flags = m_setup->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // With this hint set, Qt adds no title bar parts by itself, so each part that should stay has
    // to be asked for by its own flag; the loop below checks those four.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    for (const Qt::WindowType kept : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint})
        QVERIFY2(flags.testFlag(kept), QByteArray::number(int(kept), 16).constData());
}

void tst_SetupWindow::refusesAStartAndChangesNothing_data() {
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("serving");
    QTest::addColumn<QString>("prompt");

    const QString serveBox = QStringLiteral("Fill name and port to serve.");
    const QString connectBox = QStringLiteral("Fill all boxes to connect.");
    const QString rangeBox = QStringLiteral("Port must be a number from 1 to 65535.");
    QTest::newRow("serve without a name")
        << QString() << QStringLiteral("8000") << QString() << true << serveBox;
    QTest::newRow("serve without a port")
        << QStringLiteral("Red") << QString() << QString() << true << serveBox;
    QTest::newRow("connect without a name")
        << QString() << QStringLiteral("8000") << QStringLiteral("::1") << false << connectBox;
    QTest::newRow("connect without a port")
        << QStringLiteral("Blue") << QString() << QStringLiteral("::1") << false << connectBox;
    QTest::newRow("connect without an address")
        << QStringLiteral("Blue") << QStringLiteral("8000") << QString() << false << connectBox;
    // Two things are wrong here, an empty name and a port that is no number. The prompt about the
    // empty box wins, so the boxes are checked for content before the port is read.
    QTest::newRow("empty box is told before a bad port")
        << QString() << QStringLiteral("abc") << QString() << true << serveBox;
    QTest::newRow("no number") << QStringLiteral("Red") << QStringLiteral("abc") << QString()
                               << true << rangeBox;
    QTest::newRow("zero") << QStringLiteral("Blue") << QStringLiteral("0") << QStringLiteral("::1")
                          << false << rangeBox;
    QTest::newRow("negative") << QStringLiteral("Red") << QStringLiteral("-8000") << QString()
                              << true << rangeBox;
    QTest::newRow("above 65535") << QStringLiteral("Blue") << QStringLiteral("65536")
                                 << QStringLiteral("::1") << false << rangeBox;
    // The low 16 bits of 99999999999 are 59391, a valid port, so a number cut down to 16 bits
    // before the range check would be let through.
    QTest::newRow("beyond 16 bits")
        << QStringLiteral("Red") << QStringLiteral("99999999999") << QString() << true << rangeBox;
}

void tst_SetupWindow::refusesAStartAndChangesNothing() {
    QFETCH(QString, nick);
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(bool, serving);
    QFETCH(QString, prompt);

    m_setup->txtnick->setText(nick);
    m_setup->txtport->setText(port);
    m_setup->txtip->setText(address);
    QTest::mouseClick(serving ? m_setup->serve : m_setup->connect_, Qt::LeftButton);

    QCOMPARE(m_runtime.boxes.size(), 1);
    QCOMPARE(m_runtime.boxes[0].prompt, prompt);
    QCOMPARE(m_runtime.boxes[0].title, QStringLiteral("Error"));
    // The fields must keep their first values even where a box was filled well: in the row without
    // an address, the name Blue and port 8000 are good, yet neither may be stored.
    QCOMPARE(m_setup->MyNick, QString());
    QCOMPARE(m_setup->port, 0);
    QCOMPARE(m_setup->ip, QString());
    QVERIFY(chatWindowCount() == 0);
    QVERIFY(m_setup->isVisible());
    // The refused text stays in its box for the user to correct.
    QCOMPARE(m_setup->txtport->Text(), port);
}

void tst_SetupWindow::servesOnThePresetPortWithoutAnAddress() {
    m_setup->txtnick->setText(QStringLiteral("Red"));
    QTest::mouseClick(m_setup->serve, Qt::LeftButton);

    QVERIFY(m_runtime.boxes.isEmpty());
    Form2& chat = m_setup->chatWindow();
    // Only the beginning is compared. Port 8000 is fixed and may be taken on the machine that runs
    // the test, in which case an error line follows this one.
    QVERIFY(chat.chathist->Text().startsWith(QStringLiteral("\r\n[#] Listening on port 8000.")));
    QCOMPARE(m_setup->port, 8000);
    QCOMPARE(chat.MyNick, QStringLiteral("Red"));
    QVERIFY(chat.isVisible());
    QVERIFY(!m_setup->isVisible());
}

void tst_SetupWindow::connectStartsAnAttempt() {
    LoopbackPeer peer;
    const quint16 port = peer.listen();
    m_setup->txtnick->setText(QStringLiteral("Blue"));
    m_setup->txtport->setText(QString::number(port));
    m_setup->txtip->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(m_setup->connect_, Qt::LeftButton);

    Form2& chat = m_setup->chatWindow();
    // Compared before the test waits for anything, while the log holds just the line written at
    // the start of the attempt.
    QCOMPARE(chat.chathist->Text(),
             u"\r\n[#] Connecting to 127.0.0.1 on port " + QString::number(port) + u'.');
    QCOMPARE(m_setup->ip, QStringLiteral("127.0.0.1"));
    QVERIFY(chat.isVisible());
    QVERIFY(!m_setup->isVisible());
    // The name reaches the peer only once the connection stands, so this shows that the attempt
    // really went to the given address and port.
    QVERIFY(peer.waitForReceived("NBlue"));
}

void tst_SetupWindow::storesTheRoundedPort() {
    const int port = freePort();
    m_setup->txtnick->setText(QStringLiteral("Red"));
    // With a free port of 41000 the text is "41000.4 and more": the number ends at the blank,
    // 41000.4 rounds to 41000, and the words after it are ignored.
    m_setup->txtport->setText(QString::number(port) + u".4 and more");
    QTest::mouseClick(m_setup->serve, Qt::LeftButton);
    QCOMPARE(m_setup->port, port);
    // The stored field and the socket are checked separately, as the right number in one does not
    // prove it in the other.
    QCOMPARE(m_setup->chatWindow().Winsock->LocalPort(), port);
    QCOMPARE(m_setup->chatWindow().chathist->Text(),
             u"\r\n[#] Listening on port " + QString::number(port) + u'.');
}

void tst_SetupWindow::portInUseLogsAnErrorAndANewStartWorks() {
    QTcpServer holder;
    // Port 0 lets the system choose a free port. The holder keeps it until the test ends, so the
    // second start needs another one.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    const QString port = QString::number(holder.serverPort());
    m_setup->txtnick->setText(QStringLiteral("Red"));
    m_setup->txtport->setText(port);
    QTest::mouseClick(m_setup->serve, Qt::LeftButton);
    Form2& chat = m_setup->chatWindow();
    // The error may reach the log after the click has returned, so the comparison is repeated
    // until it holds or times out. The listening line is written first even though the port is
    // taken.
    QTRY_COMPARE(chat.chathist->Text(),
                 u"\r\n[#] Listening on port " + port +
                     u".\r\n[#] Winsock error #10048: Address already in use");

    // Back to the setup window, and a start on a free port works.
    QTest::mouseClick(chat.logout, Qt::LeftButton);
    QVERIFY(m_setup->isVisible());
    const QString freeOne = QString::number(freePort());
    m_setup->txtport->setText(freeOne);
    QTest::mouseClick(m_setup->serve, Qt::LeftButton);
    // The whole log is compared, so the lines of the failed start must be gone. The reference was
    // taken before the logout, which means the same chat window serves both starts.
    QCOMPARE(chat.chathist->Text(), u"\r\n[#] Listening on port " + freeOne + u'.');
    QCOMPARE(chat.Winsock->State(), SocketEndpoint::Listening);
}

QTEST_MAIN(tst_SetupWindow)
#include "tst_setupwindow.moc"
