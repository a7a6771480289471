// SPDX-License-Identifier: MIT
#include "app/headless_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/link_rules.h"
#include "publish/mqtt_settings.h"

// Turns the command line and an optional INI file into the HeadlessOptions of a run, or into a
// message that ends it. parseHeadlessCommandLine drives the work: it has readHeadlessConfig fill
// the options from the file, then writes the command line's values over them. Both sources pass
// device, baud, parity and slave through the same converters, which return nothing and put the
// reason in *fault when a text is bad. The caller adds the place, a file and line or an option
// name, and the first fault ends the parse. Text from outside is quoted through shownValue, so
// that a message stays one short, readable line.
std::optional<int> baudCodeOf(const QString& text, QString* fault)
{
    // The text must match exactly: " 9600 " gives code 1, but "09600" and "+9600" are refused. The
    // result is a code, not a speed; runLineLogger turns such a code into the speed with
    // baudForCode.
    const QString t = text.trimmed();
    if (t == QLatin1String("4800"))
        return 0;
    if (t == QLatin1String("9600"))
        return 1;
    if (t == QLatin1String("19200"))
        return 2;
    *fault = QStringLiteral("'%1' is not 4800, 9600 or 19200").arg(shownValue(text));
    return std::nullopt;
}

// Gives the code 0, 1 or 2 that parityForCode later takes, not the parity character itself. Case
// does not matter here, so "Even" gives 2, but short forms such as "e" are refused.
std::optional<int> parityCodeOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        return 0;
    if (t == QLatin1String("odd"))
        return 1;
    if (t == QLatin1String("even"))
        return 2;
    *fault = QStringLiteral("'%1' is not none, odd or even").arg(shownValue(text));
    return std::nullopt;
}

std::optional<int> slaveOf(const QString& text, QString* fault)
{
    // At most three plain digits, so toInt cannot overflow and a sign or hexadecimal text never
    // reaches it.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString t = text.trimmed();
    // Text that is not digits becomes 0, which the range check below refuses, so one message
    // serves both cases. "007" gives 7; "0", "248" and "-1" are refused.
    const int n = digits.match(t).hasMatch() ? t.toInt() : 0;
    if (n < 1 || n > 247) {
        *fault = QStringLiteral("'%1' is not a slave address from 1 to 247").arg(shownValue(text));
        return std::nullopt;
    }
    return n;
}

// Turns what the user wrote into the name to open, by its form alone; whether the device exists is
// not looked at here. "ttyUSB0" becomes /dev/ttyUSB0, a name with a slash stays as it is, and
// another bare name is put under /dev/serial/by-id/.
std::optional<QString> deviceOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *fault = QStringLiteral("no device given");
        return std::nullopt;
    }
    if (isTcpDevice(t)) {
        if (!parseTcpAddress(t)) {
            *fault = QStringLiteral("'%1' is not tcp://HOST:PORT").arg(shownValue(text));
            return std::nullopt;
        }
        // The text itself goes on, not the parsed address, because later code tells a gateway from
        // a serial line by calling isTcpDevice on the same string.
        return t;
    }
    // A NUL would end the path early in a system call, and a line break would split the one-line
    // messages that name the device. trimmed() has only cleared the ends, so both can still stand
    // in the middle.
    if (t.contains(QChar(0)) || t.contains(QLatin1Char('\n'))) {
        *fault = QStringLiteral("'%1' is not a device name").arg(shownValue(text));
        return std::nullopt;
    }
    // Any slash makes it a path, relative ones included: "./ttyS0" is kept and not put under /dev.
    if (t.contains(QLatin1Char('/')))
        return t;
    // A bare name: a tty of /dev, or one of the stable names of /dev/serial/by-id.
    if (t.startsWith(QLatin1String("tty")))
        return QStringLiteral("/dev/") + t;
    return QStringLiteral("/dev/serial/by-id/") + t;
}

namespace {

// A configuration file is a few lines; anything far larger is not one.
constexpr qsizetype kLargestConfigFile = 64 * 1024;

// For faults that belong to one line; the number counts from 1, as editors do. configFault below
// is for faults of the file as a whole.
QString configLine(const QString& path, int line, const QString& what)
{
    return QStringLiteral("vx7310: %1:%2: %3").arg(QDir::toNativeSeparators(path)).arg(line).arg(what);
}

QString configFault(const QString& path, const QString& what)
{
    return QStringLiteral("vx7310: %1: %2").arg(QDir::toNativeSeparators(path), what);
}

// A control character in a value (a tab aside): never what a user meant.
bool holdsControl(const QString& value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\t'))
            continue;
        // The C0 controls, DEL and the C1 controls 0x80 to 0x9f. The carriage return of a CRLF
        // line end is already trimmed off when this is called, so one found here stands inside the
        // value.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return true;
    }
    return false;
}

