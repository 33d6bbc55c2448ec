// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a conversation with a bare peer, driven from the keyboard and watched on
// the screen: a long message until drawn, and key presses until drawn, idle and under a flood.
#include "Benchmarks.h"
#include "ChatText.h"
#include "Report.h"
#include "XProbe.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegion>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// X keysyms, as the probe's tap takes them: a Latin letter's keysym is its character code, while
// BackSpace has a value outside the characters.
constexpr std::uint32_t keyA = 'a';
constexpr std::uint32_t keyBackSpace = 0xff08;

// Blocks until the kernel has taken every byte. One send may take only part, so the pointer and
// the remaining size move on by what went. MSG_NOSIGNAL turns a connection closed at the other end
// into a false return; without it SIGPIPE would end the benchmark.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// The program, started and taken through its setup window as a user would, talking to a bare
// peer on loopback that this benchmark plays.
class Conversation {
public:
    explicit Conversation(XProbe& probe)
        : m_probe(probe) {}
    // Also runs after a start that gave up halfway, hence the tests for descriptors still at -1.
    // The program gets five seconds to end by itself before it is killed, and the last wait
    // collects it after the kill.
    ~Conversation() {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listener >= 0)
            ::close(m_listener);
        m_program.terminate();
        if (!m_program.waitForFinished(5000))
            m_program.kill();
        m_program.waitForFinished(5000);
    }

    bool start(const QString& path) {
        // The port stays zero in the address, so the system picks a free one and getsockname
        // writes it back. Listening comes before the program starts, so its connection finds the
        // socket ready.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        const int port = ntohs(address.sin_port);

        // Home, settings and runtime directories all point into a temporary directory, so what the
        // program looks up through them doesn't come from the user's own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_program.setProcessEnvironment(environment);
        m_program.setStandardOutputFile(QProcess::nullDevice());
        m_program.setStandardErrorFile(QProcess::nullDevice());
        // Drained before the start and not after it, or the setup window's Mapped event could be
        // thrown away and mappedWindow would wait in vain.
        m_probe.drain();
        m_program.start(path, {});
        if (!m_program.waitForStarted(10000))
            return false;
        const std::uint32_t setup = mappedWindow();
        if (!setup)
            return false;
        // Name, port, address and Connect, in the setup window's tab order.
        m_probe.focus(setup);
        // The steps run in order and stop at the first xdotool that fails. Ctrl+A selects what the
        // port and address fields already hold, so typing replaces it. The final space presses the
        // button that has the focus.
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                      QStringLiteral("Red")}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")}) ||
            !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                      QString::number(port)}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")}) ||
            !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                      QStringLiteral("127.0.0.1")}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}))
            return false;
        // accept alone would block for good if the program never connected; poll bounds that wait
        // to ten seconds.
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return false;
        m_peer = ::accept(m_listener, nullptr, nullptr);
        // Small writes leave at once and don't wait for earlier ones to be acknowledged.
        const int on = 1;
        ::setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char announce[64];
        // The program speaks first. Its bytes are only waited for, not examined, and the peer then
        // answers with its own opening message.
        if (::recv(m_peer, announce, sizeof announce, 0) <= 0 || !writeAll(m_peer, "NBlue", 5))
            return false;
        const std::uint32_t chat = mappedWindow();
        if (!chat)
            return false;
        m_window = m_probe.placeOf(chat);
        m_probe.focus(chat);
        // The window drawn whole, and then still, before a key shows where the typing box is.
        QRegion undrawn(m_window);
        (void)m_probe.waitFor(
            [&](const XProbe::Event& event) {
                // Each drawn rectangle is cut out of the region, which is empty once every pixel
                // of the window has been drawn at least once, in whatever order and overlap.
                if (event.kind == XProbe::Event::Drawn)
                    undrawn -= event.rect;
                return undrawn.isEmpty();
            },
            10'000'000'000);
        (void)m_probe.lastDrawnBeforeQuiet(m_window, 500'000'000, 10'000'000'000);
        m_probe.tap(keyA);
        QRegion typed;
        (void)m_probe.waitFor(
            [&](const XProbe::Event& event) {
                if (event.kind == XProbe::Event::Drawn && event.rect.intersects(m_window))
                    typed += event.rect & m_window;
                // Never satisfied, so the wait runs its full 300 ms and gathers every rectangle
                // the key caused, not just the first.
                return false;
            },
            300'000'000);
        // For a window 324 high, the check below accepts a box less than 81 high whose bottom lies
        // under the window's middle.
        m_typingBox = typed.boundingRect();
        // Empties the box again, and the wait after it lets that drawing pass before anything is
        // timed.
        m_probe.tap(keyBackSpace);
        m_probe.waitFor([](const XProbe::Event&) { return false; }, 300'000'000);
        // One row at the window's foot; anything else drew with the key, and would be taken
        // for it.
        return !m_typingBox.isEmpty() && m_typingBox.height() < m_window.height() / 4 &&
               m_typingBox.bottom() > m_window.center().y();
    }

    // The descriptor stays owned by the conversation, which closes it; callers only write to it.
    int peer() const { return m_peer; }
    QRect window() const { return m_window; }
    QRect typingBox() const { return m_typingBox; }
    // The window above the typing box's row.
    QRect log() const {
        // With the window's top at 100 and the typing box's at 404, this is 304 high and covers
        // rows 100 to 403.
        return QRect(m_window.left(), m_window.top(), m_window.width(),
                     m_typingBox.top() - m_window.top());
    }
    bool running() const { return m_program.state() == QProcess::Running; }

    // Milliseconds from the key's press until the server drew in the typing box.
    double keyUntilDrawn(std::uint32_t keysym) {
        m_probe.drain();
        // Read before the tap, so the cost of sending the key counts too. Drawn events carry times
        // of the same clock: pressed at 1,000,000 ns and drawn at 4,500,000 ns gives 3.5 ms.
        const qint64 pressed = m_probe.now();
        m_probe.tap(keysym);
        qint64 drawn = -1;
        (void)m_probe.waitFor(
            [&](const XProbe::Event& event) {
                if (event.kind == XProbe::Event::Drawn && event.rect.intersects(m_typingBox))
                    drawn = event.ns;
                return drawn >= 0;
            },
            5'000'000'000);
        // A key not drawn within five seconds counts as 5000 ms, so it stays among the samples and
        // raises the high percentiles.
        return drawn < 0 ? 5000 : double(drawn - pressed) / 1e6;
    }

private:
    // Gives 0 when no window is mapped within 15 seconds, which start takes as failure.
    std::uint32_t mappedWindow() {
        std::uint32_t window = 0;
        (void)m_probe.waitFor(
            [&](const XProbe::Event& event) {
                if (event.kind == XProbe::Event::Mapped)
                    window = event.window;
                return window != 0;
            },
            15'000'000'000);
        return window;
    }
    // Waits for xdotool to exit. One that can't be started or crashes yields a negative code, so
    // that is false as well.
    static bool xdotool(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    XProbe& m_probe;
    // Declared before the process, so it is destroyed after it and the directory outlasts the
    // program using it.
    QTemporaryDir m_home;
    QProcess m_program;
    int m_listener = -1;
    int m_peer = -1;
    QRect m_window;
    QRect m_typingBox;
};

// Key presses a person's typing apart, a letter and its rub-out in turn so that the box stays
// short, each timed until the server drew it.
std::vector<double> typeAndTime(Conversation& conversation, int presses) {
    std::vector<double> samples;
    for (int i = 0; i < presses; ++i) {
        // Even turns type and odd turns rub out, so an even number of presses leaves the box as it
        // was.
        samples.push_back(conversation.keyUntilDrawn(i % 2 == 0 ? keyA : keyBackSpace));
        // Pauses of 30 to 89 ms, varied so that presses don't fall into step with the program's
        // own timing.
        QThread::msleep(30 + QRandomGenerator::global()->bounded(60));
    }
    return samples;
}

} // namespace

void benchRealProgram(Report& report, const QString& program) {
    XProbe probe;
    if (!probe.ok()) {
        report.note(QStringLiteral("program: no X display with DAMAGE and XTEST, skipped"));
        return;
    }
    // Declared after the probe it refers to, so it is destroyed first.
    Conversation conversation(probe);
    if (!conversation.start(program)) {
        report.note(QStringLiteral("program: the conversation did not start, skipped"));
        return;
    }
    {
        // A message of 1 MiB of chat, sent at once: until the log first shows part of it, and
        // until the log has stopped changing for a second.
        const QByteArray message = longSay(1024 * 1024);
        std::vector<double> first, settled;
        for (int i = 0; i < 5; ++i) {
            probe.drain();
            const qint64 sent = probe.now();
            // From a thread of its own, since send blocks once the socket buffers are full, and
            // the screen must be watched meanwhile.
            std::thread writer(
                [&] { (void)writeAll(conversation.peer(), message.constData(), message.size()); });
            qint64 firstDrawn = -1;
            (void)probe.waitFor(
                [&](const XProbe::Event& event) {
                    if (event.kind == XProbe::Event::Drawn &&
                        event.rect.intersects(conversation.log()))
                        firstDrawn = event.ns;
                    return firstDrawn >= 0;
                },
                20'000'000'000);
            const qint64 lastDrawn =
                probe.lastDrawnBeforeQuiet(conversation.log(), 1'000'000'000, 20'000'000'000);
            // Joined before the loop can continue: destroying a thread still joinable would end
            // the benchmark.
            writer.join();
            // A turn in which the log never drew gives no sample, which is why the number of
            // samples is reported as well.
            if (firstDrawn < 0)
                continue;
            first.push_back(double(firstDrawn - sent) / 1e6);
            // The larger of the two, so settling is never reported as earlier than the first
            // drawing.
            settled.push_back(double(std::max(firstDrawn, lastDrawn) - sent) / 1e6);
        }
        report.figure("message_1mib_first_paint_ms", median(first), "ms",
                      "sent until the log first draws it");
        report.figure("message_1mib_settled_ms", median(settled), "ms",
                      "sent until the log's last drawing before a second of quiet");
        report.figure("message_1mib_samples", double(first.size()), "", "of 5");
    }
    // Measured before the flood starts, with the long messages already sent, so no flood backlog
    // weighs on the idle figures.
    const std::vector<double> idle = typeAndTime(conversation, 100);
    std::vector<double> flooded;
    double floodedBytes = 0;
    double floodSeconds = 0;
    bool connectionKept = false;
    {
        // A peer that sends chat lines without a pause, from a thread of its own, while the
        // keys are pressed.
        const QByteArray messages = sayMessages(256 * 1024, Script::Latin);
        // Shared between the writer and this thread: one tells the writer to stop, the others
        // bring back what it sent and whether a send failed.
        std::atomic<bool> pouring = true;
        std::atomic<qint64> poured = 0;
        std::atomic<bool> dropped = false;
        std::thread writer([&] {
            while (pouring) {
                if (!writeAll(conversation.peer(), messages.constData(), messages.size())) {
                    dropped = true;
                    return;
                }
                // Counts whole batches only; one cut short by a failed send adds nothing.
                poured += messages.size();
            }
        });
        const qint64 from = probe.now();
        // Lets the flood build up before the first key. These 200 ms count in the flood's
        // duration, which therefore can't be zero when divided by.
        QThread::msleep(200);
        flooded = typeAndTime(conversation, 100);
        pouring = false;
        floodSeconds = double(probe.now() - from) / 1e9;
        // The writer looks at the flag only between batches, so it first finishes the one in hand.
        // After the join its counts are final.
        writer.join();
        floodedBytes = double(poured);
        connectionKept = !dropped;
    }
    report.figure("key_p50_ms_idle", median(idle), "ms", "key pressed until the box is drawn");
    report.figure("key_p99_ms_idle", percentile(idle, 0.99), "ms");
    report.figure("key_p50_ms_flood", median(flooded), "ms", "under a flood of chat lines");
    report.figure("key_p99_ms_flood", percentile(flooded, 0.99), "ms", "at most 20");
    // Needs at least one sample, which the 100 presses above ensure.
    report.figure("key_max_ms_flood", *std::ranges::max_element(flooded), "ms");
    report.figure("key_flood_mb_per_s", floodedBytes / 1e6 / floodSeconds, "MB/s",
                  "what the peer got sent meanwhile");
    // 1 only if no send failed and the program is still running at the end; a closed connection or
    // a crash gives 0.
    report.figure("key_flood_connection_kept", connectionKept && conversation.running() ? 1 : 0, "",
                  "1");
}
