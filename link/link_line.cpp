// SPDX-License-Identifier: MIT
#include "link/link_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/log_categories.h"

struct LinkLine::Job {
    std::function<void()> work;
    bool done = false;
    QEventLoop* waiter = nullptr; // the caller's local loop while it waits
    std::condition_variable finished;
};

namespace {
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isHangUpError(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == ECONNRESET || error == EBADF ||
           error == EPIPE || error == ENOTCONN || error == ECONNABORTED || error == ENETRESET;
}

// Waits until the non-blocking connect on `fd` is done or `deadlineMs` has
// come; 0 when connected, else the errno of the failure.
int finishConnect(int fd, long long deadlineMs)
{
    while (true) {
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
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}
} // namespace

LinkLine::LinkLine() : thread_([this] { loop(); }) {}

LinkLine::~LinkLine()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    drop();
}

void LinkLine::loop()
{
    // A write to a connection the gateway has closed must fail with EPIPE
    // here, not end the program with SIGPIPE (which goes to the writing thread).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopping, nothing left
            job = jobs_.front();
            jobs_.pop_front();
        }
        job->work();
        std::lock_guard lock(mutex_);
        job->done = true;
        if (job->waiter)
            QMetaObject::invokeMethod(job->waiter, &QEventLoop::quit, Qt::QueuedConnection);
        job->finished.notify_all();
    }
}

void LinkLine::runOnLine(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_all();

    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Wait in the event loop: timers, clicks and repaints go on meanwhile.
        QEventLoop waiter;
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (job->done) {
                    job->waiter = nullptr;
                    break;
                }
                job->waiter = &waiter;
            }
            waiter.exec(); // also returns when the application is told to quit
        }
    } else {
        std::unique_lock lock(mutex_);
        job->finished.wait(lock, [&] { return job->done; });
    }
}

// Line thread from here on.

LinkTimeouts LinkLine::timeouts() const
{
    return tcp_ ? tcpTimeouts() : timeoutsFor(baud_, parity_);
}

// Resolves the gateway's name, connects with a bounded wait (each address of
// the name in turn) and wraps the socket in a libmodbus TCP context.
int LinkLine::connectTcp(modbus_t*& ctx)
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
        if (error == EINPROGRESS || error == EINTR)
            error = finishConnect(s, deadline);
        if (error == 0)
            fd = s;
        else
            ::close(s);
        if (nowMs() >= deadline)
            break;
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return error ? error : ETIMEDOUT;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // requests are tiny: no coalescing delay
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ctx = modbus_new_tcp_pi(host.constData(), service.constData());
    if (!ctx) {
        ::close(fd);
        return ENOMEM;
    }
    modbus_set_socket(ctx, fd);
    return 0;
}

int LinkLine::connect()
{
    lastAttemptMs_ = nowMs();
    if (tcp_) {
        modbus_t* ctx = nullptr;
        const int error = connectTcp(ctx);
        // Retries count from the end of an attempt: a gateway that lets
        // connects time out is not tried again by every request.
        lastAttemptMs_ = nowMs();
        if (error != 0) {
            qCDebug(lcLink) << "connect" << device_ << "failed:" << std::strerror(error == kHostNotFound ? 0 : error);
            return error;
        }
        const LinkTimeouts t = tcpTimeouts();
        modbus_set_response_timeout(ctx, static_cast<uint32_t>(t.responseUs / 1000000),
                                    static_cast<uint32_t>(t.responseUs % 1000000));
        modbus_set_byte_timeout(ctx, static_cast<uint32_t>(t.byteUs / 1000000),
                                static_cast<uint32_t>(t.byteUs % 1000000));
        modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
        modbus_set_debug(ctx, lcLink().isDebugEnabled() ? TRUE : FALSE);
        ctx_ = ctx;
        qCDebug(lcLink) << "connected" << device_;
        return 0;
    }
    const QByteArray path = device_.toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(path.constData(), baud_, parity_, 8, 1);
    if (!ctx)
        return errno ? errno : EINVAL;
    const LinkTimeouts t = timeoutsFor(baud_, parity_);
    modbus_set_response_timeout(ctx, static_cast<uint32_t>(t.responseUs / 1000000),
                                static_cast<uint32_t>(t.responseUs % 1000000));
    modbus_set_byte_timeout(ctx, static_cast<uint32_t>(t.byteUs / 1000000), static_cast<uint32_t>(t.byteUs % 1000000));
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    // With the link's debug output on, libmodbus prints every frame in hex.
    modbus_set_debug(ctx, lcLink().isDebugEnabled() ? TRUE : FALSE);
    if (modbus_connect(ctx) != 0) {
        const int error = errno;
        modbus_free(ctx);
        qCDebug(lcLink) << "open" << device_ << "failed:" << modbus_strerror(error);
        return error ? error : EIO;
    }
    // No RS-485 mode ioctl: USB adapters and pseudo-terminals refuse it, and the
    // adapters switch direction themselves.
    ctx_ = ctx;
    modbus_flush(ctx_);
    qCDebug(lcLink) << "opened" << device_ << baud_ << parity_;
    return 0;
}

