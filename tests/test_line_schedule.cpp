// SPDX-License-Identifier: MIT
// The line's rules without a line: which meter goes next, when a meter
// counts as not answering and how often it is tried then, and the budget of
// a cycle on the wire.
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "fixtures/meter_process.h"
#include "link/link_rules.h"
#include "link/rtu_frame.h"
#include "station/line_budget.h"
#include "station/line_owner.h"
#include "station/line_schedule.h"

namespace {
// A slave on a pseudo-terminal whose answers the test times: it answers the
// reads of input registers, one request after the other, each after
// `delayMs(n, address)` (n counts the requests from 0); input register 1 + 2K
// and 2 + 2K hold the float 100 + K. Other requests get no answer.
class ScriptedSlave {
public:
    std::function<int(int n, int address)> delayMs = [](int, int) { return 0; };

    ~ScriptedSlave()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (slaveFd_ >= 0)
            ::close(slaveFd_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool start()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return false;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Held open (raw) so that the pseudo-terminal outlives the line's closes.
        slaveFd_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios t{};
        if (slaveFd_ < 0 || ::tcgetattr(slaveFd_, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        ::tcsetattr(slaveFd_, TCSANOW, &t);
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    QString device() const { return path_; }

private:
    void serve()
    {
        QByteArray in;
        int n = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            in.append(buffer, int(got));
            while (in.size() >= 8 && !stop_) {
                const auto* r = reinterpret_cast<const uint8_t*>(in.constData());
                const int address = (r[2] << 8) | r[3];
                const int count = (r[4] << 8) | r[5];
                const bool whole = modbusCrc(r, 6) == uint16_t(r[6] | (r[7] << 8));
                const bool answered = whole && r[1] == 4 && count >= 1 && count <= 125;
                std::vector<uint8_t> a{r[0], r[1], uint8_t(2 * count)};
                for (int i = 0; i < count; ++i) {
                    const int k = (address + i) / 2;
                    uint16_t high = 0;
                    uint16_t low = 0;
                    encodeFloat(float(100 + k), high, low);
                    const uint16_t word = (address + i) % 2 == 0 ? high : low;
                    a.push_back(uint8_t(word >> 8));
                    a.push_back(uint8_t(word & 0xFF));
                }
                in.remove(0, 8);
                if (!answered)
                    continue;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs(n++, address));
                while (!stop_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const uint16_t crc = modbusCrc(a.data(), int(a.size()));
                a.push_back(uint8_t(crc & 0xFF));
                a.push_back(uint8_t(crc >> 8));
                if (::write(master_, a.data(), a.size()) < 0)
                    return;
            }
        }
    }

    int master_ = -1;
    int slaveFd_ = -1;
    QString path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A simulated line: the schedule on a simulated clock, each cycle of a meter
// that answers taking its wire time, each probe of one that does not the
// answer timeout, and the quiet owed after it paid by the next request, as
// the line owner's line does. Samples are taken at the schedule's phase;
// a meter's sample holds values when one of its cycles ended since the
// sample before, the margin kept.
struct SimLine {
    // Samples are counted once the first round has tried every meter (a
    // meter late in a long list of absent ones is found only then).
    static constexpr int64_t kFirstRoundMs = 10000;
    int meters = 0;
    std::vector<bool> present;
    LineSchedule::Costs costs;
    double cycleMs = 0;    // a present meter's cycle
    double timeoutMs = 0;  // an absent meter's probe
    int64_t backAtMs = -1; // meter `back` answers from then on (-1: never)
    int back = -1;
    uint32_t seed = 1; // jitter of a few ms on each exchange

    struct Result {
        std::vector<int> seconds;           // by meter: samples counted
        std::vector<int> withValues;        // of them, with values
        std::vector<int> cycles;            // cycles and probes begun
        std::vector<int> requests;          // of a meter not answering: requests sent
        std::vector<int64_t> answeringAtMs; // first moment a meter counted as answering (-1 never)
        std::vector<int> probeGaps;         // by meter: the widest gap between two probes, ms
        double probeMs = 0;                 // the line's time in probes
        bool everAnsweringAbsent = false;
        bool waitedZero = false;
    };

    bool answers(int meter, int64_t now) const
    {
        return present[size_t(meter)] || (meter == back && backAtMs >= 0 && now >= backAtMs);
    }

    // Runs for `ms`; samples are counted from `countFromMs` on.
    Result run(int64_t ms, int64_t countFromMs = kFirstRoundMs) const
    {
        LineSchedule s(meters, costs);
        Result r;
        r.seconds.assign(size_t(meters), 0);
        r.withValues.assign(size_t(meters), 0);
        r.cycles.assign(size_t(meters), 0);
        r.requests.assign(size_t(meters), 0);
        r.answeringAtMs.assign(size_t(meters), -1);
        r.probeGaps.assign(size_t(meters), 0);
        std::vector<int64_t> lastProbe(size_t(meters), -1);
        std::vector<bool> fresh(size_t(meters), false); // a cycle read values since the last sample
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(0.0, 6.0);
        int64_t now = 0;
        int64_t nextSample = costs.samplePhaseMs;
        double owed = 0; // quiet the next request pays
        const auto sampleUpTo = [&](int64_t t) {
            while (nextSample <= t) {
                for (int i = 0; i < meters; ++i) {
                    if (nextSample >= countFromMs) {
                        ++r.seconds[size_t(i)];
                        r.withValues[size_t(i)] += fresh[size_t(i)] ? 1 : 0;
                    }
                    fresh[size_t(i)] = false;
                }
                nextSample += 1000;
            }
        };
        while (now < ms) {
            const LineSchedule::Next n = s.next(now);
            if (n.meter < 0) {
                if (n.waitMs <= 0)
                    r.waitedZero = true;
                sampleUpTo(now + std::max<int64_t>(n.waitMs, 1) - 1);
                now += std::max<int64_t>(n.waitMs, 1);
                continue;
            }
            const int m = n.meter;
            s.started(m, now);
            ++r.cycles[size_t(m)];
            const bool ok = answers(m, now);
            double took = owed + jitter(random);
            owed = 0;
            if (ok)
                took += cycleMs;
            else {
                took += timeoutMs;
                owed = costs.afterProbeMs;
            }
            if (n.probe) {
                r.probeMs += took;
                r.requests[size_t(m)] += ok ? 5 : 1;
                if (lastProbe[size_t(m)] >= 0)
                    r.probeGaps[size_t(m)] = std::max(r.probeGaps[size_t(m)], int(now - lastProbe[size_t(m)]));
                lastProbe[size_t(m)] = now;
            }
            const int64_t end = now + int64_t(std::lround(took));
            sampleUpTo(end - LineSchedule::kMarginMs / 2);
            now = end;
            s.finished(m, now, ok, ok);
            if (ok)
                fresh[size_t(m)] = true;
            if (s.answering(m) && r.answeringAtMs[size_t(m)] < 0)
                r.answeringAtMs[size_t(m)] = now;
            if (s.answering(m) && !ok && !present[size_t(m)] && m != back)
                r.everAnsweringAbsent = true;
        }
        return r;
    }
};

// A line at `baud` 8N1 of `meters` with those in `present` answering, with
// the line owner's own costs and timeouts.
SimLine simLine(int baud, int meters, const std::vector<int>& present)
{
    SimLine line;
    line.meters = meters;
    line.present.assign(size_t(meters), false);
    for (int p : present)
        line.present[size_t(p)] = true;
    LineSettings settings;
    settings.device = QStringLiteral("/dev/ttyUSB0");
    settings.baud = baud;
    line.costs = LineOwner::scheduleCosts(settings);
    line.costs.samplePhaseMs = 20;
    line.cycleMs = linebudget::lineBudget(baud, 'N', {}, 1).cycleMs;
    line.timeoutMs = timeoutsFor(baud, 'N').responseUs / 1000.0;
    return line;
}
} // namespace

class TestLineSchedule : public QObject {
    Q_OBJECT

    // Runs the schedule for `ms` with cycles of `cycleMs` each (a meter in
    // `dead` gets no answer, its cycle taking `timeoutMs`); the cycles each
    // meter got.
    static std::vector<int> run(int meters, int64_t ms, int64_t cycleMs, int dead = -1, int64_t timeoutMs = 0)
    {
        LineSchedule s(meters);
        std::vector<int> cycles(size_t(meters), 0);
        int64_t now = 0;
        while (now < ms) {
            const LineSchedule::Next n = s.next(now);
            if (n.meter < 0) {
                if (n.waitMs <= 0) // a wait without a meter must be a real wait
                    return {};
                now += n.waitMs;
                continue;
            }
            s.started(n.meter, now);
            const bool answers = n.meter != dead;
            now += answers ? cycleMs : timeoutMs;
            s.finished(n.meter, now, answers, answers);
            ++cycles[size_t(n.meter)];
        }
        return cycles;
    }

private slots:
    void servedInTurnAtMostTwiceASecond()
    {
        // Three fast meters: each gets its two cycles a second, no more.
        const std::vector<int> three = run(3, 10000, 20);
        QCOMPARE(three.size(), size_t(3));
        for (int c : three)
            QVERIFY2(c >= 20 && c <= 21, qPrintable(QString::number(c)));
        // More meters than fit: the cycles are shared out evenly.
        const std::vector<int> many = run(10, 10000, 150);
        QCOMPARE(many.size(), size_t(10));
        QStringList counts;
        for (int c : many)
            counts << QString::number(c);
        for (int c : many)
            QVERIFY2(std::abs(c - many.front()) <= 1, qPrintable(counts.join(' ')));
    }

    void aDeadMeterIsProbedEveryFiveSeconds()
    {
        // 60 s: the dead meter gets two tries, then one every 5 s; the
        // others lose nothing of their two cycles a second.
        const std::vector<int> cycles = run(3, 60000, 50, 1, 160);
        QCOMPARE(cycles.size(), size_t(3));
        QVERIFY2(cycles[1] <= 2 + 60 / 5 + 1, qPrintable(QString::number(cycles[1])));
        QVERIFY2(cycles[1] >= 60 / 5 - 1, qPrintable(QString::number(cycles[1])));
        QVERIFY(cycles[0] >= 119);
        QVERIFY(cycles[2] >= 119);
    }

    // Answering, not answering and back: one lost cycle is no news, two in a
    // row are; an answer in between starts the count again; a meter that
    // never answered is never called answering.
    void conditions()
    {
        LineSchedule s(1);
        QCOMPARE(s.condition(0), MeterCondition::Unknown);
        s.started(0, 0);
        s.finished(0, 100, false, false);
        QCOMPARE(s.condition(0), MeterCondition::Unknown); // not answering only after two
        QVERIFY(s.next(600).probe);
        s.started(0, 600);
        s.finished(0, 700, false, false);
        QCOMPARE(s.condition(0), MeterCondition::NotAnswering);

        s.started(0, 6000);
        s.finished(0, 6100, true, true);
        QCOMPARE(s.condition(0), MeterCondition::Answering);
        QVERIFY(!s.next(6600).probe);
        // Fail, answer, fail: still answering (the answer started the count again).
        const std::pair<int64_t, bool> cycles[] = {{6600, false}, {7100, true}, {7600, false}};
        for (const auto& [at, answered] : cycles) {
            s.started(0, at);
            s.finished(0, at + 100, answered, answered);
            QCOMPARE(s.condition(0), MeterCondition::Answering);
        }
        s.started(0, 8100);
        s.finished(0, 8200, false, false);
        QCOMPARE(s.condition(0), MeterCondition::NotAnswering);
        QCOMPARE(s.next(8700).meter, -1);
        QCOMPARE(s.next(8700).waitMs, int64_t(4400));
        const LineSchedule::Next probe = s.next(13100);
        QCOMPARE(probe.meter, 0);
        QVERIFY(probe.probe);
        s.started(0, 13100);
        s.finished(0, 13200, true, true);
        QVERIFY(s.answering(0));
        QCOMPARE(s.next(13600).meter, 0);
    }

    // Lines with meters that are not there, through the line owner's own
    // costs: the meters that answer keep values in 99 % of their seconds
    // (the budget holds them), those absent are probed in turn within the
    // share, never called answering, and one that comes back is polled
    // within a round of probes.
    void deadMeters_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("meters");
        QTest::addColumn<std::vector<int>>("present");
        QTest::newRow("32 configured, 3 present, 9600") << 9600 << 32 << std::vector<int>{0, 15, 31};
        QTest::newRow("6 configured, 3 present, 4800") << 4800 << 6 << std::vector<int>{1, 3, 4};
        QTest::newRow("5 configured, 3 present, 9600") << 9600 << 5 << std::vector<int>{0, 1, 2};
        QTest::newRow("6 configured, 6 present, 9600") << 9600 << 6 << std::vector<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("4 configured, none present, 9600") << 9600 << 4 << std::vector<int>{};
    }
    void deadMeters()
    {
        QFETCH(int, baud);
        QFETCH(int, meters);
        QFETCH(std::vector<int>, present);
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SimLine line = simLine(baud, meters, present);
            line.seed = seed;
            const int64_t ms = SimLine::kFirstRoundMs + 60000;
            const SimLine::Result r = line.run(ms);
            QVERIFY(!r.waitedZero);
            QVERIFY(!r.everAnsweringAbsent);
            const int dead = meters - int(present.size());
            const int64_t roundMs =
                LineSchedule::probeRoundMs(dead, int(present.size()), line.costs.cycleMs, line.costs.probeMs);
            for (int i = 0; i < meters; ++i) {
                const bool here = line.present[size_t(i)];
                const QString what = QStringLiteral("seed %1, meter %2: %3 of %4 s with values, %5 cycles")
                                         .arg(seed)
                                         .arg(i)
                                         .arg(r.withValues[size_t(i)])
                                         .arg(r.seconds[size_t(i)])
                                         .arg(r.cycles[size_t(i)]);
                if (here) {
                    QVERIFY2(r.withValues[size_t(i)] >= 0.99 * r.seconds[size_t(i)], qPrintable(what));
                    continue;
                }
                QCOMPARE(r.withValues[size_t(i)], 0);
                QCOMPARE(r.answeringAtMs[size_t(i)], int64_t(-1));
                // Each probe one request; tried at least once a round after the first.
                QCOMPARE(r.requests[size_t(i)], r.cycles[size_t(i)]);
                QVERIFY2(r.cycles[size_t(i)] >= 2, qPrintable(what));
                QVERIFY2(r.probeGaps[size_t(i)] <= 1.5 * double(roundMs) + 1000,
                         qPrintable(what + QStringLiteral(", probes up to %1 ms apart, round %2 ms")
                                               .arg(r.probeGaps[size_t(i)])
                                               .arg(roundMs)));
            }
            // The probes' time: the line's spare time, and a tenth beyond.
            const double spare = std::max(0.0, 1.0 - double(present.size()) * 2.0 * line.cycleMs / 1000.0);
            QVERIFY2(r.probeMs <= (spare + LineSchedule::kProbeShare) * double(ms) + 6 * line.costs.probeMs * dead,
                     qPrintable(QStringLiteral("probes took %1 ms of %2").arg(r.probeMs).arg(ms)));
        }
    }

