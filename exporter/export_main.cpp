// SPDX-License-Identifier: MIT
// vx7310-export: `vx7310 --export-csv FILE [--from MOMENT] [--to MOMENT]
// [--database FILE]` in a process that maps only the C and C++ libraries and
// SQLite. A command line it does not know to the letter, and a database whose
// trouble SQLite words, go on with the same arguments to vx7310-logger, which
// reads them with the window program's own command line and export
// (headless/options.cpp, headless/export_csv.cpp) without a window system, so that
// every message stays that program's own and the logger's package alone
// has all of the export.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exporter/export_command.h"
#include "exporter/export_run.h"
#include "exporter/export_texts.h"
#include "exporter/hand_over.h"

int main(int argc, char* argv[])
{
    // The user's locale, as the window program takes it (the system's error
    // texts in the messages); the CSV's numbers do not depend on it.
    std::setlocale(LC_ALL, "");
    ::tzset();
    const std::optional<exporter::ExportCommand> command = exporter::parseExportCommand(argc, argv);
    const int rc = command ? exporter::runExport(*command) : exporter::kHandOver;
    if (rc != exporter::kHandOver)
        return rc;
    std::fflush(nullptr);
    exporter::execProgram("vx7310-logger", argv);
    std::fprintf(
        stderr, "%s\n",
        exporter::text(QT_TRANSLATE_NOOP("Export", "vx7310: cannot start vx7310-logger: %1"), {std::strerror(errno)})
            .c_str());
    return 127;
}
