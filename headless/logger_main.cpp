// SPDX-License-Identifier: MIT
// vx7310-logger: the programs of the logger's package without a window, in
// one program that links no Qt Gui or Widgets, so it maps no window-system,
// OpenGL or font libraries: the headless logger (the service runs it, and
// `vx7310 --headless` hands over to it), the scan of a line (`vx7310
// --scan`), the energy report (`vx7310 --report`), and the export's command lines that vx7310-export leaves to the
// window program's own reading. Each is decided as the window program
// decides it (app/main.cpp), with the same code and messages.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "core/language.h"
#include "exporter/hand_over.h"
#include "headless/export_csv.h"
#include "headless/headless.h"
#include "headless/logger_report.h"
#include "headless/option_table.h"
#include "headless/options.h"
#include "headless/report_command.h"
#include "headless/scan.h"
#include "logging/sample_db.h"

namespace {
// --export-csv (or -export-csv, or with "=VALUE") before a "--" that ends the
// options, as the launcher finds it.
bool wantsExport(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            return false;
        const QStringView name = a.startsWith(QLatin1String("--")) ? QStringView(a).mid(1) : QStringView(a);
        if (name == QLatin1String("-export-csv") || name.startsWith(QLatin1String("-export-csv=")))
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Names first: the default database folder is derived from them.
    QCoreApplication::setApplicationName(QStringLiteral("vx7310"));
    // The language of every line and of the help: --language, else the
    // environment's; [logger] language of a configuration file once it is read.
    useLoggerLanguage(chosenLanguage(arguments).value_or(languageFromEnvironment()));

    if (wantsScan(arguments)) {
        QCoreApplication app(argc, argv);
        return runScan(arguments);
    }
    // The energy report: a command of its own, read from the archive.
    if (wantsReport(arguments))
        return runReport(arguments, defaultDatabasePath());
    if (!wantsHeadless(arguments) && wantsExport(arguments)) {
        const ParseResult parsed = parseCommandLine(arguments);
        if (const std::optional<int> code = finishedParse(parsed))
            return *code;
        if (!parsed.options.exportCsv) {
            // "--export-csv" was the value of another option: a window's
            // command line after all.
            exporter::execProgram("vx7310-window", argv);
            LoggerReport::writeError(Catalogue::translate(
                "LoggerMain", "vx7310: the window program is not installed (Debian package vx7310)"));
            return 127;
        }
        appOptions() = parsed.options;
        SampleDb::setOwnFile(defaultDatabasePath());
        QCoreApplication app(argc, argv);
        return runExport(exportRequestOf(parsed.options));
    }
    // Its own command line is the headless one, with or without --headless.
    if (!wantsHeadless(arguments))
        arguments.insert(1, QStringLiteral("--headless"));
    return runHeadless(argc, argv, arguments);
}
