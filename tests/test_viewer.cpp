// SPDX-License-Identifier: MIT
// The window on a file that a headless logger writes: it views it (writes
// nothing, says so in the status field, its trend follows the other
// program's samples), while its own link controls and live panel work as usual.
// With its link closed its panel shows the file's newest sample, never 0.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <array>
#include <limits>

#include "app/startup.h"
#include "core/numtext.h"
#include "fixtures/fake_link.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/test_meter.h"
#include "headless/options.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"
#include "mainwin/trend.h"
#include "tools/meter/meter_fixed_values.h"
#include "ui/ui_style.h"

using namespace Qt::StringLiterals;

using SampleRows = QList<std::array<float, 8>>; // stored in this order
Q_DECLARE_METATYPE(SampleRows)

namespace {
// The status text of the moment of a stored row.
QString storedMoment(const QVariantList& row)
{
    return dateText(row.value(1).toDouble()) + u' ' + timeText(row.value(2).toDouble());
}

// A file with `rows` samples stored by another connection, as a logger
// stores them (NaN values are stored as missing).
void storeSamples(const QString& path, const SampleRows& rows, int firstSecond = 0)
{
    SampleDb writer(QStringLiteral("writer"));
    QVERIFY(writer.open(path));
    const double date = dateSerial(QDate(2026, 12, 23));
    for (int k = 0; k < rows.size(); ++k) {
        const int id = writer.readLastSampleId().value_or(0) + 1;
        QVERIFY(writer.storeSample(id, date, dayFraction(QTime(8, 0, 0).addSecs(firstSecond + k)), rows[k]));
        QVERIFY(writer.writeVoid(id, 12));
    }
}
} // namespace

class TestViewer : public QObject {
    Q_OBJECT

