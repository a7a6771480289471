// SPDX-License-Identifier: MIT
// Time-axis labels under the chart: the points they name, the extrapolated
// pairs of the live window and the text forms.
#include "core/numtext.h"
#include "core/shared_state.h"
#include "fixtures/trend_rig.h"
#include "trend/time_axis.h"
#include "trend/trend_rules.h"

#include <QtTest>

using namespace trendrules;

namespace {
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
} // namespace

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
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(t.times[i], timeOfPoint(points[i]));
            QCOMPARE(t.dates[i], dateOf(2024, 3, 10));
        }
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
        const TimeAxisTexts t = timeAxisTexts(b);
        QCOMPARE(t.times[7], time7);
        QCOMPARE(t.dates[7], dateText(dateSerial(date7)));
        QCOMPARE(t.times[8], time8);
        QCOMPARE(t.dates[8], dateText(dateSerial(date8)));
        QCOMPARE(t.times[6], timeText(dayFraction(newest))); // pair 6 names point 241 itself
    }

    void emptyPointsShowMidnight()
    {
        TrendBuffer b; // nothing loaded
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b);
        for (int i = 0; i <= 6; ++i) {
            QCOMPARE(t.times[i], QStringLiteral("00:00:00"));
            QCOMPARE(t.dates[i], QStringLiteral("00:00:00"));
        }
        // Extrapolated from an empty newest point: 10 and 20 seconds after midnight of day 0.
        QCOMPARE(t.times[7], QStringLiteral("00:00:10"));
        QCOMPARE(t.times[8], QStringLiteral("00:00:20"));
    }

    void nonFiniteMomentsDoNotCrash()
    {
        TrendBuffer b;
        b.TrendTimes[241] = std::numeric_limits<double>::quiet_NaN();
        b.TrendDates[241] = std::numeric_limits<double>::infinity();
        b.TrendTimes[181] = std::numeric_limits<double>::infinity();
        b.ApplyZoomGeometry();
        const TimeAxisTexts t = timeAxisTexts(b);
        QVERIFY(t.times[7].isEmpty()); // cannot be formed
        QVERIFY(t.times[0].isEmpty());
        QCOMPARE(t.times[1], QStringLiteral("00:00:00"));
    }

    void redrawWritesTheLabels()
    {
        shared().resetForTest();
        TrendRig rig;
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        fillSequence(b);
        rig.Label4[3]->setText(QStringLiteral("untouched?"));
        b.TrendTimes[211] = std::numeric_limits<double>::quiet_NaN(); // pair 3 at level 1
        rig.trend->RedrawTrend();
        QCOMPARE(rig.Label4[0]->text(), timeOfPoint(181));
        QCOMPARE(rig.Label7[0]->text(), dateOf(2024, 3, 10));
        QCOMPARE(rig.Label4[3]->text(), QStringLiteral("untouched?")); // kept: no text can be formed
        QCOMPARE(rig.Label4[7]->text(), timeOfPoint(251));             // extrapolated 10 s after 241
        // Zooming changes the labels at the same redraw: at level 4 pair 0 names point 1.
        rig.trend->ZoomOut();
        rig.trend->ZoomOut();
        rig.trend->ZoomOut();
        QCOMPARE(rig.Label4[0]->text(), timeOfPoint(1));
        QCOMPARE(rig.Label4[8]->text(), timeOfPoint(321));
    }
};

QTEST_MAIN(TestTimeAxis)
#include "test_time_axis.moc"
