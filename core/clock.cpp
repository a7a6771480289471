// SPDX-License-Identifier: MIT
#include "core/clock.h"

#include <limits>

QDateTime SystemClock::now() const
{
    // Whole seconds straight from the epoch, converted to local time once per
    // second: each conversion looks at the time zone file, and the logger asks
    // ten times a second. (A change of the machine's time zone shows from the
    // next second on.)
    thread_local qint64 lastSecs = std::numeric_limits<qint64>::min();
    thread_local QDateTime lastLocal;
    const qint64 secs = QDateTime::currentSecsSinceEpoch();
    if (secs != lastSecs) {
        lastLocal = QDateTime::fromSecsSinceEpoch(secs);
        lastSecs = secs;
    }
    return lastLocal;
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
