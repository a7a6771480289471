// SPDX-License-Identifier: MIT
// Meters behind an Ethernet gateway: the real link over Modbus TCP on loopback
// against the simulated meter serving TCP. The poll cycle, a configuration
// write through the dialog, a gateway that drops the connection or goes away
// and comes back, and a gateway that is not there.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "app/startup.h"
#include "config/CONFIG1.h"
#include "config/config_dialog.h"
#include "core/meter_tables.h"
#include "core/status_board.h"
#include "fixtures/fixtures.h"
#include "fixtures/http_client.h"
#include "fixtures/launcher.h"
#include "fixtures/link_waits.h"
#include "fixtures/meter_process.h"
#include "fixtures/strip_rig.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"
#include "mainwin/connection_strip.h"
#include "station/Met1.h"
#include "tools/meter/meter_fixed_values.h"

using namespace Qt::StringLiterals;

namespace {

// Compares the stored bytes, since == is false for a NaN against itself. The poll test sends a NaN
// with a payload, and this also catches a changed payload.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every link text posted to the status board while it lives.
struct LinkTexts {
    // A text equal to the last one is not added again, so A A B A is kept as A B A: the changes in
    // order, not the number of signals.
    QStringList seen;
    // Kept for the destructor. The lambda captures this and is connected without a context object,
    // so Qt would not drop the connection by itself when the struct goes out of scope.
    QMetaObject::Connection connection;
    LinkTexts()
    {
        connection = QObject::connect(&testBoard(), &StatusBoard::changed, [this] {
            const QString t = testBoard().linkText();
            if (seen.isEmpty() || seen.last() != t)
                seen << t;
        });
    }
    ~LinkTexts() { QObject::disconnect(connection); }
    // Searches the whole history for a part of a text, so a state that later texts have already
    // replaced on the board is still found.
    bool any(const QString& part) const
    {
        return std::any_of(seen.begin(), seen.end(), [&](const QString& t) { return t.contains(part); });
    }
};

} // namespace

class TestLinkTcp : public QObject {
    Q_OBJECT
    std::unique_ptr<LibmodbusLink> rtu;

    // Opens port 1 on `address` as "打开" does.
    int openPort(const QString& address)
    {
        // The call below passes just the port number, so the address has to be in the options
        // before it. The result is 0 on success and a negative errno value on failure, such as
        // -ECONNREFUSED or -EINVAL.
        appOptions().ports[1] = address;
        testReadings().LinkParams[LinkPort] = 1;
        testReadings().LinkParams[LinkSlave] = 1;
        return rtu->OpenPort_Modbus(1, 1, 0);
    }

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

