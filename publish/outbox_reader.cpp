// SPDX-License-Identifier: MIT
#include "publish/outbox_reader.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/numtext.h"
#include "logging/sample_db.h"
#include "publish/mqtt_log.h"
#include "publish/mqtt_payload.h"

namespace {

using Ms = std::chrono::milliseconds;

// Rows read from the database in one statement.
constexpr int32_t kReadChunk = 500;
// A cursor's moment this far (in days) past the clock is not believed.
constexpr double kClockSlackDays = 60.0 / 86400.0;
// An unusable database is tried again this often.
constexpr int kDatabaseRetryMs = 5000;
// A read of the backlog that failed (the file busy) is tried again after this long.
constexpr int kReadRetryMs = 200;

// The moment of a row as one number of days, NaN when a part is missing.
double rowMoment(const QVariantList& row)
{
    if (row.size() < 3 || row[1].isNull() || row[2].isNull())
        return std::nan("");
    bool a = false, b = false;
    const double d = row[1].toDouble(&a);
    const double t = row[2].toDouble(&b);
    return a && b ? d + t : std::nan("");
}

} // namespace

OutboxReader::OutboxReader(const MqttSettings& settings, MqttCondition* news)
    : s_(settings),
      cursorPath_(settings.cursorPath.isEmpty() ? outboxCursorPath(settings.databasePath) : settings.cursorPath),
      news_(news)
{
}

OutboxReader::~OutboxReader() = default;

void OutboxReader::close()
{
    db_.reset();
}

bool OutboxReader::isOpen() const
{
    return db_ && db_->isOpen();
}

bool OutboxReader::look(Clock::time_point now, bool notified, bool connected)
{
    // A run whose connection is going (closing) holds; one that is up again
    // without a new acceptance starts afresh from the cursor.
    if (!connected && sending())
        run_ = Run::Held;
    else if (connected && run_ == Run::Held)
        run_ = Run::Pending;
    if (!databaseReady(now))
        return false;
    if (position_ == Position::NotRead)
        loadCursor();
    if (notified || now >= nextPoll_ || !lastId_) {
        refreshLastId();
        nextPoll_ = now + Ms(s_.pollIntervalMs);
    }
    // What the cursor is worth is told at once, broker or not.
    if (position_ != Position::NotRead && lastId_ && !judged() && !connected)
        assessCursor();
    // A run begins once the broker has accepted and the database is read.
    if (connected && run_ == Run::Pending && position_ != Position::NotRead)
        beginRun();
    return true;
}

bool OutboxReader::judged() const
{
    return position_ == Position::Known || position_ == Position::Unknown || position_ == Position::UnusableUnknown;
}

void OutboxReader::cursorMoved()
{
    if (saving_ == Saving::InStep)
        saving_ = Saving::Moved;
    else if (saving_ == Saving::Failed)
        saving_ = Saving::MovedSinceFailure;
}

void OutboxReader::connectionEnded(Clock::time_point now)
{
    run_ = Run::Offline;
    inFlight_.clear();
    queue_.clear();
    remaining_ = 0;
    liveId_ = 0;
    saveCursor(true, now);
}

bool OutboxReader::databaseReady(Clock::time_point now)
{
    if (db_ && db_->isOpen() && db_->stillSameFile())
        return true;
    if (now < dbRetryAt_)
        return false;
    dbRetryAt_ = now + Ms(kDatabaseRetryMs);
    // A file that is not there yet is the logger's to make.
    if (!QFileInfo::exists(s_.databasePath))
        return false;
    if (!db_)
        db_ = std::make_unique<SampleDb>(QStringLiteral("mqtt"));
    if (!db_->open(s_.databasePath)) {
        qCWarning(lcMqtt) << "cannot read the sample database" << s_.databasePath << db_->lastError();
        return false;
    }
    lastId_.reset();
    if (sending())
        run_ = Run::Pending; // another file (or the same one again): the run starts afresh from the cursor
    return true;
}

