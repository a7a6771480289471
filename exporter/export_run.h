// SPDX-License-Identifier: MIT
#pragma once

#include "exporter/export_command.h"

namespace exporter {

// What runExport returns when the window program is to run the command line
// after all (a database SQLite will not open or read as the window program's
// driver would word it, a field that is no number): nothing has been written
// to the target or to standard output by then.
inline constexpr int kHandOver = -1;

// Runs the export as the window program's runExport (headless/export_csv.h) does,
// with its messages (one line on stderr, "vx7310: ...") and exit codes: 0
// done, 1 the export failed or found no sample in its range (then no file is
// written, a file at the target stays as it is, and the line names the moments
// the database holds), 2 --from later than --to. Nothing goes to standard
// output before the first row. The lines go to a new
// file beside the target (a random name, created with O_EXCL and O_NOFOLLOW)
// that is renamed over it when complete; a symbolic link, a folder, a FIFO or
// a device at the target is refused; "-" writes to standard output.
int runExport(const ExportCommand& command);

} // namespace exporter
