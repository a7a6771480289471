// SPDX-License-Identifier: MIT
// Time-axis labels under the chart: the points they name, the extrapolated
// pairs of the live window, the moments of points without a sample and the
// text forms.
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"
#include "trend/time_axis.h"
#include "trend/trend_rules.h"

#include <QtTest>
#include <functional>
#include <limits>

using namespace trendrules;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double serial(int y, int m, int d)
{
    return dateSerial(QDate(y, m, d));
}
double fraction(int h, int m, int s)
{
    return dayFraction(QTime(h, m, s));
}
QString dateOf(int y, int m, int d)
{
    return dateText(serial(y, m, d));
}

// A buffer whose point k holds a distinct moment: 2024-03-10 10:00:00 plus k seconds.
void fillSequence(TrendBuffer& b)
{
    for (int k = 1; k <= 321; ++k) {
        b.TrendDates[k] = serial(2024, 3, 10);
        b.TrendTimes[k] = fraction(10, 0, 0) + k / 86400.0;
    }
}
QString timeOfPoint(int k)
{
    return timeText(fraction(10, 0, 0) + k / 86400.0);
}

// How a case of the table makes its window.
enum class Window {
    YoungFile, // a file of `count` samples (ids 1..count, the newest at `newest`), the trend started on it
    EmptyFile, // a new file without samples, the trend started on it
    Gap,       // a history window by hand: points 1..`from - 1` at 10:00:00 + k s, rows
               // without a date at `from`..`to`, then 12:00:00 one second a point
    NonFinite, // a live window by hand whose stored moments are partly NaN or infinite
};

// One row of a history window given by hand: id, date, time and eight values.
QVariantList row(int id, const QVariant& date, const QVariant& time)
{
    QVariantList r{id, date, time};
    for (int c = 0; c < 8; ++c)
        r << double(id);
    return r;
}
} // namespace
Q_DECLARE_METATYPE(Window)

