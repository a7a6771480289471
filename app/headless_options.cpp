// SPDX-License-Identifier: MIT
#include "app/headless_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "link/link_rules.h"

std::optional<int> baudCodeOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("4800"))
        return 0;
    if (t == QLatin1String("9600"))
        return 1;
    if (t == QLatin1String("19200"))
        return 2;
    *fault = QStringLiteral("'%1' is not 4800, 9600 or 19200").arg(text);
    return std::nullopt;
}

std::optional<int> parityCodeOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        return 0;
    if (t == QLatin1String("odd"))
        return 1;
    if (t == QLatin1String("even"))
        return 2;
    *fault = QStringLiteral("'%1' is not none, odd or even").arg(text);
    return std::nullopt;
}

std::optional<int> slaveOf(const QString& text, QString* fault)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString t = text.trimmed();
    const int n = digits.match(t).hasMatch() ? t.toInt() : 0;
    if (n < 1 || n > 247) {
        *fault = QStringLiteral("'%1' is not a slave address from 1 to 247").arg(text);
        return std::nullopt;
    }
    return n;
}

std::optional<QString> deviceOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *fault = QStringLiteral("no device given");
        return std::nullopt;
    }
    if (isTcpDevice(t)) {
        if (!parseTcpAddress(t)) {
            *fault = QStringLiteral("'%1' is not tcp://HOST:PORT").arg(text);
            return std::nullopt;
        }
        return t;
    }
    if (t.contains(QChar(0)) || t.contains(QLatin1Char('\n'))) {
        *fault = QStringLiteral("'%1' is not a device name").arg(text);
        return std::nullopt;
    }
    if (t.contains(QLatin1Char('/')))
        return t;
    // A bare name: a tty of /dev, or one of the stable names of /dev/serial/by-id.
    if (t.startsWith(QLatin1String("tty")))
        return QStringLiteral("/dev/") + t;
    return QStringLiteral("/dev/serial/by-id/") + t;
}

namespace {

QString configLine(const QString& path, int line, const QString& what)
{
    return QStringLiteral("vx7310: %1:%2: %3").arg(QDir::toNativeSeparators(path)).arg(line).arg(what);
}

} // namespace

QString readHeadlessConfig(const QString& path, HeadlessOptions* options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const int error = errno;
        return QStringLiteral("vx7310: %1: cannot read the configuration file: %2")
            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)));
    }
    // A configuration file is a few lines; anything far larger is not one.
    constexpr qint64 kLargestFile = 64 * 1024;
    if (file.size() > kLargestFile)
        return QStringLiteral("vx7310: %1: not a configuration file (larger than 64 KiB)")
            .arg(QDir::toNativeSeparators(path));
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return QStringLiteral("vx7310: %1: not UTF-8 text").arg(QDir::toNativeSeparators(path));

    static const QRegularExpression sectionLine(QStringLiteral("^\\[\\s*([A-Za-z0-9_]+)\\s*\\]$"));
    static const QRegularExpression keyLine(QStringLiteral("^([A-Za-z0-9_]+)\\s*=\\s*(.*)$"));
    const QStringList known{QStringLiteral("meter/device"),  QStringLiteral("meter/baud"),
                            QStringLiteral("meter/parity"),  QStringLiteral("meter/slave"),
                            QStringLiteral("database/file"), QStringLiteral("mqtt/url"),
                            QStringLiteral("mqtt/ca"),       QStringLiteral("mqtt/password")};
    const QStringList sections{QStringLiteral("meter"), QStringLiteral("database"), QStringLiteral("mqtt")};
    QString section;
    QStringList seen;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (const auto m = sectionLine.match(line); m.hasMatch()) {
            section = m.captured(1).toLower();
            if (!sections.contains(section))
                return configLine(
                    path, number,
                    QStringLiteral("unknown section [%1] (known: [meter], [database], [mqtt])").arg(m.captured(1)));
            continue;
        }
        const auto m = keyLine.match(line);
        if (!m.hasMatch())
            return configLine(path, number, QStringLiteral("not a \"key = value\" line: %1").arg(line.left(60)));
        const QString key = m.captured(1).toLower();
        QString value = m.captured(2).trimmed();
        // A value may stand in double quotes (to keep blanks at its ends).
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (section.isEmpty())
            return configLine(path, number, QStringLiteral("key %1 outside of a section").arg(m.captured(1)));
        const QString name = section + QLatin1Char('/') + key;
        const QString shown = QStringLiteral("[%1] %2").arg(section, key);
        if (!known.contains(name))
            return configLine(path, number, QStringLiteral("%1: unknown key").arg(shown));
        if (seen.contains(name))
            return configLine(path, number, QStringLiteral("%1: given twice").arg(shown));
        seen << name;

        QString fault;
        if (name == QLatin1String("meter/device")) {
            const auto device = deviceOf(value, &fault);
            if (!device)
                return configLine(path, number, shown + QStringLiteral(": ") + fault);
            options->device = *device;
        } else if (name == QLatin1String("meter/baud")) {
            const auto code = baudCodeOf(value, &fault);
            if (!code)
                return configLine(path, number, shown + QStringLiteral(": ") + fault);
            options->baudCode = *code;
        } else if (name == QLatin1String("meter/parity")) {
            const auto code = parityCodeOf(value, &fault);
            if (!code)
                return configLine(path, number, shown + QStringLiteral(": ") + fault);
            options->parityCode = *code;
        } else if (name == QLatin1String("meter/slave")) {
            const auto slave = slaveOf(value, &fault);
            if (!slave)
                return configLine(path, number, shown + QStringLiteral(": ") + fault);
            options->slave = *slave;
        } else if (name == QLatin1String("database/file")) {
            if (value.isEmpty())
                return configLine(path, number, shown + QStringLiteral(": no file name given"));
            options->database = QDir(QFileInfo(path).absolutePath()).absoluteFilePath(value);
        } else if (name == QLatin1String("mqtt/url")) {
            options->mqtt.url = value;
        } else if (name == QLatin1String("mqtt/ca")) {
            options->mqtt.ca = value;
        } else if (name == QLatin1String("mqtt/password")) {
            options->mqtt.password = value;
        }
    }
    return QString();
}

