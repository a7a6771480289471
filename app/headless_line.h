// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <csignal>
#include <functional>
#include <memory>

#include "core/status_board.h"

class LineBoard;
class ServiceNotifier;
class WebServer;
struct HeadlessOptions;
struct MqttSetup;

// Where the lines of a run go (stderr, stamped or with journal priorities).
using HeadlessWriter = std::function<void(const QString& line, StatusLevel level)>;

// The headless logger of a whole line: the line owner serving the named
// meters of `options`, each its own station (ring file, lock, publisher).
// Every database is locked before anything is opened; the line is taken
// before any file is made. One line for the line's budget at start, one for
// each change of a meter's or the line's condition. Runs in the running
// QCoreApplication until one of `stopSignals` (blocked by the caller) comes.
// Returns the exit code: 0 after a signal, 2 for a database that cannot be
// locked, 3 when another program logs one of the databases or holds the line,
// 4 (kExitDeviceRefused) when the line's device may not be opened.
// The one line a headless run that finds its line held says before it ends:
// the device and, as far as known, the process that holds it.
QString lineInUseLine(const QString& device, int holderPid, const QString& holderName);

// The headless logger's HTTP server on `board`, listening at `listen` (as
// [http] listen or --http give it) and started: the server, or nothing with
// one line for stderr in *fault. Its start-up line goes to `write`. Its page
// lists the host's other lines than `lineName` (their LINE.json files in the
// runtime folder).
std::unique_ptr<WebServer> startHeadlessWeb(const LineBoard& board, const QString& listen, const QString& lineName,
                                            const HeadlessWriter& write, QString* fault);

int runLineLogger(const HeadlessOptions& options, const MqttSetup& mqtt, const ServiceNotifier& service,
                  const sigset_t& stopSignals, const HeadlessWriter& write);
