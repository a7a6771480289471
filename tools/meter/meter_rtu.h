// SPDX-License-Identifier: MIT
#pragma once

#include "meter_options.h"

// Serves Modbus RTU on a new pseudo-terminal (--pty, the link made to point at
// it) or on a serial device (--device), printing the device path as the first
// line of stdout, until the meter is told to stop; then ends the process.
// Returns (the exit code, a message on stderr) only when the line cannot be set up.
int runRtu(const Options& o);
