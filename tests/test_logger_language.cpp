// SPDX-License-Identifier: MIT
// The logger's program speaks one language in every line it writes. The
// same runs with faults (a port that is not there; a line with a meter
// answering, one silent and one answering garbage; a broker that is down; a
// bad command line and a bad configuration file; a scan, a report and an
// export of what is not there) in English and in Chinese,
// and every line of stderr checked:
// - English: no Chinese character (nor full-width punctuation) at all;
// - Chinese: each line has Chinese in it, and once the identifiers are taken
//   out (paths, devices, addresses, URLs, options and configuration keys,
//   signal names, program and meter names, what the user gave (in quotes),
//   numbers and units, and the words
//   that are names in either language: MQTT, HTTP, Modbus TCP, ...), no
//   English word is left, and no English colon or comma stands beside a
//   Chinese word.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"

namespace {

// A loopback port nobody listens on now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// What a Chinese line may hold in Latin letters: names, not words.
QString withoutIdentifiers(QString line, const QStringList& names)
{
    static const QRegularExpression kinds[] = {
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")), // the stamp
        QRegularExpression(QStringLiteral("“[^”]*”")),                                     // what the user gave
        QRegularExpression(QStringLiteral("[a-z]+://\\S+")),                               // URLs
        QRegularExpression(QStringLiteral("(?<![\\w])/[^\\s，。：（）、；]+")),            // paths, devices
        QRegularExpression(QStringLiteral("--?[a-z][a-z-]*")),                             // options
        QRegularExpression(QStringLiteral("\\[[a-z]+( [A-Za-z0-9_-]+)?\\]")),              // [sections]
        QRegularExpression(QStringLiteral("\\b[\\w.]+:\\d+\\b")),                          // host:port
        QRegularExpression(QStringLiteral("\\bvx7310[\\w-]*")),                            // the programs
        QRegularExpression(QStringLiteral("\\b\\d[\\w.]*")),                               // numbers, versions
        QRegularExpression(QStringLiteral("\\b(MQTT|HTTP|Modbus|TCP|TLS|SIGTERM|SIGINT|CSV|API|none|odd|even|"
                                          "ms|s|min|h|kWh|V|A|W|Hz|mA|KiB|UTF)\\b")),
    };
    for (const QRegularExpression& k : kinds)
        line.remove(k);
    for (const QString& name : names)
        line.remove(name);
    return line;
}

} // namespace

class TestLoggerLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The logger's stderr in `chinese` or English, from the runs with faults.
    QStringList faultRuns(bool chinese)
    {
        QStringList lines;
        const auto speaking = [chinese](HeadlessProcess& logger) {
            // The environment says it (LANGUAGE empty: C.UTF-8, Chinese);
            // the refusals below say it with --language.
            logger.setEnvironment(QStringLiteral("LANGUAGE"), chinese ? QString() : QStringLiteral("en"));
        };
        const QString tag = chinese ? QStringLiteral("zh") : QStringLiteral("en");

        // A port that is not there.
        {
            HeadlessProcess logger;
            speaking(logger);
            logger.start({QStringLiteral("--device"), dir_.filePath(QStringLiteral("no-tty")),
                          QStringLiteral("--database"), dir_.filePath(tag + QStringLiteral("-none.db"))});
            if (!logger.waitForLine(chinese ? QStringLiteral("未打开") : QStringLiteral("not open")))
                return {QStringLiteral("no line on the missing port: ") + logger.lines().join(u'\n')};
            logger.terminate();
            lines += logger.lines();
        }
        // A line: a meter answering, a silent one, one answering garbage; a
        // broker that is down (a port nothing listens on). The configuration
        // file says the language, in the other language's environment.
        {
            MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1-3")});
            if (!meter.start() || !meter.command(QStringLiteral("@2 silent")) ||
                !meter.command(QStringLiteral("@3 garbage")))
                return {QStringLiteral("no simulated meter: ") + meter.errorString()};
            const int down = freePort();
            const QString conf = dir_.filePath(tag + QStringLiteral("-line.conf"));
            QFile f(conf);
            f.open(QIODevice::WriteOnly);
            f.write("[line]\nname = panel\ndevice = " + meter.linkPath().toUtf8() +
                    "\n[meter incomer]\nslave = 1\n[meter quiet]\nslave = 2\n[meter noisy]\nslave = 3\n"
                    "[mqtt]\nurl = mqtt://127.0.0.1:" +
                    QByteArray::number(down) + "\n[logger]\nlanguage = " + tag.toUtf8() + "\n");
            f.close();
            HeadlessProcess logger;
            logger.setEnvironment(QStringLiteral("LANGUAGE"), chinese ? QStringLiteral("en") : QString());
            logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir_.filePath(tag + QStringLiteral("-x.db")));
            logger.start({QStringLiteral("--config"), conf});
            const QStringList waits =
                chinese ? QStringList{QStringLiteral("incomer（从站1）：通讯正常"),
                                      QStringLiteral("quiet（从站2）：无应答"),
                                      QStringLiteral("noisy（从站3）：无应答"), QStringLiteral("MQTT：无法连接")}
                        : QStringList{QStringLiteral("incomer (slave 1): answering"),
                                      QStringLiteral("quiet (slave 2): not answering"),
                                      QStringLiteral("noisy (slave 3): not answering"),
                                      QStringLiteral("mqtt: cannot connect")};
            for (const QString& wait : waits)
                if (!logger.waitForLine(wait, 20000))
                    return {QStringLiteral("no line with ") + wait + u'\n' + logger.lines().join(u'\n')};
            logger.terminate();
            lines += logger.lines();
        }
        // Refusals: a bad value on the command line, a bad configuration
        // file (in the other language's environment: --language says).
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--device"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--baud"),
                          QStringLiteral("1200")},
              QStringList{QStringLiteral("--config"), dir_.filePath(QStringLiteral("missing.conf"))},
              QStringList{QStringLiteral("--device"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--bogus")}}) {
            HeadlessProcess logger;
            logger.setEnvironment(QStringLiteral("LANGUAGE"), chinese ? QStringLiteral("en") : QString());
            logger.start(QStringList{QStringLiteral("--language"), tag} + arguments);
            if (logger.waitForExit() != 2)
                return {QStringLiteral("not refused: ") + arguments.join(u' ')};
            lines += logger.lines();
        }
        // The scan, the report and the export of the logger's program, on
        // what is not there.
        const QString missing = dir_.filePath(QStringLiteral("missing.db"));
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--scan"), QStringLiteral("--device"),
                          dir_.filePath(QStringLiteral("no-tty"))},
              QStringList{QStringLiteral("--report"), QStringLiteral("daily"), QStringLiteral("--database"), missing},
              QStringList{QStringLiteral("--export-csv"), QStringLiteral("-"), QStringLiteral("--database"),
                          missing}}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            env.insert(QStringLiteral("LANGUAGE"), chinese ? QString() : QStringLiteral("en"));
            p.setProcessEnvironment(env);
            p.start(binDir() + QStringLiteral("/vx7310-logger"), arguments);
            if (!p.waitForFinished(20000) || p.exitCode() == 0)
                return {QStringLiteral("not refused: ") + arguments.join(u' ')};
            lines += QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        }
        return lines;
    }

private slots:
    void everyLineInOneLanguage_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void everyLineInOneLanguage()
    {
        QFETCH(bool, chinese);
        const QStringList lines = faultRuns(chinese);
        if (lines.size() <= 10)
            for (const QString& line : lines.join(u'\n').split(u'\n'))
                qInfo().noquote() << line;
        QVERIFY2(lines.size() > 10, qPrintable(lines.join(u'\n')));
        const QStringList names{QStringLiteral("incomer"), QStringLiteral("quiet"), QStringLiteral("noisy"),
                                QStringLiteral("panel"), QStringLiteral("no-tty")};
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
        for (const QString& line : lines) {
            if (!chinese) {
                QVERIFY2(!line.contains(kChinese), qPrintable(line));
                continue;
            }
            QVERIFY2(line.contains(kChinese), qPrintable(line));
            // Nor the English punctuation beside a Chinese word.
            static const QRegularExpression mixed(
                QStringLiteral("[\\x{4e00}-\\x{9fff}][:,] |[:,] [\\x{4e00}-\\x{9fff}]|vx7310: "));
            QVERIFY2(!line.contains(mixed), qPrintable(line));
            const QString rest = withoutIdentifiers(line, names);
            QVERIFY2(!rest.contains(word), qPrintable(line + QStringLiteral("  ->  ") + rest));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoggerLanguage)
#include "test_logger_language.moc"
