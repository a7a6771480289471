// SPDX-License-Identifier: MIT
// Answering one request: the fault drawn for it, the request log, reads of the
// meter's points and writes checked against its limits.
#include "meter.h"

#include <thread>
#include <unistd.h>
#include <vector>

void Meter::logLine(int slave, int fc, int number, int count, const std::string& outcome, long value)
{
    if (!log_)
        return;
    std::string line =
        joined({std::to_string(fc), " ", std::to_string(number), " ", std::to_string(count), " ", outcome});
    if (value >= 0)
        line += joined({" ", std::to_string(value)});
    if (line_)
        line += joined({" @", std::to_string(slave)});
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
}

// 0 when every point of the read exists, else the exception code.
int Meter::checkRead(const MeterModel& model, int fc, int number, int count) const
{
    const int maxCount = (fc == 1 || fc == 2) ? 2000 : 125;
    if (count < 1 || count > maxCount)
        return 3;
    for (int n = number; n < number + count; ++n) {
        bool exists = false;
        switch (fc) {
        case 1:
            exists = model.coil(n).has_value();
            break;
        case 2:
            exists = model.input(n).has_value();
            break;
        case 3:
            exists = model.holdingRegister(n).has_value();
            break;
        case 4:
            exists = model.inputRegister(n).has_value();
            break;
        default:
            break;
        }
        if (!exists)
            return 2;
    }
    return 0;
}

void Meter::fillMapping(const MeterModel& model, int fc, int number, int count)
{
    for (int n = number; n < number + count; ++n) {
        switch (fc) {
        case 1:
            mapping_->tab_bits[n - 1] = model.coil(n).value_or(false) ? 1 : 0;
            break;
        case 2:
            mapping_->tab_input_bits[n - 1] = model.input(n).value_or(false) ? 1 : 0;
            break;
        case 3:
            mapping_->tab_registers[n - 1] = model.holdingRegister(n).value_or(0);
            break;
        case 4:
            mapping_->tab_input_registers[n - 1] = model.inputRegister(n).value_or(0);
            break;
        default:
            break;
        }
    }
}

// Runs a request that gets a proper answer on the model: 0, or the exception
// code to answer with. `pdu` is the request from its function code on.
int Meter::applyRequest(MeterModel& model, int fc, int number, int count, int word, const uint8_t* pdu, int pduLength)
{
    if (fc >= 1 && fc <= 4) {
        const int exception = checkRead(model, fc, number, count);
        if (exception == 0)
            fillMapping(model, fc, number, count);
        return exception;
    }
    if (fc == 6) {
        const int exception = model.checkWrite(number, static_cast<uint16_t>(word));
        if (exception == 0)
            model.writeHolding(number, static_cast<uint16_t>(word));
        return exception;
    }
    if (fc == 16) {
        int exception = 0;
        if (pduLength < 6 + 2 * word || word < 1 || word > 123)
            exception = 3;
        for (int i = 0; exception == 0 && i < word; ++i) {
            const uint16_t v = static_cast<uint16_t>((pdu[6 + 2 * i] << 8) | pdu[7 + 2 * i]);
            exception = model.checkWrite(number + i, v);
        }
        for (int i = 0; exception == 0 && i < word; ++i) {
            const uint16_t v = static_cast<uint16_t>((pdu[6 + 2 * i] << 8) | pdu[7 + 2 * i]);
            model.writeHolding(number + i, v);
        }
        return exception;
    }
    if (fc == 5 || fc == 15)
        return 2; // the coils are driven by the alarm set-up, not written
    return 1;
}

// After a write: the mapping mirrors what was stored; modbus_reply writes it.
void Meter::mirrorHolding(const MeterModel& model, int number, int count)
{
    for (int i = 0; i < count && number - 1 + i < static_cast<int>(MeterModel::kExtraHolding); ++i)
        mapping_->tab_registers[number - 1 + i] = model.holdingRegister(number + i).value_or(0);
}

// Random bytes sent instead of an answer.
std::string Meter::garbageBytes()
{
    std::string garbage;
    std::uniform_int_distribution<int> len(3, 12);
    std::uniform_int_distribution<int> byte(0, 255);
    const int n = len(rng_);
    for (int i = 0; i < n; ++i)
        garbage.push_back(static_cast<char>(byte(rng_)));
    return garbage;
}

namespace {
// Characters of the RTU frame (address, PDU, CRC) of a proper answer to
// function `fc` for `count` points; exception answers are 5.
int answerChars(int fc, int count)
{
    switch (fc) {
    case 1:
    case 2:
        return 5 + (count + 7) / 8;
    case 3:
    case 4:
        return 5 + 2 * count;
    default:
        return 8; // the writes echo address and value or count
    }
}
} // namespace

// What a request of `requestChars` characters and its answer of `answerChars`
// take on the serial line: both frames, 10 bits a character (start, 8 data,
// stop) or 11 with a parity bit, and the silence of 3.5 characters that ends
// the request (1.75 ms above 19200 baud).
std::chrono::microseconds Meter::wireTime(int requestChars, int answerChars) const
{
    const double bits = parity_ == 'N' ? 10.0 : 11.0;
    const double charUs = bits * 1e6 / baud_;
    const double silenceUs = baud_ > 19200 ? 1750.0 : 3.5 * charUs;
    return std::chrono::microseconds(static_cast<long long>((requestChars + answerChars) * charUs + silenceUs));
}