// What kind of file other than a regular one stands at a path, for messages.
QString notAFileText(mode_t mode)
{
    // The texts start with a verb because configFault puts the path and a colon before them.
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a configuration file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO, not a configuration file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a configuration file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a configuration file");
    return QStringLiteral("is not a regular file, not a configuration file");
}

// The bytes of the configuration file at `path`, or the fault in *fault. Only
// a regular file is read: it is opened without blocking (a FIFO or a device
// in its place never holds the program up) and examined before reading. A
// symbolic link to a configuration file is followed, as is usual under /etc;
// the file's content never appears in a message, whatever it links to.
std::optional<QByteArray> readConfigBytes(const QString& path, QString* fault)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since stat and the building of the message may change errno.
        const int error = errno;
        struct stat info {};
        // Opening a socket by its path fails with ENXIO, so the check by fstat further down never
        // sees it. The stat here only chooses a clearer message; the file is refused either way.
        if (error == ENXIO && ::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            *fault = configFault(path, notAFileText(info.st_mode));
        else
            *fault = configFault(path, QStringLiteral("cannot read the configuration file: %1")
                                           .arg(QString::fromLocal8Bit(std::strerror(error))));
        return std::nullopt;
    }
    // Closes the descriptor on every way out below. It is made after the test of fd, so it never
    // closes -1.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asks the open descriptor and not the path, so that the file examined is the one read, even
    // if another takes its place under that name in between.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        *fault = configFault(
            path,
            QStringLiteral("cannot read the configuration file: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *fault = configFault(path, notAFileText(info.st_mode));
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("not a configuration file (larger than 64 KiB)");
    // Spares the reading of a file known to be too large. Exactly 65536 bytes are still taken.
    // Some files, such as those under /proc, report size 0, so the loop below counts for itself as
    // well.
    if (info.st_size > kLargestConfigFile) {
        *fault = configFault(path, tooLarge);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal came before any byte was read; nothing is lost, so the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            *fault = configFault(path, QStringLiteral("cannot read the configuration file: %1")
                                           .arg(QString::fromLocal8Bit(std::strerror(error))));
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The limit is checked after each block of at most 4096 bytes, so the buffer never holds
        // more than 65536 + 4096 = 69632 bytes.
        bytes.append(buffer, n);
        // A file that grows while it is read.
        if (bytes.size() > kLargestConfigFile) {
            *fault = configFault(path, tooLarge);
            return std::nullopt;
        }
    }
    // An empty file gives an empty array, not a fault; it then sets no option.
    return bytes;
}

} // namespace

// Makes a value fit to be quoted in a message: cut first, then escaped. The limit counts
// characters of the value, so the result can be longer: 40 escape characters (0x1b) become 160
// characters of "\x1b".
QString shownValue(const QString& value)
{
    constexpr qsizetype kLongest = 40;
    QString cut = value;
    bool shortened = false;
    if (cut.size() > kLongest) {
        // Never half of a surrogate pair.
        cut.truncate(cut.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest);
        shortened = true;
    }
    QString shown;
    shown.reserve(cut.size() + 8);
    for (const QChar c : cut) {
        const char16_t u = c.unicode();
        const QChar::Category category = c.category();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph)
            // Direction marks and the like would rearrange the line around them.
            shown += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // Added after the loop, so that the mark stands outside the 40 characters and tells a cut
    // value from a whole one.
    if (shortened)
        shown += QStringLiteral("…");
    return shown;
}

