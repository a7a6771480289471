// SPDX-License-Identifier: MIT
#include <QtTest>

#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "headless/options.h"
#include "logging/sample_db.h"

namespace {
// The environment of a run without any window system.
QProcessEnvironment withoutDisplay()
{
    // Starts from the real environment, so search paths and the like still reach the child; just
    // the variables that select a window system go.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}
} // namespace

// The command line: options kept for the run, bad ones refused with one line and exit code 2.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses()
    {
        // Repeated --port options add up by entry number instead of replacing each other.
        const ParseResult r =
            parseCommandLine({QStringLiteral("vx7310"), QStringLiteral("--database"), QStringLiteral("/tmp/x.db"),
                              QStringLiteral("--port"), QStringLiteral("1=/dev/pts/7"), QStringLiteral("--port"),
                              QStringLiteral("12=/dev/serial/by-id/usb-x=y")});
        QCOMPARE(r.outcome, ParseResult::Run);
        QCOMPARE(r.options.database, QStringLiteral("/tmp/x.db"));
        QCOMPARE(r.options.ports.value(1), QStringLiteral("/dev/pts/7"));
        // The text is split at the first equals sign, so a device path may contain further ones.
        QCOMPARE(r.options.ports.value(12), QStringLiteral("/dev/serial/by-id/usb-x=y"));
    }