std::optional<QVariantList> OutboxReader::readRow(int32_t id)
{
    QList<QVariantList> rows;
    if (id < 1 || !db_->readWindow(id, 1, &rows))
        return std::nullopt;
    for (const QVariantList& r : rows) {
        if (!r.isEmpty() && r[0].toInt() == id)
            return r;
    }
    return std::nullopt;
}

void OutboxReader::loadCursor()
{
    removeStaleCursorTemporaries(cursorPath_);
    QString error;
    if (const auto c = readOutboxCursor(cursorPath_, &error)) {
        cursor_ = *c;
        position_ = Position::Read;
        return;
    }
    if (!error.isEmpty()) {
        // A cursor file that is there but cannot be used: where the broker
        // stands is unknown, so the whole ring goes out (assessCursor).
        position_ = Position::Unusable;
        unusableWhy_ = error;
        cursor_ = OutboxCursor{};
        return;
    }
    // No cursor yet (a new installation): the outbox starts at the newest
    // stored sample, so that what is stored from now on reaches the broker
    // even if it is away. What was stored before is said, with its number.
    const auto last = db_->readLastSampleId();
    if (!last)
        return;
    cursor_ = OutboxCursor{};
    cursor_.id = std::clamp(*last, 0, kSampleRingSize);
    if (const auto row = readRow(cursor_.id)) {
        const double moment = rowMoment(*row);
        if (std::isfinite(moment)) {
            cursor_.date = (*row)[1].toDouble();
            cursor_.time = (*row)[2].toDouble();
        }
    }
    news_->unsent = db_->rowCount().value_or(0);
    position_ = Position::Read;
    cursorMoved();
    saveCursor(true, Clock::now());
}

bool OutboxReader::caughtUp() const
{
    return queue_.empty() && (remaining_ <= 0 || (run_ == Run::WholeRing && ringRowsLeft_ <= 0));
}

void OutboxReader::refreshLastId()
{
    const auto last = db_->readLastSampleId();
    if (!last || *last < 0 || *last > kSampleRingSize)
        return;
    if (lastId_ && sending() && *last != *lastId_) {
        // Stored while nothing older waited: the newest of these is live.
        liveId_ = caughtUp() ? *last : 0;
        const int32_t added = ringDistance(*lastId_, *last);
        const int64_t unread = int64_t(remaining_) + added;
        ringRowsLeft_ += added;
        if (unread > kSampleRingSize) {
            // The logger went round past the place still to be read: what it
            // overwrote there is gone. The oldest stored sample follows the newest.
            news_->lost += unread - kSampleRingSize;
            qCDebug(lcMqtt) << unread - kSampleRingSize << "unread samples overwritten while sending";
            readPos_ = *last;
            remaining_ = kSampleRingSize;
            liveId_ = 0;
        } else {
            remaining_ = int32_t(unread);
        }
    }
    lastId_ = *last;
}

