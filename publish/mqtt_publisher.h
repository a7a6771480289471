// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <memory>

#include "publish/mqtt_condition.h"
#include "publish/mqtt_payload.h"
#include "publish/mqtt_settings.h"

// Publishes every stored sample to an MQTT broker, with the sample ring as the
// outbox: after an outage, and after a restart, it sends every sample stored
// since the newest one the broker acknowledged, oldest first, then goes on live.
// The newest sample stored live also goes, retained, to PREFIX[/NAME]/live
// (never one replayed), and Home Assistant is told of the meter through its
// discovery (publish/mqtt_discovery.h) unless settings.discoveryPrefix is empty.
//
// All network and database work runs on a thread of its own (with its own
// connection to the sample database). The publishers of a line's named meters
// that go to one broker with one prefix share that thread and one connection
// (one will on PREFIX/status); "offline" goes when the last of them stops.
// Every call here returns at once, so a
// broker that is down, unknown, refusing or silent never holds up the caller.
// Reports arrive as signals in the thread that made the publisher.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    explicit MqttPublisher(MqttSettings settings, QObject* parent = nullptr);
    // Stops as stop() does and waits at most stopTimeoutMs + 1 s for the
    // worker ("offline" sent, cursor saved); a worker still busy then (a name
    // lookup that hangs) is left to end on its own.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the worker: connects, then publishes. Call once, after connecting the signals.
    void start();
    // Asks for a clean end: "offline" on PREFIX/status, the cursor saved, then
    // disconnected. Returns at once; stopped() follows.
    void stop();
    // Waits up to `msecs` for the worker to end after stop(); true when it has.
    // For the end of the program only: it blocks.
    bool waitStopped(int msecs);

    // A sample has just been stored: look at the database now rather than at
    // the next poll. Cheap; may be called from any thread.
    void sampleStored();
    // The meter's state; PREFIX/state is sent (retained) when it differs from
    // the last one sent, and again after every reconnect. Any thread.
    void setState(const MqttDeviceState& state);
    // What the meter's newest cycle read beyond the stored quantities; it goes
    // with the next live sample (call it before sampleStored()). Any thread.
    void setCycleValues(const MqttCycleValues& values);

    // The last condition reported.
    MqttCondition condition() const { return condition_; }
    const MqttSettings& settings() const { return settings_; }

signals:
    // The condition changed: state, reason, a backlog beginning or ending, or
    // samples lost. One signal per change (suitable for one stderr line each).
    void conditionChanged(const MqttCondition& condition);
    // The number of samples waiting, at most once per backlogReportMs (for a
    // status field that counts down); 0 is always reported.
    void backlogChanged(qint64 samples);
    // The worker has ended after stop().
    void stopped();

private:
    friend class MqttWorker;
    friend class MqttHub;
    friend struct MqttChannel;
    struct Shared;
    void deliverCondition(const MqttCondition& c);

    MqttSettings settings_;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    MqttCondition condition_;
};