// Returns an empty string on success, else the message for the first fault. Values are stored as
// their lines are read, so after a fault *options may hold part of the file and must not be used.
// A key that is not given leaves its option as it was.
QString readHeadlessConfig(const QString& path, HeadlessOptions* options)
{
    QString fault;
    std::optional<QByteArray> read = readConfigBytes(path, &fault);
    if (!read)
        return fault;
    QByteArray bytes = std::move(*read);
    // A byte-order mark, as some editors write, is not part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // Both patterns are matched against the trimmed line, so an indented section or key is
    // accepted.
    static const QRegularExpression sectionLine(QStringLiteral("^\\[\\s*([A-Za-z0-9_]+)\\s*\\]$"));
    // The key cannot hold "=", so the split is at the first one and the rest belongs to the value:
    // a password such as "a=b" stays whole.
    static const QRegularExpression keyLine(QStringLiteral("^([A-Za-z0-9_]+)\\s*=\\s*(.*)$"));
    // Each name listed here needs its branch in the chain at the end of the loop; without one the
    // key would be accepted and have no effect.
    const QStringList known{QStringLiteral("meter/device"),  QStringLiteral("meter/baud"),
                            QStringLiteral("meter/parity"),  QStringLiteral("meter/slave"),
                            QStringLiteral("database/file"), QStringLiteral("mqtt/url"),
                            QStringLiteral("mqtt/ca"),       QStringLiteral("mqtt/password")};
    const QStringList sections{QStringLiteral("meter"), QStringLiteral("database"), QStringLiteral("mqtt")};
    QString section;
    QStringList seen;
    // Messages name the file, the line and the key, and show a value only
    // through shownValue (never the password's): a line's text never appears,
    // whatever file the path leads to.
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        // A byte-order mark further down stays in its line (and makes it a bad one).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        // Each line gets its own decoder, so that an error belongs to exactly one line number.
        // Splitting the bytes before decoding is sound because no multi-byte UTF-8 sequence
        // contains the byte of a line feed.
        const QString decoded = utf8(lines[i]);
        if (utf8.hasError())
            return configLine(path, number, QStringLiteral("not UTF-8 text"));
        const QString line = decoded.trimmed();
        // Only whole lines are comments. A "#" after a value belongs to the value, so "baud = 9600
        // # fast" is refused.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (const auto m = sectionLine.match(line); m.hasMatch()) {
            // Section and key names are compared in lower case; messages about a section show it
            // as it was written.
            section = m.captured(1).toLower();
            if (!sections.contains(section))
                return configLine(path, number,
                                  QStringLiteral("unknown section [%1] (known: [meter], [database], [mqtt])")
                                      .arg(shownValue(m.captured(1))));
            continue;
        }
        const auto m = keyLine.match(line);
        if (!m.hasMatch())
            return configLine(path, number, QStringLiteral("not a \"key = value\" line, a [section] or a comment"));
        const QString key = m.captured(1).toLower();
        // The blanks outside the quotes go here and those inside stay: " a " in quotes keeps both.
        // The size test below leaves a lone quote character as it is, and there are no escapes
        // within quotes.
        QString value = m.captured(2).trimmed();
        // A value may stand in double quotes (to keep blanks at its ends).
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (section.isEmpty())
            return configLine(path, number,
                              QStringLiteral("key %1 outside of a section").arg(shownValue(m.captured(1))));
        const QString name = section + QLatin1Char('/') + key;
        const QString shown = QStringLiteral("[%1] %2").arg(section, shownValue(key));
        // An unknown key ends the start instead of being skipped, so a misspelt "buad" cannot
        // leave the default speed in use unnoticed.
        if (!known.contains(name))
            return configLine(path, number, QStringLiteral("%1: unknown key").arg(shown));
        // The list covers the whole file: a section may be opened again further down, but a key
        // repeated there is still found.
        if (seen.contains(name))
            return configLine(path, number, QStringLiteral("%1: given twice").arg(shown));
        seen << name;
        // Checked once the key is known, so that the message can name it; the value is not shown,
        // as it may be the password.
        if (holdsControl(value))
            return configLine(path, number, shown + QStringLiteral(": the value holds a control character"));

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
            // A relative name is taken from the configuration file's folder, not the working
            // directory: "data/m.db" in /etc/vx/a.ini gives /etc/vx/data/m.db. An absolute name
            // stays as it is.
            options->database = QDir(QFileInfo(path).absolutePath()).absoluteFilePath(value);
        } else if (name == QLatin1String("mqtt/url")) {
            // Checked here, so that a bad URL is named with its line.
            const MqttUrlResult url = parseMqttUrl(value, QStringLiteral("-"));
            // The parsed URL is used for this check only; the text itself is stored. In the
            // message the value goes through maskedMqttUrl before shownValue cuts it.
            if (!url.target)
                return configLine(path, number,
                                  shown +
                                      QStringLiteral(": '%1': %2").arg(shownValue(maskedMqttUrl(value)), url.reason));
            options->mqtt.url = value;
        } else if (name == QLatin1String("mqtt/ca")) {
            if (value.isEmpty())
                return configLine(path, number, shown + QStringLiteral(": no file name given"));
            options->mqtt.ca = value;
        } else if (name == QLatin1String("mqtt/password")) {
            options->mqtt.password = value;
        }
    }
    return QString();
}

