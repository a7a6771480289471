// SPDX-License-Identifier: MIT
#include "headless/options.h"

#include "headless/option_table.h"
#include <cstdio>

#include "headless/export_csv.h"
#include "headless/headless_options.h"
#include "headless/publishing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>
#include <tuple>

// One object for the whole process, made at the first call. main() assigns the parsed options into
// it, and a reference taken earlier sees the new contents, because the object itself stays in
// place.
AppOptions& appOptions()
{
    static AppOptions options;
    return options;
}

// Qt builds this folder from the application's name, so setApplicationName() must have run before
// the first call. The path is only put together here; neither the folder nor the file is created.
QString defaultDatabasePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Qt answers with an empty string when it can determine no such folder; without the fallback
    // the path would start at the root directory.
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/vx7310");
    return dir + QStringLiteral("/Redarur.db");
}

namespace {
// The options QApplication and the X11 platform plugin take from the command line
// (Qt 6.4), with their value's name in the help ("" for a switch). Qt removes
// them from argv itself when the window system starts; the parser here only has
// to accept them, so that they work as in any Qt program. Qt accepts "-name" and
// "--name", and the value as the next argument ("-style" and "-stylesheet" also
// as "-style=VALUE").
struct QtOption {
    const char* name;
    const char* value;
    // True where Qt itself also reads "-NAME=VALUE"; for the other rows qtEqualsFormError()
    // refuses that form.
    bool equalsForm;
};
// The parser, the help and the check of the "=" form all read this table, so a new row reaches all
// three. Its name must differ from the program's own options, since the parser refuses a second
// option of the same name.
constexpr QtOption kQtOptions[] = {
    {"platform", "NAME[:OPTIONS]", false},
    {"platformpluginpath", "PATH", false},
    {"platformtheme", "THEME", false},
    {"plugin", "PLUGIN", false},
    {"qwindowgeometry", "GEOMETRY", false},
    {"qwindowicon", "ICON", false},
    {"qwindowtitle", "TITLE", false},
    {"reverse", "", false},
    {"session", "SESSION", false},
    {"style", "STYLE", true},
    {"stylesheet", "FILE", true},
    {"widgetcount", "", false},
    {"testability", "", false},
    // X11 only.
    {"display", "HOST:SCREEN", false},
    {"geometry", "GEOMETRY", false},
    {"title", "TITLE", false},
    {"icon", "ICON", false},
    {"name", "NAME", false},
    {"visual", "VISUAL", false},
    {"nograb", "", false},
    {"dograb", "", false},
};

// "-platform=xcb" looks like an option the parser would take, but Qt reads the
// value of most of its options only as the next argument and would not see it.
QString qtEqualsFormError(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (!a.startsWith(u'-') || !a.contains(u'='))
            continue;
        // The name runs from after the dashes to the first "=": "-platform=xcb" gives "platform",
        // and "--title=a=b" gives "title".
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1).section(u'=', 0, 0);
        // The program's own options are not in the table, so "--database=FILE" passes, as does
        // "-style=NAME" with its equalsForm set.
        for (const QtOption& q : kQtOptions)
            if (!q.equalsForm && name == QLatin1String(q.name))
                return QStringLiteral("vx7310: Qt's option -%1 takes its value as the next argument, not '%2'")
                    .arg(name, a);
    }
    return QString();
}

QString qtOptionsHelp()
{
    QString text = QStringLiteral("\nQt's own options (as in every Qt program; see QApplication):\n");
    QString line = QStringLiteral(" ");
    for (const QtOption& q : kQtOptions) {
        QString item = QStringLiteral(" -%1").arg(QLatin1String(q.name));
        if (*q.value)
            item += QStringLiteral(" %1").arg(QLatin1String(q.value));
        // An item is never split. The first three items bring the line to 72 characters; " -plugin
        // PLUGIN" adds 15, which makes 87, so it starts the next line.
        if (line.size() + item.size() > 78) {
            text += line + u'\n';
            line = QStringLiteral(" ");
        }
        line += item;
    }
    // The loop adds a line to the text only when the next item does not fit, so the last line is
    // still waiting here.
    return text + line + u'\n';
}
} // namespace

