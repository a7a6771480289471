// SPDX-License-Identifier: MIT
#include "logging/logger_lock.h"
#include "core/logger_words.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The byte of the database file that its logger locks: far beyond the bytes
// SQLite locks (1 GiB and the 512 bytes after it), so the two never meet.
constexpr off_t kDatabaseLockByte = 0x40000000 + 0x1000;

struct flock lockRange(short type, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return lock;
}

struct flock wholeFile(short type)
{
    return lockRange(type, 0, 0); // to the end, however long
}

struct flock databaseByte(short type)
{
    return lockRange(type, kDatabaseLockByte, 1);
}

QString systemText(int error)
{
    return systemErrorText(error);
}

int openNoFollow(const QString& path, int flags)
{
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

using FileKey = std::pair<dev_t, ino_t>;

FileKey keyOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// Why a file in a lock's place is not used, or empty when it is a regular file.
QString kindProblem(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    return QString();
}

// Descriptors of database files opened here, kept for the life of the process:
// closing one would let go of the locks SQLite holds on the file in this process.
struct KeptFile {
    int fd = -1;
    bool writable = false;
};
std::mutex keptMutex;
std::map<FileKey, KeptFile> keptFiles;

// A descriptor of the database file at `path` (made when missing and `create`),
// writable when `write`; -1 with `*error` set otherwise.
int databaseDescriptor(const QString& path, bool write, bool create, QString* error)
{
    std::lock_guard guard(keptMutex);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (const QString problem = kindProblem(info); !problem.isEmpty()) {
            *error = QStringLiteral("%1 %2").arg(path, problem);
            return -1;
        }
        const auto it = keptFiles.find(keyOf(info));
        if (it != keptFiles.end() && (it->second.writable || !write))
            return it->second.fd;
    } else if (errno != ENOENT || !create) {
        *error = QStringLiteral("%1: %2").arg(path, systemText(errno));
        return -1;
    }
    int fd = openNoFollow(path, (write ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0));
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path)
                                : QStringLiteral("%1: %2").arg(path, systemText(errno));
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Not a database at all (a FIFO, a device): nothing of SQLite's to keep.
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return -1;
    }
    KeptFile& kept = keptFiles[keyOf(info)];
    if (kept.fd < 0 || (write && !kept.writable))
        kept = KeptFile{fd, write}; // an earlier read-only descriptor stays open, unused
    return kept.fd;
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

bool sameFile(int fd, const QString& path)
{
    struct stat atPath {};
    struct stat held {};
    if (::lstat(QFile::encodeName(path).constData(), &atPath) != 0 || ::fstat(fd, &held) != 0)
        return false;
    return keyOf(atPath) == keyOf(held);
}

} // namespace

QString LoggerLock::lockPathFor(const QString& databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".lock");
}

LoggerLock::LoggerLock(const QString& databasePath)
    : databasePath_(QFileInfo(databasePath).absoluteFilePath()), lockPath_(lockPathFor(databasePath))
{
    // The lock file first: a logger of an older kind locks only that one.
    if (!lockLockFile())
        return;
    if (!lockDatabase(databasePath_)) {
        if (madeDatabase_ && state_ == State::Unavailable) {
            // Made here and then not lockable: gone again, as it came.
            struct stat made {};
            if (::lstat(QFile::encodeName(databasePath_).constData(), &made) == 0 && S_ISREG(made.st_mode) &&
                made.st_size == 0)
                ::unlink(QFile::encodeName(databasePath_).constData());
        }
        removeMadeLockFile();
        ::close(lockFd_);
        lockFd_ = -1;
        return;
    }
    state_ = State::Held;
    // Our process id, for the message of a program that finds the file taken.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The id is only for messages; the lock holds without it.
    if (::ftruncate(lockFd_, 0) == 0) {
        const ssize_t written = ::pwrite(lockFd_, pid.constData(), size_t(pid.size()), 0);
        static_cast<void>(written);
    }
}

