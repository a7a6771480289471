// SPDX-License-Identifier: MIT
// The poll cycle and the connection strip end to end: the real link on a
// pseudo-terminal against the simulated meter.
#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "app/startup.h"
#include "core/meter_tables.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/link_waits.h"
#include "fixtures/meter_process.h"
#include "fixtures/strip_rig.h"
#include "fixtures/trend_db.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/modbus_link.h"
#include "logging/mscom.h"
#include "mainwin/connection_strip.h"
#include "station/Met1.h"
#include "tools/meter/meter_fixed_values.h"

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The requests of one cycle as the meter logs them.
const QStringList kCycle{
    QStringLiteral("4 1 16"), QStringLiteral("4 17 16"), QStringLiteral("4 201 1"), QStringLiteral("3 1021 1"),
    QStringLiteral("2 1 1"),  QStringLiteral("2 2 1"),   QStringLiteral("1 1 1"),   QStringLiteral("1 2 1"),
};

// Log lines without their outcome field ("4 1 16 ok" -> "4 1 16").
QStringList requests(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        out << l.section(QLatin1Char(' '), 0, 2);
    return out;
}

// A link that records the open and close calls and answers every coil and
// input with -1 (a result a meter cannot be made to give).
class ScriptedLink final : public ModbusLink {
public:
    QList<QList<int32_t>> opens;
    QList<int32_t> closes;
    int32_t OpenPort_Modbus(int32_t port, int32_t baud, int32_t parity) override
    {
        opens.append({port, baud, parity});
        return 77;
    }
    int32_t ClosePort_Modbus(int32_t port) override
    {
        closes.append(port);
        return 0;
    }
    float Get_3X_DR8(int32_t, int32_t, int32_t, float*) override { return -1.0f; }
    int32_t Get_3X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D8(int32_t, int32_t, int32_t, int32_t*) override { return -1; }
    int32_t Get_0X_Bit1(int32_t, int32_t, int32_t) override { return -1; }
    int32_t Get_1X_Bit1(int32_t, int32_t, int32_t) override { return -1; }
    int32_t Set_4X_D1(int32_t, int32_t, int32_t, int32_t) override { return kNotWritten; }
};

// The setup of most tests here: the simulated meter as port 1, a poller and
// the connection strip that opens the line for it.
struct MeterRig {
    explicit MeterRig(const QStringList& meterArguments = {QStringLiteral("--fixed")}) : meter(meterArguments) {}

    // Starts the meter, gives it `commands` and maps port 1 to it; false with
    // the reason in errorString().
    bool start(const QStringList& commands = {})
    {
        if (!meter.start()) {
            error = meter.errorString();
            return false;
        }
        for (const QString& line : commands) {
            if (!meter.command(line)) {
                error = QStringLiteral("the meter refused \"%1\"").arg(line);
                return false;
            }
        }
        appOptions().ports[1] = meter.linkPath();
        return true;
    }
    // "打开", then the poll timer stopped: the test runs the cycles itself.
    void open()
    {
        strip.open();
        poller->Timer1.stop();
    }
    QString errorString() const { return error; }

    MeterProcess meter;
    std::unique_ptr<Met1> poller = std::make_unique<Met1>(testReadings(), testLink);
    Strip strip{poller.get()};
    QString error;
};

} // namespace

class TestPoll : public QObject {
    Q_OBJECT
    std::unique_ptr<LibmodbusLink> rtu;

private slots:
    void init()
    {
        testReadings().resetForTest();
        testBoard().resetForTest();
        appOptions() = AppOptions{};
        rtu = std::make_unique<LibmodbusLink>(programLinkSetup(testBoard()));
        setTestLink(rtu.get());
    }
    void cleanup()
    {
        setTestLink(nullptr);
        rtu.reset();
    }

