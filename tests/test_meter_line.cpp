// SPDX-License-Identifier: MIT
// The simulated meter as a whole RS-485 line (--slaves): one meter per address,
// each with its own readings, set-up and faults, seen through the program's
// own line (LinkLine); the wire's time with --wire; the command line.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <modbus.h>

#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "tools/meter/meter_fixed_values.h"

namespace {
// What one request came to, as a word: ok, timeout, wrongslave:N, wrongfunction, exN or bad
// (garbage, a broken frame).
QString outcomeOf(const LibmodbusLink::Exchange& e)
{
    if (e.rc >= 0)
        return QStringLiteral("ok");
    if (e.error == ETIMEDOUT)
        return QStringLiteral("timeout");
    if (e.error == kWrongSlave)
        return QStringLiteral("wrongslave:%1").arg(e.answeredBy);
    if (e.error == kWrongFunction)
        return QStringLiteral("wrongfunction");
    if (e.error > MODBUS_ENOBASE && e.error <= MODBUS_ENOBASE + 11)
        return QStringLiteral("ex%1").arg(e.error - MODBUS_ENOBASE);
    return QStringLiteral("bad");
}

// The sixteen registers of the meter's voltage block read at `slave`.
struct Reading {
    QString outcome;
    float voltage = std::nanf("");
};
Reading readVoltage(LinkLine& line, int slave)
{
    const LibmodbusLink::Exchange e = line.exchange(slave, 4, 0, 16, 0);
    Reading r{outcomeOf(e)};
    if (e.rc >= 0)
        r.voltage = decodeFloat(e.regs[0], e.regs[1]);
    return r;
}

int holding(LinkLine& line, int slave, int reg)
{
    const LibmodbusLink::Exchange e = line.exchange(slave, 3, reg - 1, 1, 0);
    return e.rc >= 0 ? e.regs[0] : -1;
}

// Runs vx7310-meter with `args` until it ends (it must end by itself).
struct MeterRun {
    int exitCode = -1;
    QString stderrText;
};
MeterRun runMeter(const QStringList& args)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/vx7310-meter"), args);
    p.closeWriteChannel();
    MeterRun r;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
} // namespace

