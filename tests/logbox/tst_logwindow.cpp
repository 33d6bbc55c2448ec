// SPDX-License-Identifier: GPL-3.0-or-later
// tst_logwindow: the window onto the log's text, with no widget: what shows, where, and what is
// selected.
#include "platform/logbox/LogScrollBar.h"
#include "platform/logbox/LogText.h"
#include "platform/logbox/LogWindow.h"

#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// A question asked of the window about a position of its text.
using Query = std::function<void(const LogWindow&, qsizetype)>;
Q_DECLARE_METATYPE(Query)
// How the work the window is asked for next begins: in a slice, or in none.
using Begin = std::function<void(LogWindow&)>;
Q_DECLARE_METATYPE(Begin)

class tst_LogWindow : public QObject {
    Q_OBJECT

private slots:
    void appendsWhileFollowingTheEnd_data();
    void appendsWhileFollowingTheEnd();
    void linesAddedOneByOneShowAsAllAtOnce_data();
    void linesAddedOneByOneShowAsAllAtOnce();
    void jumpsIntoAMillionLines_data();
    void jumpsIntoAMillionLines();
    void reachesAllOfATallLogFromTheBar_data();
    void reachesAllOfATallLogFromTheBar();
    void rewrapsWhenResized_data();
    void rewrapsWhenResized();
    void selectsAcrossSegments_data();
    void selectsAcrossSegments();
    void askingLaysNothingOut_data();
    void askingLaysNothingOut();
    void laysOutWhatItsSliceHolds_data();
    void laysOutWhatItsSliceHolds();

private:
    struct Shown;
    std::unique_ptr<Shown> m_million;
};

// A log and its window, in a viewport of a given size.
struct tst_LogWindow::Shown {
    LogText text;
    LogWindow window{text};

    explicit Shown(QSize size, int pixelSize = 13) {
        QFont font;
        font.setPixelSize(pixelSize);
        window.setFont(font);
        window.setSize(size);
        window.textReset();
        window.settle();
    }
    // As the chat window adds a line: the caret goes to the end, and the end into view.
    void add(QStringView added) {
        window.textAppended(text.append(added));
        window.placeCaret(text.size(), text.size());
        window.followEnd();
        window.settle();
    }
    // Where a character shows and which one shows at a point, laid out first as the box does.
    QRect rectOf(qsizetype position) {
        window.layOutAround(position);
        return window.characterRect(position);
    }
    qsizetype positionAt(QPoint point) {
        window.layOutAt(point);
        return window.positionAt(point);
    }
    // Every line that shows, with the viewport row of its top, in the order visited.
    QList<std::pair<LogText::Piece, int>> shownLines() {
        QList<std::pair<LogText::Piece, int>> lines;
        window.layOutShown(0, window.size().height());
        window.forEachShownLine(0, window.size().height(),
                                [&](QTextLayout&, const LogText::Piece& piece, int y) {
                                    lines.append({piece, y});
                                });
        return lines;
    }
    // The rows that show lie one below the other, from the viewport's top to its bottom or
    // the text's end, and points map back to the characters shown there.
    void verifyShownInOrder() {
        const auto lines = shownLines();
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.front().second <= LogWindow::margin,
                 qPrintable(QString::number(lines.front().second)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QVERIFY(lines[i].second > lines[i - 1].second);
            QCOMPARE(text.caretPosition(lines[i - 1].first.end + 1), lines[i].first.start);
        }
        for (const auto& [piece, y] : lines) {
            const QRect at = rectOf(piece.start);
            QCOMPARE(at.top(), y);
            QCOMPARE(positionAt(QPoint(at.left() + 1, at.center().y())), piece.start);
        }
    }
};

