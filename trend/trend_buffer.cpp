// SPDX-License-Identifier: MIT
#include "trend/trend_buffer.h"

#include "logging/sample_db.h"

#include <cmath>
#include <limits>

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
    // The stored reals and integers first, without a conversion.
    const int type = field.typeId();
    if (type == QMetaType::Double && !field.isNull()) {
        *out = *static_cast<const double*>(field.constData());
        return true;
    }
    if (type == QMetaType::LongLong && !field.isNull()) {
        *out = double(*static_cast<const qlonglong*>(field.constData()));
        return true;
    }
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

void TrendBuffer::fillFromRows(const QList<QVariantList>& rows, Rows placement)
{
    ClearTrendBuffer();
    for (int k = 0; k < kClearedPoints; ++k)
        GapMarks[k] = 0;
    NoSample.fill(false);

    const int size = WindowSize < 0 ? 0 : (WindowSize > kBufferPoints - 1 ? kBufferPoints - 1 : WindowSize);
    // Point of the first row: 1, or later when the stored samples end at the
    // window's newest point and fewer of them exist than the window has points.
    int first = 1;
    if (placement == Rows::EndingAtNewest && rows.size() < size) {
        first = size - int(rows.size()) + 1;
        for (int k = 0; k < first; ++k)
            NoSample[k] = true; // point 0 as well: no line rises from it
    }
    for (int k = 1; k <= size; ++k) {
        const int r = k - first;
        if (r >= 0 && r < rows.size()) {
            const QVariantList& row = rows[r];
            double v = 0.0;
            if (row.size() > 1 && numberOf(row[1], &v))
                TrendDates[k] = v;
            if (row.size() > 2 && numberOf(row[2], &v))
                TrendTimes[k] = v;
            for (int c = 0; c < kAppendedSlots; ++c) {
                const int field = 3 + c;
                if (field >= row.size())
                    continue;
                if (row[field].isNull())
                    TrendValues[k][c] = std::numeric_limits<float>::quiet_NaN();
                else if (numberOf(row[field], &v))
                    TrendValues[k][c] = float(v);
            }
        }
        // A point without a sample gets no mark, nor does the first stored point
        // after them (the empty start is no gap in the record). Points without a
        // row after the rows (FromFirstPoint) keep their cleared values and are
        // tested all the same, so the first of them is marked.
        if (NoSample[k] || NoSample[k - 1])
            continue;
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
    fillFromRows(rows, ok ? Rows::EndingAtNewest : Rows::FromFirstPoint);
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
    NoSample[k] = false;
}

void TrendBuffer::ApplyZoomGeometry()
{
    ZoomLevel = int16_t(clampLevel(ZoomLevel));
    PointStep = pointStep(ZoomLevel);
    ZoomOffset = zoomOffset(ZoomLevel);
}
