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

namespace {
// What field `i` of row `r` holds, for a load: nothing (the row is shorter),
// null, a number (into *v), or something else.
enum class Field { Missing, Null, Number, Other };

// The buffer part of a load, from `count` rows whose fields `fieldOf(r, i, &v)`
// tells.
template <typename FieldOf> void fillWindow(TrendBuffer& b, int count, FieldOf fieldOf, TrendBuffer::Rows placement)
{
    b.ClearTrendBuffer();
    for (int k = 0; k < kClearedPoints; ++k)
        b.GapMarks[k] = 0;
    b.NoSample.fill(false);

    const int size = b.WindowSize < 0 ? 0 : (b.WindowSize > kBufferPoints - 1 ? kBufferPoints - 1 : b.WindowSize);
    // Point of the first row: 1, or later when the stored samples end at the
    // window's newest point and fewer of them exist than the window has points.
    int first = 1;
    if (placement == TrendBuffer::Rows::EndingAtNewest && count < size) {
        first = size - count + 1;
        for (int k = 0; k < first; ++k)
            b.NoSample[k] = true; // point 0 as well: no line rises from it
    }
    for (int k = 1; k <= size; ++k) {
        const int r = k - first;
        if (r >= 0 && r < count) {
            double v = 0.0;
            if (fieldOf(r, 1, &v) == Field::Number)
                b.TrendDates[k] = v;
            if (fieldOf(r, 2, &v) == Field::Number)
                b.TrendTimes[k] = v;
            for (int c = 0; c < kAppendedSlots; ++c) {
                switch (fieldOf(r, 3 + c, &v)) {
                case Field::Null:
                    b.TrendValues[k][c] = std::numeric_limits<float>::quiet_NaN();
                    break;
                case Field::Number:
                    b.TrendValues[k][c] = float(v);
                    break;
                case Field::Missing:
                case Field::Other:
                    break;
                }
            }
        }
        // A point without a sample gets no mark, nor does the first stored point
        // after them (the empty start is no gap in the record). Points without a
        // row after the rows (FromFirstPoint) keep their cleared values and are
        // tested all the same, so the first of them is marked.
        if (b.NoSample[k] || b.NoSample[k - 1])
            continue;
        if (isGap(b.TrendDates[k - 1], b.TrendTimes[k - 1], b.TrendDates[k], b.TrendTimes[k]))
            b.GapMarks[k] = int16_t(k);
    }
}
} // namespace

void TrendBuffer::fillFromRows(const QList<QVariantList>& rows, Rows placement)
{
    fillWindow(
        *this, int(rows.size()),
        [&rows](int r, int i, double* v) {
            const QVariantList& row = rows[r];
            if (i >= row.size())
                return Field::Missing;
            if (row[i].isNull())
                return Field::Null;
            return numberOf(row[i], v) ? Field::Number : Field::Other;
        },
        placement);
}

void TrendBuffer::fillFromNumbers(const std::vector<SampleDb::NumericRow>& rows, Rows placement)
{
    fillWindow(
        *this, int(rows.size()),
        [&rows](int r, int i, double* v) {
            const SampleDb::NumericRow& row = rows[size_t(r)];
            if (i >= int(row.field.size()))
                return Field::Missing;
            if (row.isNull(i))
                return Field::Null;
            *v = row.field[size_t(i)];
            return Field::Number;
        },
        placement);
}

bool TrendBuffer::LoadTrendWindow(SampleDb* db)
{
    WindowStartId = windowStartId(WindowEndId, WindowSize);
    // As plain numbers where the file holds only numbers (the usual case);
    // as the fields are where it holds something else.
    if (db) {
        std::vector<SampleDb::NumericRow> numbers;
        const SampleDb::NumericRead read = db->readWindowNumbers(WindowEndId, WindowSize, &numbers);
        if (read == SampleDb::NumericRead::Ok) {
            fillFromNumbers(numbers, Rows::EndingAtNewest);
            return true;
        }
        if (read == SampleDb::NumericRead::Failed) {
            fillFromRows({}, Rows::FromFirstPoint);
            return false;
        }
    }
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
