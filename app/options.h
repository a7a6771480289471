// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What the command line chose for this run.
struct AppOptions {
    QString database;         // sample database file; empty = the default file
    QMap<int, QString> ports; // port number of the port list -> device (--port N=DEVICE)
    QString mqttUrl;          // --mqtt URL: publish every stored sample; empty: no publishing
    QString mqttCa;           // --mqtt-ca FILE
    bool qtStyle = false;     // Qt's -style was given: it replaces the program's Fusion style

    // History export without a window (--export-csv FILE [--from ...] [--to ...]).
    bool exportCsv = false;
    QString exportTarget; // file name, "-" for standard output
    std::optional<QDateTime> exportFrom;
    std::optional<QDateTime> exportTo;
};

// The options in force for the whole run (set once by main, read by the subsystems).
AppOptions& appOptions();

// The sample database used when --database is not given:
// Redarur.db in the user's data folder.
QString defaultDatabasePath();

// Result of parsing the command line.
struct ParseResult {
    enum Outcome { Run, ExitOk, ExitError } outcome = Run;
    QString message; // for ExitOk: text for stdout (help, version); for ExitError: one line for stderr
    AppOptions options;
};

// Parses `vx7310 [--database FILE] [--port N=DEVICE]... [--help] [--version]`
// and `vx7310 --export-csv FILE [--from "YYYY-MM-DD HH:MM:SS"] [--to ...] [--database FILE]`.
// Qt's own options (-platform, -style, -display, ...) are accepted and left in
// the arguments for QApplication, which takes them; no window system is needed
// to parse, so --help, --version, a bad option and the export work without one.
ParseResult parseCommandLine(const QStringList& arguments);

// The first lines of --help.
QString usageText();
