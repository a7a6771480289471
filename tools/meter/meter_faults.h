// SPDX-License-Identifier: MIT
#pragma once

#include <random>
#include <string>

// The faults the simulated meter can be told to show, each at a rate from 0
// (never) to 1 (every request).
struct MeterFaults {
    double silent = 0.0;    // no answer at all
    double exception = 0.0; // exception answer instead of the data
    int exceptionCode = 4;  // the exception sent (4 = device failure)
    double late = 0.0;      // the answer comes lateMs later than it should
    int lateMs = 0;
    double garbage = 0.0;       // random bytes instead of the answer
    double wrongSlave = 0.0;    // a proper answer, but from another slave address
    int wrongSlaveAddress = 0;  // the address it comes from; 0: the meter's own + 1
    double wrongFunction = 0.0; // a proper answer from the meter, but with another function code

    // What happens to one request.
    enum class Outcome { Normal, Silent, Exception, Garbage, WrongSlave, WrongFunction, Late };
    Outcome draw(std::mt19937& rng) const;
};

// One command line of the meter's console (stdin or control file) applied to
// the faults; false when the line is not a fault command. `error` says what is
// wrong with a fault command that cannot be applied (the faults then stay as
// they were). The rate of silent, exception, garbage, wrongslave and wrongfunction may be
// left out: 1, every request.
bool applyFaultCommand(const std::string& line, MeterFaults& faults, std::string& error);
