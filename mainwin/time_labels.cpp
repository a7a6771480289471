// SPDX-License-Identifier: MIT
#include "mainwin/time_labels.h"

#include <QLabel>

#include "core/clock.h"
#include "trend/time_axis.h"

// Copies the memo's texts to the labels, testing time and date separately, so one can change while
// the other stays; null labels are skipped.
void UpdateTimeLabels(const TrendBuffer& b, const std::array<QLabel*, 9>& timeLabels,
                      const std::array<QLabel*, 9>& dateLabels, TimeAxisMemo& memo)
{
    // The clock is passed as a callable, so the time is read only if that is called.
    const TimeAxisTexts& texts = memo.texts(b, [] { return appClock().now(); });
    for (int i = 0; i < 9; ++i) {
        if (timeLabels[i] && !texts.times[i].isEmpty())
            timeLabels[i]->setText(texts.times[i]);
        if (dateLabels[i] && !texts.dates[i].isEmpty())
            dateLabels[i]->setText(texts.dates[i]);
    }
}
