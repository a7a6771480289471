// SPDX-License-Identifier: MIT
#include "logging/energy_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <unordered_map>

#include "core/log_categories.h"
#include "core/sample_ring.h"
#include "logging/sqlite_file.h"

// ---------------------------------------------------------------------------
// The rules of a row.

void QuantityStats::add(double v)
{
    // A missing or infinite reading leaves everything as it is, the count of seconds included; one
    // NaN would otherwise spoil the mean for good.
    if (!std::isfinite(v))
        return;
    if (seconds == 0) {
        min = max = mean = v;
        seconds = 1;
        return;
    }
    ++seconds;
    min = std::min(min, v);
    max = std::max(max, v);
    // Running mean, without a growing sum: 10, 20, 30 give 10, then 10 + 10 / 2 = 15, then 15 + 15
    // / 3 = 20.
    mean += (v - mean) / double(seconds);
}

void EnergyStats::add(double v)
{
    if (!std::isfinite(v))
        return;
    // The first reading only sets the base; nothing counts as used until a second one follows.
    if (seconds == 0) {
        first = last = v;
        used = 0;
        seconds = 1;
        return;
    }
    ++seconds;
    // Readings 100, 103, 2, 5 give used = 3 + 2 + 3 = 8 and one reset, with first 100 and last 5.
    if (v < last) {
        // Cleared (or set back) by the set-up: what it shows now counts from zero.
        ++resets;
        used += v;
    } else {
        used += v - last;
    }
    last = v;
}

