// SPDX-License-Identifier: MIT
#include "logging/sample_export.h"
#include "logging/sample_db.h"
#include "logging/sqlite_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <limits>

namespace {
std::atomic<int> exportSerial{0};

// Whole seconds of a moment, so that range ends given to the second match exactly.
qint64 momentSeconds(double serial)
{
    return qint64(std::llround(serial * 86400.0));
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
    // A file this process logs is known to be a sample database, and is not
    // opened beside SQLite (see SampleDb::isOpenHere).
    switch (SampleDb::isOpenHere(path) ? SqliteFileKind::Sqlite : inspectSqliteFile(path)) {
    case SqliteFileKind::Missing:
    case SqliteFileKind::FolderMissing:
        return fail(QStringLiteral("no such file"));
    case SqliteFileKind::NotAFile:
    case SqliteFileKind::Unreadable:
        return fail(QStringLiteral("not a readable file"));
    case SqliteFileKind::Empty:
    case SqliteFileKind::Foreign:
        return fail(QStringLiteral("not a sample database"));
    case SqliteFileKind::Sqlite:
        break;
    }

    const QString name = QStringLiteral("export#%1").arg(++exportSerial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return fail(why);
        }
        [&] {
            QSqlQuery q(db);
            // One pass in the order of the moment index: a small page cache
            // does (the pages come again from the system's file cache).
            if (!q.exec(QStringLiteral("PRAGMA cache_size=-256")))
                return (void)fail(q.lastError().text());
            q.finish();
            // Columns by position: 0 id, 1 date, 2 time, 3..10 the eight values.
            QStringList columns;
            if (!q.exec(QStringLiteral("PRAGMA table_info(\"pv_data\")")))
                return (void)fail(q.lastError().text());
            while (q.next())
                columns << q.value(1).toString();
            q.finish();
            if (columns.size() < 11)
                return (void)fail(QStringLiteral("not a sample database"));
            QStringList selected;
            for (int i = 0; i < 11; ++i)
                selected << quotedIdentifier(columns[i]);
            QString sql = QStringLiteral("SELECT %1 FROM \"pv_data\"").arg(selected.join(u','));
            if (from || to)
                sql += QStringLiteral(" WHERE CAST(ROUND((%1 + %2) * 86400.0) AS INTEGER) BETWEEN ? AND ?")
                           .arg(selected[1], selected[2]);
            sql += QStringLiteral(" ORDER BY %1, %2, %3").arg(selected[1], selected[2], selected[0]);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                return (void)fail(q.lastError().text());
            if (from || to) {
                q.addBindValue(from ? momentSeconds(*from) : std::numeric_limits<qint64>::min());
                q.addBindValue(to ? momentSeconds(*to) : std::numeric_limits<qint64>::max());
            }
            if (!q.exec())
                return (void)fail(q.lastError().text());
            while (q.next()) {
                StoredSample s;
                s.id = q.value(0).toInt();
                s.date = q.value(1).toDouble();
                s.time = q.value(2).toDouble();
                for (int i = 0; i < 8; ++i) {
                    // The file keeps a NaN reading as a null field: it comes back as NaN.
                    const QVariant field = q.value(3 + i);
                    s.values[size_t(i)] = field.isNull() ? std::numeric_limits<float>::quiet_NaN() : field.toFloat();
                }
                if (!sink(s))
                    break;
            }
            if (q.lastError().isValid())
                return (void)fail(q.lastError().text());
            ok = true;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
