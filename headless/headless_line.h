// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

#include "headless/line_assembly.h"

class LoggerReport;
class ServiceNotifier;
struct HeadlessOptions;
struct MqttSetup;

// The line of a headless run: its named meters, or the one meter of
// --device/--slave/--database (a line of one station, with the one-meter
// topics and the database's name on the HTTP server).
AssemblySetup assemblySetupFor(const HeadlessOptions& options, const MqttSetup& mqtt);

// The headless logger of a line: the line's assembly (every database locked
// before anything is opened, the line taken before any file is made), one
// line for the line's budget at start, one for each change of a meter's or
// the line's condition, all through `report`. Runs in the running
// QCoreApplication until one of `stopSignals` (blocked by the caller) comes.
// Returns the exit code: 0 after a signal, 1 when the stop signals cannot be
// taken, 2 for a database that cannot be locked or an HTTP or Modbus TCP
// address that cannot be served, 3 when another program logs one of the
// databases or holds the line (or took a database over while it ran), 4
// (kExitDeviceRefused) when the line's device may not be opened.
int runLineLogger(AssemblySetup setup, const ServiceNotifier& service, const sigset_t& stopSignals,
                  LoggerReport& report);
