// SPDX-License-Identifier: MIT
// The simulated meter seen from a plain libmodbus master: its set-up limits,
// alarm relays, measurements, console and framing.
#include <QFile>
#include <QtTest>
#include <modbus.h>

#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "fixtures/pymodbus_peer.h"
#include "link/link_rules.h"

namespace {
// A libmodbus master on the meter's pseudo-terminal.
struct Master {
    // Stays null when the port could not be opened; tests check it before the first request.
    modbus_t* ctx = nullptr;
    explicit Master(const QString& device, int slave = 1)
    {
        ctx = modbus_new_rtu(device.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        modbus_set_slave(ctx, slave);
        // 0 s plus 300000 µs, so a request nobody answers fails after 0.3 s.
        modbus_set_response_timeout(ctx, 0, 300000);
        // On failure the context is freed here and set to null, which keeps the destructor from
        // closing and freeing it a second time.
        if (modbus_connect(ctx) != 0) {
            modbus_free(ctx);
            ctx = nullptr;
        }
    }
    ~Master()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    // 0 written, else the exception code (or -1 for no answer)
    int write(int reg, int value)
    {
        // Tests use register numbers that count from 1, the wire counts from 0: register 22 goes
        // out as address 21. The cast keeps the low 16 bits.
        if (modbus_write_register(ctx, reg - 1, static_cast<uint16_t>(value)) == 1)
            return 0;
        // libmodbus reports an exception answer as MODBUS_ENOBASE plus its code, so the
        // subtraction gives back the 3 of "exception 3". A timeout is an ordinary errno below that
        // base and becomes -1.
        return errno > MODBUS_ENOBASE ? errno - MODBUS_ENOBASE : -1;
    }
    int holding(int reg)
    {
        uint16_t v = 0;
        // -1 lies outside 0..65535, so a failed read cannot be taken for a register value.
        return modbus_read_registers(ctx, reg - 1, 1, &v) == 1 ? v : -1;
    }
    bool coil(int n)
    {
        uint8_t b = 0;
        modbus_read_bits(ctx, n - 1, 1, &b);
        return b != 0;
    }
    QList<float> floats()
    {
        uint16_t regs[32] = {};
        QList<float> out;
        // A failed or short read gives an empty list instead of sixteen zeros; callers use that as
        // the sign of no answer.
        if (modbus_read_input_registers(ctx, 0, 32, regs) != 32)
            return out;
        // Two registers make one float: float 8 comes from regs[16] and regs[17].
        for (int k = 0; k < 16; ++k)
            out << decodeFloat(regs[2 * k], regs[2 * k + 1]);
        return out;
    }
};
} // namespace

class TestMeter : public QObject {
    Q_OBJECT
private slots:
    void setupWritesAreCheckedAgainstTheLimits_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("exception");
        // The rows go in pairs around a limit: the last value accepted, then the first one refused
        // with exception 3.
        QTest::newRow("pick-up 12000") << 2 << 12000 << 0;
        QTest::newRow("pick-up 12001") << 2 << 12001 << 3;
        QTest::newRow("alarm type 3") << 1 << 3 << 0;
        QTest::newRow("alarm type 4") << 1 << 4 << 3;
        QTest::newRow("address 0") << 22 << 0 << 3;
        QTest::newRow("address 1") << 22 << 1 << 0;
        QTest::newRow("address 247") << 22 << 247 << 0;
        QTest::newRow("address 248") << 22 << 248 << 3;
        QTest::newRow("delay 60") << 25 << 60 << 0;
        QTest::newRow("delay 61") << 25 << 61 << 3;
        QTest::newRow("display mode 31") << 15 << 31 << 0;
        QTest::newRow("display mode 0") << 15 << 0 << 3;
        QTest::newRow("brightness 0") << 17 << 0 << 3;
        // 65536 - 5 = 65531: the register carries no sign, so the meter sees a large number and
        // refuses it.
        QTest::newRow("-5 as 16 bits") << 16 << 65531 << 3;
        // A register that cannot be written is refused by its address (exception 2), not by the
        // value (exception 3), even though the value here is a plain 0.
        QTest::newRow("register 28 is read only") << 28 << 0 << 2;
        QTest::newRow("register 1021 is read only") << 1021 << 0 << 2;
    }
    void setupWritesAreCheckedAgainstTheLimits()
    {
        QFETCH(int, reg);
        QFETCH(int, value);
        QFETCH(int, exception);
        MeterProcess meter;
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        Master m(meter.device());
        QVERIFY(m.ctx);
        // Read first, because a refused write must leave the register as it was.
        const int before = m.holding(reg);
        QCOMPARE(m.write(reg, value), exception);
        QCOMPARE(m.holding(reg), exception == 0 ? value : before);
        // Three requests make three lines: the read, the write, the read back. Index 1 below is
        // therefore the write; for pick-up 12001 it reads "6 2 1 ex3 12001".
        QVERIFY(meter.waitForLogLines(3));
        QCOMPARE(meter.logLines().at(1),
                 QStringLiteral("6 %1 1 %2 %3")
                     .arg(reg)
                     .arg(exception ? QStringLiteral("ex%1").arg(exception) : QStringLiteral("ok"))
                     .arg(value));
    }

