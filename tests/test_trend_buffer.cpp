// SPDX-License-Identifier: MIT
// The trend buffer: window arithmetic, filling from rows by position, the gap
// test, appending at the display tick and the buffer's fixed capacity.
#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace trendrules;

namespace {
// Expected dates go through the same dateSerial conversion as the rows, so a check compares like
// with like.
double serial(int y, int m, int d)
{
    return dateSerial(QDate(y, m, d));
}
// Times are parts of a day: one second is 1/86400, and 08:00:00 is a third of a day. Tests can
// therefore step a time by adding i / 86400.0.
double fraction(int h, int m, int s)
{
    return dayFraction(QTime(h, m, s));
}

// The order of the fields is what the buffer relies on: id in field 0, date in 1, time in 2 and
// channel c in field 3 + c. The values list may be short or hold nulls and texts, which is how the
// tests build incomplete rows.
QVariantList row(int id, double date, double time, QVariantList values)
{
    QVariantList r{id, date, time};
    r.append(values);
    return r;
}
// Gives each channel its own value, so a reading stored in the wrong slot shows up. Row 1 holds
// 1.0, 1.125 and so on up to 1.875; steps of an eighth are exact in a float, so nothing is lost to
// rounding.
QVariantList fullRow(int id, double date, double time)
{
    QVariantList v;
    for (int c = 0; c < 8; ++c)
        v << double(id) + c / 8.0;
    return row(id, date, time, v);
}
} // namespace

// Qt Test runs the private slots as test cases, and a slot ending in _data supplies the rows for
// the slot of the same name. The class has no fields, so the cases share nothing through it and
// each can run alone.
class TestTrendBuffer : public QObject {
    Q_OBJECT
private slots:
    // Sample ids run in a ring that ends at 65500, and these helpers step back through it. The
    // pairs of numbers fix where each one wraps.
    void windowArithmetic()
    {
        QCOMPARE(windowStartId(241, 241), 0);
        // 100 - 241 is -141, which wraps to 65500 - 141 = 65359. The case above lands on 0 exactly
        // and keeps it, so a window start wraps below zero and not at zero.
        QCOMPARE(windowStartId(100, 241), 65359);
        QCOMPARE(windowStartId(340, 321), 19);
        QCOMPARE(windowStartId(65500, 321), 65179);
        QCOMPARE(pageEndId(400, 1), 340);
        // A page is 60 ids: 50 - 60 = -10 gives 65490, and two pages back give -70, so 65430.
        QCOMPARE(pageEndId(50, 1), 65490);
        QCOMPARE(pageEndId(50, 2), 65430);
        // Unlike a window's start, its end must be an id that exists, so a result of 0 becomes
        // 65500. ringBack(1, 1) below follows the same rule.
        QCOMPARE(pageEndId(60, 1), 65500);
        QCOMPARE(ringBack(100, 320), 65280);
        QCOMPARE(ringBack(1, 1), 65500);
        QCOMPARE(ringBack(400, 380), 20);
        // The number of points at which an append turns into a reload; it grows with the zoom
        // level.
        QCOMPARE(reloadThreshold(1), 261);
        QCOMPARE(reloadThreshold(4), 321);
    }

