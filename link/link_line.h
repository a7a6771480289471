// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link/libmodbus_link.h"
#include "link/link_rules.h"
#include "link/link_transport.h"

struct _modbus;

// The line behind LibmodbusLink: a serial device or, for a "tcp://HOST:PORT" device,
// a Modbus TCP connection to a gateway; the device's LinkTransport says how to
// open it and what else differs between the two. Owns the libmodbus context and
// a thread on which every open, close and exchange runs. The calling thread
// waits for each job in its event loop (or blocks, when it has no event loop),
// so jobs run one at a time in the order they were given. A job handed over
// and waited for costs no allocation; its end wakes the caller's event
// dispatcher, nothing more.
//
// When the device goes away (read errors EIO/ENODEV, a hang-up) the dead file is
// closed at once and the device is opened again, at most once a second, before
// later exchanges until it is back. An open that failed is retried the same way.
// A gateway connection that the other side closed or reset is noticed before
// the next request (or by the request that fails on it), closed, and
// connected again at once, then at most once a second until it is back.
// A gateway connection on which three requests in a row got no answer is
// closed and set up afresh for the next one: a connection whose other end
// vanished without a word (the gateway restarted behind a switch) only
// times out, it never reports an error.
// Connecting is bounded by kTcpConnectMs; it runs on the line thread like
// everything else, so the windows go on meanwhile.
//
// After a request that timed out, the next one goes out only once the line has
// been quiet for a response timeout, so that an answer that comes late is
// dropped instead of being taken for the answer to the next request. (An answer
// later than that cannot be told from the answer to the next request: RTU
// frames carry no transaction number.)
//
// A shorter quiet after a timeout (LineTiming::settleMs) lets the line go on
// with requests whose answers cannot be taken for the late one: another
// address, another function, another size of answer. A request of the same
// slave and form as one that went unanswered still waits until the line has
// been quiet for a response timeout after it.
//
// The silence owed before a request is kept from the end of the exchange
// before it; when no job is waiting, the line thread keeps it right away, so
// the next request, handed over meanwhile, goes out as soon as it is over.
class LinkLine {
public:
    LinkLine();
    ~LinkLine();
    LinkLine(const LinkLine&) = delete;
    LinkLine& operator=(const LinkLine&) = delete;

    // Opens `device` (closing the line first); 0 or the errno of the failure
    // (kLineInUse: another program holds the line; what is known of it in
    // *holder). `timing` may set the answer timeout, the silence before each
    // request and the quiet after a failure in place of the fitted ones.
    int open(const QString& device, int baud, char parity, LineHolder* holder = nullptr, LineTiming timing = {});
    void close();
    // Line thread only (inside posted work): open() and close() as they run there.
    int openOnLine(const QString& device, int baud, char parity, LineHolder* holder = nullptr, LineTiming timing = {});
    void closeOnLine();
    // One request: function 1, 2, 3, 4 (read `count` points from `address`) or
    // 6 (write `value` to `address`), addressed to `slave`.
    LibmodbusLink::Exchange exchange(int slave, int function, int address, int count, int value);

    // For an owner that runs whole sequences of requests on the line thread:
    // `work` runs there after the jobs before it; the caller does not wait.
    // Inside it, exchangeOnLine() makes requests without a hand-off each.
    void post(std::function<void()> work);
    // `work` run on the line thread after the jobs before it, waited for as
    // exchange() waits (for a link that reaches its meter another way, whose
    // requests are to take the same turns and the same waits).
    void runWaited(const std::function<void()>& work);
    // Line thread only (inside posted work): one request, as exchange() makes it.
    LibmodbusLink::Exchange exchangeOnLine(int slave, int function, int address, int count, int value);
    // Line thread only: a request of any size (a foreign master's, through
    // the line's share), with the same settling before it and after a
    // failure; the points read in *answer, the failure in the result (and in
    // answer->error). How long the line must be quiet around it beyond the
    // line's own rule, against a late answer taken for another request's:
    struct Quiet {
        bool before = false;       // a whole answer timeout before this request
        bool afterTimeout = false; // a whole answer timeout after it, if it went unanswered
    };
    LibmodbusLink::Exchange wideOnLine(int slave, const WideRequest& request, WideAnswer* answer, Quiet quiet);

private:
    struct Job;
    template <class Work> void runOnLine(Work&& work);
    template <class Send>
    void requestOnLine(int slave, int function, int address, long long form, Send&& send, LibmodbusLink::Exchange& e);
    void runAndWait(Job& job);
    void loop();

    // Line-thread state.
    int connect();
    LinkTimeouts timeouts() const;
    void drop();
    bool waitQuiet();
    void keepSilence();
    void settleLine(std::optional<bool> inputWaiting);
    bool ensureOpen(LibmodbusLink::Exchange& e, std::optional<bool>& inputWaiting);
    bool silenceOwed() const;
    // Where the line stands (line thread only). The context exists in Open
    // and HungUp, and only there.
    enum class State {
        Closed,  // not opened by the operator, or closed by them
        Opening, // opened by the operator but not yet open: tried again before requests
        Open,    // open
        HungUp,  // open, but the line hung up while a silence was kept: the next request finds it gone
        Lost,    // was open since the operator opened it, and went: opened again before requests
    };
    State state_ = State::Closed;
    _modbus* ctx_ = nullptr;
    QString device_;
    std::unique_ptr<LinkTransport> transport_; // of device_, set by open()
    int timeoutsInRow_ = 0;
    int openError_ = 0;
    long long lastAttemptMs_ = 0;
    long long settleUntilUs_ = 0; // no request goes out before this time (steady clock, µs)
    LineTiming timing_;
    int delayUs_ = 0;            // silence before each request
    long long quietSinceUs_ = 0; // end of the last exchange on the line
    // Requests that went unanswered while their answers may still come: a
    // request of the same slave, function and form of answer waits until
    // `untilUs` (the line quiet for a response timeout after it).
    struct Unanswered {
        int slave = 0;
        int function = 0;
        long long form = 0; // answerForm()
        long long untilUs = 0;
    };
    std::vector<Unanswered> unanswered_;

    std::mutex mutex_;
    std::condition_variable wake_;     // the line thread: a job
    std::condition_variable finished_; // callers without an event loop: a job done
    std::deque<Job*> jobs_;            // in order; a null job is the end of the line thread
    std::thread thread_;
};
