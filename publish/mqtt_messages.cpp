// SPDX-License-Identifier: MIT
#include "publish/mqtt_messages.h"

#include <QSysInfo>

#include "publish/mqtt_client.h"
#include "publish/mqtt_log.h"

// Settings and connection are held by reference and must outlive this object.
StateMessages::StateMessages(const MqttSettings& settings, MqttClient& connection)
    : s_(settings), connection_(connection)
{
    // With a meter named "hall" the topics end in "hall/sample", "hall/state" and "hall/live";
    // without a name the level is left out. The status topic has no name in it, as the
    // connection's meters share it.
    const QString meter = s_.meterName.isEmpty() ? QString() : s_.meterName + QLatin1Char('/');
    sampleTopic_ = s_.target.topic(meter + QStringLiteral("sample")).toUtf8();
    stateTopic_ = s_.target.topic(meter + QStringLiteral("state")).toUtf8();
    liveTopic_ = s_.target.topic(meter + QStringLiteral("live")).toUtf8();
    statusTopic_ = s_.target.topic(QStringLiteral("status")).toUtf8();
    discoveryPrefix_ = s_.discoveryPrefix;
    host_ = QSysInfo::machineHostName();
    lineKey_ = discoveryLineKey(host_, s_.lineName);
    configuredIds_ = configuredDeviceIds(host_, s_.lineName, s_.lineMeters, s_.slave);
    // Adding its own id keeps received() from clearing this meter's configuration when the line's
    // list lacks it. identity() reads host_, so that must be set before.
    const QString own = discoveryDeviceId(identity());
    if (!configuredIds_.contains(own))
        configuredIds_ << own;
}

DiscoveryIdentity StateMessages::identity() const
{
    DiscoveryIdentity id;
    id.host = host_;
    id.line = s_.lineName;
    id.meterName = s_.meterName;
    // The address in the newest state goes before the one in the settings, which serves until a
    // state brings one.
    id.slave = wanted_ && wanted_->slave ? *wanted_->slave : s_.slave;
    id.model = wanted_ ? wanted_->input201.value_or(0) : 0;
    return id;
}

// With sent_ empty the next pump() sends the state even if unchanged. cleared_ starts afresh
// because the new subscription delivers the retained configurations again.
void StateMessages::connectionStarted()
{
    sent_.reset();
    cleared_.clear();
    discoveryDue_ = discoveryOn();
}

// The retained "online" replaces an "offline" that the will or mqttPublishOffline left on the
// topic.
void mqttConnected(MqttClient& connection, const MqttSettings& s)
{
    int mid = 0;
    connection.publish(s.target.topic(QStringLiteral("status")).toUtf8(), QByteArray(kStatusOnline), true, &mid);
    if (!s.discoveryPrefix.isEmpty()) {
        // Home Assistant's birth message, and the configurations the broker
        // holds (retained ones arrive at once), to clear those of removed meters.
        connection.subscribe(discoveryStatusTopic(s.discoveryPrefix).toUtf8());
        // This also brings back our own configurations and clearings; received() sorts them out.
        connection.subscribe(discoveryConfigFilter(s.discoveryPrefix).toUtf8());
    }
}

// Needed before a regular disconnect, on which the broker discards the will without sending it.
int mqttPublishOffline(MqttClient& connection, const MqttSettings& s)
{
    int mid = -1;
    if (!connection.isConnected() ||
        !connection.publish(s.target.topic(QStringLiteral("status")).toUtf8(), QByteArray(kStatusOffline), true, &mid))
        return -1;
    return mid;
}

void StateMessages::pump()
{
    if (!connection_.isConnected())
        return;
    int mid = 0;
    // Holds back until a first configuration went out. One announced with model 0 is sent again
    // when the register gives, say, 2.
    if (discoveryOn() && wanted_ && announcedModel_ && *announcedModel_ != wanted_->input201.value_or(0))
        discoveryDue_ = true; // the model register was read (or changed): the device says so
    if (discoveryDue_) {
        const DiscoveryIdentity id = identity();
        const DiscoveryTopics topics{QString::fromUtf8(statusTopic_), QString::fromUtf8(stateTopic_),
                                     QString::fromUtf8(liveTopic_)};
        // The flag falls and the model is noted only if the publish was accepted; otherwise the
        // next pump() tries again.
        if (connection_.publish(discoveryConfigTopic(discoveryPrefix_, discoveryDeviceId(id)).toUtf8(),
                                discoveryPayload(id, topics), true, &mid)) {
            discoveryDue_ = false;
            announcedModel_ = id.model;
        }
    }
    // An empty sent_ differs from any state. Of several states set between two pumps, just the
    // newest is sent.
    if (wanted_ && wanted_ != sent_) {
        if (connection_.publish(stateTopic_, statePayload(*wanted_), true, &mid))
            sent_ = wanted_;
    }
}

// Marks discovery and state as due for the next pump(), but sends clearings at once.
void StateMessages::received(const QByteArray& topic, const QByteArray& payload)
{
    if (!discoveryOn())
        return;
    const QString t = QString::fromUtf8(topic);
    if (t == discoveryStatusTopic(discoveryPrefix_)) {
        if (payload == kStatusOnline) {
            // Home Assistant (re)started: the configuration and the state again.
            qCDebug(lcMqtt) << "Home Assistant is online: discovery again";
            discoveryDue_ = true;
            sent_.reset();
        }
        return;
    }
    const QString id = deviceIdOfConfigTopic(discoveryPrefix_, t);
    // An empty payload is a configuration already cleared, such as the echo of our own clearing;
    // answering it would start a loop.
    if (id.isEmpty() || payload.isEmpty() || cleared_.contains(id))
        return;
    // A meter configured no more, or one announced under the line's device
    // by an earlier version (its device now has an id of the line's name).
    const bool former = isFormerDeviceId(host_, s_.lineDevice, id);
    if (!former && !isRemovedDevice(lineKey_, configuredIds_, id))
        return;
    int mid = 0;
    // An empty retained message makes the broker drop the stored one, and Home Assistant removes
    // the device.
    if (connection_.publish(topic, QByteArray(), true, &mid)) {
        cleared_.insert(id);
        qCDebug(lcMqtt) << "cleared the discovery of" << id
                        << (former ? "(announced under the line's device)" : "(configured no more)");
    }
}

// The result is not kept: after a failed publish the next live sample takes this one's place.
void StateMessages::publishLive(const QByteArray& payload)
{
    int mid = 0;
    connection_.publish(liveTopic_, payload, true, &mid);
}
