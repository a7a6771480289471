// SPDX-License-Identifier: MIT
#include "headless/headless_start.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/logger_words.h"
#include "link/device_access.h"
#include "link/link_rules.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"
#include "web/port_holder.h"

// Words the refusals of a headless start: a device that did not open, a database lock not
// obtained, an HTTP address not listened on. Each refusal function takes the failure as the caller
// met it, looks up what explains it (device access, the folder, the port's holder) and fills a
// loggerWord text. An empty result for the device means that permissions do not explain the
// failure. Only MadeFolders keeps state: the folders gathered by makeFor until removeEmpty takes
// them back.
QString deviceRefusalLine(const QString& device, int openError, const QString& notDone)
{
    if ((openError != EACCES && openError != EPERM) || isTcpDevice(device))
        return QString();
    const DeviceAccess a = deviceAccessOf(device);
    if (!a.exists)
        return QString();
    // A link is shown with its target, as in "/dev/serial/by-id/NAME (/dev/ttyUSB0)"; a device
    // that is its own real path is shown once.
    const QString line =
        a.realPath.isEmpty() || a.realPath == device ? device : QStringLiteral("%1 (%2)").arg(device, a.realPath);
    // Four octal digits, zero-filled: permission bits rw-rw---- give "0660".
    const QString mode = QStringLiteral("%1").arg(a.mode & 0777, 4, 8, QLatin1Char('0'));
    const QString allow = a.driver.isEmpty() ? loggerWord(LoggerWord::DeviceAllowAny)
                                             : QStringLiteral("DeviceAllow=char-%1 rw").arg(a.driver);
    if (openError == EPERM)
        return loggerWord(LoggerWord::DeviceNotListed).arg(line, a.group, mode, allow, notDone);
    QString why;
    const QString user =
        a.user.isEmpty() ? loggerWord(LoggerWord::ThisUser) : loggerWord(LoggerWord::TheUser).arg(a.user);
    // The first match wins, so the order matters. The group needs both read and write: mode 0640
    // leaves only 0040 of 0060 and gives WhyGroupMode.
    if (a.gid == 0)
        why = loggerWord(LoggerWord::WhyRootAlone);
    else if (a.groupInSession && (a.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        why = loggerWord(LoggerWord::WhyGroupMode).arg(a.group);
    else if (a.groupInSession)
        why = loggerWord(LoggerWord::WhyInGroup).arg(user, a.group);
    else if (a.groupOfUser)
        why = loggerWord(LoggerWord::WhyJoinedLater).arg(user, a.group);
    else
        why = loggerWord(LoggerWord::WhyNotInGroup).arg(user, a.group);
    return loggerWord(LoggerWord::DeviceNoPermission).arg(line, a.group, mode, why, allow, notDone);
}

void MadeFolders::makeFor(const QString& database)
{
    made_ += SampleDb::makeOwnFolder(database);
}

// Goes from the last folder made to the first, so a folder made inside an earlier one goes before
// its parent. The first failure ends the loop, and the list is emptied even then.
void MadeFolders::removeEmpty()
{
    // rmdir removes only an empty folder: a file that came meanwhile keeps it.
    for (qsizetype i = made_.size() - 1; i >= 0; --i)
        if (!QDir().rmdir(made_[i]))
            break;
    made_.clear();
}

QString lockRefusalLine(const QString& database, const QString& meter, const LoggerLock& lock)
{
    const QString file = QDir::toNativeSeparators(database);
    const QString whose = meter.isEmpty() ? QString() : loggerWord(LoggerWord::MeterNamed).arg(meter);
    // Tested before the lock's own error is used, so that a missing folder is named as the cause.
    if (!QFileInfo(QFileInfo(database).absolutePath()).isDir())
        return loggerWord(LoggerWord::LockNoFolder).arg(file, whose);
    // What the lock says begins with the file it concerns (the database, or
    // the lock file beside it).
    const QString of = meter.isEmpty() ? QString() : loggerWord(LoggerWord::OfMeter).arg(meter);
    return loggerWord(LoggerWord::LockRefused).arg(of, lock.error());
}

QString portHolderText(const PortHolder& holder)
{
    QString name = holder.program;
    if (name == QLatin1String("vx7310-logger")) {
        // Our logger: its line, by the name of its configuration file.
        for (qsizetype i = 1; i < holder.arguments.size(); ++i) {
            const QString& a = holder.arguments[i];
            QString config;
            if (a == QLatin1String("--config") && i + 1 < holder.arguments.size())
                config = holder.arguments[i + 1];
            else if (a.startsWith(QLatin1String("--config=")))
                config = a.mid(9);
            // The first non-empty value wins: "--config=/etc/x/line1.conf" loses its 9-character
            // prefix and adds " line1" to the name.
            if (!config.isEmpty()) {
                name += u' ' + QFileInfo(config).completeBaseName();
                break;
            }
        }
    }
    if (name.isEmpty())
        name = loggerWord(LoggerWord::AnotherProgram);
    return loggerWord(LoggerWord::PortHolder).arg(name).arg(holder.pid);
}

QString httpRefusalLine(const QString& address, int port, const QString& why, int errorCode)
{
    QString reason = why;
    // The caller's reason stands unless the port is in use and its holder is found.
    if (errorCode == EADDRINUSE)
        if (const std::optional<PortHolder> holder = findPortHolder(port))
            reason = loggerWord(LoggerWord::HttpInUse).arg(portHolderText(*holder));
    return loggerWord(LoggerWord::HttpRefused).arg(address, reason);
}
