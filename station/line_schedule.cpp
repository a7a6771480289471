// SPDX-License-Identifier: MIT
#include "station/line_schedule.h"

#include <limits>

// Holds one record per meter and picks whose turn is next: next() changes nothing, so turns and
// gaps move on only when the caller reports each cycle through started() and finished().
LineSchedule::LineSchedule(int meters) : meters_(size_t(meters > 0 ? meters : 0)) {}

LineSchedule::Next LineSchedule::next(int64_t nowMs) const
{
    Next best;
    int64_t bestDue = std::numeric_limits<int64_t>::max();
    const int n = size();
    // In turn from the one after the last served: of those due equally, the
    // first in that order goes.
    for (int k = 1; k <= n; ++k) {
        const int i = (last_ + k) % n;
        const Meter& m = meters_[size_t(i)];
        // A meter never started is due at the lowest possible time, ahead of each that had its
        // turn.
        const int64_t due = !m.started ? std::numeric_limits<int64_t>::min()
                                       : m.lastStartMs + (m.answering ? kCycleGapMs : kProbeGapMs);
        if (due < bestDue) {
            bestDue = due;
            best.meter = i;
            best.probe = !m.answering;
        }
    }
    if (best.meter >= 0 && bestDue > nowMs) {
        best.waitMs = bestDue - nowMs;
        best.meter = -1;
    }
    return best;
}

void LineSchedule::started(int meter, int64_t nowMs)
{
    Meter& m = meters_[size_t(meter)];
    m.started = true;
    m.lastStartMs = nowMs;
    last_ = meter;
}

void LineSchedule::finished(int meter, bool answered)
{
    Meter& m = meters_[size_t(meter)];
    m.unanswered = answered ? 0 : m.unanswered + 1;
    // After an answer, one miss keeps the meter answering (1 < 2), the second does not; then only
    // an answer restores it.
    m.answering = answered || (m.answering && m.unanswered < kUnansweredCycles);
}
