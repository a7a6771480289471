// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// One meter of the line as others may look at it: what it is, how it fares
// and its newest stored sample. A copy, safe to keep on any thread.
struct MeterView {
    QString name; // "" for the one-meter form
    int slave = 1;
    QString line;     // the line's device (or tcp://HOST:PORT)
    QString database; // its ring file
    enum class Condition { Unknown, Answering, NotAnswering, LineDown } condition = Condition::Unknown;
    qint64 requests = 0; // since the start
    qint64 failures = 0;
    qint64 samplesStored = 0;        // since the start
    qint64 secondsWithoutValues = 0; // stored samples without values, since the start
    qint64 mqttBacklog = -1;         // samples waiting for the broker; -1: not published
    // The newest stored sample: its id, moment (date serial, day fraction,
    // as stored) and the eight quantities; `measured` false when the sample
    // holds no values (nothing was read in its second).
    struct Sample {
        int32_t id = 0;
        double date = 0;
        double time = 0;
        bool measured = false;
        std::array<float, 8> values{};
    };
    std::optional<Sample> newest;
    // The alarms (coils 1, 2) and switch inputs (1, 2) as last read; nothing
    // before the first read and while the meter does not answer.
    std::optional<std::array<bool, 2>> alarms;
    std::optional<std::array<bool, 2>> inputs;
    // The meter's two identity registers as last read, nothing before:
    // input register 201 (what is shown as its model) and holding register 1021.
    std::optional<int> input201;
    std::optional<int> holding1021;
    // The frequency (input registers 17, 18) of the newest poll cycle, which
    // the ring does not store; nothing when that cycle did not read it.
    std::optional<float> frequency;
};

struct MeterTables;

// The identity registers as the readings hold them (LiveValues 25 and 21):
// a register's value once read; nothing for the zero of the start and for a
// failure's result.
std::optional<int> identityRegister(float element);
// The frequency of the newest poll cycle (LiveValues 8), nothing when that
// cycle did not read it.
std::optional<float> newestFrequency(const MeterTables& s);

// What the logger holds of each meter, for readers on other threads (the
// HTTP server): the logger's thread posts, any thread takes a copy. Never
// blocks for longer than a copy of a few meters.
class LineBoard {
public:
    // The meters, in the order of the configuration.
    void setMeters(std::vector<MeterView> meters);
    // Changes one meter's view (index in the order above).
    template <typename Change> void update(size_t meter, Change change)
    {
        std::lock_guard lock(mutex_);
        if (meter < meters_.size())
            change(meters_[meter]);
    }
    std::vector<MeterView> meters() const;
    // The meter's logger has just stored a sample under `id` from `readings`:
    // its moment and, when it holds values, the eight quantities (NaN
    // otherwise) become the meter's newest sample.
    void sampleStored(size_t meter, const MeterTables& readings, int32_t id);

private:
    mutable std::mutex mutex_;
    std::vector<MeterView> meters_;
};
