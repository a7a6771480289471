// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "link/link_rules.h"

class QObject;
struct ShareInfo;

// One request of a batch (ModbusLink::submit): one of the operations' reads
// or the write, with its 1-based point.
struct LinkRequest {
    enum class Op {
        Floats8,         // Get_3X_DR8
        InputRegister,   // Get_3X_D1
        HoldingRegister, // Get_4X_D1
        Holdings8,       // Get_4X_D8
        Coil,            // Get_0X_Bit1
        Input,           // Get_1X_Bit1
        WriteHolding,    // Set_4X_D1
    };
    Op op = Op::Floats8;
    int32_t number = 0; // first register, register, coil or input
    int32_t value = 0;  // WriteHolding: the value written
    // WriteHolding: sent once more, right after, when the meter did not take it.
    bool again = false;
};

// What one request of a batch gave.
struct LinkAnswer {
    // What the operation returns: a block read 0 or negative, a single read
    // its value (the last one read successfully when this read failed), a
    // write 0 or ModbusLink::kNotWritten.
    int32_t result = -1;
    std::array<float, 8> floats{};      // Floats8, when result >= 0
    std::array<int32_t, 8> registers{}; // Holdings8, when result >= 0
    // The link's condition once this request was accounted.
    LinkCondition condition = LinkCondition::Closed;
};

// Requests to one slave on one port, made one after another without any
// other request of this link in between.
struct LinkBatch {
    int32_t port = 0;
    int32_t slave = 0;
    std::vector<LinkRequest> requests;
};

// The answers of a batch, one per request in order. `overtaken`: the port
// was closed or opened again before the batch ended; its answers are those of
// failed requests (not counted by the link), none is a reading.
using LinkAnswered = std::function<void(const std::vector<LinkAnswer>& answers, bool overtaken)>;

// A submitted batch: cancel() ends it before its next request, and its
// answers are not delivered. Copies share the batch.
class LinkJob {
public:
    LinkJob() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { cancelled_->store(true); }
    bool cancelled() const { return cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The nine link operations that the program uses to talk to the meter.
// Register, coil and input numbers are 1-based (protocol address = n - 1).
// Each of the nine is synchronous for its caller; a batch (submit) is answered later.
class ModbusLink {
public:
    virtual ~ModbusLink() = default;

    // Opens port `port` at baud code 0 = 4800, 1 = 9600, 2 = 19200 and parity
    // code 0 none, 1 odd, 2 even. Returns 0 on success, a negative code otherwise.
    virtual int32_t OpenPort_Modbus(int32_t port, int32_t baudCode, int32_t parityCode) = 0;
    virtual int32_t ClosePort_Modbus(int32_t port) = 0;
    // The open and the close for a caller that must not wait for the line
    // ("打开" and "关闭"). The open answers later, in the event loop of the
    // calling thread, with what OpenPort_Modbus returns: `opened` runs once,
    // unless `receiver` is gone by then or a close or another open came
    // before the answer (whose own answer then counts). The close answers
    // nothing. Requests and batches given after either go out after it.
    // Here: the operation in a queued call (the close at once), for links
    // whose operations do not wait for a line.
    virtual void openLater(int32_t port, int32_t baudCode, int32_t parityCode, QObject* receiver,
                           std::function<void(int32_t result)> opened);
    virtual void closeLater(int32_t port);
    // Eight floats (two input registers each, high word first) from `first` on
    // into buf[0..7]. Returns 0 when they were read; a failed read returns a
    // negative value and leaves buf untouched.
    virtual float Get_3X_DR8(int32_t port, int32_t slave, int32_t first, float* buf) = 0;
    // One input register / holding register. A failed read returns the last value
    // read successfully from that register (0 before any).
    virtual int32_t Get_3X_D1(int32_t port, int32_t slave, int32_t reg) = 0;
    virtual int32_t Get_4X_D1(int32_t port, int32_t slave, int32_t reg) = 0;
    // Eight holding registers from `first` on into buf[0..7]; a failed read leaves buf untouched.
    virtual int32_t Get_4X_D8(int32_t port, int32_t slave, int32_t first, int32_t* buf) = 0;
    // One coil / discrete input, non-zero = on. A failed read returns the last value
    // read successfully from that point (0 before any).
    virtual int32_t Get_0X_Bit1(int32_t port, int32_t slave, int32_t coil) = 0;
    virtual int32_t Get_1X_Bit1(int32_t port, int32_t slave, int32_t input) = 0;
    // Writes one holding register; returns kNotWritten when the meter did not take it.
    virtual int32_t Set_4X_D1(int32_t port, int32_t slave, int32_t reg, int32_t value) = 0;

    // Device that port number `port` of the port list opens (shown to the
    // operator before opening): /dev/ttyUSB<port-1> unless the link knows better.
    virtual QString deviceForPort(int port) const;
    // Whether the meter answers: the link's condition as last reported
    // (Closed for a link that keeps none).
    virtual LinkCondition condition() const { return LinkCondition::Closed; }
    // The share of our logger through which the open port reaches its meter
    // (the logger holds the line); nullptr on a line of the link's own.
    virtual const ShareInfo* lineShare() const { return nullptr; }

    // Makes the batch's requests in turn and answers asynchronously: the
    // caller does not wait, and `answered` runs later in the event loop of
    // the calling thread, once, unless `receiver` is gone by then or the job
    // was cancelled. The requests go out whatever becomes of the receiver.
    // Here: each request is the operation called in a queued call (for links
    // whose calls do not wait for a line); the real link runs the whole
    // batch on its line's thread.
    virtual LinkJob submit(LinkBatch batch, QObject* receiver, LinkAnswered answered);
    // One request as its operation makes it, synchronously.
    LinkAnswer call(int32_t port, int32_t slave, const LinkRequest& request);

    static constexpr int32_t kNotWritten = -8888;

protected:
    ModbusLink() = default;
    // Lives as long as the link: a queued answer finds out whether it still does.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // openLater() and closeLater() so far: an open's answer counts only while it is the last.
    uint64_t laterTurn_ = 0;
};

// A link on which every call fails quietly, as on a port that is not open
// (for a window or a tool that has no meter to talk to).
class ClosedLink final : public ModbusLink {
public:
    int32_t OpenPort_Modbus(int32_t, int32_t, int32_t) override { return -1; }
    int32_t ClosePort_Modbus(int32_t) override { return 0; }
    float Get_3X_DR8(int32_t, int32_t, int32_t, float*) override { return -1.0f; }
    int32_t Get_3X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_4X_D8(int32_t, int32_t, int32_t, int32_t*) override { return -1; }
    int32_t Get_0X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Get_1X_Bit1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t Set_4X_D1(int32_t, int32_t, int32_t, int32_t) override { return kNotWritten; }
};

// Where a caller finds the link it is to use, asked afresh at each request
// (whoever makes the caller says which link: the windows' station its own).
using LinkSource = std::function<ModbusLink&()>;
