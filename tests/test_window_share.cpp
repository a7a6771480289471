// SPDX-License-Identifier: MIT
// The window on a line that a running vx7310-logger holds: "打开" reaches the
// meter through the logger's share. The panel shows slave 2's live values
// while the logger's three meters keep their samples, the window views slave
// 2's file, a dialog writes and reads back through the share, a refused write
// is said, a slave of no meter of the logger leaves the window on its own
// file, and the logger stopped under the window is said as the line lost;
// the next "打开" takes the port itself.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/startup.h"
#include "config/config_dialog.h"
#include "config/config_launch.h"
#include "config/param_map.h"
#include "core/numtext.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "headless/options.h"
#include "logging/mscom.h"
#include "mainwin/ssqx.h"
#include "mainwin/trend.h"
#include "ui/ui_style.h"

namespace {
void chooseSlave(ssqx& main, int slave)
{
    main.Combo2()->setCurrentIndex(main.Combo2()->findText(QStringLiteral("%1 ").arg(slave)));
}

QString statusOf(const ssqx& main)
{
    return main.statusField()->text();
}

// Whether every sample after `afterId` in `database` holds the meter's values.
bool samplesHaveValues(const QString& database, int afterId, QString* why)
{
    for (const QVariantList& row : HeadlessProcess::samples(database)) {
        if (row.value(0).toInt() <= afterId)
            continue;
        for (int c = 3; c < 11; ++c)
            if (row.value(c).isNull()) {
                *why = QStringLiteral("%1: sample %2 without values").arg(database).arg(row.value(0).toInt());
                return false;
            }
    }
    return true;
}
} // namespace

