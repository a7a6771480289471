// SPDX-License-Identifier: MIT
#pragma once

// The command line of the small export program (vx7310-export), in plain
// C++: `--export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]`
// exactly as the window program takes it. Whatever it does not know to the
// letter (another option, a repeated one, a malformed value, --help) it
// leaves to the window program's own reading of it (which vx7310-logger runs
// too, headless/options.cpp), whose messages and exit codes stay its own.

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

// Which end of the range a moment closes.
enum class RangeEnd { From, To };

// "YYYY-MM-DD HH:MM:SS" with blanks around it, a local time the clock shows
// (not one of the hour skipped when the offset goes forward), or a date alone
// "YYYY-MM-DD": its first second the clock shows for --from (midnight, unless
// the offset's change skips it), its last for --to (23:59:59 as a rule);
// nothing otherwise.
std::optional<Moment> parseMoment(std::string_view text, RangeEnd end);

// "YYYY-MM-DD HH:MM:SS" of whole seconds of a date serial and day fraction
// (Moment::serialSeconds, the measure the range is compared in): the moments
// an export's messages name.
std::string serialSecondsText(int64_t seconds);

// The line an export prints when nothing lies in its range (without the
// program's "vx7310: "): the range's ends as given, and the first and last
// moments the database holds (`span`, in serial seconds; nothing for a file
// without a sample that has a moment).
struct MomentSpan {
    int64_t first = 0, last = 0;
};
std::string emptyRangeLine(const std::optional<Moment>& from, const std::optional<Moment>& to,
                           const std::string& database, const std::optional<MomentSpan>& span);

// The window program's default sample database (Redarur.db in the user's
// data folder, from $XDG_DATA_HOME or $HOME), or nothing when the environment
// is one whose folder the window program would spell otherwise.
std::optional<std::string> defaultDatabasePath();

// Whether `text` is well-formed UTF-8 (the form the window program's texts
// take back unchanged).
bool isUtf8(std::string_view text);

} // namespace exporter
