// SPDX-License-Identifier: MIT
#include "publish/mqtt_publisher.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mosquitto.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/numtext.h"
#include "logging/sample_db.h"
#include "publish/mqtt_log.h"
#include "publish/mqtt_tls.h"
#include "publish/outbox.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Rows read from the database in one statement.
constexpr int32_t kReadChunk = 500;
// Messages handed to the library in one turn of the loop, so that
// acknowledgements are read in between.
constexpr int kPublishTurn = 256;
// A cursor's moment this far (in days) past the clock is not believed.
constexpr double kClockSlackDays = 60.0 / 86400.0;
// An unusable database is tried again this often.
constexpr int kDatabaseRetryMs = 5000;
// A read of the backlog that failed (the file busy) is tried again after this long.
constexpr int kReadRetryMs = 200;

std::once_flag libraryInit;

int64_t msUntil(Steady::time_point t, Steady::time_point now)
{
    return std::max<int64_t>(0, std::chrono::duration_cast<Ms>(t - now).count());
}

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

// State shared by the caller's side and the worker.
struct MqttPublisher::Shared {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool stopRequested = false;
    bool notified = false;
    bool finished = false;
    std::optional<MqttDeviceState> state;
    MqttPublisher* owner = nullptr; // null once the publisher is gone
    int wakeFd = -1;                // eventfd: wakes the worker's poll

    Shared() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    void wake() const
    {
        const uint64_t one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) {
            // Full counter: the worker is awake anyway.
        }
    }
};

// The publisher's thread: the broker connection, the database reads, the cursor.
class MqttWorker {
public:
    MqttWorker(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> shared);
    void run();

private:
    struct InFlight {
        int mid = 0;
        OutboxCursor sample;
        bool acked = false;
    };
    struct Pending {
        QVariantList row;
        OutboxCursor sample;
    };

    // Connection.
    void startAttempt(Steady::time_point now);
    void endAttempt(MqttCondition::Failure failure, const QString& detail, Steady::time_point now);
    void classifyAndEnd(int rc, int err, Steady::time_point now);
    QString tlsDetail() const;
    void onConnack(int rc);
    void onPublished(int mid);
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid);

    // Outbox.
    enum class Start { FromCursor, WholeRing };
    bool databaseReady(Steady::time_point now);
    void loadCursor();
    std::optional<QVariantList> readRow(int32_t id);
    void refreshLastId();
    Start assessCursor();
    void beginRun();
    bool fillQueue();
    void pump();
    void saveCursor(bool force, Steady::time_point now);
    int64_t backlog() const;

    // Reports.
    void report(Steady::time_point now);

    static void onConnectCallback(mosquitto*, void* self, int rc) { static_cast<MqttWorker*>(self)->onConnack(rc); }
    static void onPublishCallback(mosquitto*, void* self, int mid) { static_cast<MqttWorker*>(self)->onPublished(mid); }
    static void onLogCallback(mosquitto*, void* self, int level, const char* text);

    MqttSettings s_;
    std::shared_ptr<MqttPublisher::Shared> shared_;
    QByteArray host_, user_, password_, caFile_, clientId_;
    QByteArray sampleTopic_, stateTopic_, statusTopic_;

    mosquitto* mosq_ = nullptr;
    bool connected_ = false;
    bool runPending_ = false; // connected; the outbox run is still to begin
    int connackRc_ = -1;
    int connectErrno_ = 0;      // errno after mosquitto_connect_async
    QString libraryError_;      // the library's last error message (TLS details)
    TlsVerifyRecord tlsVerify_; // what the certificate check of this attempt found
    Steady::time_point attemptDeadline_{};
    Steady::time_point nextAttempt_{};
    int retryDelayMs_ = 0;

    // Stop.
    bool stopping_ = false;
    int offlineMid_ = -1;
    bool offlineAcked_ = false;
    Steady::time_point stopDeadline_{};

    // State message.
    std::optional<MqttDeviceState> wantedState_;
    std::optional<MqttDeviceState> sentState_;

    // Database and outbox.
    std::unique_ptr<SampleDb> db_;
    Steady::time_point dbRetryAt_{};
    Steady::time_point nextPoll_{};
    Steady::time_point readBlockedUntil_{};
    bool cursorLoaded_ = false;
    bool cursorAssessed_ = false;   // told at start what the cursor is worth
    bool cursorUnreadable_ = false; // a cursor file is there but cannot be used
    QString unreadableWhy_;         //
    OutboxCursor cursor_;
    bool cursorDirty_ = false;
    bool cursorWriteFailed_ = false;
    Steady::time_point lastCursorSave_{};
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
    std::deque<Pending> queue_;
    std::deque<InFlight> inFlight_;

    MqttCondition condition_;
    MqttCondition reported_;
    bool reportedOnce_ = false;
    int64_t reportedBacklog_ = -1;
    Steady::time_point lastBacklogReport_{};
};

