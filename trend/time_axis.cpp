// SPDX-License-Identifier: MIT
#include "trend/time_axis.h"

#include "core/numtext.h"
#include "trend/trend_buffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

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

// The program's clock, read once and only when a stand-in needs it.
class ClockOnce {
public:
    explicit ClockOnce(const std::function<QDateTime()>& read) : read_(read) {}
    const QDateTime& now()
    {
        if (!now_)
            now_ = read_();
        return *now_;
    }

private:
    const std::function<QDateTime()>& read_;
    std::optional<QDateTime> now_;
};

std::optional<Moment> standIn(const TrendBuffer& b, int k, ClockOnce& clock)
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
    const QDateTime& now = clock.now();
    if (!now.isValid())
        return std::nullopt;
    return shifted(dateSerial(now.date()), dayFraction(now.time()), qint64(p - last) * kSecondsPerPoint);
}

// The moment point p shows: its own, or the one its place stands for.
std::optional<Moment> momentAt(const TrendBuffer& b, int p, ClockOnce& clock)
{
    if (holdsMoment(b, p))
        return Moment{b.TrendDates[p], b.TrendTimes[p]};
    return standIn(b, p, clock);
}

TimeAxisSource stored(const Moment& m)
{
    return {TimeAxisSource::Form::Stored, m.date, m.time};
}

// What the nine pairs show for the buffer's window and geometry.
std::array<TimeAxisSource, 9> pairSources(const TrendBuffer& b, ClockOnce& clock)
{
    std::array<TimeAxisSource, 9> out{};
    // In the live window pairs 7 and 8 are extrapolated from the newest
    // loaded point, whatever their own points hold.
    const bool live = b.WindowSize < 320;
    for (int i = 0; i < (live ? 7 : 9); ++i) {
        const int p = TrendBuffer::clampPoint(labelPoint(b.ZoomLevel, i));
        if (holdsMoment(b, p))
            out[size_t(i)] = stored(Moment{b.TrendDates[p], b.TrendTimes[p]});
        else if (const std::optional<Moment> m = standIn(b, p, clock))
            out[size_t(i)] = {TimeAxisSource::Form::StandIn, m->date, m->time};
    }
    if (live) {
        const std::optional<Moment> newest = momentAt(b, kNewestLoadedPoint, clock);
        for (int pairIndex = 1; pairIndex <= 2; ++pairIndex) {
            const std::optional<Moment> m =
                newest ? extrapolatedMoment(newest->date, newest->time, b.ZoomLevel, pairIndex) : std::nullopt;
            if (m)
                out[size_t(6 + pairIndex)] = stored(*m);
        }
    }
    return out;
}

// The time and date texts of one pair.
void writeTexts(const TimeAxisSource& s, QString& time, QString& date)
{
    switch (s.form) {
    case TimeAxisSource::Form::None:
        time.clear();
        date.clear();
        break;
    case TimeAxisSource::Form::Stored:
        time = momentText(s.time);
        date = momentText(s.date);
        break;
    case TimeAxisSource::Form::StandIn:
        time = timeText(s.time);
        date = dateText(s.date);
        break;
    }
}
} // namespace

bool holdsMoment(const TrendBuffer& b, int k)
{
    const int p = TrendBuffer::clampPoint(k);
    return !b.NoSample[p] && b.TrendDates[p] != 0.0;
}

std::optional<Moment> standInMoment(const TrendBuffer& b, int k, const QDateTime& now)
{
    const std::function<QDateTime()> read = [&now] { return now; };
    ClockOnce clock(read);
    return standIn(b, k, clock);
}

bool TimeAxisSource::sameAs(const TimeAxisSource& other) const
{
    // Bit for bit: a NaN moment is the same NaN moment.
    return form == other.form && std::memcmp(&date, &other.date, sizeof date) == 0 &&
           std::memcmp(&time, &other.time, sizeof time) == 0;
}

TimeAxisTexts timeAxisTexts(const TrendBuffer& b, const QDateTime& now)
{
    const std::function<QDateTime()> read = [&now] { return now; };
    ClockOnce clock(read);
    const std::array<TimeAxisSource, 9> sources = pairSources(b, clock);
    TimeAxisTexts out;
    for (size_t i = 0; i < sources.size(); ++i)
        writeTexts(sources[i], out.times[i], out.dates[i]);
    return out;
}

const TimeAxisTexts& TimeAxisMemo::texts(const TrendBuffer& b, const std::function<QDateTime()>& now)
{
    ClockOnce clock(now);
    const std::array<TimeAxisSource, 9> sources = pairSources(b, clock);
    for (size_t i = 0; i < sources.size(); ++i) {
        if (made_ && sources[i].sameAs(sources_[i]))
            continue;
        sources_[i] = sources[i];
        writeTexts(sources[i], texts_.times[i], texts_.dates[i]);
    }
    made_ = true;
    return texts_;
}