class TestMeterLine : public QObject {
    Q_OBJECT
private slots:
    void eachAddressIsAMeterOfItsOwn()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LinkLine line;
        QCOMPARE(line.open(meter.device(), 9600, 'N'), 0);
        // The voltage tells the meters apart on every read, moving values and all.
        for (int round = 0; round < 5; ++round) {
            for (const int slave : {1, 2, 5}) {
                const Reading r = readVoltage(line, slave);
                QCOMPARE(r.outcome, QStringLiteral("ok"));
                QVERIFY2(std::fabs(r.voltage - (220.0f + float(slave))) < 0.25f,
                         qPrintable(QStringLiteral("slave %1 read %2 V").arg(slave).arg(r.voltage)));
                QCOMPARE(qRound(r.voltage) - 220, slave);
            }
        }
        // No meter at 3 or 4: no answer at all, as on a real line.
        QCOMPARE(readVoltage(line, 3).outcome, QStringLiteral("timeout"));
        QCOMPARE(readVoltage(line, 4).outcome, QStringLiteral("timeout"));
        // Each has its own set-up: its own address in register 22, its own writes.
        for (const int slave : {1, 2, 5})
            QCOMPARE(holding(line, slave, 22), slave);
        QCOMPARE(line.exchange(2, 6, 1, 1, 4321).rc, 1); // alarm 1 pick-up of meter 2
        QCOMPARE(holding(line, 2, 2), 4321);
        QCOMPARE(holding(line, 1, 2), 10000);
        QCOMPARE(holding(line, 5, 2), 10000);
        // ... its own switch inputs.
        QVERIFY(meter.command(QStringLiteral("@5 input 1 on")));
        for (const int slave : {1, 2, 5}) {
            const LibmodbusLink::Exchange e = line.exchange(slave, 2, 0, 1, 0);
            QCOMPARE(e.rc, 1);
            QCOMPARE(e.bits[0] != 0, slave == 5);
        }
        // The log names the meter that took each request; 3 and 4 took none.
        QVERIFY(meter.waitForLogLines(25));
        const QStringList log = meter.logLines();
        QCOMPARE(log.first(), QStringLiteral("4 1 16 ok @1"));
        QVERIFY(log.contains(QStringLiteral("6 2 1 ok 4321 @2")));
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral(" @[34]$"))).size(), 0);
        // Counts: the whole line, and one meter's.
        QString answer;
        QVERIFY(meter.command(QStringLiteral("@5 stats"), &answer));
        QCOMPARE(answer, QStringLiteral("stats requests=8 writes=0 2:1=1 3:2=1 3:22=1 4:1=5"));
        QVERIFY(meter.command(QStringLiteral("stats"), &answer));
        QVERIFY2(answer.startsWith(QStringLiteral("stats requests=25 writes=1 ")), qPrintable(answer));
    }

    // With --fixed each meter of the line reads exactly 220 + its address volts
    // and otherwise the fixed values of a meter alone; the one-meter form keeps
    // its values exactly.
    void fixedValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("slave");
        QTest::addColumn<float>("voltage");
        QTest::newRow("line, address 1") << QStringList{"--slaves", "1-2"} << 1 << 221.0f;
        QTest::newRow("line, address 2") << QStringList{"--slaves", "1-2"} << 2 << 222.0f;
        QTest::newRow("line of one, address 7") << QStringList{"--slaves", "7"} << 7 << 227.0f;
        QTest::newRow("one meter at 7") << QStringList{"--slave", "7"} << 7 << kMeterFixedFloats[0];
        QTest::newRow("one meter at 1") << QStringList{} << 1 << kMeterFixedFloats[0];
    }
    void fixedValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, slave);
        QFETCH(float, voltage);
        MeterProcess meter(arguments + QStringList{QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LinkLine line;
        QCOMPARE(line.open(meter.device(), 9600, 'N'), 0);
        const LibmodbusLink::Exchange e = line.exchange(slave, 4, 0, 16, 0);
        QCOMPARE(outcomeOf(e), QStringLiteral("ok"));
        QCOMPARE(decodeFloat(e.regs[0], e.regs[1]), voltage);
        for (int k = 1; k < 8; ++k)
            QCOMPARE(decodeFloat(e.regs[2 * k], e.regs[2 * k + 1]), kMeterFixedFloats[size_t(k)]);
        // A pinned float goes back to this meter's own fixed value.
        QVERIFY(meter.command(QStringLiteral("float 0 1")));
        QVERIFY(meter.command(QStringLiteral("release 0")));
        const LibmodbusLink::Exchange again = line.exchange(slave, 4, 0, 2, 0);
        QCOMPARE(decodeFloat(again.regs[0], again.regs[1]), voltage);
    }

    // A fault command with @LIST hits only the meters at those addresses; without
    // it every meter, with today's forms unchanged. `reads`: the addresses read in
    // turn and what each read comes to ("!ok": anything but an answer).
    void faultsPerAddress_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("reads");
        QTest::newRow("@2 silent") << QStringList{"@2 silent"} << "1=ok 2=timeout 5=ok";
        QTest::newRow("@2 silent 0") << QStringList{"@2 silent", "@2 silent 0"} << "1=ok 2=ok 5=ok";
        QTest::newRow("silent, every meter") << QStringList{"silent"} << "1=timeout 2=timeout 5=timeout";
        QTest::newRow("silent 1, as before") << QStringList{"silent 1"} << "1=timeout 2=timeout 5=timeout";
        QTest::newRow("@1,5 silent") << QStringList{"@1,5 silent"} << "1=timeout 2=ok 5=timeout";
        QTest::newRow("@5 exception 1 6") << QStringList{"@5 exception 1 6"} << "1=ok 2=ok 5=ex6";
        QTest::newRow("exception, every meter") << QStringList{"exception"} << "1=ex4 2=ex4 5=ex4";
        QTest::newRow("@1-2 garbage") << QStringList{"@1-2 garbage"} << "5=ok 1=!ok 2=!ok 5=ok";
        QTest::newRow("@5 wrongslave") << QStringList{"@5 wrongslave"} << "1=ok 5=wrongslave:6 2=ok";
        QTest::newRow("@2 wrongslave 1 1") << QStringList{"@2 wrongslave 1 1"} << "2=wrongslave:1 1=ok";
        QTest::newRow("@2 wrongfunction") << QStringList{"@2 wrongfunction"} << "1=ok 2=wrongfunction 5=ok";
        QTest::newRow("@2 late, read last") << QStringList{"@2 late 1 1500"} << "1=ok 5=ok 2=timeout";
        QTest::newRow("@2 silent, then normal")
            << QStringList{"@2 silent", "@5 exception", "normal"} << "1=ok 2=ok 5=ok";
        QTest::newRow("@5 normal leaves 2") << QStringList{"silent", "@5 normal"} << "5=ok 1=timeout 2=timeout";
    }
    void faultsPerAddress()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, reads);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        for (const QString& c : commands) {
            QString answer;
            QVERIFY2(meter.command(c, &answer), qPrintable(c + QStringLiteral(": ") + answer));
        }
        LinkLine line;
        QCOMPARE(line.open(meter.device(), 9600, 'N'), 0);
        for (const QString& read : reads.split(QLatin1Char(' '))) {
            const int slave = read.section(QLatin1Char('='), 0, 0).toInt();
            const QString expected = read.section(QLatin1Char('='), 1);
            const QString got = readVoltage(line, slave).outcome;
            if (expected == QStringLiteral("!ok"))
                QVERIFY2(got != QStringLiteral("ok"), qPrintable(read));
            else
                QCOMPARE(got, expected);
        }
    }

    void addressedCommandsThatAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("no meter at 3") << "@3 silent"
                                       << "error no meter at address 3";
        QTest::newRow("one of the list missing") << "@1,4 silent"
                                                 << "error no meter at address 4";
        QTest::newRow("address as a rate") << "silent 2"
                                           << "error rate must be";
        QTest::newRow("no command") << "@2"
                                    << "error @LIST needs a command";
        QTest::newRow("no list") << "@ silent"
                                 << "error @LIST:";
        QTest::newRow("reversed range") << "@5-1 silent"
                                        << "error @LIST: the range 5-1 goes backwards";
        QTest::newRow("quit is the meter's") << "@2 quit"
                                             << "error quit is for the whole meter";
        QTest::newRow("stats of two") << "@1,2 stats"
                                      << "error stats takes one address";
        QTest::newRow("bad value for one") << "@2 float 16 1"
                                           << "error usage: float 0..15 VALUE";
        QTest::newRow("late needs its delay") << "@2 late 1"
                                              << "error late needs a delay";
    }
    void addressedCommandsThatAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, error);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QString answer;
        QVERIFY(!meter.command(command, &answer));
        QVERIFY2(answer.startsWith(error), qPrintable(answer));
        // Nothing changed: every meter still answers with its own value, and
        // the meter still takes commands.
        LinkLine line;
        QCOMPARE(line.open(meter.device(), 9600, 'N'), 0);
        for (const int slave : {1, 2, 5})
            QCOMPARE(readVoltage(line, slave).voltage, 220.0f + float(slave));
        QVERIFY(meter.command(QStringLiteral("stats")));
    }

    // Over TCP the unit id picks the meter; an id without a meter gets the
    // gateway's exception 11.
    void unitIdPicksTheMeterOverTcp()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--fixed")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        LinkLine line;
        QCOMPARE(line.open(meter.tcpAddress(), 9600, 'N'), 0);
        for (const int slave : {5, 1, 2}) {
            const Reading r = readVoltage(line, slave);
            QCOMPARE(r.outcome, QStringLiteral("ok"));
            QCOMPARE(r.voltage, 220.0f + float(slave));
        }
        QCOMPARE(readVoltage(line, 3).outcome, QStringLiteral("ex11"));
        QVERIFY(meter.command(QStringLiteral("@1 silent")));
        QCOMPARE(readVoltage(line, 1).outcome, QStringLiteral("timeout"));
        QCOMPARE(readVoltage(line, 2).outcome, QStringLiteral("ok"));
    }

    // --wire: a block read (sixteen registers: 8 characters out, 37 back, the
    // 3.5-character silence between) takes at least its time on the wire.
    // Only a lower bound is checked; the time taken is printed.
    void wireHoldsEachAnswerForTheLineTime_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<double>("minimumMs");
        QTest::newRow("9600 8N1") << 9600 << "N" << 48.5 * 10 / 9.6;
        QTest::newRow("9600 8E1") << 9600 << "E" << 48.5 * 11 / 9.6;
        QTest::newRow("4800 8O1") << 4800 << "O" << 48.5 * 11 / 4.8;
        QTest::newRow("19200 8N1") << 19200 << "N" << 48.5 * 10 / 19.2;
        QTest::newRow("38400 8N1, 1.75 ms silence") << 38400 << "N" << 45 * 10 / 38.4 + 1.75;
    }
    void wireHoldsEachAnswerForTheLineTime()
    {
        QFETCH(int, baud);
        QFETCH(QString, parity);
        QFETCH(double, minimumMs);
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--wire"),
                            QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--parity"), parity});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LinkLine line;
        QCOMPARE(line.open(meter.device(), baud, parity.at(0).toLatin1()), 0);
        constexpr int kReads = 6;
        QElapsedTimer clock;
        for (int i = 0; i < kReads; ++i) {
            const int slave = i % 2 ? 5 : 2;
            clock.start();
            const Reading r = readVoltage(line, slave);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            QCOMPARE(r.outcome, QStringLiteral("ok"));
            QCOMPARE(qRound(r.voltage) - 220, slave);
            QVERIFY2(ms >= minimumMs, qPrintable(QStringLiteral("%1 ms < %2 ms").arg(ms).arg(minimumMs)));
            if (i == 0)
                qInfo("block read at %d 8%c1: %.1f ms (wire %.1f ms)", baud, parity.at(0).toLatin1(), ms, minimumMs);
        }
    }

    // With --baud or --parity a pty meter hears only a master set to them.
    void answersOnlyAtItsOwnLineSettings()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--baud"),
                            QStringLiteral("19200"), QStringLiteral("--parity"), QStringLiteral("E")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        const struct {
            int baud;
            char parity;
            bool answers;
        } settings[] = {{9600, 'E', false}, {19200, 'N', false}, {19200, 'O', false}, {19200, 'E', true}};
        LinkLine line;
        for (const auto& s : settings) {
            QCOMPARE(line.open(meter.device(), s.baud, s.parity), 0);
            QCOMPARE(readVoltage(line, 2).outcome, s.answers ? QStringLiteral("ok") : QStringLiteral("timeout"));
        }
        // Without the options the meter answers at any setting, as always.
        MeterProcess any({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(any.start(), qPrintable(any.errorString()));
        QCOMPARE(line.open(any.device(), 4800, 'O'), 0);
        QCOMPARE(readVoltage(line, 5).outcome, QStringLiteral("ok"));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message"); // on stderr before the usage; empty: the usage only
        QTest::newRow("address 0") << QStringList{"--slaves", "0"} << "\"0\" is not an address";
        QTest::newRow("address 248") << QStringList{"--slaves", "1,248"} << "\"248\" is not an address";
        QTest::newRow("empty") << QStringList{"--slaves", ""} << "\"\" is not an address";
        QTest::newRow("empty part") << QStringList{"--slaves", "1,,2"} << "\"\" is not an address";
        QTest::newRow("word") << QStringList{"--slaves", "one"} << "\"one\" is not an address";
        QTest::newRow("sign") << QStringList{"--slaves", "+1"} << "\"+1\" is not an address";
        QTest::newRow("open range") << QStringList{"--slaves", "3-"} << "\"3-\" is not an address";
        QTest::newRow("reversed") << QStringList{"--slaves", "5-1"} << "the range 5-1 goes backwards";
        QTest::newRow("twice") << QStringList{"--slaves", "1-3,2"} << "address 2 is given twice";
        QTest::newRow("no list") << QStringList{"--slaves"} << "";
        QTest::newRow("with --slave") << QStringList{"--slave", "1", "--slaves", "2"} << "";
        QTest::newRow("--slaves twice") << QStringList{"--slaves", "1", "--slaves", "2"} << "";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const MeterRun r =
            runMeter(QStringList{QStringLiteral("--pty"), dir.filePath(QStringLiteral("tty"))} + arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.stderrText.contains(QStringLiteral("usage: vx7310-meter")), qPrintable(r.stderrText));
        if (!message.isEmpty())
            QVERIFY2(r.stderrText.startsWith(QStringLiteral("vx7310-meter: --slaves: ") + message),
                     qPrintable(r.stderrText));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("tty"))));
    }
};

QTEST_GUILESS_MAIN(TestMeterLine)
#include "test_meter_line.moc"
