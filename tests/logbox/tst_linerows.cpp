// SPDX-License-Identifier: GPL-3.0-or-later
// tst_linerows: a line longer than a segment shows the rows one layout of the whole line has.
#include "platform/logbox/LineRows.h"
#include "platform/logbox/LogText.h"
#include "platform/logbox/LogWindow.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <map>

using namespace Qt::StringLiterals;

class tst_LineRows : public QObject {
    Q_OBJECT

private slots:
    void showsTheRowsOfOneLayout_data();
    void showsTheRowsOfOneLayout();
    void takesItsDirectionFromTheFirstStrongCharacter_data();
    void takesItsDirectionFromTheFirstStrongCharacter();
    void countsCharactersTheFontLacksAsCostlier_data();
    void countsCharactersTheFontLacksAsCostlier();
};

namespace {

QFont testFont() {
    QFont font;
    font.setPixelSize(13);
    return font;
}

struct Row {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Row&, const Row&) = default;
};

char* toString(const Row& row) {
    return qstrdup(QByteArray(QByteArray::number(row.start) + '+' + QByteArray::number(row.length))
                       .constData());
}

// How far the first window from start reaches: as many characters as a row can hold, and no
// more than 1 024 characters of the font's own cost, a character the font lacks costing four
// and a mark or control of direction sixteen, a surrogate pair kept whole.
qsizetype firstWindow(const QString& line, qsizetype start, qsizetype longest) {
    const QRawFont own = QRawFont::fromFont(testFont());
    qsizetype end = start;
    for (qsizetype cost = 0; end < line.size() && end - start < longest && cost < 1024;) {
        const bool pair = line[end].isHighSurrogate() && end + 1 < line.size();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(line[end], line[end + 1]) : line[end].unicode();
        if (end + 1 + pair - start > longest)
            break;
        const bool direction = c == 0x061C || c == 0x200E || c == 0x200F ||
                               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        cost += direction ? 16 : own.supportsCharacter(c) ? 1 + pair : 4;
        end += 1 + pair;
    }
    return end - start;
}

// The rows of the line as one QTextLayout of all of it breaks them, the way a stock text box
// lays out a paragraph; but a row that holds one grapheme cluster longer than the first window
// is cut at the window's end, a row whose first window takes less than a pixel a character is
// cut after the last grapheme cluster that starts in it, a row with as many characters as it has
// pixels is cut after the last grapheme cluster that starts in its first that many characters, or
// inside one cluster after that many characters, keeping a surrogate pair whole, and the rows go on
// from the cut as one layout of the rest of the line breaks them.
QList<Row> rowsOfOneLayout(const QString& line, qsizetype offset, int viewportWidth) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, line);
    const int width = viewportWidth - 2 * LogWindow::margin;
    const qsizetype longest = LineRows::longestRow(width);
    QList<Row> rows;
    for (qsizetype from = 0; from < line.size();) {
        QTextLayout layout(line.sliced(from), testFont());
        layout.setTextOption(option);
        qsizetype tooLong = -1;
        qsizetype cut = -1;
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(width);
            const qsizetype start = from + row.textStart();
            const qsizetype window = firstWindow(line, start, longest);
            clusters.setPosition(start);
            if (start + window < line.size() && row.textLength() >= window &&
                clusters.toNextBoundary() >= start + window) {
                tooLong = start;
                cut = start + window;
                break;
            }
            // A window of one row that takes less than a pixel a character.
            if (start + window < line.size() && row.textLength() >= window) {
                QTextLayout alone(line.mid(start, window), testFont());
                alone.setTextOption(option);
                alone.beginLayout();
                QTextLine only = alone.createLine();
                only.setLineWidth(width);
                const bool one = !alone.createLine().isValid();
                alone.endLayout();
                if (one && only.naturalTextWidth() < qreal(window)) {
                    tooLong = start;
                    clusters.setPosition(start + window);
                    const qsizetype cluster = clusters.toPreviousBoundary();
                    cut = cluster > start ? cluster : start + window;
                    break;
                }
            }
            if (row.textLength() >= longest) {
                tooLong = start;
                break;
            }
            rows.append({offset + start, row.textLength()});
        }
        layout.endLayout();
        if (tooLong < 0)
            break;
        if (cut < 0) {
            qsizetype limit = tooLong + longest;
            if (line[limit].isLowSurrogate() && line[limit - 1].isHighSurrogate())
                --limit;
            clusters.setPosition(limit);
            const qsizetype cluster = clusters.toPreviousBoundary();
            cut = cluster > tooLong ? cluster : limit;
        }
        from = cut;
        rows.append({offset + tooLong, from - tooLong});
    }
    return rows;
}