    void fieldsByPosition()
    {
        TrendBuffer b;
        b.WindowSize = 241;
        // Values planted before the load tell a slot that was cleared from one that was left
        // alone; on a fresh buffer both could look the same.
        b.TrendValues[2][9] = 7.0f; // slot 9 is never cleared
        b.TrendValues[3][10] = 9.0f;
        b.TrendValues[4][3] = 5.0f;   // slot 3 is cleared by the load
        b.TrendValues[322][0] = 1.5f; // point 322 is never touched
        QList<QVariantList> rows;
        rows << fullRow(1, serial(2024, 5, 1), fraction(8, 0, 0));
        // Fields 11 and 12 hold channels 8 and 9: a number, and text that is no number.
        QVariantList extra = fullRow(2, serial(2024, 5, 1), fraction(8, 0, 1));
        extra << 42.0 << QStringLiteral("abc");
        rows << extra;
        // A null value field, a numeric text, a missing time.
        rows << row(3, serial(2024, 5, 1), fraction(8, 0, 2), {QVariant(), QStringLiteral("12.5"), 3.0});
        // A row that ends after its first value, with a null time and a text that is no number:
        // time and value must become 0.0, and the absent channels stay at the cleared 0.
        rows << QVariantList{4, serial(2024, 5, 1), QVariant(QMetaType(QMetaType::Double)), QStringLiteral("x")};
        // Without a second argument the first row goes to point 1, the next to point 2 and so on.
        b.fillFromRows(rows);

        QCOMPARE(b.TrendDates[1], serial(2024, 5, 1));
        QCOMPARE(b.TrendTimes[1], fraction(8, 0, 0));
        QCOMPARE(b.TrendValues[1][0], 1.0f);
        QCOMPARE(b.TrendValues[1][7], 1.875f);
        QCOMPARE(b.TrendValues[2][8], 42.0f);
        // The text "abc" in field 12 is not stored as zero: the slot keeps its earlier 7.0,
        // whereas a text in channel 0 of row 4 gives 0.
        QCOMPARE(b.TrendValues[2][9], 7.0f);
        QVERIFY(std::isnan(b.TrendValues[3][0])); // a null field is a NaN reading
        QCOMPARE(b.TrendValues[3][1], 12.5f);
        QCOMPARE(b.TrendValues[3][2], 3.0f);
        QCOMPARE(b.TrendValues[3][3], 0.0f);
        QCOMPARE(b.TrendValues[3][10], 9.0f);
        QCOMPARE(b.TrendTimes[4], 0.0);
        QCOMPARE(b.TrendValues[4][0], 0.0f);
        QCOMPARE(b.TrendValues[4][3], 0.0f);
        QCOMPARE(b.TrendValues[322][0], 1.5f);
    }

    void fewerRowsLeaveZeros()
    {
        TrendBuffer b;
        b.WindowSize = 241;
        // Fills every point, including 0 and 322, with leftovers so that the zeros checked later
        // must come from the load itself.
        for (int k = 0; k < 322; ++k) {
            b.TrendDates[k] = 1.0;
            b.TrendTimes[k] = 0.5;
            b.TrendValues[k][0] = 99.0f;
            b.GapMarks[k] = 3;
        }
        QList<QVariantList> rows;
        for (int i = 1; i <= 100; ++i)
            rows << fullRow(i, serial(2024, 5, 1), fraction(8, 0, 0) + i / 86400.0);
        b.fillFromRows(rows);
        QCOMPARE(b.TrendValues[100][0], 100.0f);
        for (int k = 101; k <= 241; ++k) {
            QCOMPARE(b.TrendDates[k], 0.0);
            QCOMPARE(b.TrendTimes[k], 0.0);
            QCOMPARE(b.TrendValues[k][0], 0.0f);
        }
        QCOMPARE(b.TrendValues[0][0], 0.0f);
        // Marks: before the first loaded point (point 0 is empty) and before the first empty one.
        QCOMPARE(b.GapMarks[1], int16_t(1));
        QCOMPARE(b.GapMarks[50], int16_t(0));
        // A mark holds the number of its own point, not a plain 1. Point 102 follows another empty
        // point, so it has none.
        QCOMPARE(b.GapMarks[101], int16_t(101));
        QCOMPARE(b.GapMarks[102], int16_t(0));
        QCOMPARE(b.GapMarks[300], int16_t(0)); // cleared up to 321
    }

