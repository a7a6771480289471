// SPDX-License-Identifier: MIT
// Loading the trend from a real sample database file: the last id, plain and
// wrapped windows, short files, the start-up and the reload of the live window.
#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/fixtures.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"

#include <QProcess>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {
const QDateTime kNewest(QDate(2024, 3, 5), QTime(14, 0, 0));
} // namespace

class TestTrendLoad : public QObject {
    Q_OBJECT
private slots:
    void wrappedWindowPutsTheOlderIdsFirst()
    {
        TrendDbFile file;
        QVERIFY(file.ok());
        QVERIFY(file.fillHistory(100, 65500, kNewest)); // a full ring whose newest id is 100
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendBuffer b;
        b.WindowEndId = 100;
        b.WindowSize = 241;
        QVERIFY(b.LoadTrendWindow(&db));
        QCOMPARE(b.WindowStartId, 65359);
        for (int k = 1; k <= 141; ++k)
            QCOMPARE(idAt(b, k), 65359 + k); // 65360 .. 65500
        for (int k = 142; k <= 241; ++k)
            QCOMPARE(idAt(b, k), k - 141); // 1 .. 100
        QCOMPARE(b.TrendValues[5][7], TrendDbFile::valueOf(65364, 7));
        QCOMPARE(b.TrendTimes[241], dayFraction(kNewest.time()));
        QCOMPARE(b.TrendDates[241], dateSerial(kNewest.date()));
        // One sample a second, no gaps but before point 1.
        for (int k = 2; k <= 241; ++k)
            QCOMPARE(b.GapMarks[k], int16_t(0));
        QCOMPARE(b.GapMarks[1], int16_t(1));
    }

