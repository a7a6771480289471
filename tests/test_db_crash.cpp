// SPDX-License-Identifier: MIT
#include <QtTest>
#include <cstdio>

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

// Every round's fake clock starts a day after the one before, so moments grow with the ids.
QDateTime roundStart(int round)
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)).addDays(round);
}

// Child mode: a real logger on the file, as fast as it can go, one fake second
// per tick. Each sample's values are derived from its id; after each tick the
// id is printed, so the parent knows which samples were complete. Once the
// file holds id lastId the child stops writing and waits to be killed: the
// ring must not come round to id 1 within the test, or a rising id would no
// longer tell a sample kept from a sample overwritten.
int runChildLogger(const QString& path, int round, int lastId)
{
    FakeClock clock(roundStart(round));
    setAppClock(&clock);
    testReadings().LoggingActive = kFlagSet;
    mscom logger(testReadings(), path, testBoard().databaseSink());
    logger.Timer1.stop();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const auto stored = logger.database()->readLastSampleId();
        if (!stored)
            return 3;
        if (*stored >= lastId)
            break;
        const auto values = valuesFor(*stored + 1);
        for (size_t i = 0; i < values.size(); ++i)
            testReadings().SampleValues[i] = values[i];
        ++testReadings().quantityReads; // as a poll cycle that read them
        logger.loggerTick();
        clock.advanceSeconds(1);
        std::printf("%d\n", *stored + 1);
        std::fflush(stdout);
    }
    std::getchar(); // the parent's kill ends the wait
    return 0;
}

// The seed of the kill moments: VX7310_TEST_SEED when it is set (to replay a
// run), otherwise a new random one. False when the variable is not a number.
bool crashSeed(quint32& seed)
{
    const QByteArray given = qgetenv("VX7310_TEST_SEED");
    if (given.isEmpty()) {
        seed = QRandomGenerator::global()->generate();
        return true;
    }
    bool ok = false;
    seed = given.trimmed().toUInt(&ok);
    return ok;
}

// Says how to replay the run when the test function fails (a failed check
// returns from it, so this runs on every way out).
struct SeedOnFailure {
    quint32 seed;
    ~SeedOnFailure()
    {
        if (QTest::currentTestFailed())
            qWarning("kill moments from seed %u; replay with VX7310_TEST_SEED=%u", seed, seed);
    }
};

} // namespace

class TestDbCrash : public QObject {
    Q_OBJECT

private slots:
    void killedLoggerLosesAtMostTheSampleInFlight()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Redarur.db"));
        quint32 seed = 0;
        QVERIFY2(crashSeed(seed), "VX7310_TEST_SEED must be a whole number from 0 to 4294967295");
        qInfo("seed %u", seed);
        const SeedOnFailure report{seed};
        QRandomGenerator random(seed);
        constexpr int kRounds = 25;
        int previousLast = 0;

        for (int round = 0; round < kRounds; ++round) {
            // Each round may take its share of the ids the ring has left, so
            // however late the kill comes, the ids never come round to 1.
            const int ceiling = previousLast + (kSampleRingSize - 1 - previousLast) / (kRounds - round);
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child-logger"), path, QString::number(round), QString::number(ceiling)});
            QVERIFY(child.waitForStarted(10000));
            QVERIFY(child.waitForReadyRead(20000));
            QVERIFY(child.canReadLine());
            QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
            // Kill at a random moment: the child is in the middle of a tick unless
            // it has written its share already.
            QTest::qWait(int(random.bounded(20, 150)));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            int reported = previousLast;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                bool ok = false;
                const int id = line.trimmed().toInt(&ok);
                if (ok)
                    reported = id;
            }

            // The file opens and is intact.
            QCOMPARE(rawQuery(path, QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
                     QStringLiteral("ok"));
            SampleDb db(QStringLiteral("check"));
            QVERIFY(db.open(path));
            QCOMPARE(db.health(), SampleDb::Health::Ok);
            const auto last = db.readLastSampleId();
            QVERIFY(last.has_value());
            // Every sample the child finished is there; at most the one in flight is not.
            QVERIFY2(
                *last == reported || *last == reported + 1,
                qPrintable(QStringLiteral("round %1: file %2, child reported %3").arg(round).arg(*last).arg(reported)));
            QVERIFY(*last >= previousLast);

            // Ids 1..last once each, values as derived from the id, moments rising;
            // a row for last + 1 may be there, written just before the kill.
            const auto rows = rawQuery(path, QStringLiteral("SELECT * FROM pv_data ORDER BY w_id"));
            QVERIFY(rows.size() == *last || rows.size() == *last + 1);
            double previousMoment = -1;
            for (int k = 0; k < rows.size(); ++k) {
                const QVariantList& r = rows[k];
                QCOMPARE(r.value(0).toInt(), k + 1);
                const auto values = valuesFor(k + 1);
                for (int i = 0; i < 8; ++i)
                    QCOMPARE(r.value(3 + i).toFloat(), values[size_t(i)]);
                const double moment = r.value(1).toDouble() + r.value(2).toDouble();
                QVERIFY(moment > previousMoment);
                previousMoment = moment;
            }
            previousLast = *last;
        }
        qInfo("%d samples over %d kills", previousLast, kRounds);
        QVERIFY(previousLast > kRounds);
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--child-logger") == 0) {
        QCoreApplication app(argc, argv);
        return runChildLogger(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                              QByteArray(argv[4]).toInt());
    }
    QCoreApplication app(argc, argv);
    TestDbCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_db_crash.moc"
