// SPDX-License-Identifier: MIT
#include "station/meter_station.h"

#include "core/logger_words.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <modbus.h>

#include "logging/archive_keeper.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "publish/mqtt_publisher.h"
#include "station/line_board.h"
#include "station/line_owner.h"

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString durationText(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    if (s < 120)
        return QStringLiteral("%1 s").arg(s);
    if (s < 7200)
        return QStringLiteral("%1 min").arg((s + 30) / 60);
    return QStringLiteral("%1 h").arg(QString::number(double(s) / 3600.0, 'f', 1));
}
} // namespace

// The logger announces every stored sample, so the database need not be
// looked at often on the side; and the acknowledged position is written every
// few seconds rather than every second (a kill then costs a few repeated
// samples, which QoS 1 allows anyway, and the once-a-second fsync is saved).
namespace {
MqttSettings tunedForTheLogger(MqttSettings s)
{
    s.pollIntervalMs = std::max(s.pollIntervalMs, 2000);
    s.cursorSaveIntervalMs = std::max(s.cursorSaveIntervalMs, 5000);
    return s;
}

// The alarms, inputs and identity registers as the readings hold them.
MqttDeviceState readingsState(const MeterTables& s)
{
    MqttDeviceState state;
    state.alarm1 = s.CoilStates[0] != 0;
    state.alarm2 = s.CoilStates[1] != 0;
    state.input1 = s.InputStates[0] != 0;
    state.input2 = s.InputStates[1] != 0;
    state.input201 = identityRegister(s.LiveValues[25]);
    state.holding1021 = identityRegister(s.LiveValues[21]);
    return state;
}
} // namespace

MqttDeviceState pollerState(const MeterTables& s, LinkCondition condition)
{
    MqttDeviceState state = readingsState(s);
    // The alarms and inputs are not known while the meter does not answer.
    if (condition != LinkCondition::Answering)
        state.alarm1 = state.alarm2 = state.input1 = state.input2 = std::nullopt;
    switch (condition) {
    case LinkCondition::Answering:
        state.link = MqttLinkState::Answering;
        break;
    case LinkCondition::Closed:
    case LinkCondition::InvalidPort:
    case LinkCondition::InvalidSetting:
        state.link = MqttLinkState::Closed;
        break;
    default:
        // Open (or wanted open) and no good answer lately.
        state.link = MqttLinkState::NotAnswering;
    }
    return state;
}

MeterStation::MeterStation(StationSetup setup, std::unique_ptr<LoggerLock> lock, StatusSink status, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), lock_(std::move(lock))
{
    readings_.LinkParams[LinkSlave] = setup_.slave;
    if (lock_ && lock_->state() == LoggerLock::State::HeldByOther)
        return; // another program logs the file and publishes its samples
    const bool named = !setup_.name.isEmpty();
    // The file's condition, said as the meter's: "incomer (slave 1): ...".
    const QString prefix = named ? title() + loggerWord(LoggerWord::TitleSeparator) : QString();
    logger_ = std::make_unique<mscom>(readings_, setup_.database,
                                      [status = std::move(status), prefix](const QString& text, StatusLevel level) {
                                          // (An empty text says the file is fine again: the
                                          // one-meter report says so in a line of its own.)
                                          if (status && (prefix.isEmpty() || !text.isEmpty()))
                                              status(text.isEmpty() ? text : prefix + text, level);
                                      });
    logger_->Timer1.stop(); // started by startLogging() or driven by loggerTick()
    if (setup_.retryTicks > 0)
        logger_->setRetryTicks(setup_.retryTicks);
    logger_->setLoggerWords(setup_.loggerWords);
    if (lock_ && lock_->held()) {
        logger_->setLock(lock_.get());
        // Nothing else writes a file whose lock it holds: the ticks without a
        // sample leave the file alone.
        logger_->setSoleWriter(true);
    }
    connect(logger_.get(), &mscom::notice, this,
            [this, prefix](const QString& line, StatusLevel level) { emit said(prefix + line, level); });
    connect(logger_.get(), &mscom::lockTaken, this, &MeterStation::lockTaken);
    connect(logger_.get(), &mscom::sampleStored, this, &MeterStation::sampleStored);
    // The archive is folded from the ring on a thread of its own, never in a sample's turn.
    archive_ = std::make_unique<ArchiveKeeper>(setup_.database);
    archive_->setLoggerWords(setup_.loggerWords);
    connect(archive_.get(), &ArchiveKeeper::said, this,
            [this, prefix](const QString& line, StatusLevel level) { emit said(prefix + line, level); });
    if (setup_.mqtt) {
        MqttSettings s = tunedForTheLogger(*setup_.mqtt);
        s.databasePath = setup_.database;
        s.meterName = setup_.name;
        if (named)
            s.slave = setup_.slave;
        publisher_ = std::make_unique<MqttPublisher>(s);
        connect(logger_.get(), &mscom::sampleStored, this, [this] {
            publisher_->setCycleValues(MqttCycleValues{newestFrequency(readings_)});
            publisher_->sampleStored();
        });
        connect(publisher_.get(), &MqttPublisher::conditionChanged, this,
                [this, named, prefix](const MqttCondition& c) {
                    if (named)
                        emit said(prefix + c.logLine(), c.level());
                    emit brokerCondition(c);
                });
        connect(publisher_.get(), &MqttPublisher::backlogChanged, this, [this](qint64 samples) {
            MqttCondition c = publisher_->condition();
            c.backlog = samples;
            emit brokerBacklog(c);
        });
        stateTimer_.setInterval(500);
        connect(&stateTimer_, &QTimer::timeout, this, &MeterStation::publishState);
    }
}

