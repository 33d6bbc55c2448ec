// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile peers: payloads and names shown exactly as sent.
#include "LoopbackPeer.h"
#include "RecordingRuntime.h"
#include "ShownLines.h"
#include "ShownWindows.h"
#include "chat/Form2.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"

#include <QCoreApplication>
#include <QInputDevice>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A chat window serving a bare peer, which has announced itself as Mallory.
struct Conversation {
    RecordingRuntime runtime;
    Form2 chat{QStringLiteral("Red"), runtime};
    LoopbackPeer peer;
    // The size of every delivery, in the order they came.
    std::vector<qint64> deliveries;
    // Whether each delivery went on with the one before, a send too long for one delivery.
    std::vector<bool> continues;

    bool start() {
        chat.show();
        chat.chathist->setText(QString());
        chat.Winsock->setLocalPort(0);
        chat.Winsock->Listen();
        if (!peer.connectTo(quint16(chat.Winsock->LocalPort())) || !peer.waitForReceived("NRed"))
            return false;
        QObject::connect(chat.Winsock, &SocketEndpoint::DataArrival, &chat, [this](qint64 bytes) {
            deliveries.push_back(bytes);
            continues.push_back(chat.Winsock->ContinuesLastDelivery());
        });
        peer.deliver("NMallory");
        if (!QTest::qWaitFor([this] { return !deliveries.empty(); }))
            return false;
        deliveries.clear();
        continues.clear();
        return true;
    }
    qint64 bytesRead() const {
        qint64 total = 0;
        for (const qint64 size : deliveries)
            total += size;
        return total;
    }
};

// What the log must gain from these bytes of plain ASCII, cut into deliveries of the sizes that
// came, worked out apart from the program: each delivery is one message, and one that starts
// with S is the line "<name>: <the rest>"; a delivery that goes on with a Say is a line
// "<name>: <all of it>"; anything else changes nothing here.
QString expectedLines(const QByteArray& sent, const Conversation& talk, const QString& peerNick) {
    QString lines;
    qint64 at = 0;
    bool inSay = false;
    for (std::size_t i = 0; i < talk.deliveries.size(); ++i) {
        const qint64 size = talk.deliveries[i];
        if (!talk.continues[i])
            inSay = sent[at] == 'S';
        if (inSay) {
            const qint64 skip = talk.continues[i] ? 0 : 1;
            lines += u"\r\n" + peerNick + u": " +
                     QString::fromLatin1(sent.sliced(at + skip, size - skip));
        }
        at += size;
    }
    return lines;
}

// Calls back on every key press that reaches an object of the program.
class KeyPresses final : public QObject {
public:
    explicit KeyPresses(std::function<void()> pressed)
        : m_pressed(std::move(pressed)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(KeyPresses)

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            m_pressed();
        return false;
    }

private:
    std::function<void()> m_pressed;
};

// Presses a key once, from a thread of its own: Qt then puts it in the window system's queue,
// as a platform does with a user's input, and the thread waits until the window took it.
class Typist final {
public:
    Typist() = default;
    Q_DISABLE_COPY_MOVE(Typist)
    ~Typist() {
        if (!m_thread.joinable())
            return;
        (void)QTest::qWaitFor([this] { return m_done.load(); });
        m_thread.join();
    }

    void pressShift(QWindow* window) {
        if (m_thread.joinable())
            return;
        // The keyboard device is made on first use and owned by the application; made by the
        // other thread, it would have no owner.
        QInputDevice::primaryKeyboard();
        QSemaphore started;
        m_thread = std::thread([this, window, &started] {
            started.release();
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            m_done = true;
        });
        started.acquire();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_done = false;
};

} // namespace

// A peer may send anything: the program shows it as the text it is, reads every byte, and
// keeps running.
class tst_Hostile : public QObject {
    Q_OBJECT

private slots:
    void payloadShownExactlyAsSent_data();
    void payloadShownExactlyAsSent();
    void announcedNameShownLiterally_data();
    void announcedNameShownLiterally();
    void longNameIsKeptShort_data();
    void longNameIsKeptShort();
    void largeWritesAreReadWhole_data();
    void largeWritesAreReadWhole();
};

void tst_Hostile::payloadShownExactlyAsSent_data() {
    QTest::addColumn<QByteArray>("delivery");
    QTest::addColumn<QString>("line");
    QTest::newRow("bold markup") << QByteArray("S<b>x</b>") << QStringLiteral("Mallory: <b>x</b>");
    QTest::newRow("image markup") << QByteArray("S<img src=x>")
                                  << QStringLiteral("Mallory: <img src=x>");
    QTest::newRow("entity") << QByteArray("S&lt;&amp;") << QStringLiteral("Mallory: &lt;&amp;");
    QTest::newRow("script") << QByteArray("A<script>alert(1)</script>")
                            << QStringLiteral("Mallory <script>alert(1)</script>");
    QTest::newRow("nul and controls")
        << QByteArray("Sa\0b\x01\x07\x1b[2J\x7f", 11)
        << QString::fromUtf16(u"Mallory: a\0b\x01\x07\x1b[2J\x7f", 19);
    QTest::newRow("invalid utf-8")
        << QByteArray("S\xff\xfe caf\xe9 \xc3") << QStringLiteral("Mallory: ÿþ café Ã");
    QTest::newRow("right-to-left override")
        << QByteArray("S\xe2\x80\xaegnp.exe") << QString::fromUtf16(u"Mallory: \u202egnp.exe");
    QTest::newRow("paragraph separator") << QByteArray("Sa\xe2\x80\xa9"
                                                       "b")
                                         << QString::fromUtf16(u"Mallory: a\u2029b");
}