void ArchiveCell::add(const std::array<double, 8>& values)
{
    // Counts every sample, while seconds below counts only those with at least one value. The
    // difference is the time in which nothing was measured.
    ++samples;
    const bool measured = std::any_of(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    if (!measured)
        return;
    ++seconds;
    // A negative entry in the table marks a quantity without a value in the sample; its statistics
    // stay empty.
    for (int q = 0; q < kArchiveQuantities; ++q)
        if (const int at = kArchiveQuantityValue[size_t(q)]; at >= 0)
            quantity[size_t(q)].add(values[size_t(at)]);
    for (int e = 0; e < kArchiveEnergies; ++e)
        energy[size_t(e)].add(values[size_t(kArchiveEnergyValue[size_t(e)])]);
}

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
// Days from 30 December 1899 (the ring's date serials) to 1 January 1970.
constexpr int64_t kSerialEpochDays = 25569;
// The longest wait for a lock, given to openSqlite() and used again by busyWait().
constexpr int kBusyMs = 5000;
// Kept in the archive's user_version. openArchive() refuses an archive with another number, so it
// has to change together with the columns.
constexpr int kFormatVersion = 1;
// Rows a fold holds in memory before it writes them.
constexpr size_t kCellsHeld = 8192;

int64_t floorDiv(int64_t a, int64_t b)
{
    // Rounds down where plain division rounds towards zero: -1 / 60 is 0, but floorDiv(-1, 60) is
    // -1. Moments before 1970 and negative local times need this.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
int64_t floorMod(int64_t a, int64_t b)
{
    // For a positive b the result lies in 0 to b - 1: floorMod(-1, 60) is 59.
    return a - floorDiv(a, b) * b;
}

// Days from 1 January 1970 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its year and shifts no other month.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Day of a year that begins on 1 March. The term with 153 gives the days before the month: 31
    // for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the day number of 1 January 1970 counted from 1
    // March of year 0. For that date era is 4 and doe 135080, so the sum is 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}
QDate dateOfDays(int64_t days)
{
    return QDate(1970, 1, 1).addDays(days);
}
int64_t daysOfDate(const QDate& d)
{
    return daysFromCivil(d.year(), d.month(), d.day());
}

// The UTC offset of the process's local time zone (TZ) at a moment.
int offsetAt(int64_t utc)
{
    const time_t t = time_t(utc);
    tm parts{};
    if (!::localtime_r(&t, &parts))
        return 0;
    return int(parts.tm_gmtoff);
}

// Local moments (seconds since 1970 as the local clock counts them) to UTC,
// in the process's zone. A local moment the clock shows twice (the hour
// when the offset goes back) has two; one it never shows (the hour skipped
// when it goes forward) is taken with the offset before the change.
class LocalZone {
public:
    // One reading of a local moment: the UTC second and the offset in force, so that utc + offset
    // gives the local moment back.
    struct Moment {
        int64_t utc = 0;
        int offset = 0;
    };
    // compute() fills one or two entries, the earlier UTC moment first.
    struct Candidates {
        int count = 0;
        std::array<Moment, 2> at{};
    };
    // Offsets change only at whole minutes: the minute's answer, shifted.
    Candidates of(int64_t local)
    {
        const int64_t minute = floorDiv(local, kMinute);
        auto it = cache_.find(minute);
        if (it == cache_.end()) {
            // Bounds the memory. The cache only saves time, so dropping all of it is harmless.
            if (cache_.size() > 100000)
                cache_.clear();
            it = cache_.emplace(minute, compute(minute * kMinute)).first;
        }
        Candidates c = it->second;
        // The cached answer is that of the minute's start; the seconds into the minute are added
        // to a copy, so the cache entry stays unchanged.
        const int64_t into = local - minute * kMinute;
        for (int i = 0; i < c.count; ++i)
            c.at[size_t(i)].utc += into;
        return c;
    }
    // The first UTC moment whose local time is `local` or later.
    int64_t firstAtOrAfter(int64_t local)
    {
        const Candidates c = of(local);
        // The earlier of two candidates. For a midnight that the clock skips, the offset before
        // the change leads exactly to the moment of the change, where the new day begins.
        return c.at[0].utc;
    }

private:
    static Candidates compute(int64_t local)
    {
        // Within a day of any moment the offset changes at most once.
        std::array<int, 3> offsets = {offsetAt(local - kDay), offsetAt(local), offsetAt(local + kDay)};
        // Equal offsets become neighbours, so the loop can pass over repeats. On an ordinary day
        // all three are equal and one candidate is left.
        std::sort(offsets.begin(), offsets.end());
        Candidates c;
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (i > 0 && offsets[i] == offsets[i - 1])
                continue;
            const int64_t utc = local - offsets[i];
            // An offset counts only if the zone really has it at the resulting moment. Where
            // clocks go back from +2 h to +1 h at 03:00, local 02:30 is both 00:30 UTC and 01:30
            // UTC, and both pass.
            if (offsetAt(utc) == offsets[i] && c.count < 2)
                c.at[size_t(c.count++)] = {utc, offsets[i]};
        }
        // Offsets ascend, so the UTC moments descend: in that example 01:30 UTC is found first.
        // Callers rely on the earlier one being at[0].
        if (c.count == 2 && c.at[1].utc < c.at[0].utc)
            std::swap(c.at[0], c.at[1]);
        // The clock skipped this local time. Where it goes forward from +1 h to +2 h at 02:00,
        // local 02:30 fits neither offset; with the earlier +1 h it becomes 01:30 UTC, which the
        // clock shows as 03:30.
        if (c.count == 0) {
            const int before = offsetAt(local - kDay);
            c.at[0] = {local - before, before};
            c.count = 1;
        }
        return c;
    }
    // Keyed by the local minute, counted from 1970.
    std::unordered_map<int64_t, Candidates> cache_;
};

// ---------------------------------------------------------------------------
// The archive file.

QStringList cellColumns()
{
    // The one order of columns for creating, reading and writing both tables. bindCell() and
    // cellOf() go by position, so a column added or moved here has to be added or moved in both of
    // them.
    QStringList c = {QStringLiteral("start"), QStringLiteral("utc_offset"), QStringLiteral("samples"),
                     QStringLiteral("seconds")};
    for (const char* q : kArchiveQuantityNames)
        for (const char* part : {"_seconds", "_min", "_mean", "_max"})
            c << QLatin1String(q) + QLatin1String(part);
    for (const char* e : kArchiveEnergyNames)
        for (const char* part : {"_seconds", "_first", "_last", "_used", "_resets"})
            c << QLatin1String(e) + QLatin1String(part);
    return c;
}

QString cellTableSql(const QString& table)
{
    QStringList defs;
    for (const QString& c : cellColumns()) {
        // start is the row's key, so a minute or an hour has one row at most and INSERT OR REPLACE
        // swaps it whole. The other types follow from how the names end; the test for "seconds"
        // covers the plain column and each one with a prefix.
        if (c == QLatin1String("start"))
            defs << QStringLiteral("start INTEGER PRIMARY KEY");
        else if (c == QLatin1String("utc_offset") || c == QLatin1String("samples") ||
                 c.endsWith(QLatin1String("seconds")))
            defs << c + QStringLiteral(" INTEGER NOT NULL");
        else if (c.endsWith(QLatin1String("_resets")))
            defs << c + QStringLiteral(" INTEGER");
        else
            defs << c + QStringLiteral(" REAL");
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, defs.join(QStringLiteral(", ")));
}

void bindOptional(sqlite3_stmt* s, int at, bool present, double v)
{
    if (present)
        sqlite3_bind_double(s, at, v);
    else
        sqlite3_bind_null(s, at);
}

void bindCell(sqlite3_stmt* s, const ArchiveCell& c)
{
    // SQLite counts parameters from 1, but the columns of a result from 0, as cellOf() does.
    int at = 1;
    sqlite3_bind_int64(s, at++, c.start);
    sqlite3_bind_int(s, at++, c.utcOffset);
    sqlite3_bind_int64(s, at++, c.samples);
    sqlite3_bind_int64(s, at++, c.seconds);
    for (const QuantityStats& q : c.quantity) {
        sqlite3_bind_int64(s, at++, q.seconds);
        // Without a reading the values are stored as NULL, so that a zero in the table is a
        // measured zero.
        for (double v : {q.min, q.mean, q.max})
            bindOptional(s, at++, q.seconds > 0, v);
    }
    for (const EnergyStats& e : c.energy) {
        sqlite3_bind_int64(s, at++, e.seconds);
        for (double v : {e.first, e.last, e.used})
            bindOptional(s, at++, e.seconds > 0, v);
        if (e.seconds > 0)
            sqlite3_bind_int64(s, at++, e.resets);
        else
            sqlite3_bind_null(s, at++);
    }
}

double realField(sqlite3_stmt* s, int at)
{
    // The zero for a NULL is a placeholder: with seconds at 0, add() overwrites it at the first
    // reading and the sums pass over it.
    return sqlite3_column_type(s, at) == SQLITE_NULL ? 0.0 : sqlite3_column_double(s, at);
}

// A row of `minutes` or `hours` (selected with cellColumns() in order).
ArchiveCell cellOf(sqlite3_stmt* s)
{
    ArchiveCell c;
    int at = 0;
    c.start = sqlite3_column_int64(s, at++);
    c.utcOffset = sqlite3_column_int(s, at++);
    c.samples = sqlite3_column_int64(s, at++);
    c.seconds = sqlite3_column_int64(s, at++);
    for (QuantityStats& q : c.quantity) {
        // Read in the order min, mean, max of the columns, together with the count that says
        // whether they mean anything.
        q.seconds = sqlite3_column_int64(s, at++);
        q.min = realField(s, at++);
        q.mean = realField(s, at++);
        q.max = realField(s, at++);
    }
    for (EnergyStats& e : c.energy) {
        e.seconds = sqlite3_column_int64(s, at++);
        e.first = realField(s, at++);
        e.last = realField(s, at++);
        e.used = realField(s, at++);
        // A NULL reads as 0 here, which is the right count for a register without readings.
        e.resets = sqlite3_column_int64(s, at++);
    }
    return c;
}

QString failed(const QString& file, const QString& why)
{
    // Names the file without its folder.
    return QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), why);
}

// A lock is waited for in steps of 10 ms, up to kBusyMs, unless the fold is called off.
int busyWait(void* cancel, int tries)
{
    // Returning 0 makes SQLite give up, and the waiting statement fails as busy. So a stop takes
    // effect after about one step of 10 ms, not after the full wait.
    if (static_cast<const std::atomic<bool>*>(cancel)->load())
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // tries starts at 0, so there are about 5000 / 10 = 500 steps.
    return tries < kBusyMs / 10;
}
// A result other than 0 makes SQLite interrupt the running statement, which then fails like any
// other error and leads to a rollback.
int calledOff(void* cancel)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}
void obey(sqlite3* db, const std::atomic<bool>* cancel)
{
    // Without a flag the connection stays as openSqlite() made it.
    if (!cancel)
        return;
    // SQLite passes the pointer on as void*; both callbacks only load the flag. It has to outlive
    // the connection's use.
    void* flag = const_cast<std::atomic<bool>*>(cancel);
    // The busy handler covers waits for a lock, the progress handler long statements, which it
    // breaks into about every 1000 steps of SQLite's virtual machine.
    sqlite3_busy_handler(db, busyWait, flag);
    sqlite3_progress_handler(db, 1000, calledOff, flag);
}

