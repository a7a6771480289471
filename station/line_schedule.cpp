// SPDX-License-Identifier: MIT
#include "station/line_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// How much of what a cycle or a probe cost goes into the running figure.
constexpr double kLearning = 0.25;
double learned(double before, double now)
{
    return before + kLearning * (now - before);
}
} // namespace

LineSchedule::LineSchedule(int meters, Costs costs)
    : meters_(size_t(meters > 0 ? meters : 0)), costs_(costs), probeMs_(costs.probeMs)
{
    for (Meter& m : meters_)
        m.cycleMs = costs_.cycleMs;
}

int64_t LineSchedule::sampleAtOrAfter(int64_t t) const
{
    const int64_t phase = ((costs_.samplePhaseMs % 1000) + 1000) % 1000;
    const int64_t into = (((t - phase) % 1000) + 1000) % 1000;
    return into == 0 ? t : t + (1000 - into);
}

int64_t LineSchedule::deadline(const Meter& m, int64_t nowMs) const
{
    const int64_t ahead = sampleAtOrAfter(nowMs);
    if (!m.valuesRead)
        return ahead;
    // The sample the last read went into, then the one after it.
    return std::max(sampleAtOrAfter(m.valuesAtMs + kMarginMs) + 1000, ahead);
}

int LineSchedule::misses(int64_t nowMs, double busyMs) const
{
    std::vector<std::pair<int64_t, double>> need; // deadline, cycle
    for (const Meter& m : meters_)
        if (m.condition == MeterCondition::Answering)
            need.emplace_back(deadline(m, nowMs), m.cycleMs);
    std::sort(need.begin(), need.end());
    double t = double(nowMs) + busyMs;
    int missed = 0;
    for (const auto& [due, cycleMs] : need) {
        t += cycleMs;
        if (t + double(kMarginMs) > double(due))
            ++missed;
    }
    return missed;
}

int LineSchedule::probeCandidate(int64_t nowMs, int64_t* dueMs) const
{
    *dueMs = kNever;
    const int n = size();
    // Meters never tried first, in their order: nothing is known of them.
    for (int i = 0; i < n; ++i)
        if (!meters_[size_t(i)].started) {
            *dueMs = nowMs;
            return i;
        }
    for (int k = 1; k <= n; ++k) {
        const int i = (lastProbed_ + k + n) % n;
        const Meter& m = meters_[size_t(i)];
        if (m.condition == MeterCondition::Answering)
            continue;
        // A meter that never answered has its second cycle soon after its first.
        const int64_t due = m.lastStartMs + (m.condition == MeterCondition::Unknown ? kCycleGapMs : kProbeGapMs);
        if (due <= nowMs) {
            *dueMs = nowMs;
            return i;
        }
        *dueMs = std::min(*dueMs, due);
    }
    return -1;
}

bool LineSchedule::overBudget() const
{
    double ms = 0;
    for (const Meter& m : meters_)
        if (m.condition == MeterCondition::Answering)
            ms += m.cycleMs;
    return ms > double(1000 - kMarginMs);
}

double LineSchedule::creditAt(int64_t nowMs) const
{
    if (!creditStarted_)
        return 0;
    const double cap = 2 * probeMs_;
    return std::min(cap, creditMs_ + double(nowMs - creditAtMs_) * kProbeShare);
}

