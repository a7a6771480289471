// SPDX-License-Identifier: MIT
#include "meter_console.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "meter.h"

namespace {
// Routes command lines from stdin and the control file to Meter::command, except "drop", which
// becomes a request counted in dropsAsked. The serving loop takes that count from dropsPending,
// closes its clients and hands the same count back through dropsDone. Meanwhile the console thread
// sleeps between looks at the done count until its own request is covered, then prints the answer.
std::mutex outMutex;

std::atomic<long> dropsAsked{0};
std::atomic<long> dropsDoneCount{0};
int wakeWriteFd = -1;
bool servingTcp = false;

bool isDropCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string word, more;
    in >> word;
    return word == "drop" && !(in >> more);
}

void askDrop()
{
    // Counted before the byte is written, so that a loop woken by the pipe already finds the
    // request pending.
    ++dropsAsked;
    const char x = 'x';
    const ssize_t n = write(wakeWriteFd, &x, 1);
    (void)n;
}

void readStdin(Meter& meter)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (isDropCommand(line)) {
            if (!servingTcp) {
                printLine("error drop needs --tcp");
                continue;
            }
            askDrop();
            const long wanted = dropsAsked.load();
            // Waits up to 1000 times 5 ms, about 5 s. After "error drop not done" the request
            // still stands, and the loop may yet carry it out.
            for (int i = 0; i < 1000 && dropsDoneCount.load() < wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            printLine(dropsDoneCount.load() >= wanted ? "ok" : "error drop not done");
            continue;
        }
        printLine(meter.command(line));
    }
    // End of stdin: the meter goes on serving.
}

// Commands already in the control file belong to an earlier run: where new ones start.
std::streamoff controlFileEnd(const std::string& path)
{
    if (path.empty())
        return 0;
    std::ifstream existing(path, std::ios::ate);
    return existing ? std::streamoff(existing.tellg()) : 0;
}
} // namespace

void printLine(const std::string& line)
{
    std::lock_guard lock(outMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void startConsole(Meter& meter)
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    // A new thread inherits its creator's signal mask, so both signals are blocked while it is
    // created and let through again in this thread afterwards.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::thread console(readStdin, std::ref(meter));
    console.detach();
    pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
}

ControlFile::ControlFile(Meter& meter, std::string path)
    : meter_(meter), path_(std::move(path)), consumed_(controlFileEnd(path_)), last_(std::chrono::steady_clock::now())
{
}

void ControlFile::poll()
{
    if (!path_.empty() && std::chrono::steady_clock::now() - last_ > std::chrono::milliseconds(100)) {
        readNew();
        last_ = std::chrono::steady_clock::now();
    }
}

void ControlFile::readNew()
{
    std::ifstream in(path_);
    if (!in)
        return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < consumed_)
        consumed_ = 0; // file replaced or truncated
    in.seekg(consumed_);
    std::string line;
    while (true) {
        // Where this line starts, so that an unfinished one is read again: "stats\nqui" leaves
        // consumed_ at 6, and once "t\n" is appended the next look reads "quit" whole.
        const std::streamoff at = in.tellg();
        if (!std::getline(in, line) || in.eof()) { // only complete lines
            consumed_ = at < 0 ? consumed_ : at;
            break;
        }
        if (isDropCommand(line)) {
            if (servingTcp)
                ++dropsAsked; // this is the serving loop: done before its next wait
            continue;
        }
        meter_.command(line);
    }
}

void acceptDrops(int wakeFd)
{
    wakeWriteFd = wakeFd;
    servingTcp = true;
}

// With 3 asked and 1 done this gives 3, and one closing settles both open requests. A fourth asked
// meanwhile stays pending, because dropsDone stores the 3 it was given.
std::optional<long> dropsPending()
{
    const long asked = dropsAsked.load();
    if (dropsDoneCount.load() < asked)
        return asked;
    return std::nullopt;
}

void dropsDone(long asked)
{
    dropsDoneCount = asked;
}
