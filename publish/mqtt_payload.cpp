// SPDX-License-Identifier: MIT
#include "publish/mqtt_payload.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

#include "core/numtext.h"

namespace {

// The eight values of a row in their stored order.
constexpr const char* kValueNames[8] = {"voltage", "current", "power",   "energy1",
                                        "energy2", "output1", "output2", "energy_count"};

// A stored field as a double, or nothing for NULL and texts that are no number.
std::optional<double> fieldNumber(const QVariant& v)
{
    // NULL is tested before converting because a null numeric variant would otherwise convert to 0
    // and pass for a reading.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

} // namespace

QByteArray jsonFloat(float v)
{
    if (!std::isfinite(v))
        return QByteArrayLiteral("null");
    return shortestFloatText(v);
}

QString isoLocalMoment(double date, double time)
{
    // Besides refusing NaN, this bounds the values before the rounding below, so the seconds
    // always fit. The time may lie somewhat outside one day; addSecs() then moves the date.
    if (!std::isfinite(date) || !std::isfinite(time) || date < -657434 || date > 2958465 || time < -1 || time > 2)
        return QString();
    // Whole days and the time of day rounded to the second, carried into the
    // date when it rounds up to midnight.
    const double day = std::floor(date);
    // A fraction in the date part counts as time too. With a whole date and time 0.999999 the
    // product is 86399.9136, which rounds to 86400: midnight of the next day.
    const qint64 seconds = std::llround((date - day + time) * 86400.0);
    const QDate d = dateFromSerial(day);
    if (!d.isValid())
        return QString();
    const QDateTime local = QDateTime(d, QTime(0, 0)).addSecs(seconds);
    if (!local.isValid())
        return QString();
    // Taken after the seconds are added, so it belongs to the final moment and not to the midnight
    // it started from. An offset of -12600 s gives 210 minutes and the text "-03:30"; the sign is
    // written separately.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray samplePayload(const QVariantList& row)
{
    // A row shorter than expected yields null for the missing positions instead of reading past
    // its end.
    auto field = [&](int i) { return i < row.size() ? fieldNumber(row[i]) : std::nullopt; };
    QByteArray out;
    out.reserve(256);
    out += "{\"id\": ";
    const auto id = field(0);
    if (id && std::isfinite(*id))
        out += QByteArray::number(qint64(std::llround(*id)));
    else
        out += "null";
    out += ", \"time\": ";
    const auto date = field(1);
    const auto time = field(2);
    const QString moment = date && time ? isoLocalMoment(*date, *time) : QString();
    if (moment.isEmpty())
        out += "null";
    else
        out += '"' + moment.toUtf8() + '"';
    for (int i = 0; i < 8; ++i) {
        out += ", \"";
        out += kValueNames[i];
        out += "\": ";
        // Names and positions run in parallel: i = 0 is "voltage" at position 3, i = 7
        // "energy_count" at position 10.
        const auto v = field(3 + i);
        out += v ? jsonFloat(float(*v)) : QByteArrayLiteral("null");
    }
    out += '}';
    return out;
}

QByteArray statePayload(const MqttDeviceState& s)
{
    auto flag = [](std::optional<bool> b) {
        return !b ? QByteArrayLiteral("null") : *b ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    };
    const char* link = s.link == MqttLinkState::Answering      ? "answering"
                       : s.link == MqttLinkState::NotAnswering ? "not-answering"
                                                               : "closed";
    auto number = [](const std::optional<int>& n) { return n ? QByteArray::number(*n) : QByteArrayLiteral("null"); };
    // The keys up to "holding_1021" are always present, null when unknown; the later ones are left
    // out when unset. Each optional piece brings its own leading comma, so leaving one out keeps
    // the JSON valid.
    return "{\"alarm1\": " + flag(s.alarm1) + ", \"alarm2\": " + flag(s.alarm2) + ", \"input1\": " + flag(s.input1) +
           ", \"input2\": " + flag(s.input2) + ", \"link\": \"" + link + "\", \"model\": " + number(s.input201) +
           ", \"input_201\": " + number(s.input201) + ", \"holding_1021\": " + number(s.holding1021) +
           (s.slave ? ", \"slave\": " + QByteArray::number(*s.slave) : QByteArray()) +
           (s.requests ? ", \"requests\": " + QByteArray::number(*s.requests) : QByteArray()) +
           (s.failures ? ", \"failures\": " + QByteArray::number(*s.failures) : QByteArray()) +
           (s.secondsWithoutValues ? ", \"seconds_without_values\": " + QByteArray::number(*s.secondsWithoutValues)
                                   : QByteArray()) +
           '}';
}

QByteArray livePayload(const QByteArray& sample, const MqttCycleValues& cycle)
{
    // Text without a closing brace has no place to insert a member and is returned unchanged.
    if (!sample.endsWith('}'))
        return sample;
    // Reopens the object in a copy: {"id": 7} becomes {"id": 7, "frequency": 49.98}. The added
    // comma relies on at least one member being there, which samplePayload() ensures.
    QByteArray out = sample.chopped(1);
    out += ", \"frequency\": ";
    out += cycle.frequency ? jsonFloat(*cycle.frequency) : QByteArrayLiteral("null");
    out += '}';
    return out;
}
