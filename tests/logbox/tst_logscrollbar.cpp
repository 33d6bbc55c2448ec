// SPDX-License-Identifier: GPL-3.0-or-later
// The log's scroll bar: painted as its style sheet would, and only when its thumb moves.
#include "platform/logbox/LogScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyleOptionSlider>
#include <QTest>

#include <functional>

using Change = std::function<void(QScrollBar&)>;
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(QPalette)

class tst_LogScrollBar : public QObject {
    Q_OBJECT

private slots:
    void looksAsItsStyleSheetDraws_data();
    void looksAsItsStyleSheetDraws();
    void thumbStandsWhereItsStyleSheetPutsIt_data();
    void thumbStandsWhereItsStyleSheetPutsIt();
    void thumbStandsOutFromTheGroove_data();
    void thumbStandsOutFromTheGroove();
    void paintsAgainOnlyWhenTheThumbMoves_data();
    void paintsAgainOnlyWhenTheThumbMoves();
    void dragsAndPagesAsABarDoes();
};

namespace {

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A bar drawn through the style sheet, which tells where the sheet puts its thumb.
struct StyledBar : QScrollBar {
    StyledBar()
        : QScrollBar(Qt::Vertical) {
        setStyleSheet(LogScrollBar::styleSheet(QApplication::palette()));
    }
    QRect thumb() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       this);
    }
};

void setUp(QScrollBar& bar, int height, int maximum, int page, int value) {
    bar.resize(12, height);
    bar.setRange(0, maximum);
    bar.setPageStep(page);
    bar.setValue(value);
}

QPalette palette(QColor base, QColor mid, QColor text) {
    QPalette colours;
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::Mid, mid);
    colours.setColor(QPalette::Text, text);
    return colours;
}

// A light palette whose mid grey is too light on white, and a dark one as GTK's Adwaita dark
// gives it, whose mid is as dark as its base.
QPalette lightPalette() {
    return palette(Qt::white, QColor(202, 202, 202), Qt::black);
}

QPalette darkPalette() {
    return palette(QColor(36, 36, 36), QColor(39, 39, 39), QColor(238, 238, 236));
}

} // namespace

void tst_LogScrollBar::looksAsItsStyleSheetDraws_data() {
    QTest::addColumn<QPalette>("colours");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("value");
    for (const auto& [name, colours] :
         {std::pair{"light", lightPalette()}, {"dark", darkPalette()}}) {
        QTest::addRow("%s, everything shows", name) << colours << 280 << 0 << 272 << 0;
        QTest::addRow("%s, at the top", name) << colours << 280 << 2000 << 272 << 0;
        QTest::addRow("%s, in the middle", name) << colours << 280 << 2000 << 272 << 1000;
        QTest::addRow("%s, at the end", name) << colours << 280 << 2000 << 272 << 2000;
        QTest::addRow("%s, thumb at its least height", name)
            << colours << 280 << 50000000 << 272 << 20000000;
        QTest::addRow("%s, shorter than the thumb's least height", name)
            << colours << 20 << 2000 << 12 << 700;
    }
}

// The bar paints itself with two fills in place of its style sheet: what shows must not change.
void tst_LogScrollBar::looksAsItsStyleSheetDraws() {
    QFETCH(QPalette, colours);
    QFETCH(int, height);
    QFETCH(int, maximum);
    QFETCH(int, page);
    QFETCH(int, value);
    QScrollBar styled(Qt::Vertical);
    styled.setPalette(colours);
    styled.setStyleSheet(LogScrollBar::styleSheet(colours));
    styled.setAttribute(Qt::WA_OpaquePaintEvent);
    LogScrollBar flat(nullptr);
    flat.setPalette(colours);
    setUp(styled, height, maximum, page, value);
    setUp(flat, height, maximum, page, value);
    QCOMPARE(flat.sizeHint(), styled.sizeHint());
    const QImage expected = styled.grab().toImage();
    const QImage shown = flat.grab().toImage();
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);
}

void tst_LogScrollBar::thumbStandsWhereItsStyleSheetPutsIt_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("value");
    QTest::newRow("everything shows") << 280 << 0 << 272 << 0;
    QTest::newRow("at the top") << 280 << 2000 << 272 << 0;
    QTest::newRow("one pixel down") << 280 << 2000 << 272 << 1;
    QTest::newRow("in the middle") << 280 << 2000 << 272 << 1000;
    QTest::newRow("one pixel from the end") << 280 << 2000 << 272 << 1999;
    QTest::newRow("at the end") << 280 << 2000 << 272 << 2000;
    QTest::newRow("a page more than the range") << 280 << 100 << 272 << 50;
    QTest::newRow("a range just past the least thumb") << 280 << 2900 << 272 << 1450;
    QTest::newRow("thumb at its least height") << 280 << 50000000 << 272 << 20000000;
    QTest::newRow("the bar's whole range, at its end")
        << 280 << LogScrollBar::limit << 272 << LogScrollBar::limit;
    QTest::newRow("shorter than the thumb's least height") << 20 << 2000 << 12 << 700;
    QTest::newRow("a tall bar") << 1400 << 30000 << 1392 << 12345;
    QTest::newRow("no height") << 0 << 2000 << 1 << 5;
}

