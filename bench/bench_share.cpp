// SPDX-License-Identifier: MIT
// The share's benchmark: the line logger (vx7310-logger) of 5 meters at 9600
// baud 8N1 against the simulated meter in wire mode (answers held for their
// time on the wire), each in its own process, reached through the logger's
// share socket as another program would.
//
//   cached   a read of input registers 1..2 (a polled point, answered from
//            the meter's newest cycle): p50 and p99 of the time from the
//            request to its answer. Goal: p99 <= 2 ms.
//   wire     a read of holding register 1 (not polled: it goes out on the
//            wire between two meter cycles) through the share, against the
//            same read by a program that owns the line (the logger stopped).
//            Goal: p99 through the share <= one meter cycle (the start-up
//            budget's figure) plus the read's own time at p99.
//   logged   while a client polls like the window (the 16+16 input
//            registers, inputs and coils of one meter twice a second) and
//            reads back the set-up registers 1..27 once a second: the share
//            of each logged meter's seconds whose sample holds values.
//            Goal: >= 99 %.
//   flooded  the same while four clients read set-up registers back to back,
//            more than the line has to spare.
//
//   build/bin/bench_share [--requests N] [--seconds S]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "link/share_client.h"
#include "station/line_budget.h"

namespace {
constexpr int kMeters = 5;
constexpr int kBaud = 9600;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

QByteArray readPdu(int function, int address, int count)
{
    QByteArray b;
    for (const int v : {function, address >> 8, address & 0xFF, count >> 8, count & 0xFF})
        b.append(char(v));
    return b;
}

// Milliseconds of each of `n` requests through `client`; failures counted in *failed.
std::vector<double> timeRequests(ShareClient& client, int n, int unitFrom, const QByteArray& pdu, int* failed)
{
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        const uint8_t unit = uint8_t(unitFrom + i % kMeters);
        int error = 0;
        t.start();
        const std::optional<QByteArray> answer = client.request(unit, pdu, 10000, &error);
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        if (!answer || (static_cast<unsigned char>(answer->at(0)) & 0x80)) {
            ++*failed;
            if (!client.isOpen())
                return ms;
            continue;
        }
        ms.push_back(elapsed);
    }
    return ms;
}

