// SPDX-License-Identifier: GPL-3.0-or-later
// Which deliveries that are no message go on with the peer's last line.
#include "chat/ContinuationRule.h"

#include <QTest>

#include <optional>

// Checks when ContinuationRule takes a delivery as the rest of the peer's last line, giving back
// that line's kind, or nothing. A table tries single deliveries after one line, varying the gap,
// the round trip, the text and the last kind; a second test follows one rule object through
// several lines and a reset. Times are passed in rather than read from a clock, so the limits can
// be hit to the millisecond.
Q_DECLARE_METATYPE(MessageKind)
Q_DECLARE_METATYPE(std::optional<MessageKind>)

using namespace std::chrono_literals;

namespace {

// Typed as the optional itself, so it can be streamed into the table and compared directly with
// what continues returns.
const std::optional<MessageKind> none;

} // namespace

// The rule, with the time and the round trip given.
class tst_ContinuationRule : public QObject {
    Q_OBJECT

private slots:
    void restOfAStalledLine_data();
    void restOfAStalledLine();
    void aNewConversationHasNothingBefore();
};

void tst_ContinuationRule::restOfAStalledLine_data() {
    QTest::addColumn<MessageKind>("last");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("roundTripMs");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<std::optional<MessageKind>>("expected");

    const auto say = std::optional(MessageKind::Say);
    QTest::newRow("rest of a say, at once")
        << MessageKind::Say << 30 << 1 << QStringLiteral("hello") << say;
    QTest::newRow("rest of an action") << MessageKind::Action << 30 << 1 << QStringLiteral("waves")
                                       << std::optional(MessageKind::Action);
    // Four round trips of 1 ms would allow only 4 ms, so on a short link the limit is a full
    // second, with 1000 ms still inside and 1001 outside.
    QTest::newRow("a second on a short link")
        << MessageKind::Say << 1000 << 1 << QStringLiteral("hello") << say;
    QTest::newRow("past a second on a short link")
        << MessageKind::Say << 1001 << 1 << QStringLiteral("hello") << none;
    // Here four round trips are longer than a second: 4 * 600 = 2400 ms is the last gap accepted.
    QTest::newRow("four round trips of a far link")
        << MessageKind::Say << 2400 << 600 << QStringLiteral("hello") << say;
    QTest::newRow("past four round trips of a far link")
        << MessageKind::Say << 2401 << 600 << QStringLiteral("hello") << none;
    // A round trip of 0 stands for unknown and leaves the one-second limit in force.
    QTest::newRow("round trip unknown")
        << MessageKind::Say << 900 << 0 << QStringLiteral("x") << say;
    QTest::newRow("a message of its own is judged by its kind")
        << MessageKind::Say << 30 << 1 << QStringLiteral("Shi") << none;
    // Text that can be read as a message by its first letter is never joined to the last line,
    // even when it comes at once.
    QTest::newRow("a rest beginning with n is a rename")
        << MessageKind::Say << 30 << 1 << QStringLiteral("nothing") << none;
    QTest::newRow("empty delivery") << MessageKind::Say << 30 << 1 << QString() << none;
    // Only a say or an action can be continued here; after an announce or a rename, prompt text
    // still gives nothing.
    QTest::newRow("after the announce")
        << MessageKind::Announce << 30 << 1 << QStringLiteral("hello") << none;
    QTest::newRow("after a rename")
        << MessageKind::Rename << 30 << 1 << QStringLiteral("hello") << none;
}

void tst_ContinuationRule::restOfAStalledLine() {
    QFETCH(MessageKind, last);
    QFETCH(int, gapMs);
    QFETCH(int, roundTripMs);
    QFETCH(QString, delivery);
    QFETCH(std::optional<MessageKind>, expected);
    ContinuationRule rule;
    // An arbitrary start; only the gap added to it matters.
    const ContinuationRule::Time start(50000);
    rule.took(last, start);
    QCOMPARE(rule.continues(delivery, start + std::chrono::milliseconds(gapMs),
                            std::chrono::milliseconds(roundTripMs)),
             expected);
}

// The window runs from the last line or part taken; what was dropped moves it not.
void tst_ContinuationRule::aNewConversationHasNothingBefore() {
    ContinuationRule rule;
    const ContinuationRule::Time start(50000);
    QCOMPARE(rule.continues(u"hello", start, 1ms), none);
    rule.took(MessageKind::Say, start);
    // The delivery asked about next comes 1800 ms after the first line but 900 ms after this one,
    // so it continues only because the later line restarted the window.
    rule.took(MessageKind::Say, start + 900ms);
    QCOMPARE(rule.continues(u"more", start + 1800ms, 1ms), std::optional(MessageKind::Say));
    // At 1950 ms the last say is 1050 ms old, past the second. The unknown one, just 150 ms old,
    // must not extend the window.
    rule.took(MessageKind::Unknown, start + 1800ms);
    QCOMPARE(rule.continues(u"more", start + 1950ms, 1ms), none);
    // The next delivery is only 100 ms after the last say, so time alone would not rule it out;
    // reset has to make the rule forget that line.
    rule.reset();
    QCOMPARE(rule.continues(u"hello", start + 1000ms, 1ms), none);
}

QTEST_APPLESS_MAIN(tst_ContinuationRule)
#include "tst_continuationrule.moc"
