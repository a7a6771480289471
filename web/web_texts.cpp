// SPDX-License-Identifier: MIT
#include "web/web_texts.h"

#include <algorithm>
#include <cmath>

#include "core/numtext.h"

// Writes the meters' state and the stored samples as text for HTTP clients. metricsText and
// metersJson take the same list of MeterView and give the metrics exposition format and a JSON
// document; appendSampleJson turns one CSV line into a JSON object, so a long export can be made
// row by row. They share the small formatters for moments, numbers and strings. utcOffsetOf cuts
// the offset from the end of isoMoment's text, so the layout of that text must not change alone.
// Between rows only the caller's UtcOffsetCache is carried on.
std::optional<QDateTime> storedMoment(double date, double time)
{
    // NaN and the infinities are turned away before the conversion, and a date or time that comes
    // out invalid ends the same way, so callers have a single case to test.
    if (!std::isfinite(date) || !std::isfinite(time))
        return std::nullopt;
    const QDate d = dateFromSerial(date);
    const QTime t = timeFromFraction(time);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    // No zone is given, so the moment is in the host's local time, and the offset isoMoment adds
    // is the one in force at that moment.
    return QDateTime(d, t);
}

QByteArray isoMoment(const QDateTime& moment)
{
    // In seconds. The sign is written apart from the digits, as dividing a negative offset would
    // give both parts a minus: -12600 makes 210 minutes, 3 and 30, so "-03:30". Zero is written
    // "+00:00".
    const int offset = moment.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    QByteArray text = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    text += offset < 0 ? '-' : '+';
    text += QByteArray::number(minutes / 60).rightJustified(2, '0');
    text += ':';
    text += QByteArray::number(minutes % 60).rightJustified(2, '0');
    return text;
}

QByteArray jsonNumber(float v)
{
    // JSON has no number for NaN or the infinities: NaN becomes null and an infinity a string, so
    // a reader must accept a string where a number usually stands. appendSampleJson writes
    // infinities the same way.
    if (std::isnan(v))
        return QByteArrayLiteral("null");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("\"Infinity\"") : QByteArrayLiteral("\"-Infinity\"");
    return shortestFloatText(v);
}

QByteArray jsonString(const QString& s)
{
    QByteArray out;
    out.reserve(s.size() + 2);
    out += '"';
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
    return out;
}

namespace {

// A label value in the exposition format: backslash, quote and line feed escaped.
QByteArray labelValue(const QString& s)
{
    QByteArray v = s.toUtf8();
    // The backslash must come first: done later, it would double the backslashes the other two
    // replacements put in.
    v.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return v;
}

QByteArray metricValue(double v)
{
    // The exposition format has its own words for these, unlike JSON, so jsonNumber cannot serve
    // here.
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // 17 significant digits are enough to read the same double back.
    return QByteArray::number(v, 'g', 17);
}

QByteArray floatValue(float v)
{
    // Only the values that are not finite go through double: with 17 digits 0.1f would read
    // 0.10000000149011612.
    if (!std::isfinite(v))
        return metricValue(double(v));
    return shortestFloatText(v);
}

// One metric family: its HELP and TYPE lines, then a line per sample.
struct Family {
    QByteArray name;
    QByteArray help;
    QByteArray type; // gauge, counter
    QByteArray lines;
    // labels come without braces and with their values already escaped; each sample is one
    // complete line, so lines can be appended as they are.
    void add(const QByteArray& labels, const QByteArray& value) { lines += name + '{' + labels + "} " + value + '\n'; }
    void writeTo(QByteArray& out) const
    {
        // A family without samples still says what it is, so that a scrape
        // of a line that has not answered yet shows the same names.
        out += "# HELP " + name + ' ' + help + '\n';
        out += "# TYPE " + name + ' ' + type + '\n';
        out += lines;
    }
};

} // namespace

