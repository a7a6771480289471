// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

// Flags are 16-bit integers: -1 set, 0 clear.
constexpr int16_t kFlagSet = -1;
constexpr int16_t kFlagClear = 0;

// Elements of LinkParams in use.
enum LinkParam : int {
    LinkPort = 0,        // port number chosen in the port list
    LinkBaudCode = 1,    // 0 = 4800, 1 = 9600, 2 = 19200 bit/s
    LinkParityCode = 2,  // 0 none, 1 odd, 2 even
    LinkSlave = 3,       // slave address chosen in the address list
    PendingChoice = 19,  // list value about to be written by a configuration dialog
    LinkOpenResult = 20, // result of the last open operation
    PendingNumber = 21,  // number about to be written by a configuration dialog
};

// A meter's measurement tables: its poller fills them, its logger, its windows
// and its publisher read them. Each meter has its own (the windows' station,
// a MeterStation of a line); whoever makes a part hands it the tables.
// All zero at start.
struct MeterTables {
    std::array<int32_t, 501> LinkParams{};
    std::array<float, 501> LiveValues{};
    std::array<float, 301> SampleValues{};
    std::array<int32_t, 101> CoilStates{};
    std::array<int32_t, 101> InputStates{};
    int16_t NewSampleFlag = 0;
    int16_t LoggingActive = 0;
    double LastSampleDate = 0.0;
    double LastSampleTime = 0.0;
    int16_t TrendFullScale = 0;

    // Honest samples: a stored sample holds values only from a read of the
    // eight quantities that succeeded since the sample before it.
    // Reads of SampleValues 0..7 that succeeded (the poll cycle counts them).
    uint32_t quantityReads = 0;
    // Whether the newest stored sample holds values (false: its quantities are
    // missing, and the trend shows a gap for it).
    bool lastSampleMeasured = false;
    // Whether the newest poll cycle read the second block (LiveValues 8..15,
    // the frequency first), which is shown but not stored.
    bool frequencyRead = false;

    // Back to the all-zero start (tests only; the program never resets the tables).
    void resetForTest() { *this = MeterTables{}; }
};
