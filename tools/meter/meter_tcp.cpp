// SPDX-License-Identifier: MIT
#include "meter_tcp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "mbap_framer.h"
#include "meter.h"
#include "meter_console.h"
#include "meter_stop.h"

namespace {
// "HOST:PORT" into host (empty: every address) and port; false when malformed.
bool splitHostPort(const std::string& text, std::string& host, std::string& port)
{
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int p = 0;
    return parseInt(port.c_str(), 0, 65535, p);
}

// Listens on HOST:PORT; the socket, or -1 with a message on stderr. `bound`
// gets "tcp://ADDRESS:PORT" of the address actually bound.
int listenTcp(const std::string& text, std::string& bound)
{
    std::string host, port;
    if (!splitHostPort(text, host, port)) {
        std::fprintf(stderr, "vx7310-meter: --tcp needs HOST:PORT, not %s\n", text.c_str());
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        std::fprintf(stderr, "vx7310-meter: %s: %s\n", text.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        const int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        // A meter restarted on the same port must not wait for old connections to time out.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && listen(s, 8) == 0) {
            fd = s;
        } else {
            error = errno;
            close(s);
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        std::fprintf(stderr, "vx7310-meter: cannot listen on %s: %s\n", text.c_str(), std::strerror(error));
        return -1;
    }
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    char h[NI_MAXHOST] = {};
    char p[NI_MAXSERV] = {};
    getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, h, sizeof h, p, sizeof p, NI_NUMERICHOST | NI_NUMERICSERV);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // "[" + std::string(h) once listenTcp is inlined.
    const bool v6 = std::strchr(h, ':') != nullptr;
    bound = "tcp://";
    if (v6)
        bound += '[';
    bound += h;
    if (v6)
        bound += ']';
    bound += ':';
    bound += p;
    return fd;
}

// One connected client of the TCP server.
struct TcpClient {
    int fd = -1;
    modbus_t* ctx = nullptr; // a TCP context around fd, for building the answers
    MbapFramer framer;
};

void closeClient(TcpClient& c)
{
    modbus_set_socket(c.ctx, -1);
    modbus_free(c.ctx);
    close(c.fd);
}

// Reads what client `c` sent and serves its whole frames: the unit id picks
// the meter (255: the first address served), other unit ids get exception 11
// as from a gateway, unit id 0 (broadcast) is ignored. False when the connection is
// gone or out of step.
bool serveClient(Meter& meter, TcpClient& c)
{
    uint8_t bytes[512];
    const ssize_t n = recv(c.fd, bytes, sizeof bytes, 0);
    auto arrived = std::chrono::steady_clock::now();
    if (n <= 0)
        return n < 0 && (errno == EINTR || errno == EAGAIN);
    c.framer.feed(bytes, static_cast<int>(n));
    while (auto frame = c.framer.next()) {
        const int unit = (*frame)[MbapFramer::kHeaderLength - 1];
        if (unit == 255 || (unit != 0 && meter.serves(unit)))
            meter.serve(c.ctx, frame->data(), static_cast<int>(frame->size()), unit == 255 ? meter.firstSlave() : unit,
                        arrived);
        else if (unit != 0)
            modbus_reply_exception(c.ctx, frame->data(), MODBUS_EXCEPTION_GATEWAY_TARGET);
        arrived = std::chrono::steady_clock::now(); // the next request goes on the line after this one
    }
    return !c.framer.broken();
}

// Takes a new connection, up to kMaxClients at once (the ones beyond are closed).
void acceptClient(const Options& o, int listenFd, std::vector<TcpClient>& clients)
{
    constexpr size_t kMaxClients = 8;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (clients.size() >= kMaxClients) {
        close(fd);
        return;
    }
    TcpClient c;
    c.fd = fd;
    c.ctx = modbus_new_tcp("127.0.0.1", 502); // the address is not used: the socket is set
    modbus_set_socket(c.ctx, fd);
    modbus_set_slave(c.ctx, o.slaves.front());
    clients.push_back(std::move(c));
}

// Serves Modbus TCP on `listenFd` until the meter is told to stop.
void serveTcp(Meter& meter, const Options& o, int listenFd, int wakeReadFd, ControlFile& control)
{
    std::vector<TcpClient> clients;
    while (keepServing()) {
        control.poll();
        if (const auto asked = dropsPending()) {
            for (TcpClient& c : clients)
                closeClient(c);
            clients.clear();
            dropsDone(*asked);
        }
        std::vector<pollfd> fds{{wakeReadFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (const TcpClient& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 100);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char scrap[64];
            const ssize_t n = read(wakeReadFd, scrap, sizeof scrap);
            (void)n;
        }
        std::vector<size_t> gone;
        for (size_t k = 0; k < clients.size(); ++k) {
            if ((fds[k + 2].revents & (POLLIN | POLLHUP | POLLERR)) && !serveClient(meter, clients[k]))
                gone.push_back(k);
        }
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            closeClient(clients[*it]);
            clients.erase(clients.begin() + static_cast<long>(*it));
        }
        if (fds[1].revents & POLLIN)
            acceptClient(o, listenFd, clients);
    }
    for (TcpClient& c : clients)
        closeClient(c);
    close(listenFd);
}
} // namespace

int runTcp(const Options& o)
{
    std::string bound;
    const int listenFd = listenTcp(o.tcp, bound);
    if (listenFd < 0)
        return 1;
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "vx7310-meter: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    acceptDrops(wake[1]);
    Meter meter(o);
    printLine(bound);
    startConsole(meter);
    ControlFile control(meter, o.controlFile);
    serveTcp(meter, o, listenFd, wake[0], control);
    exitServed();
}
