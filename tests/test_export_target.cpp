// SPDX-License-Identifier: MIT
// The export's target file where someone else may write the folder: the
// lines go to a temporary file of a random name made with O_EXCL and
// O_NOFOLLOW, which replaces the target only when complete; a symbolic link,
// a FIFO or a folder at the target is refused and left as it was.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <sys/stat.h>

#include "fixtures/export_fixtures.h"
#include "fixtures/trend_db.h"
#include "headless/export_csv.h"

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int runTo(const QString& target, const QString& database)
{
    ExportRequest request;
    request.target = target;
    request.database = database;
    return runExport(request);
}

} // namespace

class TestExportTarget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(db_.ok());
        QVERIFY(db_.fillHistory(20, 20, QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0))));
    }

    void aRegularTargetIsReplacedWhole()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
        // A private file stays private.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        QCOMPARE(runTo(target, db_.path()), 0);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray csv = f.readAll();
        QCOMPARE(csv.count('\n'), 21); // the header and 20 samples
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.csv")}); // no temporary file left
    }

    void oddTargetsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("link to a file") << "link"
                                        << "is a symbolic link";
        QTest::newRow("dangling link") << "dangling"
                                       << "is a symbolic link";
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file";
    }
    void oddTargetsAreRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(placeAtTarget(kind, target, victim));
        QFile v(victim);
        const QStringList before = entries(dir.path());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runTo(target, db_.path()), 1);
        QVERIFY(clock.elapsed() < 5000); // a FIFO is not opened
        QCOMPARE(entries(dir.path()), before);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me\n"));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(S_ISLNK(info.st_mode), kind == QLatin1String("link") || kind == QLatin1String("dangling"));
    }

    // A failed export leaves neither the target nor a temporary file.
    void aFailedExportLeavesNothing()
    {
        QTemporaryDir dir;
        const QString foreign = dir.filePath(QStringLiteral("foreign.db"));
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        QCOMPARE(runTo(target, foreign), 1);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("foreign.db")});
    }

private:
    TrendDbFile db_;
};

QTEST_GUILESS_MAIN(TestExportTarget)
#include "test_export_target.moc"
