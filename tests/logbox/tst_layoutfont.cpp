// SPDX-License-Identifier: GPL-3.0-or-later
// tst_layoutfont: text laid out in the font layoutFont gives shows exactly as in the box's font.
#include "platform/logbox/LayoutFont.h"
#include "platform/toolkit/Window.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

class tst_LayoutFont : public QObject {
    Q_OBJECT

private slots:
    void showsTheTextAsTheBoxFontDoes_data();
    void showsTheTextAsTheBoxFontDoes();
    void leavesOutTheFallbackOnlyWhereItFindsNothing();
};

namespace {

// The log's font: the one its window gives it.
QFont boxFont() {
    return Window(2000, 2000, Window::Frame::Fixed).font();
}

// What a layout of the text in the font draws, glyph by glyph, and the rows it makes.
struct Drawn {
    QList<QString> fonts;
    QList<QList<quint32>> glyphs;
    QList<QList<QPointF>> positions;
    QList<qreal> rowHeights;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

Drawn draw(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Drawn drawn;
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(120);
        row.setPosition(QPointF(0, y));
        y += row.height();
        drawn.rowHeights.append(row.height());
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        drawn.fonts.append(run.rawFont().familyName() + u' ' + run.rawFont().styleName());
        drawn.glyphs.append(run.glyphIndexes());
        drawn.positions.append(run.positions());
    }
    return drawn;
}

} // namespace

void tst_LayoutFont::showsTheTextAsTheBoxFontDoes_data() {
    QTest::addColumn<QString>("text");
    // Which of these a fallback font has depends on the fonts installed: whichever it is, the
    // text must show the same.
    QTest::newRow("latin") << QStringLiteral("Default: hi, are you there?");
    QTest::newRow("cyrillic") << QStringLiteral("Default: привет, ты здесь? да!");
    QTest::newRow("chinese and japanese")
        << QStringLiteral("Default: 你好，你在吗？キャッシュが古いと思います。 :)");
    QTest::newRow("greek, hebrew and arabic") << QStringLiteral("Γειά σου שלום مرحبا ok");
    QTest::newRow("symbols a fallback may have") << QStringLiteral("→ ☺ ♥ ✓ ∑ ≠ ⌘ ĳ");
    QTest::newRow("noncharacters, in no font") << QString::fromUtf16(u"ok \uFDD0\uFDD1 \uFFFE ok");
    QTest::newRow("noncharacter beside chinese") << QString::fromUtf16(u"\uFDD0你好 x");
    QTest::newRow("emoji beyond the first plane")
        << QString::fromUtf8("hi \xf0\x9f\x98\x80 \xf0\x9f\x8e\x89");
    QTest::newRow("lone surrogate") << QString::fromUtf16(u"a\xd800z");
    QTest::newRow("combining marks and joiners")
        << QString::fromUtf16(u"e\u0301 a\u200db \u00ad soft \ufe0f");
    QTest::newRow("long chinese run") << QString(300, QChar(0x4F60));
}

void tst_LayoutFont::showsTheTextAsTheBoxFontDoes() {
    QFETCH(QString, text);
    const QFont font = boxFont();
    QCOMPARE(draw(text, layoutFont(font, text)), draw(text, font));
}

void tst_LayoutFont::leavesOutTheFallbackOnlyWhereItFindsNothing() {
    const QFont font = boxFont();
    // Characters that no font has, among ones the font has: the fallback would find nothing.
    // Windows finds fallback fonts its own way, and the font is left as it is there.
#ifdef Q_OS_WIN
    QCOMPARE(layoutFont(font, QString::fromUtf16(u"ok \uFDD0 ok")), font);
#else
    QVERIFY(layoutFont(font, QString::fromUtf16(u"ok \uFDD0 ok")).styleStrategy() &
            QFont::NoFontMerging);
#endif
    // Nothing lacking: the font as it is.
    QCOMPARE(layoutFont(font, u"ok"), font);
    // A font that merges nothing already is given back as it is.
    QFont alone = font;
    alone.setStyleStrategy(QFont::NoFontMerging);
    QCOMPARE(layoutFont(alone, QString::fromUtf16(u"\uFDD0")), alone);
}

QTEST_MAIN(tst_LayoutFont)
#include "tst_layoutfont.moc"