MqttWorker::MqttWorker(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> shared)
    : s_(std::move(settings)), shared_(std::move(shared))
{
    host_ = s_.target.host.toUtf8();
    user_ = s_.target.user.toUtf8();
    if (s_.password)
        password_ = s_.password->toUtf8();
    caFile_ = QFileInfo(s_.caFile).absoluteFilePath().toLocal8Bit();
    // Unique per process, so that a second program publishing elsewhere is
    // not thrown off the broker by this one.
    clientId_ = QStringLiteral("vx7310-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid()).toUtf8();
    const QString meter = s_.meterName.isEmpty() ? QString() : s_.meterName + QLatin1Char('/');
    if (!meter.isEmpty())
        clientId_ += '-' + s_.meterName.toUtf8();
    sampleTopic_ = s_.target.topic(meter + QStringLiteral("sample")).toUtf8();
    stateTopic_ = s_.target.topic(meter + QStringLiteral("state")).toUtf8();
    statusTopic_ = s_.target.topic(QStringLiteral("status")).toUtf8();
    if (s_.cursorPath.isEmpty())
        s_.cursorPath = outboxCursorPath(s_.databasePath);
    retryDelayMs_ = s_.retryMinMs;
    condition_.broker = s_.target.brokerText();
}

void MqttWorker::onLogCallback(mosquitto*, void* self, int level, const char* text)
{
    qCDebug(lcMqtt) << "library:" << text;
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) {
        QString t = QString::fromUtf8(text);
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> the last part.
        if (t.startsWith(QLatin1String("OpenSSL Error")))
            t = t.section(QLatin1Char(':'), -1).trimmed();
        static_cast<MqttWorker*>(self)->libraryError_ = t;
    }
}

// ---------------------------------------------------------------- connection

void MqttWorker::startAttempt(Steady::time_point now)
{
    connackRc_ = -1;
    libraryError_.clear();
    // A new client for every attempt: nothing of an earlier connection is
    // sent again behind the outbox's back; the cursor says where to go on.
    mosq_ = mosquitto_new(clientId_.constData(), true, this);
    if (!mosq_) {
        endAttempt(MqttCondition::Failure::Other, QStringLiteral("cannot make a client"), now);
        return;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq_, unsigned(s_.maxInFlight) + 4);
    mosquitto_connect_callback_set(mosq_, &MqttWorker::onConnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttWorker::onPublishCallback);
    mosquitto_log_callback_set(mosq_, &MqttWorker::onLogCallback);
    mosquitto_will_set(mosq_, statusTopic_.constData(), int(std::strlen(kStatusOffline)), kStatusOffline, 1, true);
    if (!user_.isEmpty())
        mosquitto_username_pw_set(mosq_, user_.constData(), s_.password ? password_.constData() : nullptr);
    if (s_.target.tls) {
        // Our own TLS context, so that the certificate check's own finding
        // (expired, wrong name, unknown authority) can be told.
        tlsVerify_ = TlsVerifyRecord{};
        QString problem;
        void* context = makeTlsClientContext(s_.target.host, s_.caFile, &tlsVerify_, &problem);
        int rc = context ? mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, context) : MOSQ_ERR_TLS;
        if (rc == MOSQ_ERR_SUCCESS) // as it is: the library's defaults would replace the check
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        freeTlsClientContext(context); // the client holds its own reference
        if (rc != MOSQ_ERR_SUCCESS) {
            endAttempt(MqttCondition::Failure::Tls,
                       problem.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc)) : problem, now);
            return;
        }
    }
    attemptDeadline_ = now + Ms(s_.connectTimeoutMs);
    if (condition_.state == MqttCondition::State::Starting)
        condition_.state = MqttCondition::State::Connecting;
    qCDebug(lcMqtt) << "connecting to" << s_.target.brokerText();
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, host_.constData(), s_.target.port, s_.keepAliveSeconds);
    const int err = errno;
    // With TLS the library may take a refused connection for a handshake to
    // go on with; what connect() said is kept for when the socket hangs up.
    connectErrno_ = err;
    if (rc != MOSQ_ERR_SUCCESS)
        classifyAndEnd(rc, err, now);
}

