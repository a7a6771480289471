// SPDX-License-Identifier: MIT
// The meter's console commands: inputs, pinned floats, forced set-up values,
// request counts, quit; the fault commands are MeterFaults'.
#include "meter.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "meter_stop.h"

Meter::Meter(const Options& o)
    : slaves_(o.slaves), line_(o.line), wire_(o.wire), baud_(o.baud), parity_(o.parity), rng_(o.seed),
      start_(std::chrono::steady_clock::now())
{
    for (const int slave : slaves_)
        stations_.try_emplace(slave, o, slave);
    if (!o.logFile.empty())
        log_ = std::fopen(o.logFile.c_str(), "a"); // a restarted meter goes on with the same log
}

Meter::~Meter()
{
    if (log_)
        std::fclose(log_);
    modbus_mapping_free(mapping_);
}

bool Meter::serves(int slave) const
{
    return stations_.count(slave) != 0;
}

namespace {
bool parseFloatValue(const std::string& text, float& out)
{
    if (text == "nan") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (text == "inf" || text == "-inf") {
        out = text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    char* end = nullptr;
    if (text.rfind("0x", 0) == 0) {
        const unsigned long bits = std::strtoul(text.c_str() + 2, &end, 16);
        if (end == text.c_str() + 2 || *end != '\0' || bits > 0xFFFFFFFFul)
            return false;
        const uint32_t b = static_cast<uint32_t>(bits);
        std::memcpy(&out, &b, sizeof out);
        return true;
    }
    out = std::strtof(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}
} // namespace

std::string Meter::command(const std::string& line)
{
    std::lock_guard lock(mutex_);
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty())
        return "ok";
    if (word == "quit") {
        requestQuit();
        return "ok";
    }
    if (word == "stats")
        return stats(nullptr);
    if (word[0] != '@') {
        // Every meter alike; an error leaves them all as they were (the
        // command is checked on the first meter, then given to the others).
        std::string answer;
        for (auto& [slave, station] : stations_) {
            answer = commandFor(station, line);
            if (answer != "ok")
                return answer;
        }
        return answer;
    }
    std::vector<int> chosen;
    std::string error;
    if (!parseSlaveList(word.substr(1), chosen, error))
        return joined({"error @LIST: ", error});
    for (const int slave : chosen)
        if (!serves(slave))
            return joined({"error no meter at address ", std::to_string(slave)});
    std::string rest;
    std::getline(in, rest);
    std::istringstream restIn(rest);
    std::string next;
    restIn >> next;
    if (next == "quit" || next == "drop")
        return joined({"error ", next, " is for the whole meter, not one address"});
    if (next.empty())
        return "error @LIST needs a command";
    if (next == "stats") {
        if (chosen.size() != 1)
            return "error stats takes one address";
        return stats(&stations_.at(chosen.front()));
    }
    std::string answer;
    for (const int slave : chosen) {
        answer = commandFor(stations_.at(slave), rest);
        if (answer != "ok")
            return answer;
    }
    return answer;
}

std::string Meter::stats(const Station* station) const
{
    const long requests = station ? station->requests : requests_;
    const long writes = station ? station->writes : writes_;
    const auto& perPoint = station ? station->perPoint : perPoint_;
    std::string out = "stats requests=" + std::to_string(requests) + " writes=" + std::to_string(writes);
    for (const auto& [point, count] : perPoint) {
// GCC 12 at -O3 inlines operator+(const char*, std::string&&) and then warns
// that the memcpy inside std::string's insert "may overlap" with a length
// near SIZE_MAX, a path that cannot happen (GCC's bug 105329; later releases
// do not warn). The diagnostic is off for this one statement only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        out += " " + std::to_string(point.first) + ":" + std::to_string(point.second) + "=" + std::to_string(count);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    return out;
}

// One command for one meter (the lock is held).
std::string Meter::commandFor(Station& station, const std::string& line)
{
    std::string error;
    if (applyFaultCommand(line, station.faults, error))
        return error.empty() ? "ok" : "error " + error;
    MeterModel& model = station.model;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "input") {
        int n = 0;
        std::string state;
        if (!(in >> n >> state) || n < 1 || n > 2 || (state != "on" && state != "off"))
            return "error usage: input 1|2 on|off";
        model.setInput(n, state == "on");
        return "ok";
    }
    if (word == "float") {
        int k = -1;
        std::string text;
        float value = 0.0f;
        if (!(in >> k >> text) || k < 0 || k >= MeterModel::kFloatCount || !parseFloatValue(text, value))
            return "error usage: float 0..15 VALUE";
        model.pinFloat(k, value);
        return "ok";
    }
    if (word == "release") {
        int k = -1;
        if (!(in >> k) || k < 0 || k >= MeterModel::kFloatCount)
            return "error usage: release 0..15";
        model.releaseFloat(k);
        return "ok";
    }
    if (word == "holding") {
        int n = 0;
        int v = 0;
        if (!(in >> n >> v) || n < 1 || n > MeterModel::kSetupCount || v < 0 || v > 65535)
            return "error usage: holding 1..32 0..65535";
        model.forceHolding(n, static_cast<uint16_t>(v));
        return "ok";
    }
    return "error unknown command " + word;
}
