// SPDX-License-Identifier: MIT
#include "web/sample_request.h"

#include <QDateTime>
#include <QStringList>

#include "core/numtext.h"

namespace {

// Checks what a client asks for before any samples are read. The arguments are first gathered by
// key, then the meter name is looked up and the moments become serial numbers that can be
// compared. The first failed check fills in the status and message and ends the parsing. A
// separate function reads the Accept header to choose between JSON and the other form.
std::optional<double> momentOf(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* form : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(form));
        if (dt.isValid())
            return dateSerial(dt.date()) + dayFraction(dt.time());
    }
    return std::nullopt;
}

} // namespace

SampleRequest parseSampleRequest(const std::vector<std::pair<QString, QString>>& arguments,
                                 const std::vector<QString>& meterNames)
{
    SampleRequest r;
    // Writes into the shared r as well as returning a copy, so the moment helper below can ignore
    // the result and its caller can return r.
    const auto refuse = [&r](int status, const QString& why) {
        r.status = status;
        r.message = why;
        return r;
    };
    std::optional<QString> meter, from, to;
    for (const auto& [key, value] : arguments) {
        std::optional<QString>* slot = key == QLatin1String("meter")  ? &meter
                                       : key == QLatin1String("from") ? &from
                                       : key == QLatin1String("to")   ? &to
                                                                      : nullptr;
        if (!slot)
            return refuse(400, QStringLiteral("unknown parameter (known: meter, from, to)"));
        // Unknown keys have already been refused, so the key put into this message is one of the
        // three known names.
        if (*slot)
            return refuse(400, QStringLiteral("%1 given more than once").arg(key));
        *slot = value;
    }
    if (!meter || meter->isEmpty())
        return refuse(400, QStringLiteral("meter=NAME missing"));
    bool found = false;
    for (size_t i = 0; i < meterNames.size() && !found; ++i)
        if (meterNames[i].compare(*meter, Qt::CaseInsensitive) == 0) {
            r.meter = i;
            found = true;
        }
    // A missing bound passes and stays empty, but "from=" with no value counts as given and is
    // refused.
    const auto moment = [&](const std::optional<QString>& given, const char* key, std::optional<double>* into) {
        if (!given)
            return true;
        *into = momentOf(*given);
        if (*into)
            return true;
        refuse(
            400,
            QStringLiteral("%1: not a moment YYYY-MM-DD HH:MM:SS (the logger's local time)").arg(QLatin1String(key)));
        return false;
    };
    if (!moment(from, "from", &r.from) || !moment(to, "to", &r.to))
        return r;
    if (r.from && r.to && *r.from > *r.to)
        return refuse(400, QStringLiteral("from is after to"));
    // Held back until the moments are checked: an unknown meter with a malformed from gets 400,
    // not 404.
    if (!found)
        return refuse(404, QStringLiteral("no such meter on this line"));
    return r;
}

bool acceptsJson(const QString& accept)
{
    for (const QString& range : accept.split(u',')) {
        const QStringList parts = range.split(u';');
        if (parts.first().trimmed().compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0)
            continue;
        double quality = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString p = parts[i].trimmed();
            if (p.startsWith(QLatin1String("q="), Qt::CaseInsensitive)) {
                bool ok = false;
                quality = p.mid(2).toDouble(&ok);
                if (!ok)
                    quality = 0;
            }
        }
        if (quality > 0)
            return true;
    }
    return false;
}