QString MqttWorker::tlsDetail() const
{
    const QString found = describeTlsVerifyFailure(tlsVerify_, s_.target.host, s_.caFile);
    return found.isEmpty() ? libraryError_ : found;
}

void MqttWorker::classifyAndEnd(int rc, int err, Steady::time_point now)
{
    using F = MqttCondition::Failure;
    // A certificate the check refused, whatever the library made of it.
    if (!connected_ && s_.target.tls && tlsVerify_.error != 0) {
        endAttempt(F::Tls, tlsDetail(), now);
        return;
    }
    const QString errText = QString::fromLocal8Bit(std::strerror(err));
    switch (rc) {
    case MOSQ_ERR_EAI:
        endAttempt(F::UnknownHost, QString(), now);
        return;
    case MOSQ_ERR_ERRNO:
        if (err == ECONNREFUSED)
            endAttempt(F::Refused, QString(), now);
        else if (err == ENETUNREACH || err == EHOSTUNREACH || err == ENETDOWN)
            endAttempt(F::Unreachable, errText, now);
        else if (err == ETIMEDOUT)
            endAttempt(connected_ ? F::ConnectionLost : F::NoAnswer, errText, now);
        else if (err == ECONNRESET || err == EPIPE)
            endAttempt(connected_ ? F::ConnectionLost : F::Other, QStringLiteral("connection closed by the broker"),
                       now);
        else
            endAttempt(connected_ ? F::ConnectionLost : F::Other, errText, now);
        return;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        endAttempt(F::Tls, tlsDetail(), now);
        return;
    case MOSQ_ERR_CONN_REFUSED:
    case MOSQ_ERR_AUTH:
        if (connackRc_ == 4 || (connackRc_ == 5 && !user_.isEmpty()))
            endAttempt(F::BadCredentials, QString(), now);
        else if (connackRc_ == 5)
            endAttempt(F::NotAuthorised, QString(), now);
        else
            endAttempt(F::Other, QString::fromUtf8(mosquitto_connack_string(connackRc_)), now);
        return;
    default:
        if (connected_)
            endAttempt(F::ConnectionLost, QString(), now);
        else if (s_.target.tls && (tlsVerify_.error != 0 || !libraryError_.isEmpty()))
            endAttempt(F::Tls, tlsDetail(), now);
        else
            endAttempt(F::Other,
                       rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN
                           ? QStringLiteral("connection closed by the broker")
                           : QString::fromUtf8(mosquitto_strerror(rc)),
                       now);
        return;
    }
}

void MqttWorker::endAttempt(MqttCondition::Failure failure, const QString& detail, Steady::time_point now)
{
    qCDebug(lcMqtt) << "attempt ended:" << int(failure) << detail;
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_ = false;
    runPending_ = false;
    inFlight_.clear();
    queue_.clear();
    remaining_ = 0;
    saveCursor(true, now);
    nextAttempt_ = now + Ms(retryDelayMs_);
    retryDelayMs_ = std::min(retryDelayMs_ * 2, s_.retryMaxMs);
    condition_.state = MqttCondition::State::CannotConnect;
    condition_.failure = failure;
    condition_.detail = detail;
}

void MqttWorker::onConnack(int rc)
{
    connackRc_ = rc;
    if (rc != 0)
        return; // the library ends the connection; the loop's result says so
    connected_ = true;
    retryDelayMs_ = s_.retryMinMs;
    condition_.state = MqttCondition::State::Connected;
    condition_.failure = MqttCondition::Failure::None;
    condition_.detail.clear();
    qCDebug(lcMqtt) << "connected to" << s_.target.brokerText();
    int mid = 0;
    publish(statusTopic_, QByteArray(kStatusOnline), true, &mid);
    sentState_.reset();
    runPending_ = true;
}

