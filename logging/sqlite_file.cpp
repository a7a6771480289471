// SPDX-License-Identifier: MIT
#include "logging/sqlite_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    if (head.isEmpty() && file.size() == 0)
        return SqliteFileKind::Empty;
    static const QByteArray magic("SQLite format 3\0", 16);
    return head == magic ? SqliteFileKind::Sqlite : SqliteFileKind::Foreign;
}

QString quotedIdentifier(QString identifier)
{
    return QLatin1Char('"') + identifier.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}
