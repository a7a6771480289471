// SPDX-License-Identifier: MIT
#include "link/modbus_link.h"

#include "link/link_rules.h"

QString ModbusLink::deviceForPort(int port) const
{
    return deviceForPortNumber(port, {});
}

namespace {
// Until a link is installed every call fails quietly like a closed port.
ClosedLink nullLink;
ModbusLink* installed = nullptr;
} // namespace

ModbusLink& meterLink()
{
    return installed ? *installed : nullLink;
}
void setMeterLink(ModbusLink* l)
{
    installed = l;
}
