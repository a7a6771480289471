// SPDX-License-Identifier: MIT
#pragma once

#include <array>

// The sixteen floats (input registers 1..32) that the simulated meter gives
// with --fixed: voltage, current, power, energy counters 1 and 2, transmitter
// outputs 1 and 2, energy accumulation count, frequency, then seven further
// values. Tests compare what the program read against these.
inline constexpr std::array<float, 16> kMeterFixedFloats{220.5f, 5.25f,    1157.625f, 1234.5f,    678.25f, 12.0f,
                                                         8.5f,   42.0f,    50.0f,     0.96875f,   1205.0f, -3.25f,
                                                         0.001f, 65504.0f, 0.0f,      123456.789f};
