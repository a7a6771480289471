// SPDX-License-Identifier: MIT
#pragma once

#include <QFlags>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/line_lock.h"
#include "link/link_rules.h"
#include "station/line_schedule.h"

class LinkLine;

// The line a line owner serves: a serial device (or tcp://HOST:PORT), its
// speed and parity, and timing in place of the fitted defaults.
struct LineSettings {
    QString device;
    int baud = 9600;
    char parity = 'N';
    LineTiming timing;
    // The owner's user takes each second's samples this long after the
    // second begins (by the system's clock): the schedule keeps the cycles
    // of the meters that answer ahead of them.
    int samplePhaseMs = 20;
};

// The outcome of one meter's cycle on the line, handed to the meter's station.
struct MeterCycle {
    // The requests of the cycle that got a proper answer (the identity
    // registers are `model` and `holding1021`).
    enum Part {
        Quantities = 0x1, // the eight quantities (input registers 1..16)
        Extra = 0x2,      // input registers 17..32
        Inputs = 0x4,     // the switch inputs
        Coils = 0x8,      // the alarm coils
    };
    Q_DECLARE_FLAGS(Parts, Part)

    int meter = -1; // index in the owner's list of slaves
    int slave = 0;
    // What the meter counts as after this cycle (LineSchedule's rule).
    MeterCondition condition = MeterCondition::Unknown;
    Parts read;
    std::array<float, 16> values{}; // Quantities: 0..7, Extra: 8..15
    std::array<bool, 2> inputs{};
    std::array<bool, 2> coils{};
    std::optional<int> model;       // input register 201, when read in this cycle
    std::optional<int> holding1021; // holding register 1021, when read in this cycle
    bool probe = false;             // the meter was not answering: a probe, one request unless answered
    int requests = 0;
    int failures = 0;
    int failure = 0;    // the error of the failed request (ETIMEDOUT, EMBBADCRC, kWrongSlave...)
    int answeredBy = 0; // failure kWrongSlave: the address the answer came from
    // The line itself was not open, so the cycle ended there (the owner's
    // reports of the line go by this, cycle to cycle): the errno of the last
    // open, 0 when the line was closed.
    std::optional<int> lineError;

    // At least one request got a proper answer.
    bool answered() const { return read != Parts() || model || holding1021; }
    bool quantities() const { return read.testFlag(Quantities); }
    bool extra() const { return read.testFlag(Extra); }
    // The switch inputs and the alarm coils both read.
    bool bitsRead() const { return read.testFlag(Inputs) && read.testFlag(Coils); }
    bool lineDown() const { return lineError.has_value(); }
};
Q_DECLARE_OPERATORS_FOR_FLAGS(MeterCycle::Parts)

// Requests from outside the line's meters (the line's share), which the line
// owner runs on the line thread between two cycles, never inside one.
class LineGuest {
public:
    virtual ~LineGuest() = default;
    // Line thread: a meter's cycle ended (before it is handed over).
    virtual void cycleEnded(const MeterCycle& cycle) = 0;
    // Whether a request waits for the line (any thread).
    virtual bool waiting() const = 0;
    // Line thread, between two cycles: runs the next request if its turn has
    // come (always when `idle`: no meter is due); whether it ran one.
    virtual bool runBetween(LinkLine& line, bool idle) = 0;
};

// line owner: one thread owns an RS-485 line (or a gateway's connection) and
// serves the meters on it in turn, each cycle a sequence of requests sent one
// at a time on the line thread (one hand-off per cycle, none per request).
// Each answer's address and function are checked and the line is flushed and
// left to settle after a failure, so a late answer, garbage or an answer from
// another address never becomes another meter's reading. A cycle ends at a
// request that got no answer in time; after garbage, an exception or an answer
// from another address it goes on with the next request. The identity
// registers (input register 201, the model, and holding register 1021) are
// read when a meter first answers and then once a minute.
class LineOwner : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kModelEveryMs = 60000;
    // The line down: how long the thread waits before it tries again.
    static constexpr int64_t kLineRetryMs = 1000;

    // What a cycle and a probe of a meter cost on `settings`' line at first:
    // the wire's cycle, and the answer timeout with the quiet owed after it.
    static LineSchedule::Costs scheduleCosts(const LineSettings& settings);

    LineOwner(LineSettings settings, std::vector<int> slaves, QObject* parent = nullptr);
    ~LineOwner() override;

    // Opens the line (waits for it): 0, or the errno of the failure
    // (kLineInUse: another program holds it; who, in *holder).
    int open(LineHolder* holder = nullptr);
    // Begins serving the meters; cycles come as cycleDone in this object's thread.
    void start();
    // No cycle after the one running; the line is closed once it ended.
    void stop();
    // Hands over the cycles finished since the last hand-over, each as
    // cycleDone, in the order they ran. A cycle that brings news (the first
    // of a meter, a change of its condition or of the line's, a failure, the
    // model) is handed over at once; the others wait for this call, which the
    // owner's user makes before it takes a sample, so that the thread of the
    // samples is not woken for each cycle of each meter.
    void deliver();
    // The guest whose requests run between cycles; set before start(), and
    // kept until the owner is gone.
    void setGuest(LineGuest* guest) { guest_ = guest; }
    // A guest's request came: the line, resting until a meter is due, runs it now.
    void wake();

signals:
    void cycleDone(const MeterCycle& cycle);

private:
    // Line thread.
    void serve();
    MeterCycle runCycle(int meter, bool probe);

    LineSettings settings_;
    std::vector<int> slaves_;
    std::unique_ptr<LinkLine> line_;
    std::unique_ptr<LineSchedule> schedule_; // line thread only
    // Per meter, once its identity registers were read: when they were last
    // asked for (line thread only).
    std::vector<std::optional<int64_t>> identityAskedMs_;
    // What the last cycle of each meter said, for telling news (line thread only).
    struct Last {
        MeterCondition condition = MeterCondition::Unknown;
        bool lineDown = false;
    };
    std::vector<std::optional<Last>> last_;
    // Finished cycles not yet handed over, and whether a hand-over is on its way.
    std::mutex doneMutex_;
    std::vector<MeterCycle> done_;
    bool deliveryPosted_ = false;
    LineGuest* guest_ = nullptr;
    // Where the owner stands: not started yet, serving the meters, or stopped
    // (no cycle after the one running; the line thread reads it).
    enum class Run { Ready, Serving, Stopped };
    std::atomic<Run> run_{Run::Ready};
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

Q_DECLARE_METATYPE(MeterCycle)