    // After a display tick, the panel of a viewer with its link closed shows
    // the file's newest sample: its eight values, nothing for frequency,
    // alarms and switches; the status field gives its moment.
    static void verifyPanelShowsNewestSample(ssqx& main, const QString& db)
    {
        // The logger may store the next sample during the tick: ticked again then.
        int newestId = 0;
        for (int attempt = 0; attempt < 5 && newestId == 0; ++attempt) {
            const int before = HeadlessProcess::lastId(db);
            main.displayTick();
            if (HeadlessProcess::lastId(db) == before && main.trend()->buffer().LastSampleId == before)
                newestId = before;
        }
        QVERIFY(newestId > 0);
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        const QVariantList& newest = rows.value(newestId - 1);
        QCOMPARE(newest.value(0).toInt(), newestId);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(main.D_3W(i)->text(), valueText(newest.value(3 + i).toFloat()));
        QCOMPARE(main.D_3W(0)->text(), valueText(kMeterFixedFloats[0]));
        QCOMPARE(main.D_3W(8)->text(), QString());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(main.D_0R(i)->text(), QString());
            QCOMPARE(main.D_1R(i)->text(), QString());
        }
        const QString said = QStringLiteral("面板显示 %1 存储的样本").arg(storedMoment(newest));
        QVERIFY2(main.statusField()->text().contains(said),
                 qPrintable(main.statusField()->text() + QStringLiteral(" / ") + said));
    }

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

            // The link closed: the panel shows the newest stored sample, the
            // status its moment; what is not stored stays empty.
            verifyPanelShowsNewestSample(main, db);

            // The link controls work as usual; the live panel shows what this window polls.
            QTest::mouseClick(main.Command(9), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(main.D_3W(0)->text(), valueText(231.5f), 5000);
            QVERIFY(!main.statusField()->text().contains(QStringLiteral("面板显示")));
            QCOMPARE(main.D_0R(0)->text(), QStringLiteral("无报警"));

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
            // Closed again: back to the file's newest sample.
            QTest::mouseClick(main.Command(10), Qt::LeftButton);
            verifyPanelShowsNewestSample(main, db);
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

    void closedLinkPanelOfAViewer_data()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::addColumn<SampleRows>("rows");
        QTest::addColumn<QStringList>("shown"); // D_3W(0..7)
        QTest::addColumn<QString>("said");      // ends the status field's text (%1: the date)
        QTest::newRow("no sample yet") << SampleRows{} << QStringList(8, QString())
                                       << QStringLiteral("文件中尚无样本，面板为空");
        QTest::newRow("newest not measured")
            << SampleRows{{1, 2, 3, 4, 5, 6, 7, 8}, {nan, nan, nan, nan, nan, nan, nan, nan}}
            << QStringList(8, QString()) << QStringLiteral("%1 08:00:01 存储的样本无测量值，面板为空");
        QTest::newRow("one value missing")
            << SampleRows{{0, 5.25f, nan, -3, 0.5f, 12, 4, 7}}
            << QStringList{u"0"_s, u"5.25"_s, QString(), u"-3"_s, u"0.5"_s, u"12"_s, u"4"_s, u"7"_s}
            << QStringLiteral("面板显示 %1 08:00:00 存储的样本");
    }

    void closedLinkPanelOfAViewer()
    {
        QFETCH(SampleRows, rows);
        QFETCH(QStringList, shown);
        QFETCH(QString, said);
        if (said.contains(u"%1"_s))
            said = said.arg(dateText(dateSerial(QDate(2026, 12, 23))));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("viewed.db"));
        storeSamples(db, rows);
        TestMeter meter;
        ssqx main(db, meter.window(), nullptr, nullptr, ssqx::DatabaseRole::Viewed);
        main.Timer1.stop();
        main.Timer2.stop();
        main.displayTick();
        for (int i = 0; i < 8; ++i)
            QCOMPARE(main.D_3W(i)->text(), shown[i]);
        QCOMPARE(main.D_3W(8)->text(), QString());
        QCOMPARE(main.D_0R(0)->text(), QString());
        QCOMPARE(main.D_1R(1)->text(), QString());
        QVERIFY2(main.statusField()->text().endsWith(said), qPrintable(main.statusField()->text()));

        // A sample stored later is shown at the next display tick.
        storeSamples(db, {{220.5f, 1, 1, 1, 1, 1, 1, 1}}, 60);
        main.displayTick();
        QCOMPARE(main.D_3W(0)->text(), valueText(220.5f));
        QCOMPARE(main.D_3W(2)->text(), valueText(1.0f));
        const QString later =
            QStringLiteral("面板显示 %1 08:01:00 存储的样本").arg(dateText(dateSerial(QDate(2026, 12, 23))));
        QVERIFY2(main.statusField()->text().endsWith(later), qPrintable(main.statusField()->text()));
    }

    void ownReadingsOnlyWhileTheLinkBringsThem()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("viewed.db"));
        storeSamples(db, {{100, 1, 2, 3, 4, 5, 6, 7}});
        FakeLink link;
        TestMeter meter;
        MeterTables& s = meter.readings;
        ssqx main(db, meter.window(link), nullptr, nullptr, ssqx::DatabaseRole::Viewed);
        main.Timer1.stop();
        main.Timer2.stop();
        const auto showsStored = [&] {
            return main.D_3W(0)->text() == u"100"_s && main.D_3W(8)->text().isEmpty() &&
                   main.D_0R(0)->text().isEmpty() && main.statusField()->text().contains(u"面板显示"_s);
        };
        const auto showsOwn = [&] {
            return main.D_3W(0)->text() == valueText(231.5f) && main.D_3W(8)->text() == u"50"_s &&
                   main.D_0R(0)->text() == u"无报警"_s && !main.statusField()->text().contains(u"面板显示"_s);
        };

        // Opened (or refused, or the meter silent): nothing read yet, so not
        // the all-zero tables but the stored sample.
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        QTRY_COMPARE(link.countOf(u"OpenPort_Modbus"_s), 1);
        main.displayTick();
        QVERIFY(showsStored());

        // The eight quantities are read: the window's own readings.
        s.SampleValues[0] = 231.5f;
        s.SampleValues[8] = 50.0f;
        ++s.quantityReads;
        main.displayTick();
        QVERIFY2(showsOwn(), qPrintable(main.D_3W(0)->text()));
        for (int tick = 0; tick < 5; ++tick) {
            main.displayTick();
            QVERIFY(showsOwn());
        }
        // No read for a few seconds: the readings have gone stale.
        for (int tick = 0; tick < 15; ++tick)
            main.displayTick();
        QVERIFY(showsStored());
        ++s.quantityReads;
        main.displayTick();
        QVERIFY(showsOwn());

        // Closed: the stored sample at once, and what was read before counts
        // for nothing after the next "打开".
        QTest::mouseClick(main.Command(10), Qt::LeftButton);
        main.displayTick();
        QVERIFY(showsStored());
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        main.displayTick();
        main.displayTick();
        QVERIFY(showsStored());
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
