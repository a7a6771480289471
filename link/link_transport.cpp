// SPDX-License-Identifier: MIT
#include "link/link_transport.h"

#include <modbus.h>

#include "core/log_categories.h"
#include "link/rtu_transport.h"
#include "link/tcp_transport.h"

std::unique_ptr<LinkTransport> makeLinkTransport(const QString& device, int baud, char parity)
{
    if (isTcpDevice(device))
        return std::make_unique<TcpTransport>(device);
    return std::make_unique<RtuTransport>(device, baud, parity);
}

void setUpContext(modbus_t* ctx, const LinkTimeouts& t)
{
    modbus_set_response_timeout(ctx, static_cast<uint32_t>(t.responseUs / 1000000),
                                static_cast<uint32_t>(t.responseUs % 1000000));
    modbus_set_byte_timeout(ctx, static_cast<uint32_t>(t.byteUs / 1000000), static_cast<uint32_t>(t.byteUs % 1000000));
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    // With the link's debug output on, libmodbus prints every frame in hex.
    modbus_set_debug(ctx, lcLink().isDebugEnabled() ? TRUE : FALSE);
}
