// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "publish/mqtt_condition.h"
#include "publish/mqtt_settings.h"
#include "publish/outbox.h"

class SampleDb;

// The sample ring read as the publisher's outbox, on the publisher's thread
// and with a database connection of its own: where the broker stands (the
// durable cursor and whether it can be believed), the samples still to send
// in the order of the ring's ids, the window of those sent and not yet
// acknowledged, and which sample is live (stored while nothing older was
// waiting) rather than replayed. It needs no broker: the caller says when a
// connection begins and ends, what it sent and what was acknowledged.
class OutboxReader {
public:
    using Clock = std::chrono::steady_clock;

    struct Sample {
        QVariantList row;    // as SampleDb::readWindow gives it
        OutboxCursor sample; // its id and moment
        bool live = false;   // the newest stored sample, stored while nothing older was waiting
    };

    // What the operator should hear of (samples lost, never sent, missing,
    // sent again, and why) is added to `news`, which the caller reports and clears.
    OutboxReader(const MqttSettings& settings, MqttCondition* news);
    ~OutboxReader();
    OutboxReader(const OutboxReader&) = delete;
    OutboxReader& operator=(const OutboxReader&) = delete;

    // Opens the database when it can (a missing file is the logger's to make;
    // tried again every 5 s), reads the cursor, and looks at the newest id on
    // a notice (`notified`), at the poll interval, or when it is not known.
    // While `connected` is false the cursor is judged at once, so that what it
    // is worth is told with or without a broker. False while the database
    // cannot be read.
    bool look(Clock::time_point now, bool notified, bool connected);

    // The broker accepted a connection: a run from the cursor begins at the
    // next look that finds the database read.
    void connectionStarted() { run_ = Run::Pending; }
    // The connection ended: nothing is in flight any more, the cursor is saved.
    void connectionEnded(Clock::time_point now);

    // The next sample to send while fewer than maxInFlight are unacknowledged,
    // or null (nothing waits, the window is full, or a read failed a moment ago).
    const Sample* front(Clock::time_point now);
    // The sample front() gave went out under message id `mid`.
    void sent(int mid);
    // The broker acknowledged `mid`. Acknowledgements come in order; one out
    // of order is marked and counted once those before it have come.
    // False when `mid` is none of the samples'.
    bool acknowledged(int mid);

    // Closes the database connection (on the thread that made it), for the end.
    void close();

    // Writes the cursor when it moved, at most every cursorSaveIntervalMs unless `force`.
    void saveCursor(bool force, Clock::time_point now);

    // Stored samples not yet sent (`connected`) or not yet acknowledged (otherwise).
    int64_t backlog(bool connected) const;
    // The next moment look(), front() or saveCursor() have something to do
    // without being asked (now or earlier when a sample waits and the window
    // has room); time_point::max() for none.
    Clock::time_point nextDeadline() const;

    const OutboxCursor& cursor() const { return cursor_; }
    int64_t inFlight() const { return int64_t(inFlight_.size()); }
    bool isOpen() const;

private:
    // The run towards the broker.
    enum class Run {
        Offline,    // no connection
        Pending,    // the broker accepted; the run begins at the next look that finds the database read
        FromCursor, // sending what follows the cursor
        WholeRing,  // sending the whole ring, oldest first (where the broker stands is unknown)
        Held,       // a run whose connection is no longer up: nothing more goes out, acknowledgements still count
    };
    // What the cursor is worth. A judgement (assessCursor) looks at the
    // sample the cursor names; an acknowledged sample makes it known again.
    enum class Position {
        NotRead,         // the cursor is not read yet
        Read,            // read (or made for a new installation), not judged yet
        Unusable,        // a cursor file is there but cannot be used (unusableWhy_), not judged yet
        Known,           // judged: the broker stands at the cursor (also when the ring went round past it)
        Unknown,         // judged: the cursor names nothing stored as it was; the whole ring goes out
        UnusableUnknown, // judged unknown because the cursor file cannot be used; so until an acknowledgement
    };
    // The cursor's file against the cursor in memory.
    enum class Saving {
        InStep,            // nothing to write
        Moved,             // the cursor moved since the last write
        Failed,            // the last write failed (said); the cursor is kept in memory
        MovedSinceFailure, // the cursor moved since a write that failed; another failure is not said again
    };
    enum class Start { FromCursor, WholeRing };
    struct InFlight {
        int mid = 0;
        OutboxCursor sample;
        bool acked = false;
    };

    bool databaseReady(Clock::time_point now);
    void loadCursor();
    std::optional<QVariantList> readRow(int32_t id);
    void refreshLastId();
    Start assessCursor();
    void beginRun();
    bool fillQueue();
    bool caughtUp() const;
    bool sending() const { return run_ == Run::FromCursor || run_ == Run::WholeRing; }
    bool judged() const;
    void cursorMoved();

    const MqttSettings& s_;
    QString cursorPath_;
    MqttCondition* news_;

    std::unique_ptr<SampleDb> db_;
    Clock::time_point dbRetryAt_{};
    Clock::time_point nextPoll_{};
    Clock::time_point readBlockedUntil_{};
    Run run_ = Run::Offline;
    Position position_ = Position::NotRead;
    QString unusableWhy_; // Position::Unusable and UnusableUnknown: why
    OutboxCursor cursor_;
    Saving saving_ = Saving::InStep;
    Clock::time_point lastCursorSave_{};
    std::optional<OutboxCursor> lostReportedFor_;
    std::optional<OutboxCursor> unknownReportedFor_;
    int64_t storedRows_ = 0;        // rows in the file at the last judgement that found it needed
    std::optional<int32_t> lastId_; // sl_void's last id as last read, none while not known
    int32_t readPos_ = 0;           // the last id read into the queue
    int32_t remaining_ = 0;         // ids after readPos_ still to read
    int64_t ringRowsLeft_ = 0;      // in a whole-ring run: stored rows not yet read
    int32_t liveId_ = 0;            // the id of the sample stored live, 0 for none
    std::deque<Sample> queue_;
    std::deque<InFlight> inFlight_;
};
