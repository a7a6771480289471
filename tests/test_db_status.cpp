// SPDX-License-Identifier: MIT
#include <QtTest>

#include <QLabel>
#include <QTemporaryDir>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/test_meter.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"

// The main window and the logger on one file, as the start-up makes them: the
// logger's samples reach the main window's connection, and what is wrong with
// the file shows in the main window's status field.
class TestDbStatus : public QObject {
    Q_OBJECT
    FakeClock clock_{QDateTime(QDate(2024, 5, 2), QTime(8, 0, 0))};
    // The meter of both, as the start-up gives them one.
    std::unique_ptr<TestMeter> meter_;

    // With its three timers stopped the window does nothing by itself between the test's ticks. It
    // gets the same meter as the logger, which is how the logger's database status reaches its
    // status field.
    std::unique_ptr<ssqx> makeWindow(const QString& path)
    {
        auto w = std::make_unique<ssqx>(path, meter_->window());
        w->Timer1.stop();
        w->Timer2.stop();
        w->Timer3.stop();
        return w;
    }
    std::unique_ptr<mscom> makeLogger(const QString& path)
    {
        auto logger = std::make_unique<mscom>(meter_->readings, path, meter_->board.databaseSink());
        logger->Timer1.stop();
        return logger;
    }
    // Ten ticks under a standing clock give one sample, then the clock moves on one second.
    void runSeconds(mscom& logger, int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            for (int t = 0; t < 10; ++t)
                logger.loggerTick();
            clock_.advanceSeconds(1);
        }
    }

private slots:
    void initTestCase() { setAppClock(&clock_); }
    void cleanupTestCase() { setAppClock(nullptr); }
    void init() { meter_ = std::make_unique<TestMeter>(); }
    // Window and logger are locals of the test functions, so they are gone before the meter they
    // were built on is freed.
    void cleanup() { meter_.reset(); }

    void newFileIsSharedByBothConnections()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Redarur.db"));
        auto w = makeWindow(path);
        auto logger = makeLogger(path);
        runSeconds(*logger, 5);
        // A third connection under its own name reads the file while the other two are still open,
        // so the five samples must already be visible to others, not just held by the logger.
        SampleDb reader(QStringLiteral("reader"));
        QVERIFY(reader.open(path));
        QCOMPARE(reader.readLastSampleId(), std::optional<int32_t>(5));
        QVERIFY(!w->statusField()->text().contains(QStringLiteral("数据库")));
    }

    void randomBytesFileShowsAndStaysUntouched()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Redarur.db"));
        QVERIFY(writeRandomFile(path, 20000, 5));
        const QByteArray before = fileDigest(path);
        auto w = makeWindow(path);
        auto logger = makeLogger(path);
        runSeconds(*logger, 12);
        // The field may show other things as well, so the text is searched for rather than
        // compared whole.
        QVERIFY2(w->statusField()->text().contains(QStringLiteral("不是数据库文件：Redarur.db（未改动）")),
                 qPrintable(w->statusField()->text()));
        // Both connections close before the digest is taken, so a write on closing by either would
        // be caught.
        logger.reset();
        w.reset();
        QCOMPARE(fileDigest(path), before);
    }

    void statusClearsWhenTheFileBecomesUsable()
    {
        QTemporaryDir dir;
        // The folder "missing" does not exist yet, so neither the window nor the logger can open
        // the file at first.
        const QString path = dir.filePath(QStringLiteral("missing/Redarur.db"));
        auto w = makeWindow(path);
        auto logger = makeLogger(path);
        runSeconds(*logger, 1);
        QVERIFY2(w->statusField()->text().contains(QStringLiteral("（文件夹不存在）")),
                 qPrintable(w->statusField()->text()));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
        // One full retry period in seconds, plus one for rounding; the same window and logger must
        // recover without being rebuilt.
        runSeconds(*logger, mscom::kRetryTicks / 10 + 1);
        QVERIFY(!w->statusField()->text().contains(QStringLiteral("数据库")));
        QVERIFY(QFileInfo::exists(path));
    }
};

// The window is a widget and needs a QApplication, which this macro creates when Qt Widgets is in
// use.
QTEST_MAIN(TestDbStatus)
#include "test_db_status.moc"
