// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "core/status_board.h"

class SampleDb;
class LoggerLock;
struct MeterTables;

// logger: the hidden window that stores one sample a second in the sample database.
class mscom : public QObject {
    Q_OBJECT
public:
    // Ticks between two attempts to open a database that is unusable (5 s).
    static constexpr int kRetryTicks = 50;

    // Loading opens the logger's own connection to `databasePath` and starts the
    // 100 ms timer. The database's condition goes to `status`.
    // `readings` are the meter's tables the samples are taken from (the
    // windows' are their WindowStation's; the caller keeps them).
    mscom(MeterTables& readings, const QString& databasePath, StatusSink status = {}, QObject* parent = nullptr);
    ~mscom() override;

    // The 100 ms timer, running from load to the end of the program.
    QTimer Timer1;

    // The logging step of one tick.
    void loggerTick();

    // For a logger that is the file's only writer (it holds the logger lock
    // and nothing else writes the file): ticks that store no sample neither
    // read sl_void nor look at the file; the tick that stores one reads the
    // last id from the file as always. Off by default: every tick reads it.
    void setSoleWriter(bool sole) { soleWriter_ = sole; }
    // For a logger whose ticks come once a second (not from Timer1): an
    // unusable database is tried again every `ticks` ticks (kRetryTicks by
    // default, 5 s at Timer1's pace).
    void setRetryTicks(int ticks) { retryTicks_ = ticks > 0 ? ticks : 1; }
    // What it says of the database, in the logger's words (core/logger_words.h)
    // rather than the window's status texts.
    void setLoggerWords(bool on) { loggerWords_ = on; }
    // The lock this logger holds on its file (the caller keeps it). Before each
    // sample the logger looks that the lock still covers the file at its path;
    // when another program has taken the file, it stores nothing more.
    void setLock(LoggerLock* lock) { lock_ = lock; }
    // Whether the logger stopped writing because another program took its file.
    bool lockLost() const { return lockLost_; }

    SampleDb* database() const { return db_.get(); }
    // The id the logger last gave a sample, or read from sl_void (0 at load).
    int32_t workingId() const { return workingId_; }

signals:
    // A sample has been stored under `id` (the row and sl_void are committed).
    void sampleStored(int32_t id);
    // A sample's second came and its turn ran, stored or not (a full disk,
    // a file that cannot be opened): the logger is alive and at work.
    void sampleTaken();
    // Something the operator should hear of once (the lock file renewed, the
    // file taken by another program).
    void notice(const QString& line, StatusLevel level);
    // Another program holds the file now; nothing more is written.
    void lockTaken();

private:
    qint64 secondsSinceLastSample(const QDateTime& now) const;
    // True when statements may go to the database on this tick; tries an
    // unusable one again every retryTicks_ ticks.
    bool databaseReady(bool sampleDue);
    bool databaseWorking() const;
    // Whether the lock (if any) still covers the file at the path; says what changed.
    bool lockCoversFile();
    void postHealth();

    void report(const QString& text, StatusLevel level);

    QString path_;
    StatusSink status_;
    MeterTables& s_;
    std::unique_ptr<SampleDb> db_;
    int32_t workingId_ = 0;
    int ticksSinceAttempt_ = 0;
    int retryTicks_ = kRetryTicks;
    bool soleWriter_ = false;
    bool loggerWords_ = false;
    LoggerLock* lock_ = nullptr;
    bool lockLost_ = false;
    bool unlockedSaid_ = false;
    // Poll reads of the quantities seen at the last sample.
    uint32_t readsAtLastSample_ = 0;
};
