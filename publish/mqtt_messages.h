// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "publish/mqtt_discovery.h"
#include "publish/mqtt_payload.h"
#include "publish/mqtt_settings.h"

class MqttClient;

// The messages of one meter other than its samples: PREFIX[/NAME]/state
// (retained, when it changes and after each connection), PREFIX[/NAME]/live
// (retained, the newest sample stored live), and Home Assistant's discovery:
// the meter's configuration on each connection, again when its model changes
// and when Home Assistant says "online" on DISCOVERY/status, and an empty
// retained message for the configuration of a meter of this line that is
// configured no more. PREFIX/status and the subscriptions are the
// connection's (mqttConnected, below).
class StateMessages {
public:
    StateMessages(const MqttSettings& settings, MqttClient& connection);

    const QByteArray& sampleTopic() const { return sampleTopic_; }
    const QByteArray& statusTopic() const { return statusTopic_; }
    bool discoveryOn() const { return !discoveryPrefix_.isEmpty(); }

    // The broker accepted: state and discovery are due.
    void connectionStarted();
    // The newest state the caller gave.
    void setState(const MqttDeviceState& state) { wanted_ = state; }
    // Sends what is due; false when the connection would not take it.
    void pump();
    // A message on a subscribed topic.
    void received(const QByteArray& topic, const QByteArray& payload);
    // The newest sample, stored live.
    void publishLive(const QByteArray& payload);

private:
    DiscoveryIdentity identity() const;

    const MqttSettings& s_;
    MqttClient& connection_;
    QByteArray sampleTopic_, stateTopic_, statusTopic_, liveTopic_;
    QString discoveryPrefix_;
    QString host_;
    QString lineKey_;
    QStringList configuredIds_;
    std::optional<MqttDeviceState> wanted_;
    std::optional<MqttDeviceState> sent_;
    bool discoveryDue_ = false;
    std::optional<int> announcedModel_; // the model of the configuration last sent
    QSet<QString> cleared_;             // configurations cleared on this connection
};

// What a connection sends first: "online" (retained) on PREFIX/status, and
// with discovery on, the subscriptions to Home Assistant's birth message and
// to the configurations the broker holds.
void mqttConnected(MqttClient& connection, const MqttSettings& settings);
// "offline" (retained) on PREFIX/status; its message id, or -1 when it could not be sent.
int mqttPublishOffline(MqttClient& connection, const MqttSettings& settings);
