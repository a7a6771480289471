// SPDX-License-Identifier: MIT
#include <QtTest>

#include "app/options.h"
#include "fixtures/fixtures.h"

// The command line: options kept for the run, bad ones refused with one line and exit code 2.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses()
    {
        const ParseResult r =
            parseCommandLine({QStringLiteral("vx7310"), QStringLiteral("--database"), QStringLiteral("/tmp/x.db"),
                              QStringLiteral("--port"), QStringLiteral("1=/dev/pts/7"), QStringLiteral("--port"),
                              QStringLiteral("12=/dev/serial/by-id/usb-x=y")});
        QCOMPARE(r.outcome, ParseResult::Run);
        QCOMPARE(r.options.database, QStringLiteral("/tmp/x.db"));
        QCOMPARE(r.options.ports.value(1), QStringLiteral("/dev/pts/7"));
        QCOMPARE(r.options.ports.value(12), QStringLiteral("/dev/serial/by-id/usb-x=y"));
    }

    // Each of Qt's options is let through to QApplication, with its value.
    void qtOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("style");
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
        row("reverse", {"-reverse"});
        row("session", {"-session", "abc"});
        row("style", {"-style", "windows"}, true);
        row("style=", {"-style=windows"}, true);
        row("--style", {"--style", "windows"}, true);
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
        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
                 QStringLiteral("windows"), QStringLiteral("-reverse"), QStringLiteral("-qwindowgeometry"),
                 QStringLiteral("640x480+0+0"), QStringLiteral("--database"), db});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(db) || p.state() == QProcess::NotRunning, 30000);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.state() == QProcess::Running, err.constData());
        p.kill();
        p.waitForFinished();

        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("-platform"), QStringLiteral("nosuchplatform"), QStringLiteral("--database"), db});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
        QVERIFY(p.readAllStandardError().contains("nosuchplatform"));
    }

    void program_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vx7310 "
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--port"
                              << "";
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
        QTest::newRow("help shows the tcp form of --port") << QStringList{"--help"} << 0 << "tcp://HOST:PORT"
                                                           << "";
        QTest::newRow("help lists Qt's options") << QStringList{"--help"} << 0 << "-platform NAME"
                                                 << "";
        QTest::newRow("Qt options before --version")
            << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse", "--version"} << 0 << "vx7310 "
            << "";
        QTest::newRow("Qt option with two dashes")
            << QStringList{"--platform", "offscreen", "--version"} << 0 << "vx7310 "
            << "";
        QTest::newRow("Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                     << "platform";
        QTest::newRow("Qt option value after =") << QStringList{"-platform=offscreen"} << 2 << ""
                                                 << "next argument";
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
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), exitCode);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (!stdoutHas.isEmpty())
            QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        if (!stderrHas.isEmpty()) {
            QVERIFY2(err.contains(stderrHas), qPrintable(err));
            QCOMPARE(err.trimmed().count(u'\n'), 0); // one line
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_cmdline.moc"
