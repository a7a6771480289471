// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What a sample database path holds, found without handing the file to SQLite.
enum class SqliteFileKind { Missing, FolderMissing, NotAFile, Unreadable, Empty, Sqlite, Foreign };

// Looks at the file without opening it in the engine: a file that does not start
// with the SQLite header is never opened by SQLite, so nothing can be written
// into it (no header, no journal, no WAL beside it).
SqliteFileKind inspectSqliteFile(const QString& path);

// An SQL identifier in double quotes, inner quotes doubled.
QString quotedIdentifier(QString identifier);