    void oneCycleCopiesTheMeterBitForBit()
    {
        MeterRig rig;
        // Values whose bit patterns are easy to lose on the way: a NaN payload,
        // an infinity, a denormal.
        QVERIFY2(rig.start({QStringLiteral("float 9 0x7fc01234"), QStringLiteral("float 14 -inf"),
                            QStringLiteral("float 15 0x00000001"), QStringLiteral("input 2 on")}),
                 qPrintable(rig.errorString()));
        rig.strip.open();
        QVERIFY(rig.poller->Timer1.isActive());
        rig.poller->Timer1.stop();
        QCOMPARE(testReadings().LinkParams[LinkOpenResult], 0);
        const int before = rig.meter.logLines().size();

        QVERIFY(runCycle(*rig.poller));

        QVERIFY(rig.meter.waitForLogLines(before + 8));
        QCOMPARE(requests(rig.meter.logLines().mid(before)), kCycle);
        auto expected = kMeterFixedFloats;
        uint32_t nan = 0x7fc01234u;
        uint32_t denormal = 1u;
        std::memcpy(&expected[9], &nan, 4);
        expected[14] = -std::numeric_limits<float>::infinity();
        std::memcpy(&expected[15], &denormal, 4);
        for (int i = 0; i < 16; ++i) {
            QVERIFY2(sameBits(testReadings().SampleValues[i], expected[i]), qPrintable(QString::number(i)));
            QVERIFY(sameBits(testReadings().LiveValues[i], expected[i]));
        }
        QCOMPARE(testReadings().LiveValues[25], 7310.0f);
        QCOMPARE(testReadings().LiveValues[21], 1.0f);
        QCOMPARE(testReadings().InputStates[0], 0);
        QVERIFY(testReadings().InputStates[1] != 0);
        QCOMPARE(testReadings().CoilStates[0], 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常"));
    }

    void loggerStoresGapsBeforeTheFirstPollAndAfterClose()
    {
        // The logger stores a sample every second whether the link is open or
        // not; only a sample with a reading since the one before holds values:
        // none before the first poll, the meter's readings, none after "关闭".
        ScopedFakeClock clock(QDateTime(QDate(2026, 12, 23), QTime(9, 0, 0)));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Redarur.db"));
        testReadings().LoggingActive = kFlagSet;
        mscom logger(testReadings(), path, testBoard().databaseSink());
        logger.Timer1.stop();
        MeterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));

        logger.loggerTick();
        rig.open();
        QVERIFY(runCycle(*rig.poller));
        clock->advanceSeconds(1);
        logger.loggerTick();
        rig.strip.close();
        QVERIFY(!rig.poller->Timer1.isActive());
        clock->advanceSeconds(1);
        logger.loggerTick();

