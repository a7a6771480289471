// SPDX-License-Identifier: MIT
#pragma once

#include "logging/sample_db.h"
#include "trend/trend_rules.h"

#include <QList>
#include <QVariant>
#include <array>
#include <cstdint>
#include <vector>

// The trend buffer of the main window and its window state. Fixed capacity of
// 323 points; every write is bounds-checked against it.
class TrendBuffer {
public:
    using Point = std::array<float, trendrules::kChannelSlots>;

    // TrendValues: value of channel slot c at point k.
    std::array<Point, trendrules::kBufferPoints> TrendValues{};
    // TrendDates: date serial of point k.
    std::array<double, trendrules::kBufferPoints> TrendDates{};
    // TrendTimes: time of day of point k as a fraction of a day.
    std::array<double, trendrules::kBufferPoints> TrendTimes{};
    // GapMarks: k when a time gap lies before point k, else 0.
    std::array<int16_t, trendrules::kBufferPoints> GapMarks{};
    // NoSample: true for a point of the window that holds no stored sample
    // (the start of a window that reaches back before the oldest stored
    // sample, as in a young database). Such a point is neither drawn, marked
    // nor read out by the ruler.
    std::array<bool, trendrules::kBufferPoints> NoSample{};

    // PointCount: index of the newest point in the buffer.
    int16_t PointCount = trendrules::kLiveWindowSize;
    // WindowSize: points the last load asked for (241 live, 321 history).
    int16_t WindowSize = trendrules::kLiveWindowSize;
    // WindowEndId: id of the newest sample of the window.
    int32_t WindowEndId = 0;
    // WindowStartId: id just before the oldest sample of the window.
    int32_t WindowStartId = 0;
    // LastSampleId: last stored sample id as last read.
    int32_t LastSampleId = 0;
    // ZoomLevel: 1..4.
    int16_t ZoomLevel = 1;
    // PointStep: layout units between neighbouring points.
    float PointStep = 150.0f;
    // ZoomOffset: buffer point drawn at the chart's left edge.
    int16_t ZoomOffset = 0;
    // PagesBack: 0 live, n >= 1 in the history window n pages back.
    int16_t PagesBack = 0;
    // AtOldestEnd: set after a pan to older data was refused.
    bool AtOldestEnd = false;
    // RulerMode: set while the ruler is on.
    bool RulerMode = false;

    // ClearTrendBuffer: dates, times and slots 0..8 of points 0..321 to 0.
    void ClearTrendBuffer();
    // LoadTrendWindow (without the labels): WindowSize samples ending at
    // WindowEndId from `db` (may be null or closed). Returns whether the read worked.
    bool LoadTrendWindow(SampleDb* db);
    // How the rows of a load stand to the window's points.
    enum class Rows {
        // Rows fill points 1, 2, ... in their order; points after the last row
        // keep their cleared values (a read that failed, rows given by hand).
        FromFirstPoint,
        // The rows are every stored sample of the window, oldest first (a read
        // that worked): the newest ends at point WindowSize and the points
        // before the oldest hold no sample. With a row for every point this is
        // the same as FromFirstPoint.
        EndingAtNewest,
    };
    // The buffer part of a load from rows already read (fields by position).
    // A null value field (a NaN reading: the file keeps no NaN) loads as NaN.
    void fillFromRows(const QList<QVariantList>& rows, Rows placement = Rows::FromFirstPoint);
    // The same from rows read as plain numbers.
    void fillFromNumbers(const std::vector<SampleDb::NumericRow>& rows, Rows placement);
    // ReadLastSampleId: LastSampleId from sl_void; kept when the read fails.
    bool ReadLastSampleId(SampleDb* db);
    // Writes one appended sample (slots 0..10) at PointCount.
    void storeAppended(const float* values, int count, double date, double time);
    // ApplyZoomGeometry: PointStep and ZoomOffset from ZoomLevel.
    void ApplyZoomGeometry();

    // Point k clamped into the buffer.
    static int clampPoint(int k)
    {
        return k < 0 ? 0 : (k >= trendrules::kBufferPoints ? trendrules::kBufferPoints - 1 : k);
    }
};
