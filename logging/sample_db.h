// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/sample_ring.h"

struct sqlite3_stmt;
struct SqliteFailure;

// Access to the sample database file: table pv_data (one row per sample:
// position 0 id, 1 date serial, 2 day fraction, 3..10 the eight values) and
// table sl_void (one row: 0 last id, 1 the same id, 2 month). Columns are
// addressed by position only. Each owner (main window, logger) holds its own
// SampleDb on its own connection to the same file.
class SampleDb {
public:
    // Ring of sample ids 1..65500.
    static constexpr int32_t kRingSize = kSampleRingSize;

    enum class Health {
        Closed, // never opened, or closed
        Ok,
        CannotOpen,  // folder missing, cannot be created, permission denied
        ReadOnly,    // opened, but writes are refused
        NotSampleDb, // a database, but without our tables / with the wrong shape
        Corrupt,     // not a database at all, or damaged
        Locked,      // another process holds a lock
        WriteFailed, // the last write failed for another reason
    };

    // `ownerName` names the owner in the log ("main", "logger").
    explicit SampleDb(QString ownerName);
    ~SampleDb();
    SampleDb(const SampleDb&) = delete;
    SampleDb& operator=(const SampleDb&) = delete;

    // Opens `path`; when the file or a table is missing, creates it with the one
    // sl_void row (0, 0, current month). Never recreates, truncates or overwrites
    // a file that exists but is not a sample database or is corrupt.
    // True when the connection can be read: health() is then Ok, or ReadOnly
    // for a file that is marked read-only. Any earlier connection is closed first.
    bool open(const QString& path);

    // The program's default file. Its folder is the program's data folder:
    // when a file in it, or in a folder below it, is opened, the folders
    // missing on the way are made. Any other folder is the operator's, and a
    // missing one is reported rather than invented. Set once at start-up.
    static void setOwnFile(const QString& path);
    // Makes the missing folders of `path` when it lies in the data folder
    // (open() does this; the logger lock beside the file needs it first).
    // Returns the folders it made, outermost first.
    static QStringList makeOwnFolder(const QString& path);
    // Whether a SampleDb of this process has the file at `path` open. Such a
    // file must be read only through SQLite: a descriptor of it opened and
    // closed beside SQLite's would drop the process's locks on it.
    static bool isOpenHere(const QString& path);
    // A connection that only reads (a viewer of a file another program logs):
    // every later open() opens the file read-only and never makes a table.
    void setViewOnly(bool viewOnly) { viewOnly_ = viewOnly; }
    bool viewOnly() const { return viewOnly_; }
    void close();
    bool isOpen() const;
    QString path() const { return path_; }

    // "select * from  sl_void": the three fields of the first row, or nothing.
    std::optional<std::array<int32_t, 3>> readVoid();
    // Field 0 of sl_void, or nothing.
    std::optional<int32_t> readLastSampleId();
    // Updates the sl_void row: fields 0 and 1 to `id`, field 2 to `month`.
    bool writeVoid(int32_t id, int32_t month);
    // Stores one sample under `id`: overwrites the first row with that id, or
    // appends a row when there is none. All eleven columns are set.
    bool storeSample(int32_t id, double date, double time, const std::array<float, 8>& values);

    // The `size` ids of the ring that end at `endId` (endId - size + 1 .. endId,
    // wrapping past 1 to 65500), in order of date, then time. Each row comes as
    // its fields by position (index 0 = id, 1 = date, 2 = time, 3.. values),
    // as the file holds them (a field may be null or not a number).
    // Returns false when the statement fails (rows then empty).
    bool readWindow(int32_t endId, int32_t size, QList<QVariantList>* rows);

    // A stored row of the window as numbers: the 11 fields by position, and
    // which of them are null.
    struct NumericRow {
        std::array<double, 11> field{};
        uint16_t nulls = 0; // bit i: field i is null
        bool isNull(int i) const { return (nulls >> i) & 1u; }
    };
    enum class NumericRead { Ok, NotNumbers, Failed };
    // The same rows as readWindow, as plain numbers, for the trend's many
    // loads. NotNumbers when a row holds a text or a blob, or the table has
    // other columns (readWindow then gives the rows as they are); Failed as
    // readWindow's false.
    NumericRead readWindowNumbers(int32_t endId, int32_t size, std::vector<NumericRow>* rows);

    // One write transaction around the statements of a sample (the read of
    // the ring's end, the row and the pointer): they are then stored together
    // or not at all, with one commit. False (nothing begun; each statement
    // then stands alone) when the file is not open for writing or the write
    // lock cannot be had at once.
    bool beginWrite();
    // Commits what beginWrite began. True when there was nothing to commit
    // (a failed statement may have ended the transaction, or a damaged file
    // the connection); false when the commit failed, which is noted as a
    // failed write and leaves the file as it was before beginWrite.
    bool commitWrite();

    // Number of rows in pv_data, or nothing.
    std::optional<int64_t> rowCount();

    Health health() const { return health_; }
    // A short Chinese text for the operator saying what is wrong (empty when Ok).
    // (`loggerWords`: in the logger's words, core/logger_words.h.)
    QString healthText(bool loggerWords = false) const;
    // False when the file at path() is gone or another file has taken its
    // place since open (the connection would go on writing the old one).
    bool stillSameFile() const;
    // True while the connection was opened read-only (the file is marked
    // read-only or cannot be written): reads work, writes are refused.
    bool isReadOnly() const;
    // The last error of the driver, for the log.
    QString lastError() const { return lastError_; }

private:
    QString ownerName_;
    QString path_;
    Health health_ = Health::Closed;
    QString lastError_;
    bool viewOnly_ = false;
    struct Impl;
    std::unique_ptr<Impl> impl_;

    // Opening a file, step by step: the connection, then what the file holds,
    // whether it is sound, what it lacks, and the statements on it.
    struct Schema;
    bool openChecked();
    bool probe(Schema& schema);
    bool checkSound(const Schema& schema);
    bool create(Schema& schema);
    bool prepareStatements(const Schema& schema);
    // A failure while opening: noted, and the file counts as not open.
    bool setUpFailed(const SqliteFailure& failure, bool writing);
    // Runs `sql` while opening, handing each row to `take`.
    bool setUpRows(const QString& sql, const std::function<void(sqlite3_stmt*)>& take);
    void dropConnection();
    void noteFailure(const SqliteFailure& failure, bool writing);
    void noteSuccess(bool writing);
    // A step of the statement `s` failed: noted (and a damaged file let go).
    void statementFailed(sqlite3_stmt* s, bool writing);
    // A read as a whole: steps through the rows of the bound statement `s`,
    // handing each to `take` until it returns false, then resets it and notes
    // the success. False when a step failed.
    template <class Take> bool readRows(sqlite3_stmt* s, Take&& take);
    // A write of one row: `update` of the row, or `insert` of it when there is
    // none, each bound by `bind`.
    bool runWrite(sqlite3_stmt* update, sqlite3_stmt* insert, const std::function<void(sqlite3_stmt*)>& bind);
    // The window statement for the `size` ids ending at `endId`, bound.
    sqlite3_stmt* boundWindowStatement(int32_t endId, int32_t size);
};
