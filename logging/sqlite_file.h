// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// What a sample database path holds, found without handing the file to SQLite.
enum class SqliteFileKind { Missing, FolderMissing, NotAFile, Unreadable, Empty, Sqlite, Foreign };

// Looks at the file without opening it in the engine: a file that does not start
// with the SQLite header is never opened by SQLite, so nothing can be written
// into it (no header, no journal, no WAL beside it).
SqliteFileKind inspectSqliteFile(const QString& path);

// An SQL identifier in double quotes, inner quotes doubled.
QString quotedIdentifier(QString identifier);

// SQLite's connection and statements, closed and finalized by their owners.
struct SqliteClose {
    void operator()(sqlite3* db) const;
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// A failure of the engine: its result code (extended) and its text.
struct SqliteFailure {
    int code = 0;
    QString text;
    // The primary result code (the low byte of the extended one).
    int primary() const { return code & 0xff; }
};

// Opens the existing or new file at `path` with extended result codes and a
// busy timeout of `busyMs`; `flags` are SQLite's open flags. The connection is
// serialised by its owner (one thread at a time), so the engine's own mutex is
// left out. Null with *failure set when it cannot be opened.
SqliteConnection openSqlite(const QString& path, int flags, int busyMs, SqliteFailure* failure);
// The engine's last failure on `db`.
SqliteFailure sqliteFailure(sqlite3* db);
// Prepares `sql` on `db` (null with *failure set when it does not compile).
// Persistent statements are kept for the life of the connection.
SqliteStatement prepareSqlite(sqlite3* db, const QString& sql, bool persistent, SqliteFailure* failure);
// Runs `sql` to its end, its rows (if any) unread.
bool execSqlite(sqlite3* db, const QString& sql, SqliteFailure* failure);

// A field of the current row as a variant: integers as long long, reals as
// double, texts as strings, blobs as bytes, nulls as a null variant.
QVariant sqliteField(sqlite3_stmt* statement, int column);
