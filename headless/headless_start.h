// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class LoggerLock;
struct PortHolder;

// What a start of the headless logger checks and says before it logs, in
// either form (one meter, a line of named meters).

// The exit code of a start refused because the line's device exists but may
// not be opened: mended by whoever administers the machine (the device's
// group, the service's DeviceAllow=), never by starting again.
inline constexpr int kExitDeviceRefused = 4;

// The one line of a start whose line `device` exists but may not be opened
// (`openError` EACCES or EPERM from opening it): the device's group and mode
// and what the user lacks, and the service's DeviceAllow= entry for its
// driver, ended by `notDone` ("not started"). Empty for any other case: a
// device that is not there (yet) is waited for, and a gateway has no device
// file.
QString deviceRefusalLine(const QString& device, int openError, const QString& notDone);

// The folders a start made for its databases (the data folder and the ones
// below it; SampleDb::makeOwnFolder), so that a refused start can remove them
// again: each one that is empty by then, innermost first.
class MadeFolders {
public:
    void makeFor(const QString& database);
    void removeEmpty();

private:
    QStringList made_;
};

// The line of a database whose lock is not to be had (LoggerLock Unavailable),
// each path said once: the database, or what the lock says of the file it
// concerns. `meter` is the named meter's name, empty in the one-meter form.
QString lockRefusalLine(const QString& database, const QString& meter, const LoggerLock& lock);

// The line of an HTTP address that is not to be had; for an address in use
// (EADDRINUSE) it names who listens there as far as it is found: one of our
// loggers by its line ("in use by vx7310-logger line1, pid 812"), any other
// program by its name and pid.
QString httpRefusalLine(const QString& address, int port, const QString& why, int errorCode);
// Who `holder` is, for that line: "vx7310-logger line1, pid 812".
QString portHolderText(const PortHolder& holder);
