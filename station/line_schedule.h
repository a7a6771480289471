// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which meter of a line is served next. Meters are served in turn, each at
// most twice a second; the line is never idle while one is due. A meter that
// got no proper answer in a whole cycle, twice in a row (one lost frame is no
// news on any bus), is not answering: from then on it gets one request at
// most every 5 s (a probe) until it answers again, so a dead meter costs the
// line at most one answer timeout in 5 s.
class LineSchedule {
public:
    static constexpr int64_t kCycleGapMs = 500;  // between two cycles of one meter, at least
    static constexpr int64_t kProbeGapMs = 5000; // between two probes of a meter not answering
    static constexpr int kUnansweredCycles = 2;  // in a row, before a meter counts as not answering

    explicit LineSchedule(int meters);

    struct Next {
        int meter = -1;     // -1: none is due yet
        int64_t waitMs = 0; // meter -1: until the first one is due
        bool probe = false; // the meter is not answering: one request only
    };
    Next next(int64_t nowMs) const;

    // A cycle (or a probe) of `meter` begins.
    void started(int meter, int64_t nowMs);
    // It ended: whether any request got a proper answer.
    void finished(int meter, bool answered);

    bool answering(int meter) const { return meters_[size_t(meter)].answering; }
    int size() const { return int(meters_.size()); }

private:
    struct Meter {
        bool answering = true; // until kUnansweredCycles go unanswered
        int unanswered = 0;    // cycles in a row without a proper answer
        bool started = false;
        int64_t lastStartMs = 0;
    };
    std::vector<Meter> meters_;
    int last_ = -1; // the meter served last (ties go to the ones after it)
};
