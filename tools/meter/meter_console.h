// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

class Meter;

// The meter's commands come from two readers: the console (stdin, on a thread
// of its own, each command answered on stdout) and the control file (polled by
// the serving loop, no answers). "drop" goes to the TCP loop; the rest to
// Meter::command.

// Writes one whole line to stdout (the console thread and the loops share it).
void printLine(const std::string& line);

// Starts the console reader; it does not take the termination signals.
void startConsole(Meter& meter);

// The commands appended to the --control file. Commands already in the file
// belong to an earlier run: reading starts at its end as it is when the
// reader is made.
class ControlFile {
public:
    ControlFile(Meter& meter, std::string path);
    // Runs the commands appended since the last look, at most every 100 ms
    // (only whole lines; a file replaced or truncated is read from its start).
    void poll();

private:
    void readNew();

    Meter& meter_;
    std::string path_; // empty: no control file
    std::streamoff consumed_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// Closing the TCP clients on command: a command reader asks, the TCP loop
// closes them and marks the request done. The wake pipe ends the loop's wait.
// Until acceptDrops() is called (serving RTU) the console refuses "drop".
void acceptDrops(int wakeWriteFd);
// The drop requests asked for when more than are done: the count to pass to
// dropsDone() once the clients are closed.
std::optional<long> dropsPending();
void dropsDone(long asked);
