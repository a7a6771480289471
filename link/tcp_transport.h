// SPDX-License-Identifier: MIT
#pragma once

#include "link/link_transport.h"

// Modbus TCP to a gateway at a "tcp://HOST[:PORT]" device. Connecting resolves
// the name and tries each of its addresses in turn, all within kTcpConnectMs.
// A gateway that closed the connection leaves an end of stream (or a reset)
// behind, seen before the next request; one whose other end vanished without a
// word only times out, so three requests in a row without an answer set the
// connection up afresh (nothing late can come on a new connection).
class TcpTransport final : public LinkTransport {
public:
    explicit TcpTransport(QString device);

    int connect(_modbus*& ctx) override;
    bool closedByPeer(int fd) const override;
    int freshAfterTimeouts() const override { return 3; }

protected:
    LinkTimeouts fittedTimeouts() const override { return tcpTimeouts(); }

private:
    int connectSocket(_modbus*& ctx);

    QString device_;
};
