// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/status_board.h"
#include "link/line_lock.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"

class LinkLine;
class ShareClient;
struct ShareInfo;

// What the link is given by whoever creates it: the device of each port number
// of the port list, and where its condition is reported.
struct LinkSetup {
    // Device of port number `port`; empty: the default rule (deviceForPortNumber).
    std::function<QString(int port)> devices;
    StatusSink status;
};

// The real link: Modbus RTU on a serial device through libmodbus, 8 data bits,
// 1 stop bit, the baud and parity of the codes; or Modbus TCP to a gateway for
// a port whose device is "tcp://HOST[:PORT]" (the slave address is the unit
// id, baud and parity do not apply). The nine operations are the same on both.
//
// One line is open at a time (opening a port closes the line of another one).
// Every exchange runs on the link's own thread. A batch (submit) runs there
// whole, its requests one after another, and comes back to the caller's
// thread once, where each of its exchanges is accounted as a single call's
// would be; a close or an open meanwhile ends it before its next request, and
// what it got is then neither used nor counted. The nine operations are
// synchronous for their caller, who waits for the result in the event loop
// (pending events run meanwhile), so a silent meter never freezes the
// windows; a caller whose object can be destroyed by an event handled during
// the wait must check that it still exists when the call returns. The open
// and the close have forms that do not wait (openLater, closeLater): the open
// runs on the line's thread and is said and answered back in the caller's
// thread. Opens, closes, exchanges and batches go out one at a time, in the
// order they were given.
//
// A port whose line our own logger holds (its LINE.json names the device and
// the holder's pid) reaches the meter through the logger's share instead: the
// same nine operations as Modbus TCP requests on the share's socket, made on
// the link's thread in turn like every exchange. The status says so; when the
// share goes (the logger ended) the link says the line was lost, and the next
// open takes the line itself if it is free.
//
// Failed reads never become readings: a block read leaves its buffer untouched,
// a single read returns the last value read successfully from that point of
// that slave (0 before any). The link's condition goes to the setup's status sink.
class LibmodbusLink : public ModbusLink {
public:
    explicit LibmodbusLink(LinkSetup setup = {});
    ~LibmodbusLink() override;
    LibmodbusLink(const LibmodbusLink&) = delete;
    LibmodbusLink& operator=(const LibmodbusLink&) = delete;

    // Device of port number `port`: the setup's port map, else /dev/ttyUSB<port-1>.
    QString deviceForPort(int port) const override;

    int32_t OpenPort_Modbus(int32_t port, int32_t baudCode, int32_t parityCode) override;
    int32_t ClosePort_Modbus(int32_t port) override;
    // The open runs on the line's thread and answers in the caller's event
    // loop; the close is handed to the line's thread, not waited for.
    void openLater(int32_t port, int32_t baudCode, int32_t parityCode, QObject* receiver,
                   std::function<void(int32_t result)> opened) override;
    void closeLater(int32_t port) override;
    float Get_3X_DR8(int32_t port, int32_t slave, int32_t first, float* buf) override;
    int32_t Get_3X_D1(int32_t port, int32_t slave, int32_t reg) override;
    int32_t Get_4X_D1(int32_t port, int32_t slave, int32_t reg) override;
    int32_t Get_4X_D8(int32_t port, int32_t slave, int32_t first, int32_t* buf) override;
    int32_t Get_0X_Bit1(int32_t port, int32_t slave, int32_t coil) override;
    int32_t Get_1X_Bit1(int32_t port, int32_t slave, int32_t input) override;
    int32_t Set_4X_D1(int32_t port, int32_t slave, int32_t reg, int32_t value) override;

    // The link's condition as last reported.
    const LinkStatus& status() const { return status_; }
    LinkCondition condition() const override { return status_.condition; }
    const ShareInfo* lineShare() const override { return share_.get(); }
    LinkJob submit(LinkBatch batch, QObject* receiver, LinkAnswered answered) override;

