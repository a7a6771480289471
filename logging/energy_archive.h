// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The energy archive: beside each ring file NAME.db a file NAME.archive.db
// (SQLite, WAL) with one row per minute for 90 days (table `minutes`) and one
// row per local hour for ever (table `hours`). It is a fold of the ring: each
// stored sample not yet folded is added, in the ring's order, to the row of
// its minute and to the row of its hour, and the fold's progress (the last
// folded id and its moment) is kept in the same file and the same
// transaction, so that a restart, a crash or a copy of the ring folds to the
// same rows. docs/database.md describes the format.

// The quantities with min, mean and max in a row, in their column order.
enum ArchiveQuantity : int {
    ArchiveVoltage,
    ArchiveCurrent,
    ArchivePower,
    ArchiveFrequency,
    ArchiveOutput1,
    ArchiveOutput2
};
inline constexpr int kArchiveQuantities = 6;
// Their column names, and the position of each in the ring row's eight values
// (-1: the ring holds none; its columns stay NULL).
inline constexpr std::array<const char*, kArchiveQuantities> kArchiveQuantityNames = {
    "voltage", "current", "power", "frequency", "output1", "output2"};
inline constexpr std::array<int, kArchiveQuantities> kArchiveQuantityValue = {0, 1, 2, -1, 5, 6};
// The two energy registers, and their positions in the ring row's values.
inline constexpr int kArchiveEnergies = 2;
inline constexpr std::array<const char*, kArchiveEnergies> kArchiveEnergyNames = {"energy1", "energy2"};
inline constexpr std::array<int, kArchiveEnergies> kArchiveEnergyValue = {3, 4};

// Minutes are kept this long after the newest folded sample.
inline constexpr int64_t kArchiveMinuteDays = 90;

// min, mean and max of one quantity over the seconds it was measured with a
// finite value. The mean is kept as a running mean, so that folding the same
// samples in the same order gives the same bits however the folds are cut.
struct QuantityStats {
    int64_t seconds = 0;
    double min = 0, mean = 0, max = 0;
    void add(double v);
};

// The first and last reading of an energy register and what it advanced in
// between: a reading below the one before is a reset (counted in `resets`),
// and what it shows then counts from zero.
struct EnergyStats {
    int64_t seconds = 0;
    double first = 0, last = 0, used = 0;
    int64_t resets = 0;
    void add(double v);
};

// One row of `minutes` or `hours`: the period that starts at `start` (UTC
// seconds since 1970; the local clock then showed start + utcOffset).
struct ArchiveCell {
    int64_t start = 0;
    int utcOffset = 0;
    int64_t samples = 0; // stored samples, with values or without
    int64_t seconds = 0; // samples that hold values (measured seconds)
    std::array<QuantityStats, kArchiveQuantities> quantity{};
    std::array<EnergyStats, kArchiveEnergies> energy{};
    // Adds one stored sample's eight values (NaN for a field the ring keeps
    // as NULL): a sample without any value counts only in `samples`.
    void add(const std::array<double, 8>& values);
};

// What one fold did.
struct FoldResult {
    int64_t walked = 0;  // ring rows looked at
    int64_t folded = 0;  // samples added to the archive
    int64_t skipped = 0; // rows not after the last folded moment (clock set back), or without a moment
};

// "DIR/NAME.archive.db" for the ring "DIR/NAME.db" (the last suffix replaced;
// a name without one gets ".archive.db" added).
QString archivePathFor(const QString& ringPath);

// Folds every sample of the ring at `ringPath` not yet in the archive at
// `archivePath` (made when missing, never when its folder is missing). The
// ring is only read, on a connection of its own, in one snapshot; the archive
// is written in one transaction with its progress. False with a one-line
// reason in *error when either file cannot be used (the archive then is as
// it was). Each file's lock is waited for up to 5 s; `cancel`, when given
// and set (from another thread), ends the wait and the fold at once, as a
// failure that leaves the archive as it was.
bool foldArchive(const QString& ringPath, const QString& archivePath, FoldResult* result, QString* error,
                 const std::atomic<bool>* cancel = nullptr);

// The periods of a report.
enum class ArchivePeriod { Hour, Day, Month };

// One period of a report, from the hour rows that start within it.
struct ArchivePeriodRow {
    int64_t start = 0; // UTC seconds of the period's first local moment
    int64_t end = 0;   // of the next period's
    int utcOffset = 0; // the local clock's offset at `start`
    int64_t seconds = 0;
    std::optional<double> energyUsed[kArchiveEnergies];
    std::optional<double> min[3], mean[3], max[3]; // voltage, current, power
    // Measured seconds as a share of the period's length.
    double measuredShare() const { return end > start ? double(seconds) / double(end - start) : 0.0; }
};

// The report's periods from the local date `from` to the local date `to`
// (both whole days, included; in the local time of this process), one row
// for each period, with or without measured seconds. Without `from` or `to`
// the archive's first or last hour gives the day. A month that `from` or
// `to` falls in is the whole month. False with a one-line reason in *error
// when the archive cannot be read.
bool readArchivePeriods(const QString& archivePath, ArchivePeriod period, std::optional<QDate> from,
                        std::optional<QDate> to, std::vector<ArchivePeriodRow>* rows, QString* error);

// A local date "YYYY-MM-DD" as the report and /api/archive take it, or nothing.
std::optional<QDate> archiveDateOf(const QString& text);

// The report's text forms, shared by `--report` and /api/archive: the CSV
// header and one line per row (CRLF), and the rows as a JSON array with the
// same keys.
QByteArray archiveCsvHeader();
void appendArchiveCsv(QByteArray* out, const ArchivePeriodRow& row);
QByteArray archiveJson(const std::vector<ArchivePeriodRow>& rows);
// "2027-01-02T00:00:00+01:00": a period's local start with its offset.
QByteArray archiveStartText(const ArchivePeriodRow& row);
