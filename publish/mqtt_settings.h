// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Where the samples go: the broker and the topic prefix of an MQTT URL.
struct MqttTarget {
    bool tls = false;  // mqtts://
    QString user;      // empty: no user name
    QString host;      // a name or an address (an IPv6 address without brackets)
    uint16_t port = 0; // 1883 for mqtt://, 8883 for mqtts:// unless given
    QString prefix;    // topic prefix without a trailing slash, e.g. "vx7310/plant-pc"

    // The prefix and one more level: topic("sample") is "PREFIX/sample".
    QString topic(const QString& leaf) const { return prefix + QLatin1Char('/') + leaf; }
    // "host:port" ("[::1]:1883" for an IPv6 address), for messages.
    QString brokerText() const;
    bool operator==(const MqttTarget&) const = default;
};

struct MqttUrlResult {
    std::optional<MqttTarget> target;
    QString error;  // one line when target is empty, naming the URL (its password masked)
    QString reason; // the same without the URL: what is wrong
};

// The URL as a message may show it: a password in it replaced by "***".
QString maskedMqttUrl(const QString& url);

// The prefix used when the URL names none: "vx7310/HOST/LINE", the host name
// and the line's name (without a line, as the window has: "vx7310/HOST"),
// with the characters that topics reserve ('+', '#', '/') replaced by '_'.
// Each line of a host has its own status topic, will and device topics so.
QString defaultMqttPrefix(const QString& hostName, const QString& lineName = QString());

// Parses mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...  A password in the
// URL is refused (it would show in the process list). `hostName` and
// `lineName` make the default prefix; a prefix the URL gives is kept as it is.
MqttUrlResult parseMqttUrl(const QString& url, const QString& hostName, const QString& lineName = QString());
// The same with this machine's host name and no line.
MqttUrlResult parseMqttUrl(const QString& url);

// Why the file holding the password must not be used, in one line, or nothing
// when it is fit: a file that others than its owner and its group can read is
// refused, as is one that cannot be examined.
std::optional<QString> secretFileProblem(const QString& path);

// The environment variable that may carry the password.
inline constexpr char kMqttPasswordVariable[] = "VX7310_MQTT_PASSWORD";
// The systemd credential that may carry it: the file mqtt-password in
// $CREDENTIALS_DIRECTORY (LoadCredential=mqtt-password:FILE in the unit).
inline constexpr char kMqttPasswordCredential[] = "mqtt-password";
inline constexpr char kCredentialsDirectoryVariable[] = "CREDENTIALS_DIRECTORY";

struct MqttPasswordResult {
    std::optional<QString> password; // nothing: connect without a password
    QString error;                   // one line: the configuration file or the credential is refused
};

// The password in force, from the first of:
//  1. the credential mqtt-password in $CREDENTIALS_DIRECTORY, when that file
//     is there (a regular file, not a symbolic link, at most 4 KiB of UTF-8
//     without control characters; one line end at its end is dropped);
//  2. the configuration file's value (`configValue`, read by the caller from
//     `configPath`) when the file passes secretFileProblem;
//  3. the environment variable VX7310_MQTT_PASSWORD when it is set and not empty.
// The variable is taken out of the environment in any case
// (takeMqttPasswordVariable), and a process that has seen a password is made
// one that is not dumped (holdSecret).
MqttPasswordResult resolveMqttPassword(const QString& configPath, const std::optional<QString>& configValue);

// The value of VX7310_MQTT_PASSWORD, taken out of the environment at the first
// call that finds it there and kept for the later calls: unset, and its bytes
// overwritten in the process's initial environment block, so that neither
// getenv, a child nor /proc/PID/environ shows it any more.
std::optional<QByteArray> takeMqttPasswordVariable();

// From now on the process holds a secret: it writes no core dump, the same
// user cannot attach a debugger to it, and its /proc/PID files are root's
// (prctl PR_SET_DUMPABLE 0). Harmless when called again.
void holdSecret();

// The discovery prefix used unless the configuration says otherwise.
inline constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";

// What is wrong with a discovery prefix as the configuration gives it, in a
// few words, or nothing when it may be used: empty, longer than 100
// characters, with '+', '#', a control character, or an empty level
// (a leading, trailing or doubled '/').
std::optional<QString> discoveryPrefixProblem(const QString& prefix);

// Everything the publisher needs.
struct MqttSettings {
    MqttTarget target;
    std::optional<QString> password; // from resolveMqttPassword; never from the command line
    QString caFile;                  // mqtts: a PEM file of authorities; empty: the system's authorities
    QString databasePath;            // the sample database the samples are read from
    QString cursorPath;              // empty: beside the database (outboxCursorPath)
    // One meter of a line: its samples and state go to PREFIX/NAME/sample and
    // PREFIX/NAME/state; PREFIX/status (and its will) stays the process's.
    // Empty: the one-meter topics PREFIX/sample and PREFIX/state.
    QString meterName;

    // Home Assistant's discovery: the prefix its configuration messages go
    // under ("homeassistant"); empty: none are sent.
    QString discoveryPrefix = QString::fromLatin1(kDefaultDiscoveryPrefix);
    // Who the meter is, for its device there: the name of the line it hangs
    // on (empty for the window), its address, and the names of all meters of
    // that line now configured (empty for the one-meter form). A device of
    // this host and line that the broker still holds but that is configured
    // no more is cleared. The line's name is also part of the client id.
    QString lineName;
    // The serial line (or tcp://...) the line's meters hang on: devices an
    // earlier version announced by it (their ids held the device, not the
    // line's name) are cleared as well.
    QString lineDevice;
    int slave = 1;
    QStringList lineMeters;

    // Tuning; the defaults suit a plant, tests shorten them.
    int keepAliveSeconds = 30;       // at least 5
    int connectTimeoutMs = 10000;    // no answer to the connection request: give up and retry
    int retryMinMs = 1000;           // first wait after a failed attempt, doubled up to retryMaxMs
    int retryMaxMs = 15000;          //
    int pollIntervalMs = 500;        // how often the database is looked at without a sampleStored() call
    int maxInFlight = 200;           // samples sent and not yet acknowledged, at most
    int cursorSaveIntervalMs = 1000; // the acknowledged position is written at most this often
    int backlogReportMs = 1000;      // backlogChanged() at most this often
    int stopTimeoutMs = 2000;        // a clean stop waits this long for the broker to take "offline"
    int refusedRetryMs = 2000;       // after "refused" (nothing listens): the longest wait before the next attempt
};

// One line saying what is wrong with the settings, or nothing: a password
// without a user name, a CA file with mqtt://, a CA file that cannot be read.
std::optional<QString> mqttSettingsProblem(const MqttSettings& settings);
