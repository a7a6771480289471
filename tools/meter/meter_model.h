// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// What the simulated meter holds and measures. Numbers are the meter's own,
// 1-based (register 1 is protocol address 0). Not thread-safe: the server
// serialises access.
//
// Set-up values in hundredths (alarm pick-up and release, transmitter lower
// and upper values) are percent of the quantity's full scale: the voltage
// upper limit (register 19) for voltage, the current upper limit (register 21)
// for current, and their product for power.
class MeterModel {
public:
    static constexpr int kFloatCount = 16; // input registers 1..32
    static constexpr int kSetupCount = 32; // holding registers 1..32
    // The identity registers, fixed: input register 201 is what the programs
    // show as the model (7310), holding register 1021 is shown by its number.
    static constexpr int kModelRegister = 201;
    static constexpr int kExtraHolding = 1021;
    static constexpr uint16_t kModelValue = 7310;
    static constexpr uint16_t kExtraHoldingValue = 1;

    // fixed = true: the known values of fixedFloats(), nothing moves with time.
    // onLine = true: one of several meters on a line (--slaves), told apart by
    // its voltage: 220 + slave volts (exactly when fixed, otherwise within
    // kLineVoltageSwing); the other values are those of a meter alone.
    MeterModel(bool fixed, int slave, bool onLine = false);
    static constexpr double kLineVoltageSwing = 0.25;

    // Moves the measurements on to `seconds` since start (no effect when fixed).
    void advanceTo(double seconds);

    // The 16 floats of input registers 1..32, in order.
    const std::array<float, kFloatCount>& floats() const { return floats_; }
    // Pins float k (0..15) to a value until `release(k)`.
    void pinFloat(int k, float value);
    void releaseFloat(int k);

    // Input register n (1-based) as the meter answers it, or nothing when the
    // meter has no such register.
    std::optional<uint16_t> inputRegister(int n) const;
    // Holding register n, or nothing when the meter has no such register.
    std::optional<uint16_t> holdingRegister(int n) const;
    // Whether holding register n takes `value`: 0 ok, otherwise the exception
    // code (2 no such or read-only register, 3 value outside the limits).
    int checkWrite(int n, uint16_t value) const;
    // Stores a value that checkWrite accepted.
    void writeHolding(int n, uint16_t value);
    // Sets a holding register without the limit check (test set-up).
    void forceHolding(int n, uint16_t value);

    // Coil n (1, 2): alarm relay n, driven by the alarm set-up.
    std::optional<bool> coil(int n) const;
    // Discrete input n (1, 2): switch input n.
    std::optional<bool> input(int n) const;
    void setInput(int n, bool on);

    // Answer delay set in the meter (communication delay, register 25), in ms.
    int answerDelayMs() const { return setup_[24]; }

    // The fixed values used by --fixed (for a meter alone).
    static std::array<float, kFloatCount> fixedFloats();
    // Nominal voltage of this meter: 220 V alone, 220 + slave V on a line.
    double nominalVoltage() const { return nominalVoltage_; }

private:
    void updateDerived();
    void updateAlarm(int n);
    double percentOfFullScale(int quantity) const;
    double transmitterOutput(int typeIndex, int lowIndex, int highIndex, int quantityIndex) const;

    bool fixed_;
    bool onLine_;
    double nominalVoltage_;
    std::array<float, kFloatCount> fixedValues_{};
    double lastSeconds_ = 0.0;
    double energy1_ = 1234.5; // kWh
    double energy2_ = 678.25; // kWh
    double countedEnergy_ = 0.0;
    double voltage_ = 220.0;
    double current_ = 5.0;
    double frequency_ = 50.0;
    float accumulationCount_ = 0.0f;
    std::array<float, kFloatCount> floats_{};
    std::array<bool, kFloatCount> pinned_{};
    std::array<float, kFloatCount> pinnedValue_{};
    std::array<uint16_t, kSetupCount> setup_{};
    std::array<bool, 2> alarm_{};
    std::array<bool, 2> inputs_{};
};
