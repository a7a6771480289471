// SPDX-License-Identifier: MIT
// The logger without a window, run as the program itself (vx7310 --headless)
// with no display: against the simulated meter and a Modbus slave we did not
// write, its lines on stderr, its stop on a signal, its command line and
// configuration file, and the one-logger-per-file lock.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <arpa/inet.h>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"
#include "fixtures/pymodbus_peer.h"
#include "headless/headless_options.h"
#include "headless/headless_start.h"
#include "headless/line_assembly.h"
#include "headless/service_notify.h"
#include "link/link_line.h"
#include "logging/logger_lock.h"
#include "tools/meter/meter_fixed_values.h"

namespace {

// Builds the expected row for checkSamples() from the first eight entries of kMeterFixedFloats,
// which therefore needs at least eight. It describes a meter started with --fixed and not changed
// by a later command.
std::array<float, 8> fixedValues()
{
    std::array<float, 8> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = kMeterFixedFloats[i];
    return v;
}

// The stored rows: ids consecutive from `firstId`, one sample per second at
// most and no second left out beyond what a held-up tick may skip, the values
// bit for bit. Empty when all is well, else what is wrong.
QString checkSamples(const QList<QVariantList>& rows, const std::array<float, 8>& values, int firstId = 1)
{
    // An empty list counts as a fault, since the loop below would find nothing wrong with it.
    if (rows.isEmpty())
        return QStringLiteral("no samples");
    double firstMoment = 0;
    double previous = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList& row = rows[i];
        // Three leading fields (the id and two that add up to the moment) and eight values make
        // 11. Checking the size first keeps the indexing below in range.
        if (row.size() < 11)
            return QStringLiteral("row %1 has %2 fields").arg(i).arg(row.size());
        // With firstId 5 the rows must carry ids 5, 6, 7 and so on. A gap, a repeat or a wrong
        // order shows up at the first row that differs.
        if (row[0].toInt() != firstId + i)
            return QStringLiteral("row %1 has id %2, expected %3").arg(i).arg(row[0].toInt()).arg(firstId + i);
        // Both fields count in days, so their sum times 86400 is seconds: 2 and 0.25 give 2.25 *
        // 86400 = 194400.
        const double moment = (row[1].toDouble() + row[2].toDouble()) * 86400.0;
        // The first row has no predecessor to compare with. For the others the difference is
        // rounded, because fractions of a day are not exact in a double: 0.99999 s counts as 1 and
        // passes, while 0.4 s becomes 0 and fails. A clock that went backwards fails too.
        if (i == 0)
            firstMoment = moment;
        else if (std::lround(moment - previous) < 1)
            return QStringLiteral("ids %1 and %2 in the same second").arg(firstId + i - 1).arg(firstId + i);
        previous = moment;
        // Value k sits in field 3 + k. The bytes are compared instead of the numbers, so 0.0 and
        // -0.0 differ, and no tolerance hides a value that was rounded on its way through the
        // meter, the logger and the database.
        for (int k = 0; k < 8; ++k) {
            const float stored = row[3 + k].toFloat();
            if (std::memcmp(&stored, &values[size_t(k)], sizeof stored) != 0)
                return QStringLiteral("id %1 value %2 is %3, expected %4")
                    .arg(row[0].toInt())
                    .arg(k)
                    .arg(double(stored))
                    .arg(double(values[size_t(k)]));
        }
    }
    // One a second: the span of n samples is n - 1 seconds, give or take a
    // tick held up on a busy machine.
    const long span = std::lround(previous - firstMoment);
    // Four samples should span 3 s, and up to 5 s is accepted. The allowance of two seconds holds
    // for the whole list and not for each gap, so a long run does not earn more of it. The lower
    // side needs no check here, as the loop has already refused neighbours less than a second
    // apart.
    if (span > rows.size() - 1 + 2)
        return QStringLiteral("%1 samples over %2 s").arg(rows.size()).arg(span);
    // The empty string is the success value that the callers test with isEmpty(). Any other result
    // is the text shown with the failed check.
    return QString();
}

// Everything in `folder` and below, one line each: its path, kind, size,
// content and time of its last change.
QStringList listing(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QString content;
        if (S_ISREG(info.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                content = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
        }
        // A folder by its name alone: its time changes with a lock file made
        // and removed in it; what it holds is listed with it.
        if (S_ISDIR(info.st_mode)) {
            lines << QDir(folder).relativeFilePath(path) + QStringLiteral(" folder");
            continue;
        }
        lines << QStringLiteral("%1 file %2 %3 %4.%5")
                     .arg(QDir(folder).relativeFilePath(path))
                     .arg(qint64(info.st_size))
                     .arg(content)
                     .arg(qint64(info.st_mtim.tv_sec))
                     .arg(qint64(info.st_mtim.tv_nsec));
    }
    lines.sort();
    return lines;
}

// A TCP port on the loopback that is taken: listened on for as long as it lives.
struct TakenPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    TakenPort()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~TakenPort() { ::close(fd); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
};

// The service manager's end of $NOTIFY_SOCKET: a datagram socket in a
// temporary folder that keeps every message the program sends.
struct NotifySocket {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("notify"));
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QStringList messages;
    NotifySocket()
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    // Waits until `done` holds for the messages so far (up to timeoutMs).
    bool waitUntil(const std::function<bool(const QStringList&)>& done, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (done(messages))
                return true;
            pollfd p{fd, POLLIN, 0};
            const int wait = int(std::max<qint64>(deadline.remainingTime(), 0));
            if (::poll(&p, 1, wait) <= 0)
                return done(messages);
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                messages << QString::fromUtf8(buffer, int(n));
        }
    }
    // Waits until a message is `text` exactly.
    bool waitFor(const QString& text)
    {
        return waitUntil([&text](const QStringList& m) { return m.contains(text); });
    }
    QStringList statuses() const { return messages.filter(QRegularExpression(QStringLiteral("^STATUS="))); }
};

