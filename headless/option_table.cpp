// SPDX-License-Identifier: MIT
#include "headless/option_table.h"

#include <QStringList>
#include <iterator>

namespace {

// One option of one command line. Where an option means the same on two
// command lines, its help says so in the same words; where it differs (what
// --slave or --database is for), each line's row says what it does there.
struct OptionRow {
    // The line and a name together pick a row, so one name can stand in several rows: "slave" has
    // one for Window and another for Headless, each with its own help.
    CommandLine line;
    // Names are written without dashes and keep this order in the option made from them. The first
    // one is what a caller gets from names().first(), which parseCommandLine() puts into its error
    // messages.
    const char16_t* names[2]; // the second may be nullptr
    const char* valueName;    // nullptr: a flag
    // Some help texts hold characters outside ASCII, so they must be read as UTF-8. A "%1" belongs
    // only in a row whose caller passes a text for it, since otherwise the help shows the mark
    // itself.
    const char* help;         // UTF-8
};

// clang-format off
const OptionRow kOptions[] = {
    {CommandLine::Window, {u"h", u"help"}, nullptr,
     "Show this help and exit."},
    {CommandLine::Window, {u"version", nullptr}, nullptr,
     "Show the version and exit."},
    {CommandLine::Window, {u"database", nullptr}, "FILE",
     "Sample database file (default: %1)."},
    {CommandLine::Window, {u"port", nullptr}, "N=DEVICE",
     "Map port number N (1-20) of the port list to DEVICE: a serial device "
                  "(default /dev/ttyUSB<N-1>), or tcp://HOST:PORT for a meter behind a Modbus TCP "
                  "gateway (PORT 502 when left out; an IPv6 HOST in brackets). May be repeated. "
                  "With --open, --port N alone names the entry to open."},
    {CommandLine::Window, {u"open", nullptr}, nullptr,
     "Open the link at start, as pressing \"打开\" does: the port list's entry named by "
                  "--port N, else the one --port N=DEVICE maps, else 1; the controls show the settings."},
    {CommandLine::Window, {u"slave", nullptr}, "N",
     "With --open: the meter's slave address, 1 to 247 (default 1)."},
    {CommandLine::Window, {u"baud", nullptr}, "B",
     "With --open: 4800, 9600 or 19200 (default 9600)."},
    {CommandLine::Window, {u"parity", nullptr}, "P",
     "With --open: none, odd or even (default none)."},
    {CommandLine::Window, {u"export-csv", nullptr}, "FILE",
     "Write the stored samples to FILE as CSV (\"-\" for standard "
                  "output) and exit, without opening a window."},
    {CommandLine::Window, {u"from", nullptr}, "MOMENT",
     "With --export-csv: first moment exported, \"YYYY-MM-DD HH:MM:SS\", or a date "
                  "\"YYYY-MM-DD\" for its first second."},
    {CommandLine::Window, {u"to", nullptr}, "MOMENT",
     "With --export-csv: last moment exported, \"YYYY-MM-DD HH:MM:SS\", or a date "
                  "\"YYYY-MM-DD\" for its last second."},
    {CommandLine::Window, {u"mqtt", nullptr}, "URL",
     "Publish every stored sample to the MQTT broker at URL: "
                  "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (a password "
                  "comes from $VX7310_MQTT_PASSWORD, never from the command line)."},
    {CommandLine::Window, {u"mqtt-ca", nullptr}, "FILE",
     "With mqtts://: the authorities' certificates (PEM) to check "
                  "the broker by, instead of the system's."},
    {CommandLine::Window, {u"headless", nullptr}, nullptr,
     "Log without a window, around the clock (see --headless --help)."},
    {CommandLine::Window, {u"scan", nullptr}, nullptr,
     "List the slave addresses that answer on a line (see --scan --help)."},
    {CommandLine::Window, {u"language", nullptr}, "LANG",
     "The language of the windows and messages: zh or en (default: en when LANGUAGE, LC_ALL, "
                  "LC_MESSAGES or LANG names English, else zh)."},
    {CommandLine::Headless, {u"h", u"help"}, nullptr,
     "Show this help and exit."},
    {CommandLine::Headless, {u"headless", nullptr}, nullptr,
     "Log without a window."},
    {CommandLine::Headless, {u"device", nullptr}, "DEVICE",
     "The meters' line: a serial device (/dev/ttyUSB0), a name in "
                  "/dev/serial/by-id/, or tcp://HOST:PORT for a gateway."},
    {CommandLine::Headless, {u"baud", nullptr}, "B",
     "4800, 9600 or 19200 (default 9600)."},
    {CommandLine::Headless, {u"parity", nullptr}, "P",
     "none, odd or even (default none)."},
    {CommandLine::Headless, {u"timeout", nullptr}, "MS",
     "How long to wait for an answer, 10 to 10000 ms (default: "
                  "fitted to baud and parity)."},
    {CommandLine::Headless, {u"delay", nullptr}, "MS",
     "Silence on the line before each request, 0 to 1000 ms (default: "
                  "3.5 characters, at least 2 ms)."},
    {CommandLine::Headless, {u"slave", nullptr}, "N",
     "The one meter's slave address, 1 to 247 (default 1); not with "
                  "--meter."},
    {CommandLine::Headless, {u"meter", nullptr}, "NAME=SLAVE",
     "A meter of the line, once for each: its name (1 to 32 of a-z, "
                  "A-Z, 0-9, - and _) and slave address. Its samples go to NAME.db "
                  "beside the default database. Replaces the configuration file's "
                  "meters."},
    {CommandLine::Headless, {u"database", nullptr}, "FILE",
     "Sample database file of the one meter (not with several)."},
    {CommandLine::Headless, {u"config", nullptr}, "FILE",
     "Configuration file (INI): [meter] device, baud, parity, slave and [database] file for one "
                  "meter, or [line] device, baud, parity, timeout, delay and a [meter NAME] slave, database "
                  "for each meter of the line; [mqtt] url, ca, password, discovery; [http] listen. The command "
                  "line overrides it."},
    {CommandLine::Headless, {u"mqtt", nullptr}, "URL",
     "Publish every stored sample to the MQTT broker at URL: "
                  "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (the password "
                  "comes from [mqtt] password or $VX7310_MQTT_PASSWORD)."},
    {CommandLine::Headless, {u"mqtt-ca", nullptr}, "FILE",
     "With mqtts://: the authorities' certificates (PEM) to check "
                  "the broker by, instead of the system's."},
    {CommandLine::Headless, {u"http", nullptr}, "ADDRESS:PORT",
     "Serve /metrics (Prometheus), /api/meters, /api/samples and a page "
                  "of the line at ADDRESS:PORT (PORT or :PORT: 127.0.0.1 only; "
                  "0.0.0.0:PORT for every interface). Off by default; read-only."},
    {CommandLine::Headless, {u"language", nullptr}, "LANG",
     "The language of the logger's lines: zh or en (default: [logger] language of the configuration "
                  "file, else en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh)."},
    {CommandLine::Scan, {u"help", u"h"}, nullptr,
     "Show this help and exit."},
    {CommandLine::Scan, {u"scan", nullptr}, nullptr,
     "Scan the line."},
    {CommandLine::Scan, {u"device", nullptr}, "DEVICE",
     "Serial device (a path, or a name of /dev or /dev/serial/by-id), "
                  "or tcp://HOST:PORT of a gateway (unit ids)."},
    {CommandLine::Scan, {u"baud", nullptr}, "B|all",
     "Baud rate: 4800, 9600 (default), 19200, or all of them."},
    {CommandLine::Scan, {u"parity", nullptr}, "P|all",
     "Parity: none (default), odd, even, or all of them."},
    {CommandLine::Scan, {u"slaves", nullptr}, "LIST",
     "The addresses to try, e.g. 1-247 (default), 1,2,5 or 1-3,7."},
    {CommandLine::Scan, {u"timeout", nullptr}, "MS",
     "Answer timeout, 10 to 10000 ms (default: fitted to the line "
                  "speed, 40 ms at 9600 baud), for meters set to answer late."},
    {CommandLine::Scan, {u"language", nullptr}, "LANG",
     "The language of the scan's lines: zh or en (default: en when LANGUAGE, LC_ALL, LC_MESSAGES or "
                  "LANG names English, else zh)."},
};
// clang-format on

} // namespace

