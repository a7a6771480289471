// SPDX-License-Identifier: MIT
#include "web/sample_stream.h"

#include <chrono>
#include <cstring>

namespace {
// A piece is sent once it holds this much; the queue holds at most kQueued.
constexpr qsizetype kPiece = 32 * 1024;
// Compared before a piece is added, not after, so the queue can pass this by up to one piece.
constexpr qsizetype kQueued = 256 * 1024;
} // namespace

SampleStream::SampleStream(QString database, std::optional<double> from, std::optional<double> to, Form form,
                           const std::atomic<bool>* stopping)
    : form_(std::move(form)), stopping_(stopping)
{
    // Started in the body, when form_, the lock and the queue are already constructed, because
    // produce uses them at once.
    thread_ = std::thread([this, database = std::move(database), from, to] { produce(database, from, to); });
}

SampleStream::~SampleStream()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that push cannot miss it between testing the state and going to
        // sleep; without the wake-up that follows, join could wait forever on a full queue.
        state_ = State::Cancelled;
    }
    changed_.notify_all();
    thread_.join();
}

void SampleStream::push(QByteArray bytes)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ == State::Cancelled || queued_ < kQueued; });
    if (state_ == State::Cancelled)
        return;
    queued_ += bytes.size();
    pieces_.push_back(std::move(bytes));
    state_ = State::Streaming;
    lock.unlock();
    changed_.notify_all();
}

void SampleStream::produce(QString database, std::optional<double> from, std::optional<double> to)
{
    pending_ = form_.head;
    bool first = true;
    QString error;
    const bool ok = readStoredSamples(
        database, from, to,
        [this, &first](const StoredSample& s) {
            form_.row(&pending_, s, first);
            first = false;
            // The state is looked at only after a piece is pushed, so a cancelled stream may still
            // format rows until the next 32 KiB are full.
            if (pending_.size() >= kPiece) {
                push(std::exchange(pending_, QByteArray()));
                std::lock_guard lock(mutex_);
                return state_ != State::Cancelled;
            }
            return true;
        },
        &error);
    if (ok) {
        pending_ += form_.tail;
        push(std::exchange(pending_, QByteArray()));
    }
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Cancelled) {
            // Still Starting means nothing was pushed: a read that fails with less than 32 KiB
            // formatted is a failure at the start, and its rows are dropped with pending_.
            state_ = ok ? State::Done : state_ == State::Starting ? State::FailedAtStart : State::FailedMidway;
            error_ = error;
        }
    }
    changed_.notify_all();
}

bool SampleStream::waitForStart(QString* error)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Starting; });
    if (state_ == State::FailedAtStart) {
        if (error)
            *error = error_;
        return false;
    }
    return true;
}

qint64 SampleStream::read(char* out, size_t max)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Queued pieces go out before the state is looked at, so the bytes read before a failure
        // midway are still given, and -1 comes after them.
        if (!pieces_.empty())
            break;
        if (state_ == State::Done)
            return 0;
        if (state_ != State::Starting && state_ != State::Streaming)
            return -1;
        if (stopping_ && stopping_->load())
            return -1;
        // Woken by a new piece or the end; the server's stop is looked at
        // ten times a second.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    const QByteArray& front = pieces_.front();
    // One call never joins two pieces: with 32768 bytes in front and max 20000, the calls give
    // 20000 and then 12768.
    const qsizetype n = std::min(qsizetype(max), front.size() - offset_);
    std::memcpy(out, front.constData() + offset_, size_t(n));
    offset_ += n;
    if (offset_ == front.size()) {
        // The space is freed only when the whole piece has been given, and then push is woken.
        queued_ -= front.size();
        pieces_.pop_front();
        offset_ = 0;
        lock.unlock();
        changed_.notify_all();
    }
    return n;
}
