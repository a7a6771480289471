// SPDX-License-Identifier: MIT
// Loading the trend from a real sample database file: the last id, plain and
// wrapped windows, short files, the start-up and the reload of the live window.
#include "core/clock.h"
#include "core/numtext.h"
#include "core/shared_state.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"

#include <QtTest>

namespace {
const QDateTime kNewest(QDate(2024, 3, 5), QTime(14, 0, 0));

// Id of the sample at point k (channel 0 carries the id).
int32_t idAt(const TrendBuffer& b, int k)
{
    return TrendDbFile::idOf(b.TrendValues[k][0]);
}
} // namespace

class TestTrendLoad : public QObject {
    Q_OBJECT
private slots:
    void init() { shared().resetForTest(); }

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
        QCOMPARE(idAt(b, 1), 1);
        QCOMPARE(idAt(b, 100), 100);
        for (int k = 101; k <= 241; ++k) {
            QCOMPARE(b.TrendValues[k][0], 0.0f);
            QCOMPARE(b.TrendTimes[k], 0.0);
        }
        QCOMPARE(b.GapMarks[101], int16_t(101));
        // The empty points name midnight on the time axis.
        QCOMPARE(rig.Label4[6]->text(), QStringLiteral("00:00:00"));
        QCOMPARE(rig.Label7[6]->text(), QStringLiteral("00:00:00"));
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
            shared().SampleValues[0] = float(5000 + n);
            shared().NewSampleFlag = kFlagSet;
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