// Opens the archive; makes its tables when `writing` and they are missing.
// Null with *error set when it is not usable.
SqliteConnection openArchive(const QString& path, bool writing, QString* error,
                             const std::atomic<bool>* cancel = nullptr)
{
    const QFileInfo info(path);
    // A missing archive is no error for a writer as long as its folder exists, since SQLite then
    // creates the file. Folders are not created.
    if (!info.exists() && (!writing || !info.absoluteDir().exists())) {
        *error = failed(path, writing ? QStringLiteral("its folder does not exist") : QStringLiteral("no such file"));
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        *error = failed(path, QStringLiteral("not a file"));
        return nullptr;
    }
    // No descriptor of the file is opened beside SQLite's (see
    // SampleDb::isOpenHere): SQLite itself tells a file that is no database.
    SqliteFailure failure;
    SqliteConnection db =
        openSqlite(path, SQLITE_OPEN_READWRITE | (writing ? SQLITE_OPEN_CREATE : 0), kBusyMs, &failure);
    if (!db) {
        *error = failed(path, failure.text);
        return nullptr;
    }
    // Before the first statement, so that the waits below can be called off too.
    obey(db.get(), cancel);
    // What the file holds, read before anything is written.
    int ours = 0;
    int others = 0;
    int version = 0;
    {
        SqliteStatement s = prepareSqlite(db.get(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"),
                                          false, &failure);
        if (!s) {
            *error = failed(path, failure.text);
            return nullptr;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const QString name = sqliteField(s.get(), 0).toString();
            if (name == QLatin1String("minutes") || name == QLatin1String("hours") ||
                name == QLatin1String("fold_progress"))
                ++ours;
            else if (!name.startsWith(QLatin1String("sqlite_")))
                ++others;
        }
        // The loop also ends on an error, and the counts would then be too low and could make a
        // foreign file look empty.
        if (rc != SQLITE_DONE) {
            *error = failed(path, sqliteFailure(db.get()).text);
            return nullptr;
        }
        SqliteStatement v = prepareSqlite(db.get(), QStringLiteral("PRAGMA user_version"), false, &failure);
        if (v && sqlite3_step(v.get()) == SQLITE_ROW)
            version = sqlite3_column_int(v.get(), 0);
    }
    // Guards other people's files. A new, empty file passes with both counts at 0. A file with
    // other tables and none of ours is refused, and so is one with our tables and a version other
    // than kFormatVersion, before a single statement has written to it.
    if ((ours == 0 && others > 0) || (ours > 0 && version != kFormatVersion)) {
        *error = failed(path, version > kFormatVersion ? QStringLiteral("an archive of a newer version (left as it is)")
                                                       : QStringLiteral("not an energy archive (left as it is)"));
        return nullptr;
    }
    // A reader creates nothing, so for it all three tables have to be there.
    if (ours < 3 && !writing) {
        *error = failed(path, QStringLiteral("not an energy archive"));
        return nullptr;
    }
    if (writing) {
        // Set before any transaction, because SQLite cannot switch to WAL inside one. WAL lets
        // readers go on during a fold. With NORMAL a power cut may lose the last commits, but rows
        // and progress go together, so the next fold repeats the work.
        const QStringList setUp = {
            QStringLiteral("PRAGMA journal_mode=WAL"),
            QStringLiteral("PRAGMA synchronous=NORMAL"),
        };
        for (const QString& sql : setUp)
            if (!execSqlite(db.get(), sql, &failure)) {
                *error = failed(path, failure.text);
                return nullptr;
            }
        if (ours < 3) {
            // Tables and version appear in one transaction, so no other program sees some of them
            // without the rest. IMMEDIATE takes the write lock at the start; whoever waited for it
            // finds the tables made, and IF NOT EXISTS lets it pass.
            const QStringList create = {
                QStringLiteral("BEGIN IMMEDIATE"),
                cellTableSql(QStringLiteral("minutes")),
                cellTableSql(QStringLiteral("hours")),
                QStringLiteral("CREATE TABLE IF NOT EXISTS fold_progress (one INTEGER PRIMARY KEY CHECK (one = 1), "
                               "ring_id INTEGER NOT NULL, ring_moment INTEGER, utc INTEGER, "
                               "folded INTEGER NOT NULL, skipped INTEGER NOT NULL)"),
                QStringLiteral("PRAGMA user_version=%1").arg(kFormatVersion),
                QStringLiteral("COMMIT"),
            };
            for (const QString& sql : create)
                if (!execSqlite(db.get(), sql, &failure)) {
                    // Its own result does not matter: if BEGIN was what failed, there is nothing
                    // to take back.
                    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                    *error = failed(path, failure.text);
                    return nullptr;
                }
        }
    }
    return db;
}

// The ring's tables and their columns by position, as the sample database
// addresses them (names matched without regard to case).
struct RingNames {
    // The tables' real names, as spelled in the file; they are quoted where they are used.
    QString samples, pointer;
    // Already quoted, so they go into the SQL as they are.
    QStringList sampleColumns;
    QString pointerColumn;
};

bool ringNames(sqlite3* db, RingNames* names, QString* why)
{
    SqliteFailure failure;
    SqliteStatement s =
        prepareSqlite(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), false, &failure);
    if (!s) {
        *why = failure.primary() == SQLITE_NOTADB ? QStringLiteral("not a sample database") : failure.text;
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const QString name = sqliteField(s.get(), 0).toString();
        if (name.toLower() == QLatin1String("pv_data"))
            names->samples = name;
        else if (name.toLower() == QLatin1String("sl_void"))
            names->pointer = name;
    }
    if (rc != SQLITE_DONE) {
        const SqliteFailure f = sqliteFailure(db);
        *why = f.primary() == SQLITE_NOTADB ? QStringLiteral("not a sample database") : f.text;
        return false;
    }
    if (names->samples.isEmpty() || names->pointer.isEmpty()) {
        *why = QStringLiteral("not a sample database");
        return false;
    }
    // Collects a table's column names in the order of their definition; column 1 of table_info is
    // the name.
    const auto columns = [&](const QString& table, QStringList* out) {
        SqliteStatement info =
            prepareSqlite(db, QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(table)), false, &failure);
        if (!info)
            return false;
        while (sqlite3_step(info.get()) == SQLITE_ROW)
            out->append(quotedIdentifier(sqliteField(info.get(), 1).toString()));
        return true;
    };
    QStringList pointerColumns;
    // Eleven columns are needed: id, date, time and the eight values at 3 to 10, which prepare()
    // takes by position.
    if (!columns(names->samples, &names->sampleColumns) || !columns(names->pointer, &pointerColumns) ||
        names->sampleColumns.size() < 11 || pointerColumns.isEmpty()) {
        *why = QStringLiteral("not a sample database");
        return false;
    }
    names->pointerColumn = pointerColumns.first();
    return true;
}

