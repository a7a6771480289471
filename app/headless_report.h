// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

#include "core/status_board.h"
#include "link/link_rules.h"

class LibmodbusLink;

// What the headless logger says: one line for each change of the link's or
// the database's condition (the texts of the window's status field), never a
// line per poll.
//
// The link is in one of three conditions: the meter answers, the meter does
// not answer (no answer, a bad CRC, an exception, an answer from another
// address: one condition, whichever the failures are), or the line itself is
// not there (not opened, lost, held by another program). A change of the line
// is a line at once. The meter counts as not answering once
// kFailuresBeforeReport requests in a row have failed (one lost answer is no
// news on any bus), and as answering again once kAnswersBeforeRecovery in a
// row have succeeded (a meter that answers every other request is not back).
// While failures go on, a summary line at most every kSummarySeconds gives
// their count by kind; a meter that falls in and out of answering within
// that time gets no further lines of its own until that summary.
class HeadlessReport {
public:
    static constexpr int kFailuresBeforeReport = 3;
    static constexpr int kAnswersBeforeRecovery = 8; // a whole poll cycle
    static constexpr int kSummarySeconds = 60;

    // The kinds of failure a summary counts.
    enum FailureKind { NoAnswerKind, CrcKind, WrongSlaveKind, ExceptionKind, WrongFunctionKind, kFailureKinds };
    using FailureCounts = std::array<int, kFailureKinds>;

    // Where the lines go (the program writes them to stderr).
    using Writer = std::function<void(const QString& line, StatusLevel level)>;
    explicit HeadlessReport(Writer writer);

    // The link whose condition is reported (its status sink calls linkPosted()).
    void watch(const LibmodbusLink* link) { link_ = link; }
    // A sink for the link: reads the watched link's status on every post.
    StatusSink linkSink();
    // A sink for the logger: its database condition texts (empty = all well).
    StatusSink databaseSink(const QString& databasePath);

    // One report of the link (what the sink passes on); the time is appClock()'s.
    void linkStatus(const LinkStatus& status);
    void databaseStatus(const QString& text, StatusLevel level, const QString& databasePath);

    // A line of the program's own (start, stop) through the same writer.
    void say(const QString& line, StatusLevel level);

    // Lines written so far.
    int lines() const { return lines_; }

    // "从站1 60 s 内失败 118 次：无应答 70，校验错 48" (kinds with a count only),
    // with "；正常应答 N 次" when some requests were answered meanwhile.
    static QString failureSummaryText(int slave, qint64 seconds, const FailureCounts& failures, int answered);

private:
    void lineCondition(const LinkStatus& s);
    void meterFailure(const LinkStatus& s, int kind);
    void meterAnswer(const LinkStatus& s);
    void summarise(const LinkStatus& s);
    void forgetMeter();

    Writer writer_;
    const LibmodbusLink* link_ = nullptr;
    int lines_ = 0;

    // What the last link line said.
    enum class Shown { Nothing, Line, Answering, Failing };
    Shown shown_ = Shown::Nothing;
    LinkCondition shownCondition_ = LinkCondition::Closed; // Shown::Line: its condition
    int shownError_ = 0;                                   // and error code

    // The meter's answers.
    bool failing_ = false; // a run of failures not yet ended by a run of answers
    int failuresInRow_ = 0;
    int answersInRow_ = 0;
    FailureCounts runFailures_{}; // by kind, since the last answer
    // The summary's window: open from a line saying the meter does not
    // answer, for as long as failures go on.
    bool windowOpen_ = false;
    QDateTime windowStart_;      // of the window: the last line saying the meter fails
    QDateTime countStart_;       // of the counts: that line or the line saying it answers again
    bool windowFailing_ = false; // the meter was failing since countStart_
    FailureCounts windowFailures_{};
    int windowAnswers_ = 0;

    QString databaseText_;
};
