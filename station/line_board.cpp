// SPDX-License-Identifier: MIT
#include "station/line_board.h"

#include <cmath>
#include <limits>

#include "core/meter_tables.h"

std::optional<int> identityRegister(float element)
{
    // The range is checked before the conversion, since converting a NaN or an oversized float to
    // int is undefined. 201 passes; 0, -1 and 201.5 give nothing.
    if (!std::isfinite(element) || element < 1.0f || element > 65535.0f || element != std::floor(element))
        return std::nullopt;
    return int(element);
}

std::optional<float> newestFrequency(const MeterTables& s)
{
    if (!s.frequencyRead)
        return std::nullopt;
    return s.LiveValues[8];
}

void LineBoard::setMeters(std::vector<MeterView> meters)
{
    std::lock_guard lock(mutex_);
    meters_ = std::move(meters);
}

std::vector<MeterView> LineBoard::meters() const
{
    // The returned copy is complete before the lock is released.
    std::lock_guard lock(mutex_);
    return meters_;
}

void LineBoard::sampleStored(size_t meter, const MeterTables& s, int32_t id)
{
    MeterView::Sample sample;
    sample.id = id;
    sample.date = s.LastSampleDate;
    sample.time = s.LastSampleTime;
    sample.measured = s.lastSampleMeasured;
    // Without a measurement SampleValues may still hold older numbers, so NaN takes their place.
    for (size_t k = 0; k < sample.values.size(); ++k)
        sample.values[k] = sample.measured ? s.SampleValues[k] : std::numeric_limits<float>::quiet_NaN();
    const std::optional<float> frequency = newestFrequency(s);
    const std::optional<int> input201 = identityRegister(s.LiveValues[25]);
    const std::optional<int> holding1021 = identityRegister(s.LiveValues[21]);
    // All fields change under one lock, so no reader sees the new sample beside an older
    // frequency. The change must not call meters() or setMeters(), which take the same
    // non-recursive mutex.
    update(meter, [&](MeterView& v) {
        v.newest = sample;
        ++v.samplesStored;
        v.frequency = frequency;
        v.input201 = input201;
        v.holding1021 = holding1021;
    });
}
