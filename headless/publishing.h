// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "publish/mqtt_settings.h"

// What a run was told about the broker: --mqtt and --mqtt-ca, or the
// configuration file's [mqtt] url, ca and password.
struct MqttRequest {
    QString url;                           // empty: no publishing
    QString ca;                            // mqtts: a file of authorities; empty: the system's
    QString configPath;                    // the file a password came from, when one did
    std::optional<QString> configPassword; // [mqtt] password
    QString lineName;                      // a logger's line: the default prefix is vx7310/HOST/LINE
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
// line's name and device, the one meter's slave and the names of a line's
// meters (empty for the one-meter form). The window passes no line.
void setDiscoveryFor(MqttSettings* settings, const QString& discovery, const QString& lineName,
                     const QString& lineDevice, int slave, const QStringList& meterNames);
