// SPDX-License-Identifier: MIT
#include "logging/sqlite_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

// Classifies a path by its first bytes and wraps the SQLite C API in owning handles and Qt types.
// A caller opens a connection, prepares a statement on it, steps it and reads the current row
// through sqliteField; execSqlite does the stepping itself when rows don't matter. Functions with
// a SqliteFailure pointer write it without a null check, on failure only, so it must point to a
// real object. Failures are reported by return value, not by exception.
SqliteFileKind inspectSqliteFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.absoluteDir().exists() ? SqliteFileKind::Missing : SqliteFileKind::FolderMissing;
    if (!info.isFile())
        return SqliteFileKind::NotAFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SqliteFileKind::Unreadable;
    const QByteArray head = file.read(16);
    // An empty read can also come from a read error, so the size has to confirm it; otherwise the
    // path ends as Foreign below.
    if (head.isEmpty() && file.size() == 0)
        return SqliteFileKind::Empty;
    // The length is given because the header's 16th byte is a NUL, at which a plain C string would
    // end after 15 bytes and match no header.
    static const QByteArray magic("SQLite format 3\0", 16);
    return head == magic ? SqliteFileKind::Sqlite : SqliteFileKind::Foreign;
}

QString quotedIdentifier(QString identifier)
{
    // The name a"b becomes "a""b".
    return QLatin1Char('"') + identifier.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void SqliteClose::operator()(sqlite3* db) const
{
    // The v2 close waits for statements still unfinalized, so a statement may outlive its
    // connection's owner.
    sqlite3_close_v2(db);
}

void SqliteFinalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteFailure sqliteFailure(sqlite3* db)
{
    if (!db)
        return {SQLITE_NOMEM, QStringLiteral("out of memory")};
    // Call this right after the failure: a later call on the same connection replaces both code
    // and text.
    return {sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))};
}

SqliteConnection openSqlite(const QString& path, int flags, int busyMs, SqliteFailure* failure)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE, nullptr);
    SqliteConnection db(raw); // closed also when the open failed
    if (rc != SQLITE_OK) {
        *failure = raw ? sqliteFailure(raw) : SqliteFailure{rc, QString::fromUtf8(sqlite3_errstr(rc))};
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyMs);
    return db;
}

SqliteStatement prepareSqlite(sqlite3* db, const QString& sql, bool persistent, SqliteFailure* failure)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    // Blank or comment-only SQL compiles without error but yields no statement, hence the second
    // test.
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw,
                           nullptr) != SQLITE_OK ||
        !raw) {
        sqlite3_finalize(raw);
        *failure = sqliteFailure(db);
        return nullptr;
    }
    return SqliteStatement(raw);
}

bool execSqlite(sqlite3* db, const QString& sql, SqliteFailure* failure)
{
    SqliteStatement s = prepareSqlite(db, sql, false, failure);
    if (!s)
        return false;
    int rc = SQLITE_ROW;
    // Stepping does the work, so even unwanted rows are stepped through until the engine reports
    // the end.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        *failure = sqliteFailure(db);
        return false;
    }
    return true;
}

QVariant sqliteField(sqlite3_stmt* s, int i)
{
    // The type is asked first, since SQLite leaves it undefined after a converting read.
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_TEXT: {
        // The text first, then its length (the length of the text as converted).
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(s, i)));
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, i));
        // Copied, because SQLite's buffer lasts only until the next step or finalize.
        return QVariant(QByteArray(blob, sqlite3_column_bytes(s, i)));
    }
    default:
        return QVariant();
    }
}
