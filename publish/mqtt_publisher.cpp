// SPDX-License-Identifier: MIT
#include "publish/mqtt_publisher.h"

#include <QMetaObject>
#include <QSysInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mosquitto.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "publish/mqtt_connection.h"
#include "publish/mqtt_messages.h"
#include "publish/mqtt_reporter.h"
#include "publish/outbox.h"
#include "publish/outbox_reader.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Messages handed to the library in one turn of the loop, so that
// acknowledgements are read in between.
constexpr int kPublishTurn = 256;
// The loop wakes at least this often, whatever the parts say.
constexpr int64_t kLongestSleepMs = 60000;

std::once_flag libraryInit;

int64_t msUntil(Steady::time_point t, Steady::time_point now)
{
    return std::max<int64_t>(0, std::chrono::duration_cast<Ms>(t - now).count());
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

// The publisher's thread: its parts (the connection, the outbox, the other
// messages, the reporter) and the loop that waits for the earliest of their
// next deadlines, the socket or a wake-up.
class MqttWorker {
public:
    MqttWorker(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> shared);
    void run();

private:
    void pump(Steady::time_point now);
    void updateCondition();
    MqttConnection::Events connectionEvents();

    MqttSettings s_;
    std::shared_ptr<MqttPublisher::Shared> shared_;
    ConditionReporter reporter_;
    OutboxReader outbox_;
    MqttConnection connection_;
    StateMessages messages_;
    bool stopping_ = false;
};

namespace {
// Unique per process, so that a second program publishing elsewhere is not
// thrown off the broker by this one.
QByteArray clientIdFor(const MqttSettings& s)
{
    QByteArray id = QStringLiteral("vx7310-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid()).toUtf8();
    if (!s.meterName.isEmpty())
        id += '-' + s.meterName.toUtf8();
    return id;
}

MqttSettings completed(MqttSettings s)
{
    if (s.cursorPath.isEmpty())
        s.cursorPath = outboxCursorPath(s.databasePath);
    return s;
}
} // namespace

MqttWorker::MqttWorker(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> shared)
    : s_(completed(std::move(settings))), shared_(std::move(shared)),
      reporter_(s_.backlogReportMs,
                [this](const MqttCondition& c, bool conditionDue, int64_t count, bool backlogDue) {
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
                }),
      outbox_(s_, &reporter_.condition()),
      connection_(s_, clientIdFor(s_), s_.target.topic(QStringLiteral("status")).toUtf8(), connectionEvents()),
      messages_(s_, connection_)
{
    reporter_.condition().broker = s_.target.brokerText();
}

MqttConnection::Events MqttWorker::connectionEvents()
{
    MqttConnection::Events e;
    e.connected = [this] {
        messages_.connected();
        outbox_.connectionStarted();
    };
    e.published = [this](int mid) { outbox_.acknowledged(mid); };
    e.message = [this](const QByteArray& topic, const QByteArray& payload) { messages_.received(topic, payload); };
    e.ended = [this] { outbox_.connectionEnded(Steady::now()); };
    return e;
}

void MqttWorker::updateCondition()
{
    using S = MqttCondition::State;
    MqttCondition& c = reporter_.condition();
    if (stopping_ && connection_.finished()) {
        c.state = S::Stopped;
        c.failure = MqttCondition::Failure::None;
        c.detail.clear();
    } else if (connection_.state() == MqttConnection::State::Connected ||
               connection_.state() == MqttConnection::State::Stopping) {
        c.state = S::Connected;
        c.failure = MqttCondition::Failure::None;
        c.detail.clear();
    } else if (connection_.failure() != MqttCondition::Failure::None) {
        c.state = S::CannotConnect;
        c.failure = connection_.failure();
        c.detail = connection_.detail();
    } else if (connection_.tried()) {
        c.state = S::Connecting;
    }
}

void MqttWorker::pump(Steady::time_point now)
{
    messages_.pump();
    for (int turn = 0; turn < kPublishTurn; ++turn) {
        const OutboxReader::Sample* p = outbox_.front(now);
        if (!p)
            return;
        const QByteArray payload = samplePayload(p->row);
        int mid = 0;
        if (!connection_.publish(messages_.sampleTopic(), payload, false, &mid))
            return; // the connection is going; the loop finds out why
        if (p->live)
            messages_.publishLive(payload);
        outbox_.sent(mid);
    }
}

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
                messages_.setState(*shared_->state);
        }

        // The database: opened when it can be, looked at on a notice or a poll.
        outbox_.look(now, notified, connection_.isConnected());

        // The end: "offline" first, while the connection lasts.
        if (stopRequested && !stopping_) {
            stopping_ = true;
            connection_.stop(messages_.publishOffline(), now + Ms(s_.stopTimeoutMs));
        }
        connection_.tick(now);
        if (stopping_ && connection_.finished()) {
            outbox_.saveCursor(true, now);
            updateCondition();
            reporter_.report(outbox_.backlog(false), now);
            break;
        }
        if (connection_.isConnected() && !stopping_)
            pump(now);
        outbox_.saveCursor(false, now);
        updateCondition();
        reporter_.report(outbox_.backlog(connection_.isConnected()), now);

        // Sleep until the socket, a wake-up or the earliest next deadline of the parts.
        const Steady::time_point later = Steady::now();
        const Steady::time_point next =
            std::min({outbox_.nextDeadline(), connection_.nextDeadline(), reporter_.nextDeadline()});
        const int timeout = next <= later ? 0 : int(std::min<int64_t>(msUntil(next, later), kLongestSleepMs));

        pollfd fds[2] = {{shared_->wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (connection_.socket() >= 0) {
            fds[1].fd = connection_.socket();
            fds[1].events = connection_.socketEvents();
            count = 2;
        }
        ::poll(fds, count, timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            if (::read(shared_->wakeFd, &value, sizeof value) < 0) {
                // Nothing to read: another turn took it.
            }
        }
        connection_.afterWait(count == 2 ? fds[1].revents : 0);
    }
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
