// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// One program per serial line. Opening a line takes it in two ways: an
// exclusive flock on the device (the advisory lock other serial programs
// check; the kernel drops it when the holder ends, however it ends, and it
// holds against root too) and, once the line is set up, TIOCEXCL on it (every
// further open then fails with EBUSY, except for root). The lock is taken
// before the line settings are touched, so a program that is refused never
// changes the settings of the one that holds the line.

// The process that holds a lock on a device, as far as it can be found.
struct LineHolder {
    int pid = 0;  // 0: unknown
    QString name; // its command name (/proc/PID/comm), empty when unknown
};

// The pid of a process holding a lock (flock, POSIX or open-file-description
// lock) on the file with the given filesystem device (major:minor) and inode,
// from the text of /proc/locks; 0 when there is none. Waiters ("->") are not
// holders.
int lockHolderIn(const QByteArray& procLocks, unsigned major, unsigned minor, uint64_t inode);

// The holder of a lock on `path` (/proc/locks compared with a stat of the path).
LineHolder findLineHolder(const QString& path);

// Opens `path` (read-write, no controlling terminal, non-blocking, close on
// exec) and takes an exclusive flock on it without waiting. 0 with the
// descriptor in *fd (kept open for as long as the line is held), kLineInUse
// with what is known of the holder in *holder when another program holds the
// line (its lock, or its exclusive open), else the errno of the failure.
int lockSerialLine(const QString& path, int* fd, LineHolder* holder);
