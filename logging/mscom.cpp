// SPDX-License-Identifier: MIT
#include "logging/mscom.h"

#include "core/logger_words.h"

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "core/status_board.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <limits>

mscom::mscom(MeterTables& readings, const QString& databasePath, StatusSink status, QObject* parent)
    : QObject(parent), path_(databasePath), status_(std::move(status)), s_(readings),
      // The owner in the database's log lines: with several meters on a line,
      // the file says whose logger it is.
      db_(std::make_unique<SampleDb>(QStringLiteral("logger ") + QFileInfo(databasePath).fileName()))
{
    db_->open(path_);
    postHealth();
    // A restart within the second of the newest stored sample waits for the
    // next second: two rows never carry the same moment.
    MeterTables& s = s_;
    if (s.LastSampleDate == 0.0 && s.LastSampleTime == 0.0 && databaseWorking()) {
        QList<QVariantList> rows;
        if (const auto last = db_->readLastSampleId();
            last && *last >= 1 && *last <= kSampleRingSize && db_->readWindow(*last, 1, &rows) && !rows.isEmpty()) {
            bool okDate = false;
            bool okTime = false;
            const double date = rows.first().value(1).toDouble(&okDate);
            const double time = rows.first().value(2).toDouble(&okTime);
            if (okDate && okTime && std::isfinite(date) && std::isfinite(time)) {
                s.LastSampleDate = date;
                s.LastSampleTime = time;
            }
        }
    }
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
    // only every retryTicks_ ticks (about 5 s: kRetryTicks of Timer1's, or the
    // count a station's once-a-second ticks set): each try may wait for a
    // lock, and the tick runs on the thread of the windows or of the line.
    ++ticksSinceAttempt_;
    if (db_->isOpen() && db_->health() == SampleDb::Health::Locked) {
        // The connection itself is fine. Retry on a tick that has a sample to
        // store, so that a write lock is tested by a write.
        if (!sampleDue || ticksSinceAttempt_ < retryTicks_)
            return false;
        ticksSinceAttempt_ = 0;
        return true;
    }
    if (ticksSinceAttempt_ < retryTicks_)
        return false;
    ticksSinceAttempt_ = 0;
    db_->open(path_);
    return databaseWorking();
}

void mscom::loggerTick()
{
    // Another program logs the file now: nothing more from this one.
    if (lockLost_)
        return;
    MeterTables& s = s_;

    // One reading of the clock for the whole tick: the date and the time of
    // day of one sample then always belong to the same moment, also at midnight.
    const QDateTime now = appClock().now();
    const bool sampleDue = secondsSinceLastSample(now) >= 1;

    // The last id lives in the file, so a restart goes on from where the ring stood.
    // A sole writer's ticks without a sample leave a working file alone (an
    // unusable one is retried every retryTicks_ ticks all the same).
    const bool look = sampleDue || !soleWriter_ || !databaseWorking();
    // The lock must still cover the file at our path before anything is read
    // from or written to it: another program may have taken a file put in its place.
    if (look && !lockCoversFile())
        return;
    // A sample's read of the ring's end, its row and the ring's pointer go
    // into the file together, in one transaction.
    bool together = false;
    if (look && databaseReady(sampleDue)) {
        together = sampleDue && db_->beginWrite();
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

    // Values only from a read of the quantities since the sample before;
    // otherwise the quantities are missing (stored as null), never repeated.
    const bool measured = s.quantityReads != readsAtLastSample_;
    readsAtLastSample_ = s.quantityReads;
    s.lastSampleMeasured = measured;

    QString storeFailure;
    bool stored = false;
    if (databaseWorking()) {
        std::array<float, 8> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = measured ? s.SampleValues[i] : std::numeric_limits<float>::quiet_NaN();
        stored = db_->storeSample(id, s.LastSampleDate, s.LastSampleTime, values);
        if (!stored)
            storeFailure = db_->healthText(loggerWords_);
    }
    // The id is used up even when the row could not be written.
    if (databaseWorking())
        db_->writeVoid(id, now.date().month());
    if (together && !db_->commitWrite()) {
        // Neither the row nor the pointer is in the file.
        stored = false;
        storeFailure = db_->healthText(loggerWords_);
    }

    if (s.LoggingActive != kFlagClear)
        s.NewSampleFlag = kFlagSet;
    if (!storeFailure.isEmpty() && db_->health() == SampleDb::Health::Ok)
        report(storeFailure, StatusLevel::Error);
    else
        postHealth();
    emit sampleTaken();
    if (stored)
        emit sampleStored(id);
}

bool mscom::lockCoversFile()
{
    if (!lock_)
        return true;
    const QString dbPath = QDir::toNativeSeparators(path_);
    const LoggerLock::Check check = lock_->refresh();
    if (check != LoggerLock::Check::Unlocked)
        unlockedSaid_ = false;
    switch (check) {
    case LoggerLock::Check::Holding:
    case LoggerLock::Check::NotHeld:
        return true;
    case LoggerLock::Check::LockFileRenewed:
        emit notice((loggerWords_ ? loggerWord(LoggerWord::LockFileRenewed)
                                  : QStringLiteral("锁文件被删除或替换，已重新锁定：%1"))
                        .arg(lock_->lockPath()),
                    StatusLevel::Warning);
        return true;
    case LoggerLock::Check::LockFileRefused:
        emit notice((loggerWords_
                         ? loggerWord(LoggerWord::LockFileRefused)
                         : QStringLiteral("锁文件 %1 被换成了别的文件（%2），数据库本身仍由本程序锁定，继续记录"))
                        .arg(lock_->lockPath(), lock_->errorReason()),
                    StatusLevel::Warning);
        return true;
    case LoggerLock::Check::DatabaseRelocked:
        emit notice((loggerWords_ ? loggerWord(LoggerWord::DbRelocked)
                                  : QStringLiteral("数据库文件被删除或替换，已锁定新文件：%1"))
                        .arg(dbPath),
                    StatusLevel::Warning);
        return true;
    case LoggerLock::Check::Unlocked:
        if (!unlockedSaid_)
            emit notice((loggerWords_ ? loggerWord(LoggerWord::DbUnlocked)
                                      : QStringLiteral("数据库文件 %1 无法锁定（%2），暂不记录"))
                            .arg(dbPath, lock_->errorReason()),
                        StatusLevel::Error);
        unlockedSaid_ = true;
        return false;
    case LoggerLock::Check::Lost:
        lockLost_ = true;
        db_->close();
        emit notice((loggerWords_ ? loggerWord(LoggerWord::DbTakenOver)
                                  : QStringLiteral("另一个程序已接管数据库 %1，本程序停止记录"))
                        .arg(dbPath),
                    StatusLevel::Error);
        emit lockTaken();
        return false;
    }
    return true;
}

qint64 mscom::secondsSinceLastSample(const QDateTime& now) const
{
    return elapsedWholeSeconds(dateSerial(now.date()), dayFraction(now.time()), s_.LastSampleDate, s_.LastSampleTime);
}

void mscom::postHealth()
{
    const SampleDb::Health h = db_->health();
    if (h == SampleDb::Health::Ok || h == SampleDb::Health::Closed) {
        report(QString(), StatusLevel::Ok);
        return;
    }
    const auto level = h == SampleDb::Health::Locked ? StatusLevel::Warning : StatusLevel::Error;
    report(db_->healthText(loggerWords_), level);
}
