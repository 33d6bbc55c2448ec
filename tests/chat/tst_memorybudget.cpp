// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget: its share of the machine's memory, the limits that bound it, and what
// fits in it.
#include "LoopbackPeer.h"
#include "ResidentMemory.h"
#include "TestProgram.h"
#include "chat/Form2.h"
#include "chat/MemoryBudget.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/logbox/LogBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

class tst_MemoryBudget : public QObject {
    Q_OBJECT

private slots:
    void takesAQuarterOfTheMemory_data();
    void takesAQuarterOfTheMemory();
    void allowsALogThatFits_data();
    void allowsALogThatFits();
    void countsWhatTheLogHolds_data();
    void countsWhatTheLogHolds();
    void followsTheAddressSpaceLimit();
    void takesTheLeastRoomUpTheGroups_data();
    void takesTheLeastRoomUpTheGroups();
    void aParentGroupsLimitBindsTheProgram();
};

// What the test above runs in a process of its own, placed in a control group below one with
// a limit: a whole program that a peer floods with nothing lowered.
class InLimitedGroup : public QObject {
    Q_OBJECT

private slots:
    void floodEndsTheConversationAndKeepsTheLog();
};

// GCC tells of AddressSanitizer with a macro, Clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

} // namespace

void tst_MemoryBudget::takesAQuarterOfTheMemory_data() {
    QTest::addColumn<qint64>("usable");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("2 GiB") << 2048 * mebibyte << 512 * mebibyte;
    QTest::newRow("64 GiB") << 65536 * mebibyte << 16384 * mebibyte;
    QTest::newRow("none left") << qint64(0) << qint64(0);
    QTest::newRow("the system does not tell: as for 4 GiB") << qint64(-1) << 1024 * mebibyte;
}

void tst_MemoryBudget::takesAQuarterOfTheMemory() {
    QFETCH(qint64, usable);
    QFETCH(qint64, limit);
    QCOMPARE(MemoryBudget::forMemory(usable).limit(), limit);
}

void tst_MemoryBudget::allowsALogThatFits_data() {
    QTest::addColumn<qint64>("logBytes");
    QTest::addColumn<qint64>("endpointBytes");
    QTest::addColumn<bool>("allowed");
    // A budget of 1700 bytes.
    QTest::newRow("empty log") << qint64(0) << qint64(0) << true;
    QTest::newRow("exactly the budget") << qint64(1700) << qint64(0) << true;
    QTest::newRow("one byte over") << qint64(1701) << qint64(0) << false;
    QTest::newRow("the endpoint's share counts") << qint64(1600) << qint64(100) << true;
    QTest::newRow("the endpoint's share pushes it over") << qint64(1601) << qint64(100) << false;
}

void tst_MemoryBudget::allowsALogThatFits() {
    QFETCH(qint64, logBytes);
    QFETCH(qint64, endpointBytes);
    QFETCH(bool, allowed);
    QCOMPARE(MemoryBudget(1700).allowsLog(logBytes, endpointBytes), allowed);
}

// What the budget counts is what the log tells it holds, and that is what the allocator handed
// out for it, whatever its script: Latin-1 takes a byte a character, the rest two.
void tst_MemoryBudget::countsWhatTheLogHolds_data() {
    QTest::addColumn<QStringList>("heads");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("ASCII") << QStringList{u"Red: "_s, u"Sky: "_s}
                           << QStringList{u"are you there?"_s, u"yes, just back from lunch"_s,
                                          u"ok see you at 5 then"_s};
    QTest::newRow("mixed") << QStringList{u"Red: "_s, u"Ольга: "_s}
                           << QStringList{u"café at 5?"_s, u"да, конечно"_s, u"see you there 👍"_s,
                                          u"ok"_s};
    QTest::newRow("CJK") << QStringList{u"Red: "_s, u"山田: "_s}
                         << QStringList{u"今日は何時に会いますか"_s, u"五時にしましょう"_s,
                                        u"わかりました、また後で"_s};
}

