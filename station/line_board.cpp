// SPDX-License-Identifier: MIT
#include "station/line_board.h"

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
