// SPDX-License-Identifier: MIT
#include "station/line_owner.h"

#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <modbus.h>

#include "link/link_line.h"
#include "station/line_budget.h"

namespace {
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The requests of a cycle: function, protocol address, count.
struct Request {
    int function;
    int address;
    int count;
};
constexpr Request kFirstBlock{MODBUS_FC_READ_INPUT_REGISTERS, 0, 16};
constexpr Request kSecondBlock{MODBUS_FC_READ_INPUT_REGISTERS, 16, 16};
constexpr Request kInputs{MODBUS_FC_READ_DISCRETE_INPUTS, 0, 2};
constexpr Request kCoils{MODBUS_FC_READ_COILS, 0, 2};
// The identity registers: input register 201 (the model) and holding register 1021.
constexpr Request kModel{MODBUS_FC_READ_INPUT_REGISTERS, 200, 1};
constexpr Request kHolding1021{MODBUS_FC_READ_HOLDING_REGISTERS, 1020, 1};
// After a request that went unanswered, the line owner waits only until the
// line has been quiet for a character gap's worth beyond the byte timeout,
// not for another whole answer timeout: most often the meter is simply gone,
// and each probe of it would otherwise cost the others twice the timeout. An
// answer that still comes later finds the next request's answer on the line:
// both are refused (a frame from another address, or garbage), neither is
// ever taken for a reading. A request that could take it for its own (the
// same slave, function and size) waits for the whole quiet (LinkLine).
LineSettings lineOwnersTiming(LineSettings s)
{
    if (s.timing.settleMs < 0 && !isTcpDevice(s.device)) {
        const double us = timeoutsFor(s.baud, s.parity).byteUs + 3.5 * characterUs(s.baud, s.parity);
        s.timing.settleMs = int(std::ceil(us / 1000.0));
    }
    return s;
}

// Where the sample moments fall on the steady clock: the system clock's
// phase of the samples, moved by the two clocks' offset.
int64_t steadySamplePhaseMs(int wallPhaseMs)
{
    using namespace std::chrono;
    const int64_t wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ((wallPhaseMs + nowMs() - wall) % 1000 + 1000) % 1000;
}
} // namespace

LineSchedule::Costs LineOwner::scheduleCosts(const LineSettings& given)
{
    const LineSettings s = lineOwnersTiming(given);
    LineSchedule::Costs c;
    c.samplePhaseMs = steadySamplePhaseMs(s.samplePhaseMs);
    if (isTcpDevice(s.device)) {
        const LinkTimeouts t = tcpTimeouts();
        const double responseMs = s.timing.responseMs > 0 ? s.timing.responseMs : t.responseUs / 1000.0;
        c.cycleMs = 50;
        c.afterProbeMs = s.timing.settleMs >= 0 ? s.timing.settleMs : responseMs;
        c.probeMs = responseMs + c.afterProbeMs;
        return c;
    }
    const double responseMs =
        s.timing.responseMs > 0 ? s.timing.responseMs : timeoutsFor(s.baud, s.parity).responseUs / 1000.0;
    c.cycleMs = linebudget::lineBudget(s.baud, s.parity, s.timing, 1).cycleMs;
    c.afterProbeMs = s.timing.settleMs >= 0 ? s.timing.settleMs : responseMs;
    c.probeMs = responseMs + c.afterProbeMs + requestDelayUs(s.baud, s.parity, s.timing) / 1000.0;
    return c;
}

LineOwner::LineOwner(LineSettings settings, std::vector<int> slaves, QObject* parent)
    : QObject(parent), settings_(lineOwnersTiming(std::move(settings))), slaves_(std::move(slaves)),
      line_(std::make_unique<LinkLine>()),
      schedule_(std::make_unique<LineSchedule>(int(slaves_.size()), scheduleCosts(settings_))),
      identityAskedMs_(slaves_.size()), last_(slaves_.size())
{
    qRegisterMetaType<MeterCycle>();
}

LineOwner::~LineOwner()
{
    stop();
    line_.reset(); // joins the line thread before the schedule goes
}

int LineOwner::open(LineHolder* holder)
{
    return line_->open(settings_.device, settings_.baud, settings_.parity, holder, settings_.timing);
}

void LineOwner::start()
{
    Run ready = Run::Ready;
    if (slaves_.empty() || !run_.compare_exchange_strong(ready, Run::Serving))
        return;
    line_->post([this] { serve(); });
}

void LineOwner::stop()
{
    if (run_.exchange(Run::Stopped) == Run::Stopped || !line_)
        return;
    {
        std::lock_guard lock(waitMutex_);
    }
    wake_.notify_all();
    line_->close(); // after the cycle that runs
}

void LineOwner::wake()
{
    {
        std::lock_guard lock(waitMutex_);
    }
    wake_.notify_all();
}

