// SPDX-License-Identifier: MIT
#include "station/share_rules.h"

#include <cerrno>
#include <cstring>
#include <modbus.h>
#include <vector>

#include "link/link_rules.h"
#include "link/mbap.h"

namespace share {

namespace {
// Joins two bytes, high byte first: 0x01 0xF4 gives 500. The casts matter where char is signed,
// since 0xF4 would otherwise widen to a negative number. The index is not checked, so callers test
// the PDU's length first.
int wordAt(const QByteArray& pdu, int i)
{
    return (int(static_cast<unsigned char>(pdu[i])) << 8) | int(static_cast<unsigned char>(pdu[i + 1]));
}

void appendWord(QByteArray& out, int word)
{
    out.append(char((word >> 8) & 0xFF)).append(char(word & 0xFF));
}

// The byte count must fit one byte. A request that passed parseRequest asks for at most 125
// registers, so it is 250 at the most.
QByteArray registersPdu(int function, const uint16_t* regs, int count)
{
    QByteArray pdu;
    pdu.append(char(function)).append(char(2 * count));
    for (int i = 0; i < count; ++i)
        appendWord(pdu, regs[i]);
    return pdu;
}

// Packs eight points to a byte, the first in the lowest bit, and leaves the spare high bits of the
// last byte zero. Points 1, 0, 1 become 0x05; ten points take two bytes.
QByteArray bitsPdu(int function, const uint8_t* bits, int count)
{
    QByteArray pdu;
    pdu.append(char(function)).append(char((count + 7) / 8));
    for (int i = 0; i < count; i += 8) {
        int byte = 0;
        for (int b = 0; b < 8 && i + b < count; ++b)
            byte |= (bits[i + b] ? 1 : 0) << b;
        pdu.append(char(byte));
    }
    return pdu;
}
} // namespace

// A PDU whose length does not fit its function is Garbage; one that is well formed but asks for
// too much is an Exception, with its code in *exception, which is otherwise left untouched. The
// function is stored before any check that can refuse, so the caller has it for the exception
// answer.
Parsed parseRequest(const QByteArray& pdu, Request* r, int* exception)
{
    *r = Request{};
    if (pdu.isEmpty())
        return Parsed::Garbage;
    r->function = static_cast<unsigned char>(pdu[0]);
    const auto refuse = [exception](int code) {
        *exception = code;
        return Parsed::Exception;
    };
    switch (r->function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS: {
        if (pdu.size() != 5)
            return Parsed::Garbage;
        r->address = wordAt(pdu, 1);
        r->count = wordAt(pdu, 3);
        // The comparison works because the two bit reads have the lowest function codes, 1 and 2,
        // and the register reads 3 and 4.
        const int most =
            r->function <= MODBUS_FC_READ_DISCRETE_INPUTS ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS;
        if (r->count < 1 || r->count > most)
            return refuse(mbap::kIllegalValue);
        // The sum is an int and cannot wrap at 16 bits: address 0xFFFF with count 1 just fits,
        // with count 2 it is refused.
        if (r->address + r->count > 0x10000)
            return refuse(mbap::kIllegalAddress);
        return Parsed::Ok;
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        if (pdu.size() != 5)
            return Parsed::Garbage;
        r->address = wordAt(pdu, 1);
        r->count = 1;
        r->values = {static_cast<uint16_t>(wordAt(pdu, 3))};
        return Parsed::Ok;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
        // The size test comes first so that byte 5 exists when it is read. Two registers need a
        // byte count of 4 and a PDU of 10 bytes. A byte count that fits the length but not the
        // register count is refused below as an illegal value instead.
        if (pdu.size() < 6 || pdu.size() != 6 + static_cast<unsigned char>(pdu[5]))
            return Parsed::Garbage;
        r->address = wordAt(pdu, 1);
        r->count = wordAt(pdu, 3);
        if (r->count < 1 || r->count > MODBUS_MAX_WRITE_REGISTERS || static_cast<unsigned char>(pdu[5]) != 2 * r->count)
            return refuse(mbap::kIllegalValue);
        if (r->address + r->count > 0x10000)
            return refuse(mbap::kIllegalAddress);
        for (int i = 0; i < r->count; ++i)
            r->values.push_back(static_cast<uint16_t>(wordAt(pdu, 6 + 2 * i)));
        return Parsed::Ok;
    }
    default:
        return refuse(mbap::kIllegalFunction);
    }
}

// Returns 0 when the request may go on, else the exception code to answer. A permitted write must
// lie wholly within the setup registers: a block that starts inside and runs past the end is
// refused entirely.
int writeRefusal(const Request& r, Writes writes)
{
    if (!r.isWrite())
        return 0;
    if (writes == Writes::None)
        return mbap::kIllegalFunction;
    if (r.address < 0 || r.address + r.count > kSetupRegisters)
        return mbap::kIllegalAddress;
    return 0;
}

// Goes by the range alone, not by what the cache holds. A read that reaches even one point past
// the polled range goes to the wire whole, so an answer never mixes the two sources.
Route routeOf(const Request& r)
{
    const int end = r.address + r.count;
    switch (r.function) {
    case MODBUS_FC_READ_INPUT_REGISTERS:
        return end <= kPolledInputRegisters ? Route::Cached : Route::Wire;
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        return end <= kPolledBits ? Route::Cached : Route::Wire;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        return r.address == kModelAddress && r.count == 1 ? Route::Cached : Route::Wire;
    default:
        return Route::Wire;
    }
}

// Has three outcomes: the data, an exception when the newest cycle is too old or did not read the
// part asked for, or nullopt when the cache cannot speak for the request and the wire has to.
std::optional<QByteArray> cachedAnswer(const Request& r, const Cached& c, int64_t nowMs)
{
    const QByteArray none = mbap::exceptionPdu(r.function, mbap::kTargetNoAnswer);
    const bool fresh = c.known && nowMs - c.endedMs <= kFreshMs;
    switch (r.function) {
    case MODBUS_FC_READ_INPUT_REGISTERS: {
        const int end = r.address + r.count;
        if (r.address < 0 || r.count < 1 || end > kPolledInputRegisters)
            return std::nullopt; // not polled: the wire's (routeOf says so too)
        // Registers below 16 need the quantities, those from 16 on the extra part. A read of 14 to
        // 17 (end 18) needs both; one of 0 to 15 (end 16) only the quantities.
        const bool read = (r.address >= 16 || c.quantities) && (end <= 16 || c.extra);
        if (!fresh || !read)
            return none;
        return registersPdu(r.function, c.registers.data() + r.address, r.count);
    }
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS: {
        if (r.address < 0 || r.count < 1 || r.address + r.count > kPolledBits)
            return std::nullopt; // not polled: the wire's (routeOf says so too)
        if (!fresh || !c.bitsRead)
            return none;
        const std::array<bool, 2>& points = r.function == MODBUS_FC_READ_COILS ? c.coils : c.inputs;
        std::vector<uint8_t> bits;
        for (int k = 0; k < r.count; ++k)
            bits.push_back(uint8_t(points[size_t(r.address + k)]));
        return bitsPdu(r.function, bits.data(), r.count);
    }
    case MODBUS_FC_READ_HOLDING_REGISTERS: {
        // The meter answered in its newest cycle: the model as last read.
        if (!fresh || !c.quantities)
            return none;
        // The address and count are not looked at here, so this branch relies on routeOf having
        // let through only the single model register.
        if (!c.model)
            return std::nullopt;
        const uint16_t model = *c.model;
        return registersPdu(r.function, &model, 1);
    }
    default:
        return std::nullopt;
    }
}

// On success a read is packed from the answer's data, while a write is confirmed by echoing the
// request's own fields.
QByteArray wireAnswer(const Request& r, const WideAnswer& a, bool lineDown)
{
    if (a.rc < 0) {
        if (lineDown)
            return mbap::exceptionPdu(r.function, mbap::kPathUnavailable);
        // libmodbus reports a meter's exception as MODBUS_ENOBASE plus its code, so the
        // subtraction passes the meter's own refusal on: MODBUS_ENOBASE + 2 becomes 2. Its other
        // errors, such as a bad CRC, lie beyond this range and count as no answer.
        if (a.error > MODBUS_ENOBASE && a.error < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX)
            return mbap::exceptionPdu(r.function, a.error - MODBUS_ENOBASE);
        return mbap::exceptionPdu(r.function, mbap::kTargetNoAnswer);
    }
    switch (r.function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        // The packing below reads r.count elements, so a shorter answer would be read past its
        // end.
        if (int(a.bits.size()) != r.count)
            return mbap::exceptionPdu(r.function, mbap::kTargetNoAnswer);
        return bitsPdu(r.function, a.bits.data(), r.count);
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        if (int(a.regs.size()) != r.count)
            return mbap::exceptionPdu(r.function, mbap::kTargetNoAnswer);
        return registersPdu(r.function, a.regs.data(), r.count);
    case MODBUS_FC_WRITE_SINGLE_REGISTER: {
        QByteArray pdu;
        pdu.append(char(r.function));
        appendWord(pdu, r.address);
        appendWord(pdu, r.values.empty() ? 0 : r.values[0]);
        return pdu;
    }
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
        QByteArray pdu;
        pdu.append(char(r.function));
        appendWord(pdu, r.address);
        appendWord(pdu, r.count);
        return pdu;
    }
    default:
        return mbap::exceptionPdu(r.function, mbap::kIllegalFunction);
    }
}

