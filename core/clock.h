// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <memory>

// The one source of the current local date and time. Nothing else reads the
// system clock; tests install a FakeClock and move it.
class Clock {
public:
    virtual ~Clock() = default;
    // Current local date and time, to the whole second.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)));
    QDateTime now() const override { return current_; }
    void set(const QDateTime& t) { current_ = t; }
    void advanceSeconds(qint64 s) { current_ = current_.addSecs(s); }

private:
    QDateTime current_;
};

// The clock in force (a SystemClock unless a test installed another).
const Clock& appClock();
// Installs a clock; the caller keeps ownership. nullptr restores the system clock.
void setAppClock(const Clock* c);