QString repeatedTo(QStringView unit, qsizetype length) {
    QString text;
    while (text.size() < length)
        text += unit;
    return text;
}

} // namespace

void tst_LineRows::showsTheRowsOfOneLayout_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("endFirst");
    // Added in parts of this many characters while its end shows, or all at once.
    QTest::addColumn<int>("part");
    // Laid out in slices that end at once, one layout each, or all when asked.
    QTest::addColumn<bool>("sliced");
    // The viewport's width.
    QTest::addColumn<int>("width");
    // Each run is shown as it is, scrolled through from its start, and ten times over with its
    // end shown first.
    const struct {
        const char* name;
        QString line;
        bool tenTimes;
    } runs[] = {
        {"one letter", QString(3000, u'x'), true},
        {"words", repeatedTo(u"the quick brown fox jumps over the lazy dog ", 3000), true},
        {"CJK", repeatedTo(u"我们今天在这里说话，你好吗？日本語の文章は空白なしで書かれる。", 3000),
         true},
        {"Thai", repeatedTo(u"ภาษาไทยเขียนติดกันโดยไม่มีช่องว่างระหว่างคำ", 3000), true},
        // Ten of these make one row of ten letters in one layout, too long a row for the log.
        {"combining marks on one base letter", u'a' + QString(3000, QChar(0x0301)), false},
        {"letters each with two marks", repeatedTo(u"e\u0301\u0323", 3000), true},
        // One layout of a line shapes a run without spaces in items of at most 4 096
        // characters, and a family cut there is shaped as its parts, wider than whole; the
        // rows of a window shape it whole. Only a line shorter than that is compared.
        {"emoji families joined by ZWJ",
         repeatedTo(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 3000), false},
        {"flags", repeatedTo(u"\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5\U0001F1E7\U0001F1F7", 3000),
         true},
        {"Hebrew and Latin", repeatedTo(u"שלום world עולם hello ", 3000), true},
        {"Latin then Hebrew", u"hi " + repeatedTo(u"שלום עולם ", 3000), true},
        // Rows too long for one layout of the log: each is cut, and the cut shows.
        {"one cluster longer than a row can be", u'a' + QString(10000, QChar(0x0301)), false},
        {"a chain of joiners", u"\U0001F44D" + QString(10000, QChar(0x200D)), false},
        {"marks outside the first plane", u'a' + repeatedTo(u"\U0001D167", 10000), false},
        {"leading jamo, one cluster", QString(10000, QChar(0x1100)), false},
        {"zero-width spaces", QString(10000, QChar(0x200B)), false},
        // Clusters of characters the font lacks, cut after fewer of them.
        {"variation selectors on one letter", u'a' + QString(10000, QChar(0xFE0F)), false},
        {"leading jamo after right-to-left marks", repeatedTo(u"\u200F\u1100", 10000), false},
        {"isolates and embeddings nested deep",
         QString(u"\u2067\u202B"_s.repeated(3000) + u"hello" + u"\u202C\u2069"_s.repeated(3000)),
         false},
    };
    for (const auto& run : runs) {
        QTest::addRow("%s, scrolled down from its start", run.name)
            << run.line << false << 0 << false << 300;
        // The end shows before the rows before it are found, then they are.
        if (run.tenTimes)
            QTest::addRow("%s ten times, its end shown first", run.name)
                << run.line.repeated(10) << true << 0 << false << 300;
    }
    QTest::newRow("one cluster longer than a row can be, its end shown first")
        << QString(u'a' + QString(10000, QChar(0x0301))) << true << 0 << false << 300;
    QTest::newRow("one letter added 700 at a time while shown")
        << QString(5000, u'x') << true << 700 << false << 300;
    QTest::newRow("letters with five marks added 1000 at a time while shown")
        << repeatedTo(u"e\u0301\u0323\u0308\u0330\u0345", 12000) << true << 1000 << false << 300;
    QTest::newRow("CJK added 333 at a time while shown")
        << repeatedTo(u"我们今天在这里说话，你好吗？", 5000) << true << 333 << false << 300;
    QTest::newRow("words ten times, its end shown first, in slices")
        << repeatedTo(u"the quick brown fox jumps over the lazy dog ", 30000) << true << 0 << true
        << 300;
    QTest::newRow("leading jamo, its end shown first, in slices")
        << QString(10000, QChar(0x1100)) << true << 0 << true << 300;
    // In a wide viewport a window of 1 024 letters is one row: it grows unless it takes less
    // than a pixel a character.
    const struct {
        const char* name;
        QString line;
    } wide[] = {
        {"words", repeatedTo(u"the quick brown fox jumps over the lazy dog ", 30000)},
        {"CJK",
         repeatedTo(u"我们今天在这里说话，你好吗？日本語の文章は空白なしで書かれる。", 30000)},
        {"narrow letters", repeatedTo(u"il.", 30000)},
        {"zero-width spaces", QString(10000, QChar(0x200B))},
        {"zero-width spaces, then letters",
         QString(QString(1500, QChar(0x200B)) + repeatedTo(u"abc ", 3000))},
        {"one cluster longer than a row can be", u'a' + QString(10000, QChar(0x0301))},
        {"leading jamo, one cluster", QString(10000, QChar(0x1100))},
    };
    for (const auto& run : wide)
        QTest::addRow("%s, 1500 wide", run.name) << run.line << true << 0 << false << 1500;
    QTest::newRow("letters with five marks added 1000 at a time while shown, in slices")
        << repeatedTo(u"e\u0301\u0323\u0308\u0330\u0345", 12000) << true << 1000 << true << 300;
}

