// SPDX-License-Identifier: MIT
// Several meters on one line: [line] and [meter NAME] in the configuration
// file, --meter NAME=SLAVE, --timeout and --delay on the command line. Every
// fault is one line naming the file, the line and the key (or the option),
// and the one-meter form keeps its meaning.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "headless/headless_options.h"
#include "headless/line_databases.h"

namespace {

// "name:slave:database" for each meter, to compare whole lists at once.
QStringList meterTexts(const std::vector<MeterOptions>& meters)
{
    // The meters keep their order, so a comparison checks that too. A meter without a name gives a
    // text beginning with a colon, such as ":7:/srv/x.db", which oneMeterUnchanged() relies on.
    QStringList texts;
    for (const MeterOptions& m : meters)
        texts << QStringLiteral("%1:%2:%3").arg(m.name).arg(m.slave).arg(m.database);
    return texts;
}

// Puts the program's name and --headless in front, and fixes the default database under /home/op
// so that the expected paths do not depend on who runs the test. environmentDatabase takes the
// place of a database named by the environment; left empty, the fixed default applies.
HeadlessParse parse(const QStringList& args, const QString& environmentDatabase = {})
{
    return parseHeadlessCommandLine(QStringList{QStringLiteral("vx7310"), QStringLiteral("--headless")} + args,
                                    QStringLiteral("/home/op/.local/share/vx7310/Redarur.db"), environmentDatabase);
}

const QByteArray kLine = "[line]\ndevice = ttyUSB0\n"; // two lines

} // namespace

