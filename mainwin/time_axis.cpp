// SPDX-License-Identifier: MIT
#include "mainwin/time_axis.h"

#include "app/numtext.h"
#include "mainwin/trend_buffer.h"
#include "mainwin/trend_rules.h"

#include <QLabel>

using namespace trendrules;

// Builds the nine time and date texts under the chart from the buffer's own points, then replaces
// the last two pairs while WindowSize is below 320. UpdateTimeLabels puts the result on the
// labels.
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
            // pairIndex 1 and 2 give pairs 7 and 8, counted on from the newest loaded point.
            // Without a moment the texts become empty, dropping what the first loop wrote, and
            // UpdateTimeLabels then leaves those labels as they are.
            const int pair = 6 + pairIndex;
            out.times[pair] = m ? momentText(m->time) : QString();
            out.dates[pair] = m ? momentText(m->date) : QString();
        }
    }
    return out;
}

void UpdateTimeLabels(const TrendBuffer& b, const std::array<QLabel*, 9>& timeLabels,
                      const std::array<QLabel*, 9>& dateLabels)
{
    const TimeAxisTexts texts = timeAxisTexts(b);
    for (int i = 0; i < 9; ++i) {
        if (timeLabels[i] && !texts.times[i].isEmpty())
            timeLabels[i]->setText(texts.times[i]);
        if (dateLabels[i] && !texts.dates[i].isEmpty())
            dateLabels[i]->setText(texts.dates[i]);
    }
}
