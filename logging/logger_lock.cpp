// SPDX-License-Identifier: MIT
#include "logging/logger_lock.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however long
    return lock;
}

int openLockFile(const QString& path, int flags)
{
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

qint64 readPid(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

QString LoggerLock::lockPathFor(const QString& databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".lock");
}

LoggerLock::LoggerLock(const QString& databasePath) : lockPath_(lockPathFor(databasePath))
{
    fd_ = openLockFile(lockPath_, O_RDWR | O_CREAT);
    if (fd_ < 0) {
        const int openError = errno;
        // A lock file we may not write can still tell that someone else holds it.
        if (heldByOther(databasePath)) {
            state_ = State::HeldByOther;
            if (const int fd = openLockFile(lockPath_, O_RDONLY); fd >= 0) {
                holderPid_ = readPid(fd);
                ::close(fd);
            }
            return;
        }
        error_ = QString::fromLocal8Bit(std::strerror(openError));
        state_ = State::Unavailable;
        return;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        const int lockError = errno;
        if (lockError == EAGAIN || lockError == EACCES) {
            state_ = State::HeldByOther;
            holderPid_ = readPid(fd_);
        } else {
            state_ = State::Unavailable;
            error_ = QString::fromLocal8Bit(std::strerror(lockError));
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    state_ = State::Held;
    // Our process id, for the message of a program that finds the file taken.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The id is only for messages; the lock holds without it.
    if (::ftruncate(fd_, 0) == 0) {
        const ssize_t written = ::pwrite(fd_, pid.constData(), size_t(pid.size()), 0);
        static_cast<void>(written);
    }
}

LoggerLock::~LoggerLock()
{
    release();
}

void LoggerLock::release()
{
    if (fd_ >= 0) {
        // Closing the only descriptor of the open file lets the lock go.
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::Held)
        state_ = State::Unavailable;
}

bool LoggerLock::heldByOther(const QString& databasePath)
{
    const int fd = openLockFile(lockPathFor(databasePath), O_RDONLY);
    if (fd < 0)
        return false; // no lock file: nobody has ever locked this file here
    struct flock probe = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
