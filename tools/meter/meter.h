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

#include "meter_faults.h"
#include "meter_model.h"
#include "meter_options.h"

// The meter as the lines see it: its registers, limits and coils (MeterModel),
// the faults it is told to show, the request log and counts. Everything the
// serving loop and the command readers share, under one lock.
class Meter {
public:
    explicit Meter(const Options& o);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Runs one console or control file command; the answer line ("ok ...",
    // "stats ..." or "error ..."). "drop" is not one of these: the command
    // readers pass it to the TCP loop.
    std::string command(const std::string& line);

    // Serves one request already received in `req` (a whole frame of the
    // context's kind: RTU or MBAP header, PDU), answering it on `ctx`.
    void serve(modbus_t* ctx, const uint8_t* req, int length);

private:
    void logLine(int fc, int number, int count, const std::string& outcome, long value = -1);
    int checkRead(int fc, int number, int count) const;
    void fillMapping(int fc, int number, int count);
    int applyRequest(int fc, int number, int count, int word, const uint8_t* pdu, int pduLength);
    void mirrorHolding(int number, int count);
    std::string garbageBytes();

    std::mutex mutex_;
    int slave_; // the meter's own address
    MeterModel model_;
    MeterFaults faults_;
    std::mt19937 rng_;
    std::chrono::steady_clock::time_point start_;
    FILE* log_ = nullptr;
    long requests_ = 0;
    long writes_ = 0;
    std::map<std::pair<int, int>, long> perPoint_; // (function, first number) -> requests
    modbus_mapping_t* mapping_ = modbus_mapping_new(2, 2, MeterModel::kExtraHolding, MeterModel::kModelRegister);
};
