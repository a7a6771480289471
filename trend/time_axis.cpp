// SPDX-License-Identifier: MIT
#include "trend/time_axis.h"

#include "core/numtext.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"

using namespace trendrules;

TimeAxisTexts timeAxisTexts(const TrendBuffer& b)
{
    TimeAxisTexts out;
    for (int i = 0; i < 9; ++i) {
        const int p = TrendBuffer::clampPoint(labelPoint(b.ZoomLevel, i));
        out.times[i] = momentText(b.TrendTimes[p]);
        out.dates[i] = momentText(b.TrendDates[p]);
    }
    if (b.WindowSize < 320) {
        for (int pairIndex = 1; pairIndex <= 2; ++pairIndex) {
            const std::optional<Moment> m = extrapolatedMoment(
                b.TrendDates[kNewestLoadedPoint], b.TrendTimes[kNewestLoadedPoint], b.ZoomLevel, pairIndex);
            const int pair = 6 + pairIndex;
            out.times[pair] = m ? momentText(m->time) : QString();
            out.dates[pair] = m ? momentText(m->date) : QString();
        }
    }
    return out;
}
