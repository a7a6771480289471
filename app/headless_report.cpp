// SPDX-License-Identifier: MIT
#include "app/headless_report.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

#include "core/clock.h"
#include "link/libmodbus_link.h"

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
// The kind of a failed exchange with the meter (the line itself is there), or -1.
int failureKind(const LinkStatus& s)
{
    switch (s.condition) {
    case LinkCondition::NoAnswer:
        return HeadlessReport::NoAnswerKind;
    case LinkCondition::BadAnswer:
        return s.errorCode == kWrongFunction ? HeadlessReport::WrongFunctionKind : HeadlessReport::CrcKind;
    case LinkCondition::WrongSlave:
        return HeadlessReport::WrongSlaveKind;
    case LinkCondition::Exception:
        // A gateway's "no answer from the target" is the meter's silence.
        return s.errorCode == 11 ? HeadlessReport::NoAnswerKind : HeadlessReport::ExceptionKind;
    default:
        return -1;
    }
}

StatusLevel levelOf(const LinkStatus& s)
{
    if (s.condition == LinkCondition::Answering)
        return StatusLevel::Ok;
    return linkStatusIsError(s) ? StatusLevel::Error : StatusLevel::Info;
}

int total(const HeadlessReport::FailureCounts& counts)
{
    int n = 0;
    for (const int c : counts)
        n += c;
    return n;
}
} // namespace

QString HeadlessReport::failureSummaryText(int slave, qint64 seconds, const FailureCounts& failures, int answered)
{
    static const char* const kNames[kFailureKinds] = {"无应答", "校验错", "地址不符", "异常应答", "功能码不符"};
    QStringList kinds;
    for (int k = 0; k < kFailureKinds; ++k)
        if (failures[size_t(k)] > 0)
            kinds << QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[k])).arg(failures[size_t(k)]);
    QString text = QStringLiteral("从站%1 %2 s 内失败 %3 次：%4")
                       .arg(slave)
                       .arg(seconds)
                       .arg(total(failures))
                       .arg(kinds.join(QStringLiteral("，")));
    if (answered > 0)
        text += QStringLiteral("；正常应答 %1 次").arg(answered);
    return text;
}

void HeadlessReport::linkStatus(const LinkStatus& s)
{
    const int kind = failureKind(s);
    if (kind >= 0)
        meterFailure(s, kind);
    else if (s.condition == LinkCondition::Answering)
        meterAnswer(s);
    else
        lineCondition(s);
}

void HeadlessReport::forgetMeter()
{
    failing_ = false;
    failuresInRow_ = 0;
    answersInRow_ = 0;
    runFailures_ = {};
    windowOpen_ = false;
    windowFailing_ = false;
    windowFailures_ = {};
    windowAnswers_ = 0;
}

// The line itself (opened, closed, lost, not opened, held by another
// program): every change is a line, and the meter's account starts afresh.
void HeadlessReport::lineCondition(const LinkStatus& s)
{
    forgetMeter();
    if (shown_ == Shown::Line && s.condition == shownCondition_ && s.errorCode == shownError_)
        return;
    shown_ = Shown::Line;
    shownCondition_ = s.condition;
    shownError_ = s.errorCode;
    say(linkStatusText(s), levelOf(s));
}

void HeadlessReport::meterFailure(const LinkStatus& s, int kind)
{
    ++failuresInRow_;
    answersInRow_ = 0;
    ++runFailures_[size_t(kind)];
    if (windowOpen_)
        ++windowFailures_[size_t(kind)];
    if (!failing_ && failuresInRow_ >= kFailuresBeforeReport) {
        failing_ = true;
        windowFailing_ = true;
        if (!windowOpen_) {
            // News: the meter does not answer. The failures of this run open the summary's window.
            windowOpen_ = true;
            windowStart_ = countStart_ = appClock().now();
            windowFailures_ = runFailures_;
            windowAnswers_ = 0;
            shown_ = Shown::Failing;
            say(linkStatusText(s), levelOf(s));
            return;
        }
        // Failing again within the window of an earlier line: the summary tells.
    }
    summarise(s);
}

void HeadlessReport::meterAnswer(const LinkStatus& s)
{
    failuresInRow_ = 0;
    runFailures_ = {};
    ++answersInRow_;
    if (windowOpen_)
        ++windowAnswers_;
    if (failing_ && answersInRow_ >= kAnswersBeforeRecovery)
        failing_ = false;
    // Back (from the line's conditions at once; from failures after a run of answers).
    if (!failing_ && shown_ != Shown::Answering) {
        shown_ = Shown::Answering;
        say(linkStatusText(s), levelOf(s));
        // What went before is told; the window stays open, so that a meter
        // failing again soon is summed up rather than told line by line.
        countStart_ = appClock().now();
        windowFailures_ = {};
        windowAnswers_ = 0;
        windowFailing_ = false;
        return;
    }
    summarise(s);
}

// While the window is open: once it has lasted kSummarySeconds, one line
// with the failures counted since the last line, if the meter was failing
// meanwhile; otherwise the window closes.
void HeadlessReport::summarise(const LinkStatus& s)
{
    if (!windowOpen_)
        return;
    const QDateTime now = appClock().now();
    if (now < windowStart_)
        windowStart_ = countStart_ = now; // the clock was set back
    if (windowStart_.secsTo(now) < kSummarySeconds)
        return;
    if (!windowFailing_ && !failing_) {
        windowOpen_ = false;
        return;
    }
    say(failureSummaryText(s.slave, std::max<qint64>(countStart_.secsTo(now), 0), windowFailures_, windowAnswers_),
        StatusLevel::Error);
    // The summary says the meter fails; a run of answers after it is news again.
    shown_ = failing_ ? Shown::Failing : Shown::Answering;
    windowStart_ = countStart_ = now;
    windowFailures_ = {};
    windowAnswers_ = 0;
    windowFailing_ = failing_;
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
