// SPDX-License-Identifier: MIT
#include "meter_model.h"

#include "meter_fixed_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Simulates the meter's measurements and derives its transmitter outputs and alarms from them and
// the set-up registers. Time enters through advanceTo, which computes fresh floats; pins and
// register writes change the state directly. Each of these paths ends in updateDerived, which
// brings outputs, pins and alarms into line, so the register and coil readers only return stored
// state. Arrays count from 0 and registers from 1: setup_[18] is holding register 19, and
// floats_[k] fills input registers 2k+1 and 2k+2.
struct Limits {
    int low;
    int high;
};

// Limits of holding registers 1..27 as the meter enforces them.
constexpr std::array<Limits, 27> kLimits{{
    {0, 3},     // 1 alarm 1 type: 0 none, 1 voltage, 2 current, 3 power
    {0, 12000}, // 2 alarm 1 pick-up, hundredths
    {0, 12000}, // 3 alarm 1 release, hundredths
    {0, 3},     // 4 alarm 2 type
    {0, 12000}, // 5 alarm 2 pick-up
    {0, 12000}, // 6 alarm 2 release
    {0, 1},     // 7 transmitter 1 output type: 0 from zero, 1 live zero (4-20 mA)
    {0, 12000}, // 8 transmitter 1 lower value
    {0, 12000}, // 9 transmitter 1 upper value
    {0, 2},     // 10 transmitter 1 quantity: 0 voltage, 1 current, 2 power
    {0, 1},     // 11 transmitter 2 output type
    {0, 12000}, // 12 transmitter 2 lower value
    {0, 12000}, // 13 transmitter 2 upper value
    {0, 2},     // 14 transmitter 2 quantity
    {1, 31},    // 15 display mode bit set
    {0, 9},     // 16 digital filter
    {1, 3},     // 17 brightness
    {0, 1},     // 18 voltage range
    {0, 9999},  // 19 voltage upper limit
    {0, 1},     // 20 current range
    {0, 9999},  // 21 current upper limit
    {1, 247},   // 22 communication address
    {0, 2},     // 23 baud rate code
    {0, 2},     // 24 parity code
    {0, 60},    // 25 communication delay, ms
    {0, 1},     // 26 fixed or cycling display
    {0, 1},     // 27 unit switching
}};

constexpr double kPi = 3.14159265358979323846;

} // namespace

MeterModel::MeterModel(bool fixed, int slave, bool onLine)
    : fixed_(fixed), onLine_(onLine), nominalVoltage_(onLine ? 220.0 + std::clamp(slave, 1, 247) : 220.0),
      fixedValues_(fixedFloats())
{
    // Changed in fixedValues_ before the copy to floats_, so that releaseFloat(0) also restores
    // this meter's own voltage: 225 V for slave 5, not the table's 220.5 V.
    if (onLine_)
        fixedValues_[0] = static_cast<float>(nominalVoltage_);
    voltage_ = nominalVoltage_;
    const std::array<uint16_t, 27> defaults{0,  10000, 9500, 0, 11000, 10500, 1,  0, 10000, 0, 1, 0, 10000, 1,
                                            31, 2,     2,    0, 250,   0,     10, 1, 1,     0, 0, 0, 0};
    std::copy(defaults.begin(), defaults.end(), setup_.begin());
    setup_[21] = static_cast<uint16_t>(std::clamp(slave, 1, 247));
    if (fixed_)
        floats_ = fixedValues_;
    updateDerived();
}

std::array<float, MeterModel::kFloatCount> MeterModel::fixedFloats()
{
    return kMeterFixedFloats;
}

