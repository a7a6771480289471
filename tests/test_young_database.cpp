// SPDX-License-Identifier: MIT
// The chart of a young database, one that holds fewer samples than a window:
// the live window still ends with the newest stored sample at point 241, and
// the points before the oldest stored sample are neither drawn, marked nor read
// out. With a whole window stored (241 samples) the usual rules hold, the line
// from point 0 at level 4 and the mark before point 1 included.
#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"
#include "trend/trend_rules.h"

#include <QtTest>

using namespace trendrules;

namespace {
const QDateTime kNewest(QDate(2026, 12, 23), QTime(18, 30, 0));
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);

// A fresh database that has logged `count` samples (ids 1..count, the newest
// at kNewest) and a trend started on it.
struct Young {
    explicit Young(int count) : db(QStringLiteral("main"))
    {
        filled = file.ok() && file.fillHistory(count, count, kNewest) && db.open(file.path());
        rig = std::make_unique<TrendRig>(&db);
        rig->trend->startUp();
        rig->displayTimer.start();
    }
    TrendBuffer& b() { return rig->buffer(); }
    // The ruler's readouts after the slider moved to x.
    void rulerTo(int x)
    {
        if (!rig->trend->RulerMode())
            rig->trend->ruler().ToggleRuler();
        rig->hc->setValue(x);
    }

    TrendDbFile file;
    SampleDb db;
    bool filled = false;
    std::unique_ptr<TrendRig> rig;
};
} // namespace