    void alarmRelaysFollowTheSetupWithHysteresis()
    {
        // The current must hold still: the steps below move the thresholds around one steady
        // reading, so any change of the relay comes from the set-up.
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        Master m(meter.device());
        QVERIFY(m.ctx);
        QVERIFY(!m.coil(1)); // alarm type 0: no alarm
        // Current alarm; 5.25 A is 52.5 % of the 10 A full scale.
        QCOMPARE(m.write(2, 5000), 0);
        // Thresholds are in hundredths of a percent: pick-up 5000 is 50 %, release 4000 is 40 %,
        // and the reading stands at 5250.
        QCOMPARE(m.write(3, 4000), 0);
        // The type is written last, so the alarm starts with both thresholds in place; 5250 is
        // above 5000 and the relay closes.
        QCOMPARE(m.write(1, 2), 0);
        QVERIFY(m.coil(1));
        QVERIFY(!m.coil(2));
        QCOMPARE(m.write(2, 6000), 0); // 52.5 % between release and pick-up: stays on
        QCOMPARE(m.write(3, 5000), 0);
        QVERIFY(m.coil(1));
        QCOMPARE(m.write(3, 5300), 0); // below the release: off
        QVERIFY(!m.coil(1));
        // The same 5250 between 5000 and 6000 as in the step that stayed on. Only the relay's
        // earlier state differs, which is what hysteresis means.
        QCOMPARE(m.write(3, 5000), 0); // back in the band: stays off
        QVERIFY(!m.coil(1));
        QCOMPARE(m.write(1, 0), 0);
        QVERIFY(!m.coil(1));
    }

