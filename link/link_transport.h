// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>

#include "link/line_lock.h"
#include "link/link_rules.h"
#include "link/rtu_frame.h"

struct _modbus;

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
