// SPDX-License-Identifier: MIT
#include "link/libmodbus_link.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <modbus.h>

#include "core/log_categories.h"
#include "core/status_board.h"
#include "link/link_line.h"
#include "link/share_client.h"

LibmodbusLink::LibmodbusLink(LinkSetup setup) : setup_(std::move(setup)), line_(std::make_unique<LinkLine>())
{
    post(LinkStatus{});
}

LibmodbusLink::~LibmodbusLink()
{
    // Batches still waiting end before their next request; the line thread
    // ends after them.
    ++openings_;
    line_.reset();
}

QString LibmodbusLink::deviceForPort(int port) const
{
    if (setup_.devices) {
        const QString device = setup_.devices(port);
        if (!device.isEmpty())
            return device;
    }
    return ModbusLink::deviceForPort(port);
}

namespace {
// A share answers within one round of its line's meters and the request's
// own time (a meter that does not answer is its exception 0x0B); this is
// far beyond that, for a logger that stopped answering at all.
constexpr int kShareAnswerMs = 5000;

bool processAlive(int pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether two statuses read the same in the status field: everything but the
// count of requests (which the text does not show) is the same. A line that
// would not open is described afresh (its text looks at the device).
bool sameText(const LinkStatus& a, const LinkStatus& b)
{
    LinkStatus counted = a;
    counted.requests = b.requests;
    return a.condition != LinkCondition::OpenFailed && counted == b;
}
} // namespace

void LibmodbusLink::post(const LinkStatus& status)
{
    status_ = status;
    if (!setup_.status)
        return;
    // Every exchange is reported; its text is made again only when it reads
    // otherwise (an answering meter's requests all read the same).
    if (!postedText_ || !sameText(status, postedStatus_)) {
        postedStatus_ = status;
        postedText_ = linkStatusText(status);
        postedLevel_ = StatusLevel::Info;
        if (status.condition == LinkCondition::Answering)
            postedLevel_ = StatusLevel::Ok;
        else if (linkStatusIsError(status))
            postedLevel_ = StatusLevel::Error;
    }
    setup_.status(*postedText_, postedLevel_);
}

std::optional<int32_t> LibmodbusLink::beginOpen(int32_t port, int32_t baudCode, int32_t parityCode, bool wait,
                                                LinkStatus& s, int& baud, char& parity)
{
    ++openings_;
    dropShare(wait);
    if (openPort_ > 0) {
        closeLine(wait);
        openPort_ = 0;
    }
    s.port = port;
    s.device = deviceForPort(port);
    if (port < 1) {
        s.condition = LinkCondition::InvalidPort;
        post(s);
        return -EINVAL;
    }
    // A gateway connection has no line settings of its own.
    const bool tcp = isTcpDevice(s.device);
    baud = tcp ? 9600 : baudForCode(baudCode);
    parity = tcp ? 'N' : parityForCode(parityCode);
    if (baud == 0 || parity == 0) {
        s.condition = LinkCondition::InvalidSetting;
        post(s);
        return -EINVAL;
    }
    // The line stays wanted after a failed open: it is retried before each
    // exchange, so a meter plugged in later comes alive without a new "打开".
    openPort_ = port;
    return std::nullopt;
}

LibmodbusLink::LineOpened LibmodbusLink::openOnLine(const QString& device, int baud, char parity)
{
    LineOpened o;
    shareClient_.reset();
    o.error = line_->openOnLine(device, baud, parity, &o.holder);
    if (o.error != kLineInUse)
        return o;
    std::optional<ShareInfo> found = findLineShare(device, o.holder.pid);
    if (!found)
        return o; // another program holds the line, or a logger of ours without a share
    auto client = std::make_unique<ShareClient>();
    if (const int error = client->connectUnix(found->socket); error != 0) {
        // Not allowed to use it (not in the device's group), or it went
        // meanwhile: the line stays refused as held by that program.
        qCDebug(lcLink) << "the share" << found->socket << "of" << device << "cannot be reached:" << error;
        return o;
    }
    shareClient_ = std::move(client);
    // The line itself is no longer tried: the logger owns it.
    line_->closeOnLine();
    o.share = std::make_unique<ShareInfo>(std::move(*found));
    return o;
}

int32_t LibmodbusLink::finishOpen(LinkStatus s, LineOpened o)
{
    s.condition = o.error == 0 ? LinkCondition::Opened : LinkCondition::OpenFailed;
    s.errorCode = o.error;
    if (o.share) {
        // Requests given while the open was on its way were meant for the
        // line, not the share: they end, unused.
        ++openings_;
        shareLost_ = false;
        share_ = std::move(o.share);
        s.condition = LinkCondition::Opened;
        s.shareLine = share_->line.isEmpty() ? QStringLiteral("?") : share_->line;
        s.holderPid = int(share_->pid);
        s.holderName = o.holder.pid == share_->pid ? o.holder.name : QString();
        post(s);
        return 0;
    }
    if (o.error == kLineInUse) {
        // Tried again before each exchange: the line is ours once the other program lets it go.
        s.condition = LinkCondition::InUse;
        s.errorCode = 0;
        s.holderPid = o.holder.pid;
        s.holderName = o.holder.name;
    }
    post(s);
    return o.error == 0 ? 0 : -o.error;
}

int32_t LibmodbusLink::OpenPort_Modbus(int32_t port, int32_t baudCode, int32_t parityCode)
{
    LinkStatus s;
    int baud = 0;
    char parity = 0;
    if (const auto refused = beginOpen(port, baudCode, parityCode, true, s, baud, parity))
        return *refused;
    LineOpened o;
    line_->runWaited([&] { o = openOnLine(s.device, baud, parity); });
    return finishOpen(s, std::move(o));
}

void LibmodbusLink::openLater(int32_t port, int32_t baudCode, int32_t parityCode, QObject* receiver,
                              std::function<void(int32_t result)> opened)
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app) {
        const int32_t result = OpenPort_Modbus(port, baudCode, parityCode);
        if (receiver)
            opened(result);
        return;
    }
    LinkStatus s;
    int baud = 0;
    char parity = 0;
    const std::optional<int32_t> refused = beginOpen(port, baudCode, parityCode, false, s, baud, parity);
    // A close or another open after this one moves `openings_`: this open's
    // answer is then not used (nor is the open made, if it has not been yet).
    const uint64_t turn = openings_;
    const std::weak_ptr<int> life = life_;
    const QPointer<QObject> to(receiver);
    if (refused) {
        QMetaObject::invokeMethod(
            app,
            [this, life, turn, to, opened = std::move(opened), result = *refused] {
                if (!life.expired() && turn == openings_ && to)
                    opened(result);
            },
            Qt::QueuedConnection);
        return;
    }
    line_->post([this, app, life, turn, to, opened = std::move(opened), s, baud, parity]() mutable {
        if (turn != openings_)
            return;
        auto o = std::make_shared<LineOpened>(openOnLine(s.device, baud, parity));
        QMetaObject::invokeMethod(
            app,
            [this, life, turn, to, opened = std::move(opened), s = std::move(s), o] {
                if (life.expired() || turn != openings_)
                    return;
                const int32_t result = finishOpen(s, std::move(*o));
                if (to)
                    opened(result);
            },
            Qt::QueuedConnection);
    });
}

