// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include "core/language.h"

// The logger's program speaks `language`: its catalogue, and the export's
// texts (exporter/export_texts.h).
void useLoggerLanguage(Language language);

// Whether the command line asks for the logger without a window: --headless
// among the options (before any "--").
bool wantsHeadless(const QStringList& arguments);

// The logger without a window: a QCoreApplication (no display, no platform
// plugin) serving a line, the named meters of the configuration file or the
// one meter of the command line (a line of one station: the one-meter topics,
// database and configuration keep their meaning), on the device, line
// settings and databases of the command line and the configuration file.
// The HTTP server when asked for. One line on stderr for each change of
// condition, through one reporter. Runs until SIGTERM or SIGINT, or until
// another program takes one of its databases over. Returns the exit code
// (runLineLogger's, after the command line's and the broker's own): 0 after a
// signal (or --help, --version), 1 when the stop signals cannot be taken, 2 for
// a bad command line, configuration file, broker, HTTP or Modbus TCP address,
// or a database that cannot be locked, 3 when another program logs a database
// or holds the line (at start, or took a database over since), 4
// (kExitDeviceRefused) when the line's device may not be opened.
int runHeadless(int argc, char** argv, const QStringList& arguments);

// Hands a headless run (or a report) of the window program over to
// vx7310-logger, the logger's own program, in the window program's folder (the
// build's bin/, an installation's libexec/vx7310/) or in ../libexec/vx7310/ of
// it: the same process goes on as that program with the same arguments and
// environment. Returns only when there is none to hand over to (then the caller
// runs it itself). The launcher vx7310 execs the logger directly.
void handOverToLogger(char** argv);
