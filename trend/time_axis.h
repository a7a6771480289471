// SPDX-License-Identifier: MIT
#pragma once

#include "trend/trend_rules.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class TrendBuffer;

// The texts of the nine time/date pairs under the chart.
struct TimeAxisTexts {
    std::array<QString, 9> times;
    std::array<QString, 9> dates;
};

// Seconds between neighbouring points of the axis, the same at every zoom
// level: a window holds consecutive stored samples (one a second) whatever the
// level, and a level only shows more or fewer of them. The axis marks lie
// 10 x level points apart and the live window's pairs 7 and 8 are extrapolated
// 10 x level seconds apart (trendrules::labelPoint, extrapolatedMoment).
constexpr int kSecondsPerPoint = 1;

// The texts the time and date labels take for the buffer's current window and
// geometry: the points under the axis marks, and in the live window pairs 7 and
// 8 extrapolated from the newest loaded point. A pair over a point that holds
// no moment shows the moment its place stands for (standInMoment), never
// midnight of day 0. An empty text means "cannot be formed" (a stored moment
// that is not finite). `now` (the program's clock) counts only when no point of
// the window holds a moment.
TimeAxisTexts timeAxisTexts(const TrendBuffer& buffer, const QDateTime& now);

// timeAxisTexts kept from one call to the next. When every pair reads a point
// that holds its own moment (the usual live and history windows), the texts
// depend on nothing but the zoom level, whether the window is the live one and
// those points' moments: they are made again only when one of these differs
// from the last call. Otherwise (a pair stands in for a moment, which depends
// on more of the window and on the clock) they are made afresh every time.
class TimeAxisMemo {
public:
    // The texts timeAxisTexts(buffer, now()) gives; `now` is asked only when
    // they are made afresh.
    const TimeAxisTexts& texts(const TrendBuffer& buffer, const std::function<QDateTime()>& now);

private:
    // What the texts were made from, when every pair read a point with a moment.
    struct Key {
        int level = 0;
        bool live = false;
        std::array<double, 10> dates{}; // the nine pairs' points, then the newest loaded point (0 where not read)
        std::array<double, 10> times{};
        bool operator==(const Key& other) const;
    };
    static std::optional<Key> keyOf(const TrendBuffer& buffer);
    std::optional<Key> key_;
    TimeAxisTexts texts_;
};

// Whether point k holds a stored sample's moment: a point with a sample
// (not NoSample) and a date. Day 0 is no date: it is what a point that was
// never loaded and a row without a date field hold.
bool holdsMoment(const TrendBuffer& buffer, int k);

// The moment that point k stands for on the axis when it holds none:
// kSecondsPerPoint a point from the nearest point (of 1 to PointCount) that
// holds a finite moment, the later one when two are as near. So over the empty
// start of a young window it is counted back from the oldest stored sample, and
// over points without a sample between two stored ones it is counted from the
// nearer of them (never across a gap in the record). With no such point, `now`
// stands at the window's newest point (PointCount) and the others are counted
// back from it. Nothing when `now` is needed and invalid, or the result is not finite.
std::optional<trendrules::Moment> standInMoment(const TrendBuffer& buffer, int k, const QDateTime& now);