class TestTimeAxis : public QObject {
    Q_OBJECT
private slots:
    void labelPoints_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<int>>("points");
        QTest::newRow("level 1") << 1 << QList<int>{181, 191, 201, 211, 221, 231, 241, 251, 261};
        QTest::newRow("level 2") << 2 << QList<int>{121, 141, 161, 181, 201, 221, 241, 261, 281};
        QTest::newRow("level 3") << 3 << QList<int>{61, 91, 121, 151, 181, 211, 241, 271, 301};
        QTest::newRow("level 4") << 4 << QList<int>{1, 41, 81, 121, 161, 201, 241, 281, 321};
    }
    void labelPoints()
    {
        QFETCH(int, level);
        QFETCH(QList<int>, points);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(labelPoint(level, i), points[i]);
        // A history window names stored points in all nine pairs.
        TrendBuffer b;
        fillSequence(b);
        b.ZoomLevel = int16_t(level);
        b.WindowSize = 321;
        b.PointCount = 321;
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(t.times[i], timeOfPoint(points[i]));
            QCOMPARE(t.dates[i], dateOf(2024, 3, 10));
        }
        // A point is one second at this level as well: the extrapolated pair 7
        // lies as many seconds after pair 6 as it lies points after it.
        const std::optional<Moment> m = extrapolatedMoment(serial(2024, 3, 10), fraction(12, 0, 0), level, 1);
        QVERIFY(m);
        QCOMPARE(timeText(m->time),
                 timeText(fraction(12, 0, 0) + (points[7] - points[6]) * kSecondsPerPoint / 86400.0));
    }

    void extrapolatedPairs_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QTime>("newest");
        QTest::addColumn<QString>("time7");
        QTest::addColumn<QDate>("date7");
        QTest::addColumn<QString>("time8");
        QTest::addColumn<QDate>("date8");
        QTest::newRow("over midnight at level 1")
            << 1 << QTime(23, 59, 55) << "00:00:05" << QDate(2024, 2, 1) << "00:00:15" << QDate(2024, 2, 1);
        QTest::newRow("level 4 at noon") << 4 << QTime(12, 0, 0) << "12:00:40" << QDate(2024, 1, 31) << "12:01:20"
                                         << QDate(2024, 1, 31);
        // Exactly midnight belongs to the next day.
        QTest::newRow("pair 7 on midnight")
            << 1 << QTime(23, 59, 50) << "00:00:00" << QDate(2024, 2, 1) << "00:00:10" << QDate(2024, 2, 1);
        QTest::newRow("pair 8 on midnight")
            << 2 << QTime(23, 59, 20) << "23:59:40" << QDate(2024, 1, 31) << "00:00:00" << QDate(2024, 2, 1);
        QTest::newRow("a second before midnight")
            << 1 << QTime(23, 59, 49) << "23:59:59" << QDate(2024, 1, 31) << "00:00:09" << QDate(2024, 2, 1);
    }
    void extrapolatedPairs()
    {
        QFETCH(int, level);
        QFETCH(QTime, newest);
        QFETCH(QString, time7);
        QFETCH(QDate, date7);
        QFETCH(QString, time8);
        QFETCH(QDate, date8);
        TrendBuffer b;
        b.TrendDates[241] = serial(2024, 1, 31);
        b.TrendTimes[241] = dayFraction(newest);
        b.ZoomLevel = int16_t(level);
        b.WindowSize = 241;
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        QCOMPARE(t.times[7], time7);
        QCOMPARE(t.dates[7], dateText(dateSerial(date7)));
        QCOMPARE(t.times[8], time8);
        QCOMPARE(t.dates[8], dateText(dateSerial(date8)));
        QCOMPARE(t.times[6], timeText(dayFraction(newest))); // pair 6 names point 241 itself
    }

    // What the nine pairs show over windows with points that hold no moment:
    // the place's moment, counted one second a point from the nearest stored
    // sample, or back from the clock when there is none. The file cases go
    // through the trend as the window builds it (its labels, its clock); the
    // cases by hand through timeAxisTexts, where an empty text means "cannot
    // be formed".
    void pointsWithoutAMoment_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<int>("count"); // YoungFile: samples; Gap: first point without a moment
        QTest::addColumn<int>("to");    // Gap: last point without a moment
        QTest::addColumn<QDateTime>("newest");
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QList<QDate>>("dates"); // an invalid date: no text
        const QDate d5(2024, 3, 5);
        const QDate d6(2024, 3, 6);
        const QDateTime afternoon(d5, QTime(14, 0, 0));
        const QDateTime clock(QDate(2024, 5, 1), QTime(8, 0, 0));
        const QList<QDate> all5(9, d5);

        // 30 samples end at point 241 (14:00:00); points 1..211 hold none.
        QTest::newRow("young file, level 1") << Window::YoungFile << 30 << 0 << afternoon << clock << 1
                                             << QStringList{"13:59:00", "13:59:10", "13:59:20", "13:59:30", "13:59:40",
                                                            "13:59:50", "14:00:00", "14:00:10", "14:00:20"}
                                             << all5;
        QTest::newRow("young file, level 4") << Window::YoungFile << 30 << 0 << afternoon << clock << 4
                                             << QStringList{"13:56:00", "13:56:40", "13:57:20", "13:58:00", "13:58:40",
                                                            "13:59:20", "14:00:00", "14:00:40", "14:01:20"}
                                             << all5;
        // Counted back over midnight: the empty points of the new day's first
        // minutes belong to the day before.
        QTest::newRow("young file after midnight, level 4")
            << Window::YoungFile << 30 << 0 << QDateTime(d6, QTime(0, 1, 0)) << clock << 4
            << QStringList{"23:57:00", "23:57:40", "23:58:20", "23:59:00", "23:59:40",
                           "00:00:20", "00:01:00", "00:01:40", "00:02:20"}
            << QList<QDate>{d5, d5, d5, d5, d5, d6, d6, d6, d6};

        // Nothing stored: the clock stands at point 241.
        QTest::newRow("empty file, level 1") << Window::EmptyFile << 0 << 0 << QDateTime() << clock << 1
                                             << QStringList{"07:59:00", "07:59:10", "07:59:20", "07:59:30", "07:59:40",
                                                            "07:59:50", "08:00:00", "08:00:10", "08:00:20"}
                                             << QList<QDate>(9, clock.date());
        // A place that stands for midnight shows it, with the new day's date.
        QTest::newRow("empty file two minutes after midnight, level 4")
            << Window::EmptyFile << 0 << 0 << QDateTime() << QDateTime(d6, QTime(0, 2, 0)) << 4
            << QStringList{"23:58:00", "23:58:40", "23:59:20", "00:00:00", "00:00:40",
                           "00:01:20", "00:02:00", "00:02:40", "00:03:20"}
            << QList<QDate>{d5, d5, d5, d6, d6, d6, d6, d6, d6};

        // Points 1..101 at 10:00:01..10:01:41, points 102..160 without a
        // date (a time alone is no moment), points 161..321 from 12:00:00 on:
        // each pair over the run is counted from the nearer side, never across
        // the gap.
        QTest::newRow("gap in the middle, level 4")
            << Window::Gap << 102 << 160 << QDateTime() << clock << 4
            << QStringList{"10:00:01", "10:00:41", "10:01:21", "10:02:01", "12:00:00",
                           "12:00:40", "12:01:20", "12:02:00", "12:02:40"}
            << all5;
        QTest::newRow("gap in the middle, level 2")
            << Window::Gap << 102 << 160 << QDateTime() << clock << 2
            << QStringList{"10:02:01", "11:59:40", "12:00:00", "12:00:20", "12:00:40",
                           "12:01:00", "12:01:20", "12:01:40", "12:02:00"}
            << all5;
        // Point 121 lies 20 points from 101 and from 141: the later one counts.
        QTest::newRow("gap in the middle, as near to both sides")
            << Window::Gap << 102 << 140 << QDateTime() << clock << 4
            << QStringList{"10:00:01", "10:00:41", "10:01:21", "11:59:40", "12:00:20",
                           "12:01:00", "12:01:40", "12:02:20", "12:03:00"}
            << all5;

        // Point k stored at 10:00:00 + k s from point 200 on; 200's time is NaN
        // (no anchor), 211's time and 221's date infinite, 241's time NaN.
        const QDate d10(2024, 3, 10);
        QTest::newRow("non-finite moments, level 1")
            << Window::NonFinite << 0 << 0 << QDateTime() << clock << 1
            << QStringList{"10:03:01", "10:03:11", "10:03:21", "", "10:03:41", "10:03:51", "", "", ""}
            << QList<QDate>{d10, d10, d10, d10, QDate(), d10, d10, QDate(), QDate()};
    }
    void pointsWithoutAMoment()
    {
        QFETCH(Window, window);
        QFETCH(int, count);
        QFETCH(int, to);
        QFETCH(QDateTime, newest);
        QFETCH(QDateTime, clock);
        QFETCH(int, level);
        QFETCH(QStringList, times);
        QFETCH(QList<QDate>, dates);
        ScopedFakeClock fake(clock);

        if (window == Window::YoungFile || window == Window::EmptyFile) {
            TrendDbFile file;
            QVERIFY(file.ok());
            if (window == Window::YoungFile)
                QVERIFY(file.fillHistory(count, count, newest));
            SampleDb db(QStringLiteral("main"));
            QVERIFY(db.open(file.path()));
            TrendRig rig(&db);
            rig.trend->startUp();
            for (int l = 1; l < level; ++l)
                rig.trend->navigation().ZoomOut();
            QCOMPARE(int(rig.buffer().ZoomLevel), level);
            QVERIFY(rig.buffer().NoSample[1]); // the case is about points without a sample
            for (int i = 0; i < 9; ++i) {
                QCOMPARE(rig.Label4[size_t(i)]->text(), times[i]);
                QCOMPARE(rig.Label7[size_t(i)]->text(), dateText(dateSerial(dates[i])));
            }
            return;
        }

        TrendBuffer b;
        if (window == Window::Gap) {
            const int from = count;
            QList<QVariantList> rows;
            for (int k = 1; k <= 321; ++k) {
                if (k >= from && k <= to) // rows without a date; the odd ones (each pair's point) with a time
                    rows << row(k, QVariant(), k % 2 ? QVariant(fraction(3, 0, 0)) : QVariant());
                else if (k < from)
                    rows << row(k, serial(2024, 3, 5), fraction(10, 0, 0) + k / 86400.0);
                else
                    rows << row(k, serial(2024, 3, 5), fraction(12, 0, 0) + (k - to - 1) / 86400.0);
            }
            b.WindowSize = kHistoryWindowSize;
            b.PointCount = kHistoryWindowSize;
            b.fillFromRows(rows, TrendBuffer::Rows::EndingAtNewest);
        } else {
            fillSequence(b);
            for (int k = 0; k < 200; ++k) {
                b.NoSample[size_t(k)] = true;
                b.TrendDates[size_t(k)] = 0.0;
                b.TrendTimes[size_t(k)] = 0.0;
            }
            b.TrendTimes[200] = kNaN;
            b.TrendTimes[211] = kInf;
            b.TrendDates[221] = -kInf;
            b.TrendTimes[241] = kNaN;
            b.WindowSize = kLiveWindowSize;
            b.PointCount = kLiveWindowSize;
        }
        b.ZoomLevel = int16_t(level);
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b, clock);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(t.times[size_t(i)], times[i]);
            QCOMPARE(t.dates[size_t(i)], dates[i].isValid() ? dateText(dateSerial(dates[i])) : QString());
        }
    }

    void emptyBufferCountsBackFromTheClock()
    {
        TrendBuffer b; // nothing loaded: every point is day 0 at midnight, none a sample
        b.ApplyZoomGeometry();
        const QDateTime now(QDate(2024, 7, 1), QTime(9, 30, 0));
        const TimeAxisTexts t = timeAxisTexts(b, now);
        const QString today = dateText(dateSerial(now.date()));
        for (int i = 0; i <= 6; ++i) {
            QCOMPARE(t.times[size_t(i)], timeText(dayFraction(now.addSecs(10 * (i - 6)).time())));
            QCOMPARE(t.dates[size_t(i)], today);
        }
        // Extrapolated from the newest point's stand-in: 10 and 20 seconds after the clock.
        QCOMPARE(t.times[7], QStringLiteral("09:30:10"));
        QCOMPARE(t.times[8], QStringLiteral("09:30:20"));
        QCOMPARE(t.dates[8], today);
        // Without a valid clock nothing can be formed.
        const TimeAxisTexts none = timeAxisTexts(b, QDateTime());
        for (int i = 0; i < 9; ++i)
            QVERIFY(none.times[size_t(i)].isEmpty() && none.dates[size_t(i)].isEmpty());
    }

    void nonFiniteMomentsDoNotCrash()
    {
        const QDateTime now(QDate(2024, 7, 1), QTime(9, 30, 0));
        TrendBuffer b;
        b.TrendTimes[241] = kNaN;
        b.TrendDates[241] = kInf;
        b.TrendDates[181] = serial(2024, 7, 1);
        b.TrendTimes[181] = kInf;
        b.ApplyZoomGeometry();
        TimeAxisTexts t = timeAxisTexts(b, now);
        QVERIFY(t.times[7].isEmpty()); // cannot be formed
        QVERIFY(t.times[0].isEmpty());
        QCOMPARE(t.dates[0], dateText(serial(2024, 7, 1)));
        // Neither is a point to count from: the pairs between them count back from the clock.
        QCOMPARE(t.times[1], QStringLiteral("09:29:10"));

        // Finite moments far out of any calendar, as anchors and as the newest
        // point, at every level and with the window at the buffer's end.
        for (const double extreme : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e300,
                                     -1e300, std::numeric_limits<double>::denorm_min()}) {
            TrendBuffer e;
            e.TrendDates[241] = extreme;
            e.TrendTimes[241] = extreme;
            e.TrendDates[150] = serial(2024, 7, 1);
            e.TrendTimes[150] = extreme;
            e.PointCount = int16_t(kBufferPoints + 40); // clamped to the buffer
            for (int level = 1; level <= 4; ++level) {
                e.ZoomLevel = int16_t(level);
                e.ApplyZoomGeometry();
                t = timeAxisTexts(e, now);
                for (int k = 0; k < kBufferPoints; ++k)
                    (void)standInMoment(e, k, now);
            }
        }
    }

    // The memo gives what timeAxisTexts gives after each change of what the
    // texts are made from: a pair's moment, the newest point's, a point losing
    // its sample, the level, the window's kind, a young window and, with no
    // stored moment at all, the clock (read only then).
    void memoFollowsEveryChange()
    {
        TrendBuffer b;
        fillSequence(b);
        b.WindowSize = kLiveWindowSize;
        b.PointCount = kLiveWindowSize;
        b.ApplyZoomGeometry();
        QDateTime now(QDate(2024, 7, 1), QTime(9, 30, 0));
        int clockReads = 0;
        TimeAxisMemo memo;
        const auto same = [&] {
            const TimeAxisTexts& kept = memo.texts(b, [&] {
                ++clockReads;
                return now;
            });
            const TimeAxisTexts fresh = timeAxisTexts(b, now);
            return kept.times == fresh.times && kept.dates == fresh.dates;
        };
        const std::function<void()> changes[] = {
            [] {},
            // The live window's pairs 7 and 8 come from the newest point, not
            // from their own points (not appended yet).
            [&] { b.NoSample[size_t(labelPoint(1, 7))] = true; },
            [&] { b.TrendTimes[size_t(labelPoint(1, 3))] += 5.0 / 86400.0; }, // a pair's moment
            [&] { b.TrendDates[size_t(labelPoint(1, 0))] += 1.0; },
            [&] { b.TrendTimes[kNewestLoadedPoint] += 2.0 / 86400.0; }, // pairs 6 to 8 follow the newest point
            [&] {
                b.ZoomLevel = 3;
                b.ApplyZoomGeometry();
            },
            [&] { b.WindowSize = 321; }, // a history window: pairs 7 and 8 are stored points
            [&] { b.TrendTimes[size_t(labelPoint(3, 8))] = kNaN; },
            [&] { b.NoSample[size_t(labelPoint(3, 2))] = true; }, // a stand-in from its neighbours
            [&] { b.TrendTimes[size_t(labelPoint(3, 2)) + 1] += 7.0 / 86400.0; },
            [&] {
                // A young live window: the points before its oldest sample count back from it.
                b.WindowSize = kLiveWindowSize;
                for (int k = 1; k < 200; ++k)
                    b.NoSample[size_t(k)] = true;
            },
            [&] { b.TrendTimes[200] -= 3.0 / 86400.0; },
        };
        for (const auto& change : changes) {
            change();
            QVERIFY(same());
            QVERIFY(same());
        }
        QCOMPARE(clockReads, 0); // every pair had a stored moment to show or count from

        b = TrendBuffer(); // nothing loaded: counted back from the clock
        b.ApplyZoomGeometry();
        QVERIFY(same());
        QCOMPARE(clockReads, 1); // once for all pairs
        now = now.addSecs(1);
        QVERIFY(same());
        QCOMPARE(clockReads, 2);
    }

    void redrawWritesTheLabels()
    {
        TrendRig rig;
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        fillSequence(b);
        rig.Label4[3]->setText(QStringLiteral("untouched?"));
        b.TrendTimes[211] = kNaN; // pair 3 at level 1
        rig.trend->RedrawTrend();
        QCOMPARE(rig.Label4[0]->text(), timeOfPoint(181));
        QCOMPARE(rig.Label7[0]->text(), dateOf(2024, 3, 10));
        QCOMPARE(rig.Label4[3]->text(), QStringLiteral("untouched?")); // kept: no text can be formed
        QCOMPARE(rig.Label4[7]->text(), timeOfPoint(251));             // extrapolated 10 s after 241
        // Zooming changes the labels at the same redraw: at level 4 pair 0 names point 1.
        rig.trend->navigation().ZoomOut();
        rig.trend->navigation().ZoomOut();
        rig.trend->navigation().ZoomOut();
        QCOMPARE(rig.Label4[0]->text(), timeOfPoint(1));
        QCOMPARE(rig.Label4[8]->text(), timeOfPoint(321));
    }
};

QTEST_MAIN(TestTimeAxis)
#include "test_time_axis.moc"