    void measurementsArePlausibleAndEnergyGrows()
    {
        MeterProcess meter;
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        Master m(meter.device());
        QVERIFY(m.ctx);
        const QList<float> a = m.floats();
        // Ends the test on a failed read, before the indexing below would run past an empty list.
        QCOMPARE(a.size(), 16);
        QVERIFY(a[0] > 215 && a[0] < 225);                       // voltage
        QVERIFY(a[1] > 4 && a[1] < 6);                           // current
        // The values come from one read, so they belong to the same moment and the product may
        // differ by 1 % at most.
        QVERIFY(qAbs(a[2] - a[0] * a[1] * a[9]) < 0.01f * a[2]); // power from them
        QVERIFY(a[8] > 49.9 && a[8] < 50.1);                     // frequency
        // transmitter 1: 4-20 mA over 0..100 % of the 250 V voltage full scale
        QVERIFY(qAbs(a[5] - (4 + 16 * a[0] / 250)) < 0.2f);
        // transmitter 2: 4-20 mA over 0..100 % of the 10 A current full scale
        QVERIFY(qAbs(a[6] - (4 + 16 * a[1] / 10)) < 0.1f);
        // Both energy counters integrate power: they grow as the meter's time goes on.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Read anew at each poll and compared with the first reading. The size check comes
                // first because a single failed read must not index an empty list.
                const QList<float> b = m.floats();
                return b.size() == 16 && b[3] > a[3] && b[4] > a[4];
            }(),
            10000);
    }

    void requestsForOtherSlavesDoNotUpsetTheFraming()
    {
        MeterProcess meter({QStringLiteral("--fixed"), QStringLiteral("--slave"), QStringLiteral("5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        {
            Master other(meter.device(), 1);
            // 20 ms instead of 300 ms: giving up early puts the next request on the line soon
            // after the last.
            modbus_set_response_timeout(other.ctx, 0, 20000);
            for (int i = 0; i < 10; ++i) // back to back, no quiet time between them
                QVERIFY(other.floats().isEmpty());
        }
        Master m(meter.device(), 5);
        const QList<float> f = m.floats();
        QCOMPARE(f.size(), 16);
        QCOMPARE(f[0], 220.5f);
        // The ten requests to address 1 left no line in the log; the single one is the read at
        // address 5.
        QCOMPARE(meter.logLines().size(), 1);
    }

    void servesASerialDevice()
    {
        PymodbusPeer line; // its line only: the simulated meter is the peer
        QVERIFY2(line.startLine(), qPrintable(line.errorString()));
        QProcess meter;
        // Errors go straight to the test's own stderr, so standard output holds just the line read
        // below.
        meter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        meter.start(binDir() + QStringLiteral("/vx7310-meter"),
                    {QStringLiteral("--device"), line.theirs(), QStringLiteral("--fixed"), QStringLiteral("--slave"),
                     QStringLiteral("3")});
        // The meter's first output is the sign that it is up; a request sent earlier could go
        // unanswered.
        QVERIFY(meter.waitForReadyRead(10000));
        QCOMPARE(meter.readLine().trimmed(), line.theirs().toLocal8Bit());
        Master m(line.ours(), 3);
        QVERIFY(m.ctx);
        // value(8) gives 0 for an empty list, so a missing answer fails the comparison instead of
        // indexing out of range.
        QCOMPARE(m.floats().value(8), 50.0f);
        meter.terminate();
        QVERIFY(meter.waitForFinished(10000));
    }

    void consoleAndControlFile()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QString answer;
        QVERIFY(!meter.command(QStringLiteral("silent 2"), &answer));
        QVERIFY(answer.startsWith(QStringLiteral("error")));
        // Floats are numbered 0 to 15, so 16 is the first index refused.
        QVERIFY(!meter.command(QStringLiteral("float 16 1"), &answer));
        QVERIFY(meter.command(QStringLiteral("stats"), &answer));
        QCOMPARE(answer, QStringLiteral("stats requests=0 writes=0"));
        Master m(meter.device());
        QCOMPARE(m.floats().value(0), 220.5f);
        QVERIFY(meter.command(QStringLiteral("stats"), &answer));
        // "4:1=1" is one request with function 4 starting at register 1. The refused commands
        // before it changed no count.
        QCOMPARE(answer, QStringLiteral("stats requests=1 writes=0 4:1=1"));
        meter.closeInput(); // the end of stdin does not stop the meter
        QCOMPARE(m.floats().value(0), 220.5f);
        // With stdin closed the control file is the way left to give commands. The meter takes
        // them up in its own time, hence the polling.
        meter.appendControl(QStringLiteral("silent 1"));
        QTRY_VERIFY_WITH_TIMEOUT(m.floats().isEmpty(), 5000);
        meter.appendControl(QStringLiteral("normal"));
        meter.appendControl(QStringLiteral("float 0 nan"));
        // An empty list would give 0, which is not NaN, so this passes only once the meter answers
        // again and the pinned value has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(std::isnan(m.floats().value(0)), 5000);
        QVERIFY(meter.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestMeter)
#include "test_meter.moc"
