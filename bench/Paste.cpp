// SPDX-License-Identifier: GPL-3.0-or-later
// Pastes into the chat window's typing box from another program: the largest that can be
// sent, until sent and shown, beside Qt's own line edit holding it; and one over the limit.
#include "Benchmarks.h"
#include "ChatText.h"
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "Report.h"
#include "ResidentMemory.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/TextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The most the endpoint takes in one send with nothing queued: the message's kind and the text.
constexpr qsizetype largestSendable = SocketEndpoint::sendQueueLimit - 1;
// Larger than that: the user's paste of a document.
constexpr qsizetype overLimit = 20'000'000;

// Another program holds the clipboard, as when the user copied a document elsewhere: xclip in
// the foreground, serving every paste until it is ended.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const QByteArray& text) {
        m_file.open();
        m_file.write(text);
        m_file.flush();
        m_xclip.setStandardOutputFile(QProcess::nullDevice());
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard"), QStringLiteral("-i"), m_file.fileName()});
        (void)m_xclip.waitForStarted(5000);
        // Once the clipboard gives the text back, xclip owns it.
        (void)spinUntil([&] { return QGuiApplication::clipboard()->text().size() == text.size(); },
                        30000);
    }
    ~ClipboardOwner() {
        m_xclip.terminate();
        m_xclip.waitForFinished(5000);
    }

private:
    QTemporaryFile m_file;
    QProcess m_xclip;
};

struct PasteRun {
    double heldMs = 0;
    double doneMs = 0;
    double peakBytes = 0;
};

// Ctrl+V until the box has painted what it holds and the server drew it; then, where `enter`,
// Enter until `done`.
template <typename Done> PasteRun paste(QWidget& box, bool enter, Done done) {
    box.setFocus();
    QCoreApplication::processEvents();
    const PaintCount paints(box);
    const qint64 before = allocatedBytes();
    resetPeakResident();
    const qint64 residentBefore = residentBytes();
    QElapsedTimer timer;
    timer.start();
    PasteRun run;
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    (void)spinUntil([&] { return paints.count() > 0; }, 120000);
    waitForDisplay();
    run.heldMs = double(timer.nsecsElapsed()) / 1e6;
    if (enter) {
        QTest::keyClick(&box, Qt::Key_Return);
        (void)spinUntil(done, 120000);
        waitForDisplay();
    }
    run.doneMs = double(timer.nsecsElapsed()) / 1e6;
    run.peakBytes =
        double(std::max(peakResidentBytes() - residentBefore, allocatedBytes() - before));
    return run;
}

// Qt's own line edit, alone on a window of the chat window's size, holding the paste.
PasteRun lineEditPaste() {
    QWidget window;
    window.resize(497, 324);
    auto* box = new QLineEdit(&window);
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setGeometry(0, 304, 433, 19);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    return paste(*box, false, [] { return true; });
}

// The chat window in a conversation with a peer that reads everything. Sent is the peer's
// having every byte, shown the log's having painted the line; a paste over the limit ends
// with the refusal painted in the log.
PasteRun programPaste(qsizetype characters) {
    RecordingRuntime runtime;
    Form2 chat(QStringLiteral("Red"), runtime);
    chat.show();
    (void)QTest::qWaitForWindowExposed(&chat);
    chat.Winsock->setLocalPort(0);
    chat.Winsock->Listen();
    LoopbackPeer peer;
    peer.connectTo(quint16(chat.Winsock->LocalPort()));
    spinUntil([&] { return chat.Winsock->State() == SocketEndpoint::Connected; });
    spinUntil([&] { return !peer.received().isEmpty(); });
    peer.clearReceived();
    const PaintWatch<LogBox> logPainted(*chat.chathist);
    const qsizetype logBefore = chat.chathist->TextLength();
    const QString refused = QStringLiteral("No buffer space available");
    return paste(*chat.msg, true, [&] {
        const LogText& log = chat.chathist->log();
        const bool shown = logPainted.paintedSize() >= log.size();
        if (characters <= largestSendable)
            return peer.received().size() == characters + 1 &&
                   log.size() >= logBefore + characters && shown;
        return log.mid(log.size() - refused.size(), refused.size()) == refused && shown;
    });
}

} // namespace

void benchPaste(Report& report) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty() || !drawsThroughX()) {
        report.note(QStringLiteral("paste: needs xclip and an X display, skipped"));
        return;
    }
    {
        // Chat as a document holds it: words, the message's kind left out.
        const ClipboardOwner owner(longSay(largestSendable + 1).mid(1));
        std::vector<double> held, sent, lineEdit;
        double peak = 0, lineEditPeak = 0;
        for (int turn = 0; turn < 3; ++turn) {
            for (int step = 0; step < 2; ++step) {
                if ((turn + step) % 2 == 0) {
                    const PasteRun ours = programPaste(largestSendable);
                    held.push_back(ours.heldMs);
                    sent.push_back(ours.doneMs);
                    peak = std::max(peak, ours.peakBytes);
                } else {
                    const PasteRun theirs = lineEditPaste();
                    lineEdit.push_back(theirs.heldMs);
                    lineEditPeak = std::max(lineEditPeak, theirs.peakBytes);
                }
            }
        }
        report.figure("paste_largest_chars", double(largestSendable), "",
                      "the most one send takes");
        report.figure("paste_largest_held_ms", median(held), "ms", "Ctrl+V until drawn");
        report.figure("paste_largest_sent_ms", median(sent), "ms",
                      "and Enter until the peer has it and the log drew it");
        report.figure("paste_largest_qlineedit_ms", median(lineEdit), "ms",
                      "Qt's line edit: Ctrl+V until drawn");
        report.figure("paste_largest_held_vs_qlineedit", median(held) / median(lineEdit), "x");
        report.figure("paste_largest_sent_vs_qlineedit", median(sent) / median(lineEdit), "x");
        report.figure("paste_largest_peak_mb", peak / 1e6, "MB");
        report.figure("paste_largest_qlineedit_peak_mb", lineEditPeak / 1e6, "MB");
    }
    {
        const ClipboardOwner owner(longSay(overLimit + 1).mid(1));
        std::vector<double> refused;
        for (int turn = 0; turn < 3; ++turn)
            refused.push_back(programPaste(overLimit).doneMs);
        report.figure("paste_20mb_refused_ms", median(refused), "ms",
                      "Ctrl+V and Enter until the refusal is drawn");
    }
}