class TestWindowShare : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutions(); }

    void windowThroughTheLoggersShare()
    {
        MeterProcess meter({QStringLiteral("--fixed"), QStringLiteral("--slaves"), QStringLiteral("1,2,3")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        // The logger's runtime folder, where this program looks for shares too.
        const QString run = dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        const QString config = dir.filePath(QStringLiteral("line1.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[line]\ndevice = %1\n[meter a]\nslave = 1\ndatabase = a.db\n[meter b]\nslave = 2\n"
                               "database = b.db\n[meter c]\nslave = 3\ndatabase = c.db\n")
                    .arg(meter.linkPath())
                    .toUtf8());
        f.close();
        const QStringList files = {dir.filePath(QStringLiteral("a.db")), dir.filePath(QStringLiteral("b.db")),
                                   dir.filePath(QStringLiteral("c.db"))};
        HeadlessProcess logger;
        logger.setProgram(binDir() + QStringLiteral("/vx7310-logger"));
        logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run);
        logger.start({QStringLiteral("--config"), config});
        QVERIFY(logger.waitForLine(QStringLiteral("share: line line1 on ")));
        for (const QString& file : files)
            QVERIFY(HeadlessProcess::waitForSamples(file, 2));

        const QString own = dir.filePath(QStringLiteral("own.db"));
        appOptions().ports[1] = meter.linkPath();
        ProgramWindows program(own);
        ssqx& main = program.main();
        QVERIFY(!program.viewer());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // "打开" on slave 2: through the share, the window views slave 2's file.
        int startIds[3];
        for (int m = 0; m < 3; ++m)
            startIds[m] = HeadlessProcess::lastId(files[m]);
        chooseSlave(main, 2);
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        const QString via = QStringLiteral("端口1经记录程序访问（进程 %1 vx7310-logger，line1）").arg(logger.pid());
        QTRY_VERIFY2_WITH_TIMEOUT(statusOf(main).contains(via), qPrintable(statusOf(main)), 5000);
        QCOMPARE(main.databaseRole(), ssqx::DatabaseRole::Viewed);
        QCOMPARE(QFileInfo(main.databasePath()).absoluteFilePath(), QFileInfo(files[1]).absoluteFilePath());
        QVERIFY(!program.logger()->Timer1.isActive()); // the windows' own logger rests
        const int ownBefore = HeadlessProcess::lastId(own);

        // Live values of slave 2 (220 + 2 volts), and the trend follows the logger's samples.
        // (The alarm fields are empty while the panel shows a stored sample.)
        QTRY_COMPARE_WITH_TIMEOUT(main.D_0R(0)->text(), QStringLiteral("无报警"), 5000);
        QCOMPARE(main.D_3W(0)->text(), valueText(222.0f));
        QCOMPARE(main.D_3W(1)->text(), valueText(5.25f));
        QVERIFY(!statusOf(main).contains(QStringLiteral("存储的样本")));
        const Trend& trend = *main.trend();
        for (int i = 0; i < 3; ++i) {
            const int before = HeadlessProcess::lastId(files[1]);
            QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(files[1]) > before, 5000);
            const int stored = HeadlessProcess::lastId(files[1]);
            QTRY_VERIFY_WITH_TIMEOUT(trend.buffer().LastSampleId >= stored, 2000);
        }
        const TrendBuffer& b = trend.buffer();
        QCOMPARE(b.TrendValues[size_t(b.PointCount)][0], 222.0f);

        // A dialog reads back and writes through the share: the write reaches
        // slave 2, its read-back shows it.
        program.config().open(1);
        ConfigDialog* d = program.config().dialog(1);
        QVERIFY(d);
        const ParamRow& pickUp = d->map().rows[1]; // holding register 2
        QLineEdit* box = d->D_4wT(1);
        QVERIFY(box);
        box->clear();
        QTest::keyClicks(box, QStringLiteral("12000"));
        QTest::mouseClick(d->Command3(1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(meter.logLines().contains(QStringLiteral("6 2 1 ok 12000 @2")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d->D_4WRW(1)->text(), readBackText(pickUp, 12000).value(), 5000);
        QCOMPARE(d->statusField()->text(), QString());

        // Meanwhile every meter of the line kept a sample with values every
        // second; the window stored nothing of its own.
        for (int m = 0; m < 3; ++m) {
            const int before = HeadlessProcess::lastId(files[m]);
            QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(files[m]) > before + 1, 5000);
        }
        const qint64 seconds = sinceOpen.elapsed() / 1000;
        for (int m = 0; m < 3; ++m) {
            QString why;
            QVERIFY2(samplesHaveValues(files[m], startIds[m], &why), qPrintable(why));
            QVERIFY2(HeadlessProcess::lastId(files[m]) - startIds[m] >= seconds - 1,
                     qPrintable(QStringLiteral("%1 samples in %2 s")
                                    .arg(HeadlessProcess::lastId(files[m]) - startIds[m])
                                    .arg(seconds)));
        }
        QCOMPARE(HeadlessProcess::lastId(own), ownBefore);

        // A write the meter refuses (an exception answer) is said, not taken.
        QVERIFY(meter.command(QStringLiteral("@2 exception 1 2")));
        box->clear();
        QTest::keyClicks(box, QStringLiteral("11000"));
        QTest::mouseClick(d->Command3(1), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(d->statusField()->text().contains(QStringLiteral("从站2拒绝写入")),
                                  qPrintable(d->statusField()->text()), 5000);
        QVERIFY(meter.logLines().contains(QStringLiteral("6 2 1 ex2 11000 @2")));
        QVERIFY(meter.command(QStringLiteral("normal")));
        d->Command11()->click();

        // A slave that is none of the logger's meters: still through the
        // share, the windows log their own file as usual.
        QTest::mouseClick(main.Command(10), Qt::LeftButton);
        chooseSlave(main, 5);
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        QTRY_COMPARE(main.databaseRole(), ssqx::DatabaseRole::Logged); // once the open has answered
        QCOMPARE(QFileInfo(main.databasePath()).absoluteFilePath(), QFileInfo(own).absoluteFilePath());
        QVERIFY(program.logger()->Timer1.isActive());
        QTRY_VERIFY2_WITH_TIMEOUT(statusOf(main).contains(QStringLiteral("从站5无应答")), qPrintable(statusOf(main)),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(own) > ownBefore, 5000);

        // Back on slave 2, the logger ends under the connected window: the
        // line is lost, the panel shows no reading of its own any more.
        QTest::mouseClick(main.Command(10), Qt::LeftButton);
        chooseSlave(main, 2);
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(statusOf(main).contains(via), qPrintable(statusOf(main)), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(main.D_0R(0)->text(), QStringLiteral("无报警"), 5000);
        QCOMPARE(logger.terminate(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(
            statusOf(main).contains(QStringLiteral("端口1经记录程序访问的线路已断开（记录程序已结束）")),
            qPrintable(statusOf(main)), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(statusOf(main).contains(QStringLiteral("存储的样本")), qPrintable(statusOf(main)),
                                  5000);

        // The next "打开" takes the port itself: the windows' own link and file.
        QTest::mouseClick(main.Command(9), Qt::LeftButton);
        QVERIFY(!program.station().link.lineShare());
        QTRY_COMPARE(main.databaseRole(), ssqx::DatabaseRole::Logged);
        QCOMPARE(QFileInfo(main.databasePath()).absoluteFilePath(), QFileInfo(own).absoluteFilePath());
        QTRY_VERIFY2_WITH_TIMEOUT(statusOf(main).contains(QStringLiteral("通讯正常")), qPrintable(statusOf(main)),
                                  5000);
        const int ownAfter = HeadlessProcess::lastId(own);
        QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(own) > ownAfter + 1, 5000);
        const QList<QVariantList> rows = HeadlessProcess::samples(own);
        QCOMPARE(rows.last().value(3).toFloat(), 222.0f);
        QTest::mouseClick(main.Command(10), Qt::LeftButton);
    }
};

QTEST_MAIN(TestWindowShare)
#include "test_window_share.moc"
