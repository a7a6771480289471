// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

#include <functional>

#include "core/meter_tables.h"
#include "core/status_board.h"
#include "publish/mqtt_condition.h"
#include "publish/mqtt_payload.h"
#include "publish/mqtt_settings.h"

#include "link/link_rules.h"

class mscom;
class ArchiveKeeper;
class LoggerLock;
class MqttPublisher;
struct MeterCycle;

// What a station is: one meter, where its samples go.
struct StationSetup {
    // The meter's name on the line ("incomer"). Empty: the program's one
    // meter (the window's, the one-meter logger's): the one-meter topics, and
    // the logger's lines as they are, without the meter's title before them.
    QString name;
    int slave = 1;
    QString database;                 // its ring file
    std::optional<MqttSettings> mqtt; // its topics, when the samples are published
    int retryTicks = 0;               // an unusable file is tried again every so many ticks (0: the logger's own rule)
    bool loggerWords = false;         // the file's lines in the logger's words (else the window's status texts)
};

// The meter's state for the broker as a poller leaves it in `readings` (the
// window's poll cycle: the model in element 25), with the link's `condition`.
MqttDeviceState pollerState(const MeterTables& readings, LinkCondition condition);

// station: one meter. It owns the meter's readings (the tables the window's
// panel and the logger read), the logger of its ring file and the lock it
// holds on it, and its publisher. Its readings are filled either by the line
// owner's cycles, through take(), or by a poller given readings() (the
// window's poll cycle, the one-meter logger's); nothing here touches the line
// or any other meter.
class MeterStation : public QObject {
    Q_OBJECT
public:
    enum class Condition { Unknown, Answering, NotAnswering };
    // A meter that goes on not answering is said again this often.
    static constexpr qint64 kReminderMs = 3600 * 1000;
    // A meter whose samples miss values in more of its seconds than this
    // share, over a minute, is said once that minute (one that had none at
    // all is not answering, and said so).
    static constexpr int kMinuteSeconds = 60;
    static constexpr double kLostShare = 0.01;

    // `lock` is the one taken on the database; the station keeps it for as
    // long as it logs. Held: the station's logger is the file's sole writer.
    // Held by another program: the station logs and publishes nothing (the
    // window then only views the file). Not to be had at all (or none): the
    // logger goes on without it and says what is wrong with the file.
    // `status` hears of the database, each line of a named meter begun with
    // its title.
    MeterStation(StationSetup setup, std::unique_ptr<LoggerLock> lock, StatusSink status, QObject* parent = nullptr);
    ~MeterStation() override;

    const StationSetup& setup() const { return setup_; }
    // "incomer (slave 1)", as the lines about it begin.
    QString title() const { return titleOf(setup_.name, setup_.slave); }
    static QString titleOf(const QString& name, int slave);

    // One cycle of this meter: what was read goes into its readings.
    void take(const MeterCycle& cycle);
    // Starts the publisher. The logger's ticks come from the caller
    // (loggerTick), once a second for every station of the line, so that a
    // line of many meters wakes the program once a second, not ten times
    // for each meter; or from the logger's own timer, started here when
    // `ownTimer` (the window's).
    void startLogging(bool ownTimer = false);
    // The logger's step of this second.
    void loggerTick();
    // No sample after this; the publisher says "offline" within `msecs`.
    void stop(int msecs);

    // What the meter's state on the broker is, for a station whose readings
    // a poller fills (take() is not called): asked twice a second.
    void setStateSource(std::function<MqttDeviceState()> source) { stateSource_ = std::move(source); }

    MeterTables& readings() { return readings_; }
    // The logger; none when another program logs the file.
    mscom* logger() const { return logger_.get(); }
    // The keeper of the ring's energy archive (beside the ring); none when
    // another program logs the file.
    ArchiveKeeper* archive() const { return archive_.get(); }
    LoggerLock* lock() const { return lock_.get(); }
    MqttPublisher* publisher() const { return publisher_.get(); }
    Condition condition() const { return condition_; }
    qint64 requests() const { return requests_; }
    qint64 failures() const { return failures_; }
    // Stored samples that hold no values, since the start.
    qint64 secondsWithoutValues() const { return secondsWithoutValues_; }
    // The alarms and inputs are known: read, and the meter answering since.
    bool statesKnown() const { return condition_ == Condition::Answering && bitsRead_; }

signals:
    // A line for the operator: the meter's condition changed, or its file's.
    void said(const QString& line, StatusLevel level);
    // Another program took the station's file: it stores nothing more.
    void lockTaken();
    // The broker's condition changed (also said as a line for a named meter),
    // and the number of samples still to send (in `backlog`).
    void brokerCondition(const MqttCondition& condition);
    void brokerBacklog(const MqttCondition& condition);

private:
    void publishState();
    void sampleStored();
    void sayMinute();

    StationSetup setup_;
    MeterTables readings_;
    std::unique_ptr<LoggerLock> lock_;
    std::unique_ptr<mscom> logger_;
    std::unique_ptr<ArchiveKeeper> archive_;
    std::unique_ptr<MqttPublisher> publisher_;
    QTimer stateTimer_;
    std::function<MqttDeviceState()> stateSource_;
    Condition condition_ = Condition::Unknown;
    qint64 silentSinceMs_ = 0; // when the meter stopped answering (steady clock)
    qint64 remindedMs_ = 0;    // when the operator was last told it still does not answer
    qint64 requests_ = 0;
    qint64 failures_ = 0;
    bool lineDown_ = false;
    bool everAnswered_ = false;
    bool bitsRead_ = false;
    qint64 secondsWithoutValues_ = 0;
    // The minute running (from the first answer on): its seconds, those
    // with values, the cycles that read no values and why (no answer,
    // garbled, an answer from another slave, an exception, anything else).
    struct Minute {
        int seconds = 0;
        int withValues = 0;
        int failedCycles = 0;
        std::array<int, 5> causes{};
    } minute_;
};
