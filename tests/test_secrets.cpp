// SPDX-License-Identifier: MIT
// The MQTT password: where it comes from (systemd's credential, then the
// configuration file, then the environment), that the environment keeps no
// copy (also not the process's initial block, /proc/PID/environ), and that a
// process holding it writes no core dump.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "fixtures/fixtures.h"
#include "headless/publishing.h"
#include "publish/mqtt_settings.h"

namespace {

// The file written, then given `mode`.
bool writeFileWithMode(const QString& path, const QByteArray& bytes, int mode = 0600)
{
    // The mode is set once the bytes are in, so a file that ends up read-only (0400) can still be
    // filled, and chmod sets exactly `mode`, whatever the umask. False if either step fails.
    return writeFile(path, bytes) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// The headless logger as a child, in `folder`, on a device that is not there
// (it keeps running and saying so), with `environment` added.
void startLogger(QProcess& p, const QString& folder, const QStringList& arguments,
                 const QMap<QString, QString>& environment)
{
    // Starts from the test's own environment, takes out what could change the outcome, then puts
    // the caller's entries in last, so they win over both.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A credentials folder inherited from a service would come before the password variable, and
    // an inherited password would spoil the runs meant to have none. A run gets a password only
    // through `environment`.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM", "NOTIFY_SOCKET",
                             "CREDENTIALS_DIRECTORY", kMqttPasswordVariable})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    // A core file with a relative name lands in the process's working folder, so this is what lets
    // coreFiles() find it in `folder`.
    p.setWorkingDirectory(folder);
    // Standard error is merged in, so that the single readAll() in waitForOutput() sees messages
    // from both channels.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binDir() + QStringLiteral("/vx7310"),
            QStringList{QStringLiteral("--headless"), QStringLiteral("--device"), folder + QStringLiteral("/no-tty"),
                        QStringLiteral("--database"), folder + QStringLiteral("/x.db")} +
                arguments);
}

// Collects output into `seen` until it contains `part`, the child ends or 15 seconds have passed.
// Searching everything collected, not just the latest piece, also finds a text that arrives split
// over two reads. What was read is no longer in the process's buffer, so the caller has it only in
// `seen`.
bool waitForOutput(QProcess& p, const QByteArray& part, QByteArray* seen)
{
    QDeadlineTimer deadline(15000);
    while (!seen->contains(part) && !deadline.hasExpired()) {
        // Waits in short steps, and reads before looking at the state, so the last words of a
        // child that has just ended are still collected and count in the final check.
        p.waitForReadyRead(200);
        *seen += p.readAll();
        if (p.state() == QProcess::NotRunning)
            break;
    }
    return seen->contains(part);
}

// The pattern takes a plain "core" as well as a name with a suffix, such as "core.1234".
QStringList coreFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files);
}

