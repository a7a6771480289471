// SPDX-License-Identifier: MIT
// The serial link: its pure rules, and LibmodbusLink against the simulated meter on
// a pseudo-terminal.
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "app/options.h"
#include "app/startup.h"
#include "core/status_board.h"
#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "link/libmodbus_link.h"
#include "link/link_rules.h"

// Checks run in two layers: data-driven slots call the pure functions on floats, ports, timeouts
// and texts, while the others drive a real link and compare what it returns with the text on the
// shared board and the request log of a meter process. Such a test starts the meter, sets its
// behaviour by command, builds a link on the board and opens port 1 through openOn(). That order
// matters, because the port map must hold the meter's path before the port is opened. Options and
// board are shared by the whole process and are put back before each test.
class TestLink : public QObject {
    Q_OBJECT

    // Opens port 1 mapped to the meter's link.
    static bool openOn(LibmodbusLink& link, const MeterProcess& meter)
    {
        // The path goes into the map first, since opening looks the device up by port number. Baud
        // code 1 and parity code 0 follow, and 0 is the success result, so failure comes back as
        // false for the caller's QVERIFY.
        appOptions().ports[1] = meter.linkPath();
        return link.OpenPort_Modbus(1, 1, 0) == 0;
    }

private slots:
    void init()
    {
        // QtTest calls init() before each test function and each of its data rows. Without the
        // reset, a port mapped to an earlier test's meter or a status text left on the board could
        // decide the next test.
        appOptions() = AppOptions{};
        testBoard().resetForTest();
    }

    void floatsTravelHighWordFirstBitForBit_data()
    {
        QTest::addColumn<uint32_t>("bits");
        // 220.5 is 0x435C8000, so the high word is 0x435C and the low word 0x8000. Both halves are
        // non-zero and differ, so swapped words show up here.
        QTest::newRow("220.5") << 0x435C8000u;
        QTest::newRow("-0") << 0x80000000u;
        QTest::newRow("NaN payload") << 0x7FC01234u;
        QTest::newRow("signalling NaN") << 0x7F800001u;
        QTest::newRow("-inf") << 0xFF800000u;
        QTest::newRow("denormal") << 0x00000001u;
    }
    void floatsTravelHighWordFirstBitForBit()
    {
        QFETCH(uint32_t, bits);
        float f = 0;
        // The bits are copied, not converted, so the float holds exactly the pattern of the row,
        // NaN payloads included.
        std::memcpy(&f, &bits, 4);
        uint16_t high = 0, low = 0;
        encodeFloat(f, high, low);
        QCOMPARE(high, static_cast<uint16_t>(bits >> 16));
        QCOMPARE(low, static_cast<uint16_t>(bits & 0xFFFF));
        const float back = decodeFloat(high, low);
        // Compared as bytes because == would not do: a NaN differs from itself, and -0 equals 0,
        // which would hide a lost sign.
        QCOMPARE(std::memcmp(&back, &bits, 4), 0);
    }

