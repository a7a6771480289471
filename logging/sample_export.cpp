// SPDX-License-Identifier: MIT
#include "logging/sample_export.h"
#include "core/language.h"
#include "logging/sample_db.h"
#include "logging/sqlite_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace {
// Whole seconds of a moment, so that range ends given to the second match exactly.
qint64 momentSeconds(double serial)
{
    return qint64(std::llround(serial * 86400.0));
}

// The sample database at `path` opened for reading, with the quoted names of
// its eleven columns (0 id, 1 date, 2 time, 3..10 the eight values); nothing
// with the reason in *error when it cannot be read as one.
SqliteConnection openSamples(const QString& path, QStringList* selected, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return SqliteConnection();
    };
    // A file this process logs is known to be a sample database, and is not
    // opened beside SQLite (see SampleDb::isOpenHere).
    switch (SampleDb::isOpenHere(path) ? SqliteFileKind::Sqlite : inspectSqliteFile(path)) {
    case SqliteFileKind::Missing:
    case SqliteFileKind::FolderMissing:
        return fail(Catalogue::translate("SampleExport", "no such file"));
    case SqliteFileKind::NotAFile:
    case SqliteFileKind::Unreadable:
        return fail(Catalogue::translate("SampleExport", "not a readable file"));
    case SqliteFileKind::Empty:
    case SqliteFileKind::Foreign:
        return fail(Catalogue::translate("SampleExport", "not a sample database"));
    case SqliteFileKind::Sqlite:
        break;
    }

    SqliteFailure failure;
    SqliteConnection db = openSqlite(path, SQLITE_OPEN_READWRITE, 2000, &failure);
    if (!db)
        return fail(failure.text);
    // One pass in the order of the moment index: a small page cache does (the
    // pages come again from the system's file cache).
    if (!execSqlite(db.get(), QStringLiteral("PRAGMA cache_size=-256"), &failure))
        return fail(failure.text);
    // Columns by position: 0 id, 1 date, 2 time, 3..10 the eight values.
    QStringList columns;
    {
        const SqliteStatement info =
            prepareSqlite(db.get(), QStringLiteral("PRAGMA table_info(\"pv_data\")"), false, &failure);
        if (!info)
            return fail(failure.text);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(info.get())) == SQLITE_ROW)
            columns << sqliteField(info.get(), 1).toString();
        if (rc != SQLITE_DONE)
            return fail(sqliteFailure(db.get()).text);
    }
    if (columns.size() < 11)
        return fail(Catalogue::translate("SampleExport", "not a sample database"));
    selected->clear();
    for (int i = 0; i < 11; ++i)
        *selected << quotedIdentifier(columns[i]);
    return db;
}
} // namespace

bool readStoredSamples(const QString& path, std::optional<double> from, std::optional<double> to,
                       const std::function<bool(const StoredSample&)>& sink, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QStringList selected;
    const SqliteConnection db = openSamples(path, &selected, error);
    if (!db)
        return false;
    SqliteFailure failure;
    QString sql = QStringLiteral("SELECT %1 FROM \"pv_data\"").arg(selected.join(u','));
    if (from || to)
        sql += QStringLiteral(" WHERE CAST(ROUND((%1 + %2) * 86400.0) AS INTEGER) BETWEEN ? AND ?")
                   .arg(selected[1], selected[2]);
    sql += QStringLiteral(" ORDER BY %1, %2, %3").arg(selected[1], selected[2], selected[0]);
    const SqliteStatement q = prepareSqlite(db.get(), sql, false, &failure);
    if (!q)
        return fail(failure.text);
    if (from || to) {
        sqlite3_bind_int64(q.get(), 1, from ? momentSeconds(*from) : std::numeric_limits<qint64>::min());
        sqlite3_bind_int64(q.get(), 2, to ? momentSeconds(*to) : std::numeric_limits<qint64>::max());
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        // Each field converted as a variant of its stored type would be.
        StoredSample s;
        s.id = sqliteField(q.get(), 0).toInt();
        s.date = sqliteField(q.get(), 1).toDouble();
        s.time = sqliteField(q.get(), 2).toDouble();
        for (int i = 0; i < 8; ++i) {
            // The file keeps a NaN reading as a null field: it comes back as NaN.
            const QVariant field = sqliteField(q.get(), 3 + i);
            s.values[size_t(i)] = field.isNull() ? std::numeric_limits<float>::quiet_NaN() : field.toFloat();
        }
        if (!sink(s))
            return true;
    }
    if (rc != SQLITE_DONE)
        return fail(sqliteFailure(db.get()).text);
    return true;
}

bool readStoredSpan(const QString& path, std::optional<StoredSpan>* span, QString* error)
{
    QStringList selected;
    const SqliteConnection db = openSamples(path, &selected, error);
    if (!db)
        return false;
    // The moment as the range of readStoredSamples measures it.
    const QString moment = QStringLiteral("CAST(ROUND((%1 + %2) * 86400.0) AS INTEGER)").arg(selected[1], selected[2]);
    SqliteFailure failure;
    const SqliteStatement q = prepareSqlite(
        db.get(), QStringLiteral("SELECT MIN(%1), MAX(%1) FROM \"pv_data\"").arg(moment), false, &failure);
    if (!q) {
        if (error)
            *error = failure.text;
        return false;
    }
    if (sqlite3_step(q.get()) != SQLITE_ROW) {
        if (error)
            *error = sqliteFailure(db.get()).text;
        return false;
    }
    span->reset();
    if (sqlite3_column_type(q.get(), 0) == SQLITE_INTEGER && sqlite3_column_type(q.get(), 1) == SQLITE_INTEGER)
        *span = StoredSpan{sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1)};
    return true;
}