    void gapTest_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<bool>("gap");
        const QDate d(2024, 1, 31);
        QTest::newRow("one second") << QDateTime(d, QTime(10, 0, 0)) << QDateTime(d, QTime(10, 0, 1)) << false;
        QTest::newRow("299 seconds") << QDateTime(d, QTime(10, 0, 0)) << QDateTime(d, QTime(10, 4, 59)) << false;
        QTest::newRow("five minutes") << QDateTime(d, QTime(10, 0, 0)) << QDateTime(d, QTime(10, 5, 0)) << true;
        QTest::newRow("one second over midnight")
            << QDateTime(d, QTime(23, 59, 59)) << QDateTime(d.addDays(1), QTime(0, 0, 0)) << false;
        // Both times of day are equal here, so comparing times without dates would miss this gap.
        // The midnight case above is the reverse: the date changes though just one second has
        // passed.
        QTest::newRow("exactly one day") << QDateTime(d, QTime(10, 0, 0)) << QDateTime(d.addDays(1), QTime(10, 0, 0))
                                         << true;
        // A step back in time counts as a gap too, although the difference is negative and so
        // below five minutes.
        QTest::newRow("backwards") << QDateTime(d, QTime(10, 10, 0)) << QDateTime(d, QTime(10, 0, 0)) << true;
    }
    void gapTest()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, gap);
        TrendBuffer b;
        b.WindowSize = 241;
        QList<QVariantList> rows;
        rows << fullRow(1, dateSerial(before.date()), dayFraction(before.time()));
        rows << fullRow(2, dateSerial(after.date()), dayFraction(after.time()));
        b.fillFromRows(rows);
        // The second row is point 2, so a gap shows as the mark 2.
        QCOMPARE(b.GapMarks[2], int16_t(gap ? 2 : 0));
    }

    // Clearing stops at point 321 and at channel 8: channel 9 and point 322 keep what they held.
    void clearLeavesTheUpperSlots()
    {
        TrendBuffer b;
        for (auto& p : b.TrendValues)
            p.fill(4.0f);
        b.TrendDates.fill(2.0);
        b.ClearTrendBuffer();
        QCOMPARE(b.TrendValues[0][8], 0.0f);
        QCOMPARE(b.TrendValues[321][0], 0.0f);
        QCOMPARE(b.TrendValues[321][9], 4.0f);
        QCOMPARE(b.TrendValues[322][0], 4.0f);
        QCOMPARE(b.TrendDates[321], 0.0);
        QCOMPARE(b.TrendDates[322], 2.0);
    }

    // At level 1 the reload comes at 261 points. Starting from 241, samples 1 to 19 are appended
    // up to point 260, and the 20th reaches 261 and starts the window afresh.
    void twentiethSampleReloads()
    {
        ScopedFakeClock clock(QDateTime(QDate(2024, 6, 1), QTime(9, 30, 0)));
        TrendRig rig; // no database: reloads give an empty window
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        QCOMPARE(b.PointCount, int16_t(241));
        for (int n = 1; n <= 19; ++n) {
            rig.readings.SampleValues[0] = float(n);
            rig.readings.SampleValues[10] = float(100 + n);
            rig.readings.lastSampleMeasured = true; // as the logger stored it
            // Stands for the logger's signal of a new sample. The display tick takes the sample
            // and clears the flag, so it must be set again before each tick.
            rig.readings.NewSampleFlag = kFlagSet;
            clock->advanceSeconds(1);
            rig.trend->displayTickSteps();
            QCOMPARE(rig.readings.NewSampleFlag, kFlagClear);
            QCOMPARE(b.PointCount, int16_t(241 + n));
            QCOMPARE(b.TrendValues[241 + n][0], float(n));
            QCOMPARE(b.TrendValues[241 + n][10], float(100 + n));
            QCOMPARE(b.TrendTimes[241 + n], dayFraction(clock->now().time()));
        }
        // The curves grow to the right of the now line, one segment per sample.
        QCOMPARE(rig.recorder.withPen(QColor(0xFF, 0, 0), Qt::SolidLine).size(), size_t(79));
        rig.readings.SampleValues[0] = 20.0f;
        rig.readings.NewSampleFlag = kFlagSet;
        clock->advanceSeconds(1);
        rig.trend->displayTickSteps();
        QCOMPARE(b.PointCount, int16_t(241));
        // The reload finds no rows without a database, yet the newest sample is not lost: it
        // stands at point 241, stamped 20 seconds after the start. The zero at point 260 shows
        // that the appended points are gone.
        QCOMPARE(b.TrendValues[241][0], 20.0f);
        QCOMPARE(b.TrendValues[260][0], 0.0f);
        QCOMPARE(b.TrendDates[241], serial(2024, 6, 1));
        QCOMPARE(b.TrendTimes[241], fraction(9, 30, 20));
        // No new sample, no append.
        rig.trend->displayTickSteps();
        QCOMPARE(b.PointCount, int16_t(241));
    }

    void neverWritesPastTheBuffer()
    {
        // Samples arriving while the zoom level goes up and down, and a history
        // window that somehow receives samples: PointCount stays inside the buffer.
        TrendRig rig;
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        int maxCount = 0;
        for (int n = 0; n < 1500; ++n) {
            // Zooming changes the reload threshold while points pile up. A count of 300 is allowed
            // at level 4 (321) but is already past the 261 of level 1, so a test for equality with
            // the threshold would not be enough.
            if (n % 37 == 0)
                rig.trend->navigation().ZoomOut();
            if (n % 53 == 0)
                rig.trend->navigation().ZoomIn();
            // 321 is the highest count the check below accepts, so the sample of this same tick
            // arrives with no room left to append.
            if (n % 401 == 0) {
                b.PointCount = 321;
                b.WindowSize = 321;
            }
            rig.readings.SampleValues[0] = std::numeric_limits<float>::quiet_NaN();
            rig.readings.NewSampleFlag = kFlagSet;
            rig.trend->displayTickSteps();
            // The template argument is needed because PointCount is not an int, and std::max
            // cannot deduce one type from two.
            maxCount = std::max<int>(maxCount, b.PointCount);
            QVERIFY(b.PointCount >= 241 && b.PointCount <= 321);
        }
        // Makes sure the run reached high counts, so that the range check was tried near its upper
        // end.
        QVERIFY(maxCount >= 300);
    }

    // A load goes by plain numbers where the file holds only numbers and by
    // the fields as they are where it holds texts or blobs; both give the
    // buffer that the rows as read give.
    void loadsAsTheRowsRead_data()
    {
        QTest::addColumn<QStringList>("spoil"); // statements run on the filled file
        QTest::newRow("numbers only") << QStringList{};
        QTest::newRow("nulls") << QStringList{QStringLiteral("UPDATE pv_data SET voltage = NULL, w_time = NULL "
                                                             "WHERE w_id % 7 = 0")};
        // The changed ids 250 to 253 lie inside the window loaded below, which covers ids 60 to
        // 300; outside it they would not affect the comparison.
        QTest::newRow("texts and a blob")
            << QStringList{QStringLiteral("UPDATE pv_data SET voltage = ' 220.5 ' WHERE w_id = 250"),
                           QStringLiteral("UPDATE pv_data SET current = 'abc' WHERE w_id = 251"),
                           QStringLiteral("UPDATE pv_data SET power = x'01ff' WHERE w_id = 252"),
                           QStringLiteral("UPDATE pv_data SET w_date = '46014' WHERE w_id = 253")};
    }
    void loadsAsTheRowsRead()
    {
        QFETCH(QStringList, spoil);
        TrendDbFile file;
        QVERIFY(file.ok());
        QVERIFY(file.fillHistory(300, 300, QDateTime(QDate(2026, 12, 24), QTime(12, 0, 0))));
        // The statements must run after the file is filled, since they update existing rows.
        if (!spoil.isEmpty())
            QVERIFY(rawExec(file.path(), spoil));
        SampleDb db(QStringLiteral("load-check"));
        QVERIFY(db.open(file.path()));
        TrendBuffer loaded;
        loaded.WindowEndId = 300;
        loaded.WindowSize = 241;
        QVERIFY(loaded.LoadTrendWindow(&db));
        TrendBuffer reference;
        reference.WindowEndId = 300;
        reference.WindowSize = 241;
        QList<QVariantList> rows;
        QVERIFY(db.readWindow(300, 241, &rows));
        // The rows must be placed so that the last one falls on the newest point, as the load
        // does.
        reference.fillFromRows(rows, TrendBuffer::Rows::EndingAtNewest);
        for (int k = 0; k <= 241; ++k) {
            QCOMPARE(loaded.TrendDates[k], reference.TrendDates[k]);
            QCOMPARE(loaded.TrendTimes[k], reference.TrendTimes[k]);
            QCOMPARE(loaded.NoSample[k], reference.NoSample[k]);
            QCOMPARE(loaded.GapMarks[k], reference.GapMarks[k]);
            for (int c = 0; c < 8; ++c) {
                const float a = loaded.TrendValues[k][c], b = reference.TrendValues[k][c];
                // NaN never equals NaN, so two null readings would fail a plain comparison; both
                // being NaN counts as a match.
                QVERIFY2((std::isnan(a) && std::isnan(b)) || a == b,
                         qPrintable(QStringLiteral("point %1 channel %2: %3 / %4").arg(k).arg(c).arg(a).arg(b)));
            }
        }
    }
};

// Supplies main(). The include after it is needed because a class with Q_OBJECT is declared in a
// .cpp file.
QTEST_MAIN(TestTrendBuffer)
#include "test_trend_buffer.moc"
