// SPDX-License-Identifier: MIT
#include "meter_stop.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
std::atomic<bool> quitCommand{false};

void onSignal(int)
{
    stopRequested = 1;
}
} // namespace

void catchStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a blocking select returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void requestQuit()
{
    quitCommand = true;
}

bool keepServing()
{
    return !stopRequested && !quitCommand;
}

void exitServed()
{
    std::fflush(stdout); // not fflush(NULL): the console thread holds stdin's lock
    std::fflush(stderr);
    _exit(0);
}