// A lock file this lock made, while it is still held (so that nobody else's goes).
void LoggerLock::removeMadeLockFile()
{
    if (madeLockFile_ && lockFd_ >= 0 && sameFile(lockFd_, lockPath_))
        ::unlink(QFile::encodeName(lockPath_).constData());
}

bool LoggerLock::lockLockFile()
{
    // An existing lock file is opened as it is; a missing one is made (and
    // known to be ours to remove should the run be refused).
    bool made = false;
    int fd = openNoFollow(lockPath_, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
        fd = openNoFollow(lockPath_, O_RDWR | O_CREAT | O_EXCL);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = openNoFollow(lockPath_, O_RDWR); // made by another meanwhile
    }
    if (fd < 0) {
        const int openError = errno;
        if (openError == ELOOP) {
            error_ = QStringLiteral("%1 is a symbolic link").arg(lockPath_);
            return false;
        }
        // A lock file we may not write can still tell that someone else holds it.
        if (heldByOther(databasePath_)) {
            state_ = State::HeldByOther;
            if (const int ro = openNoFollow(lockPath_, O_RDONLY); ro >= 0) {
                holderPid_ = readPid(ro);
                ::close(ro);
            }
            return false;
        }
        error_ = QStringLiteral("%1: %2").arg(lockPath_, systemText(openError));
        return false;
    }
    struct stat info {};
    QString problem;
    if (::fstat(fd, &info) != 0)
        problem = systemText(errno);
    else if (!S_ISREG(info.st_mode))
        problem = QStringLiteral("is not a regular file");
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("belongs to another user");
    if (!problem.isEmpty()) {
        ::close(fd);
        error_ = QStringLiteral("%1 %2").arg(lockPath_, problem);
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int lockError = errno;
        if (lockError == EAGAIN || lockError == EACCES) {
            state_ = State::HeldByOther;
            holderPid_ = readPid(fd);
        } else {
            error_ = QStringLiteral("%1: %2").arg(lockPath_, systemText(lockError));
        }
        ::close(fd);
        return false;
    }
    if (lockFd_ >= 0)
        ::close(lockFd_); // the old lock file, gone from its place
    lockFd_ = fd;
    madeLockFile_ = made;
    lockTextBefore_.clear();
    if (!made) {
        char text[64] = {};
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        lockTextBefore_ = QByteArray(text, int(std::max<ssize_t>(n, 0)));
        lockTimesBefore_[0] = info.st_atim;
        lockTimesBefore_[1] = info.st_mtim;
    }
    return true;
}

bool LoggerLock::lockDatabase(const QString& path)
{
    QString problem;
    struct stat before {};
    const bool existed = ::lstat(QFile::encodeName(path).constData(), &before) == 0;
    const int fd = databaseDescriptor(path, true, true, &problem);
    madeDatabase_ = fd >= 0 && !existed;
    if (fd < 0) {
        state_ = State::Unavailable;
        error_ = problem;
        return false;
    }
    struct flock lock = databaseByte(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int lockError = errno;
        if (lockError == EAGAIN || lockError == EACCES) {
            state_ = State::HeldByOther;
            // The holder's id is in the lock file, unless the lock file is new.
            holderPid_ = lockFd_ >= 0 ? readPid(lockFd_) : 0;
            if (holderPid_ == qint64(::getpid()))
                holderPid_ = 0;
        } else {
            state_ = State::Unavailable;
            error_ = QStringLiteral("%1: %2").arg(path, systemText(lockError));
        }
        return false;
    }
    dbFd_ = fd;
    return true;
}