void tst_LineRows::showsTheRowsOfOneLayout() {
    QFETCH(QString, line);
    QFETCH(bool, endFirst);
    QFETCH(int, part);
    QFETCH(bool, sliced);
    QFETCH(int, width);
    const QSize viewport(width, 200);
    LogText text;
    LogWindow window(text);
    // Each step in a slice of its own that is over before it begins: one layout each.
    const auto slice = [&] {
        if (sliced)
            window.beginSlice(QDeadlineTimer(0));
    };
    // Settles and lays out what shows until no slice leaves anything for the next.
    const auto settle = [&] {
        for (bool more = true; more;) {
            slice();
            window.settle();
            slice();
            window.layOutShown(0, viewport.height());
            slice();
            more = window.layOutAhead();
            slice();
            // A settle in a slice already over may leave what shows for the next one.
            more = window.settle() || more || window.rowsPending();
        }
    };
    window.setFont(testFont());
    window.setSize(viewport);
    window.textReset();
    // The line starts in the middle of a segment, after a short one.
    const QString before = u"Blue: hello\r\n"_s;
    if (part == 0) {
        window.textAppended(text.append({before, line}));
    } else {
        window.textAppended(text.append(before));
        for (qsizetype i = 0; i < line.size(); i += part) {
            window.textAppended(text.append(
                QStringView(line).sliced(i).first(std::min<qsizetype>(part, line.size() - i))));
            window.followEnd();
            settle();
        }
    }
    QVERIFY(text.segmentCount() >= 3);
    if (endFirst) {
        window.followEnd();
        settle();
        // Its end shows at the bottom, with no room left below it.
        slice();
        const QRect end = window.characterRect(text.size() - 1);
        QVERIFY2(window.maximum() == 0 ||
                     (end.bottom() < viewport.height() &&
                      end.bottom() >= viewport.height() - LogWindow::margin - 2),
                 qPrintable(u"the end's bottom at %1"_s.arg(end.bottom())));
    }
    std::map<qsizetype, qsizetype> shown;
    window.scrollTo(0);
    for (;;) {
        settle();
        // The rows lie one below the other, each where the one above ends.
        qreal below = -1;
        slice();
        window.forEachShownLine(
            0, viewport.height(), [&](QTextLayout& layout, const LogText::Piece& piece, int y) {
                // No layout holds more than a segment's rows and the longest row after them.
                QVERIFY(layout.text().size() <=
                        LogText::maxSegmentCharacters +
                            LineRows::longestRow(viewport.width() - 2 * LogWindow::margin));
                for (int i = 0; i < layout.lineCount(); ++i) {
                    const QTextLine row = layout.lineAt(i);
                    if (below >= 0)
                        QVERIFY2(std::abs(y + row.y() - below) < 1,
                                 qPrintable(u"row at %1 below %2"_s.arg(y + row.y()).arg(below)));
                    below = y + row.y() + row.height();
                    shown[piece.start + row.textStart()] = row.textLength();
                }
            });
        // All of it was laid out: nothing was left for a later slice.
        QVERIFY(!window.layOutAhead());
        if (window.top() >= window.maximum())
            break;
        window.scrollTo(window.top() + viewport.height() / 2);
    }
    QList<Row> rows;
    for (const auto& [start, length] : shown) {
        if (start >= qsizetype(before.size()))
            rows.append({start, length});
    }
    QCOMPARE(rows, rowsOfOneLayout(line, before.size(), viewport.width()));
}

