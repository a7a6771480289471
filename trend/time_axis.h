// SPDX-License-Identifier: MIT
#pragma once

#include "trend/trend_rules.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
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

// What the texts of one pair are made from: nothing (both empty), a stored or
// extrapolated moment (momentText of each part) or a stand-in moment
// (timeText and dateText).
struct TimeAxisSource {
    enum class Form : uint8_t { None, Stored, StandIn };
    Form form = Form::None;
    double date = 0.0;
    double time = 0.0;
    // The same form and moment, bit for bit.
    bool sameAs(const TimeAxisSource& other) const;
};

// timeAxisTexts kept from one call to the next: each call looks up what every
// pair shows, and the texts of a pair are made again only when that differs
// from the last call (the usual window shows the same moments for a minute
// and more while points are appended).
class TimeAxisMemo {
public:
    // The texts timeAxisTexts(buffer, now()) gives; `now` is asked only when
    // a pair stands in for a moment with no stored moment to count from.
    const TimeAxisTexts& texts(const TrendBuffer& buffer, const std::function<QDateTime()>& now);

private:
    bool made_ = false;
    std::array<TimeAxisSource, 9> sources_{};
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
