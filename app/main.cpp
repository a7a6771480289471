// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

#include "app/frmSplash.h"
#include "app/startup.h"
#include "core/language.h"
#include "exporter/export_texts.h"
#include "headless/export_csv.h"
#include "headless/headless.h"
#include "headless/option_table.h"
#include "headless/options.h"
#include "headless/report_command.h"
#include "headless/scan.h"
#include "logging/sample_db.h"
#include "ui/ui_style.h"

namespace {
// The window program speaks its windows' language and the logger's (the
// status texts of the link and the database, the help, the export).
void speak(Language language)
{
    useLanguage(language, {QStringLiteral("logger"), QStringLiteral("window")});
    // The export's plain C++ texts (its messages, the CSV header) follow it too.
    exporter::setTextsEnglish(language == Language::English);
}
} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Names first: the default database folder is derived from them.
    QCoreApplication::setApplicationName(QStringLiteral("vx7310"));

    // --language, else the environment's (Chinese unless it names English).
    const Language language = chosenLanguage(arguments).value_or(languageFromEnvironment());

    // The scan of a line: a command line of its own, no window, no database.
    if (wantsScan(arguments)) {
        QCoreApplication app(argc, argv);
        speak(language);
        return runScan(arguments);
    }

    // The energy report is the headless programs' command.
    if (wantsReport(arguments)) {
        handOverToLogger(argv);
        return runReport(arguments, defaultDatabasePath());
    }

    // The logger without a window has a command line of its own and never
    // touches the window system.
    if (wantsHeadless(arguments)) {
        handOverToLogger(argv); // the logger's own program, when it is there
        return runHeadless(argc, argv, arguments);
    }

    // The command line is settled before any window system is touched, so that
    // --help, --version, a bad option and the export work without a display (a
    // plain application object for the translators, gone before the window's).
    ParseResult parsed;
    {
        QCoreApplication plain(argc, argv);
        speak(language);
        parsed = parseCommandLine(arguments);
        if (const std::optional<int> code = finishedParse(parsed))
            return *code;
        appOptions() = parsed.options;
        SampleDb::setOwnFile(defaultDatabasePath());

        if (parsed.options.exportCsv)
            return runExport(exportRequestOf(parsed.options));

        // Without a window system Qt would abort with advice that does not help.
        if (const QString line = noDisplayLine(parsed.options); !line.isEmpty()) {
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            return 2;
        }
    }
    QApplication app(argc, argv);
    speak(language);

    if (!parsed.options.qtStyle)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vx7310/icon.svg")));
    installFontSubstitutions();
    QApplication::setFont(songti(9));

    // The windows make their meter's real link (on its own thread) with the
    // windows themselves, once the splash starts them (ProgramWindows).
    auto* splash = new frmSplash;
    splash->show();
    const int rc = app.exec();
    // The broker hears "offline" from a clean end; then the process ends at
    // once: the other windows go without handling of their own (the link
    // thread and the logger's connection end with the process).
    finishMainWindows();
    std::fflush(nullptr);
    std::_Exit(rc);
}