MeterStation::~MeterStation()
{
    stop(0);
    publisher_.reset();
    archive_.reset(); // its thread ended before the logger's connection closes
    logger_.reset();  // its connection closed before the lock goes
}

QString MeterStation::titleOf(const QString& name, int slave)
{
    // The program's one meter is its slave address alone.
    if (name.isEmpty())
        return loggerWord(LoggerWord::MeterTitleOne).arg(slave);
    return loggerWord(LoggerWord::MeterTitle).arg(name).arg(slave);
}

void MeterStation::loggerTick()
{
    if (logger_)
        logger_->loggerTick();
}

void MeterStation::startLogging(bool ownTimer)
{
    if (logger_ && ownTimer)
        logger_->Timer1.start();
    if (archive_)
        archive_->start();
    if (publisher_) {
        publisher_->start();
        publishState();
        stateTimer_.start();
    }
}

void MeterStation::stop(int msecs)
{
    if (logger_)
        logger_->Timer1.stop();
    if (archive_)
        archive_->stop();
    stateTimer_.stop();
    if (publisher_) {
        publisher_->stop();
        if (msecs > 0)
            publisher_->waitStopped(msecs);
    }
}

void MeterStation::take(const MeterCycle& c)
{
    MeterTables& s = readings_;
    lineDown_ = c.lineDown();
    s.frequencyRead = !c.lineDown() && c.extra();
    if (c.lineDown())
        return; // the line's own lines say so; the meter is not to blame
    requests_ += c.requests;
    failures_ += c.failures;
    // What was read, and only that: a failed request leaves its part as it was,
    // and the logger stores values only when the quantities were read since
    // the sample before.
    if (c.quantities()) {
        for (size_t i = 0; i < 8; ++i)
            s.LiveValues[i] = s.SampleValues[i] = c.values[i];
        ++s.quantityReads;
    }
    if (c.extra()) {
        for (size_t i = 8; i < 16; ++i)
            s.LiveValues[i] = s.SampleValues[i] = c.values[i];
    }
    if (c.bitsRead()) {
        bitsRead_ = true;
        for (size_t i = 0; i < 2; ++i) {
            s.InputStates[i] = c.inputs[i] ? 1 : 0;
            s.CoilStates[i] = c.coils[i] ? 1 : 0;
        }
    }
    // The identity registers where the window's poll cycle puts them.
    if (c.model)
        s.LiveValues[25] = float(*c.model);
    if (c.holding1021)
        s.LiveValues[21] = float(*c.holding1021);

    if (!c.quantities()) {
        ++minute_.failedCycles;
        const size_t cause = c.failure == ETIMEDOUT                                           ? 0
                             : c.failure == EMBBADCRC                                         ? 1
                             : c.failure == kWrongSlave                                       ? 2
                             : c.failure > MODBUS_ENOBASE && c.failure < MODBUS_ENOBASE + 256 ? 3
                                                                                              : 4;
        ++minute_.causes[cause];
    }

    const Condition now = c.condition == MeterCondition::Answering      ? Condition::Answering
                          : c.condition == MeterCondition::NotAnswering ? Condition::NotAnswering
                                                                        : Condition::Unknown;
    if (now == condition_) {
        // Not silent about a meter that stays silent: a reminder each hour.
        if (now == Condition::NotAnswering && steadyMs() - remindedMs_ >= kReminderMs) {
            remindedMs_ = steadyMs();
            emit said(
                title() + loggerWord(LoggerWord::TitleSeparator) +
                    loggerWord(LoggerWord::MeterStillSilent)
                        .arg(durationText(remindedMs_ - silentSinceMs_), linkFailureText(c.failure, c.answeredBy)),
                StatusLevel::Warning);
        }
        return;
    }
    const Condition before = condition_;
    condition_ = now;
    if (now == Condition::NotAnswering) {
        silentSinceMs_ = remindedMs_ = steadyMs();
        // What was never seen is not named: a meter that never answered has no cause of its own yet.
        emit said(title() + loggerWord(LoggerWord::TitleSeparator) +
                      loggerWord(LoggerWord::MeterNotAnswering)
                          .arg(everAnswered_ ? linkFailureText(c.failure, c.answeredBy)
                                             : loggerWord(LoggerWord::MeterNoAnswerYet)),
                  StatusLevel::Warning);
    } else if (now == Condition::Answering && before == Condition::NotAnswering && everAnswered_) {
        emit said(title() + loggerWord(LoggerWord::TitleSeparator) +
                      loggerWord(LoggerWord::MeterAnsweringAgain).arg(durationText(steadyMs() - silentSinceMs_)),
                  StatusLevel::Info);
    } else if (now == Condition::Answering) {
        emit said(title() + loggerWord(LoggerWord::TitleSeparator) + loggerWord(LoggerWord::MeterAnswering),
                  StatusLevel::Info);
    }
    everAnswered_ = everAnswered_ || now == Condition::Answering;
    if (publisher_)
        publishState();
}