// Nothing is printed and the program is not ended here: the caller acts on the outcome and
// message. For the database the order is command line, configuration file, environment, default.
HeadlessParse parseHeadlessCommandLine(const QStringList& arguments, const QString& defaultDatabase,
                                       const QString& environmentDatabase)
{
    HeadlessParse result;
    // Returns a copy of the result with the fault in it, so that each check below can end with a
    // single return. Options filled so far go along with it.
    const auto fail = [&result](const QString& message) {
        result.outcome = HeadlessParse::ExitError;
        result.message = message;
        return result;
    };

    QCommandLineParser parser;
    // This text repeats the exit codes and the order in which the database is chosen; it must
    // change together with them.
    parser.setApplicationDescription(
        QStringLiteral("VX7310 meter logger without a window: polls the meter twice a second and stores one "
                       "sample a second into the sample database, until SIGTERM or SIGINT.\n"
                       "Exit codes: 0 stopped by a signal, 2 bad command line or configuration file, "
                       "3 the database is logged by another program.\n"
                       "Without --database and [database] file, the database is $%1 if set, else %2.")
            .arg(QLatin1String(kDatabaseEnvironment), defaultDatabase));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    // Not read in this function, but it has to be declared: parse() would otherwise refuse
    // --headless as an unknown option.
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

    // parse() only reports an error, whereas QCommandLineParser's process() would print it and end
    // the program itself.
    if (!parser.parse(arguments))
        return fail(QStringLiteral("vx7310: %1 (try --headless --help)").arg(parser.errorText()));
    // Comes before the checks of the values, so help is shown even beside a bad --baud. An option
    // the parser does not know is still refused first.
    if (parser.isSet(help)) {
        result.outcome = HeadlessParse::ExitOk;
        // Qt's help names the program after argv[0] (or "<executable_name>").
        const QString text = parser.helpText();
        // Replaces the first line of Qt's text with a fixed usage line. Without a line break
        // indexOf gives -1, and mid(0) keeps the whole text.
        result.message =
            QStringLiteral("Usage: vx7310 --headless --device DEVICE [options]\n") + text.mid(text.indexOf(u'\n') + 1);
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("vx7310: unexpected argument '%1' (try --headless --help)")
                        .arg(shownValue(parser.positionalArguments().first())));
    // The options that take a value; --help and --headless are left out, as repeating them does no
    // harm.
    for (const QCommandLineOption* o : {&device, &baud, &parity, &slave, &database, &config, &mqtt, &mqttCa}) {
        // The parser's value() would quietly take the last of several, so "--slave 1 --slave 2" is
        // refused rather than guessed at.
        if (parser.values(*o).size() > 1)
            return fail(QStringLiteral("vx7310: --%1 given more than once").arg(o->names().first()));
        // Catches "--device=" and values of blanks alone, so that the code below can take a set
        // option as having text.
        if (parser.isSet(*o) && parser.value(*o).trimmed().isEmpty())
            return fail(QStringLiteral("vx7310: --%1 needs a value").arg(o->names().first()));
    }

    // A reference into the result, so that what is stored here is what gets returned.
    HeadlessOptions& options = result.options;
    // The configuration file first; what the command line says then overrides it.
    if (parser.isSet(config)) {
        options.config = parser.value(config);
        // The whole file is checked before any override, so a bad baud in it ends the run even
        // when --baud is given.
        const QString fault = readHeadlessConfig(options.config, &options);
        if (!fault.isEmpty())
            return fail(fault);
    }
    QString fault;
    // Only an option that was given is written, so the file's value, or the initial one of
    // HeadlessOptions, stays in force otherwise. The same holds for the options below.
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
    // Stored as given, without the configuration file's folder that a relative [database] file is
    // resolved against.
    if (parser.isSet(database))
        options.database = parser.value(database);
    // Replaces the URL alone; a ca or password from the configuration file stays and goes with the
    // new URL.
    if (parser.isSet(mqtt))
        options.mqtt.url = parser.value(mqtt);
    if (parser.isSet(mqttCa))
        options.mqtt.ca = parser.value(mqttCa);
    // Done after both sources, because either may have named the database. An environment value
    // that is set but empty counts as not set.
    if (options.database.isEmpty())
        options.database = environmentDatabase.isEmpty() ? defaultDatabase : environmentDatabase;
    // Checked last, since the device may come from the configuration file alone.
    if (options.device.isEmpty())
        return fail(QStringLiteral("vx7310: --headless needs --device DEVICE (or [meter] device in --config FILE)"));
    // The outcome is not set on this path: it keeps the initial value that HeadlessParse gives it.
    return result;
}
