// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window's controls at every size.
#include "RecordingRuntime.h"
#include "chat/ChatLayout.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"

#include <QTest>

// Checks the chat window's layout twice: as plain arithmetic, feeding sizes to fitChatWindow and
// comparing the rectangles it returns, and on a real Form2 that is shown, grown and shrunk. The
// table's rectangles travel through QVariant, which is why TwipsRect is declared as a metatype
// here. A last test measures captions and text against the controls' pixel sizes.
Q_DECLARE_METATYPE(TwipsRect)

namespace {

// In the order chathist, logout, send, msg. The fitted results take sizes such as send's 975 by
// 255 from here, but work out send's place anew from the window's size.
const ChatLayout designLayout{
    {0, 360, 7455, 4215}, {0, 0, 855, 375}, {6480, 4560, 975, 255}, {0, 4560, 6495, 285}};

// Exact comparison of floats holds here because the expected values are whole numbers small enough
// for a float to represent exactly.
bool same(const TwipsRect& a, const TwipsRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Gives a failed check the rectangle that was computed, for example "6480,4605 975x255".
QByteArray describe(const TwipsRect& r) {
    return QByteArray::number(r.left) + ',' + QByteArray::number(r.top) + ' ' +
           QByteArray::number(r.width) + 'x' + QByteArray::number(r.height);
}

} // namespace

class tst_ChatLayout : public QObject {
    Q_OBJECT

private slots:
    void fitsTheControls_data();
    void fitsTheControls();
    void windowLaysOutWhenShownAndResized();
    void captionsShowWhole();
};

void tst_ChatLayout::fitsTheControls_data() {
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<TwipsRect>("send");
    QTest::addColumn<TwipsRect>("msg");
    QTest::addColumn<TwipsRect>("chathist");

    // Send sits in the lower right corner: 7455 - 975 = 6480 and 4860 - 255 = 4605. Msg fills the
    // width left of it, and chathist ends 15 twips above both: 4605 - 375 = 4230 high from 360.
    QTest::newRow("design size") << 7455.0F << 4860.0F << TwipsRect{6480, 4605, 975, 255}
                                 << TwipsRect{0, 4605, 6480, 285} << TwipsRect{0, 360, 7455, 4230};
    QTest::newRow("grown") << 12000.0F << 9000.0F << TwipsRect{11025, 8745, 975, 255}
                           << TwipsRect{0, 8745, 11025, 285} << TwipsRect{0, 360, 12000, 8370};
    // Send's top is 600 - 255 = 345, so chathist would be 345 - 375 = -30 high; it is held at 0.
    QTest::newRow("lower than both buttons")
        << 7455.0F << 600.0F << TwipsRect{6480, 345, 975, 255} << TwipsRect{0, 345, 6480, 285}
        << TwipsRect{0, 360, 7455, 0};
    // Send keeps its width and runs off the left edge, 900 - 975 = -75, while msg's width stops at
    // 0.
    QTest::newRow("narrower than the send button")
        << 900.0F << 4860.0F << TwipsRect{-75, 4605, 975, 255} << TwipsRect{0, 4605, 0, 285}
        << TwipsRect{0, 360, 900, 4230};
    QTest::newRow("minimized") << 0.0F << 0.0F << TwipsRect{-975, -255, 975, 255}
                               << TwipsRect{0, -255, 0, 285} << TwipsRect{0, 360, 0, 0};
}

void tst_ChatLayout::fitsTheControls() {
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(TwipsRect, send);
    QFETCH(TwipsRect, msg);
    QFETCH(TwipsRect, chathist);

    const ChatLayout fitted = fitChatWindow(designLayout, width, height);
    QVERIFY2(same(fitted.send, send), describe(fitted.send));
    QVERIFY2(same(fitted.msg, msg), describe(fitted.msg));
    QVERIFY2(same(fitted.chathist, chathist), describe(fitted.chathist));
    QVERIFY(same(fitted.logout, designLayout.logout));
}

void tst_ChatLayout::windowLaysOutWhenShownAndResized() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    // Exact equality works because twipsRect gives back the twips that were set, not a value
    // recomputed from rounded pixels.
    QCOMPARE(chat.send->twipsRect().left, chat.ScaleWidth() - 975);
    QCOMPARE(chat.send->twipsRect().top, chat.ScaleHeight() - 255);

    chat.resize(chat.width() + 100, chat.height() + 50);
    // The new layout may come only once events are processed, so this waits for it; the plain
    // comparisons after it rely on that same layout.
    QTRY_COMPARE(chat.send->twipsRect().left, chat.ScaleWidth() - 975);
    QCOMPARE(chat.send->twipsRect().top, chat.ScaleHeight() - 255);
    QCOMPARE(chat.msg->twipsRect().width, chat.send->twipsRect().left);
    QCOMPARE(chat.chathist->twipsRect().width, chat.ScaleWidth());
    QCOMPARE(chat.chathist->twipsRect().height, chat.msg->twipsRect().top - 375);
    QCOMPARE(chat.logout->twipsRect().left, 0.0F);
    QCOMPARE(chat.logout->twipsRect().top, 0.0F);
    // At 96 dpi send is exactly 65 by 17 pixels, so it must touch the corner; at another dpi,
    // rounding position and size separately can miss by a pixel.
    if (chat.logicalDpiX() == 96) {
        QCOMPARE(chat.send->geometry().bottomRight(), QPoint(chat.width() - 1, chat.height() - 1));
    }

    // At 96 dpi this is 300 by 150 twips, narrower than send and too low for any history, so both
    // computed sizes would be negative without the limit.
    chat.resize(20, 10);
    QTRY_COMPARE(chat.msg->twipsRect().width, 0.0F);
    QCOMPARE(chat.chathist->twipsRect().height, 0.0F);
}

void tst_ChatLayout::captionsShowWhole() {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    for (Button* button : {chat.send, chat.logout}) {
        // The added pixels leave room for the button's frame, so a caption that only just equals
        // the width fails.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                 qPrintable(button->text()));
        QVERIFY(button->fontMetrics().height() + 2 <= button->height());
    }
    QVERIFY(chat.msg->fontMetrics().height() + 4 <= chat.msg->height());
}

QTEST_MAIN(tst_ChatLayout)
#include "tst_chatlayout.moc"
