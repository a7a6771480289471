// SPDX-License-Identifier: MIT
#include "link/rtu_transport.h"

#include <cerrno>
#include <modbus.h>

#include "core/log_categories.h"

RtuTransport::RtuTransport(QString device, int baud, char parity)
    : device_(std::move(device)), baud_(baud), parity_(parity)
{
}

LinkTimeouts RtuTransport::timeouts() const
{
    return timeoutsFor(baud_, parity_);
}

int RtuTransport::connect(modbus_t*& ctx)
{
    const QByteArray path = device_.toLocal8Bit();
    modbus_t* c = modbus_new_rtu(path.constData(), baud_, parity_, 8, 1);
    if (!c)
        return errno ? errno : EINVAL;
    setUpContext(c, timeouts());
    if (modbus_connect(c) != 0) {
        const int error = errno;
        modbus_free(c);
        qCDebug(lcLink) << "open" << device_ << "failed:" << modbus_strerror(error);
        return error ? error : EIO;
    }
    // No RS-485 mode ioctl: USB adapters and pseudo-terminals refuse it, and the
    // adapters switch direction themselves.
    modbus_flush(c);
    ctx = c;
    qCDebug(lcLink) << "opened" << device_ << baud_ << parity_;
    return 0;
}
