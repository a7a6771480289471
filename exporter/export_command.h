// SPDX-License-Identifier: MIT
#pragma once

// The command line of the small export program (vx7310-export), in plain
// C++: `--export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]`
// exactly as the window program takes it. Whatever it does not know to the
// letter (another option, a repeated one, a malformed value, --help) it
// leaves to the window program, whose messages and exit codes stay its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exporter/csv_rows.h"

namespace exporter {

// A moment given on the command line, as a local time the clock shows.
struct Moment {
    csvrows::Civil civil;
    // Whole seconds of its date serial and day fraction (the range's ends as
    // the sample database's moments are compared with them).
    int64_t serialSeconds = 0;
};

struct ExportCommand {
    std::string target; // file name, "-" for standard output
    std::string database;
    std::optional<Moment> from, to;
};

// The export asked for by argv, or nothing when the window program is to
// decide (anything but the four options with well-formed values, each once).
std::optional<ExportCommand> parseExportCommand(int argc, const char* const* argv);

// "YYYY-MM-DD HH:MM:SS" with blanks around it, a local time the clock shows
// (not one of the hour skipped when the offset goes forward); nothing
// otherwise.
std::optional<Moment> parseMoment(std::string_view text);

// The window program's default sample database (Redarur.db in the user's
// data folder, from $XDG_DATA_HOME or $HOME), or nothing when the environment
// is one whose folder the window program would spell otherwise.
std::optional<std::string> defaultDatabasePath();

// Whether `text` is well-formed UTF-8 (the form the window program's texts
// take back unchanged).
bool isUtf8(std::string_view text);

} // namespace exporter