// Walks the table from the top and builds the option from the first row that has this line and
// this name. The option gets all names of the row, not just the one asked for: looking up "help"
// for Window gives an option that answers to "h" as well.
QCommandLineOption commandLineOption(CommandLine line, QStringView name, const QString& arg)
{
    for (const OptionRow& row : kOptions) {
        if (row.line != line)
            continue;
        QStringList names;
        // The null second entry of a row with one name is left out here, as it would otherwise
        // give the option an empty name.
        for (const char16_t* n : row.names)
            if (n)
                names << QString::fromUtf16(n);
        // The comparison is exact, with case and without dashes, so a caller must ask for
        // "mqtt-ca" just as the row spells it.
        if (!names.contains(name))
            continue;
        QString help = QString::fromUtf8(row.help);
        // Null, the default of the parameter, means that there is nothing to fill in. Calling
        // arg() on a help text without a "%1" would make Qt print a warning, so it is called only
        // when a caller passed a text.
        if (!arg.isNull())
            help = help.arg(arg);
        // The value's name decides how the option is parsed: with one, the option takes a value;
        // without one, it is a flag.
        return row.valueName ? QCommandLineOption(names, help, QString::fromUtf8(row.valueName))
                             : QCommandLineOption(names, help);
    }
    Q_ASSERT_X(false, "commandLineOption", "an option missing from the table");
    return QCommandLineOption(name.toString());
}

// Reads the raw words without a QCommandLineParser, because the language must be known before the
// parser's texts are made. The result tells two cases apart: no value at all when the option is
// absent, and an empty string when it is there without a language.
std::optional<QString> commandLineLanguage(const QStringList& arguments)
{
    std::optional<QString> found;
    // The first entry is the program's own name, so the search starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        const QStringView name = a.startsWith(QLatin1String("--")) ? QStringView(a).mid(2) : QStringView(a).mid(1);
        // The cut above takes one character off a word even when it is not a dash. Without this
        // check the plain word "xlanguage" would be read as the option "language".
        if (!a.startsWith(u'-'))
            continue;
        if (name == QLatin1String("language")) {
            // As the last word of the command line the option has no value to read; the empty
            // string still records that it was given.
            found = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            // The value is stepped over so that it is not looked at as an option itself: in
            // "--language --" the second word is the value and does not end the search.
            ++i;
        } else if (name.startsWith(QLatin1String("language="))) {
            // "language=" has 9 characters, so "language=en" leaves "en" and a bare "language="
            // leaves an empty string. The view is copied into a string of its own for the caller.
            found = name.mid(9).toString();
        }
    }
    // Each find replaced the one before, so "--language zh --language=en" gives "en".
    return found;
}

// An absent option and a value that is no language both come back as none, so main() falls back to
// the environment's language in either case. Only the last value counts: "--language en --language
// xx" gives none, not English. The refusal of the bad value is left to the parser that runs later.
std::optional<Language> chosenLanguage(const QStringList& arguments)
{
    if (const std::optional<QString> given = commandLineLanguage(arguments))
        return parseLanguage(*given);
    return std::nullopt;
}
