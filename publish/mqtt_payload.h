// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <optional>

// Texts of the messages the publisher sends (UTF-8 JSON, keys in a fixed order).

// The meter link as the state message names it.
enum class MqttLinkState { Closed, Answering, NotAnswering };

// What PREFIX/state carries; sent retained whenever it changes.
struct MqttDeviceState {
    // The alarms and inputs as last read; none (null) while they are not
    // known (the meter not answering).
    std::optional<bool> alarm1 = false;
    std::optional<bool> alarm2 = false;
    std::optional<bool> input1 = false;
    std::optional<bool> input2 = false;
    MqttLinkState link = MqttLinkState::Closed;
    // The meter's identity registers as last read (null before): input
    // register 201, sent as "model" and "input_201", and holding register 1021.
    std::optional<int> input201;
    std::optional<int> holding1021;
    // A meter of a line: its address and its counts of requests and failures.
    std::optional<int> slave;
    std::optional<qint64> requests;
    std::optional<qint64> failures;
    // Stored samples without values since the start (a logger's meter).
    std::optional<qint64> secondsWithoutValues;
    bool operator==(const MqttDeviceState&) const = default;
};

// The shortest decimal text that reads back as exactly `v` in single
// precision ("220.5", "0.1", "1e+20"); "null" for NaN and infinities, which
// JSON cannot carry.
QByteArray jsonFloat(float v);

// A stored moment (date serial and day fraction) as local ISO 8601 with the
// offset from UTC in force at that moment, e.g. "2026-12-23T16:39:08+08:00";
// an empty text when either part is not a number or out of range.
QString isoLocalMoment(double dateSerial, double dayFraction);

// PREFIX/sample for one stored row (fields by position: 0 id, 1 date serial,
// 2 day fraction, 3..10 the eight values). A field that is NULL, not a number
// or not finite is null.
QByteArray samplePayload(const QVariantList& row);

// PREFIX/state.
QByteArray statePayload(const MqttDeviceState& state);

// What the newest poll cycle read that the ring does not store; it goes with
// the live sample (PREFIX/live), null when that cycle did not read it.
struct MqttCycleValues {
    std::optional<float> frequency; // input registers 17, 18
    bool operator==(const MqttCycleValues&) const = default;
};

// PREFIX/live: the sample's payload (samplePayload) with the newest cycle's values.
QByteArray livePayload(const QByteArray& samplePayload, const MqttCycleValues& cycle);

// PREFIX/status.
inline constexpr char kStatusOnline[] = "online";
inline constexpr char kStatusOffline[] = "offline";
