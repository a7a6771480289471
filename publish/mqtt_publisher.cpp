// SPDX-License-Identifier: MIT
#include "publish/mqtt_publisher.h"

#include <QMetaObject>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "publish/mqtt_client.h"
#include "publish/mqtt_discovery.h"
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

int64_t msUntil(Steady::time_point t, Steady::time_point now)
{
    return std::max<int64_t>(0, std::chrono::duration_cast<Ms>(t - now).count());
}

} // namespace

class MqttHub;

// State shared by the caller's side and the worker, one per publisher.
struct MqttPublisher::Shared {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool stopRequested = false;
    bool notified = false;
    bool finished = false;
    std::optional<MqttDeviceState> state;
    MqttCycleValues cycle;
    MqttPublisher* owner = nullptr; // null once the publisher is gone
    std::shared_ptr<MqttHub> hub;   // the thread that serves it, once started
    void wake() const;
};

// The thread that serves one publisher, or the named meters of one line that
// publish to one broker with one prefix: one connection (and one will on
// PREFIX/status) for all of them. Publishers join it at start(); it ends once
// the last of them has stopped.
class MqttHub : public std::enable_shared_from_this<MqttHub> {
public:
    MqttHub() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~MqttHub()
    {
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach(); // the worker itself lets go of the last share: it is ending
            else
                thread_.join();
        }
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }
    MqttHub(const MqttHub&) = delete;
    MqttHub& operator=(const MqttHub&) = delete;

    // The hub for `settings`: a line's named meters with the same broker,
    // prefix, credentials and discovery share one; any other publisher gets
    // one of its own.
    static std::shared_ptr<MqttHub> forSettings(const MqttSettings& settings);

    void add(const MqttSettings& settings, std::shared_ptr<MqttPublisher::Shared> shared);
    void wake() const
    {
        const uint64_t one = 1;
        if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
            // Full counter: the worker is awake anyway.
        }
    }
    int wakeFd() const { return wakeFd_; }
    // Waits up to `msecs` for the thread to end, unless other publishers
    // still keep it going.
    void waitEnded(int msecs)
    {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return active_ > 0 || threadDone_; });
    }
    // For the worker: a publisher has been served to its end.
    void publisherFinished()
    {
        std::lock_guard lock(mutex_);
        --active_;
    }

    // For the worker: the publishers that joined since the last call; when
    // there are none and `lastCall`, the hub is no longer running (a later
    // add() starts a new worker).
    std::vector<std::pair<MqttSettings, std::shared_ptr<MqttPublisher::Shared>>> takeJoining(bool lastCall);

private:
    std::mutex mutex_;
    std::vector<std::pair<MqttSettings, std::shared_ptr<MqttPublisher::Shared>>> joining_;
    bool running_ = false;
    bool threadDone_ = false; // the thread has left its worker behind
    int active_ = 0;          // publishers added and not yet finished
    std::condition_variable ended_;
    std::thread thread_;
    int wakeFd_ = -1;
};

void MqttPublisher::Shared::wake() const
{
    if (hub)
        hub->wake();
}

namespace {

std::mutex registryMutex;
std::map<QString, std::weak_ptr<MqttHub>>& hubRegistry()
{
    static std::map<QString, std::weak_ptr<MqttHub>> registry;
    return registry;
}

// What publishers must have in common to share a connection.
QString hubKey(const MqttSettings& s)
{
    if (s.meterName.isEmpty())
        return QString();
    const QChar sep(0x1f);
    return QStringList{s.target.brokerText(),
                       s.target.user,
                       s.target.tls ? QStringLiteral("tls") : QString(),
                       s.target.prefix,
                       s.password.value_or(QString()),
                       s.password ? QStringLiteral("p") : QString(),
                       s.caFile,
                       s.discoveryPrefix,
                       s.lineName,
                       s.lineDevice,
                       QString::number(s.keepAliveSeconds),
                       QString::number(s.connectTimeoutMs),
                       QString::number(s.retryMinMs),
                       QString::number(s.retryMaxMs),
                       QString::number(s.refusedRetryMs),
                       QString::number(s.stopTimeoutMs)}
        .join(sep);
}

} // namespace

