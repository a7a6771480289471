// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>

#include "link/line_lock.h"
#include "link/link_rules.h"
#include "link/rtu_frame.h"

#include <cstdint>
#include <vector>

struct _modbus;

// A request as a master from outside passes it on (the line's share): a read
// of 1 to 125 registers (functions 3, 4) or 1 to 2000 points (1, 2), a write
// of one register (6, `values` holds it) or of 1 to 123 registers (16).
struct WideRequest {
    int function = 3;
    int address = 0; // 0-based protocol address
    int count = 1;
    std::vector<uint16_t> values; // functions 6 and 16
};

// Its outcome: the points read (regs for functions 3 and 4, bits for 1 and 2,
// one a byte), or the failure as RtuAnswer gives it (an exception is
// MODBUS_ENOBASE + its code).
struct WideAnswer {
    int rc = -1;
    int error = 0;
    std::vector<uint16_t> regs;
    std::vector<uint8_t> bits;
};

// How LinkLine reaches the meter: a serial line (Modbus RTU) or a connection to
// a gateway (Modbus TCP). What differs between the two lives here; the line's
// jobs, retries and settling are the same for both. Used on the line thread only.
class LinkTransport {
public:
    virtual ~LinkTransport() = default;

    // Opens the serial device or connects to the gateway; 0 with a libmodbus
    // context (timeouts, error recovery and debug output set) in `ctx`, or the
    // errno of the failure (kHostNotFound for a name that cannot be resolved,
    // kLineInUse for a line another program holds: holder() says who).
    // The caller gives the context back to disconnect() and frees it.
    virtual int connect(_modbus*& ctx) = 0;
    // Closes the line of a context that connect() made (and lets it go).
    virtual void disconnect(_modbus* ctx);
    // After connect() failed with kLineInUse: what is known of the holder.
    virtual LineHolder holder() const { return {}; }

    // One request on the open line (`r.slave` is already the context's
    // slave): the points read, or the failure with errno's meaning.
    virtual RtuAnswer request(_modbus* ctx, const RtuRequest& r);
    // A request of any size (libmodbus checks the answer's address, function
    // and length).
    WideAnswer requestWide(_modbus* ctx, const WideRequest& r);

    // The response and byte timeouts of the line: the fitted ones, with the
    // response timeout the owner set in their place (setResponseTimeout).
    LinkTimeouts timeouts() const;
    // An answer timeout in place of the fitted one (0: the fitted one again);
    // applies to contexts made by later connects.
    void setResponseTimeout(int us) { responseUs_ = us; }

    // Whether the other side has closed the open line on `fd` although the
    // file shows no hang-up; checked before each request.
    virtual bool closedByPeer(int fd) const = 0;

    // Requests in a row without an answer after which the line is closed and
    // set up afresh for the next one; 0: never.
    virtual int freshAfterTimeouts() const = 0;

protected:
    // The timeouts fitted to the line's speed, or to a gateway.
    virtual LinkTimeouts fittedTimeouts() const = 0;

private:
    int responseUs_ = 0;
};

// The transport of `device`: Modbus TCP for a "tcp://HOST[:PORT]" device (baud
// and parity do not apply), otherwise Modbus RTU on the serial device, 8 data
// bits, 1 stop bit.
std::unique_ptr<LinkTransport> makeLinkTransport(const QString& device, int baud, char parity);

// Sets the timeouts, no error recovery and, with the link's debug output on,
// libmodbus's hex dump of every frame on a new context.
void setUpContext(_modbus* ctx, const LinkTimeouts& timeouts);
