// SPDX-License-Identifier: MIT
// A stored sample holds only what the meter gave since the sample before it:
// without a read of the quantities, its values are null (a gap for every
// reader of the file), never zero and never the last values again. Then the
// logger's moment after a restart within the same second.
#include <QFile>
#include <QtTest>
#include <array>
#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fake_link.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/link_waits.h"
#include "fixtures/meter_process.h"
#include "fixtures/pymodbus_peer.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "headless/export_csv.h"
#include "link/modbus_link.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "logging/sample_export.h"
#include "publish/mqtt_payload.h"
#include "station/Met1.h"

namespace {

// Whether the eight value fields of a stored row are all null.
bool valuesMissing(const QVariantList& row)
{
    for (int k = 3; k < 11; ++k)
        if (k >= row.size() || !row[k].isNull())
            return false;
    return true;
}

// Whether the eight value fields equal `values` bit for bit.
bool valuesAre(const QVariantList& row, const std::array<float, 8>& values)
{
    for (int k = 0; k < 8; ++k) {
        if (3 + k >= row.size() || row[3 + k].isNull())
            return false;
        const float stored = row[3 + k].toFloat();
        if (std::memcmp(&stored, &values[size_t(k)], sizeof stored) != 0)
            return false;
    }
    return true;
}

QString describe(const QList<QVariantList>& rows)
{
    QStringList out;
    for (const QVariantList& row : rows)
        out << QStringLiteral("%1:%2")
                   .arg(row.value(0).toInt())
                   .arg(row.value(3).isNull() ? QStringLiteral("null") : row.value(3).toString());
    return out.join(' ');
}

} // namespace

class TestHonestSamples : public QObject {
    Q_OBJECT
    FakeClock clock_; // only the start moment; each test installs its own

private slots:
    void init()
    {
        testReadings().resetForTest();
        testReadings().LoggingActive = kFlagSet;
        testBoard().resetForTest();
        clock_.set(QDateTime(QDate(2026, 12, 24), QTime(10, 0, 0)));
    }

    // The poll cycle and the logger in one process, on a scripted link: each
    // sample holds values only from a read since the sample before.
    void valuesOnlyFromAReadSinceTheSampleBefore()
    {
        ScopedFakeClock clock(clock_.now());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("honest.db"));
        FakeLink link;
        Met1 poller(testReadings(), testLink);
        mscom logger(testReadings(), path);
        logger.Timer1.stop();
        const std::array<float, 8> first{230.5f, 1.5f, 345.75f, 12.5f, 3.25f, 8.0f, 4.0f, 2.0f};
        const std::array<float, 8> second{300.0f, 2.5f, 750.0f, 12.75f, 3.5f, 9.0f, 5.0f, 3.0f};
        const auto poll = [&](const std::array<float, 8>& meter, bool answers) {
            // What the scripted link's block reads give; a read that fails
            // leaves the tables as they were.
            link.floats = meter;
            link.blockReadsFail = !answers;
            QVERIFY(runCycle(poller));
        };
        const auto sample = [&] {
            clock->advanceSeconds(1);
            logger.loggerTick();
        };

        sample();            // 1: before the first answer
        poll(first, true);   //
        sample();            // 2: the meter's values
        sample();            // 3: no poll at all since (the port closed)
        poll(first, false);  //    a read that failed: the tables still hold the old values
        sample();            // 4
        poll(second, true);  //
        poll(second, false); //    a failure after a good read in the same second
        sample();            // 5: the good read counts
        QCOMPARE(logger.workingId(), 5);