void MeterStation::sampleStored()
{
    const bool measured = readings_.lastSampleMeasured;
    if (!measured)
        ++secondsWithoutValues_;
    // The minutes count from the meter's first answer on.
    if (!everAnswered_)
        return;
    ++minute_.seconds;
    minute_.withValues += measured ? 1 : 0;
    if (minute_.seconds >= kMinuteSeconds)
        sayMinute();
}

void MeterStation::sayMinute()
{
    const Minute m = minute_;
    minute_ = {};
    const int lost = m.seconds - m.withValues;
    // A meter with no values the whole minute is not answering: its own lines say so.
    if (lost <= kLostShare * m.seconds || m.withValues == 0)
        return;
    static constexpr LoggerWord kCauseNames[] = {LoggerWord::CauseNoAnswer, LoggerWord::CauseGarbled,
                                                 LoggerWord::CauseOtherSlave, LoggerWord::CauseException,
                                                 LoggerWord::CauseOther};
    QStringList causes;
    for (size_t k = 0; k < m.causes.size(); ++k)
        if (m.causes[k] > 0)
            causes << QStringLiteral("%1 %2").arg(loggerWord(kCauseNames[k])).arg(m.causes[k]);
    QString text = title() + loggerWord(LoggerWord::TitleSeparator) +
                   loggerWord(LoggerWord::MeterValuesIn).arg(m.withValues).arg(m.seconds);
    if (m.failedCycles > 0)
        text += loggerWord(LoggerWord::MeterCyclesFailed)
                    .arg(m.failedCycles)
                    .arg(loggerWord(m.failedCycles == 1 ? LoggerWord::MeterCycle : LoggerWord::MeterCycles))
                    .arg(causes.join(loggerWord(LoggerWord::ListSeparator)));
    emit said(text, StatusLevel::Warning);
}

void MeterStation::publishState()
{
    if (!publisher_)
        return;
    if (stateSource_) {
        MqttDeviceState state = stateSource_();
        state.secondsWithoutValues = secondsWithoutValues_;
        publisher_->setState(state);
        return;
    }
    MqttDeviceState state = readingsState(readings_);
    if (!statesKnown())
        state.alarm1 = state.alarm2 = state.input1 = state.input2 = std::nullopt;
    state.secondsWithoutValues = secondsWithoutValues_;
    state.link = lineDown_                            ? MqttLinkState::Closed
                 : condition_ == Condition::Answering ? MqttLinkState::Answering
                                                      : MqttLinkState::NotAnswering;
    state.slave = setup_.slave;
    state.requests = requests_;
    state.failures = failures_;
    publisher_->setState(state);
}