int32_t LibmodbusLink::closePort(int32_t port, bool wait)
{
    if (openPort_ > 0 && port != openPort_)
        return -1; // another port: the open line is not this one
    ++openings_;
    dropShare(wait);
    closeLine(wait);
    openPort_ = 0;
    LinkStatus s;
    s.port = port;
    post(s);
    return 0;
}

int32_t LibmodbusLink::ClosePort_Modbus(int32_t port)
{
    return closePort(port, true);
}

void LibmodbusLink::closeLater(int32_t port)
{
    closePort(port, false);
}

void LibmodbusLink::closeLine(bool wait)
{
    // Also the share's connection of an open whose answer went unused.
    const auto close = [this] {
        line_->closeOnLine();
        shareClient_.reset();
    };
    if (wait)
        line_->runWaited(close);
    else
        line_->post(close);
}

// Folds one exchange into the status; true when it succeeded.
bool LibmodbusLink::account(int32_t slave, const Exchange& e)
{
    if (e.overtaken)
        return false; // of a port closed since: neither counted nor said, its answer not used
    LinkStatus s = status_;
    s.slave = slave;
    s.errorCode = 0;
    if (!share_) {
        s.holderPid = 0;
        s.holderName.clear();
    }
    if (e.reopened)
        ++s.reconnects;
    ++s.requests;
    if (e.rc >= 0) {
        s.condition = LinkCondition::Answering;
        post(s);
        return true;
    }
    if (status_.condition == LinkCondition::InvalidSlave && e.error == EINVAL)
        return false;
    ++s.failures;
    if (e.notOpen) {
        if (e.error == kLineInUse) {
            s.condition = LinkCondition::InUse;
            s.holderPid = e.holder.pid;
            s.holderName = e.holder.name;
        } else if (e.lost) {
            s.condition = LinkCondition::Lost;
            // A share that went: whether its logger has ended.
            if (share_)
                s.errorCode = processAlive(s.holderPid) ? ECONNRESET : 0;
        } else {
            s.condition = LinkCondition::OpenFailed;
            s.errorCode = e.error;
        }
    } else if (e.lost) {
        s.condition = LinkCondition::Lost;
    } else if (e.error == ETIMEDOUT) {
        s.condition = LinkCondition::NoAnswer;
    } else if (e.error == kWrongSlave) {
        s.condition = LinkCondition::WrongSlave;
        s.errorCode = e.answeredBy;
    } else if (e.error > MODBUS_ENOBASE && e.error < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
        s.condition = LinkCondition::Exception;
        s.errorCode = e.error - MODBUS_ENOBASE;
    } else {
        s.condition = LinkCondition::BadAnswer;
        s.errorCode = e.error;
    }
    post(s);
    return false;
}

