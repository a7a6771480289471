// SPDX-License-Identifier: MIT
// How long the event loop is blocked while poll cycles run, with the simulated
// meter answering and with it silent, how long one poll cycle takes over a
// pseudo-terminal, and what polling at the window's pace (a cycle every 500 ms)
// costs in CPU with nothing else running: the calling thread's share and the
// link thread's. Run by hand: build/bin/bench_link [SECONDS] (default 20, the
// CPU part; the meter runs in its own process and is not counted)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/meter_tables.h"
#include "fixtures/meter_process.h"
#include "link/libmodbus_link.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"
#include "station/Met1.h"

namespace {

struct Figures {
    double longestBlockMs = 0;
    double medianCycleMs = 0;
    double longestCycleMs = 0;
};

// Runs `cycles` poll cycles back to back while a 1 ms timer notes the longest
// gap between its ticks.
Figures measure(Met1& poller, int cycles)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            longestGapNs = std::max(longestGapNs, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    std::vector<double> durations;
    for (int i = 0; i < cycles; ++i) {
        QCoreApplication::processEvents();
        QElapsedTimer cycle;
        cycle.start();
        poller.pollCycle(); // answered later, in the event loop
        while (poller.cycleInProgress())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        durations.push_back(cycle.nsecsElapsed() / 1e6);
    }
    QCoreApplication::processEvents();
    ticker.stop();
    std::sort(durations.begin(), durations.end());
    Figures f;
    f.longestBlockMs = longestGapNs / 1e6;
    f.medianCycleMs = durations[durations.size() / 2];
    f.longestCycleMs = durations.back();
    return f;
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct CpuShare {
    double processPercent = 0;
    double callerPercent = 0; // the thread that runs the cycle and waits in its event loop
};

// The poller's own timer for `seconds`: CPU of the whole process and of the
// calling thread, as a share of one core. The clocks are read between cycles.
CpuShare measureCpu(Met1& poller, int seconds)
{
    QElapsedTimer wall;
    wall.start();
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double caller = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double processEnd = 0;
    double callerEnd = 0;
    double elapsed = 0;
    poller.Timer1.start();
    QTimer end;
    end.setInterval(5);
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (poller.cycleInProgress())
            return;
        processEnd = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        callerEnd = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        elapsed = double(wall.nsecsElapsed()) / 1e9;
        end.stop();
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(seconds * 1000, [&] {
        poller.Timer1.stop();
        end.start();
    });
    QCoreApplication::exec();
    CpuShare c;
    c.processPercent = 100.0 * (processEnd - process) / elapsed;
    c.callerPercent = 100.0 * (callerEnd - caller) / elapsed;
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cpuSecondsToRun = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    MeterProcess meter;
    if (!meter.start()) {
        std::fprintf(stderr, "bench_link: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    const QString device = meter.linkPath();
    LibmodbusLink rtu(LinkSetup{[device](int port) { return port == 1 ? device : QString(); }, {}});
    if (rtu.OpenPort_Modbus(1, 1, 0) != 0) {
        std::fprintf(stderr, "bench_link: cannot open %s\n", qPrintable(meter.linkPath()));
        return 1;
    }
    MeterTables readings;
    readings.LinkParams[LinkPort] = 1;
    readings.LinkParams[LinkSlave] = 1;
    Met1 poller(readings, [&rtu]() -> ModbusLink& { return rtu; });
    measure(poller, 2); // warm up

    const CpuShare cpu = measureCpu(poller, cpuSecondsToRun);
    const Figures answering = measure(poller, 20);
    meter.command(QStringLiteral("silent 1"));
    const Figures silent = measure(poller, 20);

    const LinkTimeouts t = timeoutsFor(9600, 'N');
    std::printf("poll cycles over a pseudo-terminal, 9600 8N1 timeouts (response %.0f ms, byte %.0f ms)\n",
                t.responseUs / 1000.0, t.byteUs / 1000.0);
    std::printf(
        "meter answering: longest event-loop block %.2f ms over 20 cycles; cycle median %.2f ms, longest %.2f ms\n",
        answering.longestBlockMs, answering.medianCycleMs, answering.longestCycleMs);
    std::printf(
        "meter silent:    longest event-loop block %.2f ms over 20 cycles; cycle median %.0f ms, longest %.0f ms\n",
        silent.longestBlockMs, silent.medianCycleMs, silent.longestCycleMs);
    std::printf("polling every 500 ms for %d s, meter answering: %.3f %% of one core (calling thread %.3f %%, link "
                "thread %.3f %%)\n",
                cpuSecondsToRun, cpu.processPercent, cpu.callerPercent, cpu.processPercent - cpu.callerPercent);
    std::printf("target: event-loop block 20 ms or less in both: %s\n",
                (answering.longestBlockMs <= 20 && silent.longestBlockMs <= 20) ? "met" : "NOT met");
    return 0;
}