void tst_LineRows::takesItsDirectionFromTheFirstStrongCharacter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("Latin") << u"hello שלום"_s << Qt::LeftToRight;
    QTest::newRow("Hebrew") << u"שלום hello"_s << Qt::RightToLeft;
    QTest::newRow("Arabic after digits") << u"123 مرحبا hello"_s << Qt::RightToLeft;
    QTest::newRow("a strong character past the first part")
        << QString(QString(5000, u'1') + u"שלום"_s) << Qt::RightToLeft;
    QTest::newRow("no strong character") << u"123 456"_s << Qt::LeftToRight;
    QTest::newRow("outside the first plane") << u"\U00010900 hello"_s << Qt::RightToLeft;
}

void tst_LineRows::takesItsDirectionFromTheFirstStrongCharacter() {
    QFETCH(QString, line);
    QFETCH(Qt::LayoutDirection, direction);
    LogText text;
    text.append({u"x\r\n"_s, line, u"\r\nשלום"_s});
    QCOMPARE(LineRows::baseDirection(text, {3, 3 + line.size()}), direction);
}

void tst_LineRows::countsCharactersTheFontLacksAsCostlier_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("within");
    QTest::addColumn<qsizetype>("beyond");
    // A budget of 4 096 reaches as far into each as that many characters of the font's own.
    QTest::newRow("letters the font has") << u"x"_s << qsizetype(4096) << qsizetype(4097);
    QTest::newRow("leading jamo") << u"\u1100"_s << qsizetype(1024) << qsizetype(1025);
    QTest::newRow("emoji outside the first plane, a pair each")
        << u"\U0001F44D"_s << qsizetype(2048) << qsizetype(2050);
    QTest::newRow("letters and jamo in turn") << u"x\u1100"_s << qsizetype(1638) << qsizetype(1640);
    // A mark of direction starts a run of its own, as costly as sixteen letters.
    QTest::newRow("letters and right-to-left marks in turn")
        << u"x\u200F"_s << qsizetype(480) << qsizetype(482);
}

void tst_LineRows::countsCharactersTheFontLacksAsCostlier() {
    QFETCH(QString, unit);
    QFETCH(qsizetype, within);
    QFETCH(qsizetype, beyond);
    const QRawFont own = QRawFont::fromFont(testFont());
    if (own.supportsCharacter(0x1100) || own.supportsCharacter(0x1F44D))
        QSKIP("the test font has the characters that would need its fallback");
    LogText text;
    const QString line = repeatedTo(unit, 20000);
    text.append({u"x\r\n"_s, line});
    const LogText::Piece piece{3, 3 + line.size()};
    constexpr qsizetype budget = 4096;
    {
        LineRows rows(text, piece, testFont(), 500);
        QVERIFY(!rows.reach(piece.start + beyond, budget));
        QCOMPARE(rows.known(), piece.start);
        QVERIFY(rows.reach(piece.start + within, budget));
        QVERIFY(rows.known() >= piece.start + within);
    }
    // A catch-up lays out about as much, each time.
    LineRows rows(text, piece, testFont(), 500);
    const qsizetype laid = rows.advance(budget);
    QVERIFY2(laid >= within && laid < within + LineRows::longestRow(500),
             qPrintable(u"%1 characters"_s.arg(laid)));
}

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    tst_LineRows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linerows.moc"
