// SPDX-License-Identifier: MIT
// vx7310 --scan against the simulated meter as a line of meters (--slaves) on a
// pseudo-terminal and over TCP: what it finds, what it prints, its exit codes,
// a line held by another program, and the time a whole line takes.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "headless/scan.h"
#include "link/link_line.h"

namespace {
// One run of vx7310 --scan.
struct ScanRun {
    // Stays -1 as well when the program could not be started or crashed, so a check for a wanted
    // code fails in those cases too.
    int exitCode = -1; // -1: it did not end by itself
    QStringList out;   // stdout, line by line
    QStringList err;   // stderr, line by line
};

// Starts the program with --scan put ahead of the arguments given, waits for its end and returns
// the exit code with both streams cut into lines. When the program is not finished within
// timeoutMs, the result is the default one: exit code -1 and no output, even if some had been
// printed. The default limit of two minutes leaves room for a scan of a whole line.
ScanRun scanProcess(const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/vx7310"), QStringList{QStringLiteral("--scan")} + arguments);
    // The program gets end of file on its standard input at once, so it cannot sit waiting for
    // input from the test.
    p.closeWriteChannel();
    ScanRun r;
    if (!p.waitForFinished(timeoutMs)) {
        // The killed process is waited for, so that it has normally ended before the QProcess goes
        // out of scope.
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // After a crash exitCode() has no meaning, so the -1 is left in place.
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    // Output that ends in a newline splits into its lines and one empty string, which is dropped:
    // "a\nb\n" gives two entries. Empty output splits into a single empty string and so becomes an
    // empty list, which the isEmpty() checks on out and err rely on. Only one trailing entry goes,
    // so a blank line printed at the end would still be counted.
    const auto lines = [](const QByteArray& bytes) {
        QStringList l = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'));
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    };
    r.out = lines(p.readAllStandardOutput());
    r.err = lines(p.readAllStandardError());
    return r;
}

// The whole result as text for the failure messages, so that a failed check shows what the program
// printed.
QString describe(const ScanRun& r)
{
    // Both streams go into one arg() call, which fills %2 and %3 in a single pass; with two calls,
    // a "%3" inside the program's stdout would be replaced as well.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.exitCode)
        .arg(r.out.join(QLatin1Char('\n')), r.err.join(QLatin1Char('\n')));
}

// The answer timeout of the tests that do not measure the fitted one (40 ms at
// 9600 baud): a loaded machine may take longer than a real line to let the
// meter answer.
QStringList roomyTimeout()
{
    // Returned as an option and its value, ready to be appended to an argument list.
    return {QStringLiteral("--timeout"), QStringLiteral("300")};
}

// The seconds the summary line says the scan took, or -1.
double summarySeconds(const QString& summary)
{
    // Needs a comma and a space before the number and exactly one decimal, so a summary with ",
    // 12.3 s" gives 12.3. Without a match the result is -1, which the caller's check for a time
    // above zero turns down.
    static const QRegularExpression seconds(QStringLiteral(", ([0-9]+\\.[0-9]) s"));
    const QRegularExpressionMatch m = seconds.match(summary);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}
} // namespace

// Each test that needs a meter starts its own MeterProcess, so commands given to a meter and the
// requests it has logged do not carry over from one test or row to the next. Most tests run the
// real program through scanProcess; addressLists and the timeout rule call the scan's functions
// directly.
class TestScan : public QObject {
    Q_OBJECT
private slots:
    // The meters at 1, 2 and 5 of a line, after the meter was told `commands`:
    // one line for each address that answers, then the summary.
    void findsTheMetersOfALine_data()
    {
        // These are sent to the meter before the scan starts; an address in them, as in "@2
        // silent", limits the command to that slave.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("options"); // of the scan, beyond --device and --slaves
        // The scan's stdout without its last line, compared as a whole, so the order of the
        // addresses counts too.
        QTest::addColumn<QStringList>("expected");
        // Only the beginning of the summary: it stops before the time taken, which differs from
        // run to run.
        QTest::addColumn<QString>("summary");
        QTest::newRow("three meters")
            << QStringList{} << QStringList{}
            << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 2: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 5: answers at 9600 none, model 7310, holding register 1021 = 1"}
            << "scan: 3 meters answer (12 addresses at 9600 none, ";
        // The silent slave gets no line of its own and is left out of the count.
        QTest::newRow("2 silent") << QStringList{"@2 silent"} << QStringList{}
                                  << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                                                 "slave 5: answers at 9600 none, model 7310, holding register 1021 = 1"}
                                  << "scan: 2 meters answer (12 addresses at 9600 none, ";
        // A refusal is still an answer, so the summary counts three meters. The line has no ",
        // model " in it, so the test below expects only two reads of the model for this row.
        QTest::newRow("5 refuses the register")
            << QStringList{"@5 exception 1 2"} << QStringList{}
            << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 2: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 5: answers at 9600 none, but refuses holding register 1021 (exception 2: illegal "
                           "data "
                           "address)"}
            << "scan: 3 meters answer (12 addresses at 9600 none, ";
        // A well-formed answer with the wrong function also counts as a meter, but no model is
        // read from it.
        QTest::newRow("5 answers another function")
            << QStringList{"@5 wrongfunction"} << QStringList{}
            << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 2: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 5: answers at 9600 none, but not as asked (wrong function in answer)"}
            << "scan: 3 meters answer (12 addresses at 9600 none, ";
        // With a single meter the summary changes to the singular, "1 meter answers".
        QTest::newRow("one left") << QStringList{"@1,2 silent"} << QStringList{}
                                  << QStringList{"slave 5: answers at 9600 none, model 7310, holding register 1021 = 1"}
                                  << "scan: 1 meter answers (12 addresses at 9600 none, ";
        // Unlike an answer with the wrong function, garbage does not make the address count as a
        // meter: slave 2 is missing from the lines and from the number.
        QTest::newRow("garbage from 2")
            << QStringList{"@2 garbage"} << QStringList{}
            << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 5: answers at 9600 none, model 7310, holding register 1021 = 1"}
            << "scan: 2 meters answer (12 addresses at 9600 none, ";
        // A meter set to answer 100 ms late needs a longer timeout than the fitted one.
        QTest::newRow("1 late, --timeout 400")
            << QStringList{"@1 late 1 100"} << QStringList{"--timeout", "400"}
            << QStringList{"slave 1: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 2: answers at 9600 none, model 7310, holding register 1021 = 1",
                           "slave 5: answers at 9600 none, model 7310, holding register 1021 = 1"}
            << "scan: 3 meters answer (12 addresses at 9600 none, ";
    }
    void findsTheMetersOfALine()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(QString, summary);
        // Three addresses answer for this meter, while the scan tries 1 to 12, so nine of them
        // have nobody behind them.
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        for (const QString& c : commands)
            QVERIFY2(meter.command(c), qPrintable(c));
        // The roomy timeout is added only when the row brings none of its own, so that --timeout
        // appears once on the command line.
        const ScanRun r =
            scanProcess(QStringList{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--slaves"),
                                    QStringLiteral("1-12")} +
                        (options.contains(QStringLiteral("--timeout")) ? options : options + roomyTimeout()));
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        // All but the summary. Every row expects at least one line, so a run without output fails
        // here and last() below is not called on an empty list.
        QCOMPARE(r.out.mid(0, r.out.size() - 1), expected);
        QVERIFY2(r.out.last().startsWith(summary), qPrintable(r.out.last()));
        // With a single line setting nothing goes to stderr, not even the "scanning at" lines that
        // triesEverySettingWithAll expects.
        QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
        // One read of holding register 1021 for each address of the list; a
        // second one, of the model (input register 201), only where an answer came.
        const int numbers = int(expected.filter(QStringLiteral(", model ")).size());
        // Waits for the requests to show up in the log before it is read. The 3 stands for slaves
        // 1, 2 and 5, which log a request even when told to stay silent; the nine other addresses
        // leave no entry. For "5 refuses the register" that makes 3 + 2 = 5 lines.
        QVERIFY(meter.waitForLogLines(3 + numbers));
        const QStringList log = meter.logLines();
        // The exact size catches requests beyond those expected, such as a second try at a silent
        // slave.
        QCOMPARE(log.size(), 3 + numbers);
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^3 1021 1 "))).size(), 3);
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^4 201 1 "))).size(), numbers);
    }

    void nothingAnswers()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // The list holds 3, 4 and the four addresses from 6 to 9, six in all, and avoids every
        // slave the meter has. The fitted timeout will do, since no answer is expected that could
        // come too late.
        const ScanRun r = scanProcess(
            {QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--slaves"), QStringLiteral("3,4,6-9")});
        // A scan that ran but found nothing ends with 1, apart from 0 for meters found, 2 for a
        // bad command line and 3 for a held line.
        QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
        QCOMPARE(r.out.size(), 1);
        QVERIFY2(r.out.first().startsWith(QStringLiteral("scan: no meter answers (6 addresses at 9600 none, ")),
                 qPrintable(r.out.first()));
        QVERIFY(meter.logLines().isEmpty());
    }

    // A meter at 19200 even hears only a line set to that: --baud all and
    // --parity all find it there and at no other setting.
    void triesEverySettingWithAll()
    {
        // Given --baud and --parity, the simulated meter answers only when the line is set to
        // match; without them, as in countsMetersNotSettings, it answers at every speed.
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--baud"),
                            QStringLiteral("19200"), QStringLiteral("--parity"), QStringLiteral("E")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        const ScanRun r =
            scanProcess(QStringList{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--baud"),
                                    QStringLiteral("all"), QStringLiteral("--parity"), QStringLiteral("all"),
                                    QStringLiteral("--slaves"), QStringLiteral("1-3")} +
                        roomyTimeout());
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(
            r.out.mid(0, 2),
            (QStringList{QStringLiteral("slave 1: answers at 19200 even, model 7310, holding register 1021 = 1"),
                         QStringLiteral("slave 2: answers at 19200 even, model 7310, holding register 1021 = 1")}));
        QCOMPARE(r.out.size(), 3);
        // Three speeds times three parities make the nine settings.
        QVERIFY2(r.out.last().startsWith(QStringLiteral("scan: 2 meters answer (3 addresses at 9 line settings, ")),
                 qPrintable(r.out.last()));
        // One line for each setting, with the speed in the outer loop: 4800 none, 4800 odd, 4800
        // even, then 9600 none and so on. The lists are compared whole, so the scan has to keep
        // this order and print nothing else to stderr.
        QStringList settings;
        for (const char* b : {"4800", "9600", "19200"})
            for (const char* p : {"none", "odd", "even"})
                settings << QStringLiteral("vx7310: scanning at %1 %2").arg(QLatin1String(b), QLatin1String(p));
        QCOMPARE(r.err, settings);
    }

    // A meter that answers at every setting (a pseudo-terminal has no speed)
    // is listed at each, and counted once in the summary.
    void countsMetersNotSettings()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        const ScanRun r =
            scanProcess(QStringList{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--baud"),
                                    QStringLiteral("all"), QStringLiteral("--slaves"), QStringLiteral("1-2")} +
                        roomyTimeout());
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        // Two meters at three speeds give six lines, and the summary is the seventh. Parity is not
        // set to all here, so it adds no settings.
        QCOMPARE(r.out.size(), 7);
        QVERIFY2(r.out.last().startsWith(QStringLiteral("scan: 2 meters answer (2 addresses at 3 line settings, ")),
                 qPrintable(r.out.last()));
    }

    void unitIdsOfAGateway()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.startTcp(), qPrintable(meter.errorString()));
        // Over TCP there is no speed or parity to report, so the lines and the summary name the
        // gateway's address in their place.
        const ScanRun r = scanProcess(
            {QStringLiteral("--device"), meter.tcpAddress(), QStringLiteral("--slaves"), QStringLiteral("1-6")});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QStringList expected;
        for (const int slave : {1, 2, 5})
            expected << QStringLiteral("slave %1: answers at %2, model 7310, holding register 1021 = 1")
                            .arg(slave)
                            .arg(meter.tcpAddress());
        QCOMPARE(r.out.mid(0, 3), expected);
        // value(3) gives an empty string when the line is missing, so a short output fails the
        // check instead of reading past the end.
        QVERIFY2(r.out.value(3).startsWith(QStringLiteral("scan: 3 meters answer (6 addresses at tcp://")),
                 qPrintable(describe(r)));
    }

    // A line that another program holds is not touched.
    void refusesAHeldLine()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LinkLine holder;
        // The test itself holds the line, opened by device(), while the scan is given linkPath().
        // The scan has to notice that both lead to the same line, and its message repeats the path
        // it was given.
        QCOMPARE(holder.open(meter.device(), 9600, 'N'), 0);
        const ScanRun r = scanProcess({QStringLiteral("--device"), meter.linkPath()});
        QVERIFY2(r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.size(), 1);
        // The holder is this test process, so its own process number is the one expected.
        QVERIFY2(r.err.first().startsWith(QStringLiteral("vx7310: the line %1 is in use by another program (process %2")
                                              .arg(meter.linkPath())
                                              .arg(QCoreApplication::applicationPid())),
                 qPrintable(r.err.first()));
        // The default list includes 1, 2 and 5, so a scan that went ahead despite the holder would
        // have left requests here.
        QVERIFY(meter.logLines().isEmpty());
        // Once it is free again, the scan goes ahead.
        holder.close();
        // The same path works after close(); slave 2 answers, so the exit code is 0.
        QCOMPARE(scanProcess(QStringList{QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--slaves"),
                                         QStringLiteral("2")} +
                             roomyTimeout())
                     .exitCode,
                 0);
    }

    // The addresses a scan tries: by default all from 1 to 247, or the list given.
    void addressLists_data()
    {
        QTest::addColumn<QStringList>("slaves"); // --slaves, or none
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("the default") << QStringList{} << 247 << 1 << 247;
        QTest::newRow("1-247") << QStringList{"--slaves", "1-247"} << 247 << 1 << 247;
        QTest::newRow("247") << QStringList{"--slaves", "247"} << 1 << 247 << 247;
        // Three addresses from the range and the single one make four. The list comes back in
        // ascending order, whatever the order given, so 3 is first and 247 last.
        QTest::newRow("a range to 247 and one") << QStringList{"--slaves", "245-247,3"} << 4 << 3 << 247;
    }
    void addressLists()
    {
        QFETCH(QStringList, slaves);
        QFETCH(int, count);
        QFETCH(int, first);
        QFETCH(int, last);
        // Only the parser runs, with the program's name in front as on a real command line; no
        // process is started and no meter is needed.
        const ScanParse p = parseScanCommandLine(QStringList{QStringLiteral("vx7310"), QStringLiteral("--scan"),
                                                             QStringLiteral("--device"), QStringLiteral("ttyS0")} +
                                                 slaves);
        QVERIFY2(p.outcome == ScanParse::Run, qPrintable(p.message));
        const std::vector<int>& list = p.options.slaves;
        // Every row expects at least one address, so an empty list stops the test here, before
        // front() and back().
        QCOMPARE(int(list.size()), count);
        QCOMPARE(list.front(), first);
        QCOMPARE(list.back(), last);
        QVERIFY(std::is_sorted(list.begin(), list.end()));
        // adjacent_find sees only neighbours that are equal; because the list was just found to be
        // sorted, this rules out every duplicate.
        QVERIFY(std::adjacent_find(list.begin(), list.end()) == list.end());
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The start of the one line expected on stderr; a row may leave out the detail that
        // follows, as "bad gateway" does.
        QTest::addColumn<QString>("message");
        QTest::newRow("no device") << QStringList{} << "vx7310: --scan needs --device DEVICE";
        QTest::newRow("empty device") << QStringList{"--device", ""} << "vx7310: --device needs a value";
        QTest::newRow("bad gateway") << QStringList{"--device", "tcp://:x"} << "vx7310: bad --device: ";
        QTest::newRow("baud 1200") << QStringList{"--device", "ttyS0", "--baud", "1200"}
                                   << "vx7310: bad --baud: '1200' is not 4800, 9600 or 19200 (or all)";
        QTest::newRow("parity mark") << QStringList{"--device", "ttyS0", "--parity", "mark"}
                                     << "vx7310: bad --parity: 'mark' is not none, odd or even (or all)";
        // The message quotes the whole part between commas, here the range and not just its 0.
        QTest::newRow("address 0") << QStringList{"--device", "ttyS0", "--slaves", "0-5"}
                                   << "vx7310: bad --slaves: '0-5' is not an address";
        QTest::newRow("address 248") << QStringList{"--device", "ttyS0", "--slaves", "1,248"}
                                     << "vx7310: bad --slaves: '248' is not an address";
        QTest::newRow("empty part") << QStringList{"--device", "ttyS0", "--slaves", "1,,3"}
                                    << "vx7310: bad --slaves: '' is not an address";
        QTest::newRow("backwards") << QStringList{"--device", "ttyS0", "--slaves", "9-3"}
                                   << "vx7310: bad --slaves: the range '9-3' runs backwards";
        // Overlapping parts are refused, not merged: 3 already lies within 1-5.
        QTest::newRow("twice") << QStringList{"--device", "ttyS0", "--slaves", "1-5,3"}
                               << "vx7310: bad --slaves: address 3 is given twice";
        QTest::newRow("timeout 5 ms") << QStringList{"--device", "ttyS0", "--timeout", "5"}
                                      << "vx7310: bad --timeout: '5' is not a time from 10 to 10000 ms";
        // Each value would be accepted alone; the repetition is what is refused.
        QTest::newRow("baud twice") << QStringList{"--device", "ttyS0", "--baud", "9600", "--baud", "all"}
                                    << "vx7310: --baud given more than once";
        QTest::newRow("unknown option") << QStringList{"--device", "ttyS0", "--bogus"}
                                        << "vx7310: Unknown option 'bogus'. (try --scan --help)";
        // scanProcess puts --scan first, so this checks that the two modes cannot be combined.
        QTest::newRow("with --headless") << QStringList{"--headless", "--device", "ttyS0"}
                                         << "vx7310: Unknown option 'headless'.";
        QTest::newRow("an argument") << QStringList{"--device", "ttyS0", "extra"}
                                     << "vx7310: unexpected argument 'extra'";
        // Here --device is the last word and has no value at all, while "empty device" passes an
        // empty one; the two get different messages.
        QTest::newRow("no value") << QStringList{"--device"} << "vx7310: Missing value after '--device'.";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Ten seconds are enough, since the program should end before it scans anything.
        const ScanRun r = scanProcess(arguments, 10000);
        QVERIFY2(r.exitCode == 2, qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        // Exactly one line, so no usage text may follow the message.
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err.first().startsWith(message), qPrintable(r.err.first()));
    }

    void helpAndTheTimeoutRule()
    {
        // Help that was asked for goes to stdout and ends with 0, unlike the errors above.
        const ScanRun r = scanProcess({QStringLiteral("--help")}, 10000);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.value(0), QStringLiteral("Usage: vx7310 --scan --device DEVICE [options]"));
        for (const char* option : {"--device", "--baud", "--parity", "--slaves", "--timeout"})
            QVERIFY2(r.out.join(QLatin1Char('\n')).contains(QLatin1String(option)), option);
        // The short timeout covers the exchange on the wire and 20 ms more.
        QCOMPARE(scanTimeoutMs(9600, 'N'), 40);
        // Less the 20 ms, the three cases leave 20, 43 and 10 ms for the wire. Doubling the speed
        // halves that part; at 4800 even it is more than twice the 20 ms of 9600 none, because the
        // parity bit takes time as well.
        QCOMPARE(scanTimeoutMs(4800, 'E'), 63);
        QCOMPARE(scanTimeoutMs(19200, 'N'), 30);
    }

    // All 247 addresses of a line at 9600 baud, with the meter taking the
    // wire's time for each exchange (--wire) and the fitted answer timeout:
    // the time is printed; the bound checked is a generous one, the figure to
    // meet is 15 s.
    void aWholeLineAt9600()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2,5"), QStringLiteral("--wire"),
                            QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"),
                            QStringLiteral("N")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Measures the whole run including the start of the program, for comparison with the time
        // the scan reports itself.
        QElapsedTimer clock;
        clock.start();
        // Neither --slaves nor --timeout is given, so the defaults apply: 247 addresses and the
        // fitted 40 ms. Waiting once at each of the 244 addresses without a meter takes about 244
        // x 40 ms = 9.8 s, which is most of the 15 s.
        const ScanRun r = scanProcess({QStringLiteral("--device"), meter.linkPath()});
        const double wall = double(clock.elapsed()) / 1000.0;
        // At the fitted 40 ms a meter the machine is too busy to let answer in
        // time may be missed; the other tests find all three with more room.
        QVERIFY2(r.exitCode == 0 && r.out.size() >= 2, qPrintable(describe(r)));
        const double seconds = summarySeconds(r.out.last());
        qInfo("247 addresses at 9600 none with --wire: %.1f s by the summary, %.1f s with the program's start (%s)",
              seconds, wall, qPrintable(r.out.last()));
        // The lower bound also turns down the -1 that summarySeconds gives when the summary has no
        // time in it.
        QVERIFY2(seconds > 0 && seconds < 60, qPrintable(r.out.last()));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestScan)
#include "test_scan.moc"
