// SPDX-License-Identifier: MIT
#include "headless/headless_start.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "link/device_access.h"
#include "link/link_rules.h"
#include "logging/logger_lock.h"
#include "logging/sample_db.h"
#include "web/port_holder.h"

QString deviceRefusalLine(const QString& device, int openError, const QString& notDone)
{
    if ((openError != EACCES && openError != EPERM) || isTcpDevice(device))
        return QString();
    const DeviceAccess a = deviceAccessOf(device);
    if (!a.exists)
        return QString();
    const QString line =
        a.realPath.isEmpty() || a.realPath == device ? device : QStringLiteral("%1 (%2)").arg(device, a.realPath);
    const QString mode = QStringLiteral("%1").arg(a.mode & 0777, 4, 8, QLatin1Char('0'));
    const QString allow = a.driver.isEmpty() ? QStringLiteral("DeviceAllow= for its driver (/proc/devices)")
                                             : QStringLiteral("DeviceAllow=char-%1 rw").arg(a.driver);
    if (openError == EPERM)
        return QStringLiteral("vx7310: the line %1 may not be opened (group %2, mode %3): the service's device "
                              "list leaves it out; add %4 in a drop-in; %5")
            .arg(line, a.group, mode, allow, notDone);
    QString why;
    const QString user = a.user.isEmpty() ? QStringLiteral("this user") : QStringLiteral("the user %1").arg(a.user);
    if (a.gid == 0)
        why = QStringLiteral("it belongs to root alone; a udev rule gives it to the serial ports' group (dialout)");
    else if (a.groupInSession && (a.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        why = QStringLiteral("group %1 may not read and write it; a udev rule gives it MODE=0660").arg(a.group);
    else if (a.groupInSession)
        why = QStringLiteral("%1 is in group %2").arg(user, a.group);
    else if (a.groupOfUser)
        why = QStringLiteral("%1 joined group %2 after this session began; log in again").arg(user, a.group);
    else
        why = QStringLiteral("%1 is not in group %2 (usermod -aG %2, or SupplementaryGroups=%2 for the service)")
                  .arg(user, a.group);
    return QStringLiteral("vx7310: no permission to open the line %1 (group %2, mode %3): %4; the service also "
                          "needs %5; %6")
        .arg(line, a.group, mode, why, allow, notDone);
}

void MadeFolders::makeFor(const QString& database)
{
    made_ += SampleDb::makeOwnFolder(database);
}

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
    const QString whose = meter.isEmpty() ? QString() : QStringLiteral(" (meter %1)").arg(meter);
    if (!QFileInfo(QFileInfo(database).absolutePath()).isDir())
        return QStringLiteral("vx7310: cannot lock the database %1%2: its folder does not exist; not started")
            .arg(file, whose);
    // What the lock says begins with the file it concerns (the database, or
    // the lock file beside it).
    const QString of = meter.isEmpty() ? QString() : QStringLiteral(" of meter %1").arg(meter);
    return QStringLiteral("vx7310: cannot lock the database%1: %2; not started").arg(of, lock.error());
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
            if (!config.isEmpty()) {
                name += u' ' + QFileInfo(config).completeBaseName();
                break;
            }
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("another program");
    return QStringLiteral("%1, pid %2").arg(name).arg(holder.pid);
}

QString httpRefusalLine(const QString& address, int port, const QString& why, int errorCode)
{
    QString reason = why;
    if (errorCode == EADDRINUSE)
        if (const std::optional<PortHolder> holder = findPortHolder(port))
            reason = QStringLiteral("in use by %1").arg(portHolderText(*holder));
    return QStringLiteral("vx7310: cannot serve HTTP on %1: %2; not started").arg(address, reason);
}
