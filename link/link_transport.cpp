// SPDX-License-Identifier: MIT
#include "link/link_transport.h"

#include <cerrno>
#include <modbus.h>

#include "core/log_categories.h"
#include "link/rtu_transport.h"
#include "link/tcp_transport.h"

// Chooses between the serial and the TCP transport and carries out what both share: timeouts,
// closing, and one request at a time through libmodbus. A request is checked first, then
// dispatched on its function code, and a failure comes back as an error number in the answer
// instead of being thrown. The narrow request fills the arrays inside its answer; the wide one
// sizes vectors to the count asked for.
std::unique_ptr<LinkTransport> makeLinkTransport(const QString& device, int baud, char parity)
{
    if (isTcpDevice(device))
        return std::make_unique<TcpTransport>(device);
    return std::make_unique<RtuTransport>(device, baud, parity);
}

void setUpContext(modbus_t* ctx, const LinkTimeouts& t)
{
    // libmodbus takes seconds and a remainder that must stay below one million microseconds:
    // 1250000 goes in as 1 and 250000.
    modbus_set_response_timeout(ctx, static_cast<uint32_t>(t.responseUs / 1000000),
                                static_cast<uint32_t>(t.responseUs % 1000000));
    modbus_set_byte_timeout(ctx, static_cast<uint32_t>(t.byteUs / 1000000), static_cast<uint32_t>(t.byteUs % 1000000));
    // With recovery on, libmodbus could reconnect by itself inside a call; without it, a failure
    // returns straight to the caller.
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    // With the link's debug output on, libmodbus prints every frame in hex.
    modbus_set_debug(ctx, lcLink().isDebugEnabled() ? TRUE : FALSE);
}

LinkTimeouts LinkTransport::timeouts() const
{
    LinkTimeouts t = fittedTimeouts();
    // Only the response timeout is replaced; the byte timeout stays the fitted one.
    if (responseUs_ > 0)
        t.responseUs = responseUs_;
    return t;
}

void LinkTransport::disconnect(modbus_t* ctx)
{
    modbus_close(ctx);
}

RtuAnswer LinkTransport::request(modbus_t* ctx, const RtuRequest& r)
{
    RtuAnswer a;
    // The count is checked for function 6 too, although that write does not use it.
    if (r.count < 1 || r.count > 16) {
        a.error = EINVAL;
        return a;
    }
    // Cleared so that an errno left by earlier work cannot be taken for this request's failure.
    errno = 0;
    switch (r.function) {
    case MODBUS_FC_READ_COILS:
        a.rc = modbus_read_bits(ctx, r.address, r.count, a.bits);
        break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        a.rc = modbus_read_input_bits(ctx, r.address, r.count, a.bits);
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        a.rc = modbus_read_registers(ctx, r.address, r.count, a.regs);
        break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
        a.rc = modbus_read_input_registers(ctx, r.address, r.count, a.regs);
        break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        a.rc = modbus_write_register(ctx, r.address, static_cast<uint16_t>(r.value));
        break;
    default:
        a.rc = -1;
        errno = EINVAL;
        break;
    }
    // A failure that left errno at 0 becomes EIO, so a failed call does not carry error 0.
    if (a.rc < 0)
        a.error = errno ? errno : EIO;
    return a;
}

WideAnswer LinkTransport::requestWide(modbus_t* ctx, const WideRequest& r)
{
    WideAnswer a;
    const bool bits = r.function == MODBUS_FC_READ_COILS || r.function == MODBUS_FC_READ_DISCRETE_INPUTS;
    // An unknown function gets the register limit here and is turned down in the switch below.
    const int most = bits                                               ? MODBUS_MAX_READ_BITS
                     : r.function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ? MODBUS_MAX_WRITE_REGISTERS
                     : r.function == MODBUS_FC_WRITE_SINGLE_REGISTER    ? 1
                                                                        : MODBUS_MAX_READ_REGISTERS;
    const bool writes =
        r.function == MODBUS_FC_WRITE_SINGLE_REGISTER || r.function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
    // A write needs exactly as many values as its count, because libmodbus reads that many from
    // the raw pointer: count 3 with two values ends here with EINVAL, nothing sent.
    if (r.count < 1 || r.count > most || (writes && int(r.values.size()) != r.count)) {
        a.error = EINVAL;
        return a;
    }
    errno = 0;
    switch (r.function) {
    case MODBUS_FC_READ_COILS:
        a.bits.resize(size_t(r.count));
        a.rc = modbus_read_bits(ctx, r.address, r.count, a.bits.data());
        break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        a.bits.resize(size_t(r.count));
        a.rc = modbus_read_input_bits(ctx, r.address, r.count, a.bits.data());
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        a.regs.resize(size_t(r.count));
        a.rc = modbus_read_registers(ctx, r.address, r.count, a.regs.data());
        break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
        a.regs.resize(size_t(r.count));
        a.rc = modbus_read_input_registers(ctx, r.address, r.count, a.regs.data());
        break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        a.rc = modbus_write_register(ctx, r.address, r.values[0]);
        break;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        a.rc = modbus_write_registers(ctx, r.address, r.count, r.values.data());
        break;
    default:
        a.rc = -1;
        errno = EINVAL;
        break;
    }
    // The vectors were sized before the call, so after a failure their contents would pass for
    // readings; they are emptied.
    if (a.rc < 0) {
        a.error = errno ? errno : EIO;
        a.regs.clear();
        a.bits.clear();
    }
    return a;
}