    // --open and the settings it opens with; a bad one is one line.
    void openAtStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("opened"); // port, slave, baud code, parity code; empty: refused
        QTest::addColumn<QString>("error");
        // An empty opened list has two meanings: with an error text the line is refused, without
        // one it is accepted but nothing is opened.
        const auto row = [](const char* name, QStringList args, QList<int> opened, const char* error = "") {
            QTest::newRow(name) << args << opened << QString::fromUtf8(error);
        };
        row("none", {}, {});
        row("defaults: the window's own", {"--open"}, {1, 1, 1, 0});
        // The codes are not the typed values: 19200 becomes 2 and even becomes 2, while the next
        // row gives 0 for 4800 and 1 for odd, whatever the case of the letters.
        row("all given", {"--open", "--port", "4", "--slave", "17", "--baud", "19200", "--parity", "even"},
            {4, 17, 2, 2});
        row("4800 odd", {"--open", "--baud", "4800", "--parity", "ODD"}, {1, 1, 0, 1});
        // A single mapping also names the entry to open, so no separate --port 7 is needed.
        row("the one mapped port", {"--port", "7=/dev/pts/3", "--open"}, {7, 1, 1, 0});
        // A bare number selects the entry, and its place among the mappings does not matter: 8 is
        // chosen although 7 was mapped first.
        row("an entry besides mappings", {"--port", "7=/dev/a", "--port", "8=/dev/b", "--open", "--port", "8"},
            {8, 1, 1, 0});
        row("the last entry wins", {"--open", "--port", "2", "--port", "5"}, {5, 1, 1, 0});
        // With two mappings and no bare number the choice is open, so the line is refused rather
        // than one of them picked.
        row("several mappings, no entry", {"--port", "7=/dev/a", "--port", "8=/dev/b", "--open"}, {},
            "name the entry to open with --port N");
        // 0 and 21 are the first numbers beyond either end of the entry range.
        row("entry 21", {"--open", "--port", "21"}, {}, "malformed --port '21'");
        row("entry 0", {"--open", "--port", "0"}, {}, "malformed --port '0'");
        // A bare number has a meaning only together with --open; otherwise --port needs the form
        // with an equals sign.
        row("entry without --open", {"--port", "3"}, {}, "malformed --port '3'");
        row("slave 0", {"--open", "--slave", "0"}, {}, "bad --slave");
        // The upper limit is checked from both sides: 247 is taken and 248 refused.
        row("slave 247", {"--open", "--slave", "247"}, {1, 247, 1, 0});
        row("slave 248", {"--open", "--slave", "248"}, {}, "bad --slave");
        row("slave letters", {"--open", "--slave", "COM3"}, {}, "bad --slave");
        row("baud 1200", {"--open", "--baud", "1200"}, {}, "bad --baud");
        row("parity mark", {"--open", "--parity", "mark"}, {}, "bad --parity");
        // Settings for opening are refused without --open, so a forgotten option is reported
        // instead of having its settings ignored.
        row("slave without --open", {"--slave", "3"}, {}, "--slave only goes with --open");
        row("baud without --open", {"--baud", "9600"}, {}, "--baud only goes with --open");
        row("parity without --open", {"--parity", "none"}, {}, "--parity only goes with --open");
        row("with the export", {"--open", "--export-csv", "x.csv"}, {}, "--open does not go with --export-csv");
    }
    void openAtStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, opened);
        QFETCH(QString, error);
        // The first element is the program name, as in argv.
        const ParseResult r = parseCommandLine(QStringList{QStringLiteral("vx7310")} + args);
        if (!error.isEmpty()) {
            QCOMPARE(r.outcome, ParseResult::ExitError);
            QVERIFY2(r.message.contains(error), qPrintable(r.message));
            // The message itself carries no line break, which keeps the printed error to one line.
            QVERIFY(!r.message.contains(u'\n'));
            return;
        }
        QVERIFY2(r.outcome == ParseResult::Run, qPrintable(r.message));
        QCOMPARE(r.options.open.has_value(), !opened.isEmpty());
        // Has to return here, because the list has no elements for the comparisons below.
        if (opened.isEmpty())
            return;
        QCOMPARE(r.options.open->port, opened[0]);
        QCOMPARE(r.options.open->slave, opened[1]);
        QCOMPARE(r.options.open->baudCode, opened[2]);
        QCOMPARE(r.options.open->parityCode, opened[3]);
    }

    // The whole program with --open logs the meter's values without anyone
    // pressing a button.
    void openLogsWithoutAPress()
    {
        // The simulated meter and the program must agree on slave 3, and the program finds the
        // meter through linkPath as entry 2. As the sole mapping, entry 2 is also the one --open
        // uses.
        MeterProcess meter({QStringLiteral("--fixed"), QStringLiteral("--slave"), QStringLiteral("3")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Declared before the process and the reader, so both are destroyed before the directory
        // with the database is removed.
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("samples.db"));
        QProcess p;
        QProcessEnvironment env = withoutDisplay();
        // Points the runtime directory into the temporary one, so whatever the program puts there
        // is removed with it.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--database"), db,
                 QStringLiteral("--port"), QStringLiteral("2=") + meter.linkPath(), QStringLiteral("--open"),
                 QStringLiteral("--slave"), QStringLiteral("3")});
        QVERIFY(p.waitForStarted());
        SampleDb reader(QStringLiteral("reader"));
        float voltage = 0.0f;
        QDeadlineTimer deadline(30000);
        // Ends when the value has arrived, when the program has died or after 30 seconds; the
        // checks after the loop tell these cases apart.
        while (!deadline.hasExpired() && p.state() == QProcess::Running && voltage != 220.5f) {
            QList<QVariantList> rows;
            // The conditions build on each other: the reader is opened once, not before the
            // program has created the file, then the newest sample is asked for, and column 3 is
            // read only if the row is long enough. A failure at any step just means another try.
            if ((reader.isOpen() || (QFileInfo::exists(db) && reader.open(db))) &&
                reader.readWindow(reader.readLastSampleId().value_or(0), 1, &rows) && !rows.isEmpty() &&
                rows[0].size() > 3)
                voltage = rows[0][3].toFloat();
            // Keeps the event loop turning between tries, which also lets the state of the process
            // be updated.
            QTest::qWait(100);
        }
        const QByteArray err = p.readAllStandardError();
        // Checked before the value, so that a program that stopped early is reported with its own
        // error output instead of a wrong voltage.
        QVERIFY2(p.state() == QProcess::Running, err.constData());
        // 220.5 is exact in binary floating point, so comparing for equality is sound here and in
        // the loop.
        QCOMPARE(voltage, 220.5f);
        // The window would run on for ever, so it is ended by force and waited for before the
        // process object goes.
        p.kill();
        p.waitForFinished();
    }

    // Without any window system the window says how to go on, in one line,
    // instead of Qt's abort; it touches no database.
    void noDisplayIsOneLine()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("samples.db"));
        QProcess p;
        p.setProcessEnvironment(withoutDisplay());
        p.start(binDir() + QStringLiteral("/vx7310"), {QStringLiteral("--database"), db, QStringLiteral("--open")});
        QVERIFY(p.waitForFinished(20000));
        // An abort would count as a crash exit, and its exit code would say nothing; so this comes
        // before the code is compared.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count(u'\n'), 1);
        for (const char* way : {"--headless", "-platform offscreen", "DISPLAY"})
            QVERIFY2(err.contains(QLatin1String(way)), qPrintable(err));
        // The refusal must come before the database is opened, although a path was given.
        QVERIFY(!QFileInfo::exists(db));
        // Set but empty is no display either.
        QProcessEnvironment empty = withoutDisplay();
        // The process object can be used again, as its first run has finished; the new environment
        // applies from the next start.
        empty.insert(QStringLiteral("DISPLAY"), QString());
        empty.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
        p.setProcessEnvironment(empty);
        p.start(binDir() + QStringLiteral("/vx7310"), {QStringLiteral("--database"), db});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("--headless"));
        // -platform and -display count as a window system to try.
        AppOptions options;
        options.qtDisplay = true;
        // An empty line means there is nothing to complain about and the window may be tried.
        QVERIFY(noDisplayLine(options).isEmpty());
        for (QStringList args : {QStringList{"-platform", "offscreen"}, QStringList{"--platform", "offscreen"},
                                 QStringList{"-display", ":7"}})
            QVERIFY(parseCommandLine(QStringList{QStringLiteral("vx7310")} + args).options.qtDisplay);
        // Not every Qt option counts: -style says nothing about where to draw.
        QVERIFY(!parseCommandLine({QStringLiteral("vx7310"), QStringLiteral("-style"), QStringLiteral("fusion")})
                     .options.qtDisplay);
    }

    // Each of Qt's options is let through to QApplication, with its value.
    void qtOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("style");
        // The style flag is false unless a row sets it, so the other rows also prove that they
        // leave it alone.
        const auto row = [](const char* name, QStringList args, bool style = false) {
            QTest::newRow(name) << args << style;
        };
        row("platform", {"-platform", "xcb:nomitshm"});
        row("platformpluginpath", {"-platformpluginpath", "/tmp"});
        row("platformtheme", {"-platformtheme", "gtk3"});
        row("plugin", {"-plugin", "evdevmouse"});
        row("qwindowgeometry", {"-qwindowgeometry", "800x600+10+10"});
        row("qwindowicon", {"-qwindowicon", "x.png"});
        row("qwindowtitle", {"-qwindowtitle", "Hall 4"});
        // Takes no value, so the argument after it must still be read as an option of its own.
        row("reverse", {"-reverse"});
        row("session", {"-session", "abc"});
        row("style", {"-style", "windows"}, true);
        row("style=", {"-style=windows"}, true);
        row("--style", {"--style", "windows"}, true);
        // Begins with the same letters as -style but must not be taken for it, hence the flag
        // stays false.
        row("stylesheet=", {"-stylesheet=a.qss"});
        row("widgetcount", {"-widgetcount"});
        row("display", {"-display", ":1"});
        row("geometry", {"-geometry", "800x600"});
        row("title", {"-title", "t"});
        row("name", {"-name", "n"});
        row("nograb", {"-nograb"});
    }
    void qtOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, style);
        // The --port at the end is the probe. If a Qt option took too few arguments, its value
        // would be left over as a stray one; if it took too many, it would swallow --port and
        // entry 2 would be missing.
        const ParseResult r = parseCommandLine(QStringList{QStringLiteral("vx7310")} + args +
                                               QStringList{QStringLiteral("--port"), QStringLiteral("2=/dev/x")});
        QVERIFY2(r.outcome == ParseResult::Run, qPrintable(r.message));
        QCOMPARE(r.options.ports.value(2), QStringLiteral("/dev/x"));
        QCOMPARE(r.options.qtStyle, style);
    }

    // The window program takes Qt's options itself: "-platform offscreen" alone,
    // with neither a display nor QT_QPA_PLATFORM, brings it up (it creates its
    // database), and a platform that does not exist is Qt's own error.
    void qtOptionsReachTheWindowSystem()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("samples.db"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        // Qt options with and without values are mixed with one of the program's own, so a wrong
        // split would lose the database path.
        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
                 QStringLiteral("windows"), QStringLiteral("-reverse"), QStringLiteral("-qwindowgeometry"),
                 QStringLiteral("640x480+0+0"), QStringLiteral("--database"), db});
        QVERIFY(p.waitForStarted());
        // Waits for either outcome, so an early exit does not use up the full 30 seconds; the
        // state check below then decides which one it was.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(db) || p.state() == QProcess::NotRunning, 30000);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.state() == QProcess::Running, err.constData());
        // The same object starts the next run, which is possible only once this one has ended.
        p.kill();
        p.waitForFinished();

        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("-platform"), QStringLiteral("nosuchplatform"), QStringLiteral("--database"), db});
        QVERIFY(p.waitForFinished(30000));
        // Qt ends the process with a fatal error when it finds no such platform, which shows up as
        // a crash or as a nonzero code depending on the system. Both are accepted, and the name in
        // the output ties the failure to the platform.
        QVERIFY(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
        QVERIFY(p.readAllStandardError().contains("nosuchplatform"));
    }

    void program_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // An empty text in this column or the next means that the stream is not checked, not that
        // it must be empty.
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vx7310 "
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--port"
                              << "";
        // Refused lines exit with 2 and successful ones with 0, so a script can tell them apart.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "bogus";
        QTest::newRow("port without =") << QStringList{"--port", "/dev/ttyUSB0"} << 2 << ""
                                        << "malformed --port";
        QTest::newRow("port number 0") << QStringList{"--port", "0=/dev/ttyUSB0"} << 2 << ""
                                       << "malformed --port";
        QTest::newRow("port number 21") << QStringList{"--port", "21=/dev/x"} << 2 << ""
                                        << "malformed --port";
        QTest::newRow("port without device") << QStringList{"--port", "3="} << 2 << ""
                                             << "malformed --port";
        QTest::newRow("database without file") << QStringList{"--database"} << 2 << ""
                                               << "database";
        QTest::newRow("stray argument") << QStringList{"extra"} << 2 << ""
                                        << "extra";
        QTest::newRow("help names the program") << QStringList{"-h"} << 0 << "Usage: vx7310 [options]"
                                                << "";
        QTest::newRow("headless help names the program")
            << QStringList{"--headless", "--help"} << 0 << "Usage: vx7310 --headless"
            << "";
        QTest::newRow("headless help: --meter replaces the file's meters")
            << QStringList{"--headless", "--help"} << 0 << "Replaces the configuration file's"
            << "";
        QTest::newRow("help shows the tcp form of --port") << QStringList{"--help"} << 0 << "tcp://HOST:PORT"
                                                           << "";
        QTest::newRow("help lists Qt's options") << QStringList{"--help"} << 0 << "-platform NAME"
                                                 << "";
        // --version must still be seen after options that take a value and one that takes none.
        QTest::newRow("Qt options before --version")
            << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse", "--version"} << 0 << "vx7310 "
            << "";
        QTest::newRow("Qt option with two dashes")
            << QStringList{"--platform", "offscreen", "--version"} << 0 << "vx7310 "
            << "";
        QTest::newRow("Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                     << "platform";
        // Unlike -style=, this form is refused, and the message says that the value belongs in the
        // next argument.
        QTest::newRow("Qt option value after =") << QStringList{"-platform=offscreen"} << 2 << ""
                                                 << "next argument";
        // Shortened names are not completed: -plat is an unknown option and not -platform.
        QTest::newRow("letters of a Qt option") << QStringList{"-plat", "offscreen"} << 2 << ""
                                                << "plat";
    }
    void program()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // no window system is needed for these
        p.setProcessEnvironment(env);
        p.start(binDir() + QStringLiteral("/vx7310"), args);
        // A line that wrongly brought up a window would not end by itself and fails here after 20
        // seconds.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), exitCode);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (!stdoutHas.isEmpty())
            QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        if (!stderrHas.isEmpty()) {
            QVERIFY2(err.contains(stderrHas), qPrintable(err));
            // Trimming drops the final line break first, so a break found here would mean a second
            // line.
            QCOMPARE(err.trimmed().count(u'\n'), 0); // one line
        }
    }
};

// Runs the tests without a GUI application, so the test program itself needs no display; the
// windows live in child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_cmdline.moc"