bool MqttWorker::publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid)
{
    const int rc =
        mosquitto_publish(mosq_, mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        qCDebug(lcMqtt) << "publish failed:" << mosquitto_strerror(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttWorker::onPublished(int mid)
{
    if (mid == offlineMid_) {
        offlineAcked_ = true;
        return;
    }
    // Acknowledgements come in order; an out-of-order one is marked and
    // counted once the ones before it have come.
    for (InFlight& f : inFlight_) {
        if (f.mid == mid) {
            f.acked = true;
            break;
        }
    }
    while (!inFlight_.empty() && inFlight_.front().acked) {
        cursor_ = inFlight_.front().sample;
        cursorDirty_ = true;
        cursorUnreadable_ = false; // an acknowledged sample: the position is known again
        positionUnknown_ = false;
        inFlight_.pop_front();
    }
}

// ---------------------------------------------------------------- outbox

bool MqttWorker::databaseReady(Steady::time_point now)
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
    lastIdKnown_ = false;
    if (connected_)
        runPending_ = true; // another file (or the same one again): the run starts afresh from the cursor
    return true;
}

std::optional<QVariantList> MqttWorker::readRow(int32_t id)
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

void MqttWorker::loadCursor()
{
    removeStaleCursorTemporaries(s_.cursorPath);
    QString error;
    if (const auto c = readOutboxCursor(s_.cursorPath, &error)) {
        cursor_ = *c;
        cursorLoaded_ = true;
        return;
    }
    if (!error.isEmpty()) {
        // A cursor file that is there but cannot be used: where the broker
        // stands is unknown, so the whole ring goes out (assessCursor).
        cursorUnreadable_ = true;
        unreadableWhy_ = error;
        cursor_ = OutboxCursor{};
        cursorLoaded_ = true;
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
    condition_.unsent = db_->rowCount().value_or(0);
    cursorLoaded_ = true;
    cursorDirty_ = true;
    saveCursor(true, Steady::now());
}

void MqttWorker::refreshLastId()
{
    const auto last = db_->readLastSampleId();
    if (!last || *last < 0 || *last > kSampleRingSize)
        return;
    if (lastIdKnown_ && connected_ && *last != lastId_) {
        const int32_t added = ringDistance(lastId_, *last);
        const int64_t unread = int64_t(remaining_) + added;
        ringRowsLeft_ += added;
        if (unread > kSampleRingSize) {
            // The logger went round past the place still to be read: what it
            // overwrote there is gone. The oldest stored sample follows the newest.
            condition_.lost += unread - kSampleRingSize;
            qCDebug(lcMqtt) << unread - kSampleRingSize << "unread samples overwritten while sending";
            readPos_ = *last;
            remaining_ = kSampleRingSize;
        } else {
            remaining_ = int32_t(unread);
        }
    }
    lastId_ = *last;
    lastIdKnown_ = true;
}

// Whether the cursor tells where the broker stands. It does when the sample
// it names is stored under its id with its very moment (also when the clock
// has gone back or forth since: the ids, not the moments, say what is newer).
// Otherwise the position is unknown and the whole ring goes out, oldest
// first: an unreadable file, an id that is not stored, a moment later than
// the newest stored sample or the clock. A sample of its own id that is newer
// than the cursor's means the ring went round: those overwritten are counted.
MqttWorker::Start MqttWorker::assessCursor()
{
    QString why;
    bool overwritten = false;
    std::optional<QVariantList> row;
    if (cursorUnreadable_) {
        why = unreadableWhy_;
    } else if (cursor_.id != 0) {
        row = readRow(cursor_.id);
        const bool momentKnown = cursor_.date != 0 || cursor_.time != 0;
        const double cursorMoment = cursor_.date + cursor_.time;
        const QDateTime clock = appClock().now();
        const double clockMoment = dateSerial(clock.date()) + dayFraction(clock.time());
        const auto newest = readRow(lastId_);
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
    positionUnknown_ = !why.isEmpty();
    if (positionUnknown_ || overwritten)
        storedRows_ = db_->rowCount().value_or(0);
    if (positionUnknown_) {
        if (unknownReportedFor_ != cursor_) {
            unknownReportedFor_ = cursor_;
            condition_.resent = storedRows_;
            condition_.unknownWhy = why;
            qCDebug(lcMqtt) << "position unknown:" << why;
        }
        return Start::WholeRing;
    }
    if (overwritten) {
        if (lostReportedFor_ != cursor_) {
            lostReportedFor_ = cursor_;
            condition_.lost += overwrittenSamples(cursor_.id, lastId_);
            qCDebug(lcMqtt) << "cursor" << cursor_.id << "overwritten; sending the whole ring";
        }
        return Start::WholeRing;
    }
    return Start::FromCursor;
}

void MqttWorker::beginRun()
{
    queue_.clear();
    inFlight_.clear();
    readPos_ = cursor_.id;
    remaining_ = 0;
    wholeRing_ = false;
    if (!db_ || !db_->isOpen() || !cursorLoaded_)
        return; // nothing known yet; the run begins once the database is read
    lastIdKnown_ = false;
    refreshLastId();
    if (!lastIdKnown_)
        return;
    if (assessCursor() == Start::FromCursor) {
        remaining_ = ringDistance(cursor_.id, lastId_);
        return;
    }
    // The whole ring, oldest first: from the id after the newest round to the newest.
    wholeRing_ = true;
    readPos_ = lastId_;
    remaining_ = kSampleRingSize;
    ringRowsLeft_ = storedRows_;
}

bool MqttWorker::fillQueue()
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
        Pending p;
        p.sample.id = id;
        p.sample.date = row.value(1).toDouble();
        p.sample.time = row.value(2).toDouble();
        p.row = std::move(row);
        queue_.push_back(std::move(p));
    }
    // Between a known cursor and the newest sample every id should hold a
    // row; one that does not (its write failed on the ring's first lap) is
    // counted. In a whole-ring run the ids not yet used are no news.
    if (!wholeRing_ && found < n) {
        condition_.missing += n - found;
        qCDebug(lcMqtt) << n - found << "ids without a stored row up to" << end;
    }
    if (wholeRing_)
        ringRowsLeft_ = std::max<int64_t>(0, ringRowsLeft_ - found);
    readPos_ = end;
    remaining_ -= n;
    return true;
}

void MqttWorker::pump()
{
    if (wantedState_ && wantedState_ != sentState_) {
        int mid = 0;
        if (publish(stateTopic_, statePayload(*wantedState_), true, &mid))
            sentState_ = wantedState_;
    }
    for (int turn = 0; turn < kPublishTurn && int(inFlight_.size()) < s_.maxInFlight; ++turn) {
        if (queue_.empty()) {
            if (remaining_ <= 0 || Steady::now() < readBlockedUntil_)
                return;
            if (!fillQueue()) {
                readBlockedUntil_ = Steady::now() + Ms(kReadRetryMs); // a locked or failing file: not in a tight loop
                return;
            }
            continue;
        }
        Pending& p = queue_.front();
        InFlight f;
        f.sample = p.sample;
        if (!publish(sampleTopic_, samplePayload(p.row), false, &f.mid))
            return; // the connection is going; the loop finds out why
        inFlight_.push_back(f);
        queue_.pop_front();
    }
}

void MqttWorker::saveCursor(bool force, Steady::time_point now)
{
    if (!cursorDirty_ || (!force && now - lastCursorSave_ < Ms(s_.cursorSaveIntervalMs)))
        return;
    QString error;
    if (writeOutboxCursor(s_.cursorPath, cursor_, &error)) {
        cursorWriteFailed_ = false;
    } else if (!cursorWriteFailed_) {
        cursorWriteFailed_ = true; // said once; the cursor is kept in memory meanwhile
        qCWarning(lcMqtt) << error;
    }
    cursorDirty_ = false;
    lastCursorSave_ = now;
}

int64_t MqttWorker::backlog() const
{
    if (connected_)
        return (wholeRing_ ? std::min<int64_t>(remaining_, ringRowsLeft_) : int64_t(remaining_)) +
               int64_t(queue_.size());
    if (!lastIdKnown_ || !cursorLoaded_)
        return 0;
    if (positionUnknown_)
        return storedRows_;
    return ringDistance(cursor_.id, lastId_);
}

// ---------------------------------------------------------------- reports

void MqttWorker::report(Steady::time_point now)
{
    condition_.backlog = backlog();
    const bool conditionDue = !reportedOnce_ || !condition_.sameReport(reported_);
    const bool backlogDue =
        condition_.backlog != reportedBacklog_ &&
        (condition_.backlog == 0 || conditionDue || now - lastBacklogReport_ >= Ms(s_.backlogReportMs));
    if (!conditionDue && !backlogDue)
        return;
    const MqttCondition c = condition_;
    const int64_t count = condition_.backlog;
    {
        std::lock_guard lock(shared_->mutex);
        if (MqttPublisher* owner = shared_->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, c, count, conditionDue, backlogDue] {
                    if (conditionDue)
                        owner->deliverCondition(c);
                    if (backlogDue)
                        emit owner->backlogChanged(count);
                },
                Qt::QueuedConnection);
        }
    }
    if (conditionDue) {
        reported_ = condition_;
        reportedOnce_ = true;
        // Told once; their passing is no news.
        condition_.clearOutboxNews();
        reported_.clearOutboxNews();
    }
    if (backlogDue) {
        reportedBacklog_ = count;
        lastBacklogReport_ = now;
    }
}