LineSchedule::Next LineSchedule::next(int64_t nowMs) const
{
    Next best;
    const int n = size();
    // The answering meters: of those due, the one whose next sample is
    // nearest goes; equally near, in turn from the one after the last served.
    int live = -1;
    int64_t liveDeadline = kNever;
    int64_t nextLiveDue = kNever;
    bool anyLive = false;
    for (int k = 1; k <= n; ++k) {
        const int i = (last_ + k + n) % n;
        const Meter& m = meters_[size_t(i)];
        if (m.condition != MeterCondition::Answering)
            continue;
        anyLive = true;
        const int64_t due = m.lastStartMs + kCycleGapMs;
        nextLiveDue = std::min(nextLiveDue, due);
        if (due > nowMs)
            continue;
        const int64_t d = deadline(m, nowMs);
        if (d < liveDeadline) {
            liveDeadline = d;
            live = i;
        }
    }

    int64_t probeDue = kNever;
    const int probe = probeCandidate(nowMs, &probeDue);
    int64_t creditDue = kNever;
    if (probe >= 0) {
        const bool first = !meters_[size_t(probe)].started;
        // Spare time: the probe is over before any answering meter is due.
        const bool spare = !anyLive || (live < 0 && double(nowMs) + probeMs_ <= double(nextLiveDue));
        const double credit = creditAt(nowMs);
        // A line whose answering meters do not fit in a second loses samples
        // anyway: there the probes have their share alone.
        const bool feasible = !anyLive || overBudget() || misses(nowMs, probeMs_) <= misses(nowMs, 0);
        if (feasible && (first || spare || credit > 0)) {
            best.meter = probe;
            best.probe = true;
            return best;
        }
        if (feasible && credit <= 0)
            creditDue = nowMs + int64_t(std::ceil(-credit / kProbeShare)) + 1;
    }
    if (live >= 0) {
        best.meter = live;
        return best;
    }
    const int64_t wake = std::min({nextLiveDue, probe >= 0 ? creditDue : probeDue});
    best.waitMs = wake == kNever ? kProbeGapMs : std::max<int64_t>(1, wake - nowMs);
    return best;
}

void LineSchedule::started(int meter, int64_t nowMs)
{
    Meter& m = meters_[size_t(meter)];
    // Whether it goes in the spare time, as next() found (the same moment).
    bool charged = false;
    if (m.condition != MeterCondition::Answering && m.started) {
        int64_t nextLiveDue = kNever;
        bool anyLive = false;
        for (const Meter& o : meters_)
            if (o.condition == MeterCondition::Answering) {
                anyLive = true;
                nextLiveDue = std::min(nextLiveDue, o.lastStartMs + kCycleGapMs);
            }
        charged = anyLive && !(nextLiveDue > nowMs && double(nowMs) + probeMs_ <= double(nextLiveDue));
    }
    creditMs_ = creditAt(nowMs);
    creditAtMs_ = nowMs;
    creditStarted_ = true;
    m.probing = m.condition != MeterCondition::Answering;
    spareProbe_ = !charged;
    m.started = true;
    m.lastStartMs = nowMs;
    if (m.probing)
        lastProbed_ = meter;
    else
        last_ = meter;
}

void LineSchedule::finished(int meter, int64_t nowMs, bool answered, bool values)
{
    Meter& m = meters_[size_t(meter)];
    const double tookMs = double(std::max<int64_t>(0, nowMs - m.lastStartMs));
    if (m.probing) {
        const double costMs = tookMs + (answered ? 0.0 : costs_.afterProbeMs);
        if (!answered)
            probeMs_ = learned(probeMs_, costMs);
        if (!spareProbe_) {
            creditMs_ = creditAt(nowMs) - costMs;
            creditAtMs_ = nowMs;
        }
    } else if (answered) {
        m.cycleMs = learned(m.cycleMs, tookMs);
    }
    m.probing = false;
    if (values) {
        m.valuesRead = true;
        m.valuesAtMs = nowMs;
    }
    m.unanswered = answered ? 0 : m.unanswered + 1;
    if (answered)
        m.condition = MeterCondition::Answering;
    else if (m.unanswered >= kUnansweredCycles)
        m.condition = MeterCondition::NotAnswering;
}

int64_t LineSchedule::probeRoundMs(int dead, int live, double cycleMs, double probeMs)
{
    if (dead <= 0)
        return 0;
    // The answering meters want two cycles a second; what they leave is
    // spare where a probe fits between their cycles, and beyond it the
    // probes get their tenth.
    const double idleMs = 500.0 - double(live) * cycleMs;
    const double spare = idleMs >= probeMs ? idleMs / 500.0 : 0.0;
    const double share = std::min(1.0, spare + kProbeShare);
    const double roundMs = double(dead) * probeMs / share;
    return std::max(kProbeGapMs, int64_t(std::lround(roundMs)));
}
