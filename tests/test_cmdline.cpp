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