LoggerLock::Check LoggerLock::refresh()
{
    if (state_ != State::Held)
        return Check::NotHeld;
    Check outcome = Check::Holding;
    if (!sameFile(dbFd_, databasePath_)) {
        // Another file in the database's place (or none): it is ours to write
        // only once it is locked. The old file stays locked; nobody sees it.
        if (!lockDatabase(databasePath_)) {
            if (state_ == State::HeldByOther)
                return Check::Lost;
            // A missing folder, a link in the file's place: nothing to write
            // to now, and nobody else's either; tried again next time.
            state_ = State::Held;
            return Check::Unlocked;
        }
        outcome = Check::DatabaseRelocked;
    }
    if (!sameFile(lockFd_, lockPath_)) {
        struct stat info {};
        const bool there = ::lstat(QFile::encodeName(lockPath_).constData(), &info) == 0;
        const QString oldError = error_;
        const State held = state_;
        if (lockLockFile()) {
            lockFileRefused_ = false;
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(lockFd_, 0) == 0) {
                const ssize_t written = ::pwrite(lockFd_, pid.constData(), size_t(pid.size()), 0);
                static_cast<void>(written);
            }
            return outcome == Check::Holding ? Check::LockFileRenewed : outcome;
        }
        // The database lock holds all the same; the lock file is said once.
        state_ = held;
        if (!there)
            error_ = oldError;
        if (!lockFileRefused_) {
            lockFileRefused_ = true;
            return outcome == Check::Holding ? Check::LockFileRefused : outcome;
        }
    }
    return outcome;
}

QString LoggerLock::errorReason() const
{
    // The lock file's path first: it is the database's with ".lock" after it.
    for (const QString& file : {lockPath_, databasePath_}) {
        if (!error_.startsWith(file))
            continue;
        const QString rest = error_.mid(file.size());
        return rest.startsWith(QLatin1String(": ")) ? rest.mid(2) : rest.trimmed();
    }
    return error_;
}

LoggerLock::~LoggerLock()
{
    release();
}

void LoggerLock::abandon()
{
    if (state_ == State::Held && madeDatabase_ && dbFd_ >= 0) {
        struct stat kept {};
        struct stat there {};
        // Only the empty file this lock made, still at its path.
        if (::fstat(dbFd_, &kept) == 0 && kept.st_size == 0 &&
            ::lstat(QFile::encodeName(databasePath_).constData(), &there) == 0 && there.st_dev == kept.st_dev &&
            there.st_ino == kept.st_ino)
            ::unlink(QFile::encodeName(databasePath_).constData());
    }
    if (state_ == State::Held && madeLockFile_) {
        removeMadeLockFile();
    } else if (state_ == State::Held && lockFd_ >= 0 && sameFile(lockFd_, lockPath_)) {
        // A lock file of an earlier run: as it was before this one.
        if (::ftruncate(lockFd_, 0) == 0) {
            const ssize_t written = ::pwrite(lockFd_, lockTextBefore_.constData(), size_t(lockTextBefore_.size()), 0);
            static_cast<void>(written);
        }
        ::futimens(lockFd_, lockTimesBefore_);
    }
    release();
}

void LoggerLock::release()
{
    if (dbFd_ >= 0) {
        // The descriptor stays open (SQLite's locks in this process depend on
        // it); only the byte is let go.
        struct flock unlock = databaseByte(F_UNLCK);
        ::fcntl(dbFd_, F_OFD_SETLK, &unlock);
        dbFd_ = -1;
    }
    if (lockFd_ >= 0) {
        // Closing the only descriptor of the open file lets the lock go.
        ::close(lockFd_);
        lockFd_ = -1;
    }
    if (state_ == State::Held)
        state_ = State::Unavailable;
}

bool LoggerLock::heldByOther(const QString& databasePath)
{
    if (const int fd = openNoFollow(lockPathFor(databasePath), O_RDONLY); fd >= 0) {
        struct flock probe = wholeFile(F_WRLCK);
        const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        if (held)
            return true;
    }
    // The lock file may have been removed or replaced: the database's own lock tells.
    QString ignored;
    const int fd = databaseDescriptor(QFileInfo(databasePath).absoluteFilePath(), false, false, &ignored);
    if (fd < 0)
        return false;
    struct flock probe = databaseByte(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}