void Meter::serve(modbus_t* ctx, const uint8_t* req, int length, int slave,
                  std::chrono::steady_clock::time_point arrived)
{
    std::unique_lock lock(mutex_);
    if (slave != 0) {
        serveOne(ctx, req, length, slave, true, arrived);
        return;
    }
    for (const int s : slaves_) // a broadcast: done by every meter, answered by none
        serveOne(ctx, req, length, s, false, arrived);
}

// The meter at `slave` serves one request (the lock is held); `answer` false:
// a broadcast, nothing is sent.
void Meter::serveOne(modbus_t* ctx, const uint8_t* req, int length, int slave, bool answer,
                     std::chrono::steady_clock::time_point arrived)
{
    const int offset = modbus_get_header_length(ctx);
    if (length < offset + 5)
        return;
    Station& station = stations_.at(slave);
    MeterModel& model = station.model;
    const MeterFaults& faults = station.faults;
    const int fc = req[offset];
    const int address = (req[offset + 1] << 8) | req[offset + 2];
    const int word = (req[offset + 3] << 8) | req[offset + 4];
    const int number = address + 1;
    // The request as an RTU frame on the wire: address, PDU, CRC.
    const int requestChars = length - offset - (offset == 1 ? 2 : 0) + 3;

    ++requests_;
    ++perPoint_[{fc, number}];
    ++station.requests;
    ++station.perPoint[{fc, number}];
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    model.advanceTo(seconds);
    const MeterFaults::Outcome outcome = faults.draw(rng_);
    const bool isWrite = fc == 5 || fc == 6 || fc == 15 || fc == 16;
    if (isWrite) {
        ++writes_;
        ++station.writes;
    }
    const int count = (fc == 5 || fc == 6) ? 1 : word;
    const long value = fc == 6 ? word : -1;

    // Holds the answer until it would have reached the master: after the
    // wire time (--wire) counted from the request's arrival, and `delayMs`.
    // Waiting holds the lock: the line carries one exchange at a time.
    auto waitToAnswer = [&](int answerLength, int delayMs) {
        auto until = wire_ ? arrived + wireTime(requestChars, answerLength) : std::chrono::steady_clock::now();
        until += std::chrono::milliseconds(delayMs);
        std::this_thread::sleep_until(until);
    };

    std::string garbage;
    switch (outcome) {
    case MeterFaults::Outcome::Silent:
        logLine(slave, fc, number, count, "silent", value);
        return;
    case MeterFaults::Outcome::Exception:
        logLine(slave, fc, number, count, joined({"ex", std::to_string(faults.exceptionCode)}), value);
        if (answer) {
            waitToAnswer(5, 0);
            modbus_reply_exception(ctx, req, static_cast<unsigned>(faults.exceptionCode));
        }
        return;
    case MeterFaults::Outcome::Garbage:
        logLine(slave, fc, number, count, "garbage", value);
        garbage = garbageBytes();
        break;
    case MeterFaults::Outcome::WrongSlave:
    case MeterFaults::Outcome::WrongFunction:
    case MeterFaults::Outcome::Late:
    case MeterFaults::Outcome::Normal:
        break;
    }
    const int delayMs = model.answerDelayMs() + (outcome == MeterFaults::Outcome::Late ? faults.lateMs : 0);
    if (!garbage.empty()) {
        if (answer) {
            waitToAnswer(static_cast<int>(garbage.size()), delayMs);
            const ssize_t written = write(modbus_get_socket(ctx), garbage.data(), garbage.size());
            (void)written;
        }
        return;
    }
    const std::string ok = outcome == MeterFaults::Outcome::Late            ? "late"
                           : outcome == MeterFaults::Outcome::WrongSlave    ? "wrongslave"
                           : outcome == MeterFaults::Outcome::WrongFunction ? "wrongfunction"
                                                                            : "ok";
    // A proper answer (right CRC, right form) from another address: the
    // reply takes its address from the request, so it answers a copy
    // addressed to the other slave.
    std::vector<uint8_t> other;
    if (outcome == MeterFaults::Outcome::WrongSlave && offset >= 1) {
        other.assign(req, req + length);
        other[size_t(offset - 1)] =
            static_cast<uint8_t>(faults.wrongSlaveAddress > 0 ? faults.wrongSlaveAddress : slave % 247 + 1);
        req = other.data();
    }
    // A proper answer from this meter, but to another function: the reply
    // takes its function from the request, so it answers a copy with
    // another function code (a read of the other table, or a read for a write).
    if (outcome == MeterFaults::Outcome::WrongFunction) {
        other.assign(req, req + length);
        other[size_t(offset)] = static_cast<uint8_t>(fc == 4 ? 3 : fc == 3 ? 4 : fc == 1 ? 2 : fc == 2 ? 1 : 3);
        req = other.data();
    }

    const int exception = applyRequest(model, fc, number, count, word, req + offset, length - offset);
    logLine(slave, fc, number, count, exception ? joined({"ex", std::to_string(exception)}) : ok, value);
    if (!answer)
        return;
    if (exception) {
        waitToAnswer(5, delayMs);
        modbus_reply_exception(ctx, req, static_cast<unsigned>(exception));
        return;
    }
    if (fc == 6 || fc == 16)
        mirrorHolding(model, number, count);
    waitToAnswer(answerChars(fc, count), delayMs);
    modbus_reply(ctx, req, length, mapping_);
}
