// SPDX-License-Identifier: MIT
#pragma once

// When the meter ends: SIGTERM, SIGINT or the command "quit". The end of stdin
// does not end it.

// SIGTERM and SIGINT ask the meter to stop (without restarting an interrupted
// wait, so a blocking poll returns at once); SIGPIPE is ignored, so a client
// that went away makes a write fail instead of ending the meter.
void catchStopSignals();

// The command "quit" was given.
void requestQuit();

// Neither a stop signal nor "quit" yet: the serving loops go on.
bool keepServing();

// Ends the process after serving: flushes stdout and stderr and exits with 0
// without running destructors (the detached console thread still uses the meter).
[[noreturn]] void exitServed();