void LineOwner::serve()
{
    if (run_ == Run::Stopped)
        return;
    const LineSchedule::Next next = schedule_->next(nowMs());
    if (guest_ && guest_->waiting() && guest_->runBetween(*line_, next.meter < 0)) {
        // A foreign request took its turn between two cycles.
    } else if (next.meter < 0) {
        // Nobody is due yet: the line rests until the first one is (or a
        // stop, or a guest's request).
        std::unique_lock lock(waitMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(next.waitMs),
                       [this] { return run_ == Run::Stopped || (guest_ && guest_->waiting()); });
    } else {
        schedule_->started(next.meter, nowMs());
        MeterCycle cycle = runCycle(next.meter, next.probe);
        if (cycle.lineDown()) {
            // Nothing was sent: the meter is not to blame. Tried again after a while.
            std::unique_lock lock(waitMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kLineRetryMs), [this] { return run_ == Run::Stopped; });
        } else {
            schedule_->finished(next.meter, nowMs(), cycle.answered(), cycle.quantities());
        }
        cycle.condition = schedule_->condition(next.meter);
        if (guest_)
            guest_->cycleEnded(cycle);
        std::optional<Last>& last = last_[size_t(next.meter)];
        const bool news = !last || last->condition != cycle.condition || last->lineDown != cycle.lineDown() ||
                          cycle.failures > 0 || cycle.model.has_value() || cycle.holding1021.has_value();
        last = Last{cycle.condition, cycle.lineDown()};
        bool post = false;
        {
            std::lock_guard lock(doneMutex_);
            done_.push_back(cycle);
            // (Should nobody ask for a while, the cycles do not pile up.)
            const bool many = done_.size() >= 4 * slaves_.size();
            post = (news || many) && !deliveryPosted_;
            deliveryPosted_ = deliveryPosted_ || post;
        }
        if (post)
            QMetaObject::invokeMethod(this, &LineOwner::deliver, Qt::QueuedConnection);
    }
    if (run_ != Run::Stopped)
        line_->post([this] { serve(); });
}

void LineOwner::deliver()
{
    std::vector<MeterCycle> cycles;
    {
        std::lock_guard lock(doneMutex_);
        cycles.swap(done_);
        deliveryPosted_ = false;
    }
    for (const MeterCycle& c : cycles)
        emit cycleDone(c);
}

MeterCycle LineOwner::runCycle(int meter, bool probe)
{
    MeterCycle c;
    c.meter = meter;
    c.slave = slaves_[size_t(meter)];
    c.probe = probe;
    // One request; false when it failed (the cycle ends there).
    const auto ask = [&](const Request& r, LibmodbusLink::Exchange& e) {
        e = line_->exchangeOnLine(c.slave, r.function, r.address, r.count, 0);
        if (e.notOpen) {
            c.lineError = e.error;
            return false;
        }
        ++c.requests;
        if (e.rc < 0) {
            ++c.failures;
            c.failure = e.error;
            c.answeredBy = e.answeredBy;
            return false;
        }
        return true;
    };
    // A request that went unanswered ends the cycle (the meter may be gone,
    // and each wait costs the line an answer timeout); a meter not answering
    // gets its first request only, and the rest once it answers.
    const auto over = [&] {
        return c.lineDown() || (c.failures > 0 && c.failure == ETIMEDOUT) || (probe && !c.answered());
    };
    LibmodbusLink::Exchange e;
    if (ask(kFirstBlock, e)) {
        for (int i = 0; i < 8; ++i)
            c.values[size_t(i)] = decodeFloat(e.regs[2 * i], e.regs[2 * i + 1]);
        c.read |= MeterCycle::Quantities;
    }
    if (over())
        return c;
    if (ask(kSecondBlock, e)) {
        for (int i = 0; i < 8; ++i)
            c.values[size_t(8 + i)] = decodeFloat(e.regs[2 * i], e.regs[2 * i + 1]);
        c.read |= MeterCycle::Extra;
    }
    if (over())
        return c;
    if (ask(kInputs, e)) {
        c.inputs = {e.bits[0] != 0, e.bits[1] != 0};
        c.read |= MeterCycle::Inputs;
    }
    if (over())
        return c;
    if (ask(kCoils, e)) {
        c.coils = {e.bits[0] != 0, e.bits[1] != 0};
        c.read |= MeterCycle::Coils;
    }
    if (over())
        return c;
    const int64_t now = nowMs();
    std::optional<int64_t>& asked = identityAskedMs_[size_t(meter)];
    if (!asked || now - *asked >= kModelEveryMs) {
        if (ask(kModel, e))
            c.model = int(e.regs[0]);
        if (!over() && ask(kHolding1021, e))
            c.holding1021 = int(e.regs[0]);
        // Until either is read they are asked for in every cycle.
        if (asked || c.model || c.holding1021)
            asked = now;
    }
    return c;
}
