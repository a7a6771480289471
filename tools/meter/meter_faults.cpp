// SPDX-License-Identifier: MIT
#include "meter_faults.h"

#include <cstdlib>
#include <sstream>

namespace {
// Rates of 0 and 1 are settled without drawing a number, so only rates in between move the random
// sequence on.
bool hit(double rate, std::mt19937& rng)
{
    if (rate <= 0.0)
        return false;
    if (rate >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < rate;
}

// Takes the next word of the command as a rate; on failure `rate` is left as it was.
bool readRate(std::istringstream& in, double& rate, std::string& error, bool optional)
{
    std::string text;
    if (!(in >> text)) {
        if (!optional) {
            error = "rate must be a number from 0 to 1";
            return false;
        }
        rate = 1.0; // the fault on every request
        return true;
    }
    char* end = nullptr;
    const double r = std::strtod(text.c_str(), &end);
    // The whole word must be a number, so "0.5x" fails. The range test is negated so that NaN,
    // which strtod accepts, fails too.
    if (end == text.c_str() || *end != '\0' || !(r >= 0.0 && r <= 1.0)) {
        error = "rate must be a number from 0 to 1 (the meters at some addresses only: @LIST COMMAND)";
        return false;
    }
    rate = r;
    return true;
}
} // namespace

// Faults are tried in a fixed order and the first hit wins, so a later rate applies only to
// requests the earlier ones let pass: with silent 0.5 and exception 0.5, about a quarter of the
// requests get the exception.
MeterFaults::Outcome MeterFaults::draw(std::mt19937& rng) const
{
    if (hit(silent, rng))
        return Outcome::Silent;
    if (hit(exception, rng))
        return Outcome::Exception;
    if (hit(garbage, rng))
        return Outcome::Garbage;
    if (hit(wrongSlave, rng))
        return Outcome::WrongSlave;
    if (hit(wrongFunction, rng))
        return Outcome::WrongFunction;
    if (hit(late, rng))
        return Outcome::Late;
    return Outcome::Normal;
}

bool applyFaultCommand(const std::string& line, MeterFaults& faults, std::string& error)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    // Work on a copy, so that a command failing halfway changes nothing. Starting from the current
    // faults lets them add up: "silent 0.2" keeps a late rate set before.
    MeterFaults next = faults;
    if (word == "normal") {
        next = MeterFaults{};
    } else if (word == "silent") {
        if (!readRate(in, next.silent, error, true))
            return true;
    } else if (word == "exception") {
        if (!readRate(in, next.exception, error, true))
            return true;
        int code = 0;
        // Without a code, the one set earlier stays.
        if (in >> code) {
            if (code < 1 || code > 11) {
                error = "exception code must be 1 to 11";
                return true;
            }
            next.exceptionCode = code;
        }
    } else if (word == "late") {
        if (!readRate(in, next.late, error, false))
            return true;
        int ms = 0;
        if (!(in >> ms) || ms < 0 || ms > 60000) {
            error = "late needs a delay in ms (0 to 60000)";
            return true;
        }
        next.lateMs = ms;
    } else if (word == "garbage") {
        if (!readRate(in, next.garbage, error, true))
            return true;
    } else if (word == "wrongslave") {
        if (!readRate(in, next.wrongSlave, error, true))
            return true;
        int address = 0;
        if (in >> address) {
            if (address < 1 || address > 247) {
                error = "wrongslave address must be 1 to 247";
                return true;
            }
        } else if (!in.eof()) {
            error = "wrongslave address must be 1 to 247";
            return true;
        }
        // Without an address this goes back to 0, whatever an earlier command set.
        next.wrongSlaveAddress = address;
    } else if (word == "wrongfunction") {
        if (!readRate(in, next.wrongFunction, error, true))
            return true;
    } else {
        return false;
    }
    faults = next;
    return true;
}
