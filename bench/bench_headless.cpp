// SPDX-License-Identifier: MIT
// CPU and memory of the logger without a window (vx7310 --headless) while it
// polls the simulated meter and stores a sample a second: the program runs in
// its own process with no display; its CPU time and resident memory are read
// from /proc after a short warm-up and at the end. The meter is not counted.
// Targets: at most 0.3 % of one core, at most 25 MB resident.
//
//   build/bin/bench_headless [SECONDS]        (default 60)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"

namespace {
// CPU seconds of process `pid`, all its threads, to the nanosecond (the
// scheduler's own account; /proc/PID/stat counts in 10 ms ticks).
double cpuSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// A "Vm..." line of /proc/PID/status, in kB.
long statusKb(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;

    MeterProcess meter;
    if (!meter.start()) {
        std::fprintf(stderr, "the simulated meter did not start: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.db"));
    HeadlessProcess logger;
    logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db});
    if (!logger.waitForLine(QStringLiteral("通讯正常")) || !HeadlessProcess::waitForSamples(db, 2)) {
        std::fprintf(stderr, "the logger did not come up:\n%s\n", qPrintable(logger.lines().join('\n')));
        return 1;
    }
    const qint64 pid = logger.pid();
    const int firstId = HeadlessProcess::lastId(db);
    const double cpuStart = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    long rssMax = 0;
    while (wall.elapsed() < seconds * 1000LL) {
        QThread::msleep(1000);
        rssMax = std::max(rssMax, statusKb(pid, "VmRSS:"));
    }
    const double cpu = cpuSeconds(pid) - cpuStart;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const long rssNow = statusKb(pid, "VmRSS:");
    const long hwm = statusKb(pid, "VmHWM:");
    const int stored = HeadlessProcess::lastId(db) - firstId;
    qint64 stopMs = 0;
    const int rc = logger.terminate(&stopMs);

    std::printf("headless logger over %.1f s against the simulated meter: CPU %.3f %% of one core (%.3f s); "
                "resident %.1f MB now, %.1f MB at most while measured, %.1f MB peak (VmHWM); "
                "%d samples stored; SIGTERM: exit %d after %lld ms\n",
                elapsed, 100.0 * cpu / elapsed, cpu, double(rssNow) / 1024.0, double(rssMax) / 1024.0,
                double(hwm) / 1024.0, stored, rc, static_cast<long long>(stopMs));
    const bool met = 100.0 * cpu / elapsed <= 0.3 && double(hwm) / 1024.0 <= 25.0;
    std::printf("targets (CPU <= 0.3 %%, resident <= 25 MB): %s\n", met ? "met" : "NOT met");
    return 0;
}
