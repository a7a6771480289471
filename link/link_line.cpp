#include "link/link_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include "app/log_categories.h"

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
    return error == EIO || error == ENODEV || error == ENXIO || error == ECONNRESET || error == EBADF || error == EPIPE;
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

int LinkLine::connect()
{
    lastAttemptMs_ = nowMs();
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
    const LinkTimeouts t = timeoutsFor(baud_, parity_);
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
        if (e.rc < 0) {
            e.error = errno;
            qCDebug(lcLink) << "fc" << function << "address" << address << "slave" << slave
                            << "failed:" << modbus_strerror(e.error);
            if (isHangUpError(e.error)) {
                drop();
                e.lost = true;
            } else {
                // A late answer must not pass for the next one: the next
                // request waits until the line has settled.
                const LinkTimeouts t = timeoutsFor(baud_, parity_);
                settleUntilMs_ = nowMs() + (e.error == ETIMEDOUT ? t.responseUs : t.byteUs) / 1000;
            }
        }
    });
    return e;
}