void tst_Hostile::payloadShownExactlyAsSent() {
    QFETCH(QByteArray, delivery);
    QFETCH(QString, line);
    Conversation talk;
    QVERIFY(talk.start());
    talk.peer.deliver(delivery);
    QTRY_COMPARE(talk.deliveries.size(), std::size_t(1));
    talk.peer.connection()->disconnectFromHost();
    QTRY_VERIFY(talk.chat.chathist->Text().endsWith(QStringLiteral("[#] Disconnected.")));

    const QString expected = QStringLiteral("\r\n[#] Connected!\r\n") + line;
    QVERIFY(talk.chat.chathist->Text().startsWith(expected));
    // The box shows the characters themselves, never what markup would make of them.
    QVERIFY(shownLines(*talk.chat.chathist).join(u'\n').contains(line));
}

void tst_Hostile::announcedNameShownLiterally_data() {
    QTest::addColumn<QByteArray>("announce");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window-title mark") << QByteArray("N[*]") << QStringLiteral("[*] - Tandavox");
    QTest::newRow("markup") << QByteArray("N<b>x</b>") << QStringLiteral("<b>x</b> - Tandavox");
    QTest::newRow("log-line look-alike")
        << QByteArray("N[#] Disconnected.") << QStringLiteral("[#] Disconnected. - Tandavox");
}

void tst_Hostile::announcedNameShownLiterally() {
    QFETCH(QByteArray, announce);
    QFETCH(QString, caption);
    Conversation talk;
    QVERIFY(talk.start());
    talk.peer.deliver(announce);
    QTRY_COMPARE(shownCaption(talk.chat), caption);
    QVERIFY(talk.chat.windowHandle());
    QCOMPARE(talk.chat.windowHandle()->title(), caption);
}

void tst_Hostile::longNameIsKeptShort_data() {
    QTest::addColumn<QByteArray>("naming");
    QTest::addColumn<QStringList>("lines");
    const QString kept = QString(256, u'x') + u'…';
    QTest::newRow("announce") << 'N' + QByteArray(1000, 'x') << QStringList{kept + u": hi"};
    QTest::newRow("rename") << 'n' + QByteArray(1000, 'x')
                            << QStringList{u"[#] Mallory has changed his/her name to " + kept,
                                           kept + u": hi"};
}

// A long name would be repeated in every line the peer says: the caption, the log and the
// name the window keeps all hold its first 256 characters.
void tst_Hostile::longNameIsKeptShort() {
    QFETCH(QByteArray, naming);
    QFETCH(QStringList, lines);
    Conversation talk;
    QVERIFY(talk.start());
    talk.peer.deliver(naming);
    QTRY_COMPARE(talk.bytesRead(), naming.size());
    talk.peer.deliver("Shi");
    QTRY_COMPARE(talk.bytesRead(), naming.size() + 3);

    const QString kept = QString(256, u'x') + u'…';
    QCOMPARE(talk.chat.OUNick, kept);
    QCOMPARE(shownCaption(talk.chat), kept + u" - Tandavox");
    QCOMPARE(talk.chat.chathist->Text(), u"\r\n[#] Connected!\r\n" + lines.join(u"\r\n"));
}

void tst_Hostile::largeWritesAreReadWhole_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("writes");
    QByteArray huge(16 * 1024 * 1024, 'x');
    huge[0] = 'S';
    QTest::newRow("16 MiB in one write") << huge << 1;
    QTest::newRow("100,000 tiny messages") << QByteArray("Sx").repeated(100000) << 100000;
}

void tst_Hostile::largeWritesAreReadWhole() {
    QFETCH(QByteArray, sent);
    QFETCH(int, writes);
    Conversation talk;
    QVERIFY(talk.start());
    const QString before = talk.chat.chathist->Text();

    // A key pressed after the first delivery comes through the window system's queue, as a
    // user's would, and is handled: on X11 between the deliveries, so the window takes input
    // while the data comes in. Windows hands out everything but socket messages only once none
    // waits: under Wine no timer (0 to 50 ms) and no input ran between the 7 to 9 deliveries of
    // 16 MiB, which took 150 ms there; the key is handled when the reading is done.
    std::size_t deliveriesWhenKeyHandled = 0;
    KeyPresses keys([&] {
        if (deliveriesWhenKeyHandled == 0)
            deliveriesWhenKeyHandled = talk.deliveries.size();
    });
    Typist typist;
    connect(talk.chat.Winsock, &SocketEndpoint::DataArrival, this,
            [&] { typist.pressShift(talk.chat.windowHandle()); });

    const qsizetype size = sent.size() / writes;
    for (int i = 0; i < writes; ++i)
        talk.peer.connection()->write(sent.constData() + i * size, size);
    QVERIFY(QTest::qWaitFor([&] { return talk.bytesRead() >= sent.size(); }, 60000));

    QCOMPARE(talk.bytesRead(), sent.size());
    QCOMPARE(talk.chat.chathist->Text(),
             before + expectedLines(sent, talk, QStringLiteral("Mallory")));
    QTRY_VERIFY(deliveriesWhenKeyHandled > 0);
#ifndef Q_OS_WIN
    if (talk.deliveries.size() > 1)
        QVERIFY2(deliveriesWhenKeyHandled < talk.deliveries.size(),
                 qPrintable(QStringLiteral("the key waited for all %1 deliveries")
                                .arg(talk.deliveries.size())));
#endif
}

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