// ---------------------------------------------------------------- loop

void MqttWorker::run()
{
    for (;;) {
        const Steady::time_point now = Steady::now();
        bool notified = false;
        bool stopRequested = false;
        {
            std::lock_guard lock(shared_->mutex);
            notified = shared_->notified;
            shared_->notified = false;
            stopRequested = shared_->stopRequested;
            if (shared_->state)
                wantedState_ = shared_->state;
        }

        // The database: opened when it can be, looked at on a notice or a poll.
        if (databaseReady(now)) {
            if (!cursorLoaded_)
                loadCursor();
            if (notified || now >= nextPoll_ || !lastIdKnown_) {
                refreshLastId();
                nextPoll_ = now + Ms(s_.pollIntervalMs);
            }
            // What the cursor is worth is told at once, broker or not.
            if (cursorLoaded_ && lastIdKnown_ && !cursorAssessed_ && !connected_) {
                cursorAssessed_ = true;
                assessCursor();
            }
            // A run begins once the broker has accepted and the database is read.
            if (connected_ && runPending_ && cursorLoaded_) {
                runPending_ = false;
                beginRun();
            }
        }

        // The end: "offline" first, while the connection lasts.
        if (stopRequested && !stopping_) {
            stopping_ = true;
            stopDeadline_ = now + Ms(s_.stopTimeoutMs);
            if (connected_ && !publish(statusTopic_, QByteArray(kStatusOffline), true, &offlineMid_))
                offlineMid_ = -1;
        }
        if (stopping_ && (!connected_ || offlineAcked_ || offlineMid_ < 0 || now >= stopDeadline_)) {
            if (mosq_) {
                if (connected_)
                    mosquitto_disconnect(mosq_);
                mosquitto_destroy(mosq_);
                mosq_ = nullptr;
            }
            connected_ = false;
            saveCursor(true, now);
            condition_.state = MqttCondition::State::Stopped;
            condition_.failure = MqttCondition::Failure::None;
            condition_.detail.clear();
            report(now);
            break;
        }

        if (!mosq_ && !stopping_ && now >= nextAttempt_)
            startAttempt(now);
        if (mosq_ && !connected_ && now >= attemptDeadline_)
            endAttempt(MqttCondition::Failure::NoAnswer, QString(), now);
        if (connected_ && !stopping_ && db_ && db_->isOpen())
            pump();
        saveCursor(false, now);
        report(now);

        // Sleep until the socket, a wake-up or the next timed job.
        const Steady::time_point later = Steady::now();
        int64_t timeout = msUntil(nextPoll_, later);
        if (mosq_)
            timeout = std::min<int64_t>(timeout, 1000); // keep-alive
        else if (!stopping_)
            timeout = std::min(timeout, msUntil(nextAttempt_, later));
        if (mosq_ && !connected_)
            timeout = std::min(timeout, msUntil(attemptDeadline_, later));
        if (stopping_)
            timeout = std::min(timeout, msUntil(stopDeadline_, later));
        if (cursorDirty_)
            timeout = std::min(timeout, msUntil(lastCursorSave_ + Ms(s_.cursorSaveIntervalMs), later));
        if (condition_.backlog != reportedBacklog_)
            timeout = std::min(timeout, msUntil(lastBacklogReport_ + Ms(s_.backlogReportMs), later));
        if (connected_ && (!queue_.empty() || remaining_ > 0) && int(inFlight_.size()) < s_.maxInFlight)
            timeout = queue_.empty() ? std::min(timeout, msUntil(readBlockedUntil_, later)) : 0;
        if (!db_ || !db_->isOpen())
            timeout = std::min(timeout, msUntil(dbRetryAt_, later));

        pollfd fds[2] = {{shared_->wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (mosq_ && mosquitto_socket(mosq_) >= 0) {
            fds[1].fd = mosquitto_socket(mosq_);
            fds[1].events = short(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0));
            count = 2;
        }
        ::poll(fds, count, int(std::max<int64_t>(timeout, 0)));
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            if (::read(shared_->wakeFd, &value, sizeof value) < 0) {
                // Nothing to read: another turn took it.
            }
        }
        if (mosq_) {
            errno = 0;
            const int rc = mosquitto_loop(mosq_, 0, 1);
            const int err = errno;
            if (rc != MOSQ_ERR_SUCCESS) {
                qCDebug(lcMqtt) << "loop:" << rc << std::strerror(err);
                classifyAndEnd(rc, err, Steady::now());
            } else if (mosq_ && !connected_ && fds[1].fd >= 0 && (fds[1].revents & (POLLERR | POLLHUP))) {
                // The socket hung up before the broker accepted, and the
                // library has not noticed (a refused port under TLS): the
                // socket, or connect() before, says why.
                int failure = 0;
                socklen_t size = sizeof failure;
                if (::getsockopt(fds[1].fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure == 0)
                    failure = connectErrno_ == ECONNREFUSED || connectErrno_ == ENETUNREACH ||
                                      connectErrno_ == EHOSTUNREACH || connectErrno_ == ETIMEDOUT
                                  ? connectErrno_
                                  : ECONNRESET;
                classifyAndEnd(MOSQ_ERR_ERRNO, failure, Steady::now());
            }
        }
    }
    db_.reset(); // the connection belongs to this thread
}

// ---------------------------------------------------------------- publisher

MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), shared_(std::make_shared<Shared>())
{
    qRegisterMetaType<MqttCondition>();
    condition_.broker = settings_.target.brokerText();
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
}