HeadlessParse parseHeadlessCommandLine(const QStringList& arguments, const QString& defaultDatabase,
                                       const QString& environmentDatabase)
{
    HeadlessParse result;
    const auto fail = [&result](const QString& message) {
        result.outcome = HeadlessParse::ExitError;
        result.message = message;
        return result;
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("VX7310 meter logger without a window: polls the meter twice a second and stores one "
                       "sample a second into the sample database, until SIGTERM or SIGINT.\n"
                       "Exit codes: 0 stopped by a signal, 2 bad command line or configuration file, "
                       "3 the database is logged by another program.\n"
                       "Without --database and [database] file, the database is $%1 if set, else %2.")
            .arg(QLatin1String(kDatabaseEnvironment), defaultDatabase));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Log without a window."));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("The meter's line: a serial device (/dev/ttyUSB0), a name in "
                                                   "/dev/serial/by-id/, or tcp://HOST:PORT for a gateway."),
                                    QStringLiteral("DEVICE"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("4800, 9600 or 19200 (default 9600)."),
                                  QStringLiteral("B"));
    const QCommandLineOption parity(QStringLiteral("parity"), QStringLiteral("none, odd or even (default none)."),
                                    QStringLiteral("P"));
    const QCommandLineOption slave(QStringLiteral("slave"),
                                   QStringLiteral("The meter's slave address, 1 to 247 (default 1)."),
                                   QStringLiteral("N"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Sample database file."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Configuration file (INI: [meter] device, baud, parity, slave; "
                       "[database] file; [mqtt] url, ca, password). The command line overrides it."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("Publish every stored sample to the MQTT broker at URL: "
                                                 "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (the password "
                                                 "comes from [mqtt] password or $VX7310_MQTT_PASSWORD)."),
                                  QStringLiteral("URL"));
    const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"),
                                    QStringLiteral("With mqtts://: the authorities' certificates (PEM) to check "
                                                   "the broker by, instead of the system's."),
                                    QStringLiteral("FILE"));
    for (const QCommandLineOption* o :
         {&help, &headless, &device, &baud, &parity, &slave, &database, &config, &mqtt, &mqttCa})
        parser.addOption(*o);

    if (!parser.parse(arguments))
        return fail(QStringLiteral("vx7310: %1 (try --headless --help)").arg(parser.errorText()));
    if (parser.isSet(help)) {
        result.outcome = HeadlessParse::ExitOk;
        // Qt's help names the program after argv[0] (or "<executable_name>").
        const QString text = parser.helpText();
        result.message =
            QStringLiteral("Usage: vx7310 --headless --device DEVICE [options]\n") + text.mid(text.indexOf(u'\n') + 1);
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("vx7310: unexpected argument '%1' (try --headless --help)")
                        .arg(parser.positionalArguments().first()));
    for (const QCommandLineOption* o : {&device, &baud, &parity, &slave, &database, &config, &mqtt, &mqttCa}) {
        if (parser.values(*o).size() > 1)
            return fail(QStringLiteral("vx7310: --%1 given more than once").arg(o->names().first()));
        if (parser.isSet(*o) && parser.value(*o).trimmed().isEmpty())
            return fail(QStringLiteral("vx7310: --%1 needs a value").arg(o->names().first()));
    }

    HeadlessOptions& options = result.options;
    // The configuration file first; what the command line says then overrides it.
    if (parser.isSet(config)) {
        options.config = parser.value(config);
        const QString fault = readHeadlessConfig(options.config, &options);
        if (!fault.isEmpty())
            return fail(fault);
    }
    QString fault;
    if (parser.isSet(device)) {
        const auto d = deviceOf(parser.value(device), &fault);
        if (!d)
            return fail(QStringLiteral("vx7310: bad --device: ") + fault);
        options.device = *d;
    }
    if (parser.isSet(baud)) {
        const auto code = baudCodeOf(parser.value(baud), &fault);
        if (!code)
            return fail(QStringLiteral("vx7310: bad --baud: ") + fault);
        options.baudCode = *code;
    }
    if (parser.isSet(parity)) {
        const auto code = parityCodeOf(parser.value(parity), &fault);
        if (!code)
            return fail(QStringLiteral("vx7310: bad --parity: ") + fault);
        options.parityCode = *code;
    }
    if (parser.isSet(slave)) {
        const auto n = slaveOf(parser.value(slave), &fault);
        if (!n)
            return fail(QStringLiteral("vx7310: bad --slave: ") + fault);
        options.slave = *n;
    }
    if (parser.isSet(database))
        options.database = parser.value(database);
    if (parser.isSet(mqtt))
        options.mqtt.url = parser.value(mqtt);
    if (parser.isSet(mqttCa))
        options.mqtt.ca = parser.value(mqttCa);
    if (options.database.isEmpty())
        options.database = environmentDatabase.isEmpty() ? defaultDatabase : environmentDatabase;
    if (options.device.isEmpty())
        return fail(QStringLiteral("vx7310: --headless needs --device DEVICE (or [meter] device in --config FILE)"));
    return result;
}
