// SPDX-License-Identifier: MIT
#include "publish/mqtt_reporter.h"

// Compares the condition, once the new backlog is written into it, with what was last told, and
// calls the sink only when something is due. A backlog held back stays different from
// reportedBacklog_, from which nextDeadline() tells when to call report() again.
ConditionReporter::ConditionReporter(int backlogReportMs, Sink sink)
    : backlogReportMs_(backlogReportMs), sink_(std::move(sink))
{
}

void ConditionReporter::report(int64_t backlog, Clock::time_point now)
{
    condition_.backlog = backlog;
    const bool conditionDue = !reportedOnce_ || !condition_.sameReport(reported_);
    // With a 500 ms interval and 10 told at t=0, 9 at t=200 waits, but 0 at t=200 goes at once.
    const bool backlogDue = condition_.backlog != reportedBacklog_ &&
                            (condition_.backlog == 0 || conditionDue ||
                             now - lastBacklogReport_ >= std::chrono::milliseconds(backlogReportMs_));
    if (!conditionDue && !backlogDue)
        return;
    if (sink_)
        sink_(condition_, conditionDue, condition_.backlog, backlogDue);
    if (conditionDue) {
        reported_ = condition_;
        reportedOnce_ = true;
        // Told once; their passing is no news.
        condition_.clearOutboxNews();
        reported_.clearOutboxNews();
    }
    if (backlogDue) {
        reportedBacklog_ = condition_.backlog;
        lastBacklogReport_ = now;
    }
}

ConditionReporter::Clock::time_point ConditionReporter::nextDeadline() const
{
    if (condition_.backlog == reportedBacklog_)
        return Clock::time_point::max();
    return lastBacklogReport_ + std::chrono::milliseconds(backlogReportMs_);
}