MqttPublisher::~MqttPublisher()
{
    if (thread_.joinable()) {
        stop();
        const bool ended = waitStopped(settings_.stopTimeoutMs + 1000);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->owner = nullptr;
        }
        if (ended)
            thread_.join();
        else
            thread_.detach(); // it holds its own share of the state
    }
}

void MqttPublisher::start()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = this;
    }
    auto worker = std::make_shared<MqttWorker>(settings_, shared_);
    std::shared_ptr<Shared> shared = shared_;
    thread_ = std::thread([worker, shared] {
        worker->run();
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->finishedChanged.notify_all();
        if (MqttPublisher* owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner] { emit owner->stopped(); }, Qt::QueuedConnection);
    });
}

void MqttPublisher::stop()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stopRequested = true;
    shared_->wake();
}

bool MqttPublisher::waitStopped(int msecs)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->finishedChanged.wait_for(lock, Ms(msecs), [this] { return shared_->finished; });
}

void MqttPublisher::sampleStored()
{
    std::lock_guard lock(shared_->mutex);
    shared_->notified = true;
    shared_->wake();
}

void MqttPublisher::setState(const MqttDeviceState& state)
{
    std::lock_guard lock(shared_->mutex);
    shared_->state = state;
    shared_->wake();
}

void MqttPublisher::deliverCondition(const MqttCondition& c)
{
    condition_ = c;
    emit conditionChanged(c);
}
