// SPDX-License-Identifier: MIT
#include "link/modbus_link.h"

#include "link/link_rules.h"

// Uses an empty port map: port 3 gives /dev/ttyUSB2.
QString ModbusLink::deviceForPort(int port) const
{
    return deviceForPortNumber(port, {});
}
