// SPDX-License-Identifier: MIT
#include "web/archive_request.h"

#include "station/line_board.h"
#include "web/http_daemon.h"
#include "web/http_reply.h"

// Checks the query arguments of an archive request and builds the reply from them. archiveReply
// passes the meter names to parseArchiveRequest and stops with a refusal at any status but 200;
// otherwise it reads the rows of the period and sends them as JSON or CSV. The parser's meter
// index counts into the name list, so that list must keep the order of the meters.
ArchiveRequest parseArchiveRequest(const std::vector<std::pair<QString, QString>>& arguments,
                                   const std::vector<QString>& meterNames)
{
    ArchiveRequest r;
    // Fields parsed before the refusal stay set in the returned copy, so a caller must look at
    // status first.
    const auto refuse = [&r](int status, const QString& why) {
        r.status = status;
        r.message = why;
        return r;
    };
    std::optional<QString> meter, period, from, to;
    for (const auto& [key, value] : arguments) {
        std::optional<QString>* slot = key == QLatin1String("meter")    ? &meter
                                       : key == QLatin1String("period") ? &period
                                       : key == QLatin1String("from")   ? &from
                                       : key == QLatin1String("to")     ? &to
                                                                        : nullptr;
        if (!slot)
            return refuse(400, QStringLiteral("unknown parameter (known: meter, period, from, to)"));
        // A key given with an empty value counts as given too. Repeating the key in the message is
        // fine here, as it has already matched one of the four known names.
        if (*slot)
            return refuse(400, QStringLiteral("%1 given more than once").arg(key));
        *slot = value;
    }
    if (!meter || meter->isEmpty())
        return refuse(400, QStringLiteral("meter=NAME missing"));
    if (!period)
        return refuse(400, QStringLiteral("period=hour|day|month missing"));
    if (*period == QLatin1String("hour"))
        r.period = ArchivePeriod::Hour;
    else if (*period == QLatin1String("day"))
        r.period = ArchivePeriod::Day;
    else if (*period == QLatin1String("month"))
        r.period = ArchivePeriod::Month;
    else
        return refuse(400, QStringLiteral("period: hour, day or month"));
    // Both dates go through the same steps; one that was not given stays unset and leaves its side
    // of the range open.
    for (const auto& [given, key, into] : {std::tuple{&from, "from", &r.from}, std::tuple{&to, "to", &r.to}}) {
        if (!*given)
            continue;
        *into = archiveDateOf(**given);
        if (!*into)
            return refuse(
                400, QStringLiteral("%1: not a date YYYY-MM-DD (the logger's local time)").arg(QLatin1String(key)));
    }
    // Equal dates pass and ask for a single day.
    if (r.from && r.to && *r.from > *r.to)
        return refuse(400, QStringLiteral("from is after to"));
    // Case is ignored, and if two names differ only in case the first one wins.
    for (size_t i = 0; i < meterNames.size(); ++i)
        if (meterNames[i].compare(*meter, Qt::CaseInsensitive) == 0) {
            r.meter = i;
            return r;
        }
    return refuse(404, QStringLiteral("no such meter on this line"));
}

HttpReply archiveReply(const std::vector<std::pair<QString, QString>>& arguments, const std::vector<MeterView>& meters,
                       bool json)
{
    std::vector<QString> names;
    for (const MeterView& m : meters)
        names.push_back(m.name);
    const ArchiveRequest parsed = parseArchiveRequest(arguments, names);
    if (parsed.status != 200)
        return refusal(unsigned(parsed.status), parsed.message);
    const MeterView& meter = meters[parsed.meter];
    std::vector<ArchivePeriodRow> rows;
    QString why;
    if (!readArchivePeriods(archivePathFor(meter.database), parsed.period, parsed.from, parsed.to, &rows, &why))
        return refusal(503, QStringLiteral("cannot read the archive of meter %1: %2").arg(meter.name, why));
    // The limit is checked on the rows actually read, not on the dates: 9600 hours (400 x 24)
    // pass, 9601 are refused. Days and months have no limit.
    if (parsed.period == ArchivePeriod::Hour && rows.size() > kArchiveHoursMax)
        return refusal(400, QStringLiteral("at most %1 hours at once: give from and to").arg(kArchiveHoursMax));
    if (json)
        return bytesReply(200, archiveJson(rows), "application/json");
    // The CSV starts from the header, so a range without rows still gets a 200 reply.
    QByteArray csv = archiveCsvHeader();
    for (const ArchivePeriodRow& row : rows)
        appendArchiveCsv(&csv, row);
    HttpReply r = bytesReply(200, std::move(csv), "text/csv; charset=utf-8");
    r.headers.emplace_back("Content-Disposition", "inline; filename=\"" + meter.name.toUtf8() + "-archive.csv\"");
    return r;
}
