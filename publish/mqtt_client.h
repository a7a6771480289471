// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "publish/mqtt_condition.h"
#include "publish/mqtt_settings.h"

using MqttSteady = std::chrono::steady_clock;

// How long to wait before the next connection attempt after one that failed
// with `failure`, when the back-off has grown to `backoffMs`: the back-off,
// except after "refused" (nothing listens on the port, which costs the
// broker nothing to say), where it is at most `refusedMs`, so that a broker
// that comes back is found within that time.
inline int mqttRetryWaitMs(MqttCondition::Failure failure, int backoffMs, int refusedMs)
{
    return failure == MqttCondition::Failure::Refused ? std::min(backoffMs, refusedMs) : backoffMs;
}

// The broker connection of the publisher's thread, driven by the thread's own
// poll: its state, its back-off and why the last attempt failed.
//
//   disconnected --(due)--> connecting --(CONNACK 0)--> connected
//        ^                      |                          |
//        +------(failed: back-off, or at most 2 s after "refused")
//   any --stop()--> stopping --(the last message taken or the time up)--> disconnected
//
// The client itself (libmosquitto and OpenSSL) lives in a module of its own,
// vx7310-mqtt.so, which is loaded when the first connection is made: a
// program that publishes nothing never maps those libraries.
class MqttClient {
public:
    enum class State { Disconnected, Connecting, Connected, Stopping };

    // What the connection tells its owner, always on the publisher's thread.
    struct Events {
        std::function<void()> connected;                                                 // the broker accepted
        std::function<void(int mid)> published;                                          // a QoS 1 message acknowledged
        std::function<void(const QByteArray& topic, const QByteArray& payload)> message; // a subscribed topic
        std::function<void()> ended; // the connection or the attempt ended
    };

    virtual ~MqttClient() = default;

    virtual State state() const = 0;
    bool isConnected() const { return state() == State::Connected; }
    // The failure of the last attempt (None before the first and while connected) and its cause in a few words.
    virtual MqttCondition::Failure failure() const = 0;
    virtual QString detail() const = 0;
    // Whether an attempt was ever started.
    virtual bool tried() const = 0;

    // Starts an attempt when one is due, ends one that took too long.
    virtual void tick(MqttSteady::time_point now) = 0;
    // The next moment tick() has something to do (an attempt due, one that
    // times out); time_point::max() for none.
    virtual MqttSteady::time_point nextDeadline() const = 0;

    // The socket to wait on and the events wanted, -1 when there is none.
    virtual int socket() const = 0;
    virtual short socketEvents() const = 0;
    // After the wait: reads and writes what the socket allows, notices a hang-up.
    virtual void afterWait(short revents) = 0;

    // QoS 1; false when the client would not take it (no connection).
    virtual bool publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid) = 0;
    virtual bool subscribe(const QByteArray& filter) = 0;

    // The clean end: the caller has published its last message (`lastMid`,
    // -1 for none); the connection closes once the broker has taken it or at
    // `deadline`. finished() says when it is over.
    virtual void stop(int lastMid, MqttSteady::time_point deadline) = 0;
    virtual bool finished() const = 0;
};

// A connection to the broker of `settings` (which must outlive it), with
// `willTopic` as its will and `events` told of what happens. When the module
// cannot be loaded, the client that comes back fails every attempt with
// Failure::Other and says why (the module's path and the loader's reason).
std::unique_ptr<MqttClient> makeMqttClient(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic,
                                           MqttClient::Events events);

// The module's one entry point, looked up by name.
using MqttClientFactory = MqttClient* (*)(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic,
                                          MqttClient::Events events);
inline constexpr const char* kMqttClientFactoryName = "vx7310_mqtt_client";
inline constexpr const char* kMqttModuleName = "vx7310-mqtt.so";
