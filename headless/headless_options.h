// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/language.h"

// The configuration file's [mqtt] keys, kept as written for the publisher
// (publish/mqtt_settings.h checks them: parseMqttUrl, resolveMqttPassword).
struct MqttConfigKeys {
    QString url;                     // empty: not given
    QString ca;                      // empty: not given
    std::optional<QString> password; // nothing: not given
    // Home Assistant's discovery prefix; "off": no discovery; empty: not
    // given (the default prefix, publish/mqtt_settings.h).
    QString discovery;
};

// The configuration file's [http] key (or --http), kept as written; the
// server reads it with parseListenAddress (web/listen_address.h).
struct HttpConfigKeys {
    QString listen; // empty: no HTTP server
};

// The configuration file's [share] keys: how the line's logger lets other
// masters reach its meters.
struct ShareConfigKeys {
    bool socket = true; // socket = on | off: the UNIX socket LINE.modbus
    QString listen;     // listen = HOST:PORT (a bare port: 127.0.0.1); empty: no Modbus TCP
    // writes = none | setup; nothing: setup on the socket, none on TCP.
    std::optional<bool> writesSetup;
};

// One meter of the line: `name` empty for the one-meter form.
struct MeterOptions {
    QString name;     // 1 to 32 of a-z A-Z 0-9 - _ (meterNameOk), or empty
    int slave = 1;    // 1..247
    QString database; // its sample database file
};

// What a headless run logs from and into, after the defaults, the
// configuration file and the command line (in that order) have had their say.
struct HeadlessOptions {
    QString device;     // serial device, or tcp://HOST:PORT
    int baudCode = 1;   // 0 = 4800, 1 = 9600, 2 = 19200
    int parityCode = 0; // 0 none, 1 odd, 2 even
    // The one-meter form: the meter's address and database. With named
    // meters: those of the first meter (meters holds them all).
    int slave = 1;    // 1..247
    QString database; // sample database file (never empty after parsing)
    QString config;   // the configuration file read, empty for none
    MqttConfigKeys mqtt;
    HttpConfigKeys http; // checked: parseListenAddress takes it
    ShareConfigKeys share;
    // [line] name (meterNameOk's rule); empty: not given (lineNameOf).
    QString lineName;
    // Never empty after a successful parse; the one-meter form: one meter
    // with an empty name, `slave` and `database` as in the fields above.
    // Named meters have different slaves and different databases (compared
    // as absolute, cleaned paths), and names that differ even without case.
    std::vector<MeterOptions> meters;
    int timeoutMs = 0; // the answer timeout, 10..10000 ms; 0: fitted to baud and parity
    int delayMs = -1;  // silence before each request, 0..1000 ms; -1: 3.5 characters, at least 2 ms
    // --language, else [logger] language; none: languageFromEnvironment().
    std::optional<Language> language;
    bool namedMeters() const { return !meters.empty() && !meters.front().name.isEmpty(); }
};

// Result of parsing a headless command line.
struct HeadlessParse {
    enum Outcome { Run, ExitOk, ExitError } outcome = Run;
    QString message; // ExitOk: text for stdout (help); ExitError: one line for stderr
    HeadlessOptions options;
    QString dataFolder; // the folder of the default database (named meters' defaults are below it)
};

// Environment variable that names the database used when neither --database
// nor the configuration file names one (set by the service unit per instance).
inline constexpr char kDatabaseEnvironment[] = "VX7310_DATABASE";

// Parses `vx7310 --headless --device DEVICE [--baud B] [--parity P]
// [--timeout MS] [--delay MS] [--slave N | --meter NAME=SLAVE...]
// [--database FILE] [--config FILE] [--mqtt URL] [--mqtt-ca FILE]
// [--http ADDRESS:PORT]`, reading
// the configuration file when one is given. `defaultDatabase` is used when
// nothing else names a database; `environmentDatabase` (the value of
// VX7310_DATABASE) comes before it. A named meter without a database of its
// own logs into LINE/NAME.db in the folder of that default (lineNameOf;
// app/line_databases.h). --meter replaces the
// file's meters; --slave goes only with the one-meter form, --database only
// with one meter.
HeadlessParse parseHeadlessCommandLine(const QStringList& arguments, const QString& defaultDatabase,
                                       const QString& environmentDatabase = {});

// The line's name: [line] name, else the configuration file's base name
// (characters outside meterNameOk's rule as '_'), else the device's file name.
QString lineNameOf(const HeadlessOptions& options);

// The value checks shared by the command line and the configuration file.
// Each returns the value, or nothing with the fault in *fault.
std::optional<int> baudCodeOf(const QString& text, QString* fault);
std::optional<int> parityCodeOf(const QString& text, QString* fault);
std::optional<int> slaveOf(const QString& text, QString* fault);
// The answer timeout, 10..10000 ms, and the silence before a request, 0..1000 ms.
std::optional<int> timeoutOf(const QString& text, QString* fault);
std::optional<int> delayOf(const QString& text, QString* fault);
// A meter's name: 1 to 32 of a-z A-Z 0-9 - _ (it names its database file).
bool meterNameOk(const QString& name);
// A device as the link opens it: tcp://HOST[:PORT] (checked), a path, or a
// bare name: "ttyUSB0" for /dev/ttyUSB0, any other bare name for
// /dev/serial/by-id/NAME.
std::optional<QString> deviceOf(const QString& text, QString* fault);

// A value as a message may show it: at most 40 characters (a cut one ends
// in "…"), control characters as \xNN and direction marks and other format
// characters as \uNNNN, so that a value can neither flood nor rewrite a log line.
QString shownValue(const QString& value);

// Reads the INI configuration file at `path` over `options`, either in the
// one-meter form or as a line of named meters:
//   [meter]        device, baud, parity, slave            (one meter)
//   [database]     file     (one meter; a relative name is taken from the file's folder)
//   [line]         device, baud, parity, timeout, delay   (several meters)
//   [meter NAME]   slave (required), database (relative: from the file's folder)
//   [mqtt]         url, ca, password, discovery (a topic prefix or "off")
//   [http]         listen   (PORT, :PORT or ADDRESS:PORT; web/listen_address.h)
//   [share]        socket (on, off), listen (as [http]'s), writes (none, setup)
//                  (with a line of named meters only); [line] also takes name
// [meter] and [database] file do not go with [line] or [meter NAME]; a
// section given twice (meter names compared without case), two meters with
// one slave or one database, and a [line] without meters are faults. A named
// meter without `database` gets LINE/NAME.db in `defaultFolder`; with an empty
// `defaultFolder` its database stays empty. Named meters replace
// options->meters; the one-meter form leaves it alone.
// Lines are "key = value"; "#" and ";" start comment lines; a UTF-8
// byte-order mark at the start is skipped. Only a regular file of at most
// 64 KiB is read; a folder, a FIFO, a device or a socket is refused without
// waiting. Returns an empty string, or one line naming the file, the line,
// the key and the fault. An unknown section or key, a key given twice, a
// value holding a control character and a bad value are all faults. A
// message never holds a line's text: only names of sections and keys, and
// values through shownValue, the password's never.
QString readHeadlessConfig(const QString& path, HeadlessOptions* options, const QString& defaultFolder = {});
