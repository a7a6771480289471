// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// One logger per sample database: whoever stores samples into a file holds an
// advisory write lock on the lock file beside it ("FILE.lock"). The lock is an
// open-file-description lock, so the kernel lets it go when the holder ends in
// any way (a crash or SIGKILL leaves no stale lock), and it does not touch the
// locks SQLite itself takes on the database. The lock file is never removed
// (removing it would let two loggers lock two different files); it holds the
// holder's process id as text, for messages.
class LoggerLock {
public:
    enum class State {
        Held,        // this process holds the lock
        HeldByOther, // another open file (another program, or another logger here) holds it
        Unavailable, // the lock file could not be opened or created (see error())
    };

    // Tries once to take the lock for `databasePath`; never waits.
    explicit LoggerLock(const QString& databasePath);
    ~LoggerLock();
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // Why the lock is Unavailable: the system's text for the failure.
    QString error() const { return error_; }
    // Process id that the holder wrote into the lock file (HeldByOther), 0 when unknown.
    qint64 holderPid() const { return holderPid_; }
    QString lockPath() const { return lockPath_; }

    // Lets the lock go (also done by the destructor).
    void release();

    // "FILE.lock" beside the database file.
    static QString lockPathFor(const QString& databasePath);
    // Whether some program holds the lock of `databasePath` now; looks without
    // taking it, so a logger that starts at this moment is never turned away.
    static bool heldByOther(const QString& databasePath);

private:
    QString lockPath_;
    State state_ = State::Unavailable;
    QString error_;
    qint64 holderPid_ = 0;
    int fd_ = -1;
};