class TestYoungDatabase : public QObject {
    Q_OBJECT
private slots:
    void window_data()
    {
        QTest::addColumn<int>("count");     // stored samples
        QTest::addColumn<int>("level");     // zoom level
        QTest::addColumn<bool>("pageBack"); // one page back pressed (refused: too few samples)
        QTest::addColumn<int>("segments");  // per channel
        QTest::addColumn<double>("firstX");
        QTest::addColumn<int>("marks"); // dashed gap lines
        for (bool back : {false, true}) {
            const char* where = back ? "one page back" : "live";
            auto row = [&](int count, int level, int segments, double firstX, int marks) {
                QTest::addRow("%d stored, level %d, %s", count, level, where)
                    << count << level << back << segments << firstX << marks;
            };
            row(0, 1, 0, 0, 0); // before the logger's first tick
            row(0, 4, 0, 0, 0);
            row(1, 1, 0, 0, 0);
            row(1, 4, 0, 0, 0);
            row(60, 1, 58, 300, 0);  // points 182..240 joined; 241 waits for the next sample
            row(60, 4, 58, 6825, 0); // 182 x 37.5
            row(240, 1, 60, 0, 0);   // the whole visible part is stored
            row(240, 4, 238, 75, 0); // points 2..240; no line from the empty points 0 and 1
            row(241, 1, 60, 0, 0);   // a whole window: the usual rules
            row(241, 4, 240, 0, 1);  // from point 0 at the bottom edge, the mark before point 1
        }
    }
    void window()
    {
        QFETCH(int, count);
        QFETCH(int, level);
        QFETCH(bool, pageBack);
        QFETCH(int, segments);
        QFETCH(double, firstX);
        QFETCH(int, marks);
        Young y(count);
        QVERIFY(y.filled);
        for (int l = 1; l < level; ++l)
            y.rig->trend->navigation().ZoomOut();
        if (pageBack) {
            y.rig->trend->handleKey(Qt::Key_F7);
            QCOMPARE(y.b().AtOldestEnd, true); // refused: the page would reach before id 1
            QVERIFY(!y.rig->displayTimer.isActive());
            y.rig->trend->chartTick(); // the frozen live window is redrawn as it stands
        }
        const TrendBuffer& b = y.b();
        QCOMPARE(b.LastSampleId, count);
        QCOMPARE(b.PointCount, int16_t(241));

        // What each point holds: ids 1..count end at point 241.
        const int first = 242 - count;
        for (int k = 0; k <= 241; ++k) {
            const bool held = k >= first || count == 241;
            QCOMPARE(b.NoSample[k], !held);
            if (k >= first)
                QCOMPARE(idAt(b, k), k - first + 1);
            else
                QCOMPARE(b.TrendValues[k][0], 0.0f);
            QCOMPARE(b.GapMarks[k], int16_t(count == 241 && k == 1 ? 1 : 0));
        }

        // Which segments are drawn: the same for every channel, ending on the now line.
        for (int c = 0; c < kCurveChannels; ++c) {
            const auto lines = y.rig->recorder.withPen(trendchart::channelColour(c), Qt::SolidLine);
            QCOMPARE(int(lines.size()), segments);
            if (segments == 0)
                continue;
            QCOMPARE(lines.front().x1, firstX);
            QCOMPARE(lines.back().x2, 9000.0);
            for (size_t i = 1; i < lines.size(); ++i)
                QCOMPARE(lines[i].x1, lines[i - 1].x2); // one unbroken curve
        }
        const auto red = y.rig->recorder.withPen(kRed, Qt::SolidLine);
        const float ky = verticalScale(6000);
        if (segments > 0) {
            // The curve ends with point 240's sample; it starts with a stored sample,
            // or from point 0 at the bottom edge in a whole window at level 4.
            QCOMPARE(red.back().y2, *valueY(ky, TrendDbFile::valueOf(count - 1, 0)));
            const int firstPoint = level == 4 && count == 241 ? 0 : std::max<int>(zoomOffset(level), first);
            QCOMPARE(red.front().y1,
                     firstPoint == 0 ? 7508.0 : *valueY(ky, TrendDbFile::valueOf(idAt(b, firstPoint), 0)));
        }
        QCOMPARE(int(y.rig->recorder.withPen(kYellow, Qt::DashLine).size()), marks);
        // Nothing is drawn on the bottom edge where no sample is stored.
        for (const RecordedLine& l : red)
            QVERIFY(l.y1 < 7508.0 || (count == 241 && l.x1 == 0.0));

        // The ruler reads out only what was stored: the oldest visible point and point 240.
        const int oldest = zoomOffset(level);
        y.rulerTo(1);
        if (b.NoSample[oldest]) {
            for (int c = 0; c < 9; ++c)
                QCOMPARE(y.rig->D_3W[c]->text(), QString());
            QCOMPARE(y.rig->dateLabel->text(), QString());
            QCOMPARE(y.rig->timeLabel->text(), QString());
        } else {
            QCOMPARE(y.rig->D_3W[0]->text(), valueText(b.TrendValues[oldest][0]));
            QVERIFY(!y.rig->timeLabel->text().isEmpty());
        }
        y.rulerTo(9000);
        if (count >= 2) {
            QCOMPARE(y.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(count - 1, 0)));
            QCOMPARE(y.rig->D_3W[7]->text(), valueText(TrendDbFile::valueOf(count - 1, 7)));
            QCOMPARE(y.rig->timeLabel->text(), timeText(dayFraction(kNewest.addSecs(-1).time())));
            QCOMPARE(y.rig->dateLabel->text(), dateText(dateSerial(kNewest.date())));
        } else {
            QCOMPARE(y.rig->D_3W[0]->text(), QString());
            QCOMPARE(y.rig->timeLabel->text(), QString());
        }
    }

    void appendedSamplesCarryTheYoungCurveOn()
    {
        ScopedFakeClock clock(kNewest);
        Young y(60);
        QVERIFY(y.filled);
        TrendBuffer& b = y.b();
        // Samples stored by the logger and announced to the display tick.
        for (int n = 1; n <= 19; ++n) {
            clock->advanceSeconds(1);
            y.rig->readings.SampleValues[0] = float(60 + n);
            y.rig->readings.lastSampleMeasured = true; // as the logger stored it
            y.rig->readings.NewSampleFlag = kFlagSet;
            y.rig->trend->displayTickSteps();
        }
        // Right of the now line the appended points join on: 58 + 19 segments.
        auto red = y.rig->recorder.withPen(kRed, Qt::SolidLine);
        QCOMPARE(int(red.size()), 77);
        QCOMPARE(red.front().x1, 300.0);
        QCOMPARE(red.back().x2, 9000.0 + 19 * 150.0);
        // The 20th reloads from the file, which now holds 80 samples: ids 1..80 end at point 241.
        QVERIFY(y.file.fillHistory(80, 80, kNewest.addSecs(20)));
        clock->advanceSeconds(1);
        y.rig->readings.SampleValues[0] = 80.0f;
        y.rig->readings.NewSampleFlag = kFlagSet;
        y.rig->trend->displayTickSteps();
        QCOMPARE(b.PointCount, int16_t(241));
        QCOMPARE(idAt(b, 162), 1);
        QCOMPARE(idAt(b, 241), 80);
        QVERIFY(b.NoSample[161]);
        red = y.rig->recorder.withPen(kRed, Qt::SolidLine);
        QCOMPARE(int(red.size()), 60);
        QCOMPARE(red.back().x2, 9000.0);
    }

    void historyWindowBeforeTheFirstSample_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("segments");
        QTest::addColumn<double>("firstX");
        // 200 stored samples at points 122..321 of a history window: the curves
        // join 122..320, left from the part before them.
        QTest::newRow("level 1") << 1 << 140 << 0.0; // points 180..320, off the right edge after 260
        QTest::newRow("level 2") << 2 << 198 << 150.0;
        QTest::newRow("level 3") << 3 << 198 << 3100.0;
        QTest::newRow("level 4") << 4 << 198 << 4575.0;
    }
    void historyWindowBeforeTheFirstSample()
    {
        QFETCH(int, level);
        QFETCH(int, segments);
        QFETCH(double, firstX);
        TrendRig rig;
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        b.WindowSize = kHistoryWindowSize;
        b.PointCount = kHistoryWindowSize;
        QList<QVariantList> rows;
        for (int id = 1; id <= 200; ++id) {
            QVariantList row{id, dateSerial(kNewest.date()), dayFraction(kNewest.time()) + (id - 200) / 86400.0};
            for (int c = 0; c < 8; ++c)
                row << double(TrendDbFile::valueOf(id, c));
            rows << row;
        }
        b.fillFromRows(rows, TrendBuffer::Rows::EndingAtNewest);
        QCOMPARE(idAt(b, 122), 1);
        QCOMPARE(idAt(b, 321), 200);
        QVERIFY(b.NoSample[121]);
        QVERIFY(b.NoSample[0]);
        for (int k = 0; k <= 321; ++k)
            QCOMPARE(b.GapMarks[k], int16_t(0));
        b.ZoomLevel = int16_t(level);
        rig.trend->RedrawTrend();
        const auto red = rig.recorder.withPen(kRed, Qt::SolidLine);
        QCOMPARE(int(red.size()), segments);
        QCOMPARE(red.front().x1, firstX);
        QCOMPARE(red.back().x2, jointX(pointStep(level), 320 - zoomOffset(level)));
        QVERIFY(rig.recorder.withPen(kYellow, Qt::DashLine).empty());
    }
};

QTEST_MAIN(TestYoungDatabase)
#include "test_young_database.moc"