// The thumb is worked out, not asked of the sheet: it must stand where the sheet puts it, which
// is where a click or a drag finds it, also after the bar changed its size.
void tst_LogScrollBar::thumbStandsWhereItsStyleSheetPutsIt() {
    QFETCH(int, height);
    QFETCH(int, maximum);
    QFETCH(int, page);
    QFETCH(int, value);
    StyledBar styled;
    LogScrollBar flat(nullptr);
    setUp(flat, 100, 500, 90, 250);
    (void)flat.thumbRect();
    setUp(styled, height, maximum, page, value);
    setUp(flat, height, maximum, page, value);
    QCOMPARE(flat.thumbRect(), styled.thumb());
}

void tst_LogScrollBar::thumbStandsOutFromTheGroove_data() {
    QTest::addColumn<QPalette>("colours");
    QTest::newRow("light, its mid grey too light") << lightPalette();
    QTest::newRow("dark, its mid as dark as its base") << darkPalette();
    QTest::newRow("light, its mid dark enough")
        << palette(Qt::white, QColor(118, 118, 118), Qt::black);
    QTest::newRow("dark, its text dim too")
        << palette(QColor(36, 36, 36), QColor(39, 39, 39), QColor(60, 60, 60));
    QTest::newRow("mid grey, its mid and text the same")
        << palette(QColor(128, 128, 128), QColor(128, 128, 128), QColor(128, 128, 128));
    QTest::newRow("the application's") << QApplication::palette();
}

// What shows on the screen, read back from the pixels: the thumb against the groove.
void tst_LogScrollBar::thumbStandsOutFromTheGroove() {
    QFETCH(QPalette, colours);
    LogScrollBar bar(nullptr);
    bar.setPalette(colours);
    setUp(bar, 280, 2000, 272, 0);
    const QImage shown = bar.grab().toImage();
    const QColor thumb = shown.pixelColor(bar.thumbRect().center());
    const QColor groove = shown.pixelColor(6, 276);
    QVERIFY2(LogScrollBar::contrast(thumb, groove) >= 3.0,
             qPrintable(QStringLiteral("%1 on %2: %3")
                            .arg(thumb.name(), groove.name())
                            .arg(LogScrollBar::contrast(thumb, groove))));
    QCOMPARE(groove, colours.color(QPalette::Base));
    // Where the palette's own mid colour stands out enough, the thumb is that colour.
    if (LogScrollBar::contrast(colours.color(QPalette::Mid), colours.color(QPalette::Base)) >= 3.0)
        QCOMPARE(thumb, colours.color(QPalette::Mid));
}

void tst_LogScrollBar::paintsAgainOnlyWhenTheThumbMoves_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("painted");
    // The bar starts 280 pixels high, showing 272 of 2 272 at the end.
    QTest::newRow("a line added at the end, the thumb moving less than a pixel")
        << Change([](QScrollBar& bar) {
               bar.setRange(0, bar.maximum() + 1);
               bar.setValue(bar.maximum());
           })
        << false;
    // As the log shows a line added: the range grows before the value follows it, which on
    // its own would move the thumb up a pixel.
    QTest::newRow("a line added at the end, as the log shows it") << Change([](QScrollBar& bar) {
        static_cast<LogScrollBar&>(bar).showWindow(2005, 2005, 272, 15);
    }) << false;
    QTest::newRow("the same page step again") << Change([](QScrollBar& bar) {
        bar.setPageStep(bar.pageStep());
        bar.setSingleStep(15);
    }) << false;
    QTest::newRow("many lines added at the end") << Change([](QScrollBar& bar) {
        bar.setRange(0, bar.maximum() * 2);
        bar.setValue(bar.maximum());
    }) << true;
    QTest::newRow("scrolled to the top")
        << Change([](QScrollBar& bar) { bar.setValue(0); }) << true;
    QTest::newRow("a page four times as tall")
        << Change([](QScrollBar& bar) { bar.setPageStep(bar.pageStep() * 4); }) << true;
    QTest::newRow("made shorter") << Change([](QScrollBar& bar) { bar.resize(12, 200); }) << true;
}

void tst_LogScrollBar::paintsAgainOnlyWhenTheThumbMoves() {
    QFETCH(Change, change);
    QFETCH(bool, painted);
    LogScrollBar bar(nullptr);
    setUp(bar, 280, 2000, 272, 2000);
    PaintCount counter;
    bar.installEventFilter(&counter);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTRY_VERIFY(counter.paints > 0);
    // What showing it left to paint.
    QCoreApplication::processEvents();
    // Grabbing paints too.
    const QImage old = bar.grab().toImage();
    const int before = counter.paints;
    change(bar);
    if (painted) {
        QTRY_VERIFY(counter.paints > before);
        QVERIFY(bar.grab().toImage() != old);
    } else {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, before);
        // Unchanged: what a paint now would show is what was shown.
        QCOMPARE(bar.grab().toImage(), old);
    }
}

// The bar's own hit testing is still the style sheet's: a drag of the thumb and a click on the
// track move it as before.
void tst_LogScrollBar::dragsAndPagesAsABarDoes() {
    LogScrollBar bar(nullptr);
    setUp(bar, 280, 2000, 272, 0);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QRect thumb = bar.thumbRect();
    QVERIFY(thumb.height() > 10);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(6, 270));
    QCOMPARE(bar.value(), 272);
    bar.setValue(0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(&bar, thumb.center() + QPoint(0, 40));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 40));
    QVERIFY(bar.value() > 0);
    QCOMPARE(bar.thumbRect(), thumb.translated(0, 40));
}

QTEST_MAIN(tst_LogScrollBar)
#include "tst_logscrollbar.moc"