void tst_MemoryBudget::countsWhatTheLogHolds() {
#if defined(UNDER_ADDRESS_SANITIZER)
    QSKIP("AddressSanitizer's allocator tells nothing of what it handed out");
#else
    QFETCH(QStringList, heads);
    QFETCH(QStringList, texts);
    auto log = std::make_unique<LogBox>(TwipsRect{0, 360, 7455, 4215}, nullptr);
    // Lines as the chat window adds them, and what the box posts for its scroll bar taken as
    // the event loop takes it between them.
    const auto addUntil = [&](qsizetype characters) {
        for (int i = 0; log->TextLength() < characters; ++i) {
            log->appendText({u"\r\n", heads[i % heads.size()], texts[i % texts.size()]});
            if (i % 1024 == 0)
                QCoreApplication::sendPostedEvents();
        }
        QCoreApplication::sendPostedEvents();
    };
    // Counted once the box has its fonts and the layouts of the last lines it laid out, which
    // are a few hundred kilobytes at any length; then a few megabytes of conversation.
    addUntil(100'000);
    const qint64 before = allocatedBytes();
    const qint64 first = log->heldBytes();
    addUntil(3'000'000);
    const qint64 real = allocatedBytes() - before;
    const qint64 told = log->heldBytes() - first;
    QVERIFY2(told >= real * 9 / 10 && told <= real * 11 / 10,
             qPrintable(u"told %1 bytes for %2 allocated, %3 characters"_s.arg(told).arg(real).arg(
                 log->TextLength())));
    // One more line is told before it goes in, with what it would make the log hold.
    const QStringView parts[] = {u"\r\n", heads.front(), texts.front()};
    const qint64 with = log->heldBytesWith({parts[0], parts[1], parts[2]});
    log->appendText({parts[0], parts[1], parts[2]});
    QCOMPARE_GE(with, log->heldBytes());
#endif
}

// Under an address-space limit, the room left under it is what the process can have.
void tst_MemoryBudget::followsTheAddressSpaceLimit() {
#if !defined(Q_OS_LINUX)
    QSKIP("Only Linux tells how much address space is mapped");
#elif defined(UNDER_ADDRESS_SANITIZER)
    QSKIP("AddressSanitizer maps terabytes of shadow memory: no limit can sit above it");
#else
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_AS, &saved); });
    const qint64 before = MemoryBudget::usableMemory();
    QVERIFY(before > 0);
    // The room above what is mapped now, less than the machine has.
    const qint64 room = std::min<qint64>(before / 2, 512 * mebibyte);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const qint64 mapped = statm.readAll().split(' ').first().toLongLong() * sysconf(_SC_PAGESIZE);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(mapped + room);
    QVERIFY(setrlimit(RLIMIT_AS, &lowered) == 0);
    const qint64 usable = MemoryBudget::usableMemory();
    // Whatever was mapped between the two looks is room no longer.
    QVERIFY2(usable <= room && usable > room - 64 * mebibyte, qPrintable(QString::number(usable)));
#endif
}

// Each row a hierarchy as the files the system shows under /sys/fs/cgroup ("path: content"),
// and what /proc/self/cgroup says of the process.
void tst_MemoryBudget::takesTheLeastRoomUpTheGroups_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<qint64>("room");
    const QString v1NoLimit = QStringLiteral("9223372036854771712");

    QTest::newRow("v2: a limit of its own")
        << QStringList{u"app/memory.max: 1000"_s, u"app/memory.current: 300"_s}
        << QByteArray("0::/app\n") << qint64(700);
    QTest::newRow("v2: none of its own, one on the slice above")
        << QStringList{u"user.slice/memory.max: 1000"_s, u"user.slice/memory.current: 400"_s,
                       u"user.slice/app.scope/memory.max: max"_s,
                       u"user.slice/app.scope/memory.current: 100"_s}
        << QByteArray("0::/user.slice/app.scope\n") << qint64(600);
    QTest::newRow("v2: a lower limit of its own, less room above")
        << QStringList{u"a/memory.max: 1000"_s, u"a/memory.current: 900"_s,
                       u"a/b/memory.max: 500"_s, u"a/b/memory.current: 100"_s}
        << QByteArray("0::/a/b\n") << qint64(100);
    QTest::newRow("v2: a lower limit of its own, room above")
        << QStringList{u"a/memory.max: 1000"_s, u"a/memory.current: 100"_s,
                       u"a/b/memory.max: 500"_s, u"a/b/memory.current: 100"_s}
        << QByteArray("0::/a/b\n") << qint64(400);
    QTest::newRow("v2: three deep, the top one binds")
        << QStringList{u"a/memory.max: 800"_s, u"a/memory.current: 0"_s, u"a/b/memory.max: 2000"_s,
                       u"a/b/c/memory.max: max"_s}
        << QByteArray("0::/a/b/c\n") << qint64(800);
    QTest::newRow("v2: no limit anywhere")
        << QStringList{u"a/memory.max: max"_s, u"a/b/memory.max: max"_s} << QByteArray("0::/a/b\n")
        << qint64(-1);
    QTest::newRow("v2: more used than the limit")
        << QStringList{u"a/memory.max: 1000"_s, u"a/memory.current: 1200"_s}
        << QByteArray("0::/a\n") << qint64(0);
    QTest::newRow("v1: the child's no-limit is no limit, the parent's counts")
        << QStringList{u"memory/memory.limit_in_bytes: "_s + v1NoLimit,
                       u"memory/slice/memory.limit_in_bytes: 1000"_s,
                       u"memory/slice/memory.usage_in_bytes: 200"_s,
                       u"memory/slice/app/memory.limit_in_bytes: "_s + v1NoLimit,
                       u"memory/slice/app/memory.usage_in_bytes: 50"_s}
        << QByteArray("4:memory:/slice/app\n1:cpu:/\n") << qint64(800);
    QTest::newRow("v1: no limit anywhere")
        << QStringList{u"memory/memory.limit_in_bytes: "_s + v1NoLimit,
                       u"memory/app/memory.limit_in_bytes: "_s + v1NoLimit}
        << QByteArray("4:memory:/app\n") << qint64(-1);
    QTest::newRow("v1: memory among other controllers")
        << QStringList{u"memory/app/memory.limit_in_bytes: 1000"_s,
                       u"memory/app/memory.usage_in_bytes: 10"_s}
        << QByteArray("3:cpu,memory:/app\n") << qint64(990);
    QTest::newRow("hybrid: both hierarchies, the unified one binds")
        << QStringList{u"memory/app/memory.limit_in_bytes: 1000"_s,
                       u"unified/app/memory.max: 500"_s, u"unified/app/memory.current: 0"_s}
        << QByteArray("4:memory:/app\n0::/app\n") << qint64(500);
    // A container shows the host's name of its group, but mounts only the group itself.
    QTest::newRow("v1: the group is the mount's root")
        << QStringList{u"memory/memory.limit_in_bytes: 800"_s,
                       u"memory/memory.usage_in_bytes: 100"_s}
        << QByteArray("4:memory:/docker/abc\n") << qint64(700);
    QTest::newRow("no control groups") << QStringList{} << QByteArray() << qint64(-1);
}

