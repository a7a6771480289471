// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>

// One logger per sample database. Whoever stores samples into a file holds two
// open-file-description write locks, which the kernel lets go when the holder
// ends in any way (a crash or SIGKILL leaves no stale lock) and which do not
// touch the locks SQLite itself takes:
//  - on one byte of the database file itself, far beyond the bytes SQLite
//    locks. It cannot be removed under the holder: deleting, renaming or
//    replacing the lock file leaves it in force, and a database file put in
//    the place of the locked one is a new file that the holder must lock
//    again before it writes it (refresh()).
//  - on the lock file beside it ("FILE.lock"), which holds the holder's
//    process id as text, for messages.
// Neither file is ever removed but for a run that is refused: a lock not
// taken removes the lock file it made, and abandon() what the lock made.
// Files are opened without following symbolic links and only when they are
// regular files of this user: a symlink, a FIFO, a device or another user's
// file in their place is refused.
//
// Descriptors of a database file are kept open for the life of the process
// once opened here (also after a failed attempt), since closing any descriptor
// of a file lets go of the POSIX locks SQLite holds on it in this process.
class LoggerLock {
public:
    enum class State {
        Held,        // this process holds the lock
        HeldByOther, // another open file (another program, or another logger here) holds it
        Unavailable, // a file could not be opened or created, or is not a regular file of ours (see error())
    };

    // Tries once to take the lock for `databasePath`; never waits. A missing
    // database file is created empty (the sample database makes its tables in it).
    explicit LoggerLock(const QString& databasePath);
    ~LoggerLock();
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // Why the lock is Unavailable, in one line, beginning with the file it
    // concerns (the database, or the lock file beside it).
    QString error() const { return error_; }
    // The same without that file's path in front ("is a symbolic link",
    // "Permission denied"), for a message that names the file already.
    QString errorReason() const;
    // Process id that the holder wrote into the lock file (HeldByOther), 0 when unknown.
    qint64 holderPid() const { return holderPid_; }
    QString lockPath() const { return lockPath_; }

    // What a check of a held lock found.
    enum class Check {
        Holding,          // as it was
        LockFileRenewed,  // the lock file was deleted or replaced: made and locked again
        LockFileRefused,  // the lock file was replaced by something not ours; the database lock still holds
        DatabaseRelocked, // a new database file in the place of the old one, locked
        Unlocked,         // the file in the database's place cannot be locked now (see error()): do not write yet
        Lost,             // another program holds the file now in the database's place: do not write
        NotHeld,          // the lock was not held to begin with
    };
    // Looks whether the files at the paths are still the locked ones, and locks
    // what has taken their place. Cheap (two stat calls when nothing changed);
    // the logger calls it before it writes a sample.
    Check refresh();

    // Lets the lock go (also done by the destructor).
    void release();
    // For a run refused after it took the lock (its line is held by another
    // program, another meter's file is): lets the lock go and removes what the
    // lock made, the lock file and a database file that it created and is
    // still empty; a lock file that was there before gets back its text and
    // its times.
    void abandon();

    // "FILE.lock" beside the database file.
    static QString lockPathFor(const QString& databasePath);
    // Whether some program holds the lock of `databasePath` now; looks without
    // taking it, so a logger that starts at this moment is never turned away.
    static bool heldByOther(const QString& databasePath);

private:
    bool lockDatabase(const QString& path);
    bool lockLockFile();
    void removeMadeLockFile();
    QString databasePath_;
    QString lockPath_;
    State state_ = State::Unavailable;
    QString error_;
    qint64 holderPid_ = 0;
    int lockFd_ = -1;
    int dbFd_ = -1;             // kept open in the process-wide table, not closed here
    bool madeDatabase_ = false; // the database file did not exist before this lock
    bool madeLockFile_ = false; // nor the lock file (else its text and times before are kept below)
    QByteArray lockTextBefore_;
    struct timespec lockTimesBefore_[2]{};
    bool lockFileRefused_ = false;
};
