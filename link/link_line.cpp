// SPDX-License-Identifier: MIT
#include "link/link_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <modbus.h>
#include <poll.h>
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

long long nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isHangUpError(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == ECONNRESET || error == EBADF ||
           error == EPIPE || error == ENOTCONN || error == ECONNABORTED || error == ENETRESET;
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

void LinkLine::post(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_all();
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
    return transport_->timeouts();
}

int LinkLine::connect()
{
    // Retries count from the end of an attempt: a gateway that lets
    // connects time out is not tried again by every request.
    lastAttemptMs_ = nowMs();
    const int error = transport_->connect(ctx_);
    lastAttemptMs_ = nowMs();
    return error;
}

void LinkLine::drop()
{
    timeoutsInRow_ = 0;
    if (!ctx_)
        return;
    transport_->disconnect(ctx_);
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
    // The silence every request is owed (3.5 characters on a serial line):
    // an answer just received, or our own request before it, is over by then.
    // Waited to the microsecond: at 19200 baud a whole millisecond more
    // before each request is a twentieth of the line's time.
    settleUntilUs_ = std::max(settleUntilUs_, quietSinceUs_ + delayUs_);
    uint8_t scrap[256];
    while (true) {
        const long long wait = settleUntilUs_ - nowUs();
        if (wait <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const timespec span{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
        const int ready = ::ppoll(&p, 1, &span, nullptr);
        if (ready <= 0 || !(p.revents & POLLIN))
            continue; // quiet until the end, or interrupted
        if (::read(fd, scrap, sizeof scrap) <= 0)
            break;
        // A late frame is still coming: wait for its end.
        settleUntilUs_ = std::max(settleUntilUs_, nowUs() + t.byteUs);
    }
    settleUntilUs_ = 0;
    // Whatever is still on the line (garbage, an answer long overdue) is not
    // the answer to the next request.
    modbus_flush(ctx_);
}

bool LinkLine::ensureOpen(LibmodbusLink::Exchange& e)
{
    if (ctx_) {
        pollfd p{modbus_get_socket(ctx_), POLLIN, 0};
        if (::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            qCDebug(lcLink) << device_ << "hung up";
            drop();
            e.lost = true;
        }
    }
    if (ctx_ && transport_->closedByPeer(modbus_get_socket(ctx_))) {
        // A gateway that closed the connection: gone before anything is sent on it.
        qCDebug(lcLink) << device_ << "closed by the other side";
        drop();
        e.lost = true;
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

int LinkLine::open(const QString& device, int baud, char parity, LineHolder* holder, LineTiming timing)
{
    int result = 0;
    runOnLine([&] {
        drop();
        device_ = device;
        transport_ = makeLinkTransport(device, baud, parity);
        timing_ = timing;
        transport_->setResponseTimeout(timing.responseMs > 0 ? timing.responseMs * 1000 : 0);
        delayUs_ = isTcpDevice(device) ? 0 : requestDelayUs(baud, parity, timing);
        quietSinceUs_ = 0;
        wanted_ = true;
        settleUntilUs_ = 0;
        openError_ = connect();
        wasOpen_ = openError_ == 0;
        result = openError_;
        if (holder)
            *holder = openError_ == kLineInUse ? transport_->holder() : LineHolder{};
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

LibmodbusLink::Exchange LinkLine::exchange(int slave, int function, int address, int count, int value)
{
    LibmodbusLink::Exchange e;
    runOnLine([&] { e = exchangeOnLine(slave, function, address, count, value); });
    return e;
}

LibmodbusLink::Exchange LinkLine::exchangeOnLine(int slave, int function, int address, int count, int value)
{
    LibmodbusLink::Exchange e;
    [&] {
        if (!wanted_) {
            e.notOpen = true;
            return;
        }
        if (!ensureOpen(e)) {
            e.notOpen = true;
            e.lost = e.lost || wasOpen_;
            e.error = openError_;
            if (openError_ == kLineInUse)
                e.holder = transport_->holder();
            return;
        }
        if (modbus_set_slave(ctx_, slave) != 0) {
            e.error = EINVAL;
            return;
        }
        settleLine();
        RtuRequest r;
        r.slave = slave;
        r.function = function;
        r.address = address;
        r.count = function == MODBUS_FC_WRITE_SINGLE_REGISTER ? 1 : count;
        r.value = value;
        const RtuAnswer a = transport_->request(ctx_, r);
        quietSinceUs_ = nowUs();
        e.rc = a.rc;
        std::copy(std::begin(a.regs), std::end(a.regs), std::begin(e.regs));
        std::copy(std::begin(a.bits), std::end(a.bits), std::begin(e.bits));
        if (e.rc >= 0)
            timeoutsInRow_ = 0;
        if (e.rc < 0) {
            e.error = a.error;
            e.answeredBy = a.answeredBy;
            qCDebug(lcLink) << "fc" << function << "address" << address << "slave" << slave << "failed:"
                            << (e.error == kWrongSlave ? "answer from another slave" : modbus_strerror(e.error));
            timeoutsInRow_ = e.error == ETIMEDOUT ? timeoutsInRow_ + 1 : 0;
            if (isHangUpError(e.error)) {
                drop();
                e.lost = true;
            } else if (transport_->freshAfterTimeouts() > 0 && timeoutsInRow_ >= transport_->freshAfterTimeouts()) {
                qCDebug(lcLink) << device_ << "silent three times in a row: connecting afresh";
                timeoutsInRow_ = 0;
                drop(); // the next request connects again at once; nothing late can come on the new connection
                lastAttemptMs_ = 0;
            } else {
                // A late answer must not pass for the next one: the next
                // request waits until the line has settled.
                const LinkTimeouts t = timeouts();
                const int settleUs = e.error != ETIMEDOUT    ? t.byteUs
                                     : timing_.settleMs >= 0 ? timing_.settleMs * 1000
                                                             : t.responseUs;
                settleUntilUs_ = nowUs() + settleUs;
            }
        }
    }();
    return e;
}
