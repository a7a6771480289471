// SPDX-License-Identifier: MIT
#pragma once

// Pure rules of the trend chart: placement, segment count, ring and window
// arithmetic, page ends, time-axis points and extrapolation, scale labels.
// No widgets here; the trend classes apply these and the tests call them directly.

#include "core/numtext.h"
#include "core/sample_ring.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

namespace trendrules {

// Buffer points 0..322; a load fills 1..WindowSize.
constexpr int kBufferPoints = 323;
// Channel slots per point; appended samples fill 0..10, loads 0..7.
constexpr int kChannelSlots = 25;
// Slots cleared by ClearTrendBuffer and shown by the ruler.
constexpr int kClearedSlots = 9;
// Slots an appended sample fills from SampleValues.
constexpr int kAppendedSlots = 11;
// Channels drawn as curves.
constexpr int kCurveChannels = 8;
// Points cleared by a load (0..321).
constexpr int kClearedPoints = 322;

constexpr int16_t kLiveWindowSize = 241;
constexpr int16_t kHistoryWindowSize = 321;
// Newest point of a freshly loaded live window.
constexpr int kNewestLoadedPoint = 241;

constexpr int32_t kRingSize = kSampleRingSize;
// Pages of 60 samples that fit in the ring (60 x 546 = 32760 stays in 16 bits).
constexpr int kPageSamples = 60;
constexpr int kMaxPagesBack = 546;

// Surface of pt in layout units.
constexpr int kSurfaceWidth = 12008;
constexpr int kSurfaceHeight = 7508;
constexpr int kFrameWidth = 12010;
constexpr int kFrameHeight = 7510;
constexpr int kNowLineX = 9000;
// Curve y of the full scale lies this far under the surface top.
constexpr int kCurveSpan = 7500;

// A step of more than this (of a day, just under five minutes) between two
// loaded points marks a gap before the later one.
constexpr double kGapThreshold = 0.00347222;

// Slider range and the Y scale's limits.
constexpr int kSliderMin = -1;
constexpr int kSliderMax = 12001;
constexpr int kScaleMin = 1;
constexpr int kScaleMax = 12000;

inline bool validLevel(int level)
{
    return level >= 1 && level <= 4;
}
inline int clampLevel(int level)
{
    return level < 1 ? 1 : (level > 4 ? 4 : level);
}

// PointStep: layout units between neighbouring points (150, 75, 50, 37.5).
inline float pointStep(int level)
{
    return float(9000.0 / (60.0 * clampLevel(level)));
}
// ZoomOffset: buffer point on the left edge (180, 120, 60, 0).
inline int16_t zoomOffset(int level)
{
    return int16_t(240 - 60 * clampLevel(level));
}
// PointCount at which an appended sample reloads the live window (261, 281, 301, 321).
inline int reloadThreshold(int level)
{
    return 241 + 20 * clampLevel(level);
}
// Arrow and page step of the slider after a zoom change (150, 75, 50, 38).
inline int sliderStep(int level)
{
    return int(roundHalfEven(double(pointStep(level))));
}

// Segments drawn per channel: 60 x level + PointCount - 241, limited so that no
// point past the buffer's last is ever read.
inline int segmentCount(int level, int pointCount)
{
    int n = 60 * clampLevel(level) + pointCount - 241;
    const int maxN = kBufferPoints - 1 - zoomOffset(level);
    if (n < 0)
        n = 0;
    if (n > maxN)
        n = maxN;
    return n;
}

// x of the i-th curve joint from the left edge: round(PointStep x i), halves to even.
inline double jointX(float step, int i)
{
    return roundHalfEven(double(step) * i);
}

// k_y = 7500 / TrendFullScale, stored as a 32-bit float. A scale below 1 is
// treated as 1 (the scale editor never lets it get there).
inline float verticalScale(int fullScale)
{
    return float(double(kCurveSpan) / double(fullScale < 1 ? 1 : fullScale));
}

// y of value v: H - round(k_y x v), the product taken in 32-bit float. Nothing
// when v or the product is NaN or infinite.
inline std::optional<double> valueY(float ky, float v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const float product = ky * v;
    if (!std::isfinite(product))
        return std::nullopt;
    return double(kSurfaceHeight) - roundHalfEven(double(product));
}

// WindowStartId: the id just before the oldest of `size` ids ending at `endId`.
inline int32_t windowStartId(int32_t endId, int32_t size)
{
    return int32_t(sampleWindowStartId(endId, size));
}

// Window end of page n, counted back from the last live load's newest id.
inline int32_t pageEndId(int32_t lastSampleId, int pagesBack)
{
    const int32_t d = lastSampleId - kPageSamples * pagesBack;
    return d > 0 ? d : d + kRingSize;
}

// One id further back on the ring (1 -> 65500).
inline int32_t ringBack(int32_t id, int32_t steps)
{
    int64_t r = (int64_t(id) - 1 - steps) % kRingSize;
    if (r < 0)
        r += kRingSize;
    return int32_t(r + 1);
}

// Point named by the time-axis pair i (0..8): ZoomOffset + 10 x level x i + 1.
inline int labelPoint(int level, int pair)
{
    return zoomOffset(level) + 10 * clampLevel(level) * pair + 1;
}

// Extrapolated moment of the live window's pairs 7 (pairIndex 1) and 8
// (pairIndex 2): 10 x level seconds per index after the newest loaded point.
// The time is taken to the whole second first; a result at or past midnight
// rolls over to the next day (so exactly midnight shows the new date).
struct Moment {
    double date = 0.0;
    double time = 0.0;
};
inline std::optional<Moment> extrapolatedMoment(double date, double time, int level, int pairIndex)
{
    if (!std::isfinite(date) || !std::isfinite(time))
        return std::nullopt;
    float s = float(clampLevel(level) * kGapThreshold / 30.0);
    if (pairIndex == 2)
        s = float(clampLevel(level) * kGapThreshold / 30.0 * 2.0);
    double t = time + double(s);
    double d = date;
    const double seconds = roundHalfEven(t * 86400.0);
    if (seconds >= 86400.0) {
        d = date + 1.0;
        t = t - 1.0;
        if (t < 0.0) // a hair short of midnight that shows as midnight
            t = 0.0;
    }
    return Moment{d, t};
}

// The gap test between two loaded points: the whole moments (date plus time)
// are compared, so a step over midnight is no gap and a step of a day is.
inline bool isGap(double prevDate, double prevTime, double date, double time)
{
    const double a = prevDate + prevTime;
    const double b = date + time;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    return std::fabs(b - a) > kGapThreshold;
}

// Text of the scale label i (0 bottom .. 5 top): the whole number nearest to
// (i + 1) x (TrendFullScale / 6), the quotient and product in 32-bit float.
inline QString scaleLabelText(int fullScale, int i)
{
    const float q = float(double(fullScale) / 6.0);
    volatile float product = float(i + 1) * q; // keep the product in single precision
    return QString::number(qint64(roundHalfEven(double(product))));
}

// The scale editor's rule: the leading number of the text, accepted when it lies
// in 1..12000, then rounded with halves to even.
inline std::optional<int16_t> parseScaleText(const QString& text)
{
    const double v = leadingNumber(text);
    if (!(v >= kScaleMin && v <= kScaleMax))
        return std::nullopt;
    return int16_t(roundHalfEven(v));
}

// Point under the ruler at slider value v: ZoomOffset + round(v / PointStep),
// kept inside the buffer.
inline int rulerPoint(int sliderValue, int offset, float step)
{
    if (!(step > 0.0f) || !std::isfinite(step))
        return offset < 0 ? 0 : (offset > kBufferPoints - 1 ? kBufferPoints - 1 : offset);
    const double p = offset + roundHalfEven(double(sliderValue) / double(step));
    if (!(p >= 0))
        return 0;
    if (p > kBufferPoints - 1)
        return kBufferPoints - 1;
    return int(p);
}

} // namespace trendrules

