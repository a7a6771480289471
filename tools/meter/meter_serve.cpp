// SPDX-License-Identifier: MIT
// Answering one request: the fault drawn for it, the request log, reads of the
// meter's points and writes checked against its limits.
#include "meter.h"

#include <thread>
#include <unistd.h>
#include <vector>

void Meter::logLine(int fc, int number, int count, const std::string& outcome, long value)
{
    if (!log_)
        return;
    if (value >= 0)
        std::fprintf(log_, "%d %d %d %s %ld\n", fc, number, count, outcome.c_str(), value);
    else
        std::fprintf(log_, "%d %d %d %s\n", fc, number, count, outcome.c_str());
    std::fflush(log_);
}

// 0 when every point of the read exists, else the exception code.
int Meter::checkRead(int fc, int number, int count) const
{
    const int maxCount = (fc == 1 || fc == 2) ? 2000 : 125;
    if (count < 1 || count > maxCount)
        return 3;
    for (int n = number; n < number + count; ++n) {
        bool exists = false;
        switch (fc) {
        case 1:
            exists = model_.coil(n).has_value();
            break;
        case 2:
            exists = model_.input(n).has_value();
            break;
        case 3:
            exists = model_.holdingRegister(n).has_value();
            break;
        case 4:
            exists = model_.inputRegister(n).has_value();
            break;
        default:
            break;
        }
        if (!exists)
            return 2;
    }
    return 0;
}

void Meter::fillMapping(int fc, int number, int count)
{
    for (int n = number; n < number + count; ++n) {
        switch (fc) {
        case 1:
            mapping_->tab_bits[n - 1] = model_.coil(n).value_or(false) ? 1 : 0;
            break;
        case 2:
            mapping_->tab_input_bits[n - 1] = model_.input(n).value_or(false) ? 1 : 0;
            break;
        case 3:
            mapping_->tab_registers[n - 1] = model_.holdingRegister(n).value_or(0);
            break;
        case 4:
            mapping_->tab_input_registers[n - 1] = model_.inputRegister(n).value_or(0);
            break;
        default:
            break;
        }
    }
}

// Runs a request that gets a proper answer on the model: 0, or the exception
// code to answer with. `pdu` is the request from its function code on.
int Meter::applyRequest(int fc, int number, int count, int word, const uint8_t* pdu, int pduLength)
{
    if (fc >= 1 && fc <= 4) {
        const int exception = checkRead(fc, number, count);
        if (exception == 0)
            fillMapping(fc, number, count);
        return exception;
    }
    if (fc == 6) {
        const int exception = model_.checkWrite(number, static_cast<uint16_t>(word));
        if (exception == 0)
            model_.writeHolding(number, static_cast<uint16_t>(word));
        return exception;
    }
    if (fc == 16) {
        int exception = 0;
        if (pduLength < 6 + 2 * word || word < 1 || word > 123)
            exception = 3;
        for (int i = 0; exception == 0 && i < word; ++i) {
            const uint16_t v = static_cast<uint16_t>((pdu[6 + 2 * i] << 8) | pdu[7 + 2 * i]);
            exception = model_.checkWrite(number + i, v);
        }
        for (int i = 0; exception == 0 && i < word; ++i) {
            const uint16_t v = static_cast<uint16_t>((pdu[6 + 2 * i] << 8) | pdu[7 + 2 * i]);
            model_.writeHolding(number + i, v);
        }
        return exception;
    }
    if (fc == 5 || fc == 15)
        return 2; // the coils are driven by the alarm set-up, not written
    return 1;
}

// After a write: the mapping mirrors what was stored; modbus_reply writes it.
void Meter::mirrorHolding(int number, int count)
{
    for (int i = 0; i < count && number - 1 + i < static_cast<int>(MeterModel::kExtraHolding); ++i)
        mapping_->tab_registers[number - 1 + i] = model_.holdingRegister(number + i).value_or(0);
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

void Meter::serve(modbus_t* ctx, const uint8_t* req, int length)
{
    const int offset = modbus_get_header_length(ctx);
    if (length < offset + 5)
        return;
    const int fc = req[offset];
    const int address = (req[offset + 1] << 8) | req[offset + 2];
    const int word = (req[offset + 3] << 8) | req[offset + 4];
    const int number = address + 1;

    int delayMs = 0;
    MeterFaults::Outcome outcome;
    std::string garbage;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        ++perPoint_[{fc, number}];
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        model_.advanceTo(seconds);
        outcome = faults_.draw(rng_);
        const bool isWrite = fc == 5 || fc == 6 || fc == 15 || fc == 16;
        if (isWrite)
            ++writes_;
        const int count = (fc == 5 || fc == 6) ? 1 : word;
        const long value = fc == 6 ? word : -1;

        switch (outcome) {
        case MeterFaults::Outcome::Silent:
            logLine(fc, number, count, "silent", value);
            return;
        case MeterFaults::Outcome::Exception:
            logLine(fc, number, count, "ex" + std::to_string(faults_.exceptionCode), value);
            modbus_reply_exception(ctx, req, static_cast<unsigned>(faults_.exceptionCode));
            return;
        case MeterFaults::Outcome::Garbage:
            logLine(fc, number, count, "garbage", value);
            garbage = garbageBytes();
            break;
        case MeterFaults::Outcome::WrongSlave:
        case MeterFaults::Outcome::Late:
        case MeterFaults::Outcome::Normal:
            break;
        }
        delayMs = model_.answerDelayMs() + (outcome == MeterFaults::Outcome::Late ? faults_.lateMs : 0);
        const std::string ok = outcome == MeterFaults::Outcome::Late         ? "late"
                               : outcome == MeterFaults::Outcome::WrongSlave ? "wrongslave"
                                                                             : "ok";
        // A proper answer (right CRC, right form) from another address: the
        // reply takes its address from the request, so it answers a copy
        // addressed to the other slave.
        std::vector<uint8_t> other;
        if (outcome == MeterFaults::Outcome::WrongSlave && offset >= 1) {
            other.assign(req, req + length);
            other[size_t(offset - 1)] =
                static_cast<uint8_t>(faults_.wrongSlaveAddress > 0 ? faults_.wrongSlaveAddress : slave_ % 247 + 1);
            req = other.data();
        }

        if (garbage.empty()) {
            const int exception = applyRequest(fc, number, count, word, req + offset, length - offset);
            logLine(fc, number, count, exception ? "ex" + std::to_string(exception) : ok, value);
            // The answer delay holds the lock: requests are answered one at a time.
            if (exception) {
                if (delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                modbus_reply_exception(ctx, req, static_cast<unsigned>(exception));
                return;
            }
            if (fc == 6 || fc == 16)
                mirrorHolding(number, count);
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            modbus_reply(ctx, req, length, mapping_);
            return;
        }
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const ssize_t written = write(modbus_get_socket(ctx), garbage.data(), garbage.size());
    (void)written;
}