LibmodbusLink::Planned LibmodbusLink::plan(int32_t port, int32_t slave, const LinkRequest& r) const
{
    Planned p;
    if (!sameLine(port))
        return p;
    const int32_t n = r.number;
    switch (r.op) {
    case LinkRequest::Op::Floats8:
        if (n < 1 || n > 65536 - 15)
            return p;
        p.function = MODBUS_FC_READ_INPUT_REGISTERS;
        p.count = 16;
        break;
    case LinkRequest::Op::Holdings8:
        if (n < 1 || n > 65536 - 7)
            return p;
        p.function = MODBUS_FC_READ_HOLDING_REGISTERS;
        p.count = 8;
        break;
    case LinkRequest::Op::InputRegister:
    case LinkRequest::Op::HoldingRegister:
    case LinkRequest::Op::Coil:
    case LinkRequest::Op::Input:
        if (n < 1 || n > 65536)
            return p;
        p.function = r.op == LinkRequest::Op::InputRegister     ? MODBUS_FC_READ_INPUT_REGISTERS
                     : r.op == LinkRequest::Op::HoldingRegister ? MODBUS_FC_READ_HOLDING_REGISTERS
                     : r.op == LinkRequest::Op::Coil            ? MODBUS_FC_READ_COILS
                                                                : MODBUS_FC_READ_DISCRETE_INPUTS;
        p.count = 1;
        break;
    case LinkRequest::Op::WriteHolding:
        // A register holds 16 bits: values from -32768 to 65535 are sent as their
        // 16-bit pattern; anything else cannot be written and is not sent.
        if (n < 1 || n > 65536 || r.value < -32768 || r.value > 65535)
            return p;
        p.function = MODBUS_FC_WRITE_SINGLE_REGISTER;
        p.count = 1;
        p.value = static_cast<int>(static_cast<uint16_t>(r.value));
        p.again = r.again;
        break;
    }
    p.address = n - 1;
    p.kind = slave < 0 || slave > 247 ? Planned::Kind::InvalidSlave : Planned::Kind::Send;
    return p;
}

