// SPDX-License-Identifier: MIT
#include "link/tcp_transport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/log_categories.h"

namespace {
// Connects to the gateway with its own non-blocking socket and hands libmodbus the finished
// connection. connect() relies on connectSocket(), which parses the device, resolves the host and
// tries the addresses in turn, with finishConnect() waiting for each against one shared deadline.
// The timeouts are set and the context passed out only after success, so a failure leaves the
// caller's ctx unchanged. On the open connection, closedByPeer() looks for an end of stream
// without consuming data.
long long nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from moving the deadline.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until the non-blocking connect on `fd` is done or `deadlineMs` has
// come; 0 when connected, else the errno of the failure.
int finishConnect(int fd, long long deadlineMs)
{
    while (true) {
        // Computed again on each pass, so a signal does not lengthen the wait: interrupted after
        // 1300 of 2000 ms, poll gets the remaining 700.
        const long long left = deadlineMs - nowMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        // A failed connect also wakes poll, so only SO_ERROR tells success (0) from failure.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}
} // namespace

TcpTransport::TcpTransport(QString device) : device_(std::move(device)) {}

int TcpTransport::connect(modbus_t*& ctx)
{
    modbus_t* c = nullptr;
    const int error = connectSocket(c);
    if (error != 0) {
        qCDebug(lcLink) << "connect" << device_ << "failed:" << std::strerror(error == kHostNotFound ? 0 : error);
        return error;
    }
    setUpContext(c, timeouts());
    ctx = c;
    qCDebug(lcLink) << "connected" << device_;
    return 0;
}

// Resolves the gateway's name, connects with a bounded wait (each address of
// the name in turn) and wraps the socket in a libmodbus TCP context.
int TcpTransport::connectSocket(modbus_t*& ctx)
{
    const auto address = parseTcpAddress(device_);
    if (!address)
        return EINVAL;
    const QByteArray host = address->host.toUtf8();
    const QByteArray service = QByteArray::number(address->port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int resolved = ::getaddrinfo(host.constData(), service.constData(), &hints, &list);
    if (resolved != 0) {
        qCDebug(lcLink) << "resolve" << device_ << "failed:" << gai_strerror(resolved);
        if (resolved == EAI_SYSTEM)
            return errno ? errno : kHostNotFound;
        return resolved == EAI_MEMORY ? ENOMEM : kHostNotFound;
    }
    const long long deadline = nowMs() + kTcpConnectMs;
    int fd = -1;
    int error = ETIMEDOUT;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        const int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        error = ::connect(s, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        // An interrupted connect carries on in the background like one in progress, so both are
        // waited for.
        if (error == EINPROGRESS || error == EINTR)
            error = finishConnect(s, deadline);
        if (error == 0)
            fd = s;
        else
            ::close(s);
        // The deadline covers the whole list: an address refused at once leaves nearly all the
        // time to the next.
        if (nowMs() >= deadline)
            break;
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return error ? error : ETIMEDOUT;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // requests are tiny: no coalescing delay
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // This only creates the context; the connected socket is put into it below.
    ctx = modbus_new_tcp_pi(host.constData(), service.constData());
    if (!ctx) {
        ::close(fd);
        return ENOMEM;
    }
    // From here the descriptor goes with the context, and disconnect() closes it through
    // modbus_close().
    modbus_set_socket(ctx, fd);
    return 0;
}

bool TcpTransport::closedByPeer(int fd) const
{
    char c = 0;
    // MSG_PEEK leaves a waiting byte for the next reader. A result of 0 is the end of the stream,
    // while EAGAIN means an open connection with nothing to read.
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}