void LinkLine::drop()
{
    timeoutsInRow_ = 0;
    if (!ctx_)
        return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

void LinkLine::settleLine()
{
    // After a request that got no proper answer, its answer may still come;
    // taken for the answer to the next request of the same form it would put
    // one point's values into another's place. So nothing goes out until the
    // line has been quiet for the settling time; whatever arrives is dropped.
    const LinkTimeouts t = timeouts();
    const int fd = modbus_get_socket(ctx_);
    uint8_t scrap[256];
    while (true) {
        const long long wait = std::max(settleUntilMs_ - nowMs(), 0LL);
        if (wait == 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready <= 0 || !(p.revents & POLLIN))
            continue; // quiet until the end, or interrupted
        if (::read(fd, scrap, sizeof scrap) <= 0)
            break;
        // A late frame is still coming: wait for its end.
        settleUntilMs_ = std::max(settleUntilMs_, nowMs() + t.byteUs / 1000 + 1);
    }
    settleUntilMs_ = 0;
    // Whatever is still on the line (garbage, an answer long overdue) is not
    // the answer to the next request.
    modbus_flush(ctx_);
}

bool LinkLine::ensureOpen(RtuLink::Exchange& e)
{
    if (ctx_) {
        pollfd p{modbus_get_socket(ctx_), POLLIN, 0};
        if (::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            qCDebug(lcLink) << device_ << "hung up";
            drop();
            e.lost = true;
        }
    }
    if (ctx_ && tcp_) {
        // A gateway that closed the connection leaves an end of stream behind
        // (or a reset): the connection is gone before anything is sent on it.
        char c = 0;
        const ssize_t n = ::recv(modbus_get_socket(ctx_), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            qCDebug(lcLink) << device_ << "closed by the other side";
            drop();
            e.lost = true;
        }
    }
    if (!ctx_ && wanted_ && nowMs() - lastAttemptMs_ >= 1000) {
        openError_ = connect();
        if (openError_ == 0) {
            e.reopened = wasOpen_;
            wasOpen_ = true;
        }
    }
    return ctx_ != nullptr;
}

int LinkLine::open(const QString& device, int baud, char parity)
{
    int result = 0;
    runOnLine([&] {
        drop();
        device_ = device;
        baud_ = baud;
        parity_ = parity;
        tcp_ = isTcpDevice(device);
        wanted_ = true;
        settleUntilMs_ = 0;
        openError_ = connect();
        wasOpen_ = openError_ == 0;
        result = openError_;
    });
    return result;
}

void LinkLine::close()
{
    runOnLine([&] {
        wanted_ = false;
        wasOpen_ = false;
        drop();
    });
}

RtuLink::Exchange LinkLine::exchange(int slave, int function, int address, int count, int value)
{
    RtuLink::Exchange e;
    runOnLine([&] {
        if (!wanted_) {
            e.notOpen = true;
            return;
        }
        if (!ensureOpen(e)) {
            e.notOpen = true;
            e.lost = e.lost || wasOpen_;
            e.error = openError_;
            return;
        }
        if (modbus_set_slave(ctx_, slave) != 0) {
            e.error = EINVAL;
            return;
        }
        settleLine();
        errno = 0;
        switch (function) {
        case 1:
            e.rc = modbus_read_bits(ctx_, address, count, e.bits);
            break;
        case 2:
            e.rc = modbus_read_input_bits(ctx_, address, count, e.bits);
            break;
        case 3:
            e.rc = modbus_read_registers(ctx_, address, count, e.regs);
            break;
        case 4:
            e.rc = modbus_read_input_registers(ctx_, address, count, e.regs);
            break;
        case 6:
            e.rc = modbus_write_register(ctx_, address, static_cast<uint16_t>(value));
            break;
        default:
            e.rc = -1;
            errno = EINVAL;
            break;
        }
        if (e.rc >= 0)
            timeoutsInRow_ = 0;
        if (e.rc < 0) {
            e.error = errno;
            qCDebug(lcLink) << "fc" << function << "address" << address << "slave" << slave
                            << "failed:" << modbus_strerror(e.error);
            timeoutsInRow_ = e.error == ETIMEDOUT ? timeoutsInRow_ + 1 : 0;
            if (isHangUpError(e.error)) {
                drop();
                e.lost = true;
            } else if (tcp_ && timeoutsInRow_ >= 3) {
                qCDebug(lcLink) << device_ << "silent three times in a row: connecting afresh";
                timeoutsInRow_ = 0;
                drop(); // the next request connects again at once; nothing late can come on the new connection
                lastAttemptMs_ = 0;
            } else {
                // A late answer must not pass for the next one: the next
                // request waits until the line has settled.
                const LinkTimeouts t = timeouts();
                settleUntilMs_ = nowMs() + (e.error == ETIMEDOUT ? t.responseUs : t.byteUs) / 1000;
            }
        }
    });
    return e;
}