// Whether the cursor tells where the broker stands. It does when the sample
// it names is stored under its id with its very moment (also when the clock
// has gone back or forth since: the ids, not the moments, say what is newer).
// Otherwise the position is unknown and the whole ring goes out, oldest
// first: an unreadable file, an id that is not stored, a moment later than
// the newest stored sample or the clock. A sample of its own id that is newer
// than the cursor's means the ring went round: those overwritten are counted.
OutboxReader::Start OutboxReader::assessCursor()
{
    QString why;
    bool overwritten = false;
    std::optional<QVariantList> row;
    const bool unusable = position_ == Position::Unusable || position_ == Position::UnusableUnknown;
    if (unusable) {
        why = unusableWhy_;
    } else if (cursor_.id != 0) {
        row = readRow(cursor_.id);
        const bool momentKnown = cursor_.date != 0 || cursor_.time != 0;
        const double cursorMoment = cursor_.date + cursor_.time;
        const QDateTime clock = appClock().now();
        const double clockMoment = dateSerial(clock.date()) + dayFraction(clock.time());
        const auto newest = readRow(lastId_.value_or(0));
        const double newestMoment = newest ? rowMoment(*newest) : std::nan("");
        if (!row) {
            why = QStringLiteral("the cursor names sample %1, which is not stored").arg(cursor_.id);
        } else if (!momentKnown || ((*row)[1].toDouble() == cursor_.date && (*row)[2].toDouble() == cursor_.time)) {
            why.clear(); // the very sample: the position is known
        } else if (std::isfinite(newestMoment) && cursorMoment > newestMoment) {
            why = QStringLiteral("the cursor's moment %1 is later than the newest stored sample")
                      .arg(isoLocalMoment(cursor_.date, cursor_.time));
        } else if (cursorMoment > clockMoment + kClockSlackDays) {
            why = QStringLiteral("the cursor's moment %1 is later than the clock")
                      .arg(isoLocalMoment(cursor_.date, cursor_.time));
        } else if (const double m = rowMoment(*row); std::isfinite(m) && m > cursorMoment) {
            overwritten = true;
        } else {
            why = QStringLiteral("sample %1 in the file is not the one the cursor names").arg(cursor_.id);
        }
    }
    const bool positionUnknown = !why.isEmpty();
    position_ = unusable ? Position::UnusableUnknown : positionUnknown ? Position::Unknown : Position::Known;
    if (positionUnknown || overwritten)
        storedRows_ = db_->rowCount().value_or(0);
    if (positionUnknown) {
        if (unknownReportedFor_ != cursor_) {
            unknownReportedFor_ = cursor_;
            news_->resent = storedRows_;
            news_->unknownWhy = why;
            qCDebug(lcMqtt) << "position unknown:" << why;
        }
        return Start::WholeRing;
    }
    if (overwritten) {
        if (lostReportedFor_ != cursor_) {
            lostReportedFor_ = cursor_;
            news_->lost += overwrittenSamples(cursor_.id, lastId_.value_or(0));
            qCDebug(lcMqtt) << "cursor" << cursor_.id << "overwritten; sending the whole ring";
        }
        return Start::WholeRing;
    }
    return Start::FromCursor;
}

void OutboxReader::beginRun()
{
    queue_.clear();
    inFlight_.clear();
    readPos_ = cursor_.id;
    remaining_ = 0;
    run_ = Run::FromCursor;
    liveId_ = 0;
    if (!db_ || !db_->isOpen() || position_ == Position::NotRead)
        return; // nothing known yet; the run begins once the database is read
    lastId_.reset();
    refreshLastId();
    if (!lastId_)
        return;
    if (assessCursor() == Start::FromCursor) {
        remaining_ = ringDistance(cursor_.id, *lastId_);
        return;
    }
    // The whole ring, oldest first: from the id after the newest round to the newest.
    run_ = Run::WholeRing;
    readPos_ = *lastId_;
    remaining_ = kSampleRingSize;
    ringRowsLeft_ = storedRows_;
}

