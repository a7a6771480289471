// SPDX-License-Identifier: MIT
#include <QtTest>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"

namespace {

// As a poll cycle leaves them: the values, and one more read that succeeded.
void setSampleValues(const std::array<float, 8>& v)
{
    // Fills the first eight slots of the shared readings. SampleValues has further slots, and
    // whatever they hold is left as it is.
    for (size_t i = 0; i < v.size(); ++i)
        testReadings().SampleValues[i] = v[i];
    ++testReadings().quantityReads;
}

// Counts instead of fetching, so that one call tells three cases apart: 0 for an id that was never
// stored, 1 for a normal row, and more for a row that was appended where it should have replaced
// the old one.
int rowsWithId(const QString& path, int id)
{
    return rawQuery(path, QStringLiteral("SELECT count(*) FROM pv_data WHERE w_id=%1").arg(id))
        .value(0)
        .value(0)
        .toInt();
}

} // namespace

class TestLogger : public QObject {
    Q_OBJECT
    FakeClock clock_;
    // Seconds from the newest stored sample (as the logger keeps it in its
    // tables) to the clock's now: what decides whether a tick stores.
    qint64 secondsSinceStored() const
    {
        const QDateTime now = clock_.now();
        return elapsedWholeSeconds(dateSerial(now.date()), dayFraction(now.time()), testReadings().LastSampleDate,
                                   testReadings().LastSampleTime);
    }
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // A logger on the test's file with its timer stopped: ticks are called directly.
    std::unique_ptr<mscom> makeLogger()
    {
        // The timer is already running when the constructor returns, as timerRunsTheLogger()
        // checks. It must be stopped before a test gets to the event loop, or extra ticks would
        // mix with those the test counts.
        auto logger = std::make_unique<mscom>(testReadings(), path_, testBoard().databaseSink());
        logger->Timer1.stop();
        return logger;
    }
    // A file that already holds `lastId` in sl_void and a row with id 1.
    void prepareFile(int lastId)
    {
        {
            // The inner block ends the life of this connection before the test creates its logger
            // on the same file.
            SampleDb db(QStringLiteral("prep"));
            QVERIFY(db.open(path_));
            QVERIFY(db.storeSample(1, 1.0, 0.0, valuesFor(999)));
            // A row at the top id of the ring is needed as well: starting from 65499, the next
            // tick has to replace row 65500 and the one after it row 1. The values made from 999
            // and 998 belong to none of the ids that ringComesRound() stores, so a row left over
            // can be told from a new one.
            QVERIFY(db.storeSample(65500, 1.0, 0.0, valuesFor(998)));
            QVERIFY(db.writeVoid(lastId, 1));
        }
    }

private slots:
    // The clock is set for the whole program by pointer, so it has to be taken out again in
    // cleanupTestCase(), while clock_ still exists.
    void initTestCase() { setAppClock(&clock_); }
    void cleanupTestCase() { setAppClock(nullptr); }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(QStringLiteral("Redarur.db"));
        // Noon makes the stored time exactly 0.5 of a day, a value that a double holds without
        // rounding, so tests can compare it directly.
        clock_.set(QDateTime(QDate(2024, 3, 10), QTime(12, 0, 0)));
        testReadings().resetForTest();
        // Comes after the reset so that the reset cannot undo it. With this flag clear the logger
        // stores samples but does not raise NewSampleFlag, see flagOnlyWhileLoggingActive().
        testReadings().LoggingActive = kFlagSet;
        testBoard().resetForTest();
    }

    // Dates are day numbers and times are fractions of a day, so one second is 1/86400. The
    // expected result is the distance between the two moments in seconds, without its sign and
    // rounded to the nearest whole number.
    void elapsedSeconds_data()
    {
        QTest::addColumn<double>("nowDate");
        QTest::addColumn<double>("nowTime");
        QTest::addColumn<double>("lastDate");
        QTest::addColumn<double>("lastTime");
        QTest::addColumn<qint64>("expected");
        const double s = 1.0 / 86400.0;
        QTest::newRow("same second") << 45000.0 << 0.5 << 45000.0 << 0.5 << qint64(0);
        QTest::newRow("one second") << 45000.0 << 0.5 + s << 45000.0 << 0.5 << qint64(1);
        // The date goes up by 1 while the time falls from 86399/86400 to 0. Only both together
        // give the right result: 1 - 86399/86400 is one second.
        QTest::newRow("midnight") << 45001.0 << 0.0 << 45000.0 << 86399 * s << qint64(1);
        // The difference is -3600 s but 3600 is expected. A clock that was set back therefore
        // counts as time passed and does not hold up logging for an hour.
        QTest::newRow("clock back an hour") << 45000.0 << 0.5 - 3600 * s << 45000.0 << 0.5 << qint64(3600);
        QTest::newRow("under half a second") << 45000.0 << 0.5 + 0.4 * s << 45000.0 << 0.5 << qint64(0);
        QTest::newRow("nearer two") << 45000.0 << 0.5 + 1.75 * s << 45000.0 << 0.5 << qint64(2);
        // A last sample of 0/0 means that none was stored yet: 45000.5 days x 86400 = 3888043200
        // s. That is more than a signed 32-bit integer can hold, hence qint64.
        QTest::newRow("first tick after start") << 45000.0 << 0.5 << 0.0 << 0.0 << qint64(3888043200);
    }
    void elapsedSeconds()
    {
        QFETCH(double, nowDate);
        QFETCH(double, nowTime);
        QFETCH(double, lastDate);
        QFETCH(double, lastTime);
        QFETCH(qint64, expected);
        QCOMPARE(elapsedWholeSeconds(nowDate, nowTime, lastDate, lastTime), expected);
    }

    // Valid ids run from 1 to 65500. Inside that range the next id is one higher; at the end or
    // outside it the count starts again at 1. So -7 gives 1 and not -6, and 70000 gives 1 and not
    // 70001.
    void nextId_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("next");
        QTest::newRow("fresh") << 0 << 1;
        QTest::newRow("inside") << 41 << 42;
        QTest::newRow("before the end") << 65499 << 65500;
        QTest::newRow("end") << 65500 << 1;
        QTest::newRow("beyond") << 70000 << 1;
        QTest::newRow("negative") << -7 << 1;
    }
    void nextId()
    {
        QFETCH(int, last);
        QFETCH(int, next);
        QCOMPARE(nextSampleId(last), next);
    }

    void newFileGetsIdOneAppended()
    {
        auto logger = makeLogger();
        // The constructor alone creates the file; no tick has run yet.
        QVERIFY(QFile::exists(path_));
        setSampleValues(valuesFor(1));
        logger->loggerTick();
        const auto rows = rawQuery(path_, QStringLiteral("SELECT * FROM pv_data"));
        // Must stay ahead of the lines below: a failed compare leaves the test here, before
        // rows[0] is used on an empty list.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(0).toInt(), 1);
        QCOMPARE(rows[0].value(1).toDouble(), dateSerial(QDate(2024, 3, 10)));
        // Column order is id, date, time and then the eight values from column 3 on. 12:00:00 is
        // 0.5 of a day.
        QCOMPARE(rows[0].value(2).toDouble(), 0.5);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(rows[0].value(3 + i).toFloat(), valuesFor(1)[size_t(i)]);
        QCOMPARE(rawQuery(path_, QStringLiteral("SELECT * FROM sl_void")).value(0), (QVariantList{1, 1, 3}));
        QCOMPARE(testReadings().LastSampleDate, dateSerial(QDate(2024, 3, 10)));
        QCOMPARE(testReadings().LastSampleTime, 0.5);
        QCOMPARE(testReadings().NewSampleFlag, kFlagSet);
        QCOMPARE(testBoard().databaseText(), QString());
    }

    void oneSamplePerSecond()
    {
        auto logger = makeLogger();
        for (int i = 0; i < 10; ++i)
            logger->loggerTick();
        QCOMPARE(voidId(path_), 1);
        QCOMPARE(secondsSinceStored(), 0);
        clock_.advanceSeconds(1);
        QCOMPARE(secondsSinceStored(), 1);
        for (int i = 0; i < 10; ++i)
            logger->loggerTick();
        QCOMPARE(voidId(path_), 2);
        // Seconds that passed while ticks were held up are not made up.
        clock_.advanceSeconds(5);
        logger->loggerTick();
        logger->loggerTick();
        QCOMPARE(voidId(path_), 3);
        QCOMPARE(rawQuery(path_, QStringLiteral("SELECT count(*) FROM pv_data")).value(0).value(0).toInt(), 3);
    }

    // From 65499 the ids are 65500, 1 and 2: the first two replace rows made by prepareFile() and
    // the third is new. A last id of 70000 lies outside the ring and goes on at 1, just like
    // 65500.
    void ringComesRound_data()
    {
        QTest::addColumn<int>("lastId");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("65499") << 65499 << QList<int>{65500, 1, 2};
        QTest::newRow("65500") << 65500 << QList<int>{1, 2};
        QTest::newRow("70000") << 70000 << QList<int>{1, 2};
    }
    void ringComesRound()
    {
        QFETCH(int, lastId);
        QFETCH(QList<int>, ids);
        prepareFile(lastId);
        auto logger = makeLogger();
        for (int id : ids) {
            setSampleValues(valuesFor(id));
            logger->loggerTick();
            clock_.advanceSeconds(1);
            QCOMPARE(voidId(path_), id);
            // Overwritten in place, never a second row.
            QCOMPARE(rowsWithId(path_, id), 1);
            const auto row = rawQuery(path_, QStringLiteral("SELECT * FROM pv_data WHERE w_id=%1").arg(id)).value(0);
            // The row count alone would also be right if the old row had been kept. The value
            // shows that its content was replaced.
            QCOMPARE(row.value(3).toFloat(), valuesFor(id)[0]);
        }
    }

    void midnightStoresOneSample()
    {
        clock_.set(QDateTime(QDate(2024, 3, 10), QTime(23, 59, 59)));
        auto logger = makeLogger();
        logger->loggerTick();
        logger->loggerTick();
        QCOMPARE(voidId(path_), 1);
        clock_.set(QDateTime(QDate(2024, 3, 11), QTime(0, 0, 0)));
        QCOMPARE(secondsSinceStored(), 1);
        for (int i = 0; i < 10; ++i)
            logger->loggerTick();
        QCOMPARE(voidId(path_), 2);
        const auto row = rawQuery(path_, QStringLiteral("SELECT * FROM pv_data WHERE w_id=2")).value(0);
        QCOMPARE(row.value(1).toDouble(), dateSerial(QDate(2024, 3, 11)));
        QCOMPARE(row.value(2).toDouble(), 0.0);
    }

    void clockSetBackAnHour()
    {
        auto logger = makeLogger();
        logger->loggerTick();
        QCOMPARE(voidId(path_), 1);
        clock_.advanceSeconds(-3600);
        QCOMPARE(secondsSinceStored(), 3600);
        logger->loggerTick();
        QCOMPARE(voidId(path_), 2);
        logger->loggerTick();
        QCOMPARE(voidId(path_), 2);
        clock_.advanceSeconds(1);
        logger->loggerTick();
        QCOMPARE(voidId(path_), 3);
    }

    void flagOnlyWhileLoggingActive()
    {
        testReadings().LoggingActive = kFlagClear;
        auto logger = makeLogger();
        for (int i = 0; i < 3; ++i) {
            logger->loggerTick();
            clock_.advanceSeconds(1);
        }
        // Three ticks have stored three samples although logging is not active: the flag decides
        // about NewSampleFlag, not about writing to the file.
        QCOMPARE(voidId(path_), 3);
        QCOMPARE(testReadings().NewSampleFlag, kFlagClear);
        // The running logger picks the change up at its next tick, without being created anew.
        testReadings().LoggingActive = kFlagSet;
        logger->loggerTick();
        QCOMPARE(testReadings().NewSampleFlag, kFlagSet);
    }

    void failingSampleStatementUsesUpTheId()
    {
        auto logger = makeLogger();
        logger->loggerTick();
        clock_.advanceSeconds(1);
        // The trigger makes SQLite refuse each insert into pv_data, while sl_void can still be
        // written. This separates the two steps of a tick.
        QVERIFY(rawExec(path_, {QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON pv_data "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END")}));
        logger->loggerTick();
        clock_.advanceSeconds(1);
        // Id 2 is recorded as used although no row has it, so the failure leaves a gap in the ids.
        // The next good sample gets 3, and it also clears the message from the board.
        QCOMPARE(voidId(path_), 2);
        QCOMPARE(rowsWithId(path_, 2), 0);
        QCOMPARE(testBoard().databaseText(), QStringLiteral("数据库写入失败：样本未保存"));
        QCOMPARE(testReadings().NewSampleFlag, kFlagSet);
        QVERIFY(rawExec(path_, {QStringLiteral("DROP TRIGGER no_insert")}));
        logger->loggerTick();
        QCOMPARE(voidId(path_), 3);
        QCOMPARE(rowsWithId(path_, 3), 1);
        QCOMPARE(testBoard().databaseText(), QString());
    }

    // Three ways for the last id to be unreadable: no row, no table, or a text in its place, which
    // SQLite accepts even in a numeric column. In each case the logger must count on from the id
    // it holds in memory and not begin again at 1, where it would overwrite rows.
    void unreadableVoidLetsTheIdAdvanceInMemory_data()
    {
        QTest::addColumn<QString>("breakIt");
        QTest::newRow("row deleted") << QStringLiteral("DELETE FROM sl_void");
        QTest::newRow("table gone") << QStringLiteral("ALTER TABLE sl_void RENAME TO elsewhere");
        QTest::newRow("not a number") << QStringLiteral("UPDATE sl_void SET last_id='x'");
    }
    void unreadableVoidLetsTheIdAdvanceInMemory()
    {
        QFETCH(QString, breakIt);
        auto logger = makeLogger();
        for (int i = 0; i < 3; ++i) {
            logger->loggerTick();
            clock_.advanceSeconds(1);
        }
        QVERIFY(rawExec(path_, {breakIt}));
        for (int i = 0; i < 3; ++i) {
            logger->loggerTick();
            clock_.advanceSeconds(1);
        }
        // Asks the logger itself, because sl_void was damaged on purpose and cannot serve as proof
        // here. Three ticks before the damage and three after it give 6.
        QCOMPARE(logger->workingId(), 6);
        for (int id = 1; id <= 6; ++id)
            QCOMPARE(rowsWithId(path_, id), 1);
    }

    void restartGoesOnFromTheFile()
    {
        {
            auto logger = makeLogger();
            for (int i = 0; i < 5; ++i) {
                logger->loggerTick();
                clock_.advanceSeconds(1);
            }
        }
        // Clears what the first logger left in the shared readings, so that the id 6 can only come
        // from the file.
        testReadings().resetForTest();
        auto logger = makeLogger();
        logger->loggerTick();
        QCOMPARE(voidId(path_), 6);
    }

    // With its own timer and the system clock the logger stores on its own.
    void timerRunsTheLogger()
    {
        // With no clock set the program uses the system clock. The fake one would stand still, and
        // after the first sample no more would follow. It is put back at the end for the other
        // tests.
        setAppClock(nullptr);
        mscom logger(testReadings(), path_, testBoard().databaseSink());
        QVERIFY(logger.Timer1.isActive());
        // Two samples need at least one real change of second, so this proves repeated ticks and
        // not just a first one. The macro runs the event loop while it waits, which is what lets
        // the timer fire.
        QTRY_VERIFY_WITH_TIMEOUT(voidId(path_) >= 2, 10000);
        setAppClock(&clock_);
    }
};

// Without a GUI, but with a QCoreApplication, whose event loop the timer test needs. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