QByteArray metricsText(const std::vector<MeterView>& meters, const QString& version)
{
    // The stored quantities: the name, the factor from the stored unit, the
    // help. The HELP lines go with the metrics' names: English in every
    // language, with the window's captions the quantities are known by.
    // untranslated-begin: the metrics' HELP
    struct Quantity {
        // Position in the sample's values, which is not the position in this table.
        int index;
        const char* name;
        double factor;
        const char* help;
    };
    static const Quantity quantities[] = {
        {0, "vx7310_voltage_volts", 1, "Voltage of the newest stored sample (电压)."},
        {1, "vx7310_current_amperes", 1, "Current of the newest stored sample (电流)."},
        {2, "vx7310_power_watts", 1, "Active power of the newest stored sample (功率)."},
        {3, "vx7310_energy1_kilowatthours", 1,
         "Energy register 1 of the newest stored sample in kWh as the meter keeps it (累积电能1); settable on the "
         "meter, so a gauge."},
        {4, "vx7310_energy2_kilowatthours", 1,
         "Energy register 2 of the newest stored sample in kWh as the meter keeps it (累积电能2); settable on the "
         "meter, so a gauge."},
    };
    std::vector<Family> families;
    // families[i] belongs to quantities[i]; the loop over a sample's values relies on the two
    // having the same order.
    for (const Quantity& q : quantities)
        families.push_back({q.name, q.help, "gauge", {}});
    Family outputs{"vx7310_transmitter_output_amperes",
                   "Transmitter output of the newest stored sample (变送输出1, 变送输出2; stored in mA).",
                   "gauge",
                   {}};
    Family frequency{
        "vx7310_frequency_hertz",
        "Frequency read by the newest poll cycle (频率); not stored, absent when that cycle did not read it.",
        "gauge",
        {}};
    Family counts{"vx7310_energy_accumulations",
                  "Energy accumulation count register of the newest stored sample (电能累积次数).",
                  "gauge",
                  {}};
    Family sampleTime{"vx7310_sample_timestamp_seconds",
                      "Moment of the newest stored sample (holding values or not), Unix time.",
                      "gauge",
                      {}};
    Family sampleMeasured{"vx7310_sample_measured",
                          "1 when the newest stored sample holds readings, 0 when its second had none.",
                          "gauge",
                          {}};
    Family alarms{"vx7310_alarm", "Alarm output (coil) of the meter as last read: 1 on (有报警), 0 off.", "gauge", {}};
    Family inputs{
        "vx7310_input_closed", "Switch input of the meter as last read: 1 closed (闭合), 0 open.", "gauge", {}};
    // untranslated-end
    Family up{"vx7310_meter_up", "1 while the meter answers, 0 while it does not or its line is down.", "gauge", {}};
    Family lineUp{"vx7310_line_up", "1 while the meter's line is open, 0 while it is down.", "gauge", {}};
    Family requests{"vx7310_requests_total", "Requests sent to the meter since the logger started.", "counter", {}};
    Family failures{
        "vx7310_request_failures_total", "Requests to the meter that failed since the logger started.", "counter", {}};
    Family stored{"vx7310_samples_stored_total",
                  "Samples stored into the meter's database since the logger started.",
                  "counter",
                  {}};
    Family withoutValues{"vx7310_seconds_without_values_total",
                         "Samples stored without values (nothing read in their second) since the logger started.",
                         "counter",
                         {}};
    Family backlog{
        "vx7310_mqtt_backlog_samples", "Stored samples not yet acknowledged by the MQTT broker.", "gauge", {}};
    Family info{"vx7310_meter_info",
                "The meter's identity registers once read: model and input_201 hold input register 201, holding_1021 "
                "holding register 1021.",
                "gauge",
                {}};

    // Each meter adds its samples to the families, and nothing is written until all meters are
    // through: the format wants the lines of one metric together, not grouped by meter.
    for (const MeterView& m : meters) {
        // These three labels stand on each sample of the meter; name and line are free text and
        // need the escaping.
        const QByteArray labels = "meter=\"" + labelValue(m.name) + "\",slave=\"" + QByteArray::number(m.slave) +
                                  "\",line=\"" + labelValue(m.line) + '"';
        if (m.newest) {
            const MeterView::Sample& s = *m.newest;
            if (s.measured) {
                for (size_t i = 0; i < std::size(quantities); ++i) {
                    const float v = s.values[size_t(quantities[i].index)];
                    // A quantity without a reading gets no line at all, rather than a 0 that would
                    // look measured.
                    if (!std::isnan(v))
                        families[i].add(labels, floatValue(v));
                }
                for (int k = 0; k < 2; ++k) {
                    // Values 5 and 6 are the two outputs, in mA. The division starts from the
                    // short decimal text: a float nearest to 4.02 divided directly would give
                    // 0.00401999998..., whereas "4.02" gives 0.00402.
                    const float v = s.values[size_t(5 + k)];
                    if (!std::isnan(v))
                        outputs.add(labels + ",output=\"" + QByteArray::number(k + 1) + '"',
                                    std::isfinite(v)
                                        ? QByteArray::number(shortestFloatText(v).toDouble() / 1000.0, 'g', 15)
                                        : metricValue(double(v)));
                }
                if (!std::isnan(s.values[7]))
                    counts.add(labels, floatValue(s.values[7]));
            }
            // A stored date and time that make no valid moment leave out only this line.
            if (const auto moment = storedMoment(s.date, s.time))
                sampleTime.add(labels, QByteArray::number(moment->toSecsSinceEpoch()));
            // Outside the test for measured, so that a second without readings shows as 0; without
            // any newest sample there is no line.
            sampleMeasured.add(labels, s.measured ? "1" : "0");
        }
        // Present only once the pair has been read; the label counts from 1, so element 0 is
        // alarm="1".
        if (m.alarms)
            for (int k = 0; k < 2; ++k)
                alarms.add(labels + ",alarm=\"" + QByteArray::number(k + 1) + '"', (*m.alarms)[size_t(k)] ? "1" : "0");
        if (m.inputs)
            for (int k = 0; k < 2; ++k)
                inputs.add(labels + ",input=\"" + QByteArray::number(k + 1) + '"', (*m.inputs)[size_t(k)] ? "1" : "0");
        if (m.condition != MeterView::Condition::Unknown) {
            up.add(labels, m.condition == MeterView::Condition::Answering ? "1" : "0");
            lineUp.add(labels, m.condition == MeterView::Condition::LineDown ? "0" : "1");
        }
        requests.add(labels, QByteArray::number(m.requests));
        failures.add(labels, QByteArray::number(m.failures));
        stored.add(labels, QByteArray::number(m.samplesStored));
        withoutValues.add(labels, QByteArray::number(m.secondsWithoutValues));
        // A negative backlog stands for no value and is left out here; metersJson writes null for
        // it.
        if (m.mqttBacklog >= 0)
            backlog.add(labels, QByteArray::number(m.mqttBacklog));
        // Taken from the meter's view and not from the newest sample, so it can be present while
        // no sample is.
        if (m.frequency && !std::isnan(*m.frequency))
            frequency.add(labels, floatValue(*m.frequency));
        // The facts are in the labels and the value is a constant 1. A register that was not read
        // leaves its label out; with neither read there is no line.
        if (m.input201 || m.holding1021) {
            QByteArray identity = labels;
            if (m.input201)
                identity += ",model=\"" + QByteArray::number(*m.input201) + "\",input_201=\"" +
                            QByteArray::number(*m.input201) + '"';
            if (m.holding1021)
                identity += ",holding_1021=\"" + QByteArray::number(*m.holding1021) + '"';
            info.add(identity, "1");
        }
    }

    QByteArray out;
    out.reserve(4096 + 2048 * qsizetype(meters.size()));
    // The quantities come first, in the order of their table; a family missing from this loop and
    // the next would be filled but never written.
    for (const Family& f : families)
        f.writeTo(out);
    for (const Family* f : {&outputs, &counts, &frequency, &sampleTime, &sampleMeasured, &alarms, &inputs, &up, &lineUp,
                            &requests, &failures, &stored, &withoutValues, &backlog, &info})
        f->writeTo(out);
    // One line for the logger itself, so it carries no meter labels and is there even when the
    // list of meters is empty.
    Family build{"vx7310_build_info", "The logger's version.", "gauge", {}};
    build.add("version=\"" + labelValue(version) + '"', "1");
    build.writeTo(out);
    return out;
}