// A ring row's moment as the local clock counts seconds since 1970, or
// nothing when its fields are no moment.
std::optional<int64_t> localMomentOf(sqlite3_stmt* s, int dateAt, int timeAt)
{
    for (int at : {dateAt, timeAt}) {
        // SQLite would silently turn text or NULL into a number, and a damaged row would get a
        // false moment.
        const int type = sqlite3_column_type(s, at);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return std::nullopt;
    }
    const double serial = sqlite3_column_double(s, dateAt) + sqlite3_column_double(s, timeAt);
    // The bound keeps the product below well inside the range of a 64-bit integer.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7)
        return std::nullopt;
    // Date and time are days and a fraction of a day: 25570.5 is 1.5 days after 1 January 1970, so
    // 129600 seconds. Rounding to the nearest second makes up for fractions that a double cannot
    // hold exactly.
    return int64_t(std::llround(serial * 86400.0)) - kSerialEpochDays * kDay;
}

// The fold's progress as the archive keeps it.
struct Progress {
    // Together with ringMoment this tells the next fold where to go on, and whether that row has
    // been overwritten since.
    int32_t ringId = 0;                // the last ring id walked (0: none yet)
    std::optional<int64_t> ringMoment; // that row's local moment then (none: there was no row)
    std::optional<int64_t> utc;        // the last folded sample's moment
    // Totals over all folds, unlike the counts in FoldResult, which are those of one.
    int64_t folded = 0, skipped = 0;
};

// One fold, within transactions that the caller has opened on both connections and ends itself.
// run() reads the progress, picks the ids that are new, has walk() add their samples to the cells
// held in memory, and write() stores cells and progress. A Folder serves for a single run.
class Folder {
public:
    Folder(sqlite3* archive, sqlite3* ring, const RingNames& names) : archive_(archive), ring_(ring), names_(names) {}
    bool run(FoldResult* result, QString* why);

private:
    bool prepare(QString* why);
    bool readProgress(Progress* p, QString* why);
    bool momentAt(int32_t id, std::optional<int64_t>* moment, bool* found, QString* why);
    bool walk(int32_t firstId, int32_t lastId, Progress* p, FoldResult* result, QString* why);
    ArchiveCell* cell(std::map<int64_t, ArchiveCell>& cells, sqlite3_stmt* load, int64_t start, int offset, bool* ok);
    // Writes the rows held and lets them go (also while walking, so that a
    // ring whose samples lie far apart is folded in bounded memory).
    bool saveCells();
    bool write(const Progress& p, QString* why);

    sqlite3* archive_;
    sqlite3* ring_;
    // A reference: the names have to outlive the Folder.
    const RingNames& names_;
    LocalZone zone_;
    SqliteStatement pointer_, rowAt_, segment_, loadMinute_, loadHour_, saveMinute_, saveHour_, prune_, saveProgress_,
        loadProgress_;
    // Cells by their start in UTC, holding what the archive has for them plus what this fold
    // added.
    std::map<int64_t, ArchiveCell> minutes_, hours_;
};