QString usageText()
{
    return QStringLiteral("Usage: vx7310 [options] [Qt options]\n"
                          "       vx7310 --export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]\n");
}

// Checks the command line step by step and returns at the first fault, with the message in the
// result. It prints nothing and does not exit; finishedParse() does the printing and gives the
// exit status. The options of a refused result may be half filled and are not for use. Help and
// version come before the checks of single values, so --help still answers beside a malformed
// --port.
ParseResult parseCommandLine(const QStringList& arguments)
{
    ParseResult result;
    QCommandLineParser parser;
    // "-platform" is the option "platform", as Qt reads it, not the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("VX7310 single-phase multi-function meter: monitor and set-up"));
    const QCommandLineOption help = commandLineOption(CommandLine::Window, u"help");
    const QCommandLineOption version = commandLineOption(CommandLine::Window, u"version");
    const QCommandLineOption database = commandLineOption(CommandLine::Window, u"database", defaultDatabasePath());
    const QCommandLineOption port = commandLineOption(CommandLine::Window, u"port");
    const QCommandLineOption open = commandLineOption(CommandLine::Window, u"open");
    const QCommandLineOption slave = commandLineOption(CommandLine::Window, u"slave");
    const QCommandLineOption baud = commandLineOption(CommandLine::Window, u"baud");
    const QCommandLineOption parity = commandLineOption(CommandLine::Window, u"parity");
    const QCommandLineOption exportCsv = commandLineOption(CommandLine::Window, u"export-csv");
    const QCommandLineOption from = commandLineOption(CommandLine::Window, u"from");
    const QCommandLineOption to = commandLineOption(CommandLine::Window, u"to");
    const QCommandLineOption mqtt = commandLineOption(CommandLine::Window, u"mqtt");
    const QCommandLineOption mqttCa = commandLineOption(CommandLine::Window, u"mqtt-ca");
    const QCommandLineOption headless = commandLineOption(CommandLine::Window, u"headless");
    const QCommandLineOption scan = commandLineOption(CommandLine::Window, u"scan");
    const QCommandLineOption language = commandLineOption(CommandLine::Window, u"language");
    // The help lists the options in the order they are added here.
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(database);
    parser.addOption(port);
    parser.addOption(open);
    parser.addOption(slave);
    parser.addOption(baud);
    parser.addOption(parity);
    parser.addOption(mqtt);
    parser.addOption(mqttCa);
    parser.addOption(exportCsv);
    parser.addOption(from);
    parser.addOption(to);
    parser.addOption(headless);
    parser.addOption(scan);
    parser.addOption(language);
    for (const QtOption& q : kQtOptions) {
        // An empty value name makes the option a switch, which is what "" in the table stands for.
        QCommandLineOption option(QLatin1String(q.name), QString(), QLatin1String(q.value));
        // Hidden here because qtOptionsHelp() lists these options in a compact block of its own.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // This must come before parse(), which would accept "-platform=xcb" without complaint.
    if (const QString error = qtEqualsFormError(arguments); !error.isEmpty()) {
        result.outcome = ParseResult::ExitError;
        result.message = error;
        return result;
    }

    // parse() only reports a fault, where process() would print it and end the program by itself.
    if (!parser.parse(arguments)) {
        result.outcome = ParseResult::ExitError;
        result.message = QStringLiteral("vx7310: %1 (try --help)").arg(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.outcome = ParseResult::ExitOk;
        // Qt's help names the program after argv[0] (or "<executable_name>");
        // this one is always vx7310.
        const QString text = parser.helpText();
        // The parser's own usage line, up to the first line break, gives way to usageText().
        result.message =
            usageText() + text.mid(text.indexOf(u'\n') + 1) + qtOptionsHelp() +
            QStringLiteral("\nExit status: 0 done, 1 the export failed, 2 a bad command line or no display.\n");
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = ParseResult::ExitOk;
        result.message = QStringLiteral("vx7310 %1\n").arg(QStringLiteral(VX7310_VERSION));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.outcome = ParseResult::ExitError;
        result.message =
            QStringLiteral("vx7310: unexpected argument '%1' (try --help)").arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(language)) {
        result.options.language = parseLanguage(parser.value(language));
        // main() has already read this option to choose the language of its messages and passed
        // over a bad value; here the bad value ends the run.
        if (!result.options.language) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: bad --language '%1': zh or en").arg(parser.value(language));
            return result;
        }
    }
    if (parser.isSet(database)) {
        result.options.database = parser.value(database);
        // An empty name must be refused, because an empty database means "not given" further down
        // and would quietly select the default file.
        if (result.options.database.isEmpty()) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --database needs a file name");
            return result;
        }
    }
    // Group 1 is the number, group 2 the "=DEVICE" part and group 3 the device. "3=/dev/ttyUSB0"
    // fills all three and "3" only the first; "3=" does not match, since a device needs at least
    // one character.
    static const QRegularExpression portPattern(QStringLiteral("^([0-9]{1,2})(=(.+))?$"));
    std::optional<int> entryToOpen; // --port N alone: the last one given
    for (const QString& value : parser.values(port)) {
        const auto m = portPattern.match(value);
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        const bool bare = m.hasMatch() && !m.hasCaptured(2);
        // The pattern lets "0" and "99" through, so the range is checked apart from it. A number
        // alone only chooses the entry to open and means nothing without --open.
        if (!m.hasMatch() || n < 1 || n > 20 || (bare && !parser.isSet(open))) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: malformed --port '%1': expected N=DEVICE with N from 1 to 20 "
                                            "(or N alone with --open)")
                                 .arg(value);
            return result;
        }
        // The two forms work together: "--port 3=/dev/ttyUSB4 --port 3" maps entry 3 and also
        // names it as the one to open.
        if (bare)
            entryToOpen = n;
        else
            result.options.ports.insert(n, m.captured(3));
    }
    if (parser.isSet(open)) {
        OpenAtStart request;
        QString fault;
        // A number given alone wins, then a single mapping. Several mappings leave the choice open
        // and are refused; with none, the port that OpenAtStart starts with stands.
        if (entryToOpen) {
            request.port = *entryToOpen;
        } else if (result.options.ports.size() == 1) {
            request.port = result.options.ports.firstKey();
        } else if (result.options.ports.size() > 1) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --open with several --port mappings: name the entry to "
                                            "open with --port N");
            return result;
        }
        // Returns true when the option is absent, so that the slot keeps its default, or when its
        // value passes the check. On false, fault holds the finished message and the slot is
        // unchanged.
        const auto take = [&](const QCommandLineOption& option, auto check, int* slot) {
            if (!parser.isSet(option))
                return true;
            const std::optional<int> v = check(parser.value(option), &fault);
            if (!v) {
                // fault is read before it is assigned, so the reason written by the check ends up
                // inside the full message.
                fault = QStringLiteral("vx7310: bad --%1: %2").arg(option.names().first(), fault);
                return false;
            }
            *slot = *v;
            return true;
        };
        // The first failure stops the chain, so of several bad values the slave's is reported
        // before the baud rate's, and that before the parity's.
        if (!take(slave, slaveOf, &request.slave) || !take(baud, baudCodeOf, &request.baudCode) ||
            !take(parity, parityCodeOf, &request.parityCode)) {
            result.outcome = ParseResult::ExitError;
            result.message = fault;
            return result;
        }
        // Set only after each check has passed; the export below takes a filled open as the sign
        // that --open was given.
        result.options.open = request;
    } else {
        // Without --open these settings would have no effect, so they are refused rather than
        // ignored.
        for (const QCommandLineOption* option : {&slave, &baud, &parity}) {
            if (parser.isSet(*option)) {
                result.outcome = ParseResult::ExitError;
                result.message = QStringLiteral("vx7310: --%1 only goes with --open").arg(option->names().first());
                return result;
            }
        }
    }
    result.options.mqttUrl = parser.value(mqtt);
    result.options.mqttCa = parser.value(mqttCa);
    // A CA file without a URL is checked too. Only the error of the setup is used here; the
    // options keep the texts as they were given.
    if (!result.options.mqttUrl.isEmpty() || !result.options.mqttCa.isEmpty()) {
        // Checked here so that a bad URL or CA file ends the run before a window opens.
        const QString file = result.options.database.isEmpty() ? defaultDatabasePath() : result.options.database;
        const MqttSetup setup = mqttSetupFor(
            MqttRequest{result.options.mqttUrl, result.options.mqttCa, QString(), std::nullopt, QString()}, file);
        if (!setup.error.isEmpty()) {
            result.outcome = ParseResult::ExitError;
            result.message = setup.error;
            return result;
        }
    }
    if (parser.isSet(exportCsv)) {
        if (result.options.open) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --open does not go with --export-csv");
            return result;
        }
        // main() relies on this flag, not on the word itself: in "--database --export-csv" the
        // parser takes the second word as the file name, and the flag stays false.
        result.options.exportCsv = true;
        result.options.exportTarget = parser.value(exportCsv);
        if (result.options.exportTarget.isEmpty()) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --export-csv needs a file name (or - for standard output)");
            return result;
        }
    }
    // Each row ties an option to the field it fills and to the end of the range it marks. The end
    // matters for a bare date, which the help describes as its first second for --from and its
    // last for --to.
    const std::tuple<const QCommandLineOption*, std::optional<QDateTime>*, exporter::RangeEnd> moments[2] = {
        {&from, &result.options.exportFrom, exporter::RangeEnd::From},
        {&to, &result.options.exportTo, exporter::RangeEnd::To}};
    for (const auto& [option, slot, end] : moments) {
        if (!parser.isSet(*option))
            continue;
        // The export flag was settled above, so --from may also stand before --export-csv on the
        // command line.
        if (!result.options.exportCsv) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --%1 only goes with --export-csv").arg(option->names().first());
            return result;
        }
        *slot = parseMoment(parser.value(*option), end);
        if (!*slot) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: bad --%1 '%2': expected \"YYYY-MM-DD HH:MM:SS\" or a date "
                                            "\"YYYY-MM-DD\"")
                                 .arg(option->names().first(), parser.value(*option));
            return result;
        }
    }
    // The program's own style gives way to one asked for with Qt's -style.
    result.options.qtStyle = parser.isSet(QStringLiteral("style"));
    // Either option names a display on the command line, which keeps noDisplayLine() from asking
    // for one in the environment.
    result.options.qtDisplay = parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display"));
    // The outcome was not touched on the way here and keeps the value ParseResult starts with.
    return result;
}

QString noDisplayLine(const AppOptions& options)
{
    if (options.qtDisplay)
        return QString();
    // One variable with a value is enough; a variable that is set but empty counts as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return QString();
    return QStringLiteral("vx7310: no display (DISPLAY and WAYLAND_DISPLAY are not set): log without a window "
                          "with --headless, draw offscreen with -platform offscreen, or set DISPLAY");
}

// A value is the exit status the caller must return at once; none means that the program goes on
// with the parsed options.
std::optional<int> finishedParse(const ParseResult& parsed)
{
    if (parsed.outcome == ParseResult::ExitOk) {
        // The help and version texts end with their own line break, so none is added; the error
        // messages below have none and get one.
        std::fputs(parsed.message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.outcome == ParseResult::ExitError) {
        // The message may quote the user's words, so it is passed as an argument of "%s", where a
        // percent sign in it is not read as a format.
        std::fprintf(stderr, "%s\n", parsed.message.toLocal8Bit().constData());
        return 2;
    }
    return std::nullopt;
}