namespace {

QByteArray conditionWord(MeterView::Condition c)
{
    switch (c) {
    case MeterView::Condition::Answering:
        return QByteArrayLiteral("answering");
    case MeterView::Condition::NotAnswering:
        return QByteArrayLiteral("not-answering");
    case MeterView::Condition::LineDown:
        return QByteArrayLiteral("line-down");
    case MeterView::Condition::Unknown:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        break;
    }
    return QByteArrayLiteral("unknown");
}

QByteArray boolPair(const std::optional<std::array<bool, 2>>& pair)
{
    if (!pair)
        return QByteArrayLiteral("null");
    return QByteArray("[") + ((*pair)[0] ? "true" : "false") + ',' + ((*pair)[1] ? "true" : "false") + ']';
}

QByteArray optionalNumber(const std::optional<int>& n)
{
    return n ? QByteArray::number(*n) : QByteArrayLiteral("null");
}

QByteArray momentJson(double date, double time)
{
    const auto moment = storedMoment(date, time);
    // The quotes belong to the moment alone, so that a missing one is a bare null and not the
    // string "null".
    return moment ? '"' + isoMoment(*moment) + '"' : QByteArrayLiteral("null");
}

} // namespace

QByteArray metersJson(const std::vector<MeterView>& meters, const QDateTime& now, const QString& version)
{
    QByteArray out = "{\"version\":" + jsonString(version) + ",\"now\":\"" + isoMoment(now) + "\",\"meters\":[";
    bool first = true;
    for (const MeterView& m : meters) {
        // The comma goes before each meter but the first; the early continue below therefore
        // cannot leave one out.
        if (!first)
            out += ',';
        first = false;
        // The object is left open after "sample": the two ways below close it.
        out += "{\"name\":" + jsonString(m.name) + ",\"slave\":" + QByteArray::number(m.slave) +
               ",\"line\":" + jsonString(m.line) + ",\"condition\":\"" + conditionWord(m.condition) +
               "\",\"requests\":" + QByteArray::number(m.requests) + ",\"failures\":" + QByteArray::number(m.failures) +
               ",\"samples_stored\":" + QByteArray::number(m.samplesStored) +
               ",\"seconds_without_values\":" + QByteArray::number(m.secondsWithoutValues) +
               ",\"mqtt_backlog\":" + (m.mqttBacklog >= 0 ? QByteArray::number(m.mqttBacklog) : "null") +
               ",\"model\":" + optionalNumber(m.input201) + ",\"input_201\":" + optionalNumber(m.input201) +
               ",\"holding_1021\":" + optionalNumber(m.holding1021) + ",\"alarms\":" + boolPair(m.alarms) +
               ",\"inputs\":" + boolPair(m.inputs) +
               ",\"frequency\":" + (m.frequency ? jsonNumber(*m.frequency) : QByteArrayLiteral("null")) +
               ",\"sample\":";
        if (!m.newest) {
            // This brace closes the meter, as no sample object was opened.
            out += "null}";
            continue;
        }
        const MeterView::Sample& s = *m.newest;
        out += "{\"id\":" + QByteArray::number(s.id) + ",\"time\":" + momentJson(s.date, s.time) +
               ",\"measured\":" + (s.measured ? "true" : "false");
        // Each key is written even for a second without readings, with null, so all samples have
        // the same shape. The keys and s.values must keep the same order.
        for (size_t i = 0; i < kQuantityKeys.size(); ++i)
            out += ",\"" + QByteArray(kQuantityKeys[i]) +
                   "\":" + (s.measured ? jsonNumber(s.values[i]) : QByteArrayLiteral("null"));
        // Closes the sample and then the meter.
        out += "}}";
    }
    out += "]}\n";
    return out;
}