bool Folder::prepare(QString* why)
{
    SqliteFailure failure;
    const QStringList& c = names_.sampleColumns;
    const QString samples = quotedIdentifier(names_.samples);
    QStringList values;
    // The eight values follow id, date and time, so walk() finds them in the result from column 3
    // on.
    for (int i = 3; i < 11; ++i)
        values << c[i];
    const QStringList columns = cellColumns();
    QStringList marks;
    // Numbered from ?1 in the order of cellColumns(), which is the order bindCell() binds in.
    for (int i = 1; i <= columns.size(); ++i)
        marks << QStringLiteral("?%1").arg(i);
    // Each statement with its connection and text. Rows of one id are sorted by rowid, which lets
    // walk() and the lookup of a single row agree on the first. Saving replaces a whole row, which
    // is right only because cell() has loaded the stored row before adding to it.
    const std::pair<SqliteStatement*, std::pair<sqlite3*, QString>> statements[] = {
        {&pointer_,
         {ring_,
          QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(names_.pointerColumn, quotedIdentifier(names_.pointer))}},
        {&rowAt_,
         {ring_,
          QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? ORDER BY rowid LIMIT 1").arg(c[1], c[2], samples, c[0])}},
        {&segment_,
         {ring_, QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %1 BETWEEN ? AND ? ORDER BY %1, rowid")
                     .arg(c[0], c[1], c[2], values.join(u','), samples)}},
        {&loadMinute_, {archive_, QStringLiteral("SELECT %1 FROM minutes WHERE start = ?").arg(columns.join(u','))}},
        {&loadHour_, {archive_, QStringLiteral("SELECT %1 FROM hours WHERE start = ?").arg(columns.join(u','))}},
        {&saveMinute_,
         {archive_,
          QStringLiteral("INSERT OR REPLACE INTO minutes (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u','))}},
        {&saveHour_,
         {archive_,
          QStringLiteral("INSERT OR REPLACE INTO hours (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u','))}},
        {&prune_, {archive_, QStringLiteral("DELETE FROM minutes WHERE start < ?")}},
        {&loadProgress_,
         {archive_,
          QStringLiteral("SELECT ring_id, ring_moment, utc, folded, skipped FROM fold_progress WHERE one = 1")}},
        {&saveProgress_,
         {archive_, QStringLiteral("INSERT OR REPLACE INTO fold_progress (one, ring_id, ring_moment, utc, folded, "
                                   "skipped) VALUES (1, ?, ?, ?, ?, ?)")}},
    };
    for (const auto& [statement, where] : statements) {
        *statement = prepareSqlite(where.first, where.second, false, &failure);
        if (!*statement) {
            *why = failure.text;
            return false;
        }
    }
    return true;
}

bool Folder::readProgress(Progress* p, QString* why)
{
    sqlite3_stmt* s = loadProgress_.get();
    const int rc = sqlite3_step(s);
    // No row is no error: the archive is new, and the default ring id of 0 makes run() walk the
    // whole ring.
    if (rc == SQLITE_ROW) {
        p->ringId = sqlite3_column_int(s, 0);
        if (sqlite3_column_type(s, 1) != SQLITE_NULL)
            p->ringMoment = sqlite3_column_int64(s, 1);
        if (sqlite3_column_type(s, 2) != SQLITE_NULL)
            p->utc = sqlite3_column_int64(s, 2);
        p->folded = sqlite3_column_int64(s, 3);
        p->skipped = sqlite3_column_int64(s, 4);
    } else if (rc != SQLITE_DONE) {
        *why = sqliteFailure(archive_).text;
        return false;
    }
    // Ends the read, so that no statement stays open on the table that write() changes later.
    sqlite3_reset(s);
    return true;
}

// Gives the moment stored in the row of this id. Without a row, or without a moment in it, *moment
// is empty, and that compares equal to a progress that noted none.
bool Folder::momentAt(int32_t id, std::optional<int64_t>* moment, bool* found, QString* why)
{
    sqlite3_stmt* s = rowAt_.get();
    sqlite3_bind_int(s, 1, id);
    const int rc = sqlite3_step(s);
    *found = rc == SQLITE_ROW;
    *moment = *found ? localMomentOf(s, 0, 1) : std::nullopt;
    // Only after the fields have been read, as they are gone once the statement is reset.
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *why = sqliteFailure(ring_).text;
        return false;
    }
    return true;
}

// Finds the cell in memory or loads its row, so that a fold goes on with a minute or hour that an
// earlier fold began or saveCells() has already written. A failed load clears *ok but still
// returns a cell, so the caller needs no check for null. The pointer holds until saveCells()
// empties the map.
ArchiveCell* Folder::cell(std::map<int64_t, ArchiveCell>& cells, sqlite3_stmt* load, int64_t start, int offset,
                          bool* ok)
{
    auto it = cells.find(start);
    if (it != cells.end())
        return &it->second;
    ArchiveCell c;
    c.start = start;
    // The offset of the first sample; a stored row brings its own and replaces it.
    c.utcOffset = offset;
    sqlite3_bind_int64(load, 1, start);
    const int rc = sqlite3_step(load);
    if (rc == SQLITE_ROW)
        c = cellOf(load);
    else if (rc != SQLITE_DONE)
        *ok = false;
    sqlite3_reset(load);
    return &cells.emplace(start, c).first->second;
}

bool Folder::walk(int32_t firstId, int32_t lastId, Progress* p, FoldResult* result, QString* why)
{
    // The part after the newest id is empty when the newest id is the ring's last.
    if (firstId > lastId)
        return true;
    sqlite3_stmt* s = segment_.get();
    sqlite3_bind_int(s, 1, firstId);
    sqlite3_bind_int(s, 2, lastId);
    int previousId = -1;
    int rc = SQLITE_ROW;
    bool ok = true;
    // ok is tested first, so that after an archive error no further row is read and rc is not
    // overwritten.
    while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        // The first row of an id is the ring's (the logger overwrites the first).
        const int id = sqlite3_column_int(s, 0);
        if (id == previousId)
            continue;
        previousId = id;
        ++result->walked;
        const std::optional<int64_t> local = localMomentOf(s, 1, 2);
        if (!local) {
            ++result->skipped;
            continue;
        }
        // The moment in UTC: of the two a local time the clock shows twice,
        // the first after the last folded sample.
        const LocalZone::Candidates c = zone_.of(*local);
        LocalZone::Moment m = c.at[0];
        // Local 02:30 on the night the clock goes back may be 00:30 or 01:30 UTC. If the last
        // folded sample was at 00:59:59 UTC, the first is not later, so the second is taken. This
        // needs the samples in order of time.
        if (c.count == 2 && p->utc && m.utc <= *p->utc)
            m = c.at[1];
        // Strictly later: a sample of the same second is not counted twice, and after a lap the
        // rows already folded drop out here.
        if (p->utc && m.utc <= *p->utc) {
            ++result->skipped; // not after what is folded: the clock was set back
            continue;
        }
        std::array<double, 8> values{};
        for (int i = 0; i < 8; ++i) {
            const int type = sqlite3_column_type(s, 3 + i);
            // Text and NULL become NaN, which the statistics pass over; a 0 would count as a
            // reading.
            values[size_t(i)] = type == SQLITE_INTEGER || type == SQLITE_FLOAT
                                    ? sqlite3_column_double(s, 3 + i)
                                    : std::numeric_limits<double>::quiet_NaN();
        }
        // Minutes and hours begin where the local clock does, also with an offset of half an hour:
        // utc 10000 with offset 19800 is local 29800, 1000 seconds into its hour, so the cell
        // starts at 9000, which is 08:00 local. The two runs of an hour shown twice differ in UTC
        // and so get rows of their own.
        const int64_t localUtc = m.utc + m.offset;
        ArchiveCell* minute = cell(minutes_, loadMinute_.get(), m.utc - floorMod(localUtc, kMinute), m.offset, &ok);
        ArchiveCell* hour = cell(hours_, loadHour_.get(), m.utc - floorMod(localUtc, kHour), m.offset, &ok);
        minute->add(values);
        hour->add(values);
        // Moved on with each sample, so the next one is compared with this one and not with the
        // last fold.
        p->utc = m.utc;
        ++result->folded;
        // Both cells of this sample are complete by now and their pointers are not used again, so
        // the maps may be emptied.
        if (ok && minutes_.size() + hours_.size() > kCellsHeld)
            ok = saveCells();
    }
    if (!ok) {
        *why = sqliteFailure(archive_).text;
        sqlite3_reset(s);
        return false;
    }
    // A fold called off while reading the ring ends here too, as an interrupted statement.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *why = sqliteFailure(ring_).text;
        sqlite3_reset(s);
        return false;
    }
    sqlite3_reset(s);
    return true;
}

bool Folder::saveCells()
{
    const auto save = [&](std::map<int64_t, ArchiveCell>& cells, sqlite3_stmt* s) {
        // Each pass binds every parameter anew, so nothing is left over from the row before.
        for (const auto& [start, c] : cells) {
            bindCell(s, c);
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE)
                return false;
        }
        // Emptied after all rows are written. A later sample of the same minute or hour makes
        // cell() load the row again.
        cells.clear();
        return true;
    };
    return save(minutes_, saveMinute_.get()) && save(hours_, saveHour_.get());
}

bool Folder::write(const Progress& p, QString* why)
{
    // Before the pruning, so that minutes from this fold that are already too old go as well.
    if (!saveCells()) {
        *why = sqliteFailure(archive_).text;
        return false;
    }
    if (p.utc) {
        // The age counts from the last folded sample, not from today, so an archive whose logger
        // stands still loses nothing. Hour rows are not pruned.
        sqlite3_bind_int64(prune_.get(), 1, *p.utc - kArchiveMinuteDays * kDay);
        const int rc = sqlite3_step(prune_.get());
        sqlite3_reset(prune_.get());
        if (rc != SQLITE_DONE) {
            *why = sqliteFailure(archive_).text;
            return false;
        }
    }
    // Stored in the same transaction as the rows: either both are there after a crash or neither
    // is, and no sample is counted twice.
    sqlite3_stmt* s = saveProgress_.get();
    sqlite3_bind_int(s, 1, p.ringId);
    if (p.ringMoment)
        sqlite3_bind_int64(s, 2, *p.ringMoment);
    else
        sqlite3_bind_null(s, 2);
    if (p.utc)
        sqlite3_bind_int64(s, 3, *p.utc);
    else
        sqlite3_bind_null(s, 3);
    sqlite3_bind_int64(s, 4, p.folded);
    sqlite3_bind_int64(s, 5, p.skipped);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        *why = sqliteFailure(archive_).text;
        return false;
    }
    return true;
}

// Works out which ids are new and walks them from oldest to newest. It returns true without
// writing anything when the ring is empty or its pointer has not moved.
bool Folder::run(FoldResult* result, QString* why)
{
    if (!prepare(why))
        return false;
    Progress p;
    if (!readProgress(&p, why))
        return false;
    // The ring's pointer: the newest id.
    int32_t newest = 0;
    {
        sqlite3_stmt* s = pointer_.get();
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            const int type = sqlite3_column_type(s, 0);
            const double v = type == SQLITE_INTEGER || type == SQLITE_FLOAT ? sqlite3_column_double(s, 0) : 0.0;
            // A pointer that is no number or lies outside the ring is taken as 0, an empty ring.
            if (std::isfinite(v) && v >= 1 && v <= kSampleRingSize)
                newest = int32_t(std::lround(v));
        } else if (rc != SQLITE_DONE) {
            *why = sqliteFailure(ring_).text;
            return false;
        }
        sqlite3_reset(s);
    }
    if (newest == 0)
        return true; // nothing stored yet
    // Whether the ring came round past the last walked id since: that row
    // is not the one walked then. Otherwise the new rows are the ids after it
    // up to the newest; after a lap (or a ring never folded) all of them.
    bool lapped = true;
    // An id outside the ring means nothing has been walked yet, or cannot be looked up; lapped
    // then stays true.
    if (p.ringId >= 1 && p.ringId <= kSampleRingSize) {
        std::optional<int64_t> moment;
        bool found = false;
        if (!momentAt(p.ringId, &moment, &found, why))
            return false;
        // Two empty moments are equal, so a last row without a readable moment does not look like
        // a lap.
        lapped = moment != p.ringMoment;
    }
    std::vector<std::pair<int32_t, int32_t>> segments;
    if (!lapped) {
        if (p.ringId == newest)
            return true;
        // From 100 to a newest id of 250, the ids 101 to 250 are new. With N for the ring's size,
        // the last walked id N - 2 and the newest 3, it is N - 1 to N and then 1 to 3.
        if (p.ringId < newest)
            segments = {{p.ringId + 1, newest}};
        else
            segments = {{p.ringId + 1, kSampleRingSize}, {1, newest}};
    } else {
        // The id after the newest holds the oldest row, so the walk starts there. In the other
        // order the newest samples would come first and walk() would skip all the older ones.
        segments = {{newest + 1, kSampleRingSize}, {1, newest}};
    }
    for (const auto& [first, last] : segments)
        if (!walk(first, last, &p, result, why))
            return false;
    // The newest row as walked now: the next fold starts after it.
    {
        bool found = false;
        if (!momentAt(newest, &p.ringMoment, &found, why))
            return false;
    }
    // Set after the walks succeeded; until here p holds the old place, and a failure leaves the
    // stored progress as it was.
    p.ringId = newest;
    p.folded += result->folded;
    p.skipped += result->skipped;
    return write(p, why);
}

} // namespace

QString archivePathFor(const QString& ringPath)
{
    const QFileInfo info(ringPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "ring.db" becomes "ring.archive.db". A dot at the very start is part of the name, so ".ring"
    // becomes ".ring.archive.db".
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".archive.db"));
}