// Estimates the time on the wire from the frame lengths, in RTU characters. Reading 10 registers
// takes 8 for the request, 25 for the answer and 3.5 for the gap between them: 36.5 characters,
// plus the delay before the request.
double wireMs(const Request& r, int baud, char parity)
{
    int request = 8; // slave, function, address, count or value, CRC
    int answer = 8;  // the same for writes
    switch (r.function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        answer = 5 + (r.count + 7) / 8;
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        answer = 5 + 2 * r.count;
        break;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        // The nine are slave, function, address (2), count (2), byte count and CRC (2); the answer
        // keeps the default 8.
        request = 9 + 2 * r.count;
        break;
    default:
        break;
    }
    const double charUs = characterUs(baud, parity);
    return (requestDelayUs(baud, parity, LineTiming{}) + (request + 3.5 + answer) * charUs) / 1000.0;
}

WideRequest wideRequestOf(const Request& r)
{
    WideRequest w;
    w.function = r.function;
    w.address = r.address;
    w.count = r.count;
    w.values = r.values;
    return w;
}

// The high word comes first: 1.0 is 0x3F800000 and gives 0x3F80, 0x0000. Copying the bytes keeps
// the exact bit pattern without breaking the aliasing rules.
std::array<uint16_t, 2> encodeFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
}

} // namespace share