void MeterModel::advanceTo(double seconds)
{
    if (!fixed_) {
        // The waves follow absolute time, but energy needs the step since the last call. A time
        // earlier than lastSeconds_ gives a step of 0, so no energy is taken back or counted
        // twice.
        const double dt = std::max(0.0, seconds - lastSeconds_);
        // Alone the voltage wanders by up to 2.3 V; on a line by less than half
        // a volt, so that the meters' readings never meet.
        const double swing = onLine_ ? 0.15 : 2.0;
        // On a line swing and ripple add up to at most 0.20 V, within kLineVoltageSwing: slaves 1
        // and 2 stay below 221.2 V and above 221.8 V, give or take rounding.
        const double ripple = onLine_ ? 0.05 : 0.3;
        voltage_ =
            nominalVoltage_ + swing * std::sin(2 * kPi * seconds / 17.0) + ripple * std::sin(2 * kPi * seconds / 2.3);
        current_ = 5.0 + 0.4 * std::sin(2 * kPi * seconds / 23.0) + 0.05 * std::sin(2 * kPi * seconds / 3.1);
        frequency_ = 50.0 + 0.03 * std::sin(2 * kPi * seconds / 11.0);
        const double powerFactor = 0.98 + 0.01 * std::sin(2 * kPi * seconds / 29.0);
        const double power = voltage_ * current_ * powerFactor; // W
        const double kwh = power * dt / 3600.0 / 1000.0;
        energy1_ += kwh;
        energy2_ += kwh * 0.5;
        countedEnergy_ += kwh;
        // A loop, since one long step can be worth several counts; the remainder is carried over.
        // 1100 W for 60 s is 0.0183 kWh: one count, with 0.0083 kWh kept.
        while (countedEnergy_ >= 0.01) { // one count per 0.01 kWh accumulated
            countedEnergy_ -= 0.01;
            accumulationCount_ += 1.0f;
        }
        floats_[0] = static_cast<float>(voltage_);
        floats_[1] = static_cast<float>(current_);
        floats_[2] = static_cast<float>(power);
        floats_[3] = static_cast<float>(energy1_);
        floats_[4] = static_cast<float>(energy2_);
        floats_[7] = accumulationCount_;
        floats_[8] = static_cast<float>(frequency_);
        floats_[9] = static_cast<float>(powerFactor);
        floats_[10] = static_cast<float>(voltage_ * current_); // apparent power, VA
        floats_[11] = static_cast<float>(voltage_ * current_ * std::sqrt(1 - powerFactor * powerFactor));
        // Highest voltage and current so far. They use the values just computed, before
        // updateDerived lays the pins over them, so a pinned voltage does not raise the peak.
        floats_[12] = std::max(floats_[12], floats_[0]);
        floats_[13] = std::max(floats_[13], floats_[1]);
    }
    lastSeconds_ = std::max(lastSeconds_, seconds);
    updateDerived();
}

void MeterModel::pinFloat(int k, float value)
{
    if (k < 0 || k >= kFloatCount)
        return;
    pinned_[k] = true;
    pinnedValue_[k] = value;
    updateDerived();
}

void MeterModel::releaseFloat(int k)
{
    if (k < 0 || k >= kFloatCount)
        return;
    pinned_[k] = false;
    // Fixed values are never recomputed, so the old one is put back here. Otherwise the pinned
    // number stays until advanceTo, or updateDerived for the transmitter outputs, computes that
    // float again.
    if (fixed_)
        floats_[k] = fixedValues_[k];
    updateDerived();
}

double MeterModel::percentOfFullScale(int quantity) const
{
    const double vfs = setup_[18];
    const double ifs = setup_[20];
    double value = 0.0;
    double full = 0.0;
    switch (quantity) {
    case 0:
        value = floats_[0];
        full = vfs;
        break;
    case 1:
        value = floats_[1];
        full = ifs;
        break;
    default:
        value = floats_[2];
        full = vfs * ifs;
        break;
    }
    // The limits allow a full scale of 0, and a float can be pinned to nan or inf; both count as 0
    // percent, so no division by zero or nan reaches the alarms and outputs.
    if (!(full > 0.0) || !std::isfinite(value))
        return 0.0;
    return 100.0 * value / full;
}

// Maps the quantity's percentage linearly onto 0-20 or 4-20 mA. At 220 V of 250 V, 88 percent, a
// range of 0 to 100 percent with live zero gives 4 + 0.88 * 16 = 18.08 mA.
double MeterModel::transmitterOutput(int typeIndex, int lowIndex, int highIndex, int quantityIndex) const
{
    const double low = setup_[lowIndex] / 100.0;
    const double high = setup_[highIndex] / 100.0;
    const double zero = setup_[typeIndex] == 1 ? 4.0 : 0.0; // mA
    // An empty or reversed range gives the resting current and keeps the division below from a
    // zero divisor.
    if (!(high > low))
        return zero;
    const double fraction = std::clamp((percentOfFullScale(setup_[quantityIndex]) - low) / (high - low), 0.0, 1.0);
    return zero + fraction * (20.0 - zero);
}

