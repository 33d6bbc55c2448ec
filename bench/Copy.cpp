// SPDX-License-Identifier: GPL-3.0-or-later
// Select All and Copy in a long log: until the window answers again, and until another program
// has pasted the text.
#include "Benchmarks.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

const QString chatLine = QStringLiteral("Blue: the quick brown fox jumps over the lazy dog, again");

struct CopyRun {
    double answeredMs = 0;
    double pastedMs = 0;
    double peakExtraBytes = 0;
    bool exact = false;
};

// What a paste of the whole log must give, written out from what was added: each line after
// one LF, as the chat window's log copies its line breaks.
QByteArray expectedDigest(qsizetype lines) {
    QByteArray thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += '\n' + chatLine.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < lines / 1000; ++i)
        hash.addData(thousand);
    return hash.result();
}

// Ctrl+A and Ctrl+C in the log, as the user types them. The window has answered once its event
// loop runs again and what it painted has been drawn; the paste is done once xclip, asking the
// X clipboard as any other program would, has written out the last byte.
CopyRun copyAll(Form2& chat, const QByteArray& digest, qint64 expectedBytes) {
    LogBox* log = chat.chathist;
    log->setFocus();
    log->setSelStart(log->TextLength());
    QCoreApplication::processEvents();
    waitForDisplay();
    const qint64 residentBefore = residentBytes();
    resetPeakResident();
    CopyRun run;
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    bool answered = false;
    QTimer::singleShot(0, log, [&] { answered = true; });
    (void)spinUntil([&] { return answered; }, 120000);
    waitForDisplay();
    run.answeredMs = double(timer.nsecsElapsed()) / 1e6;

    QProcess paste;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 pasted = 0;
    QObject::connect(&paste, &QProcess::readyReadStandardOutput, &paste, [&] {
        const QByteArray part = paste.readAllStandardOutput();
        pasted += part.size();
        hash.addData(part);
    });
    paste.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    (void)spinUntil([&] { return paste.state() == QProcess::NotRunning; }, 300000);
    const QByteArray rest = paste.readAllStandardOutput();
    pasted += rest.size();
    hash.addData(rest);
    run.pastedMs = double(timer.nsecsElapsed()) / 1e6;
    run.peakExtraBytes = double(peakResidentBytes() - residentBefore);
    run.exact = paste.exitCode() == 0 && pasted == expectedBytes && hash.result() == digest;
    // Nothing selected again, and nothing held for the clipboard between turns.
    log->setSelStart(log->TextLength());
    QGuiApplication::clipboard()->clear();
    QCoreApplication::processEvents();
    return run;
}

// Ctrl+A and Ctrl+C in the log, then Ctrl+V in the typing box, which holds "ab": a copy over the
// send limit, refused. Timed from Ctrl+V until the window answers again with the refusal drawn;
// refused tells whether the box kept "ab" and the log gained the error line.
double pasteOwnCopy(Form2& chat, bool& refused) {
    LogBox* log = chat.chathist;
    log->setFocus();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    chat.msg->setFocus();
    chat.msg->setText(QStringLiteral("ab"));
    QCoreApplication::processEvents();
    waitForDisplay();
    const qsizetype logged = log->TextLength();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(chat.msg, Qt::Key_V, Qt::ControlModifier);
    bool answered = false;
    QTimer::singleShot(0, log, [&] { answered = true; });
    (void)spinUntil([&] { return answered; }, 120000);
    waitForDisplay();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const QString error = QStringLiteral("\r\n[#] Winsock error #10055: No buffer space available");
    refused = chat.msg->Text() == u"ab" && log->log().mid(logged, -1) == error;
    chat.msg->setText(QString());
    log->setSelStart(log->TextLength());
    QGuiApplication::clipboard()->clear();
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

void benchCopy(Report& report) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty() || !drawsThroughX()) {
        report.note(QStringLiteral("copy: needs xclip and an X display, skipped"));
        return;
    }
    Runtime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    chat.chathist->setText(QString());
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += u"\r\n" + chatLine;
    qsizetype lines = 0;
    const qint64 before = allocatedBytes();
    for (const qsizetype target : {qsizetype(1'000'000), qsizetype(10'000'000)}) {
        for (; lines < target; lines += 1000) {
            chat.chathist->appendText(thousand);
            chat.chathist->setSelStart(chat.chathist->TextLength());
            QCoreApplication::processEvents();
        }
        const double logBytes = double(allocatedBytes() - before);
        const QByteArray digest = expectedDigest(lines);
        const qint64 expectedBytes = lines * (1 + chatLine.toUtf8().size());
        std::vector<double> answered, pasted;
        double peak = 0;
        bool exact = true;
        for (int turn = 0; turn < 3; ++turn) {
            const CopyRun run = copyAll(chat, digest, expectedBytes);
            answered.push_back(run.answeredMs);
            pasted.push_back(run.pastedMs);
            peak = std::max(peak, run.peakExtraBytes);
            exact = exact && run.exact;
        }
        const char* const size = target == 1'000'000 ? "1m" : "10m";
        const auto name = [&](const char* head) {
            return QByteArray(head).append('_').append(size);
        };
        report.figure(name("log_copy_all_ms").constData(), median(answered), "ms",
                      target == 1'000'000 ? "" : "at most 20: Ctrl+A, Ctrl+C until answered");
        report.figure(name("log_copy_pasted_ms").constData(), median(pasted), "ms",
                      "until xclip has it all");
        report.figure(name("log_copy_peak_extra_mb").constData(), peak / 1e6, "MB",
                      "the most memory the copy added");
        report.figure(name("log_copy_log_mb").constData(), logBytes / 1e6, "MB",
                      "the log's own, beside it");
        report.figure(name("log_copy_exact").constData(), exact ? 1 : 0, "", "1");
        // Last, for the refusals add their error lines to the log.
        if (target != 10'000'000)
            continue;
        std::vector<double> refusals;
        bool refused = true;
        for (int turn = 0; turn < 3; ++turn) {
            bool thisTurn = false;
            refusals.push_back(pasteOwnCopy(chat, thisTurn));
            refused = refused && thisTurn;
        }
        report.figure("paste_own_copy_refused_ms_10m", median(refusals), "ms",
                      "at most 20: Ctrl+V of the log's own copy, until refused");
        report.figure("paste_own_copy_refused_10m", refused ? 1 : 0, "",
                      "1: the box unchanged, the error line logged");
    }
}