QByteArray utcOffsetOf(const QByteArrayView localText, UtcOffsetCache* cache)
{
    // The offset is taken once an hour of local time: zones change theirs on the hour.
    const QByteArrayView hour = localText.first(std::min<qsizetype>(13, localText.size()));
    // The first 13 characters are the date and hour, "yyyy-MM-ddTHH". On a match the rest of the
    // text is not parsed, which spares a date conversion for nearly each row of a dense export.
    if (cache && !cache->hour.isEmpty() && hour == cache->hour)
        return cache->offset;
    const QDateTime local =
        QDateTime::fromString(QString::fromLatin1(localText.toByteArray()), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The cache is left as it was, and the empty result makes the caller write the time without an
    // offset.
    if (!local.isValid())
        return QByteArray();
    const QByteArray text = isoMoment(local);
    // Sign, two digits, colon, two digits: the six characters isoMoment ends with, such as
    // "+08:00".
    const QByteArray offset = text.sliced(text.size() - 6);
    if (cache) {
        cache->hour = hour.toByteArray();
        cache->offset = offset;
    }
    return offset;
}

void appendSampleJson(QByteArray* out, const QByteArray& csvLine, UtcOffsetCache* offsets)
{
    QByteArrayView line(csvLine);
    // The line end would otherwise become part of the last field.
    if (line.endsWith("\r\n"))
        line.chop(2);
    *out += "{\"time\":";
    qsizetype field = 0;
    qsizetype at = 0;
    // Less than or equal, so that an empty last field counts: in "T,7," the third field begins at
    // the line's end and must still give null. After the last field, at is one past the size and
    // the loop ends.
    while (at <= line.size()) {
        qsizetype end = line.indexOf(',', at);
        if (end < 0)
            end = line.size();
        // Fields are cut at each comma without regard to quotes, so they must hold plain values:
        // the time, the id, then the quantities in the order of kQuantityKeys. Fields beyond these
        // are passed over.
        const QByteArrayView text = line.sliced(at, end - at);
        if (field == 0) {
            if (text.isEmpty())
                *out += "null";
            else
                *out += '"' + text.toByteArray() + utcOffsetOf(text, offsets) + '"';
        } else if (field == 1) {
            *out += ",\"id\":" + text.toByteArray();
        } else if (field - 2 < qsizetype(kQuantityKeys.size())) {
            *out += ",\"";
            *out += kQuantityKeys[size_t(field - 2)];
            *out += "\":";
            // A finite number is copied as it stands, without a conversion that could change its
            // digits, so the CSV must write numbers in a form JSON accepts.
            if (text.isEmpty())
                *out += "null";
            else if (text == "Infinity" || text == "-Infinity")
                *out += '"' + text.toByteArray() + '"';
            else
                *out += text;
        }
        ++field;
        at = end + 1;
    }
    *out += '}';
}