// Between the two thresholds the alarm keeps its state. With pick-up 100 and release 95 percent of
// 250 V it comes on at 250 V, holds at 240 V and goes off below 237.5 V. A pick-up below the
// release turns the comparisons round, for an alarm on low values.
void MeterModel::updateAlarm(int n)
{
    const int base = n == 1 ? 0 : 3;
    const int type = setup_[base];
    if (type == 0) {
        alarm_[n - 1] = false;
        return;
    }
    const double q = percentOfFullScale(type - 1);
    const double pickUp = setup_[base + 1] / 100.0;
    const double release = setup_[base + 2] / 100.0;
    bool& on = alarm_[n - 1];
    if (pickUp >= release) { // high alarm
        if (q >= pickUp)
            on = true;
        else if (q < release)
            on = false;
    } else { // low alarm
        if (q <= pickUp)
            on = true;
        else if (q > release)
            on = false;
    }
}

void MeterModel::updateDerived()
{
    if (!fixed_) {
        floats_[5] = static_cast<float>(transmitterOutput(6, 7, 8, 9));
        floats_[6] = static_cast<float>(transmitterOutput(10, 11, 12, 13));
    }
    // Pins come after the transmitter outputs, so a pinned output is not overwritten, and before
    // the alarms, so a pinned voltage can trip one.
    for (int k = 0; k < kFloatCount; ++k)
        if (pinned_[k])
            floats_[k] = pinnedValue_[k];
    updateAlarm(1);
    updateAlarm(2);
}

std::optional<uint16_t> MeterModel::inputRegister(int n) const
{
    if (n >= 1 && n <= 2 * kFloatCount) {
        uint32_t bits = 0;
        // Both registers of a pair come from the same float: 220.5 is 0x435C8000, so register 1
        // gives 0x435C and register 2 gives 0x8000.
        std::memcpy(&bits, &floats_[(n - 1) / 2], sizeof bits);
        return static_cast<uint16_t>((n % 2 == 1) ? bits >> 16 : bits & 0xFFFF); // high word first
    }
    if (n == kModelRegister)
        return kModelValue;
    return std::nullopt;
}

std::optional<uint16_t> MeterModel::holdingRegister(int n) const
{
    if (n >= 1 && n <= kSetupCount)
        return setup_[n - 1];
    if (n == kExtraHolding)
        return kExtraHoldingValue;
    return std::nullopt;
}

int MeterModel::checkWrite(int n, uint16_t value) const
{
    // Registers 28 to 32 and kExtraHolding can be read but have no entry in kLimits, so writing
    // them gives 2 as well.
    if (n < 1 || n > static_cast<int>(kLimits.size()))
        return 2;
    const Limits& l = kLimits[n - 1];
    return (value >= l.low && value <= l.high) ? 0 : 3;
}

void MeterModel::writeHolding(int n, uint16_t value)
{
    if (checkWrite(n, value) != 0)
        return;
    setup_[n - 1] = value;
    updateDerived();
}

// Unlike writeHolding this also reaches registers 28 to 32 and takes values outside kLimits, so
// the derived calculations must cope with any 16-bit set-up value.
void MeterModel::forceHolding(int n, uint16_t value)
{
    if (n < 1 || n > kSetupCount)
        return;
    setup_[n - 1] = value;
    updateDerived();
}

std::optional<bool> MeterModel::coil(int n) const
{
    if (n < 1 || n > 2)
        return std::nullopt;
    return alarm_[n - 1];
}

std::optional<bool> MeterModel::input(int n) const
{
    if (n < 1 || n > 2)
        return std::nullopt;
    return inputs_[n - 1];
}

void MeterModel::setInput(int n, bool on)
{
    if (n >= 1 && n <= 2)
        inputs_[n - 1] = on;
}
