// SPDX-License-Identifier: MIT
#pragma once

#include <array>

class QLabel;
class TimeAxisMemo;
class TrendBuffer;

// UpdateTimeLabels: writes the nine time labels (Label4) and date labels (Label7);
// a label whose text cannot be formed keeps its previous text. The texts come
// through `memo`, which keeps them while what they are made from stays the same.
void UpdateTimeLabels(const TrendBuffer& buffer, const std::array<QLabel*, 9>& timeLabels,
                      const std::array<QLabel*, 9>& dateLabels, TimeAxisMemo& memo);
