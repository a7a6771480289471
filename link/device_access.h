// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <sys/types.h>

// What decides whether this process may open a device file: its group and
// mode, whether the process (or its user, after a new login) has that group,
// and the name its driver goes by in /proc/devices ("ttyUSB"), which is how a
// service's device list (DeviceAllow=char-DRIVER) names it.
struct DeviceAccess {
    bool exists = false;          // stat() of the path (links followed) succeeded
    bool characterDevice = false; // a character device (a serial line is one)
    QString realPath;             // the path with its links resolved ("/dev/ttyUSB0" for a by-id name)
    gid_t gid = 0;
    QString group;               // the device's group by name, its number when the system has no name for it
    int mode = 0;                // the permission bits (0660)
    bool groupInSession = false; // the process has the group now
    bool groupOfUser = false;    // the user's recorded groups have it (a session begun before lacks it)
    QString user;                // the process's user by name, empty when unknown
    QString driver;              // the driver's name in /proc/devices, empty when unknown
};

// The facts for `path` as they are now (cheap: a stat, the group and user
// databases, /proc/devices). Nothing but `exists` for a path that is not there.
DeviceAccess deviceAccessOf(const QString& path);

// The driver's name of a character device's major number in the text of
// /proc/devices ("Character devices:" section), empty when it is not listed.
QString characterDriverIn(const QByteArray& procDevices, unsigned major);
