/*
 * Turns the argument list into a ParseResult without printing or exiting: the outcome and message
 * tell the caller what to do. The checks run in a fixed order and the first that applies returns,
 * so a parse error beats --help, and --help beats --version and stray arguments. Chosen values
 * travel in result.options; the shared object behind appOptions() is not touched here.
 */
#include "app/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

AppOptions& appOptions()
{
    static AppOptions options;
    return options;
}

QString defaultDatabasePath()
{
    // The location depends on the application and organization names, so those must be set before
    // the first call, including the one parseCommandLine makes for its help text.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without this fallback an empty location would give "/Redarur.db", a file in the root folder.
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/vx7310");
    return dir + QStringLiteral("/Redarur.db");
}

ParseResult parseCommandLine(const QStringList& arguments)
{
    ParseResult result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VX7310 single-phase multi-function meter: monitor and set-up"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Sample database file (default: %1).").arg(defaultDatabasePath()),
                                      QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Map port number N (1-20) of the port list to DEVICE "
                                                 "(default /dev/ttyUSB<N-1>). May be repeated."),
                                  QStringLiteral("N=DEVICE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(database);
    parser.addOption(port);

    // parse() only reports failure, whereas process() would print and end the program itself.
    if (!parser.parse(arguments)) {
        result.outcome = ParseResult::ExitError;
        result.message = QStringLiteral("vx7310: %1 (try --help)").arg(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.outcome = ParseResult::ExitOk;
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = ParseResult::ExitOk;
        result.message = QStringLiteral("vx7310 %1\n").arg(QStringLiteral(VX7310_VERSION));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.outcome = ParseResult::ExitError;
        result.message = QStringLiteral("vx7310: unexpected argument '%1' (try --help)")
                             .arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(database)) {
        result.options.database = parser.value(database);
        // An empty name elsewhere means the default file, so an explicit "--database=" is refused
        // instead of silently selecting that default.
        if (result.options.database.isEmpty()) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: --database needs a file name");
            return result;
        }
    }
    // At most two digits keep toInt() from overflowing, and the split is at the first "=":
    // "3=/dev/a=b" gives port 3 and device "/dev/a=b".
    static const QRegularExpression portPattern(QStringLiteral("^([0-9]{1,2})=(.+)$"));
    for (const QString& value : parser.values(port)) {
        const auto m = portPattern.match(value);
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        // The pattern still lets 0 and 21 to 99 through, so the range is checked here.
        if (!m.hasMatch() || n < 1 || n > 20) {
            result.outcome = ParseResult::ExitError;
            result.message = QStringLiteral("vx7310: malformed --port '%1': expected N=DEVICE with N from 1 to 20").arg(value);
            return result;
        }
        // insert() replaces an earlier entry, so the last --port for a number wins.
        result.options.ports.insert(n, m.captured(2));
    }
    return result;
}