void tst_MemoryBudget::takesTheLeastRoomUpTheGroups() {
    QFETCH(QStringList, files);
    QFETCH(QByteArray, membership);
    QFETCH(qint64, room);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString& file : files) {
        const qsizetype colon = file.indexOf(u':');
        const QString path = root.filePath(file.left(colon));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.sliced(colon + 2).toUtf8() + '\n');
    }
    QCOMPARE(MemoryBudget::controlGroupRoom(membership, root.path()), room);
}

namespace {

const char* const inGroupVariable = "TDVX_IN_CONTROL_GROUP";

#ifdef Q_OS_LINUX
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A control group made below the process's own, with a memory limit, and a group below it
// with none of its own, as systemd makes them; removed again when it goes.
struct LimitedGroup {
    QString parent;
    QString child;

    LimitedGroup() = default;
    Q_DISABLE_COPY_MOVE(LimitedGroup)
    ~LimitedGroup() {
        // The processes in them have ended, but the system may take a moment to let go.
        for (int attempt = 0; attempt < 50 && !child.isEmpty() && QDir(child).exists(); ++attempt)
            if (!QDir().rmdir(child))
                QTest::qWait(100);
        for (int attempt = 0; attempt < 50 && !parent.isEmpty() && QDir(parent).exists(); ++attempt)
            if (!QDir().rmdir(parent))
                QTest::qWait(100);
    }

    // Makes them under the process's own group, of version 2 where it has the memory
    // controller and of version 1 otherwise; tells why where it cannot.
    QString make(qint64 limit) {
        const QByteArray membership = readFile(QStringLiteral("/proc/self/cgroup"));
        const QString name = u"/tdvx-budget-"_s + QString::number(getpid());
        for (const QByteArray& line : membership.split('\n')) {
            if (!line.startsWith("0::"))
                continue;
            for (const QString& mount : {u"/sys/fs/cgroup"_s, u"/sys/fs/cgroup/unified"_s}) {
                QString own = mount + QString::fromUtf8(line.sliced(3));
                if (own.endsWith(u'/'))
                    own.chop(1);
                if (!readFile(own + u"/cgroup.controllers").split(' ').contains("memory"))
                    continue;
                if (!readFile(own + u"/cgroup.subtree_control").split(' ').contains("memory") &&
                    !writeFile(own + u"/cgroup.subtree_control", "+memory"))
                    return u"the memory controller cannot be given to groups below "_s + own;
                if (!QDir().mkdir(own + name))
                    return u"no group can be made in "_s + own;
                parent = own + name;
                child = parent + u"/program";
                if (!writeFile(parent + u"/memory.max", QByteArray::number(limit)) ||
                    !writeFile(parent + u"/cgroup.subtree_control", "+memory") ||
                    !QDir().mkdir(child))
                    return u"the group "_s + parent + u" takes no limit"_s;
                return {};
            }
        }
        for (const QByteArray& line : membership.split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3 || !fields[1].split(',').contains("memory"))
                continue;
            QString own = u"/sys/fs/cgroup/memory"_s + QString::fromUtf8(fields[2]);
            if (own.endsWith(u'/'))
                own.chop(1);
            if (!QDir().mkdir(own + name))
                return u"no group can be made in "_s + own;
            parent = own + name;
            child = parent + u"/program";
            if (!writeFile(parent + u"/memory.limit_in_bytes", QByteArray::number(limit)) ||
                !QDir().mkdir(child))
                return u"the group "_s + parent + u" takes no limit"_s;
            return {};
        }
        return u"the system shows no memory controller"_s;
    }
};
#endif

} // namespace

