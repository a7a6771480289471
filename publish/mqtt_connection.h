// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include "publish/mqtt_client.h"
#include "publish/mqtt_tls.h"

// Declares an MqttClient built on a raw libmosquitto handle. Each turn of the worker's loop calls
// tick(), sleeps until nextDeadline(), a wake-up or activity on socket(), and then passes poll's
// result to afterWait(). The library's answers come back through static callbacks that get an
// untyped self pointer. After stop() the loop keeps turning until finished() holds, which leaves
// time for the last message to go out.
struct mosquitto;
struct mosquitto_message;

// The module's client (vx7310-mqtt.so): one libmosquitto client per attempt,
// driven by the publisher thread's own poll (never libmosquitto's thread).
class MqttConnection final : public MqttClient {
public:
    MqttConnection(const MqttSettings& settings, QByteArray clientId, QByteArray willTopic, Events events);
    ~MqttConnection() override;
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    State state() const override { return state_; }
    MqttCondition::Failure failure() const override { return failure_; }
    QString detail() const override { return detail_; }
    bool tried() const override { return tried_; }
    void tick(MqttSteady::time_point now) override;
    MqttSteady::time_point nextDeadline() const override;
    // A negative value means no socket: the worker then polls its wake-up descriptor alone and
    // passes 0 to afterWait().
    int socket() const override;
    short socketEvents() const override;
    void afterWait(short revents) override;
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain, int* mid) override;
    bool subscribe(const QByteArray& filter) override;
    void stop(int lastMid, MqttSteady::time_point deadline) override;
    // Both parts count: mosq_ is null before the first attempt too, so a null handle alone does
    // not show that a stop has completed.
    bool finished() const override { return stopped_ && !mosq_; }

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

    // Held by reference, so the settings must outlive this object; the worker destroys its
    // connection before it replaces them.
    const MqttSettings& s_;
    QByteArray host_, user_, password_, clientId_, willTopic_;
    Events events_;

    mosquitto* mosq_ = nullptr;
    State state_ = State::Disconnected;
    bool tried_ = false;
    MqttCondition::Failure failure_ = MqttCondition::Failure::None;
    QString detail_;
    // -1 is no CONNACK code, as those start at 0.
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
