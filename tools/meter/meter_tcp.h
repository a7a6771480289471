// SPDX-License-Identifier: MIT
#pragma once

#include "meter_options.h"

// Serves Modbus TCP on --tcp HOST:PORT, printing "tcp://ADDRESS:PORT" of the
// address actually bound as the first line of stdout, until the meter is told
// to stop; then ends the process. Returns (the exit code, a message on stderr)
// only when it cannot listen.
int runTcp(const Options& o);
