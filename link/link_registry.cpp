// SPDX-License-Identifier: MIT
#include "link/modbus_link.h"

#include "link/link_rules.h"

QString ModbusLink::deviceForPort(int port) const
{
    return deviceForPortNumber(port, {});
}

namespace {
// Until a link is installed every call fails quietly like a closed port.
class NullLink final : public ModbusLink {
public:
    int32_t OpenPort_Modbus(int32_t, int32_t, int32_t) override { return -1; }
    int32_t ClosePort_Modbus(int32_t) override { return 0; }
    float Get_3X_DR8(int32_t, int32_t, int32_t, float*) override { return -1.0f; }
    int32_t Get_3X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D8(int32_t, int32_t, int32_t, int32_t*) override { return -1; }
    int32_t Get_0X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_1X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Set_4X_D1(int32_t, int32_t, int32_t, int32_t) override { return kNotWritten; }
};
NullLink nullLink;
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
