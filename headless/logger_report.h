// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "core/logger_words.h"
#include "core/status_board.h"

// The reporter of the logger: every line either form of the logger writes
// goes through it, in the words of the logger's table (loggerWord). To the
// journal with a priority ("<3>" for errors) when stderr is the journal's
// stream, else stamped with the local time.
class LoggerReport {
public:
    using Writer = std::function<void(const QString& line, StatusLevel level)>;
    // Lines to stderr.
    LoggerReport();
    // Lines to `writer` (tests).
    explicit LoggerReport(Writer writer);

    void say(const QString& line, StatusLevel level) const;
    // A writer that says through this reporter (it must outlive the writer).
    Writer writer() const
    {
        return [this](const QString& line, StatusLevel level) { say(line, level); };
    }
    // The sink for the logger of `databasePath`: its database's condition
    // texts, each change once; an empty text (the file works again) said as
    // such.
    StatusSink databaseSink(const QString& databasePath);

    // A refusal to start: to the journal as an error, on a terminal the
    // bare line (as a bad command line is said).
    void refuse(const QString& line) const;

    // One line straight to stderr, without stamp or priority: a refusal
    // before the reporter exists.
    static void writeError(const QString& line);

private:
    Writer writer_;
    Writer refusal_;
    QHash<QString, QString> databaseTexts_; // the last text said of each database
};
