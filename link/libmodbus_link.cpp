// SPDX-License-Identifier: MIT
#include "link/libmodbus_link.h"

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

LibmodbusLink::~LibmodbusLink() = default;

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

int32_t LibmodbusLink::OpenPort_Modbus(int32_t port, int32_t baudCode, int32_t parityCode)
{
    ++openings_;
    closeShare();
    if (openPort_ > 0) {
        line_->close();
        openPort_ = 0;
    }
    LinkStatus s;
    s.port = port;
    s.device = deviceForPort(port);
    if (port < 1) {
        s.condition = LinkCondition::InvalidPort;
        post(s);
        return -EINVAL;
    }
    // A gateway connection has no line settings of its own.
    const bool tcp = isTcpDevice(s.device);
    const int baud = tcp ? 9600 : baudForCode(baudCode);
    const char parity = tcp ? 'N' : parityForCode(parityCode);
    if (baud == 0 || parity == 0) {
        s.condition = LinkCondition::InvalidSetting;
        post(s);
        return -EINVAL;
    }
    // The line stays wanted after a failed open: it is retried before each
    // exchange, so a meter plugged in later comes alive without a new "打开".
    openPort_ = port;
    LineHolder holder;
    const int error = line_->open(s.device, baud, parity, &holder);
    s.condition = error == 0 ? LinkCondition::Opened : LinkCondition::OpenFailed;
    s.errorCode = error;
    if (error == kLineInUse && openShare(s, holder))
        return 0;
    if (error == kLineInUse) {
        // Tried again before each exchange: the line is ours once the other program lets it go.
        s.condition = LinkCondition::InUse;
        s.errorCode = 0;
        s.holderPid = holder.pid;
        s.holderName = holder.name;
    }
    post(s);
    return error == 0 ? 0 : -error;
}

int32_t LibmodbusLink::ClosePort_Modbus(int32_t port)
{
    if (openPort_ > 0 && port != openPort_)
        return -1; // another port: the open line is not this one
    ++openings_;
    closeShare();
    line_->close();
    openPort_ = 0;
    LinkStatus s;
    s.port = port;
    post(s);
    return 0;
}