// Asks about the calling process, here the test itself and not a logger it started: 1 means core
// dumps are allowed, 0 that they are not.
int dumpable()
{
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace

// The order of the slots matters: Qt Test runs them as declared, and the dumpable flag belongs to
// the whole process. passwordSources() leaves it at 0, so the test that expects 1 has to come
// before it. The later tests look at child processes, whose flag is set anew when they execute the
// logger.
class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    // First: nothing seen yet, so nothing to hide.
    void aRunWithoutAPasswordStaysDumpable()
    {
        // A password or credentials folder inherited from the shell would count as a source and
        // turn the flag off.
        qunsetenv(kMqttPasswordVariable);
        qunsetenv(kCredentialsDirectoryVariable);
        const MqttSetup none = mqttSetupFor(MqttRequest{}, QStringLiteral("/tmp/x.db"));
        QVERIFY(none.error.isEmpty() && !none.settings);
        QCOMPARE(dumpable(), 1);
        // With no configuration path, no configured password and an empty environment, the lookup
        // finds nothing. That is no error, and looking alone must not change the flag.
        const MqttPasswordResult r = resolveMqttPassword(QString(), std::nullopt);
        QVERIFY(!r.password && r.error.isEmpty());
        QCOMPARE(dumpable(), 1);
    }

    // "-" stands for "absent" because the empty string is a case of its own: an empty credential
    // file. In the first column "none", "link" and "folder" are also orders to passwordSources(),
    // not file contents.
    void passwordSources_data()
    {
        QTest::addColumn<QString>("credential"); // "-": no credentials folder; "none": a folder without the file
        QTest::addColumn<QString>("config");     // "-": no [mqtt] password
        QTest::addColumn<QString>("variable");   // "-": not set
        QTest::addColumn<QString>("password");   // "-": none
        QTest::addColumn<QString>("error");      // part of the error, empty for none
        QTest::newRow("environment only") << "-"
                                          << "-"
                                          << "from-env"
                                          << "from-env"
                                          << "";
        QTest::newRow("file over environment") << "-"
                                               << "from-file"
                                               << "from-env"
                                               << "from-file"
                                               << "";
        QTest::newRow("credential over both") << "from-cred"
                                              << "from-file"
                                              << "from-env"
                                              << "from-cred"
                                              << "";
        // A missing credential is no fault: the search goes on to the configuration file.
        QTest::newRow("credentials folder without it") << "none"
                                                       << "from-file"
                                                       << "-"
                                                       << "from-file"
                                                       << "";
        QTest::newRow("line end dropped") << "from-cred\n"
                                          << "-"
                                          << "-"
                                          << "from-cred"
                                          << "";
        QTest::newRow("CRLF dropped") << "from-cred\r\n"
                                      << "-"
                                      << "-"
                                      << "from-cred"
                                      << "";
        // Only the line end is cut, not other white space, as blanks may be part of a password.
        QTest::newRow("blanks kept") << " two words "
                                     << "-"
                                     << "-"
                                     << " two words "
                                     << "";
        // A credential that is there but unusable ends the search with an error: "from-file" must
        // not be taken in its place.
        QTest::newRow("empty") << ""
                               << "from-file"
                               << "-"
                               << "-"
                               << "mqtt-password (";
        // Dropping the line end leaves nothing, so this counts as empty too.
        QTest::newRow("only a line end") << "\n"
                                         << "-"
                                         << "-"
                                         << "-"
                                         << "): empty";
        // The escape ends at the "h", which is no hexadecimal digit, so the bytes are "ab", 0x01,
        // "hunter2". The last part is what the error must not repeat.
        QTest::newRow("control byte") << "ab\x01hunter2"
                                      << "-"
                                      << "-"
                                      << "-"
                                      << "): holds a control character";
        QTest::newRow("not UTF-8") << "ab\xff"
                                   << "-"
                                   << "-"
                                   << "-"
                                   << "): not UTF-8 text";
        // Each "x" is one byte in UTF-8, so the file has 5000 bytes, over the limit of 4096.
        QTest::newRow("too large") << QString(5000, u'x') << "-"
                                   << "-"
                                   << "-"
                                   << "): larger than 4 KiB";
        QTest::newRow("symbolic link") << "link"
                                       << "-"
                                       << "-"
                                       << "-"
                                       << "): a symbolic link, not used";
        QTest::newRow("folder") << "folder"
                                << "-"
                                << "-"
                                << "-"
                                << "): not a regular file";
    }
    void passwordSources()
    {
        QFETCH(QString, credential);
        QFETCH(QString, config);
        QFETCH(QString, variable);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // A new folder for each row, so no credential of an earlier row is found.
        QTemporaryDir dir;
        const QString credentials = dir.filePath(QStringLiteral("credentials"));
        const QString file = credentials + QStringLiteral("/mqtt-password");
        if (credential != QLatin1String("-")) {
            QVERIFY(QDir().mkdir(credentials));
            qputenv(kCredentialsDirectoryVariable, QFile::encodeName(credentials));
            if (credential == QLatin1String("link")) {
                // The link's target is a well-formed password file, so the refusal can only be due
                // to the link.
                QVERIFY(writeFileWithMode(dir.filePath(QStringLiteral("elsewhere")), "hunter2"));
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), file));
            } else if (credential == QLatin1String("folder")) {
                QVERIFY(QDir().mkdir(file));
            } else if (credential != QLatin1String("none")) {
                QByteArray bytes = credential.toUtf8();
                // The column is a QString, which cannot hold the lone byte 0xff: it became a
                // replacement character, and toUtf8() would give valid text. The raw bytes are
                // therefore put back here, found by the row's name, which must stay the same in
                // both places.
                if (QTest::currentDataTag() == QByteArray("not UTF-8"))
                    bytes = QByteArray("ab\xff");
                QVERIFY(writeFileWithMode(file, bytes, 0400));
            }
        } else {
            qunsetenv(kCredentialsDirectoryVariable);
        }
        const QString conf = dir.filePath(QStringLiteral("line4.conf"));
        // Only the heading is written: the configured password goes to resolveMqttPassword() as
        // its second argument, nullopt for "-".
        QVERIFY(writeFileWithMode(conf, "[mqtt]\n", 0640));
        if (variable != QLatin1String("-"))
            qputenv(kMqttPasswordVariable, variable.toUtf8());

        const MqttPasswordResult r =
            resolveMqttPassword(conf, config == QLatin1String("-") ? std::nullopt : std::optional<QString>(config));
        // Done before the checks, because a failing check returns from the function at once and
        // would leave the variable pointing to a removed folder.
        qunsetenv(kCredentialsDirectoryVariable);
        if (password == QLatin1String("-"))
            QVERIFY2(!r.password, qPrintable(r.password.value_or(QString())));
        else
            QCOMPARE(r.password.value_or(QStringLiteral("(none)")), password);
        if (error.isEmpty()) {
            QCOMPARE(r.error, QString());
        } else {
            QVERIFY2(r.error.contains(error), qPrintable(r.error));
            QVERIFY2(r.error.startsWith(QStringLiteral("the credential mqtt-password (") + file), qPrintable(r.error));
            // The error may name the file but not quote it; "hunter2" is in the files of the
            // "control byte" and "symbolic link" rows.
            QVERIFY2(!r.error.contains(QLatin1String("hunter2")), qPrintable(r.error));
        }
        // Taken out of the environment, and the process is not dumped from now on.
        QVERIFY(qgetenv(kMqttPasswordVariable).isEmpty());
        // Also holds for rows that end in an error. Since the flag stays as it is between rows,
        // the later ones show that nothing turns it on again.
        QCOMPARE(dumpable(), 0);
    }

    // The logger's initial environment block keeps no copy, with or without --mqtt.
    void noCopyInProcEnviron_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The URL names a user but no password, which leaves the variable as the source. No broker
        // is needed, as the test waits only for the logger's start message.
        QTest::newRow("publishing") << QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtt://u@127.0.0.1:1/t")};
        QTest::newRow("not publishing") << QStringList{};
    }
    void noCopyInProcEnviron()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        // A random 64-bit number in base 36, so finding it in the block or the output cannot be
        // chance.
        const QString secret = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        QProcess p;
        startLogger(p, dir.path(), arguments,
                    {{QLatin1String(kMqttPasswordVariable), secret}, {QStringLiteral("VX7310_TEST_MARK"), "here"}});
        QByteArray output;
        // The block is read only after this message, when the logger has finished starting.
        QVERIFY2(waitForOutput(p, " logs 1 meter on ", &output), output.constData());
        // This shows the memory the process was started with. Unsetting a variable does not clear
        // those bytes, so the check on qgetenv() in passwordSources() would not notice a copy left
        // here.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(p.processId()));
        QVERIFY2(environ.open(QIODevice::ReadOnly), qPrintable(environ.errorString()));
        const QByteArray block = environ.readAll();
        QVERIFY(block.contains("VX7310_TEST_MARK=here")); // the block is the process's own
        QVERIFY(!block.contains(secret.toUtf8()));
        // The name must be gone as well, so blanking the value alone is not enough.
        QVERIFY(!block.contains(kMqttPasswordVariable));
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(!p.readAll().contains(secret.toUtf8()));
    }

    // SIGABRT (what systemd's watchdog sends) with core dumps allowed: the
    // same logger without a password leaves a core file, with one it does not.
    void noCoreDumpWithAPassword()
    {
        QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
        QVERIFY(pattern.open(QIODevice::ReadOnly));
        const QByteArray where = pattern.readAll().trimmed();
        // A pipe hands the dump to a program and a path puts it elsewhere; only a plain name ends
        // up in the child's working folder.
        if (where.startsWith('|') || where.contains('/'))
            QSKIP("core files are not written into the working folder here (core_pattern is a pipe or a path)");
        // Children inherit the limit, so it is raised in the test process before they start.
        // Raising a finite hard limit needs privileges, hence the skip below.
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        rlimit before{};
        ::getrlimit(RLIMIT_CORE, &before);
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0)
            QSKIP("core size limit cannot be raised");
        // Gives back a bool instead of checking inside, so that both runs end and the old limit is
        // restored before any check can leave the test.
        const auto run = [](const QString& folder, const QMap<QString, QString>& environment) {
            QProcess p;
            startLogger(p, folder, {}, environment);
            QByteArray output;
            // The signal must come after the start message, or the logger might be stopped before
            // it has taken the password.
            const bool started = waitForOutput(p, " logs 1 meter on ", &output);
            ::kill(pid_t(p.processId()), SIGABRT);
            p.waitForFinished(30000);
            // True only if the signal ended the process; a logger that caught it and exited
            // normally would give false.
            return started && p.exitStatus() == QProcess::CrashExit;
        };
        // One folder per run, so that a core file can be told to belong to one or the other.
        QTemporaryDir plain;
        const bool plainRan = run(plain.path(), {});
        QTemporaryDir holding;
        const bool holdingRan = run(holding.path(), {{QLatin1String(kMqttPasswordVariable), QStringLiteral("pw")}});
        ::setrlimit(RLIMIT_CORE, &before);
        QVERIFY(plainRan && holdingRan);
        // The run without a password is the control: if it left no core file either, an empty
        // second folder would prove nothing.
        if (coreFiles(plain.path()).isEmpty())
            QSKIP("this machine writes no core file even for a dumpable process");
        QCOMPARE(coreFiles(holding.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
