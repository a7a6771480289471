// SPDX-License-Identifier: MIT
#include "core/clock.h"

QDateTime SystemClock::now() const
{
    // Whole seconds straight from the epoch: one conversion to local time
    // (each costs a look at the time zone file), and no second conversion to
    // drop the milliseconds.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
}

FakeClock::FakeClock(QDateTime start) : current_(std::move(start)) {}

namespace {
const SystemClock systemClock;
const Clock* installed = nullptr;
} // namespace

const Clock& appClock()
{
    return installed ? *installed : systemClock;
}

void setAppClock(const Clock* c)
{
    installed = c;
}
