// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

#include "publish/mqtt_condition.h"
#include "publish/mqtt_settings.h"
#include "publish/mqtt_tls.h"

struct mosquitto;
struct mosquitto_message;

using MqttSteady = std::chrono::steady_clock;

// How long to wait before the next connection attempt after one that failed
// with `failure`, when the back-off has grown to `backoffMs`: the back-off,
// except after "refused" (nothing listens on the port, which costs the
// broker nothing to say), where it is at most `refusedMs`, so that a broker
// that comes back is found within that time.
int mqttRetryWaitMs(MqttCondition::Failure failure, int backoffMs, int refusedMs);

// The broker connection of the publisher's thread: one libmosquitto client
// per attempt, driven by the thread's own poll (never libmosquitto's thread),
// its state, its back-off and why the last attempt failed.
//
//   disconnected --(due)--> connecting --(CONNACK 0)--> connected
//        ^                      |                          |
//        +------(failed: back-off, or at most 2 s after "refused")
//   any --stop()--> stopping --(the last message taken or the time up)--> disconnected
class MqttConnection {
public:
    enum class State { Disconnected, Connecting, Connected, Stopping };

    // What the connection tells its owner, always on the publisher's thread.
    struct Events {
        std::function<void()> connected;                                                 // the broker accepted
        std::function<void(int mid)> published;                                          // a QoS 1 message acknowledged
        std::function<void(const QByteArray& topic, const QByteArray& payload)> message; // a subscribed topic
        std::function<void()> ended; // the connection or the attempt ended
    };

    MqttConnection(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic, Events events);
    ~MqttConnection();
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }
    // The failure of the last attempt (None before the first and while connected) and its cause in a few words.
    MqttCondition::Failure failure() const { return failure_; }
    const QString& detail() const { return detail_; }
    // Whether an attempt was ever started.
    bool tried() const { return tried_; }

    // Starts an attempt when one is due, ends one that took too long.
    void tick(MqttSteady::time_point now);
    // The next moment tick() has something to do (an attempt due, one that
    // times out); time_point::max() for none.
    MqttSteady::time_point nextDeadline() const;

    // The socket to wait on and the events wanted, -1 when there is none.
    int socket() const;
    short socketEvents() const;
    // After the wait: reads and writes what the socket allows, notices a hang-up.
    void afterWait(short revents);

    // QoS 1; false when the client would not take it (no connection).
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid);
    bool subscribe(const QByteArray& filter);

    // The clean end: the caller has published its last message (`lastMid`,
    // -1 for none); the connection closes once the broker has taken it or at
    // `deadline`. finished() says when it is over.
    void stop(int lastMid, MqttSteady::time_point deadline);
    bool finished() const { return stopped_ && !mosq_; }

private:
    void startAttempt(MqttSteady::time_point now);
    void endAttempt(MqttCondition::Failure failure, const QString& detail, MqttSteady::time_point now);
    void classifyAndEnd(int rc, int err, MqttSteady::time_point now);
    void close();
    QString tlsDetail() const;
    void onConnack(int rc);
    void onPublished(int mid);

    static void onConnectCallback(mosquitto*, void* self, int rc);
    static void onPublishCallback(mosquitto*, void* self, int mid);
    static void onMessageCallback(mosquitto*, void* self, const mosquitto_message* message);
    static void onLogCallback(mosquitto*, void* self, int level, const char* text);

    const MqttSettings& s_;
    QByteArray host_, user_, password_, clientId_, willTopic_;
    Events events_;

    mosquitto* mosq_ = nullptr;
    State state_ = State::Disconnected;
    bool tried_ = false;
    MqttCondition::Failure failure_ = MqttCondition::Failure::None;
    QString detail_;
    int connackRc_ = -1;
    int connectErrno_ = 0;      // errno after mosquitto_connect_async
    QString libraryError_;      // the library's last error message (TLS details)
    TlsVerifyRecord tlsVerify_; // what the certificate check of this attempt found
    MqttSteady::time_point attemptDeadline_{};
    MqttSteady::time_point nextAttempt_{};
    MqttSteady::time_point lastLoop_{};
    int backoffMs_ = 0;

    bool stopped_ = false;
    int lastMid_ = -1;
    bool lastAcked_ = false;
    MqttSteady::time_point stopDeadline_{};
};
