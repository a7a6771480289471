// SPDX-License-Identifier: MIT
#include "trend/trend_buffer.h"

#include "logging/sample_db.h"

#include <cmath>

using namespace trendrules;

void TrendBuffer::ClearTrendBuffer()
{
    for (int k = 0; k < kClearedPoints; ++k) {
        TrendDates[k] = 0.0;
        TrendTimes[k] = 0.0;
        for (int c = 0; c < kClearedSlots; ++c)
            TrendValues[k][c] = 0.0f;
    }
}

namespace {
// A field that holds a number, as a double; nothing for null, text that is no
// number, and the like.
bool numberOf(const QVariant& field, double* out)
{
    if (field.isNull() || !field.isValid())
        return false;
    bool ok = false;
    double v = 0.0;
    switch (field.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        v = field.toDouble(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        v = field.toString().trimmed().toDouble(&ok);
        break;
    default:
        return false;
    }
    if (!ok)
        return false;
    *out = v;
    return true;
}
} // namespace

void TrendBuffer::fillFromRows(const QList<QVariantList>& rows)
{
    ClearTrendBuffer();
    for (int k = 0; k < kClearedPoints; ++k)
        GapMarks[k] = 0;

    const int size = WindowSize < 0 ? 0 : (WindowSize > kBufferPoints - 1 ? kBufferPoints - 1 : WindowSize);
    for (int k = 1; k <= size; ++k) {
        if (k - 1 < rows.size()) {
            const QVariantList& row = rows[k - 1];
            double v = 0.0;
            if (row.size() > 1 && numberOf(row[1], &v))
                TrendDates[k] = v;
            if (row.size() > 2 && numberOf(row[2], &v))
                TrendTimes[k] = v;
            for (int c = 0; c < kAppendedSlots; ++c) {
                const int field = 3 + c;
                if (field < row.size() && numberOf(row[field], &v))
                    TrendValues[k][c] = float(v);
            }
        }
        // Points without a row keep their cleared values and are tested all the same,
        // so the first empty point after the stored ones is marked.
        if (isGap(TrendDates[k - 1], TrendTimes[k - 1], TrendDates[k], TrendTimes[k]))
            GapMarks[k] = int16_t(k);
    }
}

bool TrendBuffer::LoadTrendWindow(SampleDb* db)
{
    WindowStartId = windowStartId(WindowEndId, WindowSize);
    QList<QVariantList> rows;
    bool ok = false;
    if (db)
        ok = db->readWindow(WindowEndId, WindowSize, &rows);
    if (!ok)
        rows.clear();
    fillFromRows(rows);
    return ok;
}

bool TrendBuffer::ReadLastSampleId(SampleDb* db)
{
    if (!db)
        return false;
    const std::optional<int32_t> id = db->readLastSampleId();
    if (!id)
        return false;
    LastSampleId = *id;
    return true;
}

void TrendBuffer::storeAppended(const float* values, int count, double date, double time)
{
    const int k = PointCount;
    if (k < 0 || k >= kBufferPoints)
        return;
    for (int c = 0; c < kAppendedSlots && c < count; ++c)
        TrendValues[k][c] = values[c];
    TrendDates[k] = date;
    TrendTimes[k] = time;
}

void TrendBuffer::ApplyZoomGeometry()
{
    ZoomLevel = int16_t(clampLevel(ZoomLevel));
    PointStep = pointStep(ZoomLevel);
    ZoomOffset = zoomOffset(ZoomLevel);
}
