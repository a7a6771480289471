// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Home Assistant's MQTT discovery: one retained device-level configuration
// message per meter, under DISCOVERY/device/ID/config, naming the meter's
// device (identifiers, name, model, software version), the program as its
// origin, and its entities: a sensor per stored quantity (read from the live
// topic), binary sensors for the alarms, the switch inputs and the link (read
// from the state topic). Rules only: the publisher sends what these make.

// Who a meter is: this machine, the line it hangs on and its name on that
// line, or its address in the one-meter form. Never the device: a line keeps
// its devices when its adapter is named another way (/dev/serial/by-id/...).
struct DiscoveryIdentity {
    QString host;      // this machine's name
    QString line;      // the line's name; empty for the window
    QString meterName; // empty: the one-meter form, known by its slave
    int slave = 1;
    int model = 0; // input register 201; 0 while not read
};

// The topics the entities read.
struct DiscoveryTopics {
    QString status; // PREFIX/status: "online", or the will "offline"
    QString state;  // PREFIX[/NAME]/state
    QString live;   // PREFIX[/NAME]/live
};

// A text as it may stand in a discovery topic and an id: letters and digits
// as they are, every other byte of its UTF-8 as '_' and two hex digits
// ("/dev/ttyUSB0" -> "_2fdev_2fttyUSB0"), so that two texts never give one id.
QString discoveryToken(const QString& text);

// The text a token was made from, or nothing when `token` is not one.
std::optional<QString> discoveryTokenText(const QString& token);

// "vx7310-HOST-LINE-": what every device id of this host's line begins with.
QString discoveryLineKey(const QString& host, const QString& line);
// The device id, stable across restarts: the line key and "meter-NAME", or
// "slave-N" in the one-meter form. Also the discovery topic's object id; each
// entity's unique_id is the device id, '-' and the entity's key.
QString discoveryDeviceId(const DiscoveryIdentity& identity);

// DISCOVERY/device/ID/config.
QString discoveryConfigTopic(const QString& discoveryPrefix, const QString& deviceId);
// The subscription that finds the configurations the broker holds: DISCOVERY/device/+/config.
QString discoveryConfigFilter(const QString& discoveryPrefix);
// Home Assistant's birth and will: DISCOVERY/status ("online" asks for the configurations again).
QString discoveryStatusTopic(const QString& discoveryPrefix);
// The device id in DISCOVERY/device/ID/config, or empty for another topic.
QString deviceIdOfConfigTopic(const QString& discoveryPrefix, const QString& topic);

// Whether a configuration the broker holds under `deviceId` is one of this
// host's line (`lineKey`) that is configured no more: to be cleared with an
// empty retained message.
bool isRemovedDevice(const QString& lineKey, const QStringList& configuredIds, const QString& deviceId);

// Whether `deviceId` is one an earlier version gave a meter of this host's
// line on `lineDevice`: "vx7310-HOST-DEVICE-meter-NAME" (or "-slave-N"), the
// device as a token where the line's name stands now, naming the same device
// (the same text, or a path to the same device file). Such configurations are
// cleared once the line announces its devices under their new ids.
bool isFormerDeviceId(const QString& host, const QString& lineDevice, const QString& deviceId);

// The device ids of a line's meters as configured now: one per name, or the
// one-meter form's id by `slave` when `meterNames` is empty.
QStringList configuredDeviceIds(const QString& host, const QString& line, const QStringList& meterNames, int slave);

// The retained configuration message (compact JSON).
QByteArray discoveryPayload(const DiscoveryIdentity& identity, const DiscoveryTopics& topics);
