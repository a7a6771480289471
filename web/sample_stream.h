// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "logging/sample_export.h"

// The stored samples of one database as a stream of bytes: a thread of its
// own reads them (readStoredSamples: one statement, a consistent snapshot
// while the logger goes on writing) and formats each row; the reader takes
// the bytes in pieces as the client takes them. At most about 256 KiB wait
// between the two, so a whole ring never sits in memory, and a client that
// stops reading holds the reading thread, never the logger.
class SampleStream {
public:
    struct Form {
        QByteArray head;                                                           // before the first row
        std::function<void(QByteArray* out, const StoredSample&, bool first)> row; // appends one row
        QByteArray tail;                                                           // after the last
    };
    SampleStream(QString database, std::optional<double> from, std::optional<double> to, Form form,
                 const std::atomic<bool>* stopping);
    // Ends the reading thread (cancelled if not done) and waits for it.
    ~SampleStream();
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    // Waits until the first bytes are ready (or the end): false, with the
    // reason in *error, when the file could not be read at all.
    bool waitForStart(QString* error);
    // Up to `max` bytes into `out`, waiting until some are ready: the number
    // given, 0 at the end, -1 when the read failed midway or the server stops.
    qint64 read(char* out, size_t max);

private:
    void produce(QString database, std::optional<double> from, std::optional<double> to);
    void push(QByteArray bytes); // waits while the queue is full (unless cancelled)

    Form form_;
    const std::atomic<bool>* stopping_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> pieces_;
    qsizetype queued_ = 0; // bytes in pieces_
    qsizetype offset_ = 0; // bytes of pieces_.front() already given
    QByteArray pending_;   // rows not yet a piece (the reading thread's own)
    // Where the stream stands: the reading thread moves it on from Starting;
    // the destructor's Cancelled is final.
    enum class State {
        Starting,      // nothing queued yet
        Streaming,     // the first bytes are queued, more may come
        Done,          // every row and the tail are queued
        FailedAtStart, // the file could not be read at all (error_ says why)
        FailedMidway,  // the read broke off after bytes were queued
        Cancelled,     // the stream is being destroyed: the reading thread stops
    };
    State state_ = State::Starting;
    QString error_;
    std::thread thread_;
};
