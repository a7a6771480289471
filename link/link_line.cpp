// SPDX-License-Identifier: MIT
#include "link/link_line.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <modbus.h>
#include <poll.h>
#include <type_traits>
#include <unistd.h>

#include "core/log_categories.h"

struct LinkLine::Job {
    // What runs on the line thread: `run(context)` for a job waited for, which
    // lives in its caller's frame until `done`; otherwise `posted`, a job
    // handed over with post(), which belongs to the line.
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
    std::function<void()> posted;
    QAbstractEventDispatcher* waiter = nullptr; // woken when done: the caller waits in its event loop
    std::atomic<bool> done = false;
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

// What tells an answer to a request of a slave and function from the answer
// to another: a read's byte count; a write's echo of the address and the
// value (one register or coil) or the count (several).
long long answerForm(int function, int address, int count, int value)
{
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        return (count + 7) / 8;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        return 2LL * count;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        return (static_cast<long long>(address) << 16) | (value & 0xFFFF);
    default:
        return (static_cast<long long>(address) << 16) | (count & 0xFFFF);
    }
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
        jobs_.push_back(nullptr); // after the jobs already given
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
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (jobs_.empty()) {
                // Nothing to do yet: the silence owed before the next request
                // is kept now, while the caller hands it over.
                lock.unlock();
                keepSilence();
                lock.lock();
            }
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            job = jobs_.front();
            jobs_.pop_front();
        }
        if (!job)
            return; // the end: every job given before it has run
        if (!job->run) {
            job->posted();
            delete job;
            continue;
        }
        job->run(job->context);
        // The caller may return (and its job go) as soon as it sees `done`.
        QAbstractEventDispatcher* const waiter = job->waiter;
        {
            std::lock_guard lock(mutex_);
            job->done.store(true, std::memory_order_release);
        }
        if (waiter)
            waiter->wakeUp();
        else
            finished_.notify_all();
    }
}

void LinkLine::post(std::function<void()> work)
{
    auto* job = new Job;
    job->posted = std::move(work);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_one();
}

template <class Work> void LinkLine::runOnLine(Work&& work)
{
    using Callable = std::remove_reference_t<Work>;
    Job job;
    job.run = [](void* context) { (*static_cast<Callable*>(context))(); };
    job.context = &work;
    runAndWait(job);
}

void LinkLine::runAndWait(Job& job)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Waiting in the event loop: timers, clicks and repaints go on meanwhile.
    if (app && QThread::currentThread() == app->thread())
        job.waiter = QAbstractEventDispatcher::instance();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(&job);
    }
    wake_.notify_one();
    if (job.waiter) {
        // The line thread wakes the dispatcher once the job is done; a wake-up
        // that comes before the dispatcher sleeps is not lost. Also after the
        // application was told to quit, the job is waited for (not spun on).
        while (!job.done.load(std::memory_order_acquire))
            job.waiter->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return job.done.load(std::memory_order_relaxed); });
    }
}

