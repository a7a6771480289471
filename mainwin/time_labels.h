// SPDX-License-Identifier: MIT
#pragma once

#include <array>

class QLabel;
class TrendBuffer;

// UpdateTimeLabels: writes the nine time labels (Label4) and date labels (Label7);
// a label whose text cannot be formed keeps its previous text.
void UpdateTimeLabels(const TrendBuffer& buffer, const std::array<QLabel*, 9>& timeLabels,
                      const std::array<QLabel*, 9>& dateLabels);
