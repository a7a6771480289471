// SPDX-License-Identifier: MIT
// One program per serial line: the lock a line is opened with, what a second
// program sees (a link in this process, a window-side link beside a headless
// logger, a second headless logger), and the line free again afterwards.
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "app/startup.h"
#include "core/status_board.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/line_lock.h"
#include "link/link_rules.h"

namespace {

// The exclusive flag of the tty at `path` (TIOCGEXCL), -1 when it cannot be read.
int exclusiveFlag(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int flag = -1;
    if (::ioctl(fd, TIOCGEXCL, &flag) != 0)
        flag = -1;
    ::close(fd);
    return flag;
}

// The output speed the tty at `path` is set to.
speed_t lineSpeed(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return ::cfgetospeed(&t);
}

QString procName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

} // namespace

class TestLineExclusive : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        appOptions() = AppOptions{};
        testBoard().resetForTest();
    }

    void holdersInProcLocks_data()
    {
        QTest::addColumn<QByteArray>("locks");
        QTest::addColumn<int>("pid");
        // The device 00:1a (hexadecimal), inode 6.
        QTest::newRow("flock") << QByteArray("1: FLOCK  ADVISORY  WRITE 4711 00:1a:6 0 EOF\n") << 4711;
        QTest::newRow("another inode") << QByteArray("1: FLOCK  ADVISORY  WRITE 4711 00:1a:61 0 EOF\n") << 0;
        QTest::newRow("another device") << QByteArray("1: FLOCK  ADVISORY  WRITE 4711 00:1b:6 0 EOF\n") << 0;
        QTest::newRow("decimal is not hexadecimal")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 4711 00:26:6 0 EOF\n") << 0;
        QTest::newRow("posix lock among others")
            << QByteArray("1: POSIX  ADVISORY  WRITE 12 fd:01:99 0 EOF\n2: POSIX  ADVISORY  READ 77 00:1a:6 0 9\n")
            << 77;
        QTest::newRow("a waiter is no holder") << QByteArray("1: FLOCK  ADVISORY  WRITE 5 00:1a:6 0 EOF\n"
                                                             "1: -> FLOCK  ADVISORY  WRITE 6 00:1a:6 0 EOF\n")
                                               << 5;
        QTest::newRow("lease is no lock") << QByteArray("1: LEASE  ACTIVE    READ  9 00:1a:6 0 EOF\n") << 0;
        QTest::newRow("garbage") << QByteArray("nothing here\n: : :\n1: FLOCK x y z 00:1a\n") << 0;
    }
    void holdersInProcLocks()
    {
        QFETCH(QByteArray, locks);
        QFETCH(int, pid);
        QCOMPARE(lockHolderIn(locks, 0, 0x1a, 6), pid);
    }

    void theLockIsTheOneInProcLocks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        int fd = -1;
        LineHolder holder;
        QCOMPARE(lockSerialLine(path, &fd, &holder), 0);
        QVERIFY(fd >= 0);
        const LineHolder found = findLineHolder(path);
        QCOMPARE(found.pid, int(::getpid()));
        QCOMPARE(found.name, procName(::getpid()));
        int second = -1;
        QCOMPARE(lockSerialLine(path, &second, &holder), kLineInUse);
        QCOMPARE(second, -1);
        QCOMPARE(holder.pid, int(::getpid()));
        ::close(fd);
        QCOMPARE(findLineHolder(path).pid, 0);
        QCOMPARE(lockSerialLine(QStringLiteral("/nonexistent/tty"), &fd, &holder), ENOENT);
    }

    void aSecondLinkIsRefusedAndGetsTheLineOnceItIsFree()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        appOptions().ports[1] = meter.linkPath();
        LinkSetup own;
        own.devices = [&meter](int) { return meter.linkPath(); };
        LibmodbusLink first(own);
        QCOMPARE(first.OpenPort_Modbus(1, 1, 0), 0);
        QCOMPARE(first.Get_3X_D1(1, 1, 201), 7310);
        // A pseudo-terminal gets no exclusive flag: it would outlive a crash of
        // ours while the meter keeps its side open. The flock refuses others.
        QCOMPARE(exclusiveFlag(meter.device()), 0);
        QCOMPARE(lineSpeed(meter.device()), speed_t(B9600));

        // Another program (here: another link) wants the same line at 19200 baud.
        LibmodbusLink second(programLinkSetup(testBoard()));
        QCOMPARE(second.OpenPort_Modbus(1, 2, 2), -kLineInUse);
        QCOMPARE(second.condition(), LinkCondition::InUse);
        QCOMPARE(second.status().holderPid, int(::getpid()));
        const QString text = testBoard().linkText();
        QCOMPARE(text, QStringLiteral("端口1(%1)被其他程序占用（进程 %2 %3）")
                           .arg(shortDevice(meter.linkPath()), QString::number(::getpid()), procName(::getpid())));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);
        // Refused before the line settings were touched.
        QCOMPARE(lineSpeed(meter.device()), speed_t(B9600));
        // Nothing of the second one reaches the meter; it stays refused.
        const qsizetype before = meter.logLines().size();
        float buf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        QCOMPARE(second.Get_3X_DR8(1, 1, 1, buf), -1.0f);
        QCOMPARE(buf[0], -1.0f);
        QCOMPARE(second.condition(), LinkCondition::InUse);
        QCOMPARE(first.Get_4X_D1(1, 1, 7), 1); // set-up register 7 holds 1 at the meter's start
        QVERIFY(meter.waitForLogLines(int(before) + 1));
        QCOMPARE(meter.logLines().mid(before), QStringList{QStringLiteral("3 7 1 ok")});

        // The first lets the line go: the flag is cleared, and the second
        // takes the line by itself with its next requests.
        first.ClosePort_Modbus(1);
        QCOMPARE(exclusiveFlag(meter.device()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(second.Get_3X_D1(1, 1, 201) == 7310, 10000);
        QVERIFY(testBoard().linkText().startsWith(QStringLiteral("通讯正常")));
        QCOMPARE(lineSpeed(meter.device()), speed_t(B19200));
    }

    void twoLoggersAndAWindowOnOneLine()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        HeadlessProcess first;
        first.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"),
                     dir.filePath(QStringLiteral("first.db"))});
        QVERIFY2(first.waitForLine(QStringLiteral(": answering")), qPrintable(first.lines().join('\n')));

        // A second logger of another database on the same line: one line, exit 3.
        HeadlessProcess second;
        const QString secondDb = dir.filePath(QStringLiteral("second.db"));
        second.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), secondDb});
        QCOMPARE(second.waitForExit(), 3);
        const QStringList lines = second.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(),
                 QStringLiteral("vx7310: the line %1 is in use by another program (process %2 vx7310-logger); "
                                "not started")
                     .arg(meter.linkPath())
                     .arg(first.pid()));
        QVERIFY(!QFile::exists(secondDb));

        // The window's link beside the logger: refused, the status field names the logger.
        appOptions().ports[1] = meter.linkPath();
        LibmodbusLink window(programLinkSetup(testBoard()));
        QCOMPARE(window.OpenPort_Modbus(1, 1, 0), -kLineInUse);
        QCOMPARE(window.status().holderPid, int(first.pid()));
        QVERIFY2(
            testBoard().linkText().endsWith(QStringLiteral("被其他程序占用（进程 %1 vx7310-logger）").arg(first.pid())),
            qPrintable(testBoard().linkText()));

        // The first logger never saw the others: no failure, no further line.
        const int firstLines = int(first.lines().size());
        const auto failures = [&first] {
            return first.countLines(QStringLiteral("not answering")) + first.countLines(QStringLiteral(": lost ("));
        };
        QCOMPARE(failures(), 0);

        // Once the logger has ended, the line can be opened again.
        QCOMPARE(first.terminate(), 0);
        QCOMPARE(failures(), 0);
        QVERIFY(first.lines().size() <= firstLines + 2); // the stop
        QTRY_VERIFY_WITH_TIMEOUT(window.Get_3X_D1(1, 1, 201) == 7310, 10000);
        window.ClosePort_Modbus(1);
        HeadlessProcess next;
        next.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), secondDb});
        QVERIFY2(next.waitForLine(QStringLiteral(": answering")), qPrintable(next.lines().join('\n')));
        QCOMPARE(next.terminate(), 0);
    }

    // A logger that is killed leaves nothing behind that refuses the next
    // one, also on a pseudo-terminal whose other side stays open.
    void aKilledLoggerLeavesTheLineFree()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QStringList args{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"),
                               dir.filePath(QStringLiteral("k.db"))};
        HeadlessProcess first;
        first.start(args);
        QVERIFY2(first.waitForLine(QStringLiteral(": answering")), qPrintable(first.lines().join('\n')));
        first.kill();
        // (root may open a line whatever the flag says: looked at directly.)
        QCOMPARE(exclusiveFlag(meter.device()), 0);
        HeadlessProcess next;
        next.start(args);
        QVERIFY2(next.waitForLine(QStringLiteral(": answering")), qPrintable(next.lines().join('\n')));
        QCOMPARE(next.terminate(), 0);
    }

    void aGatewayIsNotLocked()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        appOptions().ports[1] = meter.tcpAddress();
        LibmodbusLink one(programLinkSetup(testBoard()));
        LibmodbusLink two(programLinkSetup(testBoard()));
        QCOMPARE(one.OpenPort_Modbus(1, 1, 0), 0);
        QCOMPARE(two.OpenPort_Modbus(1, 1, 0), 0);
        QCOMPARE(one.Get_3X_D1(1, 1, 201), 7310);
        QCOMPARE(two.Get_3X_D1(1, 1, 201), 7310);
    }
};

QTEST_GUILESS_MAIN(TestLineExclusive)
#include "test_line_exclusive.moc"