void LinkLine::runWaited(const std::function<void()>& work)
{
    runOnLine([&work] { work(); });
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

// Lets the context go; a line that was open is lost (the caller of open()
// and close() says what it is next).
void LinkLine::drop()
{
    timeoutsInRow_ = 0;
    if (state_ == State::Open || state_ == State::HungUp)
        state_ = State::Lost;
    if (!ctx_)
        return;
    transport_->disconnect(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

// Waits until settleUntilUs_, dropping whatever arrives meanwhile (a frame
// still coming moves the end on); true when the line was quiet at the end.
// The line is looked at at least once, also when the time is already up; a
// hang-up ends the wait (State::HungUp).
bool LinkLine::waitQuiet()
{
    const LinkTimeouts t = timeouts();
    const int fd = modbus_get_socket(ctx_);
    uint8_t scrap[256];
    bool quiet = false;
    for (bool first = true;; first = false) {
        long long wait = settleUntilUs_ - nowUs();
        if (wait <= 0 && !first)
            return quiet;
        wait = std::max(wait, 0LL);
        pollfd p{fd, POLLIN, 0};
        const timespec span{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
        const int ready = ::ppoll(&p, 1, &span, nullptr);
        quiet = ready == 0;
        if (ready <= 0)
            continue; // quiet until the end, or interrupted
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            state_ = State::HungUp; // the next request finds the line gone
            return false;
        }
        if (::read(fd, scrap, sizeof scrap) <= 0)
            return false;
        // A late frame is still coming: wait for its end.
        settleUntilUs_ = std::max(settleUntilUs_, nowUs() + t.byteUs);
    }
}

// Between jobs: the silence owed after an exchange that went well, kept
// before the next request is there. After a failure the next request settles
// the line itself (that wait may be long, and a close must not wait for it).
void LinkLine::keepSilence()
{
    if (!ctx_ || delayUs_ <= 0 || settleUntilUs_ != 0)
        return;
    settleUntilUs_ = quietSinceUs_ + delayUs_;
    waitQuiet();
    settleUntilUs_ = 0;
}

// Whether the next request must wait before it goes out.
bool LinkLine::silenceOwed() const
{
    return std::max(settleUntilUs_, quietSinceUs_ + delayUs_) > nowUs();
}

void LinkLine::settleLine(std::optional<bool> inputWaiting)
{
    // After a request that got no proper answer, its answer may still come;
    // taken for the answer to the next request of the same form it would put
    // one point's values into another's place. So nothing goes out until the
    // line has been quiet for the settling time; whatever arrives is dropped.
    // The silence every request is owed (3.5 characters on a serial line):
    // an answer just received, or our own request before it, is over by then.
    // Waited to the microsecond: at 19200 baud a whole millisecond more
    // before each request is a twentieth of the line's time.
    settleUntilUs_ = std::max(settleUntilUs_, quietSinceUs_ + delayUs_);
    bool quiet = inputWaiting && !*inputWaiting;
    // (A line not looked at before is looked at by the wait.)
    if (settleUntilUs_ > nowUs() || !inputWaiting)
        quiet = waitQuiet();
    settleUntilUs_ = 0;
    if (state_ == State::HungUp)
        return; // the request is not made on this connection
    // Whatever is still on the line (garbage, an answer long overdue) is not
    // the answer to the next request; a line found quiet holds nothing.
    if (!quiet)
        modbus_flush(ctx_);
}

bool LinkLine::ensureOpen(LibmodbusLink::Exchange& e, std::optional<bool>& inputWaiting)
{
    inputWaiting.reset(); // the line not looked at
    // A hang-up found by the last silence's wait, or by a look now. With a
    // silence still owed, its wait watches the line (what arrives, a
    // hang-up): no look of its own is needed before it.
    bool hungUp = state_ == State::HungUp;
    if (ctx_ && !hungUp && !silenceOwed()) {
        pollfd p{modbus_get_socket(ctx_), POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        inputWaiting = ready != 0;
        hungUp = ready >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    }
    if (ctx_ && hungUp) {
        qCDebug(lcLink) << device_ << "hung up";
        drop();
        e.lost = true;
    }
    if (ctx_ && transport_->closedByPeer(modbus_get_socket(ctx_))) {
        // A gateway that closed the connection: gone before anything is sent on it.
        qCDebug(lcLink) << device_ << "closed by the other side";
        drop();
        e.lost = true;
    }
    if ((state_ == State::Opening || state_ == State::Lost) && nowMs() - lastAttemptMs_ >= 1000) {
        openError_ = connect();
        inputWaiting.reset();
        if (openError_ == 0) {
            e.reopened = state_ == State::Lost;
            state_ = State::Open;
        }
    }
    return ctx_ != nullptr;
}

int LinkLine::open(const QString& device, int baud, char parity, LineHolder* holder, LineTiming timing)
{
    int result = 0;
    runOnLine([&] { result = openOnLine(device, baud, parity, holder, timing); });
    return result;
}

void LinkLine::close()
{
    runOnLine([this] { closeOnLine(); });
}

int LinkLine::openOnLine(const QString& device, int baud, char parity, LineHolder* holder, LineTiming timing)
{
    drop();
    device_ = device;
    transport_ = makeLinkTransport(device, baud, parity);
    timing_ = timing;
    transport_->setResponseTimeout(timing.responseMs > 0 ? timing.responseMs * 1000 : 0);
    delayUs_ = isTcpDevice(device) ? 0 : requestDelayUs(baud, parity, timing);
    quietSinceUs_ = 0;
    settleUntilUs_ = 0;
    unanswered_.clear();
    openError_ = connect();
    state_ = openError_ == 0 ? State::Open : State::Opening;
    if (holder)
        *holder = openError_ == kLineInUse ? transport_->holder() : LineHolder{};
    return openError_;
}

void LinkLine::closeOnLine()
{
    drop();
    state_ = State::Closed;
}

LibmodbusLink::Exchange LinkLine::exchange(int slave, int function, int address, int count, int value)
{
    LibmodbusLink::Exchange e;
    runOnLine([&] { e = exchangeOnLine(slave, function, address, count, value); });
    return e;
}

template <class Send>
void LinkLine::requestOnLine(int slave, int function, int address, long long form, Send&& send,
                             LibmodbusLink::Exchange& e)
{
    [&] {
        if (state_ == State::Closed) {
            e.notOpen = true;
            return;
        }
        // A line that hangs up during the silence before the request is
        // taken as found gone before it: opened again once.
        for (int tries = 0; tries < 2; ++tries) {
            std::optional<bool> inputWaiting; // what a look at the line found, if it was looked at
            if (!ensureOpen(e, inputWaiting)) {
                e.notOpen = true;
                e.lost = e.lost || state_ == State::Lost;
                e.error = openError_;
                if (openError_ == kLineInUse)
                    e.holder = transport_->holder();
                return;
            }
            if (modbus_set_slave(ctx_, slave) != 0) {
                e.error = EINVAL;
                return;
            }
            // A late answer to an unanswered request of this slave and form
            // would pass for this one's: the line stays quiet for its whole
            // response timeout first.
            const long long now = nowUs();
            std::erase_if(unanswered_, [now](const Unanswered& u) { return u.untilUs <= now; });
            for (const Unanswered& u : unanswered_)
                if (u.slave == slave && u.function == function && u.form == form)
                    settleUntilUs_ = std::max(settleUntilUs_, u.untilUs);
            settleLine(inputWaiting);
            if (state_ != State::HungUp)
                break;
        }
        if (state_ == State::HungUp) {
            drop();
            e.notOpen = e.lost = true;
            e.error = EIO;
            return;
        }
        const RtuAnswer a = send();
        quietSinceUs_ = nowUs();
        e.rc = a.rc;
        if (e.rc >= 0)
            timeoutsInRow_ = 0;
        if (e.rc < 0) {
            e.error = a.error;
            e.answeredBy = a.answeredBy;
            qCDebug(lcLink) << "fc" << function << "address" << address << "slave" << slave
                            << "failed:" << linkFailureText(e.error, e.answeredBy);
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
                // Settled sooner than a response timeout: the requests that
                // could take its answer for theirs wait for the rest (over a
                // gateway the transaction number tells the answers apart).
                if (e.error == ETIMEDOUT && settleUs < t.responseUs && !isTcpDevice(device_))
                    unanswered_.push_back({slave, function, form, quietSinceUs_ + t.responseUs});
            }
        }
    }();
}

LibmodbusLink::Exchange LinkLine::exchangeOnLine(int slave, int function, int address, int count, int value)
{
    LibmodbusLink::Exchange e;
    RtuRequest r;
    r.slave = slave;
    r.function = function;
    r.address = address;
    r.count = function == MODBUS_FC_WRITE_SINGLE_REGISTER ? 1 : count;
    r.value = value;
    requestOnLine(
        slave, function, address, answerForm(function, address, r.count, value),
        [&] {
            const RtuAnswer a = transport_->request(ctx_, r);
            std::copy(std::begin(a.regs), std::end(a.regs), std::begin(e.regs));
            std::copy(std::begin(a.bits), std::end(a.bits), std::begin(e.bits));
            return a;
        },
        e);
    return e;
}

LibmodbusLink::Exchange LinkLine::wideOnLine(int slave, const WideRequest& request, WideAnswer* answer, Quiet quiet)
{
    LibmodbusLink::Exchange e;
    *answer = WideAnswer{};
    if (quiet.before && ctx_ && transport_)
        settleUntilUs_ = std::max(settleUntilUs_, quietSinceUs_ + timeouts().responseUs);
    const int value = request.values.empty() ? 0 : request.values.front();
    requestOnLine(
        slave, request.function, request.address, answerForm(request.function, request.address, request.count, value),
        [&] {
            *answer = transport_->requestWide(ctx_, request);
            RtuAnswer a;
            a.rc = answer->rc;
            a.error = answer->error;
            return a;
        },
        e);
    // A request that went unanswered: its answer may still come, and the
    // next request may be of the same slave and form. Nothing goes out until
    // the line was quiet for a whole answer timeout.
    if (quiet.afterTimeout && e.rc < 0 && e.error == ETIMEDOUT && ctx_ && settleUntilUs_ > 0)
        settleUntilUs_ = std::max(settleUntilUs_, quietSinceUs_ + timeouts().responseUs);
    answer->rc = e.rc;
    if (e.rc < 0) {
        answer->error = e.error ? e.error : EIO;
        answer->regs.clear();
        answer->bits.clear();
    }
    return e;
}