    // Invalid rows carry an empty host, port 0 and an empty text as fillers; the test returns
    // before it would compare them.
    void gatewayAddresses_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ipv4 and port") << u"tcp://127.0.0.1:1502"_s << true << u"127.0.0.1"_s << 1502
                                       << u"127.0.0.1:1502"_s;
        // Without a port the Modbus TCP port 502 is taken, and the shown text spells it out
        // although the input did not.
        QTest::newRow("default port") << u"tcp://gw-hall4"_s << true << u"gw-hall4"_s << 502 << u"gw-hall4:502"_s;
        // The scheme is matched regardless of case, and a single slash at the end is dropped.
        QTest::newRow("upper case scheme")
            << u"TCP://10.0.0.9:503/"_s << true << u"10.0.0.9"_s << 503 << u"10.0.0.9:503"_s;
        // The brackets are not part of the host; they come back in the shown text, where they keep
        // the address apart from the port.
        QTest::newRow("ipv6") << u"tcp://[fe80::1]:5020"_s << true << u"fe80::1"_s << 5020 << u"[fe80::1]:5020"_s;
        QTest::newRow("ipv6 default port") << u"tcp://[::1]"_s << true << u"::1"_s << 502 << u"[::1]:502"_s;
        // Ambiguous without brackets: ::1:502 is itself a complete IPv6 address, so the last group
        // cannot be told from a port.
        QTest::newRow("ipv6 without brackets") << u"tcp://::1:502"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("port 0") << u"tcp://host:0"_s << false << u""_s << 0 << u""_s;
        // One past 65535, the largest 16-bit port; together with the row above it fixes the range
        // as 1 to 65535.
        QTest::newRow("port too big") << u"tcp://host:65536"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("port not a number") << u"tcp://host:50a"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("empty port") << u"tcp://host:"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("no host") << u"tcp://:502"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("unclosed bracket") << u"tcp://[::1:502"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("a path") << u"tcp://host/x:502"_s << false << u""_s << 0 << u""_s;
        QTest::newRow("serial device") << u"/dev/ttyUSB0"_s << false << u""_s << 0 << u""_s;
    }
    void gatewayAddresses()
    {
        QFETCH(QString, device);
        QFETCH(bool, valid);
        const auto a = parseTcpAddress(device);
        QCOMPARE(a.has_value(), valid);
        // An invalid address has no value, so the dereferences below must not be reached.
        if (!valid)
            return;
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, shown);
        QCOMPARE(a->host, host);
        QCOMPARE(a->port, port);
        QCOMPARE(tcpAddressText(*a), shown);
    }

    void gatewayStatusTexts_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("reconnects");
        QTest::addColumn<QString>("text");
        // The condition travels as an int column and is cast back in the test.
        const auto c = [](LinkCondition x) { return int(x); };
        QTest::newRow("refused") << c(LinkCondition::OpenFailed) << ECONNREFUSED << 0
                                 << u"网关127.0.0.1:1502无法连接：连接被拒绝"_s;
        QTest::newRow("unreachable") << c(LinkCondition::OpenFailed) << ENETUNREACH << 0
                                     << u"网关127.0.0.1:1502无法连接：网络不可达"_s;
        QTest::newRow("no route") << c(LinkCondition::OpenFailed) << EHOSTUNREACH << 0
                                  << u"网关127.0.0.1:1502无法连接：主机不可达"_s;
        QTest::newRow("timed out") << c(LinkCondition::OpenFailed) << ETIMEDOUT << 0
                                   << u"网关127.0.0.1:1502无法连接：连接超时"_s;
        // A failed name lookup has no errno of its own here; this constant takes the place of one
        // in the same errorCode field.
        QTest::newRow("host not found") << c(LinkCondition::OpenFailed) << kHostNotFound << 0
                                        << u"网关127.0.0.1:1502无法连接：找不到主机"_s;
        // The test sets failures to 2 for all rows, so this one also shows that the text for a
        // fresh connection leaves the count out.
        QTest::newRow("opened") << c(LinkCondition::Opened) << 0 << 0 << u"网关127.0.0.1:1502已连接，等待应答"_s;
        QTest::newRow("dropped") << c(LinkCondition::Lost) << 0 << 0
                                 << u"网关127.0.0.1:1502连接已断开，正在重新连接，失败2次"_s;
        QTest::newRow("answering again") << c(LinkCondition::Answering) << 0 << 1
                                         << u"通讯正常（累计失败2次，重新连接1次）"_s;
        // Modbus exceptions 11 and 10 come from the gateway, not the meter: 11 means the target
        // did not respond, 10 that no path to it is available. The text therefore names the
        // gateway as the source.
        QTest::newRow("target silent") << c(LinkCondition::Exception) << 11 << 0 << u"从站1无应答(网关报告)，失败2次"_s;
        QTest::newRow("no path") << c(LinkCondition::Exception) << 10 << 0 << u"网关无通往从站1的路径，失败2次"_s;
    }
    void gatewayStatusTexts()
    {
        QFETCH(int, condition);
        QFETCH(int, error);
        QFETCH(int, reconnects);
        QFETCH(QString, text);
        LinkStatus s;
        s.condition = static_cast<LinkCondition>(condition);
        s.port = 1;
        s.device = QStringLiteral("tcp://127.0.0.1:1502");
        s.slave = 1;
        s.errorCode = error;
        s.failures = 2;
        s.reconnects = reconnects;
        QCOMPARE(linkStatusText(s), text);
    }

    void aPollCycleOverTcp()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("float 9 0x7fc01234"))); // a NaN payload must pass unchanged
        QVERIFY(meter.command(QStringLiteral("input 2 on")));
        appOptions().ports[1] = meter.tcpAddress();
        Met1 poller(testReadings(), testLink);
        Strip strip(&poller);
        QCOMPARE(strip.c.Combo1->toolTip(), QStringLiteral("端口1 = %1（Modbus TCP 网关）").arg(meter.tcpAddress()));
        strip.open();
        poller.Timer1.stop();
        QCOMPARE(testReadings().LinkParams[LinkOpenResult], 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("网关127.0.0.1:%1已连接，等待应答").arg(meter.tcpPort()));
        const int before = meter.logLines().size();

        QVERIFY(runCycle(poller));

        QVERIFY(meter.waitForLogLines(before + 8));
        QStringList requests;
        for (const QString& l : meter.logLines().mid(before))
            requests << l;
        QCOMPARE(requests, (QStringList{"4 1 16 ok", "4 17 16 ok", "4 201 1 ok", "3 1021 1 ok", "2 1 1 ok", "2 2 1 ok",
                                        "1 1 1 ok", "1 2 1 ok"}));
        auto expected = kMeterFixedFloats;
        const uint32_t nan = 0x7fc01234u;
        std::memcpy(&expected[9], &nan, 4);
        for (int i = 0; i < 16; ++i)
            QVERIFY2(sameBits(testReadings().SampleValues[i], expected[i]), qPrintable(QString::number(i)));
        QCOMPARE(testReadings().LiveValues[25], 7310.0f);
        QCOMPARE(testReadings().LiveValues[21], 1.0f);
        QCOMPARE(testReadings().InputStates[0], 0);
        QVERIFY(testReadings().InputStates[1] != 0);
        QCOMPARE(testReadings().CoilStates[0], 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常"));
    }

    void aConfigurationWriteOverTcp()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QCOMPARE(openPort(meter.tcpAddress()), 0);
        QWidget main;
        testLauncher() = std::make_unique<ConfigLauncher>(&main, testReadings(), *rtu);
        main.show();
        testLauncher()->open(1);
        ConfigDialog* d = testLauncher()->config1();
        QVERIFY(d);
        d->Timer1().stop();
        QVERIFY(readBackNow(d));
        const qsizetype mark = meter.logLines().size();
        // Row 1: the pick-up value of the alarm, in hundredths of a percent.
        d->D_4wT(1)->clear();
        QTest::keyClicks(d->D_4wT(1), QStringLiteral("12000"));
        QTest::mouseClick(d->Command3(1), Qt::LeftButton);
        QVERIFY(dialogAnswered(d));
        QVERIFY(readBackNow(d));
        QVERIFY(meter.waitForLogLines(int(mark) + 5));
        QVERIFY2(meter.logLines().mid(mark).contains(QStringLiteral("6 2 1 ok 12000")),
                 qPrintable(meter.logLines().mid(mark).join(u'/')));
        QCOMPARE(d->D_4WRW(1)->text(), QStringLiteral("120"));
        int32_t regs[8] = {};
        QCOMPARE(rtu->Get_4X_D8(1, 1, 1, regs), 0);
        QCOMPARE(regs[1], 12000);
        delete testLauncher()->config1();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testLauncher().reset();
    }

    void otherUnitIdsAndASilentMeterBehindTheGateway()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QCOMPARE(openPort(meter.tcpAddress()), 0);
        QCOMPARE(rtu->Get_3X_D1(1, 1, 201), 7310);
        // No meter with unit id 5 behind this gateway.
        QCOMPARE(rtu->Get_3X_D1(1, 5, 201), 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("从站5无应答(网关报告)，失败1次"));
        // The meter falls silent: the request times out, nothing mixes up afterwards.
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        // The -1 fill marks the buffer as untouched: a failed read must leave it as it was.
        float buf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        rtu->Get_3X_DR8(1, 1, 1, buf);
        QCOMPARE(buf[0], -1.0f);
        QCOMPARE(testBoard().linkText(), QStringLiteral("从站1无应答，失败2次"));
        // This request goes unanswered too: the count is 2 before it and 4 after the next read.
        // The 7310 is the value read earlier from the same unit and register, which the link gives
        // back when a read fails; unit 5 had none and gave 0.
        QCOMPARE(rtu->Get_3X_D1(1, 1, 201), 7310);
        QCOMPARE(rtu->status().reconnects, 0);
        // Silent three times in a row: the connection is set up afresh.
        QCOMPARE(rtu->Get_4X_D1(1, 1, 1021), 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("从站1无应答，失败4次"));
        QVERIFY(meter.command(QStringLiteral("normal")));
        // Asks for the other block first. A late answer to the unanswered request for register 1
        // would show up as 220.5 instead of 50.
        rtu->Get_3X_DR8(1, 1, 17, buf);
        QCOMPARE(buf[0], 50.0f);
        rtu->Get_3X_DR8(1, 1, 1, buf);
        QCOMPARE(buf[0], 220.5f);
        QCOMPARE(rtu->status().reconnects, 1);
        QCOMPARE(testBoard().linkText(), QStringLiteral("通讯正常（累计失败4次，重新连接1次）"));
        // Garbage instead of answers never becomes a reading, and the link recovers.
        QVERIFY(meter.command(QStringLiteral("garbage 1")));
        for (int i = 0; i < 4; ++i) {
            float junk[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            // The start register alternates between 1 and 17, so both float blocks are tried
            // against garbage.
            rtu->Get_3X_DR8(1, 1, 1 + 16 * (i % 2), junk);
            QCOMPARE(junk[0], -1.0f);
        }
        QVERIFY(meter.command(QStringLiteral("normal")));
        // The comma expression sends a new read on each try. buf[0] still holds 220.5 from before
        // the garbage, so 50 can only come from a fresh answer.
        QTRY_VERIFY_WITH_TIMEOUT((rtu->Get_3X_DR8(1, 1, 17, buf), buf[0] == 50.0f && buf[1] == 0.96875f), 10000);
        rtu->Get_3X_DR8(1, 1, 1, buf);
        QCOMPARE(buf[0], 220.5f);
    }

    void anIpv6Gateway()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        if (!meter.startTcp(0, QStringLiteral("::1")))
            QSKIP("no IPv6 loopback on this machine");
        QVERIFY(meter.tcpAddress().startsWith(QStringLiteral("tcp://[::1]:")));
        QCOMPARE(openPort(meter.tcpAddress()), 0);
        QCOMPARE(testBoard().linkText(), QStringLiteral("网关[::1]:%1已连接，等待应答").arg(meter.tcpPort()));
        QCOMPARE(rtu->Get_3X_D1(1, 1, 201), 7310);
    }

    void theGatewayDropsTheConnectionAndComesBack()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QCOMPARE(openPort(meter.tcpAddress()), 0);
        Met1 poller(testReadings(), testLink);
        QVERIFY(runCycle(poller));
        QCOMPARE(testReadings().SampleValues[0], 220.5f);

        // The gateway closes the connection: the link notices, connects again
        // by itself and the polling goes on with fresh values.
        LinkTexts texts;
        QVERIFY(meter.command(QStringLiteral("drop")));
        QVERIFY(meter.command(QStringLiteral("float 0 231.5")));
        QTRY_VERIFY_WITH_TIMEOUT((poller.pollCycle(), testReadings().SampleValues[0] == 231.5f), 15000);
        QVERIFY(rtu->status().reconnects >= 1);
        QVERIFY2(texts.any(QStringLiteral("重新连接")), qPrintable(texts.seen.join(u'/')));
        QVERIFY(runCycle(poller));
        QVERIFY2(testBoard().linkText().startsWith(QStringLiteral("通讯正常（")), qPrintable(testBoard().linkText()));

        // The gateway goes away altogether: reads fail, the values stay.
        meter.stop();
        testReadings().LiveValues[3] = testReadings().SampleValues[3] = -7.0f; // the reads must leave it
        QVERIFY(runCycle(poller));
        QCOMPARE(testReadings().SampleValues[0], 231.5f);
        QCOMPARE(testReadings().SampleValues[3], -7.0f);
        QCOMPARE(testReadings().LiveValues[25], 7310.0f);
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);
        QVERIFY2(testBoard().linkText().startsWith(
                     QStringLiteral("网关127.0.0.1:%1连接已断开，正在重新连接").arg(meter.tcpPort())),
                 qPrintable(testBoard().linkText()));

        // Back on the same port: the link finds it again by itself.
        const int reconnects = rtu->status().reconnects;
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("float 0 232.5")));
        QTRY_VERIFY_WITH_TIMEOUT((poller.pollCycle(), testReadings().SampleValues[0] == 232.5f), 15000);
        QCOMPARE(testReadings().SampleValues[3], 1234.5f);
        QCOMPARE(rtu->status().reconnects, reconnects + 1);
        QVERIFY(testBoard().linkText().startsWith(QStringLiteral("通讯正常（")));
    }

    void theGatewayClosesTheConnectionDuringARequest()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        QCOMPARE(openPort(meter.tcpAddress()), 0);
        QCOMPARE(rtu->Get_3X_D1(1, 1, 201), 7310);
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        // The request waits for its answer; meanwhile the gateway hangs up.
        bool dropped = false;
        // A zero timer fires once events are processed, which happens while the read below waits
        // for its answer. If the link blocked without handling events, dropped would still be
        // false after the read.
        QTimer::singleShot(0, this, [&] { dropped = meter.command(QStringLiteral("drop")); });
        float buf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        rtu->Get_3X_DR8(1, 1, 1, buf);
        QVERIFY(dropped);
        QCOMPARE(buf[0], -1.0f);
        // A hang-up during the wait is reported as a lost connection, not as a meter that gave no
        // answer.
        QCOMPARE(rtu->status().condition, LinkCondition::Lost);
        QVERIFY2(testBoard().linkText().contains(QStringLiteral("连接已断开，正在重新连接")),
                 qPrintable(testBoard().linkText()));
        QVERIFY(meter.command(QStringLiteral("normal")));
        QTRY_VERIFY_WITH_TIMEOUT((rtu->Get_3X_DR8(1, 1, 1, buf), buf[0] == 220.5f), 10000);
        QCOMPARE(rtu->status().reconnects, 1);
    }

    void nothingListening()
    {
        const int port = freeLoopbackPort();
        float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        QCOMPARE(openPort(QStringLiteral("tcp://127.0.0.1:%1").arg(port)), -ECONNREFUSED);
        QCOMPARE(testBoard().linkText(), QStringLiteral("网关127.0.0.1:%1无法连接：连接被拒绝").arg(port));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);
        QCOMPARE(rtu->Get_3X_DR8(1, 1, 1, buf), -1.0f);
        QCOMPARE(buf[7], 8.0f);
        QCOMPARE(rtu->Get_3X_D1(1, 1, 201), 0);
        QCOMPARE(rtu->Set_4X_D1(1, 1, 2, 100), ModbusLink::kNotWritten);
        testReadings().LiveValues[0] = testReadings().SampleValues[0] = 99.0f;
        Met1 poller(testReadings(), testLink);
        QVERIFY(runCycle(poller));
        QCOMPARE(testReadings().SampleValues[0], 99.0f);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("连接被拒绝")));

        // A malformed address is reported as such.
        QCOMPARE(openPort(QStringLiteral("tcp://[::1:502")), -EINVAL);
        QCOMPARE(testBoard().linkText(), QStringLiteral("网关[::1:502无法连接：地址无效，应为 tcp://主机:端口"));
    }
};

// The connection strip and the configuration dialog are widgets and need a full application
// object, which a GUI-less main would not create.
QTEST_MAIN(TestLinkTcp)
#include "test_link_tcp.moc"
