// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The configuration file's [mqtt] keys, kept as written for the publisher
// (publish/mqtt_settings.h checks them: parseMqttUrl, resolveMqttPassword).
struct MqttConfigKeys {
    QString url;                     // empty: not given
    QString ca;                      // empty: not given
    std::optional<QString> password; // nothing: not given
};

// What a headless run logs from and into, after the defaults, the
// configuration file and the command line (in that order) have had their say.
struct HeadlessOptions {
    QString device;     // serial device, or tcp://HOST:PORT
    int baudCode = 1;   // 0 = 4800, 1 = 9600, 2 = 19200
    int parityCode = 0; // 0 none, 1 odd, 2 even
    int slave = 1;      // 1..247
    QString database;   // sample database file (never empty after parsing)
    QString config;     // the configuration file read, empty for none
    MqttConfigKeys mqtt;
};

// Result of parsing a headless command line.
struct HeadlessParse {
    enum Outcome { Run, ExitOk, ExitError } outcome = Run;
    QString message; // ExitOk: text for stdout (help); ExitError: one line for stderr
    HeadlessOptions options;
};

// Environment variable that names the database used when neither --database
// nor the configuration file names one (set by the service unit per instance).
inline constexpr char kDatabaseEnvironment[] = "VX7310_DATABASE";

// Parses `vx7310 --headless --device DEVICE [--baud B] [--parity P]
// [--slave N] [--database FILE] [--config FILE] [--mqtt URL] [--mqtt-ca FILE]`, reading the configuration
// file when one is given. `defaultDatabase` is used when nothing else names
// a database; `environmentDatabase` (the value of VX7310_DATABASE) comes
// before it.
HeadlessParse parseHeadlessCommandLine(const QStringList& arguments, const QString& defaultDatabase,
                                       const QString& environmentDatabase = {});

// The value checks shared by the command line and the configuration file.
// Each returns the value, or nothing with the fault in *fault.
std::optional<int> baudCodeOf(const QString& text, QString* fault);
std::optional<int> parityCodeOf(const QString& text, QString* fault);
std::optional<int> slaveOf(const QString& text, QString* fault);
// A device as the link opens it: tcp://HOST[:PORT] (checked), a path, or a
// bare name: "ttyUSB0" for /dev/ttyUSB0, any other bare name for
// /dev/serial/by-id/NAME.
std::optional<QString> deviceOf(const QString& text, QString* fault);

// A value as a message may show it: at most 40 characters (a cut one ends
// in "…"), control characters as \xNN and direction marks and other format
// characters as \uNNNN, so that a value can neither flood nor rewrite a log line.
QString shownValue(const QString& value);

// Reads the INI configuration file at `path` over `options`:
//   [meter]    device, baud, parity, slave
//   [database] file     (a relative name is taken from the file's folder)
//   [mqtt]     url, ca, password
// Lines are "key = value"; "#" and ";" start comment lines; a UTF-8
// byte-order mark at the start is skipped. Only a regular file of at most
// 64 KiB is read; a folder, a FIFO, a device or a socket is refused without
// waiting. Returns an empty string, or one line naming the file, the line,
// the key and the fault. An unknown section or key, a key given twice, a
// value holding a control character and a bad value are all faults. A
// message never holds a line's text: only names of sections and keys, and
// values through shownValue, the password's never.
QString readHeadlessConfig(const QString& path, HeadlessOptions* options);
