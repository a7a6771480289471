// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/language.h"

// --open: the link settings "打开" is pressed with at start.
struct OpenAtStart {
    int port = 1;       // entry of the port list, 1..20
    int slave = 1;      // 1..247
    int baudCode = 1;   // 0 = 4800, 1 = 9600, 2 = 19200
    int parityCode = 0; // 0 none, 1 odd, 2 even
};

// What the command line chose for this run.
struct AppOptions {
    QString database;                 // sample database file; empty = the default file
    QMap<int, QString> ports;         // port number of the port list -> device (--port N=DEVICE)
    QString mqttUrl;                  // --mqtt URL: publish every stored sample; empty: no publishing
    QString mqttCa;                   // --mqtt-ca FILE
    bool qtStyle = false;             // Qt's -style was given: it replaces the program's Fusion style
    bool qtDisplay = false;           // Qt's -platform or -display was given: the window system is chosen
    std::optional<OpenAtStart> open;  // --open: the link is opened at start
    std::optional<Language> language; // --language zh|en; none: languageFromEnvironment()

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

// Parses `vx7310 [--database FILE] [--port N=DEVICE]... [--open [--port N] [--slave N] [--baud B]
// [--parity P]] [--help] [--version]`
// and `vx7310 --export-csv FILE [--from "YYYY-MM-DD HH:MM:SS"] [--to ...] [--database FILE]`.
// Qt's own options (-platform, -style, -display, ...) are accepted and left in
// the arguments for QApplication, which takes them; no window system is needed
// to parse, so --help, --version, a bad option and the export work without one.
ParseResult parseCommandLine(const QStringList& arguments);
// A parse that ends the program: its text written (help and version to
// stdout, a fault to stderr) and the exit code (0 or 2); none for Run.
std::optional<int> finishedParse(const ParseResult& parsed);

// The first lines of --help.
QString usageText();

// The one line for stderr when the window would have no window system to
// start on: no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM and neither
// -platform nor -display given. Empty when there is one to try.
QString noDisplayLine(const AppOptions& options);