namespace {

// A slice that no step of a test outlasts.
constexpr int minute = 60'000;

QString numbered(int from, int count) {
    QString lines;
    for (int i = from; i < from + count; ++i)
        lines += QStringLiteral("\r\nline %1").arg(i, 7, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

void tst_LogWindow::appendsWhileFollowingTheEnd_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("scrolledToTop");
    QStringList oneByOne;
    for (int i = 0; i < 300; ++i)
        oneByOne.append(numbered(i, 1));
    QTest::newRow("chat lines one at a time") << oneByOne << false;
    QTest::newRow("one delivery of many lines") << QStringList{numbered(0, 3000)} << false;
    QTest::newRow("a run longer than a segment")
        << QStringList{numbered(0, 40), u"\r\n" + QString(5000, u'w')} << false;
    QTest::newRow("a line grown by later parts")
        << QStringList{numbered(0, 40), QStringLiteral("\r\nab"), QString(300, u'c'),
                       QStringLiteral(" dd")}
        << false;
    QTest::newRow("scrolled to the top, it stays there") << oneByOne << true;
}

void tst_LogWindow::appendsWhileFollowingTheEnd() {
    QFETCH(QStringList, added);
    QFETCH(bool, scrolledToTop);
    Shown shown(QSize(300, 200));
    shown.add(numbered(0, 100));
    if (scrolledToTop) {
        shown.window.scrollTo(0);
        shown.window.settle();
        QVERIFY(!shown.window.following());
    }
    for (const QString& part : added) {
        shown.window.textAppended(shown.text.append(part));
        shown.window.settle();
        if (scrolledToTop) {
            QCOMPARE(shown.window.top(), 0);
            QCOMPARE(shown.positionAt(QPoint(LogWindow::margin, LogWindow::margin)), 0);
            continue;
        }
        QVERIFY(shown.window.following());
        QCOMPARE(shown.window.top(), shown.window.maximum());
        const QRect end = shown.rectOf(shown.text.size() - 1);
        QVERIFY2(end.top() >= 0 && end.bottom() < 200 - LogWindow::margin + 1,
                 qPrintable(
                     QStringLiteral("last character at %1..%2").arg(end.top()).arg(end.bottom())));
    }
    shown.verifyShownInOrder();
}

void tst_LogWindow::linesAddedOneByOneShowAsAllAtOnce_data() {
    QTest::addColumn<QStringList>("added");
    QStringList chat;
    for (int i = 0; i < 150; ++i)
        chat.append(QStringLiteral("\r\nBlue: line %1").arg(i));
    QTest::newRow("chat lines past several segments") << chat;
    QTest::newRow("a CR at the end, then its LF")
        << QStringList{u"\r\nab\r"_s, u"\nc"_s, u"\r\nd\r"_s, u"\n"_s, u"\r\ne"_s};
    QTest::newRow("a lone CR, then a line") << QStringList{u"\r\nab\r"_s, u"\rc"_s, u"\rd"_s};
    QTest::newRow("lone LFs and empty lines")
        << QStringList{u"\nx"_s, u"\n"_s, u"\n"_s, u"\ny"_s, u"\r\n"_s, u"\nz"_s};
    QTest::newRow("a line that goes on")
        << QStringList{u"\r\nab"_s, u"cd"_s, u"\r\nef"_s, u" gh"_s, u"\r\nij"_s};
    QStringList wrapping;
    for (int i = 0; i < 30; ++i)
        wrapping.append(u"\r\n"_s + QStringLiteral("word ").repeated(i % 7 * 5 + 1));
    QTest::newRow("lines of several rows") << wrapping;
    QTest::newRow("a run longer than a segment among short lines")
        << QStringList{u"\r\na"_s, u"\r\n"_s + QString(5000, u'w'), u"\r\nb"_s, u"\r\nc"_s};
}

// A line added to a segment already laid out lays out only what is new; what then shows, and
// where, is what a window given all of the text at once shows.
void tst_LogWindow::linesAddedOneByOneShowAsAllAtOnce() {
    QFETCH(QStringList, added);
    Shown oneByOne(QSize(300, 200));
    for (const QString& part : added)
        oneByOne.add(part);
    Shown atOnce(QSize(300, 200));
    atOnce.add(added.join(QString()));
    // Every segment laid out in both: a long line's rows scrolled past are otherwise estimated.
    for (Shown* shown : {&oneByOne, &atOnce}) {
        for (qsizetype k = 0; k < shown->text.segmentCount(); ++k)
            (void)shown->rectOf(shown->text.segmentStart(k));
        shown->window.followEnd();
        shown->window.settle();
    }
    QCOMPARE(oneByOne.text.text(), atOnce.text.text());
    QCOMPARE(oneByOne.window.contentHeight(), atOnce.window.contentHeight());
    QCOMPARE(oneByOne.window.top(), atOnce.window.top());
    QCOMPARE(oneByOne.shownLines(), atOnce.shownLines());
    oneByOne.verifyShownInOrder();
    for (qsizetype at = 0; at <= atOnce.text.size(); at = atOnce.text.lineEnd(at) + 1)
        QCOMPARE(oneByOne.rectOf(at), atOnce.rectOf(at));
}

void tst_LogWindow::jumpsIntoAMillionLines_data() {
    QTest::addColumn<double>("fraction");
    QTest::newRow("the middle") << 0.5;
    QTest::newRow("a quarter down") << 0.25;
    QTest::newRow("near the end") << 0.999;
    QTest::newRow("the top") << 0.0;
    QTest::newRow("the end") << 1.0;
}

void tst_LogWindow::jumpsIntoAMillionLines() {
    QFETCH(double, fraction);
    constexpr int count = 1'000'000;
    if (!m_million) {
        m_million = std::make_unique<Shown>(QSize(400, 300));
        for (int i = 0; i < count; i += 10'000)
            m_million->add(numbered(i, 10'000));
    }
    Shown& shown = *m_million;
    shown.window.scrollTo(qint64(fraction * double(shown.window.maximum())));
    shown.window.settle();
    QCOMPARE(shown.window.following(), fraction == 1.0);
    shown.verifyShownInOrder();
    // Every line is one row: the line at the top is as far down the text as the window is.
    const qsizetype atTop = shown.positionAt(QPoint(LogWindow::margin, LogWindow::margin));
    const int line = shown.text.mid(shown.text.lineStart(atTop) + 5, 7).toInt();
    QVERIFY2(std::abs(double(line) / count - fraction) < 0.001, qPrintable(QString::number(line)));
    if (fraction == 1.0) {
        const QRect last = shown.rectOf(shown.text.size() - 1);
        QVERIFY(last.bottom() < 300);
        QCOMPARE(shown.text.mid(shown.text.lineStart(shown.text.size()), 12),
                 QStringLiteral("line 0999999"));
    }
}

void tst_LogWindow::reachesAllOfATallLogFromTheBar_data() {
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("barFraction");
    // A million one-character lines: 15 M pixels at 13 pixels a row, past 2^32 at 3 000.
    QTest::newRow("short: the bar counts pixels") << 13 << 0.5;
    QTest::newRow("tall: the bar's end") << 3000 << 1.0;
    QTest::newRow("tall: the bar's middle") << 3000 << 0.5;
    QTest::newRow("tall: a quarter down") << 3000 << 0.25;
    QTest::newRow("tall: the top") << 3000 << 0.0;
}

void tst_LogWindow::reachesAllOfATallLogFromTheBar() {
    QFETCH(int, pixelSize);
    QFETCH(double, barFraction);
    constexpr int count = 1'000'000;
    Shown shown(QSize(400, 300), pixelSize);
    shown.add(u"\nx"_s.repeated(count));
    LogWindow& window = shown.window;
    const bool tall = window.maximum() > std::numeric_limits<int>::max();
    QCOMPARE(tall, pixelSize > 13);
    // The bar shows the window as LogScrollBar maps it.
    const auto barMaximum = [&] {
        return LogScrollBar::rangeFor(window.maximum());
    };
    const auto barValue = [&] {
        return LogScrollBar::valueFor(window.top(), window.maximum());
    };
    QVERIFY(barMaximum() <= LogScrollBar::limit);
    QCOMPARE(barValue(), barMaximum()); // it follows the end
    const int value = int(barFraction * barMaximum());
    window.scrollTo(LogScrollBar::topFor(value, window.maximum()));
    QCOMPARE(barValue(), value);
    if (!tall)
        QCOMPARE(window.top(), value);
    // The thumb stands as far down the bar as the window is down the text, also once what
    // shows has been laid out and its height is no longer estimated.
    window.settle();
    QVERIFY(std::abs(double(window.top()) / double(window.maximum()) - barFraction) < 1e-3);
    QVERIFY(std::abs(double(barValue()) / barMaximum() - barFraction) < 1e-3);
    QCOMPARE(window.following(), barFraction == 1.0);
    // The line at the top is as far down the lines, and the last one can be shown.
    const qsizetype atTop = shown.positionAt(QPoint(LogWindow::margin, LogWindow::margin));
    QVERIFY2(std::abs(double(atTop / 2) / count - barFraction) < 1e-3,
             qPrintable(QString::number(atTop)));
    if (barFraction == 1.0) {
        const QRect last = shown.rectOf(shown.text.size() - 1);
        QVERIFY2(last.bottom() >= 0 && last.bottom() < 300,
                 qPrintable(QString::number(last.bottom())));
    }
    // A step of the bar moves the text by about a row, never by nothing.
    window.scrollTo(0);
    window.scrollTo(LogScrollBar::topFor(
        LogScrollBar::stepFor(window.rowHeight(), window.maximum()), window.maximum()));
    QVERIFY(window.top() > 0);
    QVERIFY(window.top() < 2 * window.rowHeight());
}

void tst_LogWindow::rewrapsWhenResized_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("narrower, scrolled up") << 400 << 150 << true;
    QTest::newRow("wider, scrolled up") << 150 << 600 << true;
    QTest::newRow("narrower, following the end") << 400 << 120 << false;
    QTest::newRow("wider, following the end") << 120 << 500 << false;
}

void tst_LogWindow::rewrapsWhenResized() {
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, scrolledUp);
    Shown shown(QSize(before, 250));
    QString chat;
    for (int i = 0; i < 2000; ++i)
        chat += u"\r\nBlue: " + QString(QStringLiteral("word ")).repeated(i % 13);
    shown.add(chat);
    if (scrolledUp) {
        shown.window.scrollTo(shown.window.maximum() / 3);
        shown.window.settle();
    }
    const qsizetype topSegment =
        shown.text.segmentAt(shown.positionAt(QPoint(LogWindow::margin, LogWindow::margin)));
    shown.window.setSize(QSize(after, 250));
    shown.window.rewrap();
    shown.window.settle();
    if (scrolledUp) {
        QVERIFY(!shown.window.following());
        const qsizetype atTop = shown.positionAt(QPoint(LogWindow::margin, LogWindow::margin));
        QCOMPARE(shown.text.segmentAt(atTop), topSegment);
        QCOMPARE(shown.text.lineStart(atTop), shown.text.segmentStart(topSegment));
    } else {
        QVERIFY(shown.window.following());
        QCOMPARE(shown.window.top(), shown.window.maximum());
        QVERIFY(shown.rectOf(shown.text.size() - 1).bottom() < 250);
    }
    shown.verifyShownInOrder();
    // What shows is laid out at the new width.
    bool wrapped = false;
    for (const auto& [piece, y] : shown.shownLines()) {
        for (qsizetype i = piece.start; i < piece.end; ++i) {
            const QRect at = shown.rectOf(i);
            QVERIFY2(at.right() <= after - LogWindow::margin, qPrintable(QString::number(i)));
            wrapped = wrapped || at.top() > y;
        }
    }
    // Whether the longest line fits depends on the machine's fonts, not on the window.
    const int longest =
        QFontMetrics(shown.window.font())
            .horizontalAdvance(u"Blue: " + QStringLiteral("word ").repeated(11) + u"word");
    QCOMPARE(wrapped, longest > after - 2 * LogWindow::margin);
}

void tst_LogWindow::selectsAcrossSegments_data() {
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("selected");
    // Lines of 14 characters with their CR LF: "\r\nline 0000000", "\r\nline 0000001", ...; a
    // segment holds 64 of them.
    const qsizetype line = 14;
    QTest::newRow("forwards across three segments")
        << 10 * line + 2 << 150 * line + 6 << QString(numbered(10, 140).mid(2) + u"\r\nline");
    QTest::newRow("backwards, the same")
        << 150 * line + 6 << 10 * line + 2 << QString(numbered(10, 140).mid(2) + u"\r\nline");
    QTest::newRow("past the end clamps to the end")
        << 199 * line << 999'999 * line << numbered(199, 1);
    QTest::newRow("before the start clamps to the start")
        << qsizetype(-5) << qsizetype(2) << QStringLiteral("\r\n");
    QTest::newRow("nothing") << 70 * line << 70 * line << QString();
}

void tst_LogWindow::selectsAcrossSegments() {
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, caret);
    QFETCH(QString, selected);
    Shown shown(QSize(400, 300));
    shown.add(numbered(0, 200));
    QVERIFY(shown.text.segmentCount() >= 3);
    shown.window.placeCaret(anchor, caret);
    const qsizetype from = shown.window.selectionStart();
    const qsizetype to = shown.window.selectionEnd();
    QCOMPARE(shown.text.mid(from, to - from), selected);
    QCOMPARE(shown.window.hasSelection(), !selected.isEmpty());
    QCOMPARE(shown.window.caret(), std::clamp<qsizetype>(caret, 0, shown.text.size()));
    // Each line shows selected exactly the characters of it that are in the selected text.
    QString painted;
    for (qsizetype s = 0; s < shown.text.segmentCount(); ++s) {
        for (const LogText::Piece& piece : shown.text.pieces(s)) {
            const auto [start, length] = shown.window.selectionIn(piece);
            painted += shown.text.mid(piece.start + start, length);
        }
    }
    QCOMPARE(painted, QString(selected).remove(u"\r\n"_s));
}

void tst_LogWindow::askingLaysNothingOut_data() {
    QTest::addColumn<Query>("query");
    QTest::addColumn<QString>("where");
    const auto pointOf = [](const LogWindow& window, qsizetype position) {
        return QPoint(LogWindow::margin + 1,
                      int(window.lineTop(position) + LogWindow::margin - window.top() + 1));
    };
    const QList<std::pair<const char*, Query>> queries{
        {"characterRect",
         [](const LogWindow& w, qsizetype at) {
             (void)w.characterRect(at);
         }},
        {"rowAt",
         [](const LogWindow& w, qsizetype at) {
             (void)w.rowAt(at);
         }},
        {"lineTop",
         [](const LogWindow& w, qsizetype at) {
             (void)w.lineTop(at);
         }},
        {"positionAt",
         [pointOf](const LogWindow& w, qsizetype at) {
             (void)w.positionAt(pointOf(w, at));
         }},
        {"shownRange",
         [](const LogWindow& w, qsizetype) {
             (void)w.shownRange();
         }},
        {"forEachShownLine",
         [](const LogWindow& w, qsizetype) {
             w.forEachShownLine(0, w.size().height(), [](auto&&...) {});
         }},
    };
    for (const auto& [name, query] : queries) {
        for (const char* where : {"shown", "above, estimated", "inside a long line, estimated"})
            QTest::addRow("%s, %s", name, where) << query << QString::fromLatin1(where);
    }
}

// What the window says shows and where is asked of what is laid out: asking lays nothing out
// and moves no height, wherever it asks.
void tst_LogWindow::askingLaysNothingOut() {
    QFETCH(Query, query);
    QFETCH(QString, where);
    Shown shown(QSize(300, 200));
    shown.add(QString(numbered(0, 1000) + u"\r\n" + QString(20000, u'w') + numbered(1000, 1000)));
    const LogText& text = shown.text;
    const qsizetype longLine = text.lineStart(numbered(0, 1000).size() + 2);
    const qsizetype position = where == u"shown"              ? text.size() - 3
                               : where == u"above, estimated" ? 100 * 14 + 5
                                                              : longLine + 10000;
    const LogWindow& window = shown.window;
    const auto state = [&] {
        QList<qint64> tops{window.contentHeight(), window.top(), window.maximum(),
                           qint64(window.layoutsMade()), window.settled()};
        for (qsizetype k = 0; k < text.segmentCount(); k += 7)
            tops.append(window.lineTop(text.segmentStart(k)));
        return tops;
    };
    const QList<qint64> before = state();
    query(window, position);
    QCOMPARE(state(), before);
}

void tst_LogWindow::laysOutWhatItsSliceHolds_data() {
    QTest::addColumn<Begin>("begin");
    // How many pieces it lays out before it leaves the rest for later, -1 for all that show.
    QTest::addColumn<int>("laid");
    QTest::newRow("no slice") << Begin([](LogWindow&) {}) << -1;
    QTest::newRow("a slice with time left")
        << Begin([](LogWindow& w) { w.beginSlice(QDeadlineTimer(minute)); }) << -1;
    QTest::newRow("a slice already over, at least one")
        << Begin([](LogWindow& w) { w.beginSlice(QDeadlineTimer(0)); }) << 1;
    QTest::newRow("going on with time left")
        << Begin([](LogWindow& w) { w.continueSlice(QDeadlineTimer(minute), true); }) << -1;
    QTest::newRow("going on, over, after work")
        << Begin([](LogWindow& w) { w.continueSlice(QDeadlineTimer(0), true); }) << 0;
    QTest::newRow("going on, over, before any work")
        << Begin([](LogWindow& w) { w.continueSlice(QDeadlineTimer(0), false); }) << 1;
}

// What a jump to the top lays out as the window settles is bounded by its slice: a slice
// that is over lays out one piece, or none where the work it goes on with laid out anything
// already, and what it leaves is pending; otherwise all that shows is laid out.
void tst_LogWindow::laysOutWhatItsSliceHolds() {
    QFETCH(Begin, begin);
    QFETCH(int, laid);
    Shown shown(QSize(300, 200));
    shown.add(numbered(0, 5000));
    LogWindow& window = shown.window;
    window.scrollTo(0);
    const quint64 before = window.layoutsMade();
    begin(window);
    window.settle();
    const auto made = int(window.layoutsMade() - before);
    if (laid < 0) {
        QVERIFY2(made > 1, qPrintable(QString::number(made)));
        QVERIFY(!window.rowsPending());
    } else {
        QCOMPARE(made, laid);
        QVERIFY(window.rowsPending());
    }
    // What it left is laid out by the slices after it.
    window.beginSlice(QDeadlineTimer(minute));
    while (window.layOutAhead())
        window.settle();
    QVERIFY(!window.rowsPending());
    shown.verifyShownInOrder();
}

int main(int argc, char* argv[]) {
    // A plain GUI application: the window needs fonts, and no widget.
    QGuiApplication app(argc, argv);
    tst_LogWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logwindow.moc"
