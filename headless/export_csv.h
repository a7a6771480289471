// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "exporter/csv_rows.h"
#include "exporter/export_command.h"

// History export: the stored samples as CSV, without a window.

struct ExportRequest {
    QString target;                // file name, or "-" for standard output
    QString database;              // sample database file
    std::optional<QDateTime> from; // first moment included (local time), if given
    std::optional<QDateTime> to;   // last moment included, if given
};

// The header line (UTF-8, with a byte-order mark, CRLF line end).
QByteArray csvHeader();
// One CSV line for a stored sample (CRLF line end). Values in their shortest exact
// form with '.' as the decimal separator whatever the locale; a NaN value (a
// reading the file keeps as null) as an empty field, infinities as
// "Infinity" and "-Infinity".
QByteArray csvLine(double date, double time, int32_t id, const std::array<float, 8>& values);

// Writes the same lines as csvLine, for many samples in a row: the moments of
// one hour are converted to local time once (the conversion asks the system
// for its time zone each time), and a row is converted alone only in an hour
// whose offset from UTC changes. The lines are csvrows::LineWriter's, the
// form the small export program (vx7310-export) writes too.
class CsvLineWriter {
public:
    // Appends csvLine(date, time, id, values) to *out.
    void append(QByteArray* out, double date, double time, int32_t id, const std::array<float, 8>& values);

private:
    csvrows::LineWriter lines_;
};
// Shortest text that reads back to the same single-precision value.
QByteArray shortestFloat(float v);
// "YYYY-MM-DD HH:MM:SS" as the command line takes it (local time), or a date
// alone: its first second the clock shows for the range's From end, its last
// for its To end (exporter::parseMoment); nothing when malformed.
std::optional<QDateTime> parseMoment(const QString& text, exporter::RangeEnd end);

struct AppOptions;
// The export a command line asks for (--export-csv, --database or the default
// file, --from, --to).
ExportRequest exportRequestOf(const AppOptions& options);

// Runs the export; returns the process exit code (0 on success). On failure writes
// one line to stderr and leaves no half-written file under the target name. A
// range without a sample is a failure (exit 1) whose line names the moments the
// database holds: no file is written, one at the target stays as it is, and
// nothing goes to standard output. The
// lines go to a new file beside the target (a random name, created with O_EXCL
// and O_NOFOLLOW) that is renamed over it when complete; a symbolic link, a
// folder, a FIFO or a device at the target is refused.
int runExport(const ExportRequest& request);
