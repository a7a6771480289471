// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

#include "core/status_board.h"
#include "link/link_rules.h"

class RtuLink;

// What the headless logger says: one line for each change of the link's or
// the database's condition (the texts of the window's status field), never a
// line per poll. A failing meter is reported once kFailuresBeforeReport
// requests in a row have failed, so that one lost answer does not make two
// lines; the line gives the count, and so does the line of its recovery.
class HeadlessReport {
public:
    static constexpr int kFailuresBeforeReport = 3;

    // Where the lines go (the program writes them to stderr).
    using Writer = std::function<void(const QString& line, StatusLevel level)>;
    explicit HeadlessReport(Writer writer);

    // The link whose condition is reported (its status sink calls linkPosted()).
    void watch(const RtuLink* link) { link_ = link; }
    // A sink for the link: reads the watched link's status on every post.
    StatusSink linkSink();
    // A sink for the logger: its database condition texts (empty = all well).
    StatusSink databaseSink(const QString& databasePath);

    // One report of the link (what the sink passes on).
    void linkStatus(const LinkStatus& status);
    void databaseStatus(const QString& text, StatusLevel level, const QString& databasePath);

    // A line of the program's own (start, stop) through the same writer.
    void say(const QString& line, StatusLevel level);

    // Lines written so far.
    int lines() const { return lines_; }

private:
    Writer writer_;
    const RtuLink* link_ = nullptr;
    int lines_ = 0;
    // Link: the condition last reported, and the failures counted up to the
    // last good exchange.
    LinkCondition reported_ = LinkCondition::Closed;
    int reportedError_ = 0;
    int failuresAtGood_ = 0;
    QString databaseText_;
};
