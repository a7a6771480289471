// SPDX-License-Identifier: MIT
#include "station/line_board.h"

#include <limits>

#include "core/shared_state.h"

// Guards the list of meter views with one mutex: writers replace it or change an entry under the
// lock, and readers get a whole copy.
void LineBoard::setMeters(std::vector<MeterView> meters)
{
    std::lock_guard lock(mutex_);
    meters_ = std::move(meters);
}

std::vector<MeterView> LineBoard::meters() const
{
    std::lock_guard lock(mutex_);
    return meters_;
}

void LineBoard::sampleStored(size_t meter, const SharedState& s, int32_t id)
{
    MeterView::Sample sample;
    sample.id = id;
    sample.date = s.LastSampleDate;
    sample.time = s.LastSampleTime;
    sample.measured = s.lastSampleMeasured;
    for (size_t k = 0; k < sample.values.size(); ++k)
        sample.values[k] = sample.measured ? s.SampleValues[k] : std::numeric_limits<float>::quiet_NaN();
    // The sample is built before update() takes the lock; an index beyond the list changes
    // nothing.
    update(meter, [&sample](MeterView& v) {
        v.newest = sample;
        ++v.samplesStored;
    });
}
