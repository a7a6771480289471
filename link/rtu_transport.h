// SPDX-License-Identifier: MIT
#pragma once

#include "link/link_transport.h"

// Modbus RTU on a serial device (or a pseudo-terminal), 8 data bits, 1 stop bit.
// A device that goes away shows as a hang-up or a read error; a line that only
// stays silent is never opened afresh (reopening a device changes nothing).
class RtuTransport final : public LinkTransport {
public:
    RtuTransport(QString device, int baud, char parity);

    int connect(_modbus*& ctx) override;
    LinkTimeouts timeouts() const override;
    bool closedByPeer(int) const override { return false; }
    int freshAfterTimeouts() const override { return 0; }

private:
    QString device_;
    int baud_;
    char parity_;
};
