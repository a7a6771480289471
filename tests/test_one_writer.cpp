// SPDX-License-Identifier: MIT
// One logger per database file, whatever is done to the lock file beside it:
// deleted, replaced, made a symbolic link, or deleted together with the
// database. A second logger started each time never writes the same file.
#include <QFile>
#include <QtTest>
#include <unistd.h>

#include "fixtures/db_fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "logging/logger_lock.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ids stored twice in the file (two writers would give them).
int duplicateIds(const QString& db)
{
    return rawQuery(db, QStringLiteral("SELECT count(*) - count(DISTINCT w_id) FROM pv_data"))
        .value(0)
        .value(0)
        .toInt();
}

} // namespace

class TestOneWriter : public QObject {
    Q_OBJECT
    MeterProcess* meter_ = nullptr;

    QStringList argsFor(const QString& db, const MeterProcess* meter = nullptr) const
    {
        return {QStringLiteral("--device"), (meter ? meter : meter_)->linkPath(), QStringLiteral("--database"), db};
    }

private slots:
    void initTestCase()
    {
        meter_ = new MeterProcess({QStringLiteral("--fixed")});
        QVERIFY2(meter_->start(), qPrintable(meter_->errorString()));
    }
    void cleanupTestCase() { delete meter_; }

    // Whatever stands in the lock file's place, a second logger is turned
    // away by the lock on the database itself, and the first goes on.
    void theLockFileTampered_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("secondExit");
        QTest::addColumn<QString>("secondSays");
        QTest::addColumn<QString>("firstSays");
        QTest::newRow("deleted") << QStringLiteral("delete") << 3 << QStringLiteral("logged by another program")
                                 << QStringLiteral("locked again");
        QTest::newRow("replaced") << QStringLiteral("replace") << 3 << QStringLiteral("logged by another program")
                                  << QStringLiteral("locked again");
        QTest::newRow("symlinked") << QStringLiteral("symlink") << 2 << QStringLiteral("is a symbolic link")
                                   << QStringLiteral("was replaced by another file");
    }
    void theLockFileTampered()
    {
        QFETCH(QString, how);
        QFETCH(int, secondExit);
        QFETCH(QString, secondSays);
        QFETCH(QString, firstSays);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("line.db"));
        const QString lockFile = LoggerLock::lockPathFor(db);
        const QString keep = dir.filePath(QStringLiteral("keep.txt"));
        {
            QFile f(keep);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        HeadlessProcess first;
        first.start(argsFor(db));
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));
        QVERIFY(QFile::exists(lockFile));

        if (how == QLatin1String("delete")) {
            QVERIFY(QFile::remove(lockFile));
        } else if (how == QLatin1String("replace")) {
            const QString other = dir.filePath(QStringLiteral("other"));
            QVERIFY(QFile::copy(keep, other));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(lockFile).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(lockFile));
            QVERIFY(QFile::link(keep, lockFile));
        }
        HeadlessProcess second;
        second.start(argsFor(db));
        QCOMPARE(second.waitForExit(), secondExit);
        QCOMPARE(second.lines().size(), 1);
        QVERIFY2(second.lines().first().contains(secondSays), qPrintable(second.lines().first()));

        // The first one says so once and goes on logging alone.
        QVERIFY2(first.waitForLine(firstSays), qPrintable(first.lines().join('\n')));
        const int seen = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, seen + 3));
        QVERIFY(first.isRunning());
        QCOMPARE(first.countLines(firstSays), 1);
        QCOMPARE(duplicateIds(db), 0);
        QCOMPARE(contents(keep), QByteArray("keep me")); // a link's target is never written
        if (how != QLatin1String("symlink"))
            QCOMPARE(contents(lockFile).trimmed(), QByteArray::number(first.pid()));
        QVERIFY(LoggerLock::heldByOther(db));
        QCOMPARE(first.terminate(), 0);
        QVERIFY(!LoggerLock::heldByOther(db));
    }

    // The database and its lock file deleted while a logger runs, and a second
    // logger started at once: whichever wins, only one of them writes the
    // file at the path, and the other says why it stopped. The second logs
    // a line of its own, so that only the file is contended.
    void theDatabaseDeletedWithItsLock()
    {
        MeterProcess otherMeter({QStringLiteral("--fixed")});
        QVERIFY2(otherMeter.start(), qPrintable(otherMeter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("line.db"));
        HeadlessProcess first;
        first.start(argsFor(db));
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));
        for (const QString& suffix :
             {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral(".lock")})
            QFile::remove(db + suffix);
        HeadlessProcess second;
        second.start(argsFor(db, &otherMeter));
        // Within a few seconds exactly one of the two is left.
        QTRY_VERIFY_WITH_TIMEOUT(first.isRunning() != second.isRunning(), 10000);
        HeadlessProcess& winner = first.isRunning() ? first : second;
        HeadlessProcess& loser = first.isRunning() ? second : first;
        QCOMPARE(loser.waitForExit(), 3);
        const QString said = loser.lines().join(QLatin1Char('\n'));
        QVERIFY2(said.contains(QStringLiteral("logged by another program")) ||
                     said.contains(QStringLiteral("another program took over the database")),
                 qPrintable(said));
        const int seen = std::max(0, HeadlessProcess::lastId(db));
        QVERIFY(HeadlessProcess::waitForSamples(db, seen + 3));
        QVERIFY(winner.isRunning());
        QCOMPARE(duplicateIds(db), 0);
        QCOMPARE(winner.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOneWriter)
#include "test_one_writer.moc"
