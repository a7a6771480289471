// SPDX-License-Identifier: MIT
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"

namespace {

// Child mode: holds an exclusive lock on the file until killed.
// "exclusive" takes the whole file, so that even reads wait; "write" holds an
// open write transaction, the way another writer would.
int holdLock(const QString& path, const QString& mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(path);
    if (!db.open())
        return 3;
    QSqlQuery q(db);
    // In SQLite's WAL mode BEGIN EXCLUSIVE keeps out other writers but not readers, so making
    // reads wait takes the locking mode as well. It has to be set before the transaction begins.
    if (mode == QLatin1String("exclusive") && !q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")))
        return 4;
    // The update leaves last_id as it was but makes the transaction a real write. It needs the
    // table sl_void, so the file must have been set up by a logger beforehand. Nothing commits, so
    // a kill leaves the file's contents unchanged.
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")) || !q.exec(QStringLiteral("UPDATE sl_void SET last_id=last_id")))
        return 5;
    // The parent waits for this line before it goes on, so it may be printed only once the lock is
    // held. Output to a pipe is buffered, hence the flush.
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

// Drives a logger by hand against files it cannot use: absent, read-only, foreign, damaged,
// deleted or locked. The tests share one fake clock, the readings and the status board; init()
// gives each test a new folder and resets the readings and the board, while the clock runs on from
// test to test.
class TestDbFaults : public QObject {
    Q_OBJECT
    FakeClock clock_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // With the timer stopped only explicit loggerTick() calls move the logger, which keeps sample
    // counts exact. The constructor already tries the file, so a test can check the status text
    // before the first tick.
    std::unique_ptr<mscom> makeLogger(const QString& path)
    {
        auto logger = std::make_unique<mscom>(testReadings(), path, testBoard().databaseSink());
        logger->Timer1.stop();
        return logger;
    }
    // One second of ticks: ten ticks, the clock one second on.
    static void runSeconds(mscom& logger, FakeClock& clock, int seconds)
    {
        // The clock stands still during the ten ticks, so they yield one sample between them:
        // three seconds on a new file end with id 3.
        for (int s = 0; s < seconds; ++s) {
            for (int t = 0; t < 10; ++t)
                logger.loggerTick();
            clock.advanceSeconds(1);
        }
    }
    static QString statusText() { return testBoard().databaseText(); }
    static StatusBoard::Level statusLevel() { return testBoard().databaseLevel(); }
    // While nothing can be stored the logger still keeps time and announces samples.
    void expectLoggerGoesOnWithoutFile(mscom& logger)
    {
        testReadings().NewSampleFlag = kFlagClear;
        const int before = logger.workingId();
        runSeconds(logger, clock_, 3);
        QCOMPARE(logger.workingId(), before + 3);
        QCOMPARE(testReadings().NewSampleFlag, kFlagSet);
        // The clock moves on after the ticks of each second, so the last sample is stamped one
        // second before now: starting at 00:00:00, three seconds leave the clock at 00:00:03 and
        // the last sample at 00:00:02.
        QCOMPARE(testReadings().LastSampleTime, dayFraction(clock_.now().addSecs(-1).time()));
    }

private slots:
    void initTestCase() { setAppClock(&clock_); }
    void cleanupTestCase() { setAppClock(nullptr); }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(QStringLiteral("Redarur.db"));
        testReadings().resetForTest();
        testReadings().LoggingActive = kFlagSet;
        testBoard().resetForTest();
    }

    void missingFolder()
    {
        const QString folder = dir_->filePath(QStringLiteral("data"));
        const QString path = folder + QStringLiteral("/Redarur.db");
        auto logger = makeLogger(path);
        QCOMPARE(statusText(), QStringLiteral("数据库无法打开：%1（文件夹不存在）").arg(path));
        QCOMPARE(statusLevel(), StatusBoard::Level::Error);
        expectLoggerGoesOnWithoutFile(*logger);
        // The logger must not create the folder itself.
        QVERIFY(!QFileInfo::exists(folder));

        // The folder appears: logging resumes by itself within a retry period.
        QVERIFY(QDir().mkpath(folder));
        // kRetryTicks counts ticks, ten to a second; the extra second covers a remainder of the
        // division and a retry that falls on the last tick.
        runSeconds(*logger, clock_, mscom::kRetryTicks / 10 + 1);
        QCOMPARE(statusText(), QString());
        QVERIFY(voidId(path) >= 1);
    }

    void readOnlyFile()
    {
        // Making a logger and dropping it at once leaves a valid, closed database, so the
        // permissions set next are the only obstacle.
        makeLogger(path_).reset();
        QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QByteArray before = fileDigest(path_);
        auto logger = makeLogger(path_);
        QCOMPARE(statusText(), QStringLiteral("数据库只读：样本未保存"));
        expectLoggerGoesOnWithoutFile(*logger);
        runSeconds(*logger, clock_, 12);
        QCOMPARE(fileDigest(path_), before);

        // The same logger has to recover once writing is allowed, without being made anew.
        QVERIFY(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        runSeconds(*logger, clock_, mscom::kRetryTicks / 10 + 1);
        QCOMPARE(statusText(), QString());
        QVERIFY(voidId(path_) >= 1);
    }

    // The kind selects how filesNotOurs() prepares the file; the text is the status expected for
    // it, both at the start and after retries.
    void filesNotOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("random bytes") << QStringLiteral("random")
                                      << QStringLiteral("不是数据库文件：Redarur.db（未改动）");
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("数据库损坏：Redarur.db（未改动）");
        QTest::newRow("another database")
            << QStringLiteral("foreign") << QStringLiteral("不是样本数据库：Redarur.db（未改动）");
    }
    void filesNotOurs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        if (kind == QLatin1String("random")) {
            QVERIFY(writeRandomFile(path_, 65536, 11));
        } else if (kind == QLatin1String("damaged")) {
            {
                auto logger = makeLogger(path_);
                // One tick per clock second is enough for a sample, so this stores 500 and gives
                // the file plenty of content beyond its first 4096 bytes. The inner scope closes
                // the logger before the file is overwritten.
                for (int k = 0; k < 500; ++k) {
                    logger->loggerTick();
                    clock_.advanceSeconds(1);
                }
            }
            QFile f(path_);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The first 4096 bytes stay, SQLite's header among them, so the file still looks like
            // a database while everything behind is junk. The length does not change: a file of
            // 40960 bytes gets 36864 bytes of junk.
            f.seek(4096);
            QByteArray junk(int(f.size()) - 4096, '\x5a');
            f.write(junk);
        } else {
            QVERIFY(rawExec(path_, {QStringLiteral("CREATE TABLE notes (t TEXT)")}));
        }
        const QByteArray before = fileDigest(path_);
        auto logger = makeLogger(path_);
        QCOMPARE(statusText(), text);
        QCOMPARE(statusLevel(), StatusBoard::Level::Error);
        expectLoggerGoesOnWithoutFile(*logger);
        runSeconds(*logger, clock_, 12); // through two retries
        QCOMPARE(statusText(), text);
        // The logger goes first, so that anything written on closing would show in the digest too.
        logger.reset();
        QCOMPARE(fileDigest(path_), before);
        if (kind == QLatin1String("random"))
            QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("Redarur.db")});
    }

    void fileDeletedWhileLogging()
    {
        auto logger = makeLogger(path_);
        runSeconds(*logger, clock_, 3);
        QCOMPARE(voidId(path_), 3);
        // On Linux an open file can be removed, and a connection then goes on with the nameless
        // old one. The logger has to notice this and start a new file at the path.
        QVERIFY(QFile::remove(path_));
        QFile::remove(path_ + QStringLiteral("-wal"));
        QFile::remove(path_ + QStringLiteral("-shm"));
        runSeconds(*logger, clock_, 2);
        QVERIFY(QFile::exists(path_));
        // Numbering starts again with the new file: two seconds give id 2, where carrying on from
        // the old file would give 5. It also shows that neither second was lost waiting for a
        // retry.
        QCOMPARE(voidId(path_), 2);
        QCOMPARE(statusText(), QString());
    }

    void lockedByAnotherProcess_data()
    {
        QTest::addColumn<bool>("lockedBeforeStart");
        QTest::newRow("locked before the logger starts") << true;
        QTest::newRow("locked while logging") << false;
    }
    void lockedByAnotherProcess()
    {
        QFETCH(bool, lockedBeforeStart);
        // The holder updates sl_void, so the file and its tables must exist before it starts.
        makeLogger(path_).reset();
        std::unique_ptr<mscom> logger;
        if (!lockedBeforeStart) {
            logger = makeLogger(path_);
            runSeconds(*logger, clock_, 2);
            QCOMPARE(voidId(path_), 2);
        }
        // A failed check returns early; QProcess's destructor then kills the child, so the lock
        // does not outlive the test.
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--hold-lock"), path_,
                      lockedBeforeStart ? QStringLiteral("exclusive") : QStringLiteral("write")});
        QVERIFY(holder.waitForStarted(10000));
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        // Made only now, this logger meets the lock while opening; in the other row it already has
        // the file open and meets the lock when writing.
        if (lockedBeforeStart)
            logger = makeLogger(path_);
        runSeconds(*logger, clock_, 7);
        QCOMPARE(statusText(), QStringLiteral("数据库被其他程序锁定"));
        QCOMPARE(statusLevel(), StatusBoard::Level::Warning);
        QCOMPARE(testReadings().NewSampleFlag, kFlagSet);

        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        runSeconds(*logger, clock_, mscom::kRetryTicks / 10 + 1);
        QCOMPARE(statusText(), QString());
        // How many samples were stored since the retry is left open, so the id is read afresh and
        // one more second must add exactly one.
        const int id = voidId(path_);
        runSeconds(*logger, clock_, 1);
        QCOMPARE(voidId(path_), id + 1);
        QCOMPARE(rawQuery(path_, QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
                 QStringLiteral("ok"));
    }
};

int main(int argc, char* argv[])
{
    // The test starts its own executable as the lock holder: program name, option, path and mode
    // make four arguments. This must come before qExec(), which would not know the option.
    if (argc == 4 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestDbFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_db_faults.moc"