// For real: a parent group with a limit, the program in a child group with none of its own, a
// peer that floods it. It must end the conversation at its budget with the log kept, not be
// killed by the system for memory, which is what came of reading the child's group alone.
void tst_MemoryBudget::aParentGroupsLimitBindsTheProgram() {
#if !defined(Q_OS_LINUX)
    QSKIP("Only Linux has control groups");
#elif defined(UNDER_ADDRESS_SANITIZER)
    QSKIP("AddressSanitizer keeps freed memory in quarantine and maps its shadow: memory the "
          "budget cannot know of would count against the limit");
#else
    if (geteuid() != 0)
        QSKIP("Only root can make control groups");
    constexpr qint64 limit = 512 * mebibyte;
    LimitedGroup group;
    if (const QString why = group.make(limit); !why.isEmpty())
        QSKIP(qPrintable(why));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(inGroupVariable), group.child + u"/cgroup.procs");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(110000));
    const QByteArray output = program.readAllStandardOutput();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             "the system ended the program for its memory");
    QVERIFY2(program.exitCode() == 0, output.constData());
    // What the budget saw of the memory there was: the parent's room, not the machine's.
    const qsizetype at = output.indexOf("usable ");
    QVERIFY(at >= 0);
    const qint64 usable = output.sliced(at + 7, output.indexOf('\n', at) - at - 7).toLongLong();
    QVERIFY2(usable > limit / 2 && usable <= limit, output.constData());
#endif
}

void InLimitedGroup::floodEndsTheConversationAndKeepsTheLog() {
#ifdef Q_OS_LINUX
    const QString procs = qEnvironmentVariable(inGroupVariable);
    QVERIFY(writeFile(procs, QByteArray::number(getpid())));
#endif
    const qint64 usable = MemoryBudget::usableMemory();
    std::printf("usable %lld\n", static_cast<long long>(usable));
    std::fflush(stdout);
    TestProgram program;
    Form2& chat = program.chat();
    const int port = freePort();
    program.serve(QStringLiteral("Red"), port);
    LoopbackPeer peer;
    QVERIFY(peer.connectTo(quint16(port)));
    QVERIFY(peer.waitForReceived("NRed"));
    const QString name(256, u'B');
    peer.deliver("N" + name.toLatin1());
    QTRY_COMPARE(chat.OUNick, name);

    // Writes for as long as the program takes it: lines of S from a peer with a long name.
    QTcpSocket& socket = *peer.connection();
    const QByteArray messages(64 * 1024, 'S');
    const auto pour = [&] {
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.bytesToWrite() < 256 * 1024)
            socket.write(messages);
    };
    connect(&socket, &QIODevice::bytesWritten, &socket, pour);
    pour();
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 100000);

    // Read in parts: a copy of all of it would take twice what it holds.
    const LogText& log = chat.chathist->log();
    const QString error = QStringLiteral("\r\n[#] Winsock error #10055: No buffer space available");
    QTRY_COMPARE(log.mid(log.size() - error.size(), error.size()), error);
    QCOMPARE(program.runtime.ends, 0);
    QVERIFY(chat.isVisible());
    const QString opening = logLines({u"[#] Listening on port " + QString::number(port) + u'.',
                                      QStringLiteral("[#] Connected!"), name + u": S"});
    QCOMPARE(log.mid(0, opening.size()), opening);
    // The log held as much as its share of the memory there was.
    QVERIFY2(chat.chathist->heldBytes() > chat.memoryBudget.limit() / 2,
             qPrintable(QString::number(log.size())));
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(inGroupVariable)) {
        QApplication app(argc, argv);
        InLimitedGroup inGroup;
        return QTest::qExec(&inGroup, argc, argv);
    }
    QApplication app(argc, argv);
    tst_MemoryBudget test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_memorybudget.moc"
