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
    void connectionStarted() { runPending_ = true; }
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

    const MqttSettings& s_;
    QString cursorPath_;
    MqttCondition* news_;

    std::unique_ptr<SampleDb> db_;
    Clock::time_point dbRetryAt_{};
    Clock::time_point nextPoll_{};
    Clock::time_point readBlockedUntil_{};
    bool connected_ = false;
    bool runPending_ = false; // connected; the run is still to begin
    bool cursorLoaded_ = false;
    bool cursorAssessed_ = false;   // told at start what the cursor is worth
    bool cursorUnreadable_ = false; // a cursor file is there but cannot be used
    QString unreadableWhy_;         //
    OutboxCursor cursor_;
    bool cursorDirty_ = false;
    bool cursorWriteFailed_ = false;
    Clock::time_point lastCursorSave_{};
    std::optional<OutboxCursor> lostReportedFor_;
    std::optional<OutboxCursor> unknownReportedFor_;
    bool positionUnknown_ = false; // the last look at the cursor found it unusable
    int64_t storedRows_ = 0;       // rows in the file at that look
    int32_t lastId_ = 0;           // sl_void's last id as last read
    bool lastIdKnown_ = false;     //
    int32_t readPos_ = 0;          // the last id read into the queue
    int32_t remaining_ = 0;        // ids after readPos_ still to read
    bool wholeRing_ = false;       // this run sends the whole ring (the position is unknown)
    int64_t ringRowsLeft_ = 0;     // in such a run: stored rows not yet read
    int32_t liveId_ = 0;           // the id of the sample stored live, 0 for none
    std::deque<Sample> queue_;
    std::deque<InFlight> inFlight_;
};