// Gives configuration files and argument lists to the parser and compares complete results: the
// full message for a faulty input, the full list of meters and the line's settings for a good one.
// The tables of faults and of good input belong together, since a bound refused in one is often
// accepted at its last good value in the other. formerDefaultsKept() works on real files instead,
// and the last test starts the program itself. Files go into a temporary folder made anew for each
// row, so rows share nothing on disk.
class TestLineConfig : public QObject {
    Q_OBJECT
private slots:
    // Each fault of a file, with its whole message after "vx7310: PATH".
    // The file's folder is also the folder of the default databases.
    void fileFaults_data()
    {
        // expected is what follows the path in the message, so it starts with the colon and the
        // number of the faulty line.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QByteArray& content, const char* expected) {
            QTest::newRow(name) << content << QString::fromUtf8(expected);
        };
        // Mixing the one-meter form with the named one, in either order.
        row("[line] after [meter]", "[meter]\ndevice = ttyUSB0\n\n[line]\n",
            ":4: [line]: does not go with the one-meter [meter] section (line 1)");
        row("[meter NAME] after [meter]", "[meter]\nslave = 2\n[meter a]\n",
            ":3: [meter a]: does not go with the one-meter [meter] section (line 1)");
        row("[meter] after [meter NAME]", "[meter a]\nslave = 2\n[meter]\n",
            ":3: [meter]: the one-meter section does not go with [line] and [meter NAME] (line 1)");
        row("[meter] after [line]", kLine + "[meter]\n",
            ":3: [meter]: the one-meter section does not go with [line] and [meter NAME] (line 1)");
        row("[database] file after [line]", kLine + "[database]\nfile = x.db\n",
            ":4: [database] file: does not go with [line] and [meter NAME] (line 1): a named meter's database is "
            "database = in its own section");
        row("[line] after [database] file", "[database]\nfile = x.db\n[line]\n",
            ":3: [line]: does not go with [database] file (line 2): a named meter's database is database = in its "
            "own section");
        // Sections and keys given twice.
        row("[line] twice", kLine + "[line]\n", ":3: [line]: section given twice (first on line 1)");
        row("a meter twice", kLine + "[meter a]\nslave = 1\n[meter a]\nslave = 2\n",
            ":5: [meter a]: section given twice (first on line 3; names are compared without case)");
        // The message quotes the name as the second section spells it.
        row("a meter twice in other case", kLine + "[meter Feeder]\nslave = 1\n[meter fEEDER]\nslave = 2\n",
            ":5: [meter fEEDER]: section given twice (first on line 3; names are compared without case)");
        row("[mqtt] twice", "[mqtt]\n[database]\n[mqtt]\n", ":3: [mqtt]: section given twice (first on line 1)");
        // Neither value wins: a repeated key is refused instead of the later one replacing the
        // earlier.
        row("a key twice in a meter", kLine + "[meter a]\nslave = 1\nslave = 2\n", ":5: [meter a] slave: given twice");
        row("a key twice on the line", kLine + "baud = 9600\nbaud = 19200\n", ":4: [line] baud: given twice");
        // Unknown keys, with a hint where the key belongs elsewhere.
        row("slave on the line", kLine + "slave = 1\n", ":3: [line] slave: unknown key");
        // The meters share one device, so the key is refused in a meter's section and the message
        // says where it belongs.
        row("device of a meter", kLine + "[meter a]\ndevice = ttyUSB1\n",
            ":4: [meter a] device: unknown key (the line's device, baud and parity go in [line])");
        // The one-meter section does not know this key. In that form the timeout comes from
        // --timeout, as a row of oneMeterUnchanged() shows.
        row("timeout of the one meter", "[meter]\ntimeout = 100\n", ":2: [meter] timeout: unknown key");
        // file is the key of [database]; a named meter's key is database.
        row("file of a meter", kLine + "[meter a]\nfile = a.db\n", ":4: [meter a] file: unknown key");
        // Bad values, with their bounds.
        row("timeout 9", kLine + "timeout = 9\n", ":3: [line] timeout: '9' is not a time from 10 to 10000 ms");
        // 9 and 10001 are the nearest values outside the range. goodLines() accepts 10000 itself.
        row("timeout 10001", kLine + "timeout = 10001\n",
            ":3: [line] timeout: '10001' is not a time from 10 to 10000 ms");
        // Whole milliseconds are asked for; a fraction is neither rounded nor read as seconds.
        row("timeout in seconds", kLine + "timeout = 0.5\n",
            ":3: [line] timeout: '0.5' is not a time from 10 to 10000 ms");
        // The value must come out as typed. If the message were built with one arg() after
        // another, the %2 inside the value could be taken for a place to fill.
        row("timeout with a %", kLine + "timeout = 1%2\n",
            ":3: [line] timeout: '1%2' is not a time from 10 to 10000 ms");
        row("delay 1001", kLine + "delay = 1001\n", ":3: [line] delay: '1001' is not a time from 0 to 1000 ms");
        // delayMs holds -1 when no delay was given, so a file must not be able to write that value
        // itself.
        row("delay -1", kLine + "delay = -1\n", ":3: [line] delay: '-1' is not a time from 0 to 1000 ms");
        row("baud on the line", kLine + "baud = 1200\n", ":3: [line] baud: '1200' is not 4800, 9600 or 19200");
        // The first address above the range; goodLines() takes 247 from a section and from
        // --meter.
        row("slave of a meter", kLine + "[meter a]\nslave = 248\n",
            ":4: [meter a] slave: '248' is not a slave address from 1 to 247");
        // A key with nothing behind it is a fault, unlike a key left out, which gives the meter
        // its default database.
        row("empty database", kLine + "[meter a]\nslave = 1\ndatabase =\n",
            ":5: [meter a] database: no file name given");
        // The path is taken from the file's folder, and .. is a folder wherever the temporary one
        // lies.
        row("a database that is a folder", kLine + "[meter a]\nslave = 1\ndatabase = ..\n",
            ":5: [meter a] database: '..' is a folder, not a database file");
        // The comment is cut off before the value is checked, so the message quotes an empty text.
        row("a comment is no value", kLine + "[meter a]\nslave = ; none yet\n",
            ":4: [meter a] slave: '' is not a slave address from 1 to 247");
        // The name rule.
        row("a name of 33", kLine + "[meter " + QByteArray(33, 'n') + "]\n",
            QByteArray(":3: [meter " + QByteArray(33, 'n') + "]: not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)")
                .constData());
        row("a dot", kLine + "[meter feeder.2]\n",
            ":3: [meter feeder.2]: not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)");
        // The name becomes the file name NAME.db in the line's folder, so a slash would lead to
        // some other folder.
        row("a slash", kLine + "[meter ../etc]\n",
            ":3: [meter ../etc]: not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)");
        // What stands between meter and the bracket is taken whole, blank included, and not just
        // its first word.
        row("two words", kLine + "[meter feeder 2]\n",
            ":3: [meter feeder 2]: not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)");
        // A line's own name is given with the key name = inside the section, as in goodLines().
        row("a name on the line", "[line main]\n", ":1: [line] takes no name");
        row("a name on mqtt", "[mqtt broker]\n", ":1: [mqtt] takes no name");
        // Each meter its address, each its database.
        row("no slave", kLine + "[meter a]\ndatabase = a.db\n[meter b]\nslave = 2\n",
            ":3: [meter a] slave: missing (each meter on the line needs its address)");
        row("one slave twice", kLine + "[meter a]\nslave = 7\n\n[meter b]\nslave = 07\n",
            ":7: [meter b] slave: 7 is also the slave of [meter a] (line 3)");
        row("one database twice",
            kLine + "[meter a]\nslave = 1\ndatabase = x.db\n[meter b]\nslave = 2\ndatabase = x.db\n",
            ":8: [meter b] database: 'x.db' is also the database of [meter a] (line 3)");
        // Paths are compared after cleaning, where ./data/../data//x.db becomes data/x.db. No
        // folder data exists here, so this works on the text alone. The message keeps the spelling
        // of the file.
        row("one database in two spellings",
            kLine +
                "[meter a]\nslave = 1\ndatabase = data/x.db\n[meter b]\nslave = 2\ndatabase = ./data/../data//x.db\n",
            ":8: [meter b] database: './data/../data//x.db' is also the database of [meter a] (line 3)");
        // (The line is named after the file: panel_1, its defaults in panel_1/.)
        row("a later meter's default", kLine + "[meter a]\nslave = 1\ndatabase = panel_1/b.db\n[meter b]\nslave = 2\n",
            ":5: [meter a] database: 'panel_1/b.db' is also the database of [meter b] (line 6)");
        row("an earlier meter's default",
            kLine + "[meter a]\nslave = 1\n[meter b]\nslave = 2\ndatabase = ./panel_1/a.db\n",
            ":7: [meter b] database: './panel_1/a.db' is also the database of [meter a] (line 3)");
    }
    void fileFaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // (A "%1" in the path stays what it is.)
        const QString path = dir.filePath(QStringLiteral("panel%1.conf"));
        QVERIFY(writeFile(path, content));
        HeadlessOptions options;
        // The folder in the third argument is where default databases go. The two rows in which a
        // written path meets a default depend on it.
        QCOMPARE(readHeadlessConfig(path, &options, dir.path()), QStringLiteral("vx7310: ") + path + expected);
        // The same through the command line, with the file's folder as the default's.
        const HeadlessParse p = parseHeadlessCommandLine(
            {QStringLiteral("vx7310"), QStringLiteral("--headless"), QStringLiteral("--config"), path},
            dir.filePath(QStringLiteral("Redarur.db")));
        // The parser has to hand on the file's fault word for word as its reason to stop.
        QCOMPARE(p.outcome, HeadlessParse::ExitError);
        QCOMPARE(p.message, QStringLiteral("vx7310: ") + path + expected);
    }

    // The example the package brings, as the service reads it.
    void theExample()
    {
        // This reads the packaged file itself from the source tree, so a change to the example has
        // to be made here too.
        const QString path = sourceDir() + QStringLiteral("/packaging/panel.conf");
        // The meters' folder is put together from two sources: /var/lib/vx7310 is the folder of
        // the environment's database, and panel is the configuration file's name without .conf.
        const HeadlessParse p = parse({QStringLiteral("--config"), path}, QStringLiteral("/var/lib/vx7310/panel.db"));
        QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
        const HeadlessOptions& o = p.options;
        QCOMPARE(o.device, QStringLiteral("/dev/serial/by-id/usb-FTDI_USB_RS485_A12345-if00-port0"));
        // The codes count up through the choices: 4800, 9600 and 19200 baud are 0, 1 and 2, and
        // parity is 0 unless asked for, 1 for odd, 2 for even.
        QCOMPARE(o.baudCode, 1);
        QCOMPARE(o.parityCode, 0);
        // 0 means no timeout was given. It can mean that because the smallest timeout is 10.
        QCOMPARE(o.timeoutMs, 0);
        // For the delay, 0 is a real value, so "not given" has to be -1.
        QCOMPARE(o.delayMs, -1);
        QVERIFY(o.namedMeters());
        QCOMPARE(meterTexts(o.meters), (QStringList{"incomer:1:/var/lib/vx7310/panel/incomer.db",
                                                    "feeder-2:2:/var/lib/vx7310/panel/feeder-2.db",
                                                    "feeder-3:3:/var/lib/vx7310/panel/feeder-3.db"}));
        // The first meter's address and database stand in the one-meter fields.
        QCOMPARE(o.slave, 1);
        QCOMPARE(o.database, QStringLiteral("/var/lib/vx7310/panel/incomer.db"));
    }

    // The two lines of one machine the package brings as examples: the same
    // meter names, each line's files in its own folder, its own page.
    void theTwoLinesExample()
    {
        // The meters of both files go into one list, so a single comparison shows the same names
        // and addresses under two different folders.
        QStringList files;
        for (const char* line : {"line1", "line2"}) {
            const QString path = sourceDir() + QStringLiteral("/packaging/%1.conf").arg(QLatin1String(line));
            const HeadlessParse p =
                parse({QStringLiteral("--config"), path}, QStringLiteral("/var/lib/vx7310/%1.db").arg(line));
            QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
            // Neither the test nor the arguments state a name, and the expected one is that of the
            // configuration file, so line1.conf gives line1.
            QCOMPARE(lineNameOf(p.options), QLatin1String(line));
            QVERIFY(!p.options.mqtt.url.isEmpty());
            // line[4] is the digit in line1 or line2. Two programs on one machine cannot listen on
            // the same address and port, so the examples must differ here.
            QCOMPARE(p.options.http.listen, line[4] == '1' ? QStringLiteral("127.0.0.1:9311") : "127.0.0.1:9312");
            files << meterTexts(p.options.meters);
        }
        QCOMPARE(
            files,
            (QStringList{"incomer:1:/var/lib/vx7310/line1/incomer.db", "feeder-2:2:/var/lib/vx7310/line1/feeder-2.db",
                         "incomer:1:/var/lib/vx7310/line2/incomer.db", "feeder-2:2:/var/lib/vx7310/line2/feeder-2.db",
                         "feeder-3:3:/var/lib/vx7310/line2/feeder-3.db"}));
    }

    // What a good file and a command line come to.
    void goodLines_data()
    {
        QTest::addColumn<QByteArray>("content"); // written to DIR/panel.conf and given with --config unless empty
        QTest::addColumn<QStringList>("args");   // DIR stands for the temporary folder
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QStringList>("meters"); // DIR as above
        QTest::addColumn<QList<int>>("line");    // baud code, parity code, timeout, delay
        QTest::addColumn<QString>("device");
        // The folder of the default database in parse(). Rows without an environment and without a
        // file find their meters' databases below it.
        const QString home = QStringLiteral("/home/op/.local/share/vx7310");
        // Used by three rows: alone, under options that override it, and with its meters replaced.
        // Its settings all differ from what holds when nothing is given (codes 1 and 0, timeout 0,
        // delay -1), so a setting lost on the way would show.
        const QByteArray file = "[line]\n"
                                "device = tcp://10.0.0.7:502   # the gateway\n"
                                "baud = 19200 ; unused by a gateway\n"
                                "parity = even\n"
                                "timeout = 160\n"
                                "delay = 0\n"
                                "[meter incomer]\n"
                                "slave = 1\n"
                                "database = \"logs/in ; #1.db\"   ; quoted: the ; and # are the name's\n"
                                "[meter feeder-2]\n"
                                "slave = 2\n"
                                "database = /srv/feeder.db\n";
        // A relative database is taken from the file's folder, an absolute one stays as it is.
        // Baud and parity are kept even though the device is a gateway: 19200 gives code 2 and
        // even gives 2.
        QTest::newRow("a whole file") << file << QStringList{} << QString()
                                      << QStringList{"incomer:1:DIR/logs/in ; #1.db", "feeder-2:2:/srv/feeder.db"}
                                      << QList<int>{2, 2, 160, 0} << "tcp://10.0.0.7:502";
        // Options win over the file one by one, while the meters stay those of the file. The
        // timeout and the delay are at their upper bounds, and the bare ttyUSB3 becomes
        // /dev/ttyUSB3.
        QTest::newRow("the command line over the file")
            << file << QStringList{"--device", "ttyUSB3",   "--baud", "4800",    "--parity",
                                   "odd",      "--timeout", "10000",  "--delay", "1000"}
            << QString() << QStringList{"incomer:1:DIR/logs/in ; #1.db", "feeder-2:2:/srv/feeder.db"}
            << QList<int>{0, 1, 10000, 1000} << "/dev/ttyUSB3";
        // The meters are replaced as a whole and not merged, so the file's two are gone with their
        // databases. b stays before a, as given, because the first meter also fills the one-meter
        // fields. The line's settings still come from the file.
        QTest::newRow("--meter replaces the file's meters")
            << file << QStringList{"--meter", "b=9", "--meter", "a=8"} << "/var/lib/vx7310/panel.db"
            << QStringList{"b:9:/var/lib/vx7310/panel/b.db", "a:8:/var/lib/vx7310/panel/a.db"}
            << QList<int>{2, 2, 160, 0} << "tcp://10.0.0.7:502";
        // Without a file the line is named after its device.
        QTest::newRow("--meter alone: the default's folder")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--meter", "incomer=1", "--meter", "feeder-2=2"}
            << QString()
            << QStringList{"incomer:1:" + home + "/ttyUSB0/incomer.db", "feeder-2:2:" + home + "/ttyUSB0/feeder-2.db"}
            << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB0";
        // Device and baud are kept from the one-meter file, but its slave 5 and its one.db are
        // dropped. So meter a may use address 5 without a clash, and neither meter gets one.db.
        QTest::newRow("--meter over a one-meter file")
            << QByteArray("[meter]\ndevice = ttyUSB1\nbaud = 4800\nslave = 5\n[database]\nfile = one.db\n")
            << QStringList{"--meter", "a=5", "--meter", "b=6"} << "/var/lib/vx7310/x.db"
            << QStringList{"a:5:/var/lib/vx7310/panel/a.db", "b:6:/var/lib/vx7310/panel/b.db"}
            << QList<int>{0, 0, 0, -1} << "/dev/ttyUSB1";
        // Alone this file would be refused for having no meter, as commandLineFaults() checks;
        // --meter supplies one.
        QTest::newRow("a [line] file with --meter")
            << QByteArray("[line]\ndevice = ttyUSB2\n") << QStringList{"--meter", "a=1"} << "/var/lib/vx7310/x.db"
            << QStringList{"a:1:/var/lib/vx7310/panel/a.db"} << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB2";
        // Without the name key the folder would be panel, after the file.
        QTest::newRow("[line] name names the meters' folder")
            << QByteArray("[line]\ndevice = ttyUSB2\nname = line7\n[meter a]\nslave = 1\n") << QStringList{}
            << "/var/lib/vx7310/x.db" << QStringList{"a:1:/var/lib/vx7310/line7/a.db"} << QList<int>{1, 0, 0, -1}
            << "/dev/ttyUSB2";
        // With a single meter it is clear whose database is meant, so the option is allowed. The
        // path comes out cleaned: /srv/./x/../a.db becomes /srv/a.db.
        QTest::newRow("--database for the one named meter")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--meter", "a=1", "--database", "/srv/./x/../a.db"}
            << QString() << QStringList{"a:1:/srv/a.db"} << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB0";
        // The option replaces the section's own database, which would have been DIR/a.db.
        QTest::newRow("--database over a meter's section")
            << QByteArray("[line]\ndevice = ttyUSB0\n[meter a]\nslave = 1\ndatabase = a.db\n")
            << QStringList{"--database", "/srv/a.db"} << QString() << QStringList{"a:1:/srv/a.db"}
            << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB0";
        // Both ends of the allowed length; 33 characters are refused in the two tables of faults.
        QTest::newRow("names of 1 and 32")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--meter", "a=1", "--meter", QString(32, u'z') + "=2"}
            << QString()
            << QStringList{"a:1:" + home + "/ttyUSB0/a.db",
                           QString(32, u'z') + ":2:" + home + "/ttyUSB0/" + QString(32, u'z') + ".db"}
            << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB0";
        // The first and last of every range of the name and of the addresses.
        QTest::newRow("the edge characters, slave 247")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--meter", "-_aAzZ09=247"} << QString()
            << QStringList{"-_aAzZ09:247:" + home + "/ttyUSB0/-_aAzZ09.db"} << QList<int>{1, 0, 0, -1}
            << "/dev/ttyUSB0";
        // The same name and address through a section, so that the file and --meter are held to
        // the same limits.
        QTest::newRow("the edge characters, slave 247 in a section")
            << QByteArray("[line]\ndevice = ttyUSB0\n[meter -_aAzZ09]\nslave = 247\n") << QStringList{}
            << "/var/lib/vx7310/x.db" << QStringList{"-_aAzZ09:247:/var/lib/vx7310/panel/-_aAzZ09.db"}
            << QList<int>{1, 0, 0, -1} << "/dev/ttyUSB0";
    }
    void goodLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, environment);
        QFETCH(QStringList, meters);
        QFETCH(QList<int>, line);
        QFETCH(QString, device);
        QTemporaryDir dir;
        // Without content no --config is given either, so the line has no file to be named after
        // and takes its device's name.
        if (!content.isEmpty()) {
            const QString path = dir.filePath(QStringLiteral("panel.conf"));
            QVERIFY(writeFile(path, content));
            args << QStringLiteral("--config") << path;
        }
        const HeadlessParse p = parse(args, environment);
        QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
        // The table was filled before this row's folder existed, so the real path goes in only
        // now. meters is the row's own copy, which makes it fine to change it in place.
        QCOMPARE(meterTexts(p.options.meters), meters.replaceInStrings(QStringLiteral("DIR"), dir.path()));
        QVERIFY(p.options.namedMeters());
        // The one-meter fields must mirror the first meter of the list, whichever way the meters
        // were given.
        QCOMPARE(p.options.slave, p.options.meters.front().slave);
        QCOMPARE(p.options.database, p.options.meters.front().database);
        QCOMPARE((QList<int>{p.options.baudCode, p.options.parityCode, p.options.timeoutMs, p.options.delayMs}), line);
        QCOMPARE(p.options.device, device);
    }

    // A named meter's database at the default before lines had names
    // (FOLDER/NAME.db) is used where it exists and LINE/NAME.db does not, and
    // the line claims it: a second line with a meter of that name, a file
    // already at the new place, a written database and a folder in the way
    // are left alone.
    void formerDefaultsKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // Four files directly in the folder, the place used before lines had names. incomer and
        // feeder are to be kept there, moved also has a file at the new place, and mine is a path
        // that a meter names itself.
        for (const char* name : {"incomer.db", "feeder.db", "moved.db", "mine.db"})
            QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "ring"));
        QVERIFY(QDir(folder).mkpath(QStringLiteral("line1")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("line1/moved.db")), "ring"));
        // This makes a folder with the name of a database. It exists at the former place but is no
        // file, so it must not be taken for one.
        QVERIFY(QDir(folder).mkpath(QStringLiteral("gone.db")));
        // Builds the options as they stand before the former places are looked at: every meter at
        // its new default, line1/NAME.db. The size is read before the push, so the addresses run
        // 1, 2, 3 in the order of the names.
        const auto lineOf = [&](const QStringList& names) {
            HeadlessOptions o;
            for (const QString& n : names)
                o.meters.push_back(
                    {n, int(o.meters.size()) + 1, lineMeterDatabase(folder, QStringLiteral("line1"), n)});
            return o;
        };
        HeadlessOptions o = lineOf({"incomer", "feeder", "moved", "gone", "new"});
        // Its path is not the default for its name, so it counts as written by the user and stays,
        // although the file lies in the same folder as the former ones.
        o.meters.push_back({QStringLiteral("written"), 9, dir.filePath(QStringLiteral("mine.db"))});
        // Changes the paths inside o and returns what it kept, which is needed later to take the
        // claims back.
        std::vector<KeptDatabase> kept = keepFormerDatabases(&o, folder, QStringLiteral("line1"));
        // Just the first two move to the former place. moved has a file in line1 already, gone
        // meets the folder, new has no file anywhere, and written was never at a default.
        QCOMPARE(meterTexts(o.meters),
                 (QStringList{"incomer:1:DIR/incomer.db", "feeder:2:DIR/feeder.db", "moved:3:DIR/line1/moved.db",
                              "gone:4:DIR/line1/gone.db", "new:5:DIR/line1/new.db", "written:9:DIR/mine.db"})
                     .replaceInStrings(QStringLiteral("DIR"), folder));
        // lineOf() leaves this field alone, so the call itself must have set it to the first
        // meter's new path.
        QCOMPARE(o.database, dir.filePath(QStringLiteral("incomer.db")));
        QCOMPARE(keptDatabasesText(kept, folder, QStringLiteral("line1")),
                 QStringLiteral("databases kept where they are (before lines had names): incomer in DIR/incomer.db, "
                                "feeder in DIR/feeder.db; a new meter's is DIR/line1/NAME.db")
                     .replace(QStringLiteral("DIR"), folder));
        // The claim is a file holding the line's name, so it outlasts the process and can tell
        // another line that the database is taken.
        const QString claimPath = formerDatabaseClaimPath(dir.filePath(QStringLiteral("incomer.db")));
        QFile claim(claimPath);
        QVERIFY(claim.open(QIODevice::ReadOnly));
        QCOMPARE(claim.readAll(), QByteArray("line1\n"));
        // claimed says that this very call made the claim. withdrawClaims() goes by it, so that a
        // start takes back its own claims and no earlier ones.
        QVERIFY(kept[0].claimed && kept[1].claimed);

        // The same line again keeps them (claimed before); another line with the same names does not.
        o = lineOf({"incomer", "feeder"});
        // Begins from fresh options, since the first call has already changed the paths in o. Both
        // databases are kept again, but with claimed false because the claim files were there
        // before.
        const std::vector<KeptDatabase> again = keepFormerDatabases(&o, folder, QStringLiteral("line1"));
        QCOMPARE(again.size(), size_t(2));
        QVERIFY(!again[0].claimed);
        withdrawClaims(again); // not made by it: kept
        QVERIFY(QFile::exists(claimPath));
        // line2 has no incomer.db of its own and the former file still exists, so it is line1's
        // claim alone that stops line2 from taking it. This check must therefore come before the
        // claims are withdrawn below.
        HeadlessOptions other;
        other.meters.push_back({QStringLiteral("incomer"), 1, lineMeterDatabase(folder, "line2", "incomer")});
        QVERIFY(keepFormerDatabases(&other, folder, QStringLiteral("line2")).empty());
        QCOMPARE(other.meters.front().database, dir.filePath(QStringLiteral("line2/incomer.db")));
        // With nothing kept there is nothing to tell, so the text is empty.
        QVERIFY(keptDatabasesText({}, folder, QStringLiteral("line2")).isEmpty());
        // A refused start of the first line takes back the claims it made.
        withdrawClaims(kept);
        // The first call's list has claimed set, so this time the file goes.
        QVERIFY(!QFile::exists(claimPath));
    }

    // The command line's faults, each one whole line.
    void commandLineFaults_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("content"); // a configuration file given with --config unless empty
        QTest::addColumn<QString>("expected");   // PATH stands for the file's path
        // The least a named line needs besides its meters. With the device given, a row fails for
        // the fault it is about and not for a missing device.
        const QStringList line{"--device", "ttyUSB0"};
        const auto row = [](const char* name, const QStringList& args, const QByteArray& content,
                            const char* expected) {
            QTest::newRow(name) << args << content << QString::fromUtf8(expected);
        };
        row("--slave with --meter", line + QStringList{"--meter", "a=1", "--slave", "2"}, {},
            "vx7310: --slave does not go with --meter (give each meter as NAME=SLAVE)");
        // The same clash as above, but the meters come from the file, so the message names the
        // file and the option to use in its place.
        row("--slave with the file's meters", {"--slave", "2"}, kLine + "[meter a]\nslave = 1\n",
            "vx7310: --slave does not go with the [meter NAME] sections of PATH (give --meter NAME=SLAVE)");
        // One path cannot serve two meters. With a single named meter the same option is accepted,
        // as goodLines() shows.
        row("--database with two meters", line + QStringList{"--meter", "a=1", "--meter", "b=2", "--database", "x.db"},
            {},
            "vx7310: --database does not go with several meters: each has its own (database = in its [meter NAME] "
            "section, else NAME.db)");
        row("--database with the file's two meters", {"--database", "x.db"},
            kLine + "[meter a]\nslave = 1\n[meter b]\nslave = 2\n",
            "vx7310: --database does not go with several meters: each has its own (database = in its [meter NAME] "
            "section, else NAME.db)");
        row("no =", line + QStringList{"--meter", "incomer"}, {}, "vx7310: bad --meter 'incomer': not NAME=SLAVE");
        // The = is there, so the text is split and its sides are judged apart; here the left one
        // is empty.
        row("no name", line + QStringList{"--meter", "=1"}, {},
            "vx7310: bad --meter '=1': '' is not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)");
        // The message holds the name twice, and one arg() fills both places.
        row("a name of 33", line + QStringList{"--meter", QString(33, u'n') + "=1"}, {},
            QString("vx7310: bad --meter '%1=1': '%1' is not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)")
                .arg(QString(33, u'n'))
                .toUtf8()
                .constData());
        row("a dot", line + QStringList{"--meter", "feeder.2=1"}, {},
            "vx7310: bad --meter 'feeder.2=1': 'feeder.2' is not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)");
        // The characters next to each range of the name.
        for (const char c : QByteArray(",/:@[^`{")) { // "a dot" above has the .
            // The character stands between two good letters, so it alone can be the fault. The
            // list takes the neighbours in ASCII: the comma comes just before -, / before 0, :
            // after 9, @ before A, [ after Z, ^ before _, ` between _ and a, and { after z.
            const QString name = QStringLiteral("a%1b").arg(QLatin1Char(c));
            // Built here and not through row(), because the row's name and its message are made
            // anew for each character.
            QTest::addRow("a name with %c", c)
                << line + QStringList{"--meter", name + "=1"} << QByteArray()
                << QStringLiteral("vx7310: bad --meter '%1=1': '%1' is not a meter name (1 to 32 of a-z, A-Z, 0-9, - "
                                  "and _)")
                       .arg(name);
        }
        row("no slave", line + QStringList{"--meter", "a="}, {},
            "vx7310: bad --meter 'a=': '' is not a slave address from 1 to 247");
        // In Modbus 0 is the broadcast address, which no single meter answers to.
        row("slave 0", line + QStringList{"--meter", "a=0"}, {},
            "vx7310: bad --meter 'a=0': '0' is not a slave address from 1 to 247");
        row("slave 248", line + QStringList{"--meter", "a=248"}, {},
            "vx7310: bad --meter 'a=248': '248' is not a slave address from 1 to 247");
        // The second --meter is the one refused, and the message gives the first name in its own
        // spelling.
        row("one name twice", line + QStringList{"--meter", "Feeder=1", "--meter", "fEEDER=2"}, {},
            "vx7310: bad --meter 'fEEDER=2': meter Feeder is given twice (names are compared without case)");
        // 003 is read as the number 3, so leading zeros do not make another address.
        row("one slave twice", line + QStringList{"--meter", "a=3", "--meter", "b=003"}, {},
            "vx7310: bad --meter 'b=003': 3 is also the slave of meter a");
        row("timeout 9", line + QStringList{"--timeout", "9"}, {},
            "vx7310: bad --timeout: '9' is not a time from 10 to 10000 ms");
        row("timeout 10001", line + QStringList{"--timeout", "10001"}, {},
            "vx7310: bad --timeout: '10001' is not a time from 10 to 10000 ms");
        row("delay 1001", line + QStringList{"--delay", "1001"}, {},
            "vx7310: bad --delay: '1001' is not a time from 0 to 1000 ms");
        // Joined by the =, the -1 can only be this option's value.
        row("delay -1", line + QStringList{"--delay=-1"}, {},
            "vx7310: bad --delay: '-1' is not a time from 0 to 1000 ms");
        // A repeat is refused even though both values are good; the last one does not win.
        row("timeout twice", line + QStringList{"--timeout", "100", "--timeout", "200"}, {},
            "vx7310: --timeout given more than once");
        // The file is well formed, and --meter could still complete it. So this fault shows only
        // once file and options are put together, and it is placed at the [line] header.
        row("a line without meters", {}, kLine,
            "vx7310: PATH:1: [line]: no meter on the line: add [meter NAME] sections or give --meter NAME=SLAVE");
        // --slave does not stand in for the missing meter, and the missing meter is what gets
        // reported.
        row("a line without meters, --slave", {"--slave", "3"}, kLine,
            "vx7310: PATH:1: [line]: no meter on the line: add [meter NAME] sections or give --meter NAME=SLAVE");
        // No file was given, so there is no place to point at and the message names both ways to
        // give a device.
        row("meters without a device", {"--meter", "a=1"}, {},
            "vx7310: --headless needs --device DEVICE (or device in [line] or [meter] of --config FILE)");
        // A device missing from the file is said at its section.
        row("a line without a device", {}, "# panel 4\n[line]\nbaud = 9600\n[meter a]\nslave = 1\n",
            "vx7310: PATH:2: [line] device: missing (the serial device or tcp://HOST:PORT, or give --device DEVICE)");
        row("a line without a device, --meter", {"--meter", "a=1"}, "[line]\nbaud = 9600\n",
            "vx7310: PATH:1: [line] device: missing (the serial device or tcp://HOST:PORT, or give --device DEVICE)");
        row("meters without a line", {}, "[mqtt]\n\n[meter a]\nslave = 1\n",
            "vx7310: PATH:3: [meter a]: no [line] section with the line's device (add [line] device = DEVICE, or "
            "give --device DEVICE)");
        // In the one-meter form the device belongs in [meter], so that header is named and not
        // [line].
        row("the one meter without a device", {}, "[meter]\nslave = 4\n",
            "vx7310: PATH:1: [meter] device: missing (the serial device or tcp://HOST:PORT, or give --device "
            "DEVICE)");
        // A good command line does not excuse a bad file.
        row("a bad file under --meter", line + QStringList{"--meter", "a=1"}, kLine + "[meter b]\n",
            "vx7310: PATH:3: [meter b] slave: missing (each meter on the line needs its address)");
    }
    void commandLineFaults()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("panel.conf"));
        // Rows without content test the options alone, with no --config added.
        if (!content.isEmpty()) {
            QVERIFY(writeFile(path, content));
            args << QStringLiteral("--config") << path;
        }
        const HeadlessParse p = parse(args, QStringLiteral("/var/lib/vx7310/panel.db"));
        // ExitError is checked first, since the message is compared as the reason for stopping.
        QCOMPARE(p.outcome, HeadlessParse::ExitError);
        QCOMPARE(p.message, expected.replace(QStringLiteral("PATH"), path));
    }

    // The one-meter form: the fields as before, and one meter without a name
    // that holds the same.
    void oneMeterUnchanged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("database"); // DIR: the file's folder
        QTest::newRow("command line") << QByteArray() << QStringList{"--device", "ttyUSB0", "--slave", "7"} << QString()
                                      << 7 << "/home/op/.local/share/vx7310/Redarur.db";
        // No address is given either, so this row also shows that the slave is 1 by default.
        QTest::newRow("the environment's database") << QByteArray() << QStringList{"--device", "ttyUSB0"}
                                                    << "/var/lib/vx7310/line4.db" << 1 << "/var/lib/vx7310/line4.db";
        // The relative path comes out as typed and is not tied to a folder.
        QTest::newRow("--database as given")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--database", "rel/x.db"} << QString() << 1
            << "rel/x.db";
        // The file's database wins over the environment's line4.db, and its relative path is taken
        // from the file's folder.
        QTest::newRow("a [meter] file") << QByteArray(
                                               "[meter]\ndevice = ttyUSB0\nslave = 12\n[database]\nfile = d.db\n")
                                        << QStringList{} << "/var/lib/vx7310/line4.db" << 12 << "DIR/d.db";
        // The option's 3 replaces the file's 12. There is no [database] section and no
        // environment, so the default database stands.
        QTest::newRow("--slave over the file")
            << QByteArray("[meter]\ndevice = ttyUSB0\nslave = 12\n") << QStringList{"--slave", "3"} << QString() << 3
            << "/home/op/.local/share/vx7310/Redarur.db";
        QTest::newRow("--slave 247") << QByteArray() << QStringList{"--device", "ttyUSB0", "--slave", "247"}
                                     << QString() << 247 << "/home/op/.local/share/vx7310/Redarur.db";
        QTest::newRow("slave 247 in a [meter] file")
            << QByteArray("[meter]\ndevice = ttyUSB0\nslave = 247\n[database]\nfile = d.db\n") << QStringList{}
            << QString() << 247 << "DIR/d.db";
        QTest::newRow("--timeout and --delay with one meter")
            << QByteArray() << QStringList{"--device", "ttyUSB0", "--timeout", "250", "--delay", "5"} << QString() << 1
            << "/home/op/.local/share/vx7310/Redarur.db";
    }
    void oneMeterUnchanged()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, environment);
        QFETCH(int, slave);
        QFETCH(QString, database);
        QTemporaryDir dir;
        if (!content.isEmpty()) {
            const QString path = dir.filePath(QStringLiteral("line4.conf"));
            QVERIFY(writeFile(path, content));
            args << QStringLiteral("--config") << path;
        }
        const HeadlessParse p = parse(args, environment);
        QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
        database.replace(QStringLiteral("DIR"), dir.path());
        QCOMPARE(p.options.slave, slave);
        QCOMPARE(p.options.database, database);
        // The list is not empty in this form. It holds one meter without a name, so namedMeters()
        // cannot be a mere test for an empty list, and the expected text starts with a colon.
        QVERIFY(!p.options.namedMeters());
        QCOMPARE(meterTexts(p.options.meters), QStringList{QStringLiteral(":%1:%2").arg(slave).arg(database)});
        // Tells the one timed row by its arguments. A further row with --timeout would have to use
        // 250 and 5 too, or the table would need columns for them.
        const bool timed = args.contains(QStringLiteral("--timeout"));
        QCOMPARE(p.options.timeoutMs, timed ? 250 : 0);
        QCOMPARE(p.options.delayMs, timed ? 5 : -1);
    }

    // The program itself: a fault of the line's file is one line on stderr and
    // exit code 2, before any database is touched.
    void theProgramRefusesABadLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("panel.conf"));
        QVERIFY(writeFile(path, kLine + "[meter incomer]\nslave = 4\ndatabase = incomer.db\n"
                                        "[meter feeder-2]\nslave = 4\ndatabase = feeder-2.db\n"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--config"), path});
        QCOMPARE(logger.waitForExit(10000), 2);
        // The whole output is compared, so one more line, such as a message from a start already
        // under way, fails the test.
        QCOMPARE(logger.lines(),
                 QStringList{QStringLiteral("vx7310: %1:7: [meter feeder-2] slave: 4 is also the slave of [meter "
                                            "incomer] (line 3)")
                                 .arg(path)});
        // The second star also catches files whose names go on after .db, such as
        // incomer.db-journal.
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.db*")}).isEmpty());
    }
};

// The logger runs as a process of its own, so a core application without a display is enough here.
QTEST_GUILESS_MAIN(TestLineConfig)
#include "test_line_config.moc"