        const QList<QVariantList> rows = rawQuery(path, QStringLiteral("SELECT * FROM pv_data ORDER BY w_id"));
        QCOMPARE(rows.size(), 5);
        QVERIFY2(valuesMissing(rows[0]), qPrintable(describe(rows)));
        QVERIFY2(valuesAre(rows[1], first), qPrintable(describe(rows)));
        QVERIFY2(valuesMissing(rows[2]), qPrintable(describe(rows)));
        QVERIFY2(valuesMissing(rows[3]), qPrintable(describe(rows)));
        QVERIFY2(valuesAre(rows[4], second), qPrintable(describe(rows)));
        // The ids and the time axis go on as always.
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].value(0).toInt(), i + 1);
            QCOMPARE(rows[i].value(2).toDouble(), dayFraction(QTime(10, 0, 1 + i)));
        }

        // Every reader of the file shows the gap. The export: empty fields.
        QList<StoredSample> stored;
        QString error;
        QVERIFY(readStoredSamples(
            path, std::nullopt, std::nullopt,
            [&](const StoredSample& x) {
                stored << x;
                return true;
            },
            &error));
        QCOMPARE(stored.size(), 5);
        const QByteArray gapLine = csvLine(stored[2].date, stored[2].time, stored[2].id, stored[2].values);
        QVERIFY2(gapLine.endsWith(",3,,,,,,,,\r\n"), gapLine.constData());
        // MQTT: null, the id and the moment still there.
        const QByteArray payload = samplePayload(rows[2]);
        QVERIFY2(payload.contains("\"id\": 3") || payload.contains("\"id\":3"), payload.constData());
        QVERIFY2(payload.contains("\"voltage\": null") || payload.contains("\"voltage\":null"), payload.constData());
        QVERIFY2(payload.contains("\"energy1\": null") || payload.contains("\"energy1\":null"), payload.constData());
        // The chart's buffer: not-a-number points, which the chart and the ruler leave out.
        TrendBuffer buffer;
        SampleDb db(QStringLiteral("reader"));
        QVERIFY(db.open(path));
        QList<QVariantList> window;
        QVERIFY(db.readWindow(5, 5, &window));
        buffer.fillFromRows(window);
        QVERIFY(std::isnan(buffer.TrendValues[3][0]));
        QVERIFY(std::isnan(buffer.TrendValues[4][3]));
        QCOMPARE(buffer.TrendValues[2][0], first[0]);
    }

    // The window's trend appends the sample the logger stored: a gap when it
    // held no values, although the live tables still show the last reading.
    void theLiveTrendShowsTheGap()
    {
        ScopedFakeClock clock(clock_.now());
        TrendRig rig;
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        const int before = b.PointCount;
        rig.readings.SampleValues[0] = 231.0f;
        rig.readings.lastSampleMeasured = false;
        rig.readings.NewSampleFlag = kFlagSet;
        clock->advanceSeconds(1);
        rig.trend->displayTickSteps();
        QCOMPARE(int(b.PointCount), before + 1);
        QVERIFY(std::isnan(b.TrendValues[b.PointCount][0]));
        rig.readings.lastSampleMeasured = true;
        rig.readings.NewSampleFlag = kFlagSet;
        clock->advanceSeconds(1);
        rig.trend->displayTickSteps();
        QCOMPARE(b.TrendValues[b.PointCount][0], 231.0f);
    }

    // A restart within the second of the newest stored sample waits for the
    // next second; a clock set back stores at once (a new moment all the same).
    void aRestartNeverRepeatsTheNewestMoment()
    {
        ScopedFakeClock clock(clock_.now());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("restart.db"));
        {
            mscom first(testReadings(), path);
            first.Timer1.stop();
            first.loggerTick();
            QCOMPARE(first.workingId(), 1);
        }
        testReadings().resetForTest(); // a new process
        {
            mscom again(testReadings(), path);
            again.Timer1.stop();
            again.loggerTick();
            again.loggerTick();
            QCOMPARE(rawQuery(path, QStringLiteral("SELECT count(*) FROM pv_data")).value(0).value(0).toInt(), 1);
            clock->advanceSeconds(1);
            again.loggerTick();
            QCOMPARE(again.workingId(), 2);
        }
        testReadings().resetForTest();
        {
            clock->advanceSeconds(-3600);
            mscom back(testReadings(), path);
            back.Timer1.stop();
            back.loggerTick();
            QCOMPARE(back.workingId(), 3);
        }
        const QList<QVariantList> rows = rawQuery(path, QStringLiteral("SELECT w_date, w_time FROM pv_data"));
        QSet<QString> moments;
        for (const QVariantList& row : rows)
            moments << row.value(0).toString() + '/' + row.value(1).toString();
        QCOMPARE(moments.size(), 3);
    }

    // The headless logger against the simulated meter with each way a meter
    // can fail to give a reading: every stored row is a gap.
    void everyFailureIsAGap_data()
    {
        QTest::addColumn<QString>("fault"); // the meter's fault command; empty: no meter at all
        QTest::newRow("port cannot be opened") << QString();
        QTest::newRow("silent from the start") << QStringLiteral("silent 1");
        QTest::newRow("garbage") << QStringLiteral("garbage 1");
        QTest::newRow("late") << QStringLiteral("late 1 1200");
        QTest::newRow("wrong address") << QStringLiteral("wrongslave 1");
    }
    void everyFailureIsAGap()
    {
        QFETCH(QString, fault);
        MeterProcess meter({QStringLiteral("--fixed")});
        QTemporaryDir dir;
        QString device = dir.filePath(QStringLiteral("no-such-tty"));
        if (!fault.isEmpty()) {
            QVERIFY2(meter.start(), qPrintable(meter.errorString()));
            QVERIFY(meter.command(fault));
            device = meter.linkPath();
        }
        const QString db = dir.filePath(QStringLiteral("gaps.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), device, QStringLiteral("--database"), db});
        QVERIFY2(HeadlessProcess::waitForSamples(db, 4), qPrintable(logger.lines().join('\n')));
        if (!fault.isEmpty())
            QVERIFY(meter.waitForLogLines(2, 30000)); // requests went to the meter (then probes, one every 5 s)
        QVERIFY(HeadlessProcess::waitForSamples(db, HeadlessProcess::lastId(db) + 2));
        QCOMPARE(logger.terminate(), 0);
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        QVERIFY(rows.size() >= 4);
        for (const QVariantList& row : rows)
            QVERIFY2(valuesMissing(row), qPrintable(describe(rows)));
        QCOMPARE(rows.last().value(0).toInt(), rows.size()); // the ids went on
    }

    // A meter silent from the start, in both forms, over a serial line and
    // a gateway: a row without values for every second from the first on,
    // although the first cycle takes seconds of timeouts.
    void silentFromTheStart_data()
    {
        QTest::addColumn<bool>("line");
        QTest::addColumn<bool>("tcp");
        QTest::newRow("one meter, RTU") << false << false;
        QTest::newRow("one meter, TCP") << false << true;
        QTest::newRow("line, RTU") << true << false;
        QTest::newRow("line, TCP") << true << true;
    }
    void silentFromTheStart()
    {
        QFETCH(bool, line);
        QFETCH(bool, tcp);
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(tcp ? meter.startTcp() : meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        QTemporaryDir dir;
        const QString db = dir.filePath(line ? QStringLiteral("m.db") : QStringLiteral("silent.db"));
        // (The line's meter is given its file: the default would be in a
        // folder named after the line's device.)
        HeadlessProcess logger;
        const QString device = tcp ? meter.tcpAddress() : meter.linkPath();
        const QDateTime started = QDateTime::currentDateTime();
        if (line) {
            logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("default.db")));
            logger.start({QStringLiteral("--device"), device, QStringLiteral("--meter"), QStringLiteral("m=1"),
                          QStringLiteral("--database"), db});
        } else {
            logger.start({QStringLiteral("--device"), device, QStringLiteral("--database"), db});
        }
        QVERIFY2(HeadlessProcess::waitForSamples(db, 8, 30000), qPrintable(logger.lines().join('\n')));
        QCOMPARE(logger.terminate(), 0);
        const auto secondOf = [](double date, double time) { return qint64(std::llround((date + time) * 86400.0)); };
        const qint64 start = secondOf(dateSerial(started.date()), dayFraction(started.time()));
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        QVERIFY(rows.size() >= 8);
        const qint64 first = secondOf(rows[0][1].toDouble(), rows[0][2].toDouble());
        QVERIFY2(first - start <= 2,
                 qPrintable(QStringLiteral("the first row %1 s after the start").arg(first - start)));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVERIFY2(valuesMissing(rows[i]), qPrintable(describe(rows)));
            QCOMPARE(secondOf(rows[i][1].toDouble(), rows[i][2].toDouble()), first + i);
        }
        // Never said to answer.
        QCOMPARE(logger.countLines(QStringLiteral(": answering")), 0);
    }

    // A slave we did not write, whose values change while it is away: after
    // the outage no stored value is one from before it.
    void anOutageOfAThirdPartySlave()
    {
        PymodbusPeer peer;
        QVERIFY2(peer.startLine(), qPrintable(peer.errorString()));
        const auto bitsWith = [](float voltage) {
            PymodbusPeer::Bits bits{};
            for (size_t k = 0; k < bits.size(); ++k)
                bits[k] = PymodbusPeer::bitsOf(k == 0 ? voltage : float(k));
            return bits;
        };
        QVERIFY2(peer.startSlave(1, bitsWith(220.0f)), qPrintable(peer.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("outage.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), peer.ours(), QStringLiteral("--database"), db});
        QVERIFY2(logger.waitForLine(QStringLiteral(": answering"), 20000), qPrintable(logger.lines().join('\n')));
        QVERIFY(HeadlessProcess::waitForSamples(db, HeadlessProcess::lastId(db) + 3));

        peer.stopSlave(); // the slave goes away; the line stays
        const int outage = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, outage + 4));
        // Back, with another voltage.
        QVERIFY2(peer.startSlave(1, bitsWith(300.0f)), qPrintable(peer.errorString()));
        QVERIFY(logger.waitForLine(QStringLiteral("answering again after"), 20000));
        QVERIFY(HeadlessProcess::waitForSamples(db, HeadlessProcess::lastId(db) + 3));
        QCOMPARE(logger.terminate(), 0);
        peer.stop();

        // 220 V, then gaps, then 300 V: nothing of the 220 V after the first gap.
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        int phase = 0; // 0 before the outage, 1 in it, 2 after
        int gaps = 0;
        for (const QVariantList& row : rows) {
            const bool gap = valuesMissing(row);
            const float v = row.value(3).toFloat();
            if (phase == 0 && gap && row.value(0).toInt() > outage - 1)
                phase = 1;
            if (phase == 1 && !gap)
                phase = 2;
            gaps += gap && phase == 1 ? 1 : 0;
            if (phase == 0 && !gap)
                QVERIFY2(v == 220.0f, qPrintable(describe(rows)));
            if (phase == 2)
                QVERIFY2(!gap && v == 300.0f, qPrintable(describe(rows)));
        }
        QCOMPARE(phase, 2);
        QVERIFY2(gaps >= 3, qPrintable(describe(rows)));
        for (const QVariantList& row : rows)
            QVERIFY(valuesMissing(row) || row.value(3).toFloat() != 0.0f);
    }
};

QTEST_MAIN(TestHonestSamples)
#include "test_honest_samples.moc"