    // A meter absent from the start comes back: polled normally within one
    // round of probes, its values in its seconds from then on.
    void aMeterThatComesBack()
    {
        SimLine line = simLine(9600, 32, {0, 15, 31});
        line.back = 20;
        line.backAtMs = 30000;
        const SimLine::Result r = line.run(70000);
        const int64_t roundMs = LineSchedule::probeRoundMs(29, 3, line.costs.cycleMs, line.costs.probeMs);
        QVERIFY2(r.answeringAtMs[20] > 30000 && r.answeringAtMs[20] <= 30000 + roundMs + 1000,
                 qPrintable(QStringLiteral("answering at %1 ms, round %2 ms").arg(r.answeringAtMs[20]).arg(roundMs)));
        for (int i : {0, 15, 20, 31})
            QVERIFY2(r.withValues[size_t(i)] >= 0.99 * r.seconds[size_t(i)] - (i == 20 ? 31 : 0),
                     qPrintable(QStringLiteral("meter %1: %2 of %3 s")
                                    .arg(i)
                                    .arg(r.withValues[size_t(i)])
                                    .arg(r.seconds[size_t(i)])));
    }

    // The line owner against the simulated line: a meter whose answers are
    // never proper ones (an exception, garbage, an answer from another
    // address: none of them ends a cycle as a timeout does) gets probes of
    // one request each; the one beside it its whole cycles.
    void aProbeIsOneRequest_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("exception") << "@2 exception 1";
        QTest::newRow("garbage") << "@2 garbage 1";
        QTest::newRow("another address") << "@2 wrongslave 1";
    }
    void aProbeIsOneRequest()
    {
        QFETCH(QString, fault);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(fault));
        LineSettings settings;
        settings.device = meter.linkPath();
        LineOwner owner(settings, {1, 2});
        QCOMPARE(owner.open(), 0);
        std::vector<MeterCycle> cycles[2];
        connect(&owner, &LineOwner::cycleDone, this, [&](const MeterCycle& c) { cycles[c.meter].push_back(c); });
        owner.start();
        QTRY_VERIFY_WITH_TIMEOUT(cycles[1].size() >= 3 && cycles[0].size() >= 3, 20000);
        owner.stop();
        for (const MeterCycle& c : cycles[1]) {
            QVERIFY(c.probe);
            QCOMPARE(c.requests, 1);
            QVERIFY(c.condition != MeterCondition::Answering);
        }
        QCOMPARE(cycles[1][1].condition, MeterCondition::NotAnswering);
        for (const MeterCycle& c : cycles[0])
            QVERIFY(c.requests >= 4 && c.quantities() && c.condition == MeterCondition::Answering);
    }

    // A late answer never becomes the next request's reading. The line
    // owner settles only briefly after a request that went unanswered; a
    // late answer to it must still not pass for the next request of the same
    // slave and form: the meter's next cycle, which begins with the first
    // block, the same function and size as the second block that went
    // unanswered. Its answer (input registers 17..32, floats 108..115) taken
    // for the first block would put other quantities in place of the
    // voltage. The operator's answer timeout of 300 ms leaves the next cycle
    // (due 500 ms after this one began) inside the answer's reach; the late
    // answer comes 550 ms after its request, in the next cycle's first
    // request if that went out when due.
    void aLateAnswerIsNobodysReading()
    {
        ScriptedSlave slave;
        slave.delayMs = [](int n, int address) { return n == 1 && address == 16 ? 550 : 0; };
        QVERIFY(slave.start());
        LineSettings settings;
        settings.device = slave.device();
        settings.timing.responseMs = 300;
        LineOwner owner(settings, {1});
        QCOMPARE(owner.open(), 0);
        std::vector<MeterCycle> cycles;
        connect(&owner, &LineOwner::cycleDone, this, [&](const MeterCycle& c) { cycles.push_back(c); });
        owner.start();
        QTRY_VERIFY_WITH_TIMEOUT(cycles.size() >= 4, 10000);
        owner.stop();
        QVERIFY(cycles[0].quantities() && !cycles[0].extra()); // the second block went unanswered
        QCOMPARE(cycles[0].failure, ETIMEDOUT);
        for (const MeterCycle& c : cycles) {
            if (c.quantities())
                QCOMPARE(c.values[0], 100.0f);
            if (c.extra())
                QCOMPARE(c.values[8], 108.0f);
        }
        QVERIFY(cycles.back().quantities() && cycles.back().extra());
    }

    void probeTexts()
    {
        QCOMPARE(linebudget::probeText(29, 45200), QStringLiteral("29 meters not answering: each tried every 45 s"));
        QCOMPARE(linebudget::probeText(1, 5000), QStringLiteral("1 meter not answering: tried every 5 s"));
        QCOMPARE(linebudget::probeText(0, 0), QStringLiteral("no meter left not answering"));
        // Few dead meters on a line with room: every 5 s; many on a full line: their round in a tenth of it.
        QCOMPARE(LineSchedule::probeRoundMs(2, 3, 152, 190), int64_t(5000));
        QCOMPARE(LineSchedule::probeRoundMs(29, 6, 152, 190), int64_t(std::lround(29 * 190 / 0.1)));
    }

    void budget_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("cycleMs");
        QTest::addColumn<int>("fit");
        // 118 characters of frames, and before each of the 4 requests and its
        // answer 3.5 characters of silence (at least 2 ms before a request).
        QTest::newRow("4800 none") << 4800 << 'N' << -1 << 304 << 3;
        QTest::newRow("9600 none") << 9600 << 'N' << -1 << 152 << 6;
        QTest::newRow("9600 even") << 9600 << 'E' << -1 << 167 << 5;
        QTest::newRow("19200 none") << 19200 << 'N' << -1 << 77 << 13;
        QTest::newRow("19200 none, 5 ms delay") << 19200 << 'N' << 5 << 89 << 11;
    }

    void budget()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(int, delayMs);
        QFETCH(int, cycleMs);
        QFETCH(int, fit);
        LineTiming t;
        t.delayMs = delayMs;
        const linebudget::Budget b = linebudget::lineBudget(baud, parity, t, 4);
        QCOMPARE(int(std::lround(b.cycleMs)), cycleMs);
        QCOMPARE(b.metersPerSecond, fit);
        QCOMPARE(b.fits, fit >= 4);
    }

    void budgetTexts()
    {
        const linebudget::Budget fits = linebudget::lineBudget(9600, 'N', {}, 3);
        QCOMPARE(linebudget::budgetText(QStringLiteral("/dev/ttyUSB0"), 9600, 'N', fits),
                 QStringLiteral("line /dev/ttyUSB0 at 9600 none: one meter's cycle takes 152 ms on the wire, 6 "
                                "meters fit in a second"));
        const linebudget::Budget over = linebudget::lineBudget(9600, 'N', {}, 9);
        QVERIFY(!over.fits);
        QCOMPARE(linebudget::budgetText(QStringLiteral("/dev/ttyUSB0"), 9600, 'N', over),
                 QStringLiteral("line /dev/ttyUSB0 at 9600 none: one meter's cycle takes 152 ms on the wire, 6 "
                                "meters fit in a second; should all 9 meters configured answer, they do not fit: "
                                "each gets a sample every 1.4 s, the other samples hold no values"));
    }
};

QTEST_GUILESS_MAIN(TestLineSchedule)
#include "test_line_schedule.moc"