    void plainWindow()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(241, 241, kNewest));
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendBuffer b;
        b.WindowEndId = 241;
        b.WindowSize = 241;
        QVERIFY(b.LoadTrendWindow(&db));
        QCOMPARE(b.WindowStartId, 0);
        for (int k = 1; k <= 241; ++k)
            QCOMPARE(idAt(b, k), k);
    }

    void fewerSamplesThanTheWindow()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(100, 100, kNewest)); // ids 1..100, the ring never came round
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        const TrendBuffer& b = rig.buffer();
        QCOMPARE(b.LastSampleId, 100);
        // The stored samples end at point 241, as in a full ring; the points
        // before them hold nothing.
        QCOMPARE(idAt(b, 142), 1);
        QCOMPARE(idAt(b, 241), 100);
        for (int k = 0; k <= 141; ++k) {
            QVERIFY(b.NoSample[k]);
            QCOMPARE(b.TrendValues[k][0], 0.0f);
            QCOMPARE(b.TrendTimes[k], 0.0);
            QCOMPARE(b.GapMarks[k], int16_t(0));
        }
        QCOMPARE(b.GapMarks[142], int16_t(0)); // the empty start is no gap
        // The time axis names the stored points at level 1 ...
        QCOMPARE(rig.Label4[0]->text(), QStringLiteral("13:59:00"));
        QCOMPARE(rig.Label4[6]->text(), QStringLiteral("14:00:00"));
        // ... and at level 4 the empty points name the moments their places
        // stand for: one second a point before the oldest stored sample
        // (13:58:21 at point 142).
        rig.trend->navigation().ZoomOut();
        rig.trend->navigation().ZoomOut();
        rig.trend->navigation().ZoomOut();
        QCOMPARE(rig.Label4[0]->text(), QStringLiteral("13:56:00")); // point 1
        QCOMPARE(rig.Label7[0]->text(), dateText(dateSerial(kNewest.date())));
        QCOMPARE(rig.Label4[3]->text(), QStringLiteral("13:58:00")); // point 121
        QCOMPARE(rig.Label4[6]->text(), QStringLiteral("14:00:00"));
    }

    void midnightInTheWindowIsNoGap()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(5000, 5000, QDateTime(QDate(2024, 3, 6), QTime(0, 1, 0))));
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendBuffer b;
        b.WindowEndId = 5000;
        b.WindowSize = 241;
        QVERIFY(b.LoadTrendWindow(&db));
        QCOMPARE(b.TrendDates[241] - b.TrendDates[1], 1.0); // the window spans midnight
        for (int k = 2; k <= 241; ++k)
            QCOMPARE(b.GapMarks[k], int16_t(0));
    }

    void startUpLoadsTheLiveWindow()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(30000, 30000, kNewest));
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        const TrendBuffer& b = rig.buffer();
        QCOMPARE(b.LastSampleId, 30000);
        QCOMPARE(b.WindowEndId, 30000);
        QCOMPARE(b.WindowSize, int16_t(241));
        QCOMPARE(b.PointCount, int16_t(241));
        QCOMPARE(idAt(b, 241), 30000);
        QCOMPARE(idAt(b, 1), 29760);
        // The labels of the load named point 1 (no geometry yet); the redraw then
        // put the axis at level 1: pair 6 on point 241.
        QCOMPARE(rig.dateLabel->text(), dateText(dateSerial(kNewest.date())));
        QCOMPARE(rig.timeLabel->text(), timeText(dayFraction(kNewest.addSecs(-240).time())));
        QCOMPARE(rig.Label4[6]->text(), QStringLiteral("14:00:00"));
        QCOMPARE(rig.Label4[0]->text(), QStringLiteral("13:59:00"));
        QCOMPARE(rig.Label4[7]->text(), QStringLiteral("14:00:10"));
        QCOMPARE(rig.Label4[8]->text(), QStringLiteral("14:00:20"));
        QVERIFY(!rig.hc->isEnabled());
        QVERIFY(!rig.Command[3]->isEnabled());
        QVERIFY(!rig.Command[7]->isEnabled());
        QVERIFY(rig.Command[8]->isEnabled());
        QCOMPARE(rig.trend->RulerMode(), false);
        // 60 segments per channel, ending on the now line.
        QCOMPARE(rig.recorder.withPen(QColor(0xFF, 0, 0), Qt::SolidLine).back().x2, 9000.0);
    }

    void appendedSamplesReloadFromTheFile()
    {
        ScopedFakeClock clock(kNewest);
        TrendDbFile file;
        QVERIFY(file.fillHistory(1000, 1000, kNewest));
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        // Twenty more samples are stored by the logger and announced one by one.
        QVERIFY(file.fillHistory(1020, 1020, kNewest.addSecs(20)));
        for (int n = 1; n <= 20; ++n) {
            clock->advanceSeconds(1);
            rig.readings.SampleValues[0] = float(5000 + n);
            rig.readings.lastSampleMeasured = true; // as the logger stored it
            rig.readings.NewSampleFlag = kFlagSet;
            rig.trend->displayTickSteps();
        }
        QCOMPARE(b.LastSampleId, 1020);
        QCOMPARE(b.WindowEndId, 1020);
        QCOMPARE(b.PointCount, int16_t(241));
        QCOMPARE(idAt(b, 240), 1019);
        // Point 241 holds the newest sample again, from the live snapshot and the tick's clock.
        QCOMPARE(b.TrendValues[241][0], 5020.0f);
        QCOMPARE(b.TrendTimes[241], dayFraction(clock->now().time()));
    }

    void nanAndInfiniteReadingsThroughTheFile()
    {
        // The logger stores a sample whose current is NaN and whose power and
        // energy counter are infinite; the file keeps the NaN as a null field.
        TrendDbFile file;
        QVERIFY(file.fillHistory(300, 300, kNewest));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const QDateTime at = kNewest.addSecs(-10);
        {
            SampleDb logger(QStringLiteral("logger"));
            QVERIFY(logger.open(file.path()));
            QVERIFY(logger.storeSample(290, dateSerial(at.date()), dayFraction(at.time()),
                                       {230.5f, nan, inf, -inf, 4.0f, 5.0f, 6.0f, 7.0f}));
        }

        // The export leaves the NaN's field empty and writes the infinities out.
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        exporter.setProcessEnvironment(env);
        exporter.start(binDir() + QStringLiteral("/vx7310"), {QStringLiteral("--export-csv"), QStringLiteral("-"),
                                                              QStringLiteral("--database"), file.path()});
        QVERIFY(exporter.waitForFinished(60000));
        QCOMPARE(exporter.exitCode(), 0);
        const QList<QByteArray> lines = exporter.readAllStandardOutput().split('\n');
        QCOMPARE(lines.size(), 1 + 300 + 1); // header, the samples, the empty end
        QCOMPARE(lines[290].trimmed(), at.toString(Qt::ISODate).toLatin1() + ",290,230.5,,Infinity,-Infinity,4,5,6,7");
        QVERIFY(lines[289].startsWith(kNewest.addSecs(-11).toString(Qt::ISODate).toLatin1() + ",289,289,"));

        // Loaded into the trend, the null is a NaN: its segments are left out, as
        // those of the infinities are, and the ruler reads nothing for it.
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        const TrendBuffer& b = rig.buffer();
        const int k = 241 - 10;
        QCOMPARE(b.TrendValues[k][0], 230.5f);
        QVERIFY(std::isnan(b.TrendValues[k][1]));
        QCOMPARE(b.TrendValues[k][2], inf);
        QCOMPARE(b.GapMarks[k], int16_t(0));
        QVERIFY(!b.NoSample[k]);
        auto drawn = [&](int c) {
            return int(rig.recorder.withPen(trendchart::channelColour(c), Qt::SolidLine).size());
        };
        QCOMPARE(drawn(0), 60);
        QCOMPARE(drawn(1), 58); // 230 -> 231 and 231 -> 232 left out
        QCOMPARE(drawn(2), 58);
        QCOMPARE(drawn(3), 58);
        QCOMPARE(drawn(4), 60);
        for (const RecordedLine& l : rig.recorder.withPen(trendchart::channelColour(1), Qt::SolidLine))
            QVERIFY(l.x2 != 7650.0 && l.x1 != 7650.0); // point 231 lies at (231 - 180) x 150
        rig.trend->ruler().ToggleRuler();
        rig.hc->setValue(7650);
        QCOMPARE(rig.D_3W[0]->text(), QStringLiteral("230.5"));
        QCOMPARE(rig.D_3W[1]->text(), QString());
        QCOMPARE(rig.D_3W[2]->text(), QStringLiteral("+∞"));
        QCOMPARE(rig.D_3W[3]->text(), QStringLiteral("-∞"));
        QCOMPARE(rig.timeLabel->text(), timeText(dayFraction(at.time())));
        rig.hc->setValue(7500); // the sample before shows all its values
        QCOMPARE(rig.D_3W[1]->text(), valueText(TrendDbFile::valueOf(289, 1)));
        for (int level = 2; level <= 4; ++level) // and every level draws without the three
            rig.trend->navigation().ZoomOut();
        QCOMPARE(drawn(1), 238);
    }

    void unreadableDatabaseKeepsTheLastId()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(500, 500, kNewest));
        SampleDb db(QStringLiteral("main"));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        QCOMPARE(rig.buffer().LastSampleId, 500);
        db.close();
        rig.trend->ReloadLiveWindow();
        QCOMPARE(rig.buffer().LastSampleId, 500);
        QCOMPARE(rig.buffer().TrendValues[241][0], 0.0f); // nothing read: cleared points
        rig.trend->RedrawTrend();                         // and the chart still draws
    }
};

QTEST_MAIN(TestTrendLoad)
#include "test_trend_load.moc"
