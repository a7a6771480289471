// SPDX-License-Identifier: MIT
#include "logging/mscom.h"

#include "core/clock.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "core/shared_state.h"
#include "core/status_board.h"
#include "logging/sample_db.h"

mscom::mscom(const QString& databasePath, StatusSink status, QObject* parent)
    : QObject(parent), path_(databasePath), status_(std::move(status)),
      db_(std::make_unique<SampleDb>(QStringLiteral("logger")))
{
    db_->open(path_);
    postHealth();
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &mscom::loggerTick);
    Timer1.start();
}

mscom::~mscom()
{
    Timer1.stop();
}

void mscom::report(const QString& text, StatusLevel level)
{
    if (status_)
        status_(text, level);
}

bool mscom::databaseWorking() const
{
    const SampleDb::Health h = db_->health();
    return db_->isOpen() && (h == SampleDb::Health::Ok || h == SampleDb::Health::WriteFailed);
}

bool mscom::databaseReady(bool sampleDue)
{
    if (db_->isOpen() && !db_->stillSameFile()) {
        // Deleted or replaced under us: the connection would keep writing a
        // file nobody can see. Start on the file that is there now.
        db_->open(path_);
        ticksSinceAttempt_ = 0;
    }
    if (databaseWorking()) {
        ticksSinceAttempt_ = 0;
        return true;
    }
    // A file that is locked, read-only, missing or not ours is tried again
    // only every kRetryTicks ticks: each try may wait for a lock, and the tick
    // runs on the user-interface thread ten times a second.
    ++ticksSinceAttempt_;
    if (db_->isOpen() && db_->health() == SampleDb::Health::Locked) {
        // The connection itself is fine. Retry on a tick that has a sample to
        // store, so that a write lock is tested by a write.
        if (!sampleDue || ticksSinceAttempt_ < kRetryTicks)
            return false;
        ticksSinceAttempt_ = 0;
        return true;
    }
    if (ticksSinceAttempt_ < kRetryTicks)
        return false;
    ticksSinceAttempt_ = 0;
    db_->open(path_);
    return databaseWorking();
}

void mscom::loggerTick()
{
    SharedState& s = shared();

    // One reading of the clock for the whole tick: the date and the time of
    // day of one sample then always belong to the same moment, also at midnight.
    const QDateTime now = appClock().now();
    const bool sampleDue = secondsSinceLastSample(now) >= 1;

    // The last id lives in the file, so a restart goes on from where the ring stood.
    // A sole writer's ticks without a sample leave a working file alone (an
    // unusable one is retried on the usual count of ticks).
    const bool look = sampleDue || !soleWriter_ || !databaseWorking();
    if (look && databaseReady(sampleDue)) {
        if (const auto last = db_->readLastSampleId())
            workingId_ = *last;
    }
    if (!sampleDue) {
        postHealth();
        return;
    }

    // The next id of the ring: 65500 (or more) comes round to 1.
    const int32_t id = workingId_ = nextSampleId(workingId_);
    s.LastSampleTime = dayFraction(now.time());
    s.LastSampleDate = dateSerial(now.date());

    QString storeFailure;
    bool stored = false;
    if (databaseWorking()) {
        std::array<float, 8> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = s.SampleValues[i];
        stored = db_->storeSample(id, s.LastSampleDate, s.LastSampleTime, values);
        if (!stored)
            storeFailure = db_->healthText();
    }
    // The id is used up even when the row could not be written.
    if (databaseWorking())
        db_->writeVoid(id, now.date().month());

    if (s.LoggingActive != kFlagClear)
        s.NewSampleFlag = kFlagSet;
    if (!storeFailure.isEmpty() && db_->health() == SampleDb::Health::Ok)
        report(storeFailure, StatusLevel::Error);
    else
        postHealth();
    if (stored)
        emit sampleStored(id);
}

qint64 mscom::okitime() const
{
    return secondsSinceLastSample(appClock().now());
}

qint64 mscom::secondsSinceLastSample(const QDateTime& now) const
{
    return elapsedWholeSeconds(dateSerial(now.date()), dayFraction(now.time()), shared().LastSampleDate,
                               shared().LastSampleTime);
}

void mscom::postHealth()
{
    const SampleDb::Health h = db_->health();
    if (h == SampleDb::Health::Ok || h == SampleDb::Health::Closed) {
        report(QString(), StatusLevel::Ok);
        return;
    }
    const auto level = h == SampleDb::Health::Locked ? StatusLevel::Warning : StatusLevel::Error;
    report(db_->healthText(), level);
}
