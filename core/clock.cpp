// SPDX-License-Identifier: MIT
#include "core/clock.h"

QDateTime SystemClock::now() const
{
    QDateTime t = QDateTime::currentDateTime();
    QTime tod = t.time();
    t.setTime(QTime(tod.hour(), tod.minute(), tod.second()));
    return t;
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