// A pseudo-terminal whose device file nobody may open: mode 0, and, for a
// test run as root, a logger run without the capabilities that override
// file permissions (the prefix for HeadlessProcess::startThroughShell).
struct ClosedDevice {
    int master = -1;
    int slave = -1;
    QString path;
    ClosedDevice()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0 && ::chmod(name, 0) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~ClosedDevice()
    {
        ::close(master);
        ::close(slave);
    }
    ClosedDevice(const ClosedDevice&) = delete;
    ClosedDevice& operator=(const ClosedDevice&) = delete;
    static QString prefix()
    {
        return ::geteuid() == 0 ? QStringLiteral("exec setpriv --bounding-set -dac_override,-dac_read_search")
                                : QStringLiteral("exec");
    }
};

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
private slots:
    void logsTheSimulatedMeterAndStopsOnSigterm()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("line4.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db});
        QVERIFY2(logger.waitForLine(QStringLiteral(": answering")), qPrintable(logger.lines().join('\n')));
        QVERIFY(HeadlessProcess::waitForSamples(db, 4));
        QVERIFY(LoggerLock::heldByOther(db));
        // No window system: no platform plugin is loaded.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(logger.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("/platforms/"));
        QVERIFY(!mapped.contains("libQt6XcbQpa"));

        qint64 elapsed = 0;
        QCOMPARE(logger.terminate(&elapsed), 0);
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QVERIFY(!LoggerLock::heldByOther(db));

        // Every sample that was stored is there, whole, with the meter's values.
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        QVERIFY(rows.size() >= 4);
        QCOMPARE(HeadlessProcess::lastId(db), rows.size());
        const QString fault = checkSamples(rows, fixedValues());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(rawQuery(db, QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
                 QStringLiteral("ok"));

        // A line per change, never one per poll: the start, the line's
        // budget, the line opened, the meter answering, the stop.
        const QStringList lines = logger.lines();
        QVERIFY2(lines.size() <= 5, qPrintable(lines.join('\n')));
        QVERIFY(lines.first().contains(QStringLiteral(" logs 1 meter on ")));
        QVERIFY(lines.first().contains(db));
        QCOMPARE(logger.countLines(QStringLiteral(": opened")), 1);
        QVERIFY(lines.last().contains(QStringLiteral("SIGTERM")));
        QVERIFY(lines.last().contains(QString::number(rows.size())));
    }

    void logsThroughAGateway()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("gateway.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.tcpAddress(), QStringLiteral("--database"), db});
        QVERIFY2(logger.waitForLine(QStringLiteral(": answering")), qPrintable(logger.lines().join('\n')));
        QVERIFY(HeadlessProcess::waitForSamples(db, 3));
        QCOMPARE(logger.terminate(), 0);
        const QString fault = checkSamples(HeadlessProcess::samples(db), fixedValues());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(logger.countLines(QStringLiteral("line %1: opened").arg(meter.tcpAddress())), 1);
    }

    void logsTheThirdPartySlave()
    {
        PymodbusPeer peer;
        QVERIFY2(peer.startLine(), qPrintable(peer.errorString()));
        // Voltage, current, power, two energy counters, two outputs, the count.
        const std::array<float, 8> values{231.25f, 4.5f, -1040.625f, 98765.5f, 0.125f, 16.0f, 4.0f, 7.0f};
        PymodbusPeer::Bits bits{};
        for (size_t k = 0; k < bits.size(); ++k)
            bits[k] = PymodbusPeer::bitsOf(k < 8 ? values[k] : 50.0f);
        QVERIFY2(peer.startSlave(7, bits), qPrintable(peer.errorString()));

        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("peer.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), peer.ours(), QStringLiteral("--slave"), QStringLiteral("7"),
                      QStringLiteral("--database"), db});
        // The slave starts serving a little after it says ready.
        QVERIFY2(logger.waitForLine(QStringLiteral(": answering"), 20000), qPrintable(logger.lines().join('\n')));
        // The first answer may have come in the middle of a cycle: from the
        // second sample after it on, every one holds the slave's values.
        const int firstGood = std::max(1, HeadlessProcess::lastId(db) + 2);
        QVERIFY(HeadlessProcess::waitForSamples(db, firstGood + 2));
        QCOMPARE(logger.terminate(), 0);
        const QString fault = checkSamples(HeadlessProcess::samples(db).mid(firstGood - 1), values, firstGood);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void aMeterUnpluggedAndPluggedInAgain()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("plug.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db});
        QVERIFY(logger.waitForLine(QStringLiteral(": answering")));

        meter.stop(); // the adapter is pulled out
        QVERIFY2(logger.waitForLine(QStringLiteral(": lost (")), qPrintable(logger.lines().join('\n')));
        // Logging goes on meanwhile, the samples without values.
        const int during = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, during + 2));

        QVERIFY(meter.start()); // and plugged in again under the same name
        QVERIFY(meter.command(QStringLiteral("float 0 231.5")));
        QVERIFY2(logger.waitForLine(QStringLiteral(": back")), qPrintable(logger.lines().join('\n')));
        // The next sample may still hold a reading from before the new value;
        // the ones after it hold the new one.
        const int back = HeadlessProcess::lastId(db) + 1;
        QVERIFY(HeadlessProcess::waitForSamples(db, back + 2));
        QCOMPARE(logger.terminate(), 0);
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        std::array<float, 8> values = fixedValues();
        values[0] = 231.5f;
        const QString fault = checkSamples(rows.mid(back), values, back + 1);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Ids stayed consecutive across the outage.
        QCOMPARE(rows.size(), HeadlessProcess::lastId(db));
        QCOMPARE(logger.countLines(QStringLiteral(": lost (")), 1);
    }

    void aSilentMeterIsOneLineWithTheCount()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"),
                      dir.filePath(QStringLiteral("silent.db"))});
        QVERIFY(logger.waitForLine(QStringLiteral(": answering")));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        QVERIFY2(logger.waitForLine(QStringLiteral("slave 1: not answering")), qPrintable(logger.lines().join('\n')));
        // Several probes of the silent meter (one request every 5 s): still the one line.
        QVERIFY(meter.waitForLogLines(meter.logLines().size() + 3, 30000));
        QVERIFY(meter.command(QStringLiteral("normal")));
        QVERIFY(logger.waitForLine(QStringLiteral("slave 1: answering again after")));
        QCOMPARE(logger.countLines(QStringLiteral("not answering")), 1);
        // The start, the budget, the line opened, answering, not answering, answering again.
        const QStringList lines = logger.lines();
        QVERIFY2(lines.size() <= 6, qPrintable(lines.join('\n')));

        // Stopped while the meter is silent (a request waiting for its
        // answer): still within a second.
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        QVERIFY(logger.waitForLine(QStringLiteral("not answering"), 10000));
        qint64 elapsed = 0;
        QCOMPARE(logger.terminate(&elapsed), 0);
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    }

    void saysWhenTheDatabaseIsUnusableAndWhenItIsBack()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("busy.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db});
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));
        // Another program holds the write lock of the file for a while.
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys, time\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "c.execute('BEGIN IMMEDIATE')\n"
                                     "print('held', flush=True)\n"
                                     "time.sleep(3)\n"
                                     "c.execute('COMMIT')\n"),
                      db});
        QVERIFY(holder.waitForReadyRead(20000));
        QVERIFY2(logger.waitForLine(QStringLiteral("database locked by another program")),
                 qPrintable(logger.lines().join('\n')));
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY2(logger.waitForLine(QStringLiteral("database working again: ") + db, 15000),
                 qPrintable(logger.lines().join('\n')));
        const int back = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, back + 1));
        QCOMPARE(logger.terminate(), 0);
        QCOMPARE(logger.countLines(QStringLiteral("database locked by another program")), 1);
        QCOMPARE(logger.countLines(QStringLiteral("database working again")), 1);
    }

    void journalLinesCarryTheirPriority()
    {
        // Started by systemd, stderr is the journal's stream (JOURNAL_STREAM
        // names it): no time stamp, a priority prefix instead.
        QTemporaryDir dir;
        HeadlessProcess logger;
        logger.startThroughShell(QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec"),
                                 {QStringLiteral("--device"), dir.filePath(QStringLiteral("no-such-tty")),
                                  QStringLiteral("--database"), dir.filePath(QStringLiteral("j.db"))});
        QVERIFY2(logger.waitForLine(QStringLiteral("no such device")), qPrintable(logger.lines().join('\n')));
        QCOMPARE(logger.terminate(), 0);
        const QStringList lines = logger.lines();
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("<6>vx7310 ")), qPrintable(lines.join('\n')));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("<6>line ")), qPrintable(lines.join('\n'))); // the budget
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("<3>line ")) &&
                     lines.value(2).contains(QStringLiteral("not open")),
                 qPrintable(lines.join('\n')));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("config"); // written to a file and given with --config when not empty
        QTest::addColumn<QString>("stderrHas");
        const QString meter = QStringLiteral("[meter]\ndevice = /dev/ttyUSB0\n");
        QTest::newRow("no device") << QStringList{} << QString() << "--device";
        QTest::newRow("baud") << QStringList{"--device", "/dev/ttyUSB0", "--baud", "1200"} << QString()
                              << "bad --baud: '1200'";
        QTest::newRow("parity") << QStringList{"--device", "/dev/ttyUSB0", "--parity", "mark"} << QString()
                                << "bad --parity: 'mark'";
        QTest::newRow("slave 0") << QStringList{"--device", "/dev/ttyUSB0", "--slave", "0"} << QString()
                                 << "bad --slave: '0'";
        QTest::newRow("slave 248") << QStringList{"--device", "/dev/ttyUSB0", "--slave", "248"} << QString()
                                   << "bad --slave: '248'";
        QTest::newRow("slave text") << QStringList{"--device", "/dev/ttyUSB0", "--slave", "1x"} << QString()
                                    << "bad --slave";
        QTest::newRow("gateway") << QStringList{"--device", "tcp://"} << QString() << "bad --device";
        QTest::newRow("unknown option") << QStringList{"--device", "/dev/ttyUSB0", "--speed", "9600"} << QString()
                                        << "speed";
        QTest::newRow("twice") << QStringList{"--device", "/dev/ttyUSB0", "--slave", "2", "--slave", "3"} << QString()
                               << "--slave given more than once";
        QTest::newRow("missing config") << QStringList{"--config", "/nonexistent/line4.conf"} << QString()
                                        << "/nonexistent/line4.conf: cannot read";
        QTest::newRow("unknown key") << QStringList{} << meter + "speed = 9600\n"
                                     << ":3: [meter] speed: unknown key";
        QTest::newRow("bad value") << QStringList{} << meter + "baud = 1200\n"
                                   << ":3: [meter] baud: '1200'";
        QTest::newRow("bad slave") << QStringList{} << meter + "slave = 300\n"
                                   << ":3: [meter] slave: '300'";
        QTest::newRow("unknown section") << QStringList{} << meter + "[logging]\nfile = x\n"
                                         << ":3: unknown section [logging]";
        QTest::newRow("outside section") << QStringList{} << QString("device = /dev/ttyUSB0\n")
                                         << ":1: key device outside of a section";
        QTest::newRow("twice in file") << QStringList{} << meter + "device = /dev/ttyUSB1\n"
                                       << ":3: [meter] device: given twice";
        QTest::newRow("not a key") << QStringList{} << meter + "just words\n"
                                   << ":3: not a \"key = value\" line";
        QTest::newRow("empty database") << QStringList{} << meter + "[database]\nfile =\n"
                                        << ":4: [database] file: no file name";
        QTest::newRow("database folder missing")
            << QStringList{"--device", "/dev/ttyUSB0", "--database", "/nonexistent/line4.db"} << QString()
            << "vx7310: cannot lock the database /nonexistent/line4.db: its folder does not exist; not started";
        // A good command line does not excuse a bad file.
        QTest::newRow("file bad, line good") << QStringList{"--baud", "9600"} << meter + "baud = fast\n"
                                             << ":3: [meter] baud: 'fast'";
    }
    void refusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, config);
        QFETCH(QString, stderrHas);
        QTemporaryDir dir;
        if (!config.isEmpty()) {
            const QString path = dir.filePath(QStringLiteral("line4.conf"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(config.toUtf8());
            f.close();
            args << QStringLiteral("--config") << path;
            stderrHas = path + stderrHas;
        }
        const QString db = dir.filePath(QStringLiteral("never.db"));
        if (!args.contains(QStringLiteral("--database")))
            args << QStringLiteral("--database") << db;
        HeadlessProcess logger;
        logger.start(args);
        QCOMPARE(logger.waitForExit(), 2);
        const QStringList lines = logger.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(stderrHas), qPrintable(lines.first()));
        QVERIFY(!QFile::exists(db)); // nothing was touched
    }

    // A database whose lock is not to be had stops the start with one line
    // that says each path once, in either form.
    void aLockNotToBeHadIsSaidOnce_data()
    {
        QTest::addColumn<QStringList>("arguments"); // DIR: the folder
        QTest::addColumn<QString>("config");        // written to DIR/panel.conf when not empty
        QTest::addColumn<QString>("line");
        QTest::newRow("one meter, lock file a symbolic link")
            << QStringList{"--device", "DIR/ttyUSB9", "--database", "DIR/m.db"} << QString()
            << "vx7310: cannot lock the database: DIR/m.db.lock is a symbolic link; not started";
        // (The line is named after its device, ttyUSB9: its meters' files in DIR/ttyUSB9/.)
        QTest::newRow("line, lock file a symbolic link")
            << QStringList{"--device", "DIR/dev/ttyUSB9", "--meter", "m=1"} << QString()
            << "vx7310: cannot lock the database of meter m: DIR/ttyUSB9/m.db.lock is a symbolic link; not started";
        QTest::newRow("line, the folder of a meter's database missing")
            << QStringList{"--config", "DIR/panel.conf"}
            << "[line]\ndevice = DIR/ttyUSB9\n[meter m]\nslave = 1\ndatabase = /nonexistent/m.db\n"
            << "vx7310: cannot lock the database /nonexistent/m.db (meter m): its folder does not exist; not started";
    }
    void aLockNotToBeHadIsSaidOnce()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, config);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ttyUSB9")));
        for (const char* lock : {"m.db.lock", "ttyUSB9/m.db.lock"})
            QCOMPARE(::symlink("elsewhere", QFile::encodeName(dir.filePath(QLatin1String(lock))).constData()), 0);
        if (!config.isEmpty())
            QVERIFY(writeFile(dir.filePath(QStringLiteral("panel.conf")),
                              config.replace(QStringLiteral("DIR"), dir.path()).toUtf8()));
        for (QString& a : arguments)
            a.replace(QStringLiteral("DIR"), dir.path());
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("line.db")));
        logger.start(arguments);
        QCOMPARE(logger.waitForExit(), 2);
        const QStringList lines = logger.lines();
        QCOMPARE(lines.size(), 1);
        line.replace(QStringLiteral("DIR"), dir.path());
        QVERIFY2(lines.first().endsWith(line), qPrintable(lines.first()));
    }

    // Calls the parser directly, without starting a logger, to check how the sources combine: the
    // command line goes before the file, and the file's database before the one from the
    // environment.
    void configurationFileAndCommandLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line4.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# line 4, panel B\n"
                "[meter]\n"
                "device = usb-FTDI_FT232R_A1B2C3-if00-port0\n"
                "baud = 19200\n"
                "parity = Even\n"
                "slave = 12\n"
                "\n"
                "[database]\n"
                "file = samples/line4.db\n"
                "[mqtt]\n"
                "url = mqtts://broker.example:8883/plant/line4\n"
                "password = \" two words \"\n");
        f.close();
        const QString fallback = dir.filePath(QStringLiteral("default.db"));

        HeadlessParse p =
            parseHeadlessCommandLine({QStringLiteral("vx7310"), QStringLiteral("--headless"),
                                      QStringLiteral("--config"), path, QStringLiteral("--slave"), QStringLiteral("5")},
                                     fallback, QStringLiteral("/var/lib/vx7310/line4.db"));
        QCOMPARE(p.outcome, HeadlessParse::Run);
        QCOMPARE(p.options.device, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"));
        QCOMPARE(p.options.baudCode, 2);
        QCOMPARE(p.options.parityCode, 2);
        QCOMPARE(p.options.slave, 5); // the command line wins
        // The relative path is resolved against the folder of the configuration file, not the
        // working directory.
        QCOMPARE(p.options.database, dir.filePath(QStringLiteral("samples/line4.db")));
        QCOMPARE(p.options.mqtt.url, QStringLiteral("mqtts://broker.example:8883/plant/line4"));
        // The quotes are taken off, but the blanks inside them belong to the password.
        QCOMPARE(p.options.mqtt.password, QStringLiteral(" two words "));

        // Without a database anywhere: the environment's, else the default.
        p = parseHeadlessCommandLine({QStringLiteral("vx7310"), QStringLiteral("--headless"),
                                      QStringLiteral("--device"), QStringLiteral("ttyUSB1")},
                                     fallback, QStringLiteral("/var/lib/vx7310/line4.db"));
        QCOMPARE(p.outcome, HeadlessParse::Run);
        QCOMPARE(p.options.device, QStringLiteral("/dev/ttyUSB1"));
        // Nothing was given for the line settings, so these are the defaults: baud code 1, parity
        // code 0 and slave 1.
        QCOMPARE(p.options.baudCode, 1);
        QCOMPARE(p.options.parityCode, 0);
        QCOMPARE(p.options.slave, 1);
        QCOMPARE(p.options.database, QStringLiteral("/var/lib/vx7310/line4.db"));
        p = parseHeadlessCommandLine({QStringLiteral("vx7310"), QStringLiteral("--headless"),
                                      QStringLiteral("--device"), QStringLiteral("tcp://10.0.0.7:502"),
                                      QStringLiteral("--database"), QStringLiteral("/srv/x.db")},
                                     fallback);
        QCOMPARE(p.options.device, QStringLiteral("tcp://10.0.0.7:502"));
        QCOMPARE(p.options.database, QStringLiteral("/srv/x.db"));

        // The example the package brings is a good file.
        p = parseHeadlessCommandLine({QStringLiteral("vx7310"), QStringLiteral("--headless"),
                                      QStringLiteral("--config"),
                                      sourceDir() + QStringLiteral("/packaging/line4.conf")},
                                     fallback, QStringLiteral("/var/lib/vx7310/line4.db"));
        QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
        QCOMPARE(p.options.device, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(p.options.database, QStringLiteral("/var/lib/vx7310/line4.db"));
        QVERIFY(!p.options.mqtt.password);
    }

    // A start that is refused, in either form, leaves the folder of its files
    // as it found it: no lock file, database or cursor of its own, and the
    // files of an earlier run as they were. `arguments`: DEVICE, DIR and
    // PORT stand for the meter's line, the folder and a TCP port in use.
    void aRefusedStartLeavesNoFiles_data()
    {
        QTest::addColumn<QString>("fault");      // held database, held line, a folder, port taken
        QTest::addColumn<QStringList>("before"); // files there before: NAME or NAME=TEXT
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("data"); // the data folder under DIR, when not DIR itself
        const QStringList one{"--device", "DEVICE", "--database", "DIR/m.db", "--mqtt", "mqtt://127.0.0.1:1"};
        const QStringList line{"--device", "DEVICE",  "--meter", "m1=1",
                               "--meter",  "alias=2", "--mqtt",  "mqtt://127.0.0.1:1"};
        QTest::newRow("one meter, database held")
            << "held database" << QStringList{} << QStringList{"--device", "DEVICE", "--database", "DIR/held.db"} << 3
            << QString();
        QTest::newRow("one meter, database a folder")
            << "a folder" << QStringList{} << QStringList{"--device", "DEVICE", "--database", "DIR/alias.db"} << 2
            << QString();
        QTest::newRow("one meter, line held") << "held line" << QStringList{} << one << 3 << QString();
        QTest::newRow("one meter, HTTP port taken")
            << "port taken" << QStringList{} << one + QStringList{"--http", "127.0.0.1:PORT"} << 2 << QString();
        QTest::newRow("one meter, HTTP port taken, an earlier run's files")
            << "port taken" << QStringList{"m.db=SQLite format 3", "m.db.lock=4242\n"}
            << one + QStringList{"--http", "127.0.0.1:PORT"} << 2 << QString();
        QTest::newRow("line, the second meter's database held")
            << "held database" << QStringList{} << line << 3 << QString();
        QTest::newRow("line, the second meter's database a folder")
            << "a folder" << QStringList{} << line << 2 << QString();
        QTest::newRow("line, held") << "held line" << QStringList{} << line << 3 << QString();
        QTest::newRow("line, held, an earlier run's files")
            << "held line" << QStringList{"m1.db=SQLite format 3", "m1.db.lock=4242\n", "alias.db.lock="} << line << 3
            << QString();
        QTest::newRow("line, HTTP port taken")
            << "port taken" << QStringList{} << line + QStringList{"--http", "127.0.0.1:PORT"} << 2 << QString();
        // ("/NAME": in the data folder itself.) A database of an earlier
        // version at the former default: the claim on it goes again.
        QTest::newRow("line, held, a database at the former default")
            << "held line" << QStringList{"/m1.db=SQLite format 3"} << line << 3 << QString();
        QTest::newRow("line from a file, the second meter's database held")
            << "held database"
            << QStringList{"panel.conf=[line]\ndevice = DEVICE\n[meter m1]\nslave = 1\n[meter alias]\nslave = "
                           "2\n[mqtt]\nurl = mqtt://127.0.0.1:1\n"}
            << QStringList{"--config", "DIR/panel.conf"} << 3 << QString();
        // The data folder is not there yet: the folders made for it go again.
        QTest::newRow("one meter, HTTP port taken, no data folder yet")
            << "port taken" << QStringList{}
            << QStringList{"--device", "DEVICE", "--mqtt", "mqtt://127.0.0.1:1", "--http", "127.0.0.1:PORT"} << 2
            << "new/sub";
        QTest::newRow("line, held, no data folder yet") << "held line" << QStringList{} << line << 3 << "new/sub";
        QTest::newRow("line, HTTP port taken, no data folder yet")
            << "port taken" << QStringList{} << line + QStringList{"--http", "127.0.0.1:PORT"} << 2 << "new/sub";
    }
    void aRefusedStartLeavesNoFiles()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, before);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, data);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const auto expand = [&](QString text, int port) {
            return text.replace(QStringLiteral("DEVICE"), meter.linkPath())
                .replace(QStringLiteral("DIR"), dir.path())
                .replace(QStringLiteral("PORT"), QString::number(port));
        };
        TakenPort taken;
        QVERIFY(taken.port > 0);
        // Where the run's databases are: a line's in the line's folder (the
        // line named after the meter's link, or after panel.conf).
        const QString lineName = arguments.contains(QLatin1String("--config"))  ? QStringLiteral("panel")
                                 : arguments.contains(QLatin1String("--meter")) ? QStringLiteral("meter-tty")
                                                                                : QString();
        const QDir files(lineName.isEmpty() || !data.isEmpty() ? dir.path() : dir.filePath(lineName));
        // That folder is there before when something is put in it.
        const bool placed = fault == QLatin1String("held database") || fault == QLatin1String("a folder") ||
                            !before.filter(QStringLiteral(".db")).isEmpty();
        if (placed)
            QVERIFY(files.mkpath(QStringLiteral(".")));
        for (const QString& file : before) {
            const QString name = file.section(QLatin1Char('='), 0, 0);
            const QString at = name.startsWith(QLatin1Char('/'))       ? dir.filePath(name.mid(1))
                               : name.endsWith(QLatin1String(".conf")) ? dir.filePath(name)
                                                                       : files.filePath(name);
            QVERIFY(writeFile(at, expand(file.section(QLatin1Char('='), 1), 0).toUtf8()));
        }
        // The fault: another logger's lock on a file that the run's
        // database "alias.db" is one more name of, the line taken by another
        // link, "alias.db" a folder, or the HTTP address in use.
        std::unique_ptr<LoggerLock> other;
        LinkLine holder;
        if (fault == QLatin1String("held database")) {
            other = std::make_unique<LoggerLock>(files.filePath(QStringLiteral("held.db")));
            QVERIFY(other->held());
            QCOMPARE(::link(QFile::encodeName(files.filePath(QStringLiteral("held.db"))).constData(),
                            QFile::encodeName(files.filePath(QStringLiteral("alias.db"))).constData()),
                     0);
        } else if (fault == QLatin1String("held line")) {
            QCOMPARE(holder.open(meter.linkPath(), 9600, 'N'), 0);
        } else if (fault == QLatin1String("a folder")) {
            QVERIFY(files.mkdir(QStringLiteral("alias.db")));
        }
        const QStringList found = listing(dir.path());

        QStringList args;
        for (const QString& a : arguments)
            args << expand(a, taken.port);
        HeadlessProcess refused;
        refused.setEnvironment(QStringLiteral("VX7310_DATABASE"),
                               QDir(dir.filePath(data)).filePath(QStringLiteral("default.db")));
        refused.start(args);
        QCOMPARE(refused.waitForExit(), exitCode);
        QVERIFY2(refused.lines().filter(QStringLiteral("vx7310: ")).size() == 1,
                 qPrintable(refused.lines().join(QLatin1Char('\n'))));
        const QStringList left = listing(dir.path());
        QVERIFY2(left == found, qPrintable(QStringLiteral("before:\n%1\nafter:\n%2")
                                               .arg(found.join(QLatin1Char('\n')), left.join(QLatin1Char('\n')))));
    }

    // A device that is there but may not be opened fails the start in either
    // form: one line naming the device's group and the service's
    // DeviceAllow=, exit code 4 (the unit does not retry it), no file or
    // folder left. A device that is not there yet is waited for.
    void aDeviceThatMayNotBeOpened_data()
    {
        QTest::addColumn<QStringList>("arguments"); // DEVICE, DIR
        QTest::addColumn<bool>("there");
        QTest::addColumn<QString>("waiting"); // the line of a device waited for
        const QStringList one{"--device", "DEVICE", "--mqtt", "mqtt://127.0.0.1:1"};
        const QStringList line{"--device", "DEVICE", "--meter", "incomer=1", "--meter", "feeder-2=2"};
        QTest::newRow("one meter, no permission") << one << true << QString();
        QTest::newRow("line, no permission") << line << true << QString();
        QTest::newRow("one meter, not there yet")
            << one << false << QStringLiteral("not open (no such device); trying again every second");
        QTest::newRow("line, not there yet")
            << line << false << QStringLiteral("not open (no such device); trying again every second");
    }
    void aDeviceThatMayNotBeOpened()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, there);
        QFETCH(QString, waiting);
        ClosedDevice closed;
        QVERIFY(!closed.path.isEmpty());
        QTemporaryDir dir;
        const QString device = there ? closed.path : dir.filePath(QStringLiteral("ttyUSB9"));
        for (QString& a : arguments)
            a.replace(QStringLiteral("DEVICE"), device);
        const QStringList found = listing(dir.path());
        HeadlessProcess logger;
        // The data folder is not there yet either: the start makes it.
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("data/sub/line.db")));
        logger.startThroughShell(ClosedDevice::prefix(), arguments);
        if (!there) {
            QVERIFY2(logger.waitForLine(waiting), qPrintable(logger.lines().join(u'\n')));
            QVERIFY(logger.isRunning());
            QCOMPARE(logger.terminate(), 0);
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("data/sub"))).isDir());
            return;
        }
        QCOMPARE(logger.waitForExit(), 4);
        const QStringList lines = logger.lines();
        QCOMPARE(lines.size(), 1);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(closed.path).constData(), &info), 0);
        QVERIFY2(lines.first().contains(QStringLiteral("the line %1 ").arg(closed.path)), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("group ")), qPrintable(lines.first()));
        // The driver of a pseudo-terminal's slave side is "pts" in /proc/devices.
        QVERIFY2(lines.first().contains(QStringLiteral("DeviceAllow=char-pts rw")), qPrintable(lines.first()));
        QVERIFY2(lines.first().endsWith(QStringLiteral("; not started")), qPrintable(lines.first()));
        QCOMPARE(listing(dir.path()), found);
    }

    // What taking a line comes to (the same for a logger's start and a scan):
    // which open failures refuse, and what the line says: the service's
    // device list (EPERM) by the driver's entry, a line in use by its holder;
    // a device that is not there or a gateway is waited for.
    void takingALine_data()
    {
        QTest::addColumn<QString>("device"); // PTY: a pseudo-terminal that is there
        QTest::addColumn<int>("error");      // what the open gives
        QTest::addColumn<int>("exitCode");   // 0: waited for, no refusal
        QTest::addColumn<QString>("has");
        QTest::newRow("outside the service's device list")
            << "PTY" << EPERM << kExitDeviceRefused
            << "may not be opened (group GROUP, mode 0620): the service's device list leaves it "
               "out; add DeviceAllow=char-pts rw in a drop-in; not started";
        QTest::newRow("no permission") << "PTY" << EACCES << kExitDeviceRefused
                                       << "no permission to open the line PTY (group GROUP";
        QTest::newRow("held") << "PTY" << kLineInUse << 3
                              << "the line PTY is in use by another program (process 4242 holder); not started";
        QTest::newRow("not there") << "/dev/nonexistent-tty" << EACCES << 0 << "permission denied";
        QTest::newRow("no such device") << "PTY" << ENOENT << 0 << "no such device";
        QTest::newRow("busy") << "PTY" << EBUSY << 0 << "";
        QTest::newRow("a gateway") << "tcp://127.0.0.1:502" << EACCES << 0 << "permission denied";
    }
    void takingALine()
    {
        QFETCH(QString, device);
        QFETCH(int, error);
        QFETCH(int, exitCode);
        QFETCH(QString, has);
        int master = -1;
        int slave = -1;
        char name[256] = {};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        QCOMPARE(::chmod(name, 0620), 0);
        struct stat info {};
        QCOMPARE(::stat(name, &info), 0);
        const group* g = ::getgrgid(info.st_gid);
        const QString pty = QString::fromLocal8Bit(name);
        device.replace(QStringLiteral("PTY"), pty);
        has.replace(QStringLiteral("PTY"), pty)
            .replace(QStringLiteral("GROUP"), g ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid));
        const LineTake take = takeLine(device, [error](LineHolder* holder) {
            if (error == kLineInUse)
                *holder = LineHolder{4242, QStringLiteral("holder")};
            return error;
        });
        ::close(master);
        ::close(slave);
        QCOMPARE(take.error, error);
        if (exitCode == 0) {
            QVERIFY(!take.refusal);
            QCOMPARE(int(take.outcome), int(LineTake::Outcome::Down));
            QVERIFY2(take.why.contains(has), qPrintable(take.why));
            return;
        }
        QVERIFY(take.refusal);
        QCOMPARE(take.refusal->exitCode, exitCode);
        QCOMPARE(int(take.outcome), int(exitCode == 3 ? LineTake::Outcome::Held : LineTake::Outcome::Refused));
        QVERIFY2(take.refusal->line.startsWith(QStringLiteral("vx7310: ")) && take.refusal->line.contains(has),
                 qPrintable(take.refusal->line));
        QVERIFY(!take.share); // no logger of ours holds it
    }

    // The data folder (and any folder on the way to it) is made when it is
    // missing, in either form: the README's first line of meters on a fresh
    // account logs.
    void theDataFolderIsMade_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("databases"); // in the data folder
        QTest::newRow("one meter") << QStringList{"--device", "DEVICE"} << QStringList{"Redarur.db"};
        // The line is named after its device (the meter's link meter-tty): its folder too is made.
        QTest::newRow("line") << QStringList{"--device", "DEVICE", "--meter", "incomer=1", "--meter", "feeder-2=2"}
                              << QStringList{"meter-tty/incomer.db", "meter-tty/feeder-2.db"};
    }
    void theDataFolderIsMade()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, databases);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral(".local/share"));
        for (QString& a : arguments)
            a.replace(QStringLiteral("DEVICE"), meter.linkPath());
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("XDG_DATA_HOME"), data);
        logger.start(arguments);
        for (const QString& name : databases)
            QVERIFY2(HeadlessProcess::waitForSamples(data + QStringLiteral("/vx7310/") + name, 2),
                     qPrintable(logger.lines().join(u'\n')));
        QCOMPARE(logger.terminate(), 0);
    }

    // The summary's text: what the run has, in a fixed order; what it has not
    // is left out.
    void statusSummaryText_data()
    {
        QTest::addColumn<int>("meters");
        QTest::addColumn<int>("answering");
        QTest::addColumn<QString>("lineDown");
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("connected");
        QTest::addColumn<QString>("brokerTrouble");
        QTest::addColumn<int>("unusable");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("text");
        QTest::newRow("all well") << 3 << 3 << "" << 3 << 3 << "" << 0 << "127.0.0.1:9310"
                                  << "3 of 3 meters answering, MQTT connected, HTTP 127.0.0.1:9310";
        QTest::newRow("one meter, nothing else") << 1 << 1 << "" << 0 << 0 << "" << 0 << ""
                                                 << "meter answering";
        QTest::newRow("one meter silent") << 1 << 0 << "" << 1 << 1 << "" << 0 << ""
                                          << "meter not answering, MQTT connected";
        QTest::newRow("line down") << 3 << 0 << "no such device" << 0 << 0 << "" << 0 << ""
                                   << "line down (no such device), 0 of 3 meters answering";
        QTest::newRow("broker not yet") << 2 << 2 << "" << 2 << 0 << "" << 0 << ""
                                        << "2 of 2 meters answering, MQTT connecting";
        QTest::newRow("broker refuses") << 2 << 1 << "" << 2 << 0 << "connection refused" << 0 << ""
                                        << "1 of 2 meters answering, MQTT not connected (connection refused)";
        QTest::newRow("broker partly") << 3 << 3 << "" << 3 << 2 << "connection lost" << 0 << ""
                                       << "3 of 3 meters answering, MQTT 2 of 3 connected";
        QTest::newRow("files") << 3 << 3 << "" << 0 << 0 << "" << 2 << "[::1]:80"
                               << "3 of 3 meters answering, 2 databases unusable, HTTP [::1]:80";
        QTest::newRow("a file") << 1 << 1 << "" << 0 << 0 << "" << 1 << ""
                                << "meter answering, 1 database unusable";
    }
    void statusSummaryText()
    {
        ServiceSummary s;
        QFETCH(int, meters);
        QFETCH(int, answering);
        QFETCH(QString, lineDown);
        QFETCH(int, published);
        QFETCH(int, connected);
        QFETCH(QString, brokerTrouble);
        QFETCH(int, unusable);
        QFETCH(QString, http);
        QFETCH(QString, text);
        s.meters = meters;
        s.answering = answering;
        s.lineDown = lineDown;
        s.published = published;
        s.connected = connected;
        s.brokerTrouble = brokerTrouble;
        s.unusableFiles = unusable;
        s.http = http;
        QCOMPARE(serviceStatusText(s), text);
    }

    // Under the service manager: READY=1, and STATUS= with a one-line summary
    // whenever it changes: the meters answering, the broker, the HTTP address.
    void tellsTheServiceManagerItsSummary_data()
    {
        QTest::addColumn<QStringList>("arguments"); // DEVICE, BROKER, DIR
        QTest::addColumn<QString>("silence");       // the meter's command that silences one meter
        QTest::addColumn<QString>("answering");     // the summary with every meter answering
        QTest::addColumn<QString>("oneSilent");
        QTest::addColumn<QString>("noBroker"); // once the broker is gone
        const QStringList common{"--device", "DEVICE", "--mqtt", "mqtt://127.0.0.1:BROKER", "--http", "127.0.0.1:0"};
        QTest::newRow("one meter") << common + QStringList{"--database", "DIR/m.db"} << "silent 1"
                                   << "meter answering, MQTT connected, HTTP ADDRESS"
                                   << "meter not answering, MQTT connected, HTTP ADDRESS"
                                   << "meter not answering, MQTT not connected (";
        QTest::newRow("line") << common + QStringList{"--meter", "a=1", "--meter", "b=2"} << "@2 silent"
                              << "2 of 2 meters answering, MQTT connected, HTTP ADDRESS"
                              << "1 of 2 meters answering, MQTT connected, HTTP ADDRESS"
                              << "1 of 2 meters answering, MQTT not connected (";
    }
    void tellsTheServiceManagerItsSummary()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, silence);
        QFETCH(QString, answering);
        QFETCH(QString, oneSilent);
        QFETCH(QString, noBroker);
        MqttBroker broker;
        QVERIFY2(broker.start(MqttBroker::Options{}), qPrintable(broker.errorString()));
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        NotifySocket manager;
        QVERIFY(manager.fd >= 0);
        for (QString& a : arguments)
            a.replace(QStringLiteral("DEVICE"), meter.linkPath())
                .replace(QStringLiteral("BROKER"), QString::number(broker.port()))
                .replace(QStringLiteral("DIR"), dir.path());
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("line.db")));
        logger.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), manager.path);
        logger.start(arguments);
        QVERIFY2(logger.waitForLine(QStringLiteral("HTTP: listening on http://")),
                 qPrintable(logger.lines().join(u'\n')));
        static const QRegularExpression where(QStringLiteral("listening on http://(127\\.0\\.0\\.1:\\d+)/"));
        QString address;
        for (const QString& line : logger.lines())
            if (const auto m = where.match(line); m.hasMatch())
                address = m.captured(1);
        QVERIFY(!address.isEmpty());
        const auto withAddress = [&address](QString text) { return text.replace(QStringLiteral("ADDRESS"), address); };

        QVERIFY(manager.waitFor(QStringLiteral("READY=1")));
        QVERIFY2(manager.waitFor(QStringLiteral("STATUS=") + withAddress(answering)),
                 qPrintable(manager.messages.join(u'\n')));
        QVERIFY(meter.command(silence));
        QVERIFY2(manager.waitFor(QStringLiteral("STATUS=") + withAddress(oneSilent)),
                 qPrintable(manager.messages.join(u'\n')));
        broker.stop();
        QVERIFY2(manager.waitUntil([&noBroker](const QStringList& m) {
            return !m.filter(QStringLiteral("STATUS=") + noBroker).isEmpty();
        }),
                 qPrintable(manager.messages.join(u'\n')));
        QCOMPARE(logger.terminate(), 0);
        // A status is sent when it changes, never twice in a row the same.
        const QStringList statuses = manager.statuses();
        for (qsizetype i = 1; i < statuses.size(); ++i)
            QVERIFY2(statuses[i] != statuses[i - 1], qPrintable(statuses.join(u'\n')));
        for (const QString& m : manager.messages)
            QVERIFY2(!m.startsWith(QStringLiteral("STATUS=")) || !m.contains(u'\n'), qPrintable(m));
    }

    void oneLoggerPerFile()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("shared.db"));
        const QStringList args{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db};
        HeadlessProcess first;
        first.start(args);
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));

        HeadlessProcess second;
        second.start(args);
        QCOMPARE(second.waitForExit(), 3);
        QCOMPARE(second.lines().size(), 1);
        QVERIFY2(
            second.lines().first().contains(QStringLiteral("logged by another program (process %1)").arg(first.pid())),
            qPrintable(second.lines().first()));

        // The first goes on untouched.
        const int seen = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, seen + 2));
        QVERIFY(first.isRunning());
        QCOMPARE(first.countLines(QStringLiteral("database")), first.countLines(QStringLiteral(" logs 1 meter on ")));

        // A crash leaves no stale lock: the next logger starts and goes on
        // from the last id; SIGINT stops it as SIGTERM does.
        first.kill();
        const int last = HeadlessProcess::lastId(db);
        HeadlessProcess next;
        next.start(args);
        QVERIFY(next.waitForLine(QStringLiteral(": answering")));
        QVERIFY(HeadlessProcess::waitForSamples(db, last + 2));
        ::kill(pid_t(next.pid()), SIGINT);
        QCOMPARE(next.waitForExit(), 0);
        QVERIFY(next.lines().last().contains(QStringLiteral("SIGINT")));
        const QString fault = checkSamples(HeadlessProcess::samples(db).mid(last), fixedValues(), last + 1);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// Runs the tests with a QCoreApplication, so the test program needs no display either.
QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