namespace trendrules {

// A segment in layout units.
struct Segment {
    double x1, y1, x2, y2;
};

// Clips a segment to the rectangle [left, right] x [top, bottom] (Liang-Barsky).
// Nothing when it lies wholly outside or an end is not finite. The part inside is
// exactly the part of the original line, so what is visible does not change.
inline std::optional<Segment> clipSegment(Segment s, double left, double top, double right, double bottom)
{
    if (!std::isfinite(s.x1) || !std::isfinite(s.y1) || !std::isfinite(s.x2) || !std::isfinite(s.y2))
        return std::nullopt;
    const double dx = s.x2 - s.x1;
    const double dy = s.y2 - s.y1;
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.x1 - left, right - s.x1, s.y1 - top, bottom - s.y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return std::nullopt;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            if (r > t1)
                return std::nullopt;
            if (r > t0)
                t0 = r;
        } else {
            if (r < t0)
                return std::nullopt;
            if (r < t1)
                t1 = r;
        }
    }
    Segment out = s;
    if (t0 > 0.0) {
        out.x1 = s.x1 + t0 * dx;
        out.y1 = s.y1 + t0 * dy;
    }
    if (t1 < 1.0) {
        out.x2 = s.x1 + t1 * dx;
        out.y2 = s.y1 + t1 * dy;
    }
    return out;
}

} // namespace trendrules