std::shared_ptr<MqttHub> MqttHub::forSettings(const MqttSettings& settings)
{
    const QString key = hubKey(settings);
    if (key.isEmpty())
        return std::make_shared<MqttHub>();
    std::lock_guard lock(registryMutex);
    auto& registry = hubRegistry();
    for (auto it = registry.begin(); it != registry.end();) // forget the hubs that are gone
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    if (auto hub = registry[key].lock())
        return hub;
    auto hub = std::make_shared<MqttHub>();
    registry[key] = hub;
    return hub;
}

// One meter served by the worker: its outbox, its messages, its reports.
struct MqttChannel {
    MqttChannel(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> shared, MqttClient& connection);

    MqttSettings s;
    std::shared_ptr<MqttPublisher::Shared> shared;
    ConditionReporter reporter;
    OutboxReader outbox;
    StateMessages messages;
    bool stopRequested = false;
    bool notified = false;
    MqttCycleValues cycle; // as the meter's newest cycle read them, at the last look
};

namespace {
MqttSettings completed(MqttSettings s)
{
    if (s.cursorPath.isEmpty())
        s.cursorPath = outboxCursorPath(s.databasePath);
    return s;
}
} // namespace

MqttChannel::MqttChannel(MqttSettings settings, std::shared_ptr<MqttPublisher::Shared> sharedState,
                         MqttClient& connection)
    : s(completed(std::move(settings))), shared(std::move(sharedState)),
      reporter(s.backlogReportMs,
               [shared = shared](const MqttCondition& c, bool conditionDue, int64_t count, bool backlogDue) {
                   std::lock_guard lock(shared->mutex);
                   if (MqttPublisher* owner = shared->owner) {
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
      outbox(s, &reporter.condition()), messages(s, connection)
{
    reporter.condition().broker = s.target.brokerText();
}

// The publishers' thread: the connection, the channels of its meters, and the
// loop that waits for the earliest of their next deadlines, the socket or a
// wake-up.
class MqttWorker {
public:
    MqttWorker(std::shared_ptr<MqttHub> hub, MqttSettings settings);
    // Serves the publishers of the hub until the last has stopped.
    void run();

private:
    // One connection's life, until it is closed after the last stop.
    void runConnection();
    void adopt();
    void pump(MqttChannel& c, Steady::time_point now);
    void updateCondition(MqttChannel& c, bool stopped);
    void finish(MqttChannel& c, Steady::time_point now);
    MqttClient::Events connectionEvents();

    std::shared_ptr<MqttHub> hub_;
    MqttSettings s_; // the connection's: those of the first publisher
    QByteArray clientId_;
    std::unique_ptr<MqttClient> connection_;
    std::vector<std::unique_ptr<MqttChannel>> channels_;
    bool stopping_ = false;
};

namespace {
// Unique per process, so that a second program publishing elsewhere is not
// thrown off the broker by this one; a line's logger says its line
// ("vx7310-HOST-line1-PID"), so that the broker's log tells the lines apart.
QByteArray clientIdFor(const MqttSettings& s)
{
    static std::atomic<int> lines{0};
    const QString host = QSysInfo::machineHostName();
    QByteArray id = (s.lineName.isEmpty() ? QStringLiteral("vx7310-%1-%2").arg(host).arg(::getpid())
                                          : QStringLiteral("vx7310-%1-%2-%3").arg(host, s.lineName).arg(::getpid()))
                        .toUtf8();
    if (!hubKey(s).isEmpty()) {
        const int n = ++lines;
        id += "-line" + (n > 1 ? QByteArray::number(n) : QByteArray());
    }
    return id;
}
} // namespace

void MqttHub::add(const MqttSettings& settings, std::shared_ptr<MqttPublisher::Shared> shared)
{
    std::lock_guard lock(mutex_);
    joining_.emplace_back(settings, std::move(shared));
    ++active_;
    if (!running_) {
        if (thread_.joinable())
            thread_.join(); // the worker before has left its loop for good
        running_ = true;
        threadDone_ = false;
        thread_ = std::thread([hub = shared_from_this(), settings] {
            {
                MqttWorker worker(hub, settings);
                worker.run();
            }
            {
                std::lock_guard lock(hub->mutex_);
                hub->threadDone_ = true;
            }
            hub->ended_.notify_all();
        });
    }
    wake();
}

std::vector<std::pair<MqttSettings, std::shared_ptr<MqttPublisher::Shared>>> MqttHub::takeJoining(bool lastCall)
{
    std::lock_guard lock(mutex_);
    auto out = std::move(joining_);
    joining_.clear();
    if (out.empty() && lastCall)
        running_ = false;
    return out;
}

MqttWorker::MqttWorker(std::shared_ptr<MqttHub> hub, MqttSettings settings)
    : hub_(std::move(hub)), s_(std::move(settings)), clientId_(clientIdFor(s_))
{
}

MqttClient::Events MqttWorker::connectionEvents()
{
    MqttClient::Events e;
    e.connected = [this] {
        mqttConnected(*connection_, s_);
        for (auto& c : channels_) {
            c->messages.connectionStarted();
            c->outbox.connectionStarted();
        }
    };
    e.published = [this](int mid) {
        for (auto& c : channels_) {
            if (c->outbox.acknowledged(mid))
                return;
        }
    };
    e.message = [this](const QByteArray& topic, const QByteArray& payload) {
        // Home Assistant's birth message is for every meter; a configuration
        // the broker holds is looked at once, by the first (each of them
        // knows every meter of the line).
        const bool birth = topic == discoveryStatusTopic(s_.discoveryPrefix).toUtf8();
        for (auto& c : channels_) {
            c->messages.received(topic, payload);
            if (!birth)
                break;
        }
    };
    e.ended = [this] {
        for (auto& c : channels_)
            c->outbox.connectionEnded(Steady::now());
    };
    return e;
}

void MqttWorker::adopt()
{
    for (auto& [settings, shared] : hub_->takeJoining(false)) {
        auto c = std::make_unique<MqttChannel>(settings, shared, *connection_);
        if (connection_->isConnected()) {
            c->messages.connectionStarted();
            c->outbox.connectionStarted();
        }
        channels_.push_back(std::move(c));
    }
}

void MqttWorker::updateCondition(MqttChannel& ch, bool stopped)
{
    using S = MqttCondition::State;
    MqttCondition& c = ch.reporter.condition();
    if (stopped) {
        c.state = S::Stopped;
        c.failure = MqttCondition::Failure::None;
        c.detail.clear();
    } else if (connection_->state() == MqttClient::State::Connected ||
               connection_->state() == MqttClient::State::Stopping) {
        c.state = S::Connected;
        c.failure = MqttCondition::Failure::None;
        c.detail.clear();
    } else if (connection_->failure() != MqttCondition::Failure::None) {
        c.state = S::CannotConnect;
        c.failure = connection_->failure();
        c.detail = connection_->detail();
    } else if (connection_->tried()) {
        c.state = S::Connecting;
    }
}

void MqttWorker::pump(MqttChannel& c, Steady::time_point now)
{
    c.messages.pump();
    for (int turn = 0; turn < kPublishTurn; ++turn) {
        const OutboxReader::Sample* p = c.outbox.front(now);
        if (!p)
            return;
        const QByteArray payload = samplePayload(p->row);
        int mid = 0;
        if (!connection_->publish(c.messages.sampleTopic(), payload, false, &mid))
            return; // the connection is going; the loop finds out why
        if (p->live)
            c.messages.publishLive(livePayload(payload, c.cycle));
        c.outbox.sent(mid);
    }
}

// A channel's end: the cursor saved, "stopped" reported, the database
// connection closed, and then its publisher told (waitStopped() and the
// stopped() signal): once told, the program may end at any moment.
void MqttWorker::finish(MqttChannel& c, Steady::time_point now)
{
    c.outbox.saveCursor(true, now);
    updateCondition(c, true);
    c.reporter.report(c.outbox.backlog(false), now);
    c.outbox.close();
    hub_->publisherFinished();
    std::lock_guard lock(c.shared->mutex);
    c.shared->finished = true;
    c.shared->finishedChanged.notify_all();
    if (MqttPublisher* owner = c.shared->owner)
        QMetaObject::invokeMethod(
            owner, [owner] { emit owner->stopped(); }, Qt::QueuedConnection);
}

void MqttWorker::run()
{
    std::vector<std::pair<MqttSettings, std::shared_ptr<MqttPublisher::Shared>>> late;
    for (;;) {
        connection_ =
            makeMqttClient(s_, clientId_, s_.target.topic(QStringLiteral("status")).toUtf8(), connectionEvents());
        for (auto& [settings, shared] : late)
            channels_.push_back(std::make_unique<MqttChannel>(settings, shared, *connection_));
        runConnection();
        channels_.clear();
        connection_.reset();
        // Publishers that joined while the connection closed get a new one.
        late = hub_->takeJoining(true);
        if (late.empty())
            return;
        s_ = late.front().first;
        stopping_ = false;
    }
}

void MqttWorker::runConnection()
{
    for (;;) {
        const Steady::time_point now = Steady::now();
        if (!stopping_)
            adopt();
        for (auto& c : channels_) {
            std::lock_guard lock(c->shared->mutex);
            c->notified = c->shared->notified;
            c->shared->notified = false;
            c->cycle = c->shared->cycle;
            c->stopRequested = c->shared->stopRequested;
            if (c->shared->state)
                c->messages.setState(*c->shared->state);
        }

        // The databases: opened when they can be, looked at on a notice or a poll.
        for (auto& c : channels_)
            c->outbox.look(now, c->notified, connection_->isConnected());

        // A meter that stops while others go on ends at once; when the last
        // one stops, "offline" goes first, while the connection lasts.
        if (!stopping_) {
            const bool all = std::all_of(channels_.begin(), channels_.end(),
                                         [](const std::unique_ptr<MqttChannel>& c) { return c->stopRequested; });
            if (all) {
                stopping_ = true;
                connection_->stop(mqttPublishOffline(*connection_, s_), now + Ms(s_.stopTimeoutMs));
            } else {
                for (auto it = channels_.begin(); it != channels_.end();) {
                    if ((*it)->stopRequested) {
                        finish(**it, now);
                        it = channels_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        connection_->tick(now);
        if (stopping_ && connection_->finished()) {
            for (auto& c : channels_)
                finish(*c, now);
            return;
        }
        const bool connected = connection_->isConnected();
        for (auto& c : channels_) {
            if (connected && !stopping_)
                pump(*c, now);
            c->outbox.saveCursor(false, now);
            updateCondition(*c, false);
            c->reporter.report(c->outbox.backlog(connected), now);
        }

        // Sleep until the socket, a wake-up or the earliest next deadline of the parts.
        const Steady::time_point later = Steady::now();
        Steady::time_point next = connection_->nextDeadline();
        for (auto& c : channels_)
            next = std::min({next, c->outbox.nextDeadline(), c->reporter.nextDeadline()});
        const int timeout = next <= later ? 0 : int(std::min<int64_t>(msUntil(next, later), kLongestSleepMs));

        pollfd fds[2] = {{hub_->wakeFd(), POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (connection_->socket() >= 0) {
            fds[1].fd = connection_->socket();
            fds[1].events = connection_->socketEvents();
            count = 2;
        }
        ::poll(fds, count, timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            if (::read(hub_->wakeFd(), &value, sizeof value) < 0) {
                // Nothing to read: another turn took it.
            }
        }
        connection_->afterWait(count == 2 ? fds[1].revents : 0);
    }
}

// ---------------------------------------------------------------- publisher

MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), shared_(std::make_shared<Shared>())
{
    qRegisterMetaType<MqttCondition>();
    condition_.broker = settings_.target.brokerText();
}

MqttPublisher::~MqttPublisher()
{
    if (started_) {
        stop();
        // A worker still busy after this (a name lookup that hangs) ends on
        // its own: it holds its own share of the state.
        std::shared_ptr<MqttHub> hub;
        if (waitStopped(settings_.stopTimeoutMs + 1000)) {
            std::lock_guard lock(shared_->mutex);
            hub = shared_->hub;
        }
        {
            std::lock_guard lock(shared_->mutex);
            shared_->owner = nullptr;
        }
        // The last publisher of its thread sees it end, its connection closed.
        if (hub)
            hub->waitEnded(1000);
    }
}

void MqttPublisher::start()
{
    if (started_)
        return;
    started_ = true;
    std::shared_ptr<MqttHub> hub = MqttHub::forSettings(settings_);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = this;
        shared_->hub = hub;
    }
    hub->add(settings_, shared_);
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

void MqttPublisher::setCycleValues(const MqttCycleValues& values)
{
    std::lock_guard lock(shared_->mutex);
    shared_->cycle = values;
}

void MqttPublisher::deliverCondition(const MqttCondition& c)
{
    condition_ = c;
    emit conditionChanged(c);
}
