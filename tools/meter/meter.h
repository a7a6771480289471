// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <modbus.h>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "meter_faults.h"
#include "meter_model.h"
#include "meter_options.h"

// The meters as the line sees them: one per address served (one alone, or
// several on one line with --slaves), each with its registers, limits and
// coils (MeterModel), the faults it is told to show and its request counts;
// the request log. Everything the serving loop and the command readers share,
// under one lock.
class Meter {
public:
    explicit Meter(const Options& o);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Runs one console or control file command; the answer line ("ok ...",
    // "stats ..." or "error ..."). "@LIST COMMAND" runs it for the meters at
    // those addresses only. "drop" is not one of these: the command readers
    // pass it to the TCP loop.
    std::string command(const std::string& line);

    // Whether a meter answers at `slave`.
    bool serves(int slave) const;
    // The address that answers for unit id 255 over TCP: the first one served.
    int firstSlave() const { return slaves_.front(); }

    // The meter at `slave` (one of serves()) serves one request already
    // received in `req` (a whole frame of the context's kind: RTU or MBAP
    // header, PDU), answering it on `ctx`. Slave 0 (an RTU broadcast) is done
    // by every meter and answered by none. `arrived`: when the request's first
    // byte came in; with --wire the answer goes out no earlier than the
    // request and the answer take on the serial line from then on.
    void serve(modbus_t* ctx, const uint8_t* req, int length, int slave, std::chrono::steady_clock::time_point arrived);

private:
    // One meter of the line.
    struct Station {
        Station(const Options& o, int slave) : model(o.fixed, slave, o.line) {}
        MeterModel model;
        MeterFaults faults;
        long requests = 0;
        long writes = 0;
        std::map<std::pair<int, int>, long> perPoint; // (function, first number) -> requests
    };

    std::string commandFor(Station& station, const std::string& line);
    std::string stats(const Station* station) const;
    void serveOne(modbus_t* ctx, const uint8_t* req, int length, int slave, bool answer,
                  std::chrono::steady_clock::time_point arrived);
    void logLine(int slave, int fc, int number, int count, const std::string& outcome, long value = -1);
    int checkRead(const MeterModel& model, int fc, int number, int count) const;
    void fillMapping(const MeterModel& model, int fc, int number, int count);
    int applyRequest(MeterModel& model, int fc, int number, int count, int word, const uint8_t* pdu, int pduLength);
    void mirrorHolding(const MeterModel& model, int number, int count);
    std::string garbageBytes();
    std::chrono::microseconds wireTime(int requestPdu, int answerPdu) const;

    mutable std::mutex mutex_;
    std::vector<int> slaves_; // the addresses served, ascending
    bool line_;               // several meters (--slaves): log lines name the address
    bool wire_;
    int baud_;
    char parity_;
    std::map<int, Station> stations_;
    std::mt19937 rng_;
    std::chrono::steady_clock::time_point start_;
    FILE* log_ = nullptr;
    long requests_ = 0;
    long writes_ = 0;
    std::map<std::pair<int, int>, long> perPoint_; // (function, first number) -> requests, all meters
    modbus_mapping_t* mapping_ = modbus_mapping_new(2, 2, MeterModel::kExtraHolding, MeterModel::kModelRegister);
};
