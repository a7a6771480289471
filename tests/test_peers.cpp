// SPDX-License-Identifier: MIT
// Our link and our simulated meter against Modbus peers we did not write: a
// pymodbus RTU slave answers the poll cycle, and mbpoll reads the meter.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <cstring>

#include "app/startup.h"
#include "core/meter_tables.h"
#include "fixtures/fixtures.h"
#include "fixtures/link_waits.h"
#include "fixtures/meter_process.h"
#include "fixtures/pymodbus_peer.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/modbus_link.h"
#include "station/Met1.h"
#include "tools/meter/meter_fixed_values.h"

namespace {
// Reads "[N]: \tVALUE" lines of an mbpoll run into N -> VALUE.
QMap<int, QString> mbpollValues(const QString& output)
{
    // The caret with MultilineOption ties the match to the start of each line, so mbpoll's banner
    // and other text are passed over. Values stay text, and output with no such line gives an
    // empty map.
    QMap<int, QString> values;
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const auto m = it.next();
        values.insert(m.captured(1).toInt(), m.captured(2));
    }
    return values;
}
} // namespace

// Both tests speak RTU at slave address 1, once with our side as the master and once with the
// simulated meter as the slave.
class TestPeers : public QObject {
    Q_OBJECT
private slots:
    void pymodbusSlaveAnswersThePollCycle()
    {
        PymodbusPeer peer;
        QVERIFY2(peer.startLine(), qPrintable(peer.errorString()));
        // A NaN with a payload, minus infinity, a denormal and negative zero are among the
        // patterns, since a conversion on the way could change them unnoticed.
        const PymodbusPeer::Bits bits{0x435C8000, 0x40A80000, 0x44E1B99A, 0x4640E400, 0xC2C80000, 0x41880000,
                                      0x41000000, 0x42280000, 0x42480000, 0x7FC01234, 0xFF800000, 0x00000001,
                                      0x3F800000, 0x80000000, 0x477FE000, 0x3DCCCCCD};
        QVERIFY2(peer.startSlave(1, bits), qPrintable(peer.errorString()));

        // The tables are shared, and a reading left in LiveValues[25] could end the wait below
        // before the slave has answered.
        testReadings().resetForTest();
        appOptions().ports[1] = peer.ours();
        LibmodbusLink rtu(programLinkSetup(testBoard()));
        setTestLink(&rtu);
        QCOMPARE(rtu.OpenPort_Modbus(1, 1, 0), 0);
        // There is no connection strip here to store the port and slave on opening, so the test
        // fills them in for the poller. The slave must be the address given to startSlave.
        testReadings().LinkParams[LinkPort] = 1;
        testReadings().LinkParams[LinkSlave] = 1;
        Met1 poller(testReadings(), testLink);
        // The slave starts serving a little after it says ready.
        QTRY_VERIFY_WITH_TIMEOUT((poller.pollCycle(), testReadings().LiveValues[25] == 4242.0f), 20000);
        QVERIFY(runCycle(poller));
        // Bits are compared, not floats: a NaN never equals itself, and 0.0 equals -0.0.
        for (int i = 0; i < 16; ++i) {
            QVERIFY2(std::memcmp(&testReadings().SampleValues[i], &bits[i], 4) == 0, qPrintable(QString::number(i)));
            QVERIFY(std::memcmp(&testReadings().LiveValues[i], &bits[i], 4) == 0);
        }
        QCOMPARE(testReadings().LiveValues[21], 17.0f);
        // Inputs are off, on and coils on, off, so mixing up the two kinds or their order fails
        // here.
        QCOMPARE(testReadings().InputStates[0], 0);
        QVERIFY(testReadings().InputStates[1] != 0);
        QVERIFY(testReadings().CoilStates[0] != 0);
        QCOMPARE(testReadings().CoilStates[1], 0);
        QCOMPARE(rtu.status().condition, LinkCondition::Answering);
        // rtu is a local object, so the shared pointer to it is cleared before it goes out of
        // scope.
        setTestLink(nullptr);
    }

    void mbpollReadsTheSimulatedMeter()
    {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            QFAIL("mbpoll missing (scripts/deps.sh installs it)");
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Alarm 1 on voltage, pick-up 80 % of 250 V: 220.5 V is above it.
        QVERIFY(meter.command(QStringLiteral("holding 2 8000")));
        QVERIFY(meter.command(QStringLiteral("holding 3 7000")));
        // 8000 stands for 80 %, which puts the threshold at 0.8 x 250 = 200 V. The fixed 220.5 V
        // therefore sets coil 1, read at the end.
        QVERIFY(meter.command(QStringLiteral("holding 1 1")));

        // The -1 option makes mbpoll poll once and exit; otherwise it would repeat until the wait
        // runs out. The exit code is not looked at: a failed run shows as missing values.
        const auto run = [&](const QStringList& what) {
            QProcess p;
            p.start(mbpoll, QStringList{QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"),
                                        QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("9600"),
                                        QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-1")} +
                                what + QStringList{meter.linkPath()});
            p.waitForFinished(20000);
            return QString::fromLocal8Bit(p.readAllStandardOutput());
        };
        // Each run reads 8 floats of two registers each, so the second starts at 1 + 16 = 17.
        for (int first : {1, 17}) {
            const auto v = mbpollValues(
                run({QStringLiteral("-t"), QStringLiteral("3:float"), QStringLiteral("-B"), QStringLiteral("-r"),
                     QString::number(first), QStringLiteral("-c"), QStringLiteral("8")}));
            QCOMPARE(v.size(), 8);
            for (int k = 0; k < 8; ++k) {
                // With first = 17 and k = 3 the value is printed under [23] and belongs to float
                // 16 / 2 + 3 = 11.
                const int index = (first - 1) / 2 + k;
                // mbpoll prints six significant digits
                const double printed = v.value(first + 2 * k).toDouble();
                const double expected = kMeterFixedFloats[index];
                // Rounding to six digits is off by at most 5e-6 of the value, about 0.0011 for
                // 220.5. The floor of 1.0 keeps the tolerance from shrinking to nothing near zero.
                QVERIFY2(std::abs(printed - expected) <= 5e-6 * std::max(1.0, std::abs(expected)),
                         qPrintable(QStringLiteral("float %1: %2").arg(index).arg(v.value(first + 2 * k))));
            }
        }
        const auto coils = mbpollValues(run({QStringLiteral("-t"), QStringLiteral("0"), QStringLiteral("-r"),
                                             QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("2")}));
        QCOMPARE(coils.value(1), QStringLiteral("1"));
        QCOMPARE(coils.value(2), QStringLiteral("0"));
        // The meter is a separate process, so its log may lag behind mbpoll's exit.
        QVERIFY(meter.waitForLogLines(3));
        // Fields are function, first address, count and outcome. Eight floats appear as 16
        // registers.
        QCOMPARE(meter.logLines().mid(0, 3),
                 (QStringList{QStringLiteral("4 1 16 ok"), QStringLiteral("4 17 16 ok"), QStringLiteral("1 1 2 ok")}));
    }
};

QTEST_GUILESS_MAIN(TestPeers)
#include "test_peers.moc"
