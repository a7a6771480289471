// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "link/modbus_link.h"
#include "publish/mqtt_condition.h"
#include "publish/mqtt_settings.h"

class MqttPublisher;
class mscom;
struct SharedState;

// What a run was told about the broker: --mqtt and --mqtt-ca, or the
// configuration file's [mqtt] url, ca and password.
struct MqttRequest {
    QString url;                           // empty: no publishing
    QString ca;                            // mqtts: a file of authorities; empty: the system's
    QString configPath;                    // the file a password came from, when one did
    std::optional<QString> configPassword; // [mqtt] password
};

// The publisher's settings for a run that logs `databasePath`, or one line
// saying what is wrong (the caller prints it and exits 2). Nothing to do for
// an empty URL: settings and error both empty. Either way the password
// variable is taken out of the environment, and a process that has seen a
// password is not dumpable from then on (resolveMqttPassword).
struct MqttSetup {
    std::optional<MqttSettings> settings;
    QString error;
};
MqttSetup mqttSetupFor(const MqttRequest& request, const QString& databasePath);

// Home Assistant's discovery for the meters of a run: `discovery` as the
// configuration gives it ("off", a prefix, or empty for the default), the
// line's device, the one meter's slave and the names of a line's meters
// (empty for the one-meter form). The window passes no line.
void setDiscoveryFor(MqttSettings* settings, const QString& discovery, const QString& line, int slave,
                     const QStringList& meterNames);

// Publishes what the logger stores: tells the publisher of every stored
// sample at once, hands it the meter's state (alarms, inputs, link, model)
// twice a second, and passes on the broker's condition. Everything slow runs
// on the publisher's own thread; nothing here waits for the broker.
class SamplePublishing : public QObject {
    Q_OBJECT
public:
    // The samples of `logger` and the state of the meter whose `readings` and
    // `link` (asked at each state) are given; both outlive this.
    // `reportCondition` is told of each change of the broker's condition,
    // `reportBacklog` (may be empty) of the number of samples still to send.
    SamplePublishing(MqttSettings settings, mscom* logger, const SharedState& readings, LinkSource link,
                     std::function<void(const MqttCondition&)> reportCondition,
                     std::function<void(const MqttCondition&)> reportBacklog = {}, QObject* parent = nullptr);
    ~SamplePublishing() override;

    // The meter's state as the poller last read it; sent when it changes.
    void publishState();
    // At the end of the program: "offline" sent and the cursor saved, waiting
    // at most `msecs`.
    void finish(int msecs);

    MqttPublisher& publisher() { return *publisher_; }

private:
    const SharedState& readings_;
    LinkSource link_;
    std::unique_ptr<MqttPublisher> publisher_;
    QTimer stateTimer_;
    std::function<void(const MqttCondition&)> reportBacklog_;
};
