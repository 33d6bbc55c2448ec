// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget: its share of the machine's memory, and what fits in it.
#include "chat/MemoryBudget.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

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
    void followsTheAddressSpaceLimit();
};

// GCC tells of AddressSanitizer with a macro, Clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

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
    QTest::addColumn<qsizetype>("characters");
    QTest::addColumn<qint64>("endpointBytes");
    QTest::addColumn<bool>("allowed");
    // A budget of 1700 bytes; a character counts two bytes and an eighth.
    QTest::newRow("empty log") << qsizetype(0) << qint64(0) << true;
    QTest::newRow("exactly the budget") << qsizetype(800) << qint64(0) << true;
    QTest::newRow("one character over") << qsizetype(801) << qint64(0) << false;
    QTest::newRow("the endpoint's share counts") << qsizetype(752) << qint64(100) << true;
    QTest::newRow("the endpoint's share pushes it over") << qsizetype(760) << qint64(100) << false;
}

void tst_MemoryBudget::allowsALogThatFits() {
    QFETCH(qsizetype, characters);
    QFETCH(qint64, endpointBytes);
    QFETCH(bool, allowed);
    QCOMPARE(MemoryBudget(1700).allowsLog(characters, endpointBytes), allowed);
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

QTEST_APPLESS_MAIN(tst_MemoryBudget)
#include "tst_memorybudget.moc"
