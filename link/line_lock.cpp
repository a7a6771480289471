// SPDX-License-Identifier: MIT
#include "link/line_lock.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "link/link_rules.h"

int lockHolderIn(const QByteArray& procLocks, unsigned major, unsigned minor, uint64_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4711 00:05:1234 0 EOF"; the device numbers
    // are hexadecimal, the inode decimal.
    for (const QByteArray& line : procLocks.split('\n')) {
        // simplified() joins runs of spaces, so the fields have fixed places: type in 1, pid in 4,
        // device and inode in 5. A waiter's "->" would shift them by one.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] == "->")
            continue;
        if (f[1] != "FLOCK" && f[1] != "POSIX" && f[1] != "OFDLCK")
            continue;
        const QList<QByteArray> id = f[5].split(':');
        if (id.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const unsigned ma = id[0].toUInt(&ok1, 16);
        const unsigned mi = id[1].toUInt(&ok2, 16);
        const qulonglong ino = id[2].toULongLong(&ok3, 10);
        const int pid = f[4].toInt(&ok4, 10);
        // For "00:05:1234" this needs major 0, minor 5 and inode 1234. A pid that is not positive
        // names no process, so the search goes on.
        if (ok1 && ok2 && ok3 && ok4 && pid > 0 && ma == major && mi == minor && ino == inode)
            return pid;
    }
    return 0;
}

LineHolder findLineHolder(const QString& path)
{
    LineHolder h;
    struct stat st {};
    // stat follows links, so a link to the device leads to the node that is locked. st_dev below
    // is the filesystem holding that node, not the serial device's own number.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return h;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return h;
    // /proc files report a size of 0: read until the end.
    h.pid = lockHolderIn(locks.readAll(), ::major(st.st_dev), ::minor(st.st_dev), uint64_t(st.st_ino));
    // The holder may end before its name is read; the pid is then returned with an empty name.
    if (h.pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(h.pid));
        if (comm.open(QIODevice::ReadOnly))
            h.name = QString::fromLocal8Bit(comm.readAll().trimmed());
    }
    return h;
}

int lockSerialLine(const QString& path, int* fd, LineHolder* holder)
{
    *fd = -1;
    // O_NONBLOCK keeps the open from waiting for a carrier signal on the line.
    const int f = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
        const int error = errno;
        if (error != EBUSY)
            return error;
        // Opened exclusively (TIOCEXCL) by another program.
        *holder = findLineHolder(path);
        return kLineInUse;
    }
    while (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved at once because close() may change it. Only EWOULDBLOCK means that the
        // lock is held elsewhere; a signal merely repeats the attempt.
        const int error = errno;
        if (error == EINTR)
            continue;
        ::close(f);
        if (error != EWOULDBLOCK)
            return error;
        *holder = findLineHolder(path);
        return kLineInUse;
    }
    *fd = f;
    return 0;
}