LinkAnswer LibmodbusLink::answerOf(int32_t slave, const LinkRequest& r, const Planned& p,
                                   std::vector<Exchange>& attempts, bool overtaken)
{
    if (p.kind == Planned::Kind::InvalidSlave) {
        LinkStatus s = status_;
        s.condition = LinkCondition::InvalidSlave;
        s.slave = slave;
        post(s);
        Exchange e;
        e.error = EINVAL;
        attempts.assign(1, e);
    }
    bool taken = false;
    const Exchange* last = nullptr;
    for (Exchange& e : attempts) {
        e.overtaken = overtaken;
        taken = account(slave, e);
        last = &e;
    }
    if (!last || (r.op != LinkRequest::Op::WriteHolding && last->rc != p.count))
        taken = false;
    LinkAnswer a;
    const auto key = std::make_tuple(r.op, slave, r.number);
    switch (r.op) {
    case LinkRequest::Op::Floats8:
        a.result = taken ? 0 : -1;
        if (taken)
            for (int k = 0; k < 8; ++k)
                a.floats[size_t(k)] = decodeFloat(last->regs[2 * k], last->regs[2 * k + 1]);
        break;
    case LinkRequest::Op::Holdings8:
        a.result = taken ? 0 : -1;
        if (taken)
            for (int k = 0; k < 8; ++k)
                a.registers[size_t(k)] = last->regs[k];
        break;
    case LinkRequest::Op::WriteHolding:
        a.result = taken ? 0 : kNotWritten;
        break;
    default:
        // A single read that failed gives the last value read successfully from
        // that point of that slave (0 before any).
        if (taken) {
            const bool bit = p.function <= MODBUS_FC_READ_DISCRETE_INPUTS;
            lastGood_[key] = bit ? (last->bits[0] ? 1 : 0) : static_cast<int32_t>(last->regs[0]);
        }
        const auto it = lastGood_.find(key);
        a.result = it == lastGood_.end() ? 0 : it->second;
        break;
    }
    a.condition = status_.condition;
    return a;
}

LibmodbusLink::Exchange LibmodbusLink::exchangeWaited(int32_t slave, const Planned& p)
{
    Exchange e;
    if (share_) {
        const QString socket = share_->socket;
        line_->runWaited([&] { e = shareOnLine(socket, slave, p); });
    } else {
        e = line_->exchange(slave, p.function, p.address, p.count, p.value);
    }
    return e;
}

LinkAnswer LibmodbusLink::callWaited(int32_t port, int32_t slave, const LinkRequest& r)
{
    const Planned p = plan(port, slave, r);
    std::vector<Exchange> attempts;
    bool overtaken = false;
    if (p.kind == Planned::Kind::Send) {
        // While the exchange waits, events run: the port may be closed (or
        // opened again) meanwhile, and what was said of it then stays said.
        const uint64_t opening = openings_;
        for (int n = 0; n < (p.again ? 2 : 1) && !overtaken; ++n) {
            attempts.push_back(exchangeWaited(slave, p));
            overtaken = openings_ != opening;
            if (attempts.back().rc >= 0)
                break;
        }
    }
    return answerOf(slave, r, p, attempts, overtaken);
}

float LibmodbusLink::Get_3X_DR8(int32_t port, int32_t slave, int32_t first, float* buf)
{
    const LinkAnswer a = callWaited(port, slave, {LinkRequest::Op::Floats8, first});
    if (a.result < 0)
        return -1.0f;
    if (buf)
        std::copy(a.floats.begin(), a.floats.end(), buf);
    return 0.0f;
}

int32_t LibmodbusLink::Get_3X_D1(int32_t port, int32_t slave, int32_t reg)
{
    return callWaited(port, slave, {LinkRequest::Op::InputRegister, reg}).result;
}

int32_t LibmodbusLink::Get_4X_D1(int32_t port, int32_t slave, int32_t reg)
{
    return callWaited(port, slave, {LinkRequest::Op::HoldingRegister, reg}).result;
}

int32_t LibmodbusLink::Get_4X_D8(int32_t port, int32_t slave, int32_t first, int32_t* buf)
{
    const LinkAnswer a = callWaited(port, slave, {LinkRequest::Op::Holdings8, first});
    if (a.result < 0)
        return -1;
    if (buf)
        std::copy(a.registers.begin(), a.registers.end(), buf);
    return 0;
}

int32_t LibmodbusLink::Get_0X_Bit1(int32_t port, int32_t slave, int32_t coil)
{
    return callWaited(port, slave, {LinkRequest::Op::Coil, coil}).result;
}

int32_t LibmodbusLink::Get_1X_Bit1(int32_t port, int32_t slave, int32_t input)
{
    return callWaited(port, slave, {LinkRequest::Op::Input, input}).result;
}

