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

// The logger over many hours of fake time, through a real file.
class TestLoggerLong : public QObject {
    Q_OBJECT
    FakeClock clock_{QDateTime(QDate(2024, 3, 10), QTime(12, 0, 0))};
    QTemporaryDir dir_;
    QString path_;

    // Writes the eight quantities straight into the shared tables; the counter goes up last, once
    // the values are in place.
    static void setSampleValues(const std::array<float, 8>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            testReadings().SampleValues[i] = v[i];
        ++testReadings().quantityReads; // as a poll cycle that read them
    }
    int voidId() const { return rawQuery(path_, QStringLiteral("SELECT * FROM sl_void")).value(0).value(0).toInt(); }
    std::unique_ptr<mscom> makeLogger()
    {
        // The timer is stopped at once, so rows come only from the explicit loggerTick calls and
        // none depends on real time.
        auto logger = std::make_unique<mscom>(testReadings(), path_, testBoard().databaseSink());
        logger->Timer1.stop();
        return logger;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Redarur.db"));
        setAppClock(&clock_);
        testReadings().LoggingActive = kFlagSet;
    }
    // The clock is a member of this object, so the program must let go of it before the object is
    // destroyed.
    void cleanupTestCase() { setAppClock(nullptr); }

    // 70 000 seconds through the real file: the ring fills, comes round and
    // overwrites in place.
    void longRunFillsTheRingExactly()
    {
        auto logger = makeLogger();
        constexpr int kTicks = 70000;
        const QDateTime start = clock_.now();
        // The clock moves after the tick, so tick k is stamped start + (k - 1) seconds. The start
        // is noon, so tick 43201 falls on midnight and later rows carry the next date.
        for (int k = 1; k <= kTicks; ++k) {
            setSampleValues(valuesFor(k));
            logger->loggerTick();
            clock_.advanceSeconds(1);
        }
        QCOMPARE(
            rawQuery(path_, QStringLiteral("SELECT count(*), count(DISTINCT w_id), min(w_id), max(w_id) FROM pv_data"))
                .value(0),
            (QVariantList{65500, 65500, 1, 65500}));
        // With 65500 places, (70000 - 1) % 65500 + 1 = 4500: the last tick wrote row 4500, and
        // sl_void must name that row.
        const int newest = (kTicks - 1) % kSampleRingSize + 1;
        QCOMPARE(voidId(), newest);
        const auto rows = rawQuery(path_, QStringLiteral("SELECT * FROM pv_data ORDER BY w_id"));
        QCOMPARE(rows.size(), 65500);
        for (const QVariantList& r : rows) {
            const int id = r.value(0).toInt();
            // Rows up to 4500 were overwritten on the second pass: row 4500 holds tick 70000,
            // while row 4501 still holds tick 4501.
            const int k = id <= newest ? id + kSampleRingSize : id;
            const QDateTime at = start.addSecs(k - 1);
            QCOMPARE(r.value(1).toDouble(), dateSerial(at.date()));
            QCOMPARE(r.value(2).toDouble(), dayFraction(at.time()));
            for (int i = 0; i < 8; ++i)
                QCOMPARE(r.value(3 + i).toFloat(), valuesFor(k)[size_t(i)]);
        }
        SampleDb main(QStringLiteral("main"));
        QVERIFY(main.open(path_));
        QList<QVariantList> window;
        // The window ends at the newest row and runs in ascending order: 321 rows from 4180 to
        // 4500.
        QVERIFY(main.readWindow(newest, 321, &window));
        QCOMPARE(window.size(), 321);
        QCOMPARE(window.last().value(0).toInt(), newest);
        QCOMPARE(window.first().value(0).toInt(), newest - 320);
    }
};

QTEST_GUILESS_MAIN(TestLoggerLong)
#include "test_logger_long.moc"
