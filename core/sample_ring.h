// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/numtext.h"

// Rules of the sample-id ring and of the logger's clock, without any database.

// Ids run 1..65500; the id after 65500 is 1.
constexpr int32_t kSampleRingSize = 65500;

// Id of the sample after the one whose id is `lastId`: lastId + 1 below the end
// of the ring, 1 from 65500 on. An id below 0 (never written by this system)
// starts the ring again at 1 instead of counting up through ids that no
// reader would ever ask for.
constexpr int32_t nextSampleId(int32_t lastId)
{
    return (lastId >= kSampleRingSize || lastId < 0) ? 1 : lastId + 1;
}

// Id just before the oldest of the `size` ids that end at `endId`: endId - size,
// or endId - size + 65500 when the window crosses the end of the ring.
constexpr int64_t sampleWindowStartId(int64_t endId, int64_t size)
{
    return endId >= size ? endId - size : endId - size + kSampleRingSize;
}

// Whole seconds between the moment (nowDate + nowTime) and (lastDate + lastTime),
// all as date serials and day fractions: the difference in days times 86400,
// its absolute value rounded half to even. Never negative; a difference that is
// not finite or too large counts as the largest number of seconds.
inline int64_t elapsedWholeSeconds(double nowDate, double nowTime, double lastDate, double lastTime)
{
    const double x = ((nowDate - lastDate) + (nowTime - lastTime)) * 24 * 60 * 60;
    const double r = roundHalfEven(std::fabs(x));
    if (!std::isfinite(r) || r >= 9.0e18)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
}
