// SPDX-License-Identifier: MIT
#pragma once

#include "link/link_transport.h"

// Modbus RTU on a serial device (or a pseudo-terminal), 8 data bits, 1 stop bit.
// A device that goes away shows as a hang-up or a read error; a line that only
// stays silent is never opened afresh (reopening a device changes nothing).
//
// One program per line (link/line_lock.h): the device is locked with flock
// before libmodbus opens it and sets its line settings, and held exclusively
// (TIOCEXCL) while it is open; the flag is cleared again before the line is
// closed, so that reopening it after an unplug is never refused by our own flag.
// A pseudo-terminal gets the flock only (its flag would outlive a crash).
//
// Answers are checked here rather than in libmodbus, so that an answer from
// another slave address with a right CRC is told apart from garbage.
class RtuTransport final : public LinkTransport {
public:
    RtuTransport(QString device, int baud, char parity);
    ~RtuTransport() override;

    int connect(_modbus*& ctx) override;
    void disconnect(_modbus* ctx) override;
    LineHolder holder() const override { return holder_; }
    RtuAnswer request(_modbus* ctx, const RtuRequest& r) override;
    bool closedByPeer(int) const override { return false; }
    int freshAfterTimeouts() const override { return 0; }

protected:
    LinkTimeouts fittedTimeouts() const override;

private:
    void unlock();

    QString device_;
    int baud_;
    char parity_;
    int lockFd_ = -1;        // holds the flock while the line is open
    bool exclusive_ = false; // TIOCEXCL set on the open line
    LineHolder holder_;
};
