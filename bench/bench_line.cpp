// SPDX-License-Identifier: MIT
// The line's benchmark: the headless logger (vx7310 --headless --meter ...)
// against the simulated meter serving a whole line (vx7310-meter --slaves
// 1-N --wire), each in its own process, the answers held for their time on
// the wire at the line's baud rate.
//
//   capacity   for N = 1, 2, ... up to beyond the wire's limit, at 9600 and
//              19200 baud 8N1: the seconds of each meter whose sample holds
//              values. N passes when every meter has values in at least 99 %
//              of the measured seconds (with runs of 25 s: in every one); the
//              program's figure is the largest N up to which every N passed,
//              given as a share of the wire's limit (the start-up budget).
//   dead       at the program's figure, one meter falls
//              silent after the warm-up: the seconds the others lose, and
//              that the silent one stores no values.
//   absent     3 meters that answer on a line at 9600 with 0, 1, 10 and 29
//              more configured that are not there at all: the live meters'
//              share of seconds with values, and that the absent ones store
//              a row without values every second.
//   resources  CPU (all threads, from /proc/PID/task/*/schedstat), resident
//              memory (VmRSS sampled each second, VmHWM at the end), the
//              system calls that read or write (/proc/PID/io) and the
//              voluntary context switches (every thread's) of the
//              logger with 1 meter (the line form and the one-meter form) and
//              with 8 meters at 19200 baud, and of bench/minimal_logger.c
//              doing the same for 1 meter, once plain (one table, no
//              silence between requests) and once with --ring (the program's
//              ring file and the silence before each request); run side by
//              side, each with its own simulated meter, over the same minute.
//
//   forms      the one-meter form against the line of one (A/B): both side by
//              side at 19200 baud, R rounds (--rounds, default 4) of
//              --cpu-seconds each, started afresh each round, the one started
//              first taking turns; their CPU, reads and writes and sleeps.
//
//   build/bin/bench_line [capacity] [dead] [absent] [resources] [forms] [--seconds S] [--cpu-seconds S]
//                        [--rounds R] [--baud B] [--meters N]
//
// Without a part named, all but forms run (about a quarter of an hour). --meters N
// runs capacity and dead with a line of N meters only. Samples
// are counted from the databases after a warm-up of 3 s; a second without a
// row counts as a second without values. The simulated meters are not counted
// in CPU or memory.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "link/link_rules.h"
#include "station/line_budget.h"

