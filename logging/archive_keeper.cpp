// SPDX-License-Identifier: MIT
#include "logging/archive_keeper.h"

#include "core/language.h"
#include "core/logger_words.h"

#include <QFileInfo>
#include <chrono>

#include "core/log_categories.h"
#include "logging/energy_archive.h"

// Folds a ring into its archive again and again on a worker thread and reports when the outcome
// changes. start() launches a loop that calls archiveTick() and then sleeps on wake_ until the
// interval is over or stop() raises stopping_. stop() also sets cancel_, which calls off a fold
// under way, and joins the thread. archiveTick() compares each failure with failure_, so that a
// repeated reason is said once, and post() hands the lines to the object's own thread through its
// event queue.
ArchiveKeeper::ArchiveKeeper(QString ringPath, QObject* parent)
    : QObject(parent), ringPath_(std::move(ringPath)), archivePath_(archivePathFor(ringPath_))
{
}

ArchiveKeeper::~ArchiveKeeper()
{
    stop();
}

void ArchiveKeeper::start()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    cancel_ = false;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The fold runs with mutex_ free, so stop() can raise stopping_ meanwhile.
            lock.unlock();
            archiveTick();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(kFoldIntervalMs), [this] { return stopping_; });
        }
    });
}

void ArchiveKeeper::stop()
{
    // Set before the join, which would otherwise wait for a whole fold.
    cancel_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    cancel_ = false; // (archiveTick() called by hand folds again)
}

bool ArchiveKeeper::archiveTick()
{
    // Also keeps failure_ to one caller at a time.
    std::lock_guard folding(foldMutex_);
    FoldResult result;
    QString why;
    const bool folded = foldArchive(ringPath_, archivePath_, &result, &why, &cancel_);
    if (!folded && cancel_)
        return false; // called off by a stop: nothing to say
    if (!folded && why != failure_) {
        qCInfo(lcDb) << "archive fold failed:" << why;
        post((loggerWords_ ? loggerWord(LoggerWord::ArchiveNotUpdated)
                           : Catalogue::translate("DatabaseText", "电能档案未更新：%1"))
                 .arg(why),
             StatusLevel::Warning);
    } else if (folded && !failure_.isEmpty()) {
        post((loggerWords_ ? loggerWord(LoggerWord::ArchiveBack)
                           : Catalogue::translate("DatabaseText", "电能档案恢复更新：%1"))
                 .arg(QFileInfo(archivePath_).fileName()),
             StatusLevel::Info);
    }
    failure_ = folded ? QString() : why;
    return folded;
}

void ArchiveKeeper::post(const QString& line, StatusLevel level)
{
    // A keeper gone before the line arrives takes the line with it.
    QMetaObject::invokeMethod(
        this, [this, line, level] { emit said(line, level); }, Qt::QueuedConnection);
}