    // Outcome of one exchange on the line (internal; public for the line).
    struct Exchange {
        int rc = -1;            // libmodbus result; < 0 failed
        int error = 0;          // errno of a failure
        bool notOpen = false;   // no line: nothing was sent
        bool lost = false;      // the device went away during or before this exchange
        bool reopened = false;  // the line came back before this exchange
        bool overtaken = false; // the port was closed or opened again while it waited
        int answeredBy = 0;     // error kWrongSlave: the address the answer came from
        LineHolder holder;      // error kLineInUse: who holds the line, as far as known
        uint16_t regs[16]{};
        uint8_t bits[16]{}; // functions 1 and 2, one point a byte
    };

private:
    // A request as it goes out: not at all (a port that is not the open line,
    // a point out of range), refused for its slave address, or sent.
    struct Planned {
        enum class Kind { Skip, InvalidSlave, Send };
        Kind kind = Kind::Skip;
        int function = 0;
        int address = 0;
        int count = 0;
        int value = 0;
        bool again = false; // a write sent once more when not taken
    };
    struct BatchRun;
    // What the line's thread found on an open: its result and, for a line
    // that our own logger holds, the share it reached (shareClient_ is then
    // connected to it).
    struct LineOpened {
        int error = 0;
        LineHolder holder;
        std::unique_ptr<ShareInfo> share;
    };
    // The open up to the line: a refused port or setting is said and its
    // result returned; otherwise the line's baud and parity are set.
    std::optional<int32_t> beginOpen(int32_t port, int32_t baudCode, int32_t parityCode, bool wait, LinkStatus& s,
                                     int& baud, char& parity);
    LineOpened openOnLine(const QString& device, int baud, char parity); // line thread
    // The open's status said from what the line found; its result.
    int32_t finishOpen(LinkStatus s, LineOpened o);
    int32_t closePort(int32_t port, bool wait);
    // `wait`: the line's thread has done it on return; otherwise it is handed over.
    void closeLine(bool wait);
    void dropShare(bool wait);
    bool sameLine(int32_t port) const { return port == openPort_ && openPort_ > 0; }
    Planned plan(int32_t port, int32_t slave, const LinkRequest& r) const;
    // The request made and waited for (the nine operations).
    LinkAnswer callWaited(int32_t port, int32_t slave, const LinkRequest& r);
    Exchange exchangeWaited(int32_t slave, const Planned& p);
    // Line thread: one exchange on the line, or through the share at `socket`.
    Exchange exchangeOnLine(const QString* socket, int32_t slave, const Planned& p);
    Exchange shareOnLine(const QString& socket, int32_t slave, const Planned& p);
    // The answer of a request from its exchanges (none when it was not sent),
    // each accounted in turn.
    LinkAnswer answerOf(int32_t slave, const LinkRequest& r, const Planned& p, std::vector<Exchange>& attempts,
                        bool overtaken);
    void finishBatch(BatchRun& run);
    bool account(int32_t slave, const Exchange& e);
    void post(const LinkStatus& status);

    LinkSetup setup_;
    std::unique_ptr<LinkLine> line_;
    int openPort_ = 0; // port number of the open line, 0 = none
    // Opens and closes so far; a batch on the line thread stops when it moves.
    std::atomic<uint64_t> openings_ = 0;
    LinkStatus status_;
    // The status whose text the sink was given last, that text and its level.
    LinkStatus postedStatus_;
    std::optional<QString> postedText_;
    StatusLevel postedLevel_ = StatusLevel::Info;
    std::map<std::tuple<LinkRequest::Op, int32_t, int32_t>, int32_t> lastGood_;
    // The share in use (the logger's LINE.json), and its connection, which
    // only the line's thread touches; a share whose connection was lost is
    // not connected again before the next open.
    std::unique_ptr<ShareInfo> share_;
    std::unique_ptr<ShareClient> shareClient_;
    bool shareLost_ = false;
};