void print(const char* what, const std::vector<double>& ms, int failed)
{
    std::printf("  %-44s n=%zu p50 %.2f ms  p99 %.2f ms  max %.2f ms  failed %d\n", what, ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.99), ms.empty() ? -1.0 : *std::max_element(ms.begin(), ms.end()),
                failed);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int requests = 1000;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--requests"))
            requests = std::max(10, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(5, args[i + 1].toInt());
    }

    MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1-%1").arg(kMeters), QStringLiteral("--wire"),
                        QStringLiteral("--fixed")});
    if (!meter.start()) {
        std::fprintf(stderr, "the simulated meter did not start: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString config = QStringLiteral("[line]\ndevice = %1\nbaud = %2\n").arg(meter.linkPath()).arg(kBaud);
    for (int k = 1; k <= kMeters; ++k)
        config += QStringLiteral("[meter m%1]\nslave = %1\ndatabase = m%1.db\n").arg(k);
    QFile file(dir.filePath(QStringLiteral("line1.conf")));
    file.open(QIODevice::WriteOnly);
    file.write(config.toUtf8());
    file.close();

    const linebudget::Budget budget = linebudget::lineBudget(kBaud, 'N', LineTiming{}, kMeters);
    std::printf("bench_share: %d meters at %d 8N1, one meter's cycle %.1f ms on the wire\n", kMeters, kBaud,
                budget.cycleMs);

    HeadlessProcess logger;
    logger.setProgram(binDir() + QStringLiteral("/vx7310-logger"));
    logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run);
    logger.start({QStringLiteral("--config"), file.fileName()});
    const QString socket = run + QStringLiteral("/vx7310/line1.modbus");
    if (!logger.waitForLine(QStringLiteral("share: line line1 on ")) ||
        !HeadlessProcess::waitForSamples(dir.filePath(QStringLiteral("m%1.db").arg(kMeters)), 3)) {
        std::fprintf(stderr, "the logger did not start:\n%s\n", qPrintable(logger.lines().join(u'\n')));
        return 1;
    }
    ShareClient client;
    if (client.connectUnix(socket) != 0) {
        std::fprintf(stderr, "cannot reach %s\n", qPrintable(socket));
        return 1;
    }

    std::printf("cached (goal: p99 <= 2 ms)\n");
    int failed = 0;
    const std::vector<double> cached = timeRequests(client, requests, 1, readPdu(4, 0, 2), &failed);
    print("input registers 1..2, meters 1..5 in turn", cached, failed);

    std::printf("wire (goal: p99 through the share <= %.1f ms cycle + the read's own p99)\n", budget.cycleMs);
    const int wireRequests = std::max(20, requests / 10);
    failed = 0;
    const std::vector<double> shared = timeRequests(client, wireRequests, 1, readPdu(3, 0, 1), &failed);
    print("holding register 1 through the share", shared, failed);

    // A window polling one meter twice a second and a dialog reading back
    // the set-up registers once a second, while the logger logs.
    std::printf("logged (goal: >= 99 %% of each meter's seconds with values), %d s\n", seconds);
    std::vector<int> firstId;
    for (int k = 1; k <= kMeters; ++k)
        firstId.push_back(HeadlessProcess::lastId(dir.filePath(QStringLiteral("m%1.db").arg(k))));
    QElapsedTimer span;
    span.start();
    int loadFailed = 0;
    int loadRequests = 0;
    for (int tick = 0; span.elapsed() < seconds * 1000; ++tick) {
        const qint64 due = qint64(tick) * 500;
        while (span.elapsed() < due)
            QThread::msleep(5);
        std::vector<QByteArray> poll{readPdu(4, 0, 16), readPdu(4, 16, 16), readPdu(2, 0, 2), readPdu(1, 0, 2)};
        if (tick % 2 == 0)
            poll.push_back(readPdu(3, 0, 27));
        for (const QByteArray& pdu : poll) {
            int error = 0;
            ++loadRequests;
            const std::optional<QByteArray> a = client.request(2, pdu, 10000, &error);
            if (!a || (static_cast<unsigned char>(a->at(0)) & 0x80))
                ++loadFailed;
        }
    }
    int worstPercentMeter = 0;
    double worst = 101;
    for (int k = 1; k <= kMeters; ++k) {
        const QList<QVariantList> rows = HeadlessProcess::samples(dir.filePath(QStringLiteral("m%1.db").arg(k)));
        int with = 0;
        int all = 0;
        for (const QVariantList& row : rows) {
            if (row.value(0).toInt() <= firstId[size_t(k - 1)])
                continue;
            ++all;
            with += row.value(3).isNull() ? 0 : 1;
        }
        // Seconds without a row count as seconds without values.
        all = std::max(all, seconds);
        const double percent = 100.0 * with / all;
        std::printf("  m%d: %d of %d seconds with values (%.1f %%)\n", k, with, all, percent);
        if (percent < worst) {
            worst = percent;
            worstPercentMeter = k;
        }
    }
    std::printf("  the window's client: %d requests, %d failed; worst meter m%d at %.1f %%\n", loadRequests, loadFailed,
                worstPercentMeter, worst);
    // Masters that ask for more than the line has to spare: four clients
    // reading the 27 set-up registers back to back, each of another meter.
    std::printf("flooded (goal: >= 99 %% of each meter's seconds with values), %d s\n", seconds);
    for (int k = 1; k <= kMeters; ++k)
        firstId[size_t(k - 1)] = HeadlessProcess::lastId(dir.filePath(QStringLiteral("m%1.db").arg(k)));
    std::atomic<int> floodAnswers{0};
    std::atomic<int> floodFailed{0};
    {
        std::vector<std::thread> floods;
        QElapsedTimer floodSpan;
        floodSpan.start();
        for (int c = 0; c < 4; ++c)
            floods.emplace_back([&, c] {
                ShareClient mine;
                if (mine.connectUnix(socket) != 0) {
                    ++floodFailed;
                    return;
                }
                while (floodSpan.elapsed() < seconds * 1000) {
                    int error = 0;
                    const std::optional<QByteArray> a = mine.request(uint8_t(1 + c), readPdu(3, 0, 27), 10000, &error);
                    if (a && !(static_cast<unsigned char>(a->at(0)) & 0x80))
                        ++floodAnswers;
                    else
                        ++floodFailed;
                }
            });
        for (std::thread& t : floods)
            t.join();
    }
    for (int k = 1; k <= kMeters; ++k) {
        const QList<QVariantList> rows = HeadlessProcess::samples(dir.filePath(QStringLiteral("m%1.db").arg(k)));
        int with = 0;
        int all = 0;
        for (const QVariantList& row : rows) {
            if (row.value(0).toInt() <= firstId[size_t(k - 1)])
                continue;
            ++all;
            with += row.value(3).isNull() ? 0 : 1;
        }
        all = std::max(all, seconds);
        std::printf("  m%d: %d of %d seconds with values (%.1f %%)\n", k, with, all, 100.0 * with / all);
    }
    std::printf("  four flooding clients: %d answers (%.1f a second), %d failed\n", floodAnswers.load(),
                double(floodAnswers.load()) / seconds, floodFailed.load());
    client.close();
    if (logger.terminate() != 0)
        std::fprintf(stderr, "the logger did not end cleanly\n");

    // The same read by a program that owns the line.
    LinkLine line;
    if (line.open(meter.linkPath(), kBaud, 'N') != 0) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    std::vector<double> own;
    failed = 0;
    QElapsedTimer t;
    for (int i = 0; i < wireRequests; ++i) {
        t.start();
        const LibmodbusLink::Exchange e = line.exchange(1 + i % kMeters, 3, 0, 1, 0);
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        if (e.rc < 0)
            ++failed;
        else
            own.push_back(elapsed);
    }
    // A meter's cycle as the line owner makes it, timed on this line (the
    // budget's figure is the wire time alone).
    std::vector<double> cycles;
    for (int i = 0; i < std::max(20, wireRequests / 2); ++i) {
        const int slave = 1 + i % kMeters;
        t.start();
        line.exchange(slave, 4, 0, 16, 0);
        line.exchange(slave, 4, 16, 16, 0);
        line.exchange(slave, 2, 0, 2, 0);
        line.exchange(slave, 1, 0, 2, 0);
        cycles.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    line.close();
    print("holding register 1 by the line's owner", own, failed);
    print("a meter's cycle by the line's owner", cycles, 0);
    const double goal = budget.cycleMs + percentile(own, 0.99);
    const double measuredGoal = percentile(cycles, 0.99) + percentile(own, 0.99);
    std::printf("wire: p99 through the share %.1f ms; goal with the budget's cycle %.1f ms: %s; with the cycle as "
                "timed here %.1f ms: %s\n",
                percentile(shared, 0.99), goal, percentile(shared, 0.99) <= goal ? "met" : "missed", measuredGoal,
                percentile(shared, 0.99) <= measuredGoal ? "met" : "missed");
    std::printf("cached: p99 %.2f ms, goal 2 ms: %s\n", percentile(cached, 0.99),
                percentile(cached, 0.99) <= 2.0 ? "met" : "missed");
    return 0;
}