namespace {
constexpr int kWarmUpMs = 3000;
constexpr double kPassShare = 0.99;

struct Settings {
    bool capacity = false;
    bool dead = false;
    bool resources = false;
    bool absent = false;
    bool forms = false;
    int rounds = 4;
    int seconds = 25;
    int cpuSeconds = 60;
    std::vector<int> bauds{9600, 19200};
    int meters = 0; // the line's size alone; 0: capacity from 1 up, dead at the program's figure
};

// What a process has used so far: CPU of all its threads (the scheduler's
// account, in nanoseconds; /proc/PID/stat counts 10 ms ticks) and memory.
struct Usage {
    double cpuSeconds = 0;
    double mainThreadSeconds = 0; // the thread with the process's own id
    long rssKb = -1;
    long hwmKb = -1;
    long anonKb = -1; // RssAnon: the resident pages that are the process's own
    long pssKb = -1;  // resident pages shared with others counted by share
    // The system calls that read and write (/proc/PID/io syscr + syscw) and
    // the times a thread went to sleep of its own accord (voluntary context
    // switches, all threads): what the process asks of the kernel, from outside.
    long long ioCalls = 0;
    long long wakeUps = 0;
};

// A "Key:   N kB" line of a /proc file, in kB; -1 when it is missing.
long procKb(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

Usage usageOf(qint64 pid)
{
    Usage u;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const double seconds = f.readAll().split(' ').value(0).toDouble() / 1e9;
        u.cpuSeconds += seconds;
        if (tid.toLongLong() == pid)
            u.mainThreadSeconds = seconds;
        QFile taskStatus(tasks.filePath(tid + QStringLiteral("/status")));
        if (taskStatus.open(QIODevice::ReadOnly))
            u.wakeUps += std::max(0L, procKb(taskStatus.readAll(), "voluntary_ctxt_switches:"));
    }
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (io.open(QIODevice::ReadOnly)) {
        const QByteArray text = io.readAll();
        u.ioCalls = std::max(0L, procKb(text, "syscr:")) + std::max(0L, procKb(text, "syscw:"));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        u.rssKb = procKb(text, "VmRSS:");
        u.hwmKb = procKb(text, "VmHWM:");
        u.anonKb = procKb(text, "RssAnon:");
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        u.pssKb = procKb(rollup.readAll(), "Pss:");
    return u;
}

double mb(long kb)
{
    return double(kb) / 1024.0;
}

// The simulated line: the meters at addresses 1..n, answers held for their
// wire time at `baud`, 8N1, fixed values (the meter at address K reads 220+K V).
std::unique_ptr<MeterProcess> startLine(int baud, int n, QString* error)
{
    const QString list = n == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(n);
    auto meter = std::make_unique<MeterProcess>(QStringList{QStringLiteral("--slaves"), list, QStringLiteral("--wire"),
                                                            QStringLiteral("--baud"), QString::number(baud),
                                                            QStringLiteral("--fixed")});
    if (!meter->start()) {
        *error = QStringLiteral("the simulated meter did not start: ") + meter->errorString();
        return nullptr;
    }
    return meter;
}

// The logger of the line's meters m1..mN (slaves 1..N), each into
// meter-tty/mK.db in `dir` (the line is named after the meter's link).
void startLogger(HeadlessProcess& logger, const QString& dir, const QString& device, int baud, int n)
{
    QStringList args{QStringLiteral("--device"), device, QStringLiteral("--baud"), QString::number(baud)};
    for (int k = 1; k <= n; ++k)
        args << QStringLiteral("--meter") << QStringLiteral("m%1=%1").arg(k);
    // The named meters' files go into the line's folder beside the default database.
    const QString prefix = QStringLiteral("VX7310_DATABASE='%1' exec").arg(dir + QStringLiteral("/Redarur.db"));
    logger.startThroughShell(prefix, args);
}

QString meterDb(const QString& dir, int slave)
{
    return dir + QStringLiteral("/meter-tty/m%1.db").arg(slave);
}

// The moment of a sample, in whole seconds, from its date serial and day fraction.
qint64 momentOf(const QVariant& date, const QVariant& time)
{
    return std::llround((date.toDouble() + time.toDouble()) * 86400.0);
}

// The newest sample's moment in `db`, or -1.
qint64 newestMoment(const QString& db)
{
    const auto rows =
        rawQuery(db, QStringLiteral("SELECT w_date, w_time FROM pv_data ORDER BY w_date DESC, w_time DESC LIMIT 1"));
    return rows.isEmpty() ? -1 : momentOf(rows[0][0], rows[0][1]);
}

// One meter's seconds from `from` to `to`.
struct MeterSeconds {
    int seconds = 0;
    int withValues = 0;
    int withoutRow = 0;
    int foreign = 0; // values that are not this meter's (another address's voltage)
    double share() const { return seconds > 0 ? double(withValues) / seconds : 0.0; }
};

MeterSeconds countSeconds(const QString& db, int slave, qint64 from, qint64 to)
{
    QHash<qint64, QVariant> voltage;
    for (const QVariantList& row : rawQuery(db, QStringLiteral("SELECT w_date, w_time, voltage FROM pv_data")))
        voltage.insert(momentOf(row[0], row[1]), row[2]);
    MeterSeconds m;
    for (qint64 s = from; s <= to; ++s) {
        ++m.seconds;
        const auto it = voltage.constFind(s);
        if (it == voltage.constEnd()) {
            ++m.withoutRow;
            continue;
        }
        if (it->isNull())
            continue;
        ++m.withValues;
        if (std::abs(it->toDouble() - (220.0 + slave)) > 0.01)
            ++m.foreign;
    }
    return m;
}

struct LineRun {
    QString error;
    QString budgetLine;
    QStringList lines;                // what the logger said
    std::vector<MeterSeconds> meters; // by slave - 1
    int silent = 0;                   // the slave that fell silent, 0: none
    // The silent meter aside: the smallest share of seconds with values,
    // and the seconds without values of all the others.
    double worstShare() const
    {
        double share = 1.0;
        for (size_t i = 0; i < meters.size(); ++i)
            if (int(i) + 1 != silent)
                share = std::min(share, meters[i].share());
        return share;
    }
    int lost() const
    {
        int n = 0;
        for (size_t i = 0; i < meters.size(); ++i)
            if (int(i) + 1 != silent)
                n += meters[i].seconds - meters[i].withValues;
        return n;
    }
    int foreign() const
    {
        int n = 0;
        for (const MeterSeconds& m : meters)
            n += m.foreign;
        return n;
    }
    bool passed() const { return error.isEmpty() && worstShare() >= kPassShare && foreign() == 0; }
};

// Runs the line of n meters for `seconds` after the warm-up; `silent` > 0:
// that slave falls silent as the measured stretch begins; `absent` more
// meters configured (slaves n+1...) that are not on the line at all, counted
// in `meters` after the others.
LineRun runLine(int baud, int n, int seconds, int silent = 0, int absent = 0)
{
    LineRun run;
    run.silent = silent;
    std::unique_ptr<MeterProcess> meter = startLine(baud, n, &run.error);
    if (!meter)
        return run;
    QTemporaryDir dir;
    HeadlessProcess logger;
    startLogger(logger, dir.path(), meter->linkPath(), baud, n + absent);
    bool up = logger.waitForLine(QStringLiteral(" on the wire"));
    for (int k = 1; up && k <= n; ++k)
        up = HeadlessProcess::waitForSamples(meterDb(dir.path(), k), 2);
    // With absent meters: until the first round has tried every one of them.
    if (up && absent > 0)
        up = logger.waitForLine(QStringLiteral("not answering: "), 150000);
    for (const QString& line : logger.lines())
        if (line.contains(QLatin1String(" on the wire")))
            run.budgetLine = line.mid(line.indexOf(QLatin1String("line ")));
    if (!up) {
        run.error = QStringLiteral("the logger did not come up:\n") + logger.lines().join(u'\n');
        return run;
    }
    QThread::msleep(kWarmUpMs);
    qint64 from = 0;
    for (int k = 1; k <= n; ++k)
        from = std::max(from, newestMoment(meterDb(dir.path(), k)) + 1);
    if (silent > 0 && !meter->command(QStringLiteral("@%1 silent").arg(silent))) {
        run.error = QStringLiteral("the simulated meter took no command");
        return run;
    }
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    // The last second every file holds.
    qint64 to = std::numeric_limits<qint64>::max();
    for (int k = 1; k <= n; ++k)
        to = std::min(to, newestMoment(meterDb(dir.path(), k)));
    if (!logger.isRunning()) {
        run.error = QStringLiteral("the logger ended:\n") + logger.lines().join(u'\n');
        return run;
    }
    logger.terminate();
    run.lines = logger.lines();
    for (int k = 1; k <= n + absent; ++k)
        run.meters.push_back(countSeconds(meterDb(dir.path(), k), k, from, to));
    if (silent > 0) {
        // The silent meter's first second may still hold the read before it
        // fell silent; none after it may hold values.
        const MeterSeconds after = countSeconds(meterDb(dir.path(), silent), silent, from + 2, to);
        if (after.withValues > 0)
            run.error = QStringLiteral("the silent meter stored %1 samples with values").arg(after.withValues);
    }
    return run;
}

// The wire's limit at `baud` 8N1 and how it is made up.
linebudget::Budget wireBudget(int baud)
{
    return linebudget::lineBudget(baud, 'N', LineTiming{}, 0);
}

void printDerivation(int baud, char parity)
{
    const double charUs = characterUs(baud, parity);
    const double delayUs = requestDelayUs(baud, parity, LineTiming{});
    const double turnaroundUs = 3.5 * charUs;
    const linebudget::Budget b = linebudget::lineBudget(baud, parity, LineTiming{}, 0);
    std::printf("  %5d %s: %d characters a cycle (%d requests of %d, 2 answers of %d, 2 of %d) x %.1f us = %.1f ms;"
                " %d x (%.2f ms silence before the request + %.2f ms turnaround) = %.1f ms; cycle %.1f ms;"
                " floor(1000 / %.1f) = %d meters a second\n",
                baud, parity == 'N' ? "8N1" : "8E1", linebudget::kCycleChars, linebudget::kRequestsPerCycle,
                linebudget::kRequestChars, linebudget::kBlockAnswerChars, linebudget::kBitsAnswerChars, charUs,
                linebudget::kCycleChars * charUs / 1000.0, linebudget::kRequestsPerCycle, delayUs / 1000.0,
                turnaroundUs / 1000.0, linebudget::kRequestsPerCycle * (delayUs + turnaroundUs) / 1000.0, b.cycleMs,
                b.cycleMs, b.metersPerSecond);
}

void printRunRow(int baud, int n, const LineRun& run)
{
    if (!run.error.isEmpty() && run.meters.empty()) {
        std::printf("  %5d %3d   failed: %s\n", baud, n, qPrintable(run.error));
        return;
    }
    // The silent meter aside.
    int worst = -1;
    int seconds = 0;
    int withValues = 0;
    int withoutRow = 0;
    for (size_t i = 0; i < run.meters.size(); ++i) {
        if (int(i) + 1 == run.silent)
            continue;
        if (worst < 0 || run.meters[i].share() < run.meters[size_t(worst)].share())
            worst = int(i);
        seconds += run.meters[i].seconds;
        withValues += run.meters[i].withValues;
        withoutRow += run.meters[i].withoutRow;
    }
    const MeterSeconds& w = run.meters[size_t(std::max(worst, 0))];
    std::printf("  %5d %3d %5s   m%-2d %3d/%-3d %5.1f %%   %5d/%-5d %5.1f %%  %4d  %4d   %s%s\n", baud, n,
                n <= wireBudget(baud).metersPerSecond ? "yes" : "no", worst + 1, w.withValues, w.seconds,
                100.0 * w.share(), withValues, seconds, seconds > 0 ? 100.0 * withValues / seconds : 0.0, withoutRow,
                run.foreign(), run.passed() ? "pass" : "FAIL", run.error.isEmpty() ? "" : qPrintable(u' ' + run.error));
    std::fflush(stdout);
}

void printRunHeader(const char* title)
{
    std::printf("%s\n   baud   N  wire  worst meter: seconds with values   all meters               no row "
                "foreign\n",
                title);
}

// What the logger said of the line's budget at start.
void printBudgetLine(const LineRun& run)
{
    if (!run.budgetLine.isEmpty())
        std::printf("          the logger at start: %s\n", qPrintable(run.budgetLine));
}

// The capacity at one baud rate: the program's figure (`only` > 0: that line
// size alone, its figure if it passed).
int capacity(int baud, int seconds, int only)
{
    const int limit = wireBudget(baud).metersPerSecond;
    if (only > 0) {
        const LineRun run = runLine(baud, only, seconds);
        printRunRow(baud, only, run);
        printBudgetLine(run);
        return run.passed() ? only : 0;
    }
    int figure = 0;
    bool failedYet = false;
    for (int n = 1; n <= limit + 2; ++n) {
        const LineRun run = runLine(baud, n, seconds);
        printRunRow(baud, n, run);
        if (n == 1)
            printBudgetLine(run);
        if (!run.passed())
            failedYet = true;
        else if (!failedYet)
            figure = n;
        if (failedYet && n > limit)
            break;
    }
    return figure;
}

// A process whose CPU and memory are measured, with its own simulated meter.
struct Subject {
    QString label;
    int meters = 1;
    std::unique_ptr<MeterProcess> meter;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HeadlessProcess> logger; // the program
    std::unique_ptr<QProcess> minimal;       // or the minimal C logger
    bool ring = false;                       // the minimal logger with --ring
    qint64 pid = 0;
    Usage start;
    Usage end;
    long rssMaxKb = 0;
    std::pair<int, int> samplesAtStart; // rows, rows with values
    QString error;
    QString db() const
    {
        return minimal                                                     ? dir->filePath(QStringLiteral("minimal.db"))
               : meters == 1 && label.contains(QLatin1String("one-meter")) ? dir->filePath(QStringLiteral("one.db"))
                                                                           : meterDb(dir->path(), 1);
    }
    // The rows stored so far and those with values.
    std::pair<int, int> samples() const
    {
        const QString sql = minimal && !ring ? QStringLiteral("SELECT count(*), count(voltage) FROM samples")
                                             : QStringLiteral("SELECT count(*), count(voltage) FROM pv_data");
        const auto rows = QFile::exists(db()) ? rawQuery(db(), sql) : QList<QVariantList>{};
        return rows.isEmpty() ? std::pair{0, 0} : std::pair{rows[0][0].toInt(), rows[0][1].toInt()};
    }
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

void resources(int seconds)
{
    constexpr int kBaud = 19200;
    std::vector<std::unique_ptr<Subject>> subjects;
    const auto add = [&](const QString& label, int meters) {
        auto s = std::make_unique<Subject>();
        s->label = label;
        s->meters = meters;
        s->dir = std::make_unique<QTemporaryDir>();
        s->meter = startLine(kBaud, meters, &s->error);
        subjects.push_back(std::move(s));
        return subjects.back().get();
    };
    if (Subject* s = add(QStringLiteral("vx7310 --headless, line of 1 (--meter)"), 1); s->meter) {
        s->logger = std::make_unique<HeadlessProcess>();
        startLogger(*s->logger, s->dir->path(), s->meter->linkPath(), kBaud, 1);
    }
    if (Subject* s = add(QStringLiteral("vx7310 --headless, one-meter form"), 1); s->meter) {
        s->logger = std::make_unique<HeadlessProcess>();
        s->logger->start({QStringLiteral("--device"), s->meter->linkPath(), QStringLiteral("--baud"),
                          QString::number(kBaud), QStringLiteral("--database"), s->db()});
    }
    if (Subject* s = add(QStringLiteral("vx7310 --headless, line of 8 (--meter)"), 8); s->meter) {
        s->logger = std::make_unique<HeadlessProcess>();
        startLogger(*s->logger, s->dir->path(), s->meter->linkPath(), kBaud, 8);
    }
    for (const bool ring : {false, true}) {
        Subject* s = add(ring ? QStringLiteral("minimal_logger --ring (the same file, silence)")
                              : QStringLiteral("minimal_logger (C, libmodbus, sqlite3)"),
                         1);
        if (!s->meter)
            continue;
        s->ring = ring;
        s->minimal = std::make_unique<QProcess>();
        s->minimal->setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{s->meter->linkPath(), QString::number(kBaud), s->db()};
        if (ring)
            args.prepend(QStringLiteral("--ring"));
        s->minimal->start(binDir() + QStringLiteral("/minimal_logger"), args);
    }
    for (auto& s : subjects) {
        if (!s->error.isEmpty())
            continue;
        s->pid = s->logger ? s->logger->pid() : s->minimal->processId();
        if (!waitUntil([&] { return s->samples().first >= 2; }, 15000))
            s->error = QStringLiteral("did not come up") +
                       (s->logger ? QStringLiteral(":\n") + s->logger->lines().join(u'\n') : QString());
    }
    QThread::msleep(kWarmUpMs);
    for (auto& s : subjects) {
        if (s->error.isEmpty()) {
            s->start = usageOf(s->pid);
            s->samplesAtStart = s->samples();
        }
    }
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) {
        QThread::msleep(1000);
        for (auto& s : subjects)
            if (s->error.isEmpty())
                s->rssMaxKb = std::max(s->rssMaxKb, usageOf(s->pid).rssKb);
    }
    const double elapsed = double(wall.elapsed()) / 1000.0;
    for (auto& s : subjects)
        if (s->error.isEmpty())
            s->end = usageOf(s->pid);

    std::printf("\nCPU and memory at %d baud 8N1 over %.1f s, side by side, each with its own simulated meter\n"
                "  %-42s %7s %7s %8s %10s %8s %8s %8s %8s %7s %8s %8s\n",
                kBaud, elapsed, "program", "CPU %", "CPU s", "main th.", "VmRSS max", "VmHWM", "RssAnon", "Pss",
                "samples", "values", "r/w /s", "sleeps/s");
    double minimalCpu = 0; // the plain yardstick
    long minimalHwm = 0;
    double ringCpu = 0; // the one that writes the program's file and keeps the silence
    for (auto& s : subjects) {
        if (!s->error.isEmpty()) {
            std::printf("  %-42s failed: %s\n", qPrintable(s->label), qPrintable(s->error));
            continue;
        }
        const double cpu = s->end.cpuSeconds - s->start.cpuSeconds;
        const double mainThread = s->end.mainThreadSeconds - s->start.mainThreadSeconds;
        const auto [stored, withValues] = s->samples();
        std::printf("  %-42s %7.3f %7.3f %6.0f %% %7.1f MB %5.1f MB %5.1f MB %5.1f MB %8d %7d %8.1f %8.1f\n",
                    qPrintable(s->label), 100.0 * cpu / elapsed, cpu, cpu > 0 ? 100.0 * mainThread / cpu : 0.0,
                    mb(s->rssMaxKb), mb(s->end.hwmKb), mb(s->end.anonKb), mb(s->end.pssKb),
                    stored - s->samplesAtStart.first, withValues - s->samplesAtStart.second,
                    double(s->end.ioCalls - s->start.ioCalls) / elapsed,
                    double(s->end.wakeUps - s->start.wakeUps) / elapsed);
        if (s->minimal && s->ring) {
            ringCpu = cpu;
        } else if (s->minimal) {
            minimalCpu = cpu;
            minimalHwm = s->end.hwmKb;
        }
    }
    if (minimalCpu > 0) {
        for (auto& s : subjects) {
            if (!s->error.isEmpty() || !s->logger)
                continue;
            const double cpu = s->end.cpuSeconds - s->start.cpuSeconds;
            const double memoryGoalMb = s->meters == 1 ? 12.0 : 16.0;
            const bool cpuMet = s->meters > 1 || cpu <= 1.5 * minimalCpu;
            const bool memoryMet = mb(s->end.hwmKb) <= memoryGoalMb;
            std::printf("  %-42s CPU %.2f x the minimal logger's%s; VmHWM %.2f x its (goal <= %.0f MB: %s)\n",
                        qPrintable(s->label), cpu / minimalCpu,
                        s->meters == 1 ? (cpuMet ? " (goal <= 1.5 x: met)" : " (goal <= 1.5 x: NOT met)") : "",
                        double(s->end.hwmKb) / double(minimalHwm), memoryGoalMb, memoryMet ? "met" : "NOT met");
            if (ringCpu > 0 && s->meters == 1)
                std::printf("  %-42s CPU %.2f x the minimal logger's with --ring\n", "", cpu / ringCpu);
        }
    }
    // The one meter of the command line is a line of one: it costs what the
    // line of one costs.
    const Subject* lineOfOne = subjects[0].get();
    const Subject* oneMeter = subjects[1].get();
    if (lineOfOne->error.isEmpty() && oneMeter->error.isEmpty()) {
        const double line = lineOfOne->end.cpuSeconds - lineOfOne->start.cpuSeconds;
        const double one = oneMeter->end.cpuSeconds - oneMeter->start.cpuSeconds;
        if (line > 0)
            std::printf("  one-meter form: CPU %.2f x the line of one's (goal <= 1.1 x: %s), reads and writes %.2f x, "
                        "sleeps %.2f x\n",
                        one / line, one <= 1.1 * line ? "met" : "NOT met",
                        double(oneMeter->end.ioCalls - oneMeter->start.ioCalls) /
                            double(std::max(1LL, lineOfOne->end.ioCalls - lineOfOne->start.ioCalls)),
                        double(oneMeter->end.wakeUps - oneMeter->start.wakeUps) /
                            double(std::max(1LL, lineOfOne->end.wakeUps - lineOfOne->start.wakeUps)));
    }
    for (auto& s : subjects) {
        if (s->logger && s->logger->isRunning())
            s->logger->terminate();
        if (s->minimal && s->minimal->state() != QProcess::NotRunning) {
            ::kill(pid_t(s->minimal->processId()), SIGTERM);
            s->minimal->waitForFinished(5000);
        }
    }
}

// The one-meter form against the line of one, A/B: both side by side at
// 19200 baud for `rounds` rounds of `seconds`, each started afresh and the
// one started first taking turns; CPU, reads and writes, sleeps, summed.
void forms(int seconds, int rounds)
{
    constexpr int kBaud = 19200;
    struct Total {
        double cpu = 0;
        long long ioCalls = 0;
        long long wakeUps = 0;
        long hwmKb = 0;
    } totals[2]; // line of one, one-meter form
    const char* const labels[2] = {"line of 1 (--meter)", "one-meter form"};
    std::printf("\nThe one-meter form against the line of one at %d baud 8N1: %d rounds of %d s, side by side\n"
                "  round  %-20s %8s %8s %9s   %-20s %8s %8s %9s   CPU one / line\n",
                kBaud, rounds, seconds, "", "CPU s", "r/w", "sleeps", "", "CPU s", "r/w", "sleeps");
    for (int r = 0; r < rounds; ++r) {
        Subject subjects[2];
        for (int k = 0; k < 2; ++k) {
            const int form = (k + r) % 2; // who starts first takes turns
            Subject& s = subjects[form];
            s.label = form == 1 ? QStringLiteral("one-meter") : QStringLiteral("line");
            s.dir = std::make_unique<QTemporaryDir>();
            s.meter = startLine(kBaud, 1, &s.error);
            if (!s.meter)
                continue;
            s.logger = std::make_unique<HeadlessProcess>();
            if (form == 0)
                startLogger(*s.logger, s.dir->path(), s.meter->linkPath(), kBaud, 1);
            else
                s.logger->start({QStringLiteral("--device"), s.meter->linkPath(), QStringLiteral("--baud"),
                                 QString::number(kBaud), QStringLiteral("--database"), s.db()});
        }
        for (Subject& s : subjects) {
            if (!s.error.isEmpty())
                continue;
            s.pid = s.logger->pid();
            if (!waitUntil([&] { return s.samples().first >= 2; }, 15000))
                s.error = QStringLiteral("did not come up:\n") + s.logger->lines().join(u'\n');
        }
        QThread::msleep(kWarmUpMs);
        for (Subject& s : subjects)
            if (s.error.isEmpty())
                s.start = usageOf(s.pid);
        QThread::msleep(ulong(seconds) * 1000);
        for (Subject& s : subjects)
            if (s.error.isEmpty())
                s.end = usageOf(s.pid);
        std::printf("  %5d", r + 1);
        for (int form = 0; form < 2; ++form) {
            const Subject& s = subjects[form];
            if (!s.error.isEmpty()) {
                std::printf("  %s failed: %s\n", labels[form], qPrintable(s.error));
                continue;
            }
            const double cpu = s.end.cpuSeconds - s.start.cpuSeconds;
            totals[form].cpu += cpu;
            totals[form].ioCalls += s.end.ioCalls - s.start.ioCalls;
            totals[form].wakeUps += s.end.wakeUps - s.start.wakeUps;
            totals[form].hwmKb = std::max(totals[form].hwmKb, s.end.hwmKb);
            std::printf("  %-20s %8.3f %8lld %9lld  ", labels[form], cpu, s.end.ioCalls - s.start.ioCalls,
                        s.end.wakeUps - s.start.wakeUps);
        }
        const double line = subjects[0].end.cpuSeconds - subjects[0].start.cpuSeconds;
        const double one = subjects[1].end.cpuSeconds - subjects[1].start.cpuSeconds;
        std::printf(" %5.2f x\n", line > 0 ? one / line : 0.0);
        for (Subject& s : subjects)
            if (s.logger && s.logger->isRunning())
                s.logger->terminate();
    }
    const double total = double(rounds) * seconds;
    for (int form = 0; form < 2; ++form)
        std::printf("  %-20s CPU %.3f %% of a core, %.1f reads and writes a second, %.1f sleeps a second, "
                    "VmHWM %.1f MB\n",
                    labels[form], 100.0 * totals[form].cpu / total, double(totals[form].ioCalls) / total,
                    double(totals[form].wakeUps) / total, mb(totals[form].hwmKb));
    if (totals[0].cpu > 0)
        std::printf("  one-meter form: CPU %.2f x the line of one's (goal <= 1.1 x: %s)\n",
                    totals[1].cpu / totals[0].cpu, totals[1].cpu <= 1.1 * totals[0].cpu ? "met" : "NOT met");
}

int usage()
{
    std::fprintf(stderr, "usage: bench_line [capacity] [dead] [absent] [resources] [forms] [--seconds S] "
                         "[--cpu-seconds S] [--rounds R] [--baud B] [--meters N]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    const QStringList args = app.arguments();
    bool bauds = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto number = [&](int low, int high, int& into) {
            bool ok = false;
            const int v = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || v < low || v > high)
                return false;
            into = v;
            ++i;
            return true;
        };
        int baud = 0;
        if (a == QLatin1String("capacity"))
            s.capacity = true;
        else if (a == QLatin1String("dead"))
            s.dead = true;
        else if (a == QLatin1String("resources"))
            s.resources = true;
        else if (a == QLatin1String("absent"))
            s.absent = true;
        else if (a == QLatin1String("forms"))
            s.forms = true;
        else if (a == QLatin1String("--seconds") && number(5, 3600, s.seconds)) {
        } else if (a == QLatin1String("--cpu-seconds") && number(5, 3600, s.cpuSeconds)) {
        } else if (a == QLatin1String("--rounds") && number(1, 100, s.rounds)) {
        } else if (a == QLatin1String("--meters") && number(1, 247, s.meters)) {
        } else if (a == QLatin1String("--baud") && number(1200, 115200, baud)) {
            if (!bauds)
                s.bauds.clear();
            bauds = true;
            s.bauds.push_back(baud);
        } else
            return usage();
    }
    if (!s.capacity && !s.dead && !s.resources && !s.absent && !s.forms)
        s.capacity = s.dead = s.absent = s.resources = true;

    std::printf(
        "The wire's limit (station/line_budget.h): 4 requests of 8 characters and their answers, 10 bits a"
        " character (11 with parity),\neach request owed the line's silence (3.5 characters, at least 2 ms) and "
        "the meter's turnaround of 3.5 characters\n");
    for (const char parity : {'N', 'E'})
        for (const int baud : {4800, 9600, 19200})
            printDerivation(baud, parity);
    std::fflush(stdout);

    std::vector<std::pair<int, int>> figures; // baud, program's figure
    if (s.capacity) {
        printRunHeader("\nMeters with a sample a second (pass: every meter has values in >= 99 % of the seconds)");
        for (const int baud : s.bauds)
            figures.emplace_back(baud, capacity(baud, s.seconds, s.meters));
        std::printf("\n");
        for (const auto& [baud, figure] : figures) {
            if (s.meters > 0)
                break; // one line size only: no figure
            const int limit = wireBudget(baud).metersPerSecond;
            std::printf("  %5d 8N1: the program serves %d meters with a sample a second; the wire's limit is %d:"
                        " %.0f %% of it (goal >= 90 %%: %s)\n",
                        baud, figure, limit, 100.0 * figure / limit, figure >= 0.9 * limit ? "met" : "NOT met");
        }
    }
    if (s.dead) {
        printRunHeader("\nOne meter silent (@K silent) from the start of the measured seconds; the others counted");
        for (const int baud : s.bauds) {
            int n = s.meters;
            for (const auto& [b, figure] : figures)
                if (n == 0 && b == baud)
                    n = figure;
            if (n == 0)
                n = wireBudget(baud).metersPerSecond;
            if (n < 2) {
                std::printf("  %5d: a line of %d has no other meters\n", baud, n);
                continue;
            }
            const int silent = (n + 1) / 2;
            const LineRun run = runLine(baud, n, s.seconds, silent);
            printRunRow(baud, n, run);
            if (!run.meters.empty())
                std::printf("  %5d %3d: meter m%d silent; the others lost %d of their seconds' values (goal: none)\n",
                            baud, n, silent, run.lost());
        }
    }
    if (s.absent) {
        constexpr int kLive = 3;
        std::printf("\n%d meters answering at 9600 8N1 with more configured that are not on the line, over %d s\n"
                    "  absent  live meters: seconds with values   worst   absent: rows without values / seconds"
                    "   lines said\n",
                    kLive, s.seconds);
        for (const int absent : {0, 1, 10, 29}) {
            const LineRun run = runLine(9600, kLive, s.seconds, 0, absent);
            if (!run.error.isEmpty() && run.meters.empty()) {
                std::printf("  %6d  failed: %s\n", absent, qPrintable(run.error));
                continue;
            }
            int seconds = 0, withValues = 0, absentSeconds = 0, absentNull = 0;
            double worst = 1.0;
            for (size_t i = 0; i < run.meters.size(); ++i) {
                const MeterSeconds& m = run.meters[i];
                if (int(i) < kLive) {
                    seconds += m.seconds;
                    withValues += m.withValues;
                    worst = std::min(worst, m.share());
                } else {
                    absentSeconds += m.seconds;
                    absentNull += m.seconds - m.withValues - m.withoutRow;
                }
            }
            QString probeLine;
            for (const QString& line : run.lines)
                if (line.contains(QLatin1String("not answering: ")))
                    probeLine = line.mid(line.indexOf(u' ', 12) + 1);
            std::printf("  %6d  %5d/%-5d %5.1f %%           %5.1f %%  %5d/%-5d             %d  %s%s\n", absent,
                        withValues, seconds, seconds > 0 ? 100.0 * withValues / seconds : 0.0, 100.0 * worst,
                        absentNull, absentSeconds, int(run.lines.size()), qPrintable(probeLine),
                        run.error.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + run.error + u')'));
            std::fflush(stdout);
        }
    }
    if (s.resources)
        resources(s.cpuSeconds);
    if (s.forms)
        forms(s.cpuSeconds, s.rounds);
    return 0;
}
