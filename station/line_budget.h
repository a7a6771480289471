// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>

#include "link/link_rules.h"

#include <algorithm>

// What one meter's cycle costs on an RS-485 line, and how many meters a line
// serves once a second. A cycle is four requests: the two blocks of eight
// floats (sixteen input registers each), the two switch inputs in one request
// and the two alarm coils in one. Each request is owed the line's silence
// before it, and the meter the same 3.5 characters before it may answer.
namespace linebudget {

// Characters of the cycle's frames: requests and answers (address, function,
// byte count, data, CRC).
constexpr int kRequestChars = 8;
constexpr int kBlockAnswerChars = 3 + 2 * 16 + 2;
constexpr int kBitsAnswerChars = 3 + 1 + 2;
constexpr int kRequestsPerCycle = 4;
constexpr int kCycleChars = kRequestsPerCycle * kRequestChars + 2 * kBlockAnswerChars + 2 * kBitsAnswerChars;

// Microseconds of one meter's cycle on the wire at `baud` and `parity` with
// `delayUs` of silence before each request: every character, the silences
// and the meter's turnaround of 3.5 characters.
double cycleWireUs(int baud, char parity, int delayUs);

struct Budget {
    double cycleMs = 0; // one meter's cycle on the wire
    int metersPerSecond = 0;
    // With `meters` configured: whether they all get a sample a second, and
    // if not, the samples a second each gets (cycles shared in turn).
    int meters = 0;
    bool fits = true;
    double samplesPerSecond = 1.0;
};
Budget lineBudget(int baud, char parity, const LineTiming& timing, int meters);

// The start-up line: "line DEVICE at 9600 none: one meter's cycle takes
// 152 ms on the wire, 6 meters fit in a second", and when the meters
// configured would not fit if they all answered, the rate each would get.
// The parity's name in the logger's words: "none", "odd", "even".
QString parityWord(char parity);
QString budgetText(const QString& device, int baud, char parity, const Budget& budget);

// The most one foreign request (the line's share) holds the line: the
// longest request and answer (125 registers), or a request that gets no
// answer, its answer timeout and the whole timeout of quiet after it.
double foreignSlotMs(int baud, char parity, const LineTiming& timing);

// The time a second foreign requests may take from a line with room to
// spare while its meters are due: nine tenths of what their cycles leave (a
// cycle takes a little longer than its wire time); 0 when they fill the line.
int foreignSpareMs(const Budget& budget);

// The start-up line of the share: the line's spare time a second for
// foreign requests, or, when the meters fill the line, that foreign requests
// get one slot after each round of the meters and what one slot costs them.
QString shareBudgetText(const Budget& budget, double slotMs);

// How often a meter not answering is tried: "29 meters not answering: each
// tried every 45 s"; with none, that every meter answers again.
QString probeText(int dead, int64_t roundMs);

} // namespace linebudget
