// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

#include "core/shared_state.h"
#include "core/status_board.h"
#include "publish/mqtt_settings.h"

class mscom;
class LoggerLock;
class MqttPublisher;
struct MeterCycle;

// What a station is: one meter of a line, where its samples go.
struct StationSetup {
    QString name; // the meter's name on the line ("incomer")
    int slave = 1;
    QString database;                 // its ring file
    std::optional<MqttSettings> mqtt; // its topics, when the samples are published
};

// station: one meter of a line. It owns the meter's readings (the tables the
// window's panel and the logger read), the logger of its ring file and the
// lock it holds on it, and its publisher. The line owner's cycles come in
// through take(); nothing here touches the line or any other meter.
class MeterStation : public QObject {
    Q_OBJECT
public:
    enum class Condition { Unknown, Answering, NotAnswering };
    // A meter that goes on not answering is said again this often.
    static constexpr qint64 kReminderMs = 3600 * 1000;

    // `lock` is held on the database already (the caller made sure); the
    // station keeps it for as long as it logs. `status` hears of the database,
    // each line begun with the meter's title.
    MeterStation(StationSetup setup, std::unique_ptr<LoggerLock> lock, StatusSink status, QObject* parent = nullptr);
    ~MeterStation() override;

    const StationSetup& setup() const { return setup_; }
    // "incomer (slave 1)", as the lines about it begin.
    QString title() const { return titleOf(setup_.name, setup_.slave); }
    static QString titleOf(const QString& name, int slave);

    // One cycle of this meter: what was read goes into its readings.
    void take(const MeterCycle& cycle);
    // Starts the publisher; the logger's ticks come from the caller
    // (loggerTick), once a second for every station of the line, so that a
    // line of many meters wakes the program once a second, not ten times
    // for each meter.
    void startLogging();
    // The logger's step of this second.
    void loggerTick();
    // No sample after this; the publisher says "offline" within `msecs`.
    void stop(int msecs);

    SharedState& readings() { return readings_; }
    mscom* logger() const { return logger_.get(); }
    MqttPublisher* publisher() const { return publisher_.get(); }
    Condition condition() const { return condition_; }
    qint64 requests() const { return requests_; }
    qint64 failures() const { return failures_; }

signals:
    // A line for the operator: the meter's condition changed, or its file's.
    void said(const QString& line, StatusLevel level);
    // Another program took the station's file: it stores nothing more.
    void lockTaken();

private:
    void publishState();

    StationSetup setup_;
    SharedState readings_;
    std::unique_ptr<LoggerLock> lock_;
    std::unique_ptr<mscom> logger_;
    std::unique_ptr<MqttPublisher> publisher_;
    QTimer stateTimer_;
    Condition condition_ = Condition::Unknown;
    qint64 silentSinceMs_ = 0; // when the meter stopped answering (steady clock)
    qint64 remindedMs_ = 0;    // when the operator was last told it still does not answer
    qint64 requests_ = 0;
    qint64 failures_ = 0;
    bool lineDown_ = false;
    int model_ = 0;
    std::array<bool, 2> inputs_{};
    std::array<bool, 2> coils_{};
};