LibmodbusLink::Exchange LibmodbusLink::run(int32_t slave, int function, int address, int count, int value)
{
    if (slave < 0 || slave > 247) {
        Exchange e;
        e.error = EINVAL;
        LinkStatus s = status_;
        s.condition = LinkCondition::InvalidSlave;
        s.slave = slave;
        post(s);
        return e;
    }
    // While the exchange waits, events run: the port may be closed (or
    // opened again) meanwhile, and what was said of it then stays said.
    const uint64_t opening = openings_;
    Exchange e = share_ ? shareExchange(slave, function, address, count, value)
                        : line_->exchange(slave, function, address, count, value);
    e.overtaken = openings_ != opening;
    return e;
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

float LibmodbusLink::Get_3X_DR8(int32_t port, int32_t slave, int32_t first, float* buf)
{
    if (!sameLine(port) || first < 1 || first > 65536 - 15)
        return -1.0f;
    const Exchange e = run(slave, MODBUS_FC_READ_INPUT_REGISTERS, first - 1, 16);
    if (!account(slave, e) || e.rc != 16)
        return -1.0f;
    if (buf)
        for (int k = 0; k < 8; ++k)
            buf[k] = decodeFloat(e.regs[2 * k], e.regs[2 * k + 1]);
    return 0.0f;
}

int32_t LibmodbusLink::singleRead(Table table, int32_t port, int32_t slave, int32_t number)
{
    const auto key = std::make_tuple(table, slave, number);
    const auto last = [&] {
        const auto it = lastGood_.find(key);
        return it == lastGood_.end() ? 0 : it->second;
    };
    if (!sameLine(port) || number < 1 || number > 65536)
        return last();
    int function = 0;
    switch (table) {
    case Table::Coil:
        function = MODBUS_FC_READ_COILS;
        break;
    case Table::Input:
        function = MODBUS_FC_READ_DISCRETE_INPUTS;
        break;
    case Table::HoldingRegister:
        function = MODBUS_FC_READ_HOLDING_REGISTERS;
        break;
    case Table::InputRegister:
        function = MODBUS_FC_READ_INPUT_REGISTERS;
        break;
    }
    const Exchange e = run(slave, function, number - 1, 1);
    if (!account(slave, e) || e.rc != 1)
        return last();
    const int32_t value =
        (function <= MODBUS_FC_READ_DISCRETE_INPUTS) ? (e.bits[0] ? 1 : 0) : static_cast<int32_t>(e.regs[0]);
    lastGood_[key] = value;
    return value;
}

int32_t LibmodbusLink::Get_3X_D1(int32_t port, int32_t slave, int32_t reg)
{
    return singleRead(Table::InputRegister, port, slave, reg);
}

int32_t LibmodbusLink::Get_4X_D1(int32_t port, int32_t slave, int32_t reg)
{
    return singleRead(Table::HoldingRegister, port, slave, reg);
}

int32_t LibmodbusLink::Get_4X_D8(int32_t port, int32_t slave, int32_t first, int32_t* buf)
{
    if (!sameLine(port) || first < 1 || first > 65536 - 7)
        return -1;
    const Exchange e = run(slave, MODBUS_FC_READ_HOLDING_REGISTERS, first - 1, 8);
    if (!account(slave, e) || e.rc != 8)
        return -1;
    if (buf)
        for (int k = 0; k < 8; ++k)
            buf[k] = e.regs[k];
    return 0;
}

int32_t LibmodbusLink::Get_0X_Bit1(int32_t port, int32_t slave, int32_t coil)
{
    return singleRead(Table::Coil, port, slave, coil);
}

int32_t LibmodbusLink::Get_1X_Bit1(int32_t port, int32_t slave, int32_t input)
{
    return singleRead(Table::Input, port, slave, input);
}

int32_t LibmodbusLink::Set_4X_D1(int32_t port, int32_t slave, int32_t reg, int32_t value)
{
    // A register holds 16 bits: values from -32768 to 65535 are sent as their
    // 16-bit pattern; anything else cannot be written and is not sent.
    if (!sameLine(port) || reg < 1 || reg > 65536 || value < -32768 || value > 65535)
        return kNotWritten;
    const Exchange e =
        run(slave, MODBUS_FC_WRITE_SINGLE_REGISTER, reg - 1, 1, static_cast<int>(static_cast<uint16_t>(value)));
    if (!account(slave, e))
        return kNotWritten;
    return 0;
}

bool LibmodbusLink::openShare(LinkStatus& s, const LineHolder& holder)
{
    std::optional<ShareInfo> found = findLineShare(s.device, holder.pid);
    if (!found)
        return false; // another program holds the line, or a logger of ours without a share
    int error = 0;
    line_->runWaited([&] {
        shareClient_ = std::make_unique<ShareClient>();
        error = shareClient_->connectUnix(found->socket);
        if (error != 0)
            shareClient_.reset();
    });
    if (error != 0) {
        // Not allowed to use it (not in the device's group), or it went
        // meanwhile: the line stays refused as held by that program.
        qCDebug(lcLink) << "the share" << found->socket << "of" << s.device << "cannot be reached:" << error;
        return false;
    }
    // The line itself is no longer tried: the logger owns it.
    line_->close();
    shareLost_ = false;
    share_ = std::make_unique<ShareInfo>(std::move(*found));
    s.condition = LinkCondition::Opened;
    s.shareLine = share_->line.isEmpty() ? QStringLiteral("?") : share_->line;
    s.holderPid = int(share_->pid);
    s.holderName = holder.pid == share_->pid ? holder.name : QString();
    post(s);
    return true;
}

void LibmodbusLink::closeShare()
{
    if (!share_)
        return;
    line_->runWaited([this] { shareClient_.reset(); });
    share_.reset();
    shareLost_ = false;
}

LibmodbusLink::Exchange LibmodbusLink::shareExchange(int32_t slave, int function, int address, int count, int value)
{
    Exchange e;
    const QString socket = share_->socket;
    line_->runWaited([&] {
        // A connection closed after a request that timed out or got a stray
        // answer is made afresh; one that the logger closed is not.
        if (!shareLost_ && shareClient_ && !shareClient_->isOpen() && shareClient_->connectUnix(socket) != 0)
            shareLost_ = true;
        if (shareLost_ || !shareClient_) {
            e.notOpen = e.lost = true;
            e.error = ECONNRESET;
            return;
        }
        e = shareClient_->exchange(slave, function, address, count, value, kShareAnswerMs);
        if (e.lost)
            shareLost_ = true;
    });
    return e;
}