    void portMapAndSettings()
    {
        // Only port 3 is mapped. The others fall back to ttyUSB with the port number less one, so
        // port 20 gives ttyUSB19, and numbers below 1 give an empty name.
        QMap<int, QString> map{{3, QStringLiteral("/dev/serial/by-id/usb-x")}};
        QCOMPARE(deviceForPortNumber(1, map), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(deviceForPortNumber(3, map), QStringLiteral("/dev/serial/by-id/usb-x"));
        QCOMPARE(deviceForPortNumber(20, map), QStringLiteral("/dev/ttyUSB19"));
        QVERIFY(deviceForPortNumber(0, map).isEmpty());
        QVERIFY(deviceForPortNumber(-4, map).isEmpty());
        QCOMPARE(baudForCode(0), 4800);
        QCOMPARE(baudForCode(2), 19200);
        // An unknown code gives a value no real setting has, 0 for baud and '\0' for parity, so a
        // caller can tell it from a valid result.
        QCOMPARE(baudForCode(3), 0);
        QCOMPARE(parityForCode(1), 'O');
        QCOMPARE(parityForCode(2), 'E');
        QCOMPARE(parityForCode(-1), '\0');
    }

    void timeoutsCoverTheLongestAnswerAndTheMeterDelay_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::newRow("4800 even") << 4800 << 'E';
        QTest::newRow("9600 none") << 9600 << 'N';
        QTest::newRow("19200 odd") << 19200 << 'O';
    }
    void timeoutsCoverTheLongestAnswerAndTheMeterDelay()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        const LinkTimeouts t = timeoutsFor(baud, parity);
        // Microseconds per character: 10 bits without parity, 11 with it. At 9600 none that is
        // about 1042, so 45 characters take 46.9 ms and the response timeout must lie between
        // 106.9 and 206.9 ms. The late-answer tests further down pick their delays to fall on
        // either side of that range.
        const double charUs = (parity == 'N' ? 10.0 : 11.0) * 1e6 / baud;
        // request (8) + answer of sixteen registers (37) + 60 ms delay
        QVERIFY(t.responseUs > 45 * charUs + 60000);
        QVERIFY(t.responseUs < 45 * charUs + 60000 + 100000); // but not much more
        // Modbus RTU ends a frame with 3.5 characters of silence, so a gap shorter than that
        // inside an answer must not count as its end.
        QVERIFY(t.byteUs > 3.5 * charUs);
        // slower lines wait longer
        QVERIFY(timeoutsFor(4800, 'E').responseUs > timeoutsFor(19200, 'N').responseUs);
    }

    void statusTexts_data()
    {
        // The condition travels as an int, and the test casts it back to LinkCondition.
        QTest::addColumn<int>("condition");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed") << int(LinkCondition::Closed) << 0 << QStringLiteral("端口已关闭");
        // For a failed opening the errno value picks the reason in the text: ENOENT, EACCES and
        // EBUSY each have their own wording.
        QTest::newRow("not found") << int(LinkCondition::OpenFailed) << ENOENT
                                   << QStringLiteral("端口1(/dev/ttyUSB0)未打开：设备不存在");
        QTest::newRow("permission") << int(LinkCondition::OpenFailed) << EACCES
                                    << QStringLiteral("端口1(/dev/ttyUSB0)未打开：权限不足，请将用户加入 dialout 组");
        QTest::newRow("busy") << int(LinkCondition::OpenFailed) << EBUSY
                              << QStringLiteral("端口1(/dev/ttyUSB0)未打开：设备忙");
        QTest::newRow("answering") << int(LinkCondition::Answering) << 0 << QStringLiteral("通讯正常（累计失败3次）");
        QTest::newRow("no answer") << int(LinkCondition::NoAnswer) << 0 << QStringLiteral("从站1无应答，失败3次");
        QTest::newRow("lost") << int(LinkCondition::Lost) << 0
                              << QStringLiteral("端口1(/dev/ttyUSB0)已断开，等待重新接入，失败3次");
    }
    void statusTexts()
    {
        QFETCH(int, condition);
        QFETCH(int, error);
        QFETCH(QString, text);
        LinkStatus s;
        s.condition = static_cast<LinkCondition>(condition);
        s.port = 1;
        s.device = QStringLiteral("/dev/ttyUSB0");
        s.slave = 1;
        s.errorCode = error;
        // Each row is formatted with 3 failures. The closed and open-failed texts must leave the
        // count out, while the other three show it.
        s.failures = 3;
        QCOMPARE(linkStatusText(s), text);
    }

    void longDeviceNamesAreShortenedAtTheFront()
    {
        const QString id = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        const QString shortened = shortDevice(id);
        // The 62 characters of the id shrink to 28 in all. The tail survives because it holds the
        // serial number and interface, which tell two adapters of the same kind apart; a short
        // name passes unchanged.
        QCOMPARE(shortened.size(), 28);
        QVERIFY(shortened.endsWith(QStringLiteral("A50285BI-if00-port0")));
        QCOMPARE(shortDevice(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    }

    void openFailsOnAMissingDevice()
    {
        QTemporaryDir dir;
        // The temporary directory is new and empty, so the path is sure not to exist, whatever
        // devices the machine has.
        appOptions().ports[2] = dir.filePath(QStringLiteral("nothing"));
        LibmodbusLink link(programLinkSetup(testBoard()));
        // Failed openings return a negated errno value, here for the missing device and below for
        // the bad baud code.
        QCOMPARE(link.OpenPort_Modbus(2, 1, 0), -ENOENT);
        QVERIFY(testBoard().linkText().endsWith(QStringLiteral("未打开：设备不存在")));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);
        // Distinct values in the buffer show that a read without an open line leaves the caller's
        // data alone, to the last element.
        float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        link.Get_3X_DR8(2, 1, 1, buf);
        QCOMPARE(buf[7], 8.0f);
        QCOMPARE(link.Get_0X_Bit1(2, 1, 1), 0);
        QCOMPARE(link.Set_4X_D1(2, 1, 2, 100), ModbusLink::kNotWritten);
        QCOMPARE(link.OpenPort_Modbus(1, 7, 0), -EINVAL); // no such baud code
    }

    void writesAndBlockReads()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 5000), 0);
        // outside the meter's limits: refused with exception 3, reported -8888
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 12001), ModbusLink::kNotWritten);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("应答异常(代码3)")));
        // cannot be held in 16 bits: not sent at all
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 70000), ModbusLink::kNotWritten);
        // As an unsigned 16-bit register, -5 becomes 65536 - 5 = 65531, the value the log shows.
        QCOMPARE(link.Set_4X_D1(1, 1, 15, -5), ModbusLink::kNotWritten); // sent as 65531, refused
        int32_t regs[8] = {};
        QCOMPARE(link.Get_4X_D8(1, 1, 1, regs), 0);
        // The block starts at register 1, so regs[1] is register 2. It still holds 5000, so the
        // refused 12001 changed nothing.
        QCOMPARE(regs[1], 5000);
        QCOMPARE(regs[6], 1);
        // The log comes from another process and may lag behind the answers, so the test waits for
        // its lines before comparing. Each line gives function code, address, register count,
        // outcome and, for writes, the value.
        QVERIFY(meter.waitForLogLines(4));
        const QStringList log = meter.logLines();
        QCOMPARE(log.mid(0, 4), (QStringList{QStringLiteral("6 2 1 ok 5000"), QStringLiteral("6 2 1 ex3 12001"),
                                             QStringLiteral("6 15 1 ex3 65531"), QStringLiteral("3 1 8 ok")}));
    }

    void oneLineAtATimeAndNoRequestToAnImpossibleSlave()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        // The result is 0, not 7310: the last value belongs to slave 1, and slave 300 has none.
        QCOMPARE(link.Get_3X_D1(1, 300, 201), 0); // no such slave address: nothing sent
        QCOMPARE(testBoard().linkText(), QStringLiteral("模块地址300无效(1～247)"));
        // Opening port 2 closes the line of port 1.
        appOptions().ports[2] = meter.linkPath();
        QCOMPARE(link.OpenPort_Modbus(2, 1, 0), 0);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310); // port 1: last value, nothing sent
        // Closing a port that is not the open one returns -1 and must leave port 2 working, which
        // the next read proves.
        QCOMPARE(link.ClosePort_Modbus(1), -1);    // not the open port: left open
        QCOMPARE(link.Get_4X_D1(2, 1, 1021), 1);
        // Two lines for the whole test: the read for slave 300 and the second read on port 1 left
        // no trace at the meter.
        QCOMPARE(meter.logLines(), (QStringList{QStringLiteral("4 201 1 ok"), QStringLiteral("3 1021 1 ok")}));
    }

    void failedReadsKeepTheLastGoodValues()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("input 1 on")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_1X_Bit1(1, 1, 1), 1);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        // Both points were read once before the meter goes silent, so the link has values to fall
        // back on.
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        QCOMPARE(link.Get_1X_Bit1(1, 1, 1), 1);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        QCOMPARE(link.Get_0X_Bit1(1, 1, 1), 0); // never read: 0, not an alarm
        int32_t regs[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        QCOMPARE(link.Get_4X_D8(1, 1, 1, regs), -1);
        QCOMPARE(regs[0], 9);
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 100), ModbusLink::kNotWritten);
        // One failure for each call made during the silence: three single reads, the block read
        // and the write.
        QCOMPARE(link.status().failures, 5);
        // a point of the meter that does not exist answers exception 2
        QVERIFY(meter.command(QStringLiteral("normal")));
        QCOMPARE(link.Get_4X_D1(1, 1, 500), 0);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("代码2")));
    }

    void theEventLoopRunsWhileTheMeterIsSilent()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        bool ran = false;
        // Nothing else here runs events between this line and the check, so the timer can fire
        // only from inside the read.
        QTimer::singleShot(0, this, [&] { ran = true; });
        float buf[8] = {};
        link.Get_3X_DR8(1, 1, 1, buf);
        QVERIFY(ran); // handled while the call waited for its timeout
    }

    // Told to quit while a call waits (the window closing on a silent meter):
    // that call and the cycle's next ones still wait for their timeouts, and
    // sleep meanwhile instead of spinning on an event loop that returns at once.
    void aQuitDuringAWaitIsWaitedOutAsleep()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        // CPU time of this thread alone, so the work of the meter process does not count.
        const auto threadCpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        QElapsedTimer wall;
        double cpuAtQuit = 0;
        qint64 wallAtQuit = 0;
        double cpuAfterQuit = -1;
        qint64 wallAfterQuit = 0;
        float first = 0;
        int32_t second = -1;
        QTimer::singleShot(0, this, [&] {
            // Set before the read starts and due after 20 ms, well inside the timeout of at least
            // 106.9 ms, so the exit falls in the middle of the first call's wait.
            QTimer::singleShot(20, this, [&] {
                cpuAtQuit = threadCpuMs();
                wallAtQuit = wall.elapsed();
                QCoreApplication::exit(0);
            });
            wall.start();
            float buf[8] = {};
            first = link.Get_3X_DR8(1, 1, 1, buf);
            second = link.Get_3X_D1(1, 1, 201);
            cpuAfterQuit = threadCpuMs() - cpuAtQuit;
            wallAfterQuit = wall.elapsed() - wallAtQuit;
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(first, -1.0f);
        QCOMPARE(second, 0);
        QCOMPARE(link.status().failures, 2);
        // The second call starts after the exit, so at least its one full timeout must lie in the
        // measured span. Returning at once would make it far shorter.
        QVERIFY2(wallAfterQuit >= timeoutsFor(9600, 'N').responseUs / 1000, qPrintable(QString::number(wallAfterQuit)));
        // A spinning wait would use nearly as much CPU as wall time; a sleeping one stays far
        // below a quarter. The starting value of -1 fails the check if the measurement was not
        // reached.
        QVERIFY2(cpuAfterQuit >= 0 && cpuAfterQuit < 0.25 * double(wallAfterQuit),
                 qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpuAfterQuit).arg(wallAfterQuit)));
    }

    void aCallMadeDuringAWaitGoesOutAfterIt()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("late 1 40"))); // every answer takes a while
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        int inner = -1;
        // Fires while the read below waits for its answer, so this call is made from within
        // another one. The line carries one request at a time, so it must not go out between that
        // request and its answer.
        QTimer::singleShot(0, this, [&] { inner = link.Get_3X_D1(1, 1, 201); });
        float buf[8] = {};
        link.Get_3X_DR8(1, 1, 17, buf);
        QCOMPARE(buf[0], 50.0f);
        // The inner result may arrive only after the outer call has returned, so events keep
        // running until it is there.
        QTRY_COMPARE(inner, 7310);
        QVERIFY(meter.waitForLogLines(2));
        QCOMPARE(meter.logLines().mid(0, 2),
                 (QStringList{QStringLiteral("4 17 16 late"), QStringLiteral("4 201 1 late")}));
    }

    void anAnswerThatComesTooLateIsNotTakenForTheNextOne()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Later than the timeout: every answer arrives while the link would
        // already be waiting for the next request of the same form.
        QVERIFY(meter.command(QStringLiteral("late 1 250")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        for (int i = 0; i < 8; ++i) {
            float buf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            // Both blocks are 16 registers long, and an RTU answer does not carry the start
            // address. An answer to block 1 would therefore pass as one to block 17, and the
            // alternation makes such a mix-up visible.
            link.Get_3X_DR8(1, 1, i % 2 ? 17 : 1, buf);
            QCOMPARE(buf[0], -1.0f); // failed, untouched: neither block's values
        }
        QCOMPARE(link.status().failures, 8);
    }

    void aMeterDelayUpToSixtyMillisecondsIsWaitedFor()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("holding 25 60"))); // the meter's communication delay
        QVERIFY(meter.command(QStringLiteral("late 1 20")));     // and the pty is not a wire
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        float buf[8] = {};
        for (int i = 0; i < 3; ++i)
            link.Get_3X_DR8(1, 1, 1, buf);
        QCOMPARE(buf[0], 220.5f);
        // The delays add up to 80 ms, below the 106.9 ms the timeout must exceed. The buffer shows
        // just the last good read, so the zero count is what covers all three.
        QCOMPARE(link.status().failures, 0);
    }

    void anUnpluggedLineComesBackByItself()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        meter.stop(); // the device disappears
        // The lost line shows on the board, not in the result: the caller still gets the last
        // value.
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        QVERIFY2(testBoard().linkText().contains(QStringLiteral("已断开")), qPrintable(testBoard().linkText()));
        QVERIFY(meter.start()); // plugged in again under the same name
        // A value other than the usual 220.5, so that a match can come only from the restarted
        // meter.
        QVERIFY(meter.command(QStringLiteral("float 0 231.5")));
        float buf[8] = {};
        // The comma expression makes a new read on each try. The port is not opened again here, so
        // the link has to find the device by itself.
        QTRY_VERIFY_WITH_TIMEOUT((link.Get_3X_DR8(1, 1, 1, buf), buf[0] == 231.5f), 10000);
        QVERIFY(testBoard().linkText().startsWith(QStringLiteral("通讯正常")));
        link.ClosePort_Modbus(1);
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310); // closed: nothing sent, last value
    }
};

// Provides a main() with a QCoreApplication, which the timers and exec() need, and works without a
// display.
QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
