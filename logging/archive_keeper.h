// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/status_board.h"

// Keeps a ring's energy archive (logging/energy_archive.h) folded: once at
// start and then every minute, on a thread of its own with connections of its
// own, so that a fold never delays or holds up a sample (the ring is only
// read, in WAL mode, while the logger goes on writing it).
class ArchiveKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kFoldIntervalMs = 60 * 1000;

    explicit ArchiveKeeper(QString ringPath, QObject* parent = nullptr);
    ~ArchiveKeeper() override; // stops
    ArchiveKeeper(const ArchiveKeeper&) = delete;
    ArchiveKeeper& operator=(const ArchiveKeeper&) = delete;

    QString ringPath() const { return ringPath_; }
    QString archivePath() const { return archivePath_; }

    // The thread: a fold at once, then one a minute until stop().
    void start();
    // Ends the thread; a fold under way is called off (the next one repeats it).
    void stop();
    // The fold of the thread's turn, on the caller's thread (tests call it
    // with the thread not started). True when the archive is up to date.
    bool archiveTick();

signals:
    // The archive could not be folded (once for each new reason), or can be
    // again; delivered on the thread the keeper belongs to.
    void said(const QString& line, StatusLevel level);

private:
    void post(const QString& line, StatusLevel level);

    QString ringPath_;
    QString archivePath_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false}; // ends a fold under way (waiting for a lock) at a stop
    std::mutex foldMutex_;            // one fold at a time (the thread's, a test's)
    QString failure_;                 // the last fold's reason, empty when it worked
};