bool OutboxReader::fillQueue()
{
    const int32_t n = std::min(remaining_, kReadChunk);
    const int32_t end = ringAdvance(readPos_, n);
    QList<QVariantList> rows;
    if (!db_->readWindow(end, n, &rows))
        return false;
    // In the order of the ring's ids from the read position, never of the
    // moments: a clock set back or forth changes nothing.
    const int32_t from = readPos_;
    std::sort(rows.begin(), rows.end(), [from](const QVariantList& a, const QVariantList& b) {
        return ringDistance(from, a.value(0).toInt()) < ringDistance(from, b.value(0).toInt());
    });
    int32_t found = 0;
    int32_t previous = -1;
    for (QVariantList& row : rows) {
        const int32_t id = row.value(0).toInt();
        if (id == previous)
            continue; // a second row of one id (never written by this system)
        previous = id;
        ++found;
        Sample p;
        p.sample.id = id;
        p.sample.date = row.value(1).toDouble();
        p.sample.time = row.value(2).toDouble();
        p.live = id == liveId_ && lastId_ == id;
        p.row = std::move(row);
        queue_.push_back(std::move(p));
    }
    // Between a known cursor and the newest sample every id should hold a
    // row; one that does not (its write failed on the ring's first lap) is
    // counted. In a whole-ring run the ids not yet used are no news.
    if (run_ != Run::WholeRing && found < n) {
        news_->missing += n - found;
        qCDebug(lcMqtt) << n - found << "ids without a stored row up to" << end;
    }
    if (run_ == Run::WholeRing)
        ringRowsLeft_ = std::max<int64_t>(0, ringRowsLeft_ - found);
    readPos_ = end;
    remaining_ -= n;
    return true;
}

const OutboxReader::Sample* OutboxReader::front(Clock::time_point now)
{
    if (!sending() || !isOpen() || int(inFlight_.size()) >= s_.maxInFlight)
        return nullptr;
    while (queue_.empty()) {
        if (remaining_ <= 0 || now < readBlockedUntil_)
            return nullptr;
        if (!fillQueue()) {
            readBlockedUntil_ = now + Ms(kReadRetryMs); // a locked or failing file: not in a tight loop
            return nullptr;
        }
    }
    return &queue_.front();
}

void OutboxReader::sent(int mid)
{
    if (queue_.empty())
        return;
    InFlight f;
    f.mid = mid;
    f.sample = queue_.front().sample;
    inFlight_.push_back(f);
    queue_.pop_front();
}

bool OutboxReader::acknowledged(int mid)
{
    bool found = false;
    for (InFlight& f : inFlight_) {
        if (f.mid == mid) {
            f.acked = true;
            found = true;
            break;
        }
    }
    while (!inFlight_.empty() && inFlight_.front().acked) {
        cursor_ = inFlight_.front().sample;
        cursorMoved();
        position_ = Position::Known; // an acknowledged sample: the position is known again
        inFlight_.pop_front();
    }
    return found;
}

void OutboxReader::saveCursor(bool force, Clock::time_point now)
{
    const bool due = saving_ == Saving::Moved || saving_ == Saving::MovedSinceFailure;
    if (!due || (!force && now - lastCursorSave_ < Ms(s_.cursorSaveIntervalMs)))
        return;
    QString error;
    if (writeOutboxCursor(cursorPath_, cursor_, &error)) {
        saving_ = Saving::InStep;
    } else {
        if (saving_ == Saving::Moved)
            qCWarning(lcMqtt) << error; // said once; the cursor is kept in memory meanwhile
        saving_ = Saving::Failed;
    }
    lastCursorSave_ = now;
}

int64_t OutboxReader::backlog(bool connected) const
{
    if (connected)
        return (run_ == Run::WholeRing ? std::min<int64_t>(remaining_, ringRowsLeft_) : int64_t(remaining_)) +
               int64_t(queue_.size());
    if (!lastId_ || position_ == Position::NotRead)
        return 0;
    if (position_ == Position::Unknown || position_ == Position::UnusableUnknown)
        return storedRows_;
    return ringDistance(cursor_.id, *lastId_);
}

OutboxReader::Clock::time_point OutboxReader::nextDeadline() const
{
    Clock::time_point next = isOpen() ? nextPoll_ : dbRetryAt_;
    if (saving_ == Saving::Moved || saving_ == Saving::MovedSinceFailure)
        next = std::min(next, lastCursorSave_ + Ms(s_.cursorSaveIntervalMs));
    if (sending() && isOpen() && int(inFlight_.size()) < s_.maxInFlight) {
        if (!queue_.empty())
            next = Clock::time_point::min();
        else if (remaining_ > 0)
            next = std::min(next, readBlockedUntil_);
    }
    return next;
}
