// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "publish/mqtt_condition.h"

// Tells the publisher's owner of its condition: one report for each change
// that matters (MqttCondition::sameReport), the outbox's news in the one
// report that carries it, and the backlog at most every `backlogReportMs`
// (0 always at once).
class ConditionReporter {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the publisher's thread with what is due.
    using Sink =
        std::function<void(const MqttCondition& condition, bool conditionDue, int64_t backlog, bool backlogDue)>;

    ConditionReporter(int backlogReportMs, Sink sink);

    // The condition as it stands; the other parts write into it.
    MqttCondition& condition() { return condition_; }
    const MqttCondition& condition() const { return condition_; }

    // Reports what is due, `backlog` being the number of samples waiting now.
    void report(int64_t backlog, Clock::time_point now);
    // When a backlog report held back is due; time_point::max() for none.
    Clock::time_point nextDeadline() const;

private:
    int backlogReportMs_;
    Sink sink_;
    MqttCondition condition_;
    MqttCondition reported_;
    bool reportedOnce_ = false;
    int64_t reportedBacklog_ = -1;
    Clock::time_point lastBacklogReport_{};
};