bool foldArchive(const QString& ringPath, const QString& archivePath, FoldResult* result, QString* error,
                 const std::atomic<bool>* cancel)
{
    FoldResult scratch;
    // result may be null; the counts then go into a local that is dropped.
    FoldResult* r = result ? result : &scratch;
    *r = {};
    QString why;
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The ring first: an archive is made only beside a sample database. (No
    // descriptor of the ring is opened beside SQLite's: closing it would let
    // go of the locks the logger's connection holds in this process.)
    const QFileInfo ringInfo(ringPath);
    if (!ringInfo.exists())
        return fail(failed(ringPath, QStringLiteral("no such file")));
    if (!ringInfo.isFile() || !ringInfo.isReadable())
        return fail(failed(ringPath, QStringLiteral("not a readable file")));
    SqliteFailure failure;
    // Without SQLITE_OPEN_CREATE, so a ring that disappears after the check above is not made anew
    // as an empty file.
    SqliteConnection ring = openSqlite(ringPath, SQLITE_OPEN_READWRITE, kBusyMs, &failure);
    if (!ring)
        return fail(failed(ringPath, failure.text));
    obey(ring.get(), cancel);
    RingNames names;
    if (!ringNames(ring.get(), &names, &why))
        return fail(failed(ringPath, why));
    SqliteConnection archive = openArchive(archivePath, true, &why, cancel);
    if (!archive)
        return fail(why);
    // One writer of the archive at a time; then the ring read in one snapshot.
    if (!execSqlite(archive.get(), QStringLiteral("BEGIN IMMEDIATE"), &failure))
        return fail(failed(archivePath, failure.text));
    // Takes back both transactions. The ring's may not have begun yet, or may already be over; a
    // connection in autocommit has none to roll back.
    const auto rollBack = [&](const QString& file, const QString& text) {
        sqlite3_exec(archive.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (!sqlite3_get_autocommit(ring.get()))
            sqlite3_exec(ring.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(failed(file, text));
    };
    // The snapshot is fixed by the first read after BEGIN, so the pointer, the walked rows and the
    // final look at the newest row all show the same state while the logger writes on.
    if (!execSqlite(ring.get(), QStringLiteral("BEGIN"), &failure))
        return rollBack(ringPath, failure.text);
    bool done = false;
    {
        Folder folder(archive.get(), ring.get(), names);
        done = folder.run(r, &why);
    } // its statements before the commit
    if (!done)
        return rollBack(archivePath, why);
    // Ends the read snapshot. Nothing was written to the ring, so the result does not matter.
    execSqlite(ring.get(), QStringLiteral("COMMIT"), &failure);
    // Here rows and progress take effect together. If it fails, the archive stays as before and
    // the next fold does the same work again.
    if (!execSqlite(archive.get(), QStringLiteral("COMMIT"), &failure))
        return rollBack(archivePath, failure.text);
    qCDebug(lcDb) << "archive fold" << archivePath << "walked" << r->walked << "folded" << r->folded << "skipped"
                  << r->skipped;
    return true;
}

// ---------------------------------------------------------------------------
// Reading the periods.

namespace {

// The periods from the local day `firstDay` to `lastDay` (days since 1970).
std::vector<ArchivePeriodRow> periodsOf(ArchivePeriod period, int64_t firstDay, int64_t lastDay, LocalZone& zone)
{
    // Builds the empty rows, oldest first, each ending where the next begins; the caller fills in
    // the sums.
    std::vector<ArchivePeriodRow> out;
    const auto add = [&](int64_t start, int64_t end) {
        ArchivePeriodRow r;
        r.start = start;
        r.end = end;
        r.utcOffset = offsetAt(start);
        out.push_back(r);
    };
    // Start of a local day in UTC, also for a day whose midnight the clock skips.
    const auto midnight = [&](int64_t day) { return zone.firstAtOrAfter(day * kDay); };
    switch (period) {
    case ArchivePeriod::Hour: {
        const int64_t end = midnight(lastDay + 1);
        // Steps of 3600 real seconds, so a day on which the clock goes back one hour has 25 rows
        // and one on which it goes forward has 23. min() cuts the last row at the end of the
        // range.
        for (int64_t t = midnight(firstDay); t < end; t += kHour)
            add(t, std::min(t + kHour, end));
        break;
    }
    case ArchivePeriod::Day:
        // The end is the next day's midnight rather than 24 hours later, since a day may last 23
        // or 25 hours.
        for (int64_t d = firstDay; d <= lastDay; ++d)
            add(midnight(d), midnight(d + 1));
        break;
    case ArchivePeriod::Month: {
        QDate m = dateOfDays(firstDay);
        // Whole months, also for days in the middle: 15 March to 2 April gives all of March and
        // all of April.
        m = QDate(m.year(), m.month(), 1);
        const QDate last = dateOfDays(lastDay);
        while (m <= last) {
            const QDate next = m.addMonths(1);
            add(midnight(daysOfDate(m)), midnight(daysOfDate(next)));
            m = next;
        }
        break;
    }
    }
    return out;
}

// What the hour rows of one period add up to.
struct PeriodSum {
    int64_t seconds = 0;
    struct Stat {
        int64_t n = 0;
        double min = 0, max = 0, weighted = 0;
    };
    std::array<Stat, 3> stat{};
    struct Energy {
        bool any = false;
        double used = 0, last = 0;
    };
    std::array<Energy, kArchiveEnergies> energy{};

    // Rows have to come in order of time, because the energy step below links each hour to the one
    // before.
    void add(const ArchiveCell& c)
    {
        seconds += c.seconds;
        for (size_t q = 0; q < 3; ++q) {
            const QuantityStats& s = c.quantity[q];
            if (s.seconds == 0)
                continue;
            Stat& t = stat[q];
            t.min = t.n == 0 ? s.min : std::min(t.min, s.min);
            t.max = t.n == 0 ? s.max : std::max(t.max, s.max);
            // Each hour's mean weighs as much as its seconds: 10 over 3600 s and 20 over 1800 s
            // give 72000 / 5400 = 13.33, not 15.
            t.weighted += s.mean * double(s.seconds);
            t.n += s.seconds;
        }
        for (size_t e = 0; e < energy.size(); ++e) {
            const EnergyStats& s = c.energy[e];
            if (s.seconds == 0)
                continue;
            // An hour that ends at 110 with 10 used, then one that starts at 112 with 5 used, add
            // up to 10 + 2 + 5 = 17. Had the second started at 3, the register was cleared in
            // between and the 3 counts instead of the 2.
            Energy& t = energy[e];
            // Between the last reading of the hour before and the first of
            // this one, the register went on (or was cleared).
            if (t.any)
                t.used += s.first >= t.last ? s.first - t.last : s.first;
            t.used += s.used;
            t.last = s.last;
            t.any = true;
        }
    }
    void into(ArchivePeriodRow* r) const
    {
        r->seconds = seconds;
        // A quantity without readings leaves its fields empty, which the output shows as none
        // rather than as 0.
        for (size_t q = 0; q < 3; ++q) {
            if (stat[q].n == 0)
                continue;
            r->min[q] = stat[q].min;
            r->max[q] = stat[q].max;
            r->mean[q] = stat[q].weighted / double(stat[q].n);
        }
        for (size_t e = 0; e < energy.size(); ++e)
            if (energy[e].any)
                r->energyUsed[e] = energy[e].used;
    }
};

QByteArray numberText(double v)
{
    if (v == 0)
        return QByteArrayLiteral("0"); // also -0
    // The shortest text that reads back as the same double, with a decimal point in every locale.
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

QByteArray shareText(double v)
{
    return QByteArray::number(v, 'g', 6);
}

// The columns of a row after its start, as texts (empty for none).
std::vector<std::pair<const char*, QByteArray>> fieldsOf(const ArchivePeriodRow& r)
{
    // CSV header, CSV rows and JSON are all built from this list, so their names and order cannot
    // drift apart. An empty text stands for no value.
    std::vector<std::pair<const char*, QByteArray>> f;
    f.emplace_back("measured", shareText(r.measuredShare()));
    static const char* const energyKeys[] = {"energy1_used", "energy2_used"};
    for (int e = 0; e < kArchiveEnergies; ++e)
        f.emplace_back(energyKeys[e], r.energyUsed[e] ? numberText(*r.energyUsed[e]) : QByteArray());
    static const char* const keys[3][3] = {{"voltage_min", "voltage_mean", "voltage_max"},
                                           {"current_min", "current_mean", "current_max"},
                                           {"power_min", "power_mean", "power_max"}};
    for (int q = 0; q < 3; ++q) {
        const std::optional<double>* parts[] = {&r.min[q], &r.mean[q], &r.max[q]};
        for (int k = 0; k < 3; ++k)
            f.emplace_back(keys[q][k], *parts[k] ? numberText(**parts[k]) : QByteArray());
    }
    return f;
}

} // namespace

// Lays out the periods first and then runs through the hour rows once, in step with them. Both
// dates are inclusive local days; a missing one is taken from the first or last hour stored. An
// archive without hours, or a range that ends before it begins, succeeds with no rows.
bool readArchivePeriods(const QString& archivePath, ArchivePeriod period, std::optional<QDate> from,
                        std::optional<QDate> to, std::vector<ArchivePeriodRow>* rows, QString* error)
{
    rows->clear();
    QString why;
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    SqliteConnection db = openArchive(archivePath, false, &why);
    if (!db)
        return fail(why);
    SqliteFailure failure;
    // One snapshot for both queries, so that a fold committed in between cannot make the range and
    // the rows disagree.
    if (!execSqlite(db.get(), QStringLiteral("BEGIN"), &failure))
        return fail(failed(archivePath, failure.text));
    LocalZone zone;
    // The local day a UTC moment falls on, as a count of days since 1970.
    const auto dayOf = [](int64_t utc) { return floorDiv(utc + offsetAt(utc), kDay); };
    if (!from || !to) {
        SqliteStatement s =
            prepareSqlite(db.get(), QStringLiteral("SELECT min(start), max(start) FROM hours"), false, &failure);
        if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
            return fail(failed(archivePath, sqliteFailure(db.get()).text));
        // min() over an empty table still gives a row, with NULL in it.
        if (sqlite3_column_type(s.get(), 0) == SQLITE_NULL)
            return true; // nothing folded yet
        if (!from)
            from = dateOfDays(dayOf(sqlite3_column_int64(s.get(), 0)));
        if (!to)
            to = dateOfDays(dayOf(sqlite3_column_int64(s.get(), 1)));
    }
    if (*from > *to)
        return true;
    *rows = periodsOf(period, daysOfDate(*from), daysOfDate(*to), zone);
    if (rows->empty())
        return true;
    const QStringList columns = cellColumns();
    SqliteStatement s = prepareSqlite(
        db.get(),
        QStringLiteral("SELECT %1 FROM hours WHERE start >= ? AND start < ? ORDER BY start").arg(columns.join(u',')),
        false, &failure);
    if (!s)
        return fail(failed(archivePath, failure.text));
    sqlite3_bind_int64(s.get(), 1, rows->front().start);
    // The end is exclusive: the hour that starts right there belongs to the next period.
    sqlite3_bind_int64(s.get(), 2, rows->back().end);
    size_t at = 0;
    PeriodSum sum;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const ArchiveCell c = cellOf(s.get());
        // Closes each period that ends at or before this hour. Periods without an hour row are
        // passed here too and get a sum of 0 seconds.
        while (at < rows->size() && c.start >= (*rows)[at].end) {
            sum.into(&(*rows)[at++]);
            sum = {};
        }
        if (at < rows->size() && c.start >= (*rows)[at].start)
            sum.add(c);
    }
    if (rc != SQLITE_DONE)
        return fail(failed(archivePath, sqliteFailure(db.get()).text));
    // The period still open when the hours ran out. Those after it stay as periodsOf() made them.
    if (at < rows->size())
        sum.into(&(*rows)[at]);
    return true;
}

std::optional<QDate> archiveDateOf(const QString& text)
{
    const QString t = text.trimmed();
    // Insists on the full form, so a month or day written without its leading zero is refused; the
    // isValid() test below turns down dates such as 30 February.
    if (t.size() != 10)
        return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QByteArray archiveStartText(const ArchivePeriodRow& row)
{
    const int64_t local = row.start + row.utcOffset;
    const int64_t days = floorDiv(local, kDay);
    // Not negative even before 1970, because floorDiv() rounds the day down.
    const int64_t inDay = local - days * kDay;
    const QDate d = dateOfDays(days);
    // The sign is printed on its own: -12600 gives "-03:30". A start of 0 with an offset of 28800
    // reads "1970-01-01T08:00:00+08:00".
    const int off = std::abs(row.utcOffset);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", d.year(), d.month(), d.day(),
                  int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60), row.utcOffset < 0 ? '-' : '+', off / 3600,
                  off / 60 % 60);
    return QByteArray(text);
}

QByteArray archiveCsvHeader()
{
    QByteArray out = "start";
    // An empty row serves only for its keys; the values are ignored.
    for (const auto& [key, value] : fieldsOf(ArchivePeriodRow{})) {
        out += ',';
        out += key;
    }
    return out + "\r\n";
}

void appendArchiveCsv(QByteArray* out, const ArchivePeriodRow& row)
{
    *out += archiveStartText(row);
    // No field needs quoting: numbers are written with a decimal point in every locale, and a
    // missing value is an empty field.
    for (const auto& [key, value] : fieldsOf(row)) {
        *out += ',';
        *out += value;
    }
    *out += "\r\n";
}

QByteArray archiveJson(const std::vector<ArchivePeriodRow>& rows)
{
    QByteArray out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        // The comma goes before each row but the first, so none is left at the end; without rows
        // the text is still a valid, empty array.
        out += i == 0 ? "\n" : ",\n";
        out += "{\"start\":\"" + archiveStartText(rows[i]) + '"';
        for (const auto& [key, value] : fieldsOf(rows[i])) {
            out += ",\"";
            out += key;
            out += "\":";
            // Numbers go in without quotes; an empty text would break the JSON, so it becomes
            // null.
            out += value.isEmpty() ? QByteArrayLiteral("null") : value;
        }
        out += '}';
    }
    return out + "\n]\n";
}
