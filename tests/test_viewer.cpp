// SPDX-License-Identifier: MIT
// The window on a file that a headless logger writes: it views it (writes
// nothing, says so in the status field, its trend follows the other
// program's samples), while its own link controls and live panel work as usual.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/options.h"
#include "app/startup.h"
#include "core/numtext.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"
#include "mainwin/trend.h"
#include "tools/meter/meter_fixed_values.h"
#include "ui/ui_style.h"

class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        ssqx::setExitHook([] {});
    }

    void viewsAFileAHeadlessLoggerWrites()
    {
        MeterProcess logged({QStringLiteral("--fixed")}); // the meter the headless logger polls
        QVERIFY2(logged.start(), qPrintable(logged.errorString()));
        MeterProcess own({QStringLiteral("--fixed")}); // the one this window polls
        QVERIFY2(own.start(), qPrintable(own.errorString()));
        QVERIFY(own.command(QStringLiteral("float 0 231.5")));

        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("line4.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), logged.linkPath(), QStringLiteral("--database"), db});
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));

        appOptions().ports[1] = own.linkPath();
        {
            ProgramWindows program(db); // on the real link to port 1
            QVERIFY(program.viewer());
            QVERIFY(!program.logger());
            ssqx& main = program.main();
            QCOMPARE(main.databaseRole(), ssqx::DatabaseRole::Viewed);
            QVERIFY(main.database()->viewOnly());
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            QVERIFY2(main.statusField()->text().contains(QStringLiteral("另一个程序正在记录此数据库")),
                     qPrintable(main.statusField()->text()));

            // The link controls work as usual; the live panel shows what this window polls.
            QTest::mouseClick(main.Command(9), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(main.D_3W(0)->text(), valueText(231.5f), 5000);

            // The trend follows each sample within a second of its storing,
            // with the stored values (not this window's own readings).
            const Trend& trend = *main.trend();
            for (int i = 0; i < 3; ++i) {
                const int before = HeadlessProcess::lastId(db);
                QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(db) > before, 5000);
                const int stored = HeadlessProcess::lastId(db);
                QTRY_VERIFY_WITH_TIMEOUT(trend.buffer().LastSampleId >= stored, 1000);
            }
            const TrendBuffer& b = trend.buffer();
            const QVariantList newest = HeadlessProcess::samples(db).value(b.LastSampleId - 1);
            QCOMPARE(newest.value(0).toInt(), b.LastSampleId);
            QCOMPARE(b.TrendValues[size_t(b.PointCount)][0], kMeterFixedFloats[0]);
            QCOMPARE(b.TrendDates[size_t(b.PointCount)], newest.value(1).toDouble());
            QCOMPARE(b.TrendTimes[size_t(b.PointCount)], newest.value(2).toDouble());

            // The logger stops: the window says so and still only views.
            QCOMPARE(logger.terminate(), 0);
            main.chartTick();
            QVERIFY2(main.statusField()->text().contains(QStringLiteral("记录此数据库的程序已停止")),
                     qPrintable(main.statusField()->text()));
            // It does not take the file over: no logger, no lock, no sample.
            const int last = HeadlessProcess::lastId(db);
            for (int i = 0; i < 3; ++i) {
                main.displayTick();
                main.chartTick();
            }
            QVERIFY(!program.logger());
            QVERIFY(!LoggerLock::heldByOther(db));
            QCOMPARE(HeadlessProcess::lastId(db), last);
            QTest::mouseClick(main.Command(10), Qt::LeftButton);
        }

        // Nothing of the window's is in the file: ids consecutive, one a
        // second, every value the logged meter's.
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        QCOMPARE(rows.size(), HeadlessProcess::lastId(db));
        double previous = 0;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].value(0).toInt(), i + 1);
            QCOMPARE(rows[i].value(3).toFloat(), kMeterFixedFloats[0]);
            const double moment = (rows[i].value(1).toDouble() + rows[i].value(2).toDouble()) * 86400.0;
            if (i > 0)
                QVERIFY(std::lround(moment - previous) >= 1);
            previous = moment;
        }
    }

    void logsAFileNobodyElseLogs()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("own.db"));
        ProgramWindows program(db);
        QVERIFY(!program.viewer());
        QCOMPARE(program.main().databaseRole(), ssqx::DatabaseRole::Logged);
        // A headless logger now finds the file taken.
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), QStringLiteral("/dev/null"), QStringLiteral("--database"), db});
        QCOMPARE(logger.waitForExit(), 3);
    }
};

QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
