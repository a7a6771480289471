// SPDX-License-Identifier: MIT
#include "app/headless_report.h"

#include <QDir>

#include "link/rtu_link.h"

HeadlessReport::HeadlessReport(Writer writer) : writer_(std::move(writer)) {}

void HeadlessReport::say(const QString& line, StatusLevel level)
{
    ++lines_;
    if (writer_)
        writer_(line, level);
}

StatusSink HeadlessReport::linkSink()
{
    return [this](const QString&, StatusLevel) {
        if (link_)
            linkStatus(link_->status());
    };
}

StatusSink HeadlessReport::databaseSink(const QString& databasePath)
{
    return [this, databasePath](const QString& text, StatusLevel level) { databaseStatus(text, level, databasePath); };
}

namespace {
// A failed exchange with the meter (the line itself is there).
bool meterFailure(LinkCondition c)
{
    return c == LinkCondition::NoAnswer || c == LinkCondition::Exception || c == LinkCondition::BadAnswer;
}
} // namespace

void HeadlessReport::linkStatus(const LinkStatus& s)
{
    if (s.condition == LinkCondition::Answering)
        failuresAtGood_ = s.failures;
    if (s.condition == LinkCondition::Opened || s.condition == LinkCondition::Closed)
        failuresAtGood_ = 0;
    // Failures of the meter count from its last good answer; a line is lost
    // now and then on any bus, so only a run of them is a change.
    if (meterFailure(s.condition) && s.failures - failuresAtGood_ < kFailuresBeforeReport)
        return;
    // A changed error code (another errno, another exception) is a change too.
    const int error = s.condition == LinkCondition::Answering ? 0 : s.errorCode;
    if (s.condition == reported_ && error == reportedError_)
        return;
    reported_ = s.condition;
    reportedError_ = error;
    StatusLevel level = StatusLevel::Info;
    if (s.condition == LinkCondition::Answering)
        level = StatusLevel::Ok;
    else if (linkStatusIsError(s))
        level = StatusLevel::Error;
    say(linkStatusText(s), level);
}

void HeadlessReport::databaseStatus(const QString& text, StatusLevel level, const QString& databasePath)
{
    if (text == databaseText_)
        return;
    const bool recovered = text.isEmpty();
    databaseText_ = text;
    if (recovered)
        say(QStringLiteral("数据库恢复正常：%1").arg(QDir::toNativeSeparators(databasePath)), StatusLevel::Ok);
    else
        say(text, level);
}
