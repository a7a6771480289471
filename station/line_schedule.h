// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What is known of a meter on the line: nothing yet (no proper answer and
// fewer than two cycles tried), answering (a proper answer, and not two
// cycles in a row without one since), or not answering.
enum class MeterCondition { Unknown, Answering, NotAnswering };

// What a line's schedule starts from; the cycles' and probes' times are then
// taken from what they really cost.
struct LineCosts {
    double cycleMs = 150;       // an answering meter's cycle
    double probeMs = 190;       // a probe that gets no answer, the quiet owed after it included
    double afterProbeMs = 0;    // of that, the quiet that the next request pays
    int64_t samplePhaseMs = 20; // samples are taken at the moments t with t % 1000 == this
};

// Which meter of a line is served next. Meters that answer are served in
// turn, each at most twice a second; the line is never idle while one is due.
// A meter that got no proper answer in a whole cycle, twice in a row (one lost
// frame is no news on any bus), is not answering; a meter that never answered
// is not answering either once its first two cycles went unanswered.
//
// A meter that does not answer (or has not yet) gets probes: one request,
// the rest of the cycle only when it is answered. Probes go round the meters
// not answering in turn, each meter at most every 5 s, and they cost the line
// a bounded share of its time: the spare time (a probe that ends before any
// answering meter is due), and beyond it at most a tenth of the line. No
// probe goes out when it would make an answering meter miss a sample it
// could otherwise have had: each second's samples are taken at a known phase,
// and the schedule keeps for each answering meter the moment by which its
// next cycle must be over for its next sample to hold values.
class LineSchedule {
public:
    static constexpr int64_t kCycleGapMs = 500;  // between two cycles of one answering meter, at least
    static constexpr int64_t kProbeGapMs = 5000; // between two probes of one meter, at least
    static constexpr int kUnansweredCycles = 2;  // in a row, before a meter counts as not answering
    static constexpr double kProbeShare = 0.1;   // of the line's time, at most, beyond its spare time
    static constexpr int64_t kMarginMs = 40;     // kept between a cycle's end and the sample that needs it

    using Costs = LineCosts;

    explicit LineSchedule(int meters, Costs costs = {});

    struct Next {
        int meter = -1;     // -1: none is due yet
        int64_t waitMs = 0; // meter -1: until the first one may be due
        bool probe = false; // the meter is not answering: one request unless it is answered
    };
    Next next(int64_t nowMs) const;

    // A cycle (or a probe) of `meter` begins.
    void started(int meter, int64_t nowMs);
    // It ended: whether any request got a proper answer, and whether the
    // quantities were read (the meter's sample of this second holds values).
    void finished(int meter, int64_t nowMs, bool answered, bool values);

    MeterCondition condition(int meter) const { return meters_[size_t(meter)].condition; }
    bool answering(int meter) const { return condition(meter) == MeterCondition::Answering; }
    int size() const { return int(meters_.size()); }

    // How often each of `dead` meters not answering is tried, in ms, with
    // `live` answering meters whose cycle takes `cycleMs` and probes of
    // `probeMs`: the round of probes over the share of the line they get.
    static int64_t probeRoundMs(int dead, int live, double cycleMs, double probeMs);

private:
    struct Meter {
        MeterCondition condition = MeterCondition::Unknown;
        int unanswered = 0; // cycles in a row without a proper answer
        bool started = false;
        bool probing = false; // the cycle running is a probe
        int64_t lastStartMs = 0;
        bool valuesRead = false;
        int64_t valuesAtMs = 0; // end of the last cycle that read the quantities
        double cycleMs = 0;     // what its cycles cost, lately
    };
    // The first sample moment at or after `t`.
    int64_t sampleAtOrAfter(int64_t t) const;
    // By when the next cycle of answering meter `m` must be over.
    int64_t deadline(const Meter& m, int64_t nowMs) const;
    // Answering meters that miss their next sample if the line is first
    // busy for `busyMs` from `nowMs` and then serves them, earliest need first.
    int misses(int64_t nowMs, double busyMs) const;
    // The meter to probe next (-1: none may be now), and when one may be.
    int probeCandidate(int64_t nowMs, int64_t* dueMs) const;
    double creditAt(int64_t nowMs) const;
    // The answering meters' cycles take more than a second together.
    bool overBudget() const;

    std::vector<Meter> meters_;
    Costs costs_;
    double probeMs_;             // what a probe costs, lately
    int last_ = -1;              // the answering meter served last (ties go to the ones after it)
    int lastProbed_ = -1;        // the meter probed last
    double creditMs_ = 0;        // the probes' share not yet used (negative: used ahead)
    int64_t creditAtMs_ = 0;     // when creditMs_ was last brought up to date
    bool creditStarted_ = false; // the line's time counts from the first cycle
    bool spareProbe_ = false;    // the probe running goes in the spare time (costs no credit)
};
