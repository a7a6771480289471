// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <array>

class TrendBuffer;

// The texts of the nine time/date pairs under the chart.
struct TimeAxisTexts {
    std::array<QString, 9> times;
    std::array<QString, 9> dates;
};

// The texts the time and date labels take for the buffer's current window and geometry:
// the points under the axis marks, and in the live window pairs 7 and 8
// extrapolated from the newest loaded point. An empty text means "cannot be formed".
TimeAxisTexts timeAxisTexts(const TrendBuffer& buffer);