        const QList<QVariantList> rows = rawQuery(path, QStringLiteral("SELECT * FROM pv_data ORDER BY w_id"));
        QCOMPARE(rows.size(), 3);
        for (int c = 0; c < 8; ++c) {
            QVERIFY(rows[0].value(3 + c).isNull());
            QCOMPARE(rows[1].value(3 + c).toFloat(), kMeterFixedFloats[size_t(c)]);
            QVERIFY(rows[2].value(3 + c).isNull());
        }
        // The live panel's tables keep the last reading all the same.
        QCOMPARE(testReadings().SampleValues[0], kMeterFixedFloats[0]);
    }

    void alarmCoilsFollowTheMeter()
    {
        MeterRig rig;
        // Alarm 2 on current, pick-up 40 % of the 10 A full scale: 5.25 A is above.
        QVERIFY2(rig.start({QStringLiteral("holding 4 2"), QStringLiteral("holding 5 4000"),
                            QStringLiteral("holding 6 3000")}),
                 qPrintable(rig.errorString()));
        rig.open();
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(testReadings().CoilStates[0], 0);
        QVERIFY(testReadings().CoilStates[1] != 0);
    }

    void ticksWhileACycleIsInFlightAreDroppedAndTheTablesChangeInOneGo()
    {
        MeterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        rig.open();
        testReadings().SampleValues[0] = -1.0f; // "previous cycle's" values
        testReadings().SampleValues[8] = -1.0f;
        const int before = rig.meter.logLines().size();
        QSignalSpy ended(rig.poller.get(), &Met1::cycleEnded);
        rig.poller->pollCycle();
        QVERIFY(rig.poller->cycleInProgress());
        // Ticks while the cycle is on the line, and what a display tick sees
        // meanwhile: the previous cycle's values, both blocks alike.
        std::vector<std::pair<float, float>> seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!rig.poller->cycleInProgress())
                    return true;
                rig.poller->pollCycle();
                seen.emplace_back(testReadings().SampleValues[0], testReadings().SampleValues[8]);
                return false;
            },
            20000));
        QCOMPARE(ended.size(), 1);
        for (const auto& [first, frequency] : seen) {
            QCOMPARE(first, -1.0f);
            QCOMPARE(frequency, -1.0f);
        }
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        QCOMPARE(testReadings().SampleValues[8], 50.0f);
        // A second cycle's requests would be in the log ahead of the marker.
        QVERIFY(rig.meter.markLog(1, 1));
        QCOMPARE(requests(rig.meter.logLines().mid(before)), kCycle + QStringList{MeterProcess::kLogMarker});
    }

    void closeStopsTheCyclesAndTheTablesKeepTheirValues()
    {
        MeterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        rig.strip.open();
        // The real timer runs the cycles.
        QTRY_VERIFY_WITH_TIMEOUT(rig.meter.logLines().size() >= 16, 20000);
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        rig.strip.close();
        QVERIFY(!rig.poller->Timer1.isActive());
        QVERIFY(!rig.strip.c.Command21->isEnabled());
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        // "关闭" does not wait for the line: a cycle on the line when it came
        // ends at its request under way, and its answers are not used.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.poller->cycleInProgress(), 20000);
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        const int after = rig.meter.logLines().size();
        // Three ticks of a timer with the poll interval, started after the poll
        // timer was stopped: a poll timer left running would have run cycles
        // meanwhile (even on a closed port, where none reaches the meter).
        QSignalSpy cycles(rig.poller.get(), &Met1::cycleEnded);
        QTimer witness;
        QSignalSpy ticks(&witness, &QTimer::timeout);
        witness.start(rig.poller->Timer1.interval());
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 30000);
        QCOMPARE(cycles.size(), 0);
        QCOMPARE(rig.meter.logLines().size(), after);
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        QCOMPARE(testReadings().SampleValues[8], 50.0f);
        // "打开" makes "7310设置" usable again.
        rig.strip.open();
        QVERIFY(rig.strip.c.Command21->isEnabled());
        QVERIFY(rig.poller->Timer1.isActive());
        rig.poller->Timer1.stop();
    }

    // "打开" does not wait for the line: "关闭" or another "打开" before its
    // answer leaves it without effect, and a cycle given meanwhile goes out
    // after it, on the line as the last press left it.
    void anOpenOvertakenBeforeItsAnswerCountsForNothing()
    {
        MeterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        QTemporaryDir dir;
        appOptions().ports[2] = dir.filePath(QStringLiteral("missing"));
        QSignalSpy opened(rig.strip.strip.get(), &ConnectionStrip::opened);

        QTest::mouseClick(rig.strip.c.Command9, Qt::LeftButton);
        QVERIFY(rig.strip.strip->opening());
        rig.strip.close();
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(opened.size(), 0);
        QVERIFY(!rig.poller->Timer1.isActive());
        QVERIFY(!rig.strip.c.Command21->isEnabled());
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        QCOMPARE(rig.meter.logLines().size(), 0);

        // Port 2 (no such device), then port 1 before the first answer: the
        // second answers alone, and a cycle given before it reads the meter.
        rig.strip.c.Combo1->setCurrentIndex(1);
        QTest::mouseClick(rig.strip.c.Command9, Qt::LeftButton);
        rig.strip.c.Combo1->setCurrentIndex(0);
        QTest::mouseClick(rig.strip.c.Command9, Qt::LeftButton);
        rig.poller->pollCycle();
        QTRY_VERIFY(!rig.strip.strip->opening());
        QVERIFY(rig.poller->Timer1.isActive());
        rig.poller->Timer1.stop();
        QVERIFY(runCycle(*rig.poller));
        // Every answer is in by now, the overtaken ones' too.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(testReadings().LinkParams[LinkOpenResult], 0);
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        QVERIFY2(testBoard().linkText().contains(QStringLiteral("通讯正常")), qPrintable(testBoard().linkText()));
        QCOMPARE(requests(rig.meter.logLines()), kCycle + kCycle);
    }

    void aChangedAddressTakesEffectAtTheNextOpen()
    {
        MeterRig rig({QStringLiteral("--fixed"), QStringLiteral("--slave"), QStringLiteral("5")});
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        rig.open();
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(testReadings().LinkParams[LinkSlave], 1);
        QCOMPARE(testReadings().SampleValues[0], 0.0f);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("从站1无应答")));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);

        rig.strip.c.Combo2->setCurrentIndex(4); // "5 " while the link is open
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(testReadings().SampleValues[0], 0.0f);
        QCOMPARE(rig.meter.logLines().size(), 0);

        rig.open();
        QCOMPARE(testReadings().LinkParams[LinkSlave], 5);
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常"));
    }

    void portTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("COM3") << QStringLiteral("COM3") << 0;
        QTest::newRow("blanks around 12") << QStringLiteral(" 12 ") << 12;
        QTest::newRow("3.5") << QStringLiteral("3.5") << 4;
        QTest::newRow("2.5") << QStringLiteral("2.5") << 2;
        QTest::newRow("list entry") << QStringLiteral("7 ") << 7;
    }
    void portTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QTemporaryDir dir;
        for (int n = 1; n <= 20; ++n) // no real serial device is touched
            appOptions().ports[n] = dir.filePath(QStringLiteral("missing%1").arg(n));
        Met1 poller(testReadings(), testLink);
        Strip strip(&poller);
        testReadings().LinkParams[LinkPort] = 99;
        strip.c.Combo1->setEditText(text);
        strip.open();
        poller.Timer1.stop();
        QCOMPARE(testReadings().LinkParams[LinkPort], port);
        QVERIFY(testReadings().LinkParams[LinkOpenResult] < 0);
        const QString status = testBoard().linkText();
        if (port == 0) {
            QVERIFY2(status.contains(QStringLiteral("端口0无效")), qPrintable(status));
        } else {
            QVERIFY2(status.contains(QStringLiteral("未打开：设备不存在")), qPrintable(status));
            QVERIFY(strip.c.Combo1->toolTip().contains(dir.filePath(QStringLiteral("missing%1").arg(port))));
        }
        // The cycle goes on without a line: no crash, no readings.
        QVERIFY(runCycle(poller));
        QCOMPARE(testReadings().SampleValues[0], 0.0f);
    }

    void portTooltipShowsTheDevice()
    {
        appOptions().ports[2] = QStringLiteral("/dev/serial/by-id/usb-adapter-port0");
        Strip strip;
        QCOMPARE(strip.c.Combo1->toolTip(), QStringLiteral("端口1 = /dev/ttyUSB0"));
        strip.c.Combo1->setCurrentIndex(1);
        QCOMPARE(strip.c.Combo1->toolTip(), QStringLiteral("端口2 = /dev/serial/by-id/usb-adapter-port0"));
        strip.c.Combo1->setEditText(QStringLiteral("COM3"));
        QCOMPARE(strip.c.Combo1->toolTip(), QStringLiteral("无此端口"));
    }

    void defaultsOpenPortOneAndCoilMinusOneIsStored()
    {
        ScriptedLink scripted;
        setTestLink(&scripted);
        Met1 poller(testReadings(), testLink);
        Strip strip(&poller);
        // "关闭" before any "打开": close with port 0, "7310设置" disabled.
        strip.close();
        QCOMPARE(scripted.closes, QList<int32_t>{0});
        QVERIFY(!strip.c.Command21->isEnabled());
        strip.open();
        QCOMPARE(scripted.opens, (QList<QList<int32_t>>{{1, 1, 0}}));
        QCOMPARE(testReadings().LinkParams[LinkSlave], 1);
        QCOMPARE(testReadings().LinkParams[LinkOpenResult], 77);
        QVERIFY(strip.c.Command21->isEnabled());
        poller.Timer1.stop();
        QVERIFY(runCycle(poller));
        QCOMPARE(testReadings().CoilStates[0], -1);
        QCOMPARE(testReadings().CoilStates[1], -1);
        QCOMPARE(testReadings().InputStates[0], -1);
        // 19200 and even parity
        QTest::mouseClick(strip.c.Option1[2], Qt::LeftButton);
        QTest::mouseClick(strip.c.Option2[2], Qt::LeftButton);
        strip.open();
        QCOMPARE(scripted.opens.last(), (QList<int32_t>{1, 2, 2}));
        setTestLink(rtu.get());
    }

    void faultsKeepTheLastValues_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("silent") << QStringLiteral("silent 1") << QStringLiteral("从站1无应答");
        QTest::newRow("exceptions") << QStringLiteral("exception 1")
                                    << QStringLiteral("从站1应答异常(代码4：从站设备故障)");
        QTest::newRow("wrong function") << QStringLiteral("wrongfunction 1")
                                        << QStringLiteral("从站1应答有误(功能码不符)");
        QTest::newRow("garbage") << QStringLiteral("garbage 1") << QStringLiteral("从站1");
    }
    void faultsKeepTheLastValues()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        MeterRig rig;
        QVERIFY2(rig.start({QStringLiteral("input 1 on")}), qPrintable(rig.errorString()));
        rig.open();
        QVERIFY(runCycle(*rig.poller));
        const MeterTables good = testReadings();
        QVERIFY(good.InputStates[0] != 0);

        QVERIFY(rig.meter.command(fault));
        QVERIFY(runCycle(*rig.poller));
        QVERIFY(runCycle(*rig.poller));
        for (int i = 0; i < 16; ++i)
            QVERIFY(sameBits(testReadings().SampleValues[i], good.SampleValues[i]));
        QCOMPARE(testReadings().LiveValues[25], good.LiveValues[25]);
        QCOMPARE(testReadings().InputStates[0], good.InputStates[0]);
        QCOMPARE(testReadings().CoilStates[0], 0); // no false alarm
        QCOMPARE(testReadings().CoilStates[1], 0);
        const QString text = testBoard().linkText();
        QVERIFY2(text.contains(status), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("失败16次")), qPrintable(text));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);

        // The meter recovers: the late answers of before are not taken for new ones.
        QVERIFY(rig.meter.command(QStringLiteral("normal")));
        QVERIFY(rig.meter.command(QStringLiteral("float 0 230.25")));
        QVERIFY(runCycle(*rig.poller)); // at once: the link itself waits until the line has settled
        QCOMPARE(testReadings().SampleValues[0], 230.25f);
        QCOMPARE(testReadings().SampleValues[8], 50.0f);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常（累计失败16次）"));
    }

    void anOpenDuringACycleEndsItUnused()
    {
        MeterRig rig({QStringLiteral("--fixed"), QStringLiteral("--slave"), QStringLiteral("5")});
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        rig.open(); // slave 1, which does not answer
        QVERIFY(runCycle(*rig.poller));
        const int failures = rtu->status().failures;
        QCOMPARE(failures, 8);
        QSignalSpy ended(rig.poller.get(), &Met1::cycleEnded);
        rig.poller->pollCycle();
        // "打开" with slave 5 while the cycle waits for slave 1: the cycle
        // ends before its next request, its failures neither used nor counted.
        rig.strip.c.Combo2->setCurrentIndex(4);
        rig.open();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QVERIFY(!rig.poller->cycleInProgress());
        QCOMPARE(testReadings().SampleValues[0], 0.0f);
        QVERIFY(testReadings().quantityReads == 0);
        QVERIFY2(rtu->status().failures == 0, qPrintable(testBoard().linkText())); // the open starts the count afresh
        QVERIFY(runCycle(*rig.poller));
        QCOMPARE(testReadings().SampleValues[0], 220.5f);
        QCOMPARE(testReadings().SampleValues[8], 50.0f);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常"));
        QVERIFY(rig.meter.markLog(1, 5));
        QCOMPARE(requests(rig.meter.logLines()), kCycle + QStringList{MeterProcess::kLogMarker});
    }

    void pollerDestroyedWhileItsRequestWaitsIsNotTouched()
    {
        MeterRig rig;
        QVERIFY2(rig.start({QStringLiteral("silent 1")}), qPrintable(rig.errorString()));
        rig.open();
        rig.poller->pollCycle();
        // The first request waits for its answer on the line meanwhile.
        QVERIFY(rig.meter.waitForLogLines(1));
        rig.poller.reset();
        QVERIFY(rig.meter.markLog(1, 1)); // the marker, too, gets no answer
        QCOMPARE(requests(rig.meter.logLines()), (QStringList{kCycle[0], MeterProcess::kLogMarker}));
    }

    void pollerDestroyedDuringACycleIsNotTouched()
    {
        MeterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.errorString()));
        rig.open();
        const int before = rig.meter.logLines().size();
        testReadings().SampleValues[0] = -1.0f;
        rig.poller->pollCycle();
        rig.poller.reset();
        // The cycle ends before its next request; its answers go nowhere.
        QVERIFY(rig.meter.markLog(1, 1));
        const QStringList made = requests(rig.meter.logLines().mid(before));
        QCOMPARE(made.last(), MeterProcess::kLogMarker);
        QVERIFY2(made.size() <= kCycle.size(), qPrintable(made.join(u'/')));
        QCOMPARE(made.mid(0, made.size() - 1), kCycle.mid(0, made.size() - 1));
        QCoreApplication::processEvents();
        QCOMPARE(testReadings().SampleValues[0], -1.0f);
    }
};

QTEST_MAIN(TestPoll)
#include "test_poll.moc"
