// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "logging/sample_export.h"
#include "station/line_board.h"

// What the HTTP server says, as pure functions of what the logger holds.

// The eight stored quantities in their order: the key of each in JSON.
inline constexpr std::array<const char*, 8> kQuantityKeys = {"voltage", "current", "power",   "energy1",
                                                             "energy2", "output1", "output2", "energy_count"};

// A stored moment (date serial, day fraction) as local time, or nothing
// when it is no date.
std::optional<QDateTime> storedMoment(double date, double time);
// A moment as the JSON texts give it: local time with its offset from UTC,
// "2026-12-24T18:00:05+08:00" (as MQTT's messages do).
QByteArray isoMoment(const QDateTime& moment);

// The offset from UTC ("+08:00") of a local time as the export writes it
// ("2026-12-24T18:00:05"), empty when it is none; `cache` (may be null) keeps
// the last hour's, for a run of rows in time order.
struct UtcOffsetCache {
    QByteArray hour; // "2026-12-24T18"
    QByteArray offset;
};
QByteArray utcOffsetOf(QByteArrayView localText, UtcOffsetCache* cache);

// /metrics: the Prometheus text exposition format (version 0.0.4). Each
// meter's series carry the labels meter, slave and line. A quantity that
// the newest sample does not hold (a sample of a second without a read, or
// no sample yet) has no sample line at all, never a 0; the alarms and inputs
// appear once they were read, the MQTT backlog while the meter publishes,
// vx7310_meter_up once the meter was asked.
QByteArray metricsText(const std::vector<MeterView>& meters, const QString& version);

// /api/meters: the line's meters with their condition, counts, alarms,
// inputs and newest sample (null before the first; quantities null when not
// measured). `now` is the logger's clock, in the same local form.
QByteArray metersJson(const std::vector<MeterView>& meters, const QDateTime& now, const QString& version);

// One row of /api/samples as JSON, {"time":..., "id":..., "voltage":..., ...},
// made from the export's CSV line of the sample (time, id and the eight
// fields, CRLF at its end), so that both forms hold the same texts: an empty
// field is null, "Infinity" and "-Infinity" stay strings; the time gets its
// offset from UTC. Appended to *out.
void appendSampleJson(QByteArray* out, const QByteArray& csvLine, UtcOffsetCache* offsets = nullptr);

// A value as JSON: its shortest exact form, null for NaN, the strings
// "Infinity" and "-Infinity" for the infinities (which JSON has no number for).
QByteArray jsonNumber(float v);
// A string as JSON, quotes included.
QByteArray jsonString(const QString& s);