int32_t LibmodbusLink::Set_4X_D1(int32_t port, int32_t slave, int32_t reg, int32_t value)
{
    return callWaited(port, slave, {LinkRequest::Op::WriteHolding, reg, value}).result;
}

// A batch on its way: planned on the caller's thread, its exchanges made on
// the line thread, handed back once.
struct LibmodbusLink::BatchRun {
    LinkBatch batch;
    std::vector<Planned> plans;
    std::vector<std::vector<Exchange>> attempts; // per request; the line thread's until handed back
    uint64_t opening = 0;
    std::optional<QString> shareSocket; // the batch goes through the share
    LinkJob job;
    QPointer<QObject> receiver;
    LinkAnswered answered;
};

LinkJob LibmodbusLink::submit(LinkBatch batch, QObject* receiver, LinkAnswered answered)
{
    auto run = std::make_shared<BatchRun>();
    run->batch = std::move(batch);
    run->receiver = receiver;
    run->answered = std::move(answered);
    run->opening = openings_;
    if (share_)
        run->shareSocket = share_->socket;
    bool sends = false;
    for (const LinkRequest& r : run->batch.requests) {
        run->plans.push_back(plan(run->batch.port, run->batch.slave, r));
        sends = sends || run->plans.back().kind == Planned::Kind::Send;
    }
    run->attempts.resize(run->plans.size());
    const LinkJob job = run->job;
    const auto handBack = [this, life = std::weak_ptr<int>(life_), run] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, life, run] {
                if (!life.expired())
                    finishBatch(*run);
            },
            Qt::QueuedConnection);
    };
    if (!sends) {
        handBack(); // nothing for the line: answered all the same, later
        return job;
    }
    line_->post([this, run, handBack] {
        const int32_t slave = run->batch.slave;
        for (size_t i = 0; i < run->plans.size(); ++i) {
            // A close or an open of the port, or a caller that no longer
            // wants the answers, ends the batch before its next request.
            if (openings_ != run->opening || run->job.cancelled())
                break;
            const Planned& p = run->plans[i];
            if (p.kind != Planned::Kind::Send)
                continue;
            for (int n = 0; n < (p.again ? 2 : 1); ++n) {
                run->attempts[i].push_back(exchangeOnLine(run->shareSocket ? &*run->shareSocket : nullptr, slave, p));
                if (run->attempts[i].back().rc >= 0)
                    break;
            }
        }
        handBack();
    });
    return job;
}

void LibmodbusLink::finishBatch(BatchRun& run)
{
    const bool overtaken = openings_ != run.opening;
    std::vector<LinkAnswer> answers;
    answers.reserve(run.plans.size());
    for (size_t i = 0; i < run.plans.size(); ++i)
        answers.push_back(answerOf(run.batch.slave, run.batch.requests[i], run.plans[i], run.attempts[i], overtaken));
    if (run.receiver && !run.job.cancelled())
        run.answered(answers, overtaken);
}

void LibmodbusLink::dropShare(bool wait)
{
    if (!share_)
        return;
    if (wait)
        line_->runWaited([this] { shareClient_.reset(); });
    else
        line_->post([this] { shareClient_.reset(); });
    share_.reset();
    shareLost_ = false;
}

LibmodbusLink::Exchange LibmodbusLink::exchangeOnLine(const QString* socket, int32_t slave, const Planned& p)
{
    return socket ? shareOnLine(*socket, slave, p)
                  : line_->exchangeOnLine(slave, p.function, p.address, p.count, p.value);
}

LibmodbusLink::Exchange LibmodbusLink::shareOnLine(const QString& socket, int32_t slave, const Planned& p)
{
    Exchange e;
    // A connection closed after a request that timed out or got a stray
    // answer is made afresh; one that the logger closed is not.
    if (!shareLost_ && shareClient_ && !shareClient_->isOpen() && shareClient_->connectUnix(socket) != 0)
        shareLost_ = true;
    if (shareLost_ || !shareClient_) {
        e.notOpen = e.lost = true;
        e.error = ECONNRESET;
        return e;
    }
    e = shareClient_->exchange(slave, p.function, p.address, p.count, p.value, kShareAnswerMs);
    if (e.lost)
        shareLost_ = true;
    return e;
}
