// SPDX-License-Identifier: MIT
#include "trend/time_axis.h"

#include "core/numtext.h"
#include "trend/trend_buffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace trendrules;

namespace {
// A point whose moment can be counted from.
bool anchors(const TrendBuffer& b, int k)
{
    return holdsMoment(b, k) && std::isfinite(b.TrendDates[k]) && std::isfinite(b.TrendTimes[k]);
}

// `seconds` after the moment date + time (before it when negative), the time
// taken to the whole second first; a result at or past midnight belongs to the
// next day, as in extrapolatedMoment.
std::optional<Moment> shifted(double date, double time, qint64 seconds)
{
    const double whole = roundHalfEven(time * 86400.0) + double(seconds);
    const double days = std::floor(whole / 86400.0);
    const Moment m{date + days, (whole - days * 86400.0) / 86400.0};
    if (!std::isfinite(m.date) || !std::isfinite(m.time))
        return std::nullopt;
    return m;
}

// The moment point p shows: its own, or the one its place stands for.
std::optional<Moment> momentAt(const TrendBuffer& b, int p, const QDateTime& now)
{
    if (holdsMoment(b, p))
        return Moment{b.TrendDates[p], b.TrendTimes[p]};
    return standInMoment(b, p, now);
}
} // namespace

bool holdsMoment(const TrendBuffer& b, int k)
{
    const int p = TrendBuffer::clampPoint(k);
    return !b.NoSample[p] && b.TrendDates[p] != 0.0;
}

std::optional<Moment> standInMoment(const TrendBuffer& b, int k, const QDateTime& now)
{
    const int last = TrendBuffer::clampPoint(b.PointCount);
    const int p = TrendBuffer::clampPoint(k);
    // The nearest point that holds a finite moment; of two as near, the later.
    int nearest = -1;
    for (int q = 1; q <= last; ++q) {
        if (anchors(b, q) && (nearest < 0 || std::abs(q - p) <= std::abs(nearest - p)))
            nearest = q;
    }
    if (nearest >= 1)
        return shifted(b.TrendDates[nearest], b.TrendTimes[nearest], qint64(p - nearest) * kSecondsPerPoint);
    if (!now.isValid())
        return std::nullopt;
    return shifted(dateSerial(now.date()), dayFraction(now.time()), qint64(p - last) * kSecondsPerPoint);
}

TimeAxisTexts timeAxisTexts(const TrendBuffer& b, const QDateTime& now)
{
    TimeAxisTexts out;
    for (int i = 0; i < 9; ++i) {
        const int p = TrendBuffer::clampPoint(labelPoint(b.ZoomLevel, i));
        if (holdsMoment(b, p)) {
            out.times[i] = momentText(b.TrendTimes[p]);
            out.dates[i] = momentText(b.TrendDates[p]);
        } else if (const std::optional<Moment> m = standInMoment(b, p, now)) {
            out.times[i] = timeText(m->time);
            out.dates[i] = dateText(m->date);
        }
    }
    if (b.WindowSize < 320) {
        const std::optional<Moment> newest = momentAt(b, kNewestLoadedPoint, now);
        for (int pairIndex = 1; pairIndex <= 2; ++pairIndex) {
            const std::optional<Moment> m =
                newest ? extrapolatedMoment(newest->date, newest->time, b.ZoomLevel, pairIndex) : std::nullopt;
            const int pair = 6 + pairIndex;
            out.times[pair] = m ? momentText(m->time) : QString();
            out.dates[pair] = m ? momentText(m->date) : QString();
        }
    }
    return out;
}

bool TimeAxisMemo::Key::operator==(const Key& other) const
{
    // Bit for bit: a NaN moment is the same NaN moment.
    return level == other.level && live == other.live &&
           std::memcmp(dates.data(), other.dates.data(), sizeof dates) == 0 &&
           std::memcmp(times.data(), other.times.data(), sizeof times) == 0;
}

std::optional<TimeAxisMemo::Key> TimeAxisMemo::keyOf(const TrendBuffer& b)
{
    Key k;
    k.level = b.ZoomLevel;
    k.live = b.WindowSize < 320;
    for (int i = 0; i < 10; ++i) {
        // In the live window pairs 7 and 8 are extrapolated from the newest
        // loaded point, whatever their own points hold; a history window
        // names its nine points only.
        if (k.live ? (i == 7 || i == 8) : i == 9)
            continue;
        const int p = TrendBuffer::clampPoint(i < 9 ? labelPoint(b.ZoomLevel, i) : kNewestLoadedPoint);
        if (!holdsMoment(b, p))
            return std::nullopt;
        k.dates[size_t(i)] = b.TrendDates[p];
        k.times[size_t(i)] = b.TrendTimes[p];
    }
    return k;
}

const TimeAxisTexts& TimeAxisMemo::texts(const TrendBuffer& b, const std::function<QDateTime()>& now)
{
    std::optional<Key> key = keyOf(b);
    if (!key || !key_ || !(*key == *key_))
        texts_ = timeAxisTexts(b, now());
    key_ = std::move(key);
    return texts_;
}
