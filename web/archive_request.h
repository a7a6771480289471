// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "logging/energy_archive.h"

struct MeterView;
struct HttpReply;

// The parameters of /api/archive?meter=NAME&period=hour|day|month&from=DATE&to=DATE, checked.
struct ArchiveRequest {
    int status = 200; // 200, or 400 (bad parameters) or 404 (no such meter)
    QString message;  // the one line of a refusal
    size_t meter = 0; // index into the line's meters
    ArchivePeriod period = ArchivePeriod::Day;
    std::optional<QDate> from, to; // local dates, both included
};

// meter and period are required; from and to are optional local dates
// (YYYY-MM-DD), from not after to. Any other key is refused; a message never
// repeats what the client sent.
ArchiveRequest parseArchiveRequest(const std::vector<std::pair<QString, QString>>& arguments,
                                   const std::vector<QString>& meterNames);

// The answer to /api/archive: the report's rows from the meter's archive (the
// file beside its ring), as the report's CSV or, when `json`, as a JSON
// array with the same keys. A range of more than kArchiveHoursMax hours is
// refused.
inline constexpr size_t kArchiveHoursMax = 400 * 24;
HttpReply archiveReply(const std::vector<std::pair<QString, QString>>& arguments, const std::vector<MeterView>& meters,
                       bool json);
