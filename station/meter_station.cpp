// SPDX-License-Identifier: MIT
#include "station/meter_station.h"

#include <cerrno>
#include <chrono>
#include <modbus.h>

#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "publish/mqtt_publisher.h"
#include "station/line_owner.h"

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Why a request failed, in a few words.
QString failureText(int error, int answeredBy)
{
    if (error == kWrongSlave)
        return QStringLiteral("an answer came from slave %1").arg(answeredBy);
    if (error == ETIMEDOUT)
        return QStringLiteral("no answer");
    if (error == EMBBADCRC)
        return QStringLiteral("garbled answers");
    if (error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + 256)
        return QStringLiteral("exception %1").arg(error - MODBUS_ENOBASE);
    return QString::fromLocal8Bit(modbus_strerror(error));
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

MeterStation::MeterStation(StationSetup setup, std::unique_ptr<LoggerLock> lock, StatusSink status, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), lock_(std::move(lock))
{
    readings_.LinkParams[LinkSlave] = setup_.slave;
    // The file's condition, said as the meter's: "incomer (slave 1): ...".
    logger_ =
        std::make_unique<mscom>(readings_, setup_.database,
                                [status = std::move(status), title = title()](const QString& text, StatusLevel level) {
                                    if (status && !text.isEmpty())
                                        status(title + QStringLiteral(": ") + text, level);
                                });
    logger_->Timer1.stop();       // the line's one tick a second drives it (loggerTick)
    logger_->setRetryTicks(5);    // an unusable file tried again every 5 s
    logger_->setSoleWriter(true); // it holds the lock
    if (lock_)
        logger_->setLock(lock_.get());
    connect(logger_.get(), &mscom::notice, this, [this](const QString& line, StatusLevel level) {
        emit said(title() + QStringLiteral(": ") + line, level);
    });
    connect(logger_.get(), &mscom::lockTaken, this, &MeterStation::lockTaken);
    if (setup_.mqtt) {
        MqttSettings s = *setup_.mqtt;
        s.databasePath = setup_.database;
        s.meterName = setup_.name;
        s.slave = setup_.slave;
        publisher_ = std::make_unique<MqttPublisher>(s);
        connect(logger_.get(), &mscom::sampleStored, this, [this] { publisher_->sampleStored(); });
        connect(publisher_.get(), &MqttPublisher::conditionChanged, this,
                [this](const MqttCondition& c) { emit said(title() + QStringLiteral(": ") + c.logLine(), c.level()); });
        stateTimer_.setInterval(500);
        connect(&stateTimer_, &QTimer::timeout, this, &MeterStation::publishState);
    }
}

MeterStation::~MeterStation()
{
    stop(0);
    publisher_.reset();
    logger_.reset(); // its connection closed before the lock goes
}

QString MeterStation::titleOf(const QString& name, int slave)
{
    return QStringLiteral("%1 (slave %2)").arg(name).arg(slave);
}

void MeterStation::loggerTick()
{
    logger_->loggerTick();
}

void MeterStation::startLogging()
{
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
    stateTimer_.stop();
    if (publisher_) {
        publisher_->stop();
        if (msecs > 0)
            publisher_->waitStopped(msecs);
    }
}

void MeterStation::take(const MeterCycle& c)
{
    SharedState& s = readings_;
    lineDown_ = c.lineDown;
    if (c.lineDown)
        return; // the line's own lines say so; the meter is not to blame
    requests_ += c.requests;
    failures_ += c.failures;
    // What was read, and only that: a failed request leaves its part as it was,
    // and the logger stores values only when the quantities were read since
    // the sample before.
    if (c.quantities) {
        for (size_t i = 0; i < 8; ++i)
            s.LiveValues[i] = s.SampleValues[i] = c.values[i];
        ++s.quantityReads;
    }
    if (c.extra) {
        for (size_t i = 8; i < 16; ++i)
            s.LiveValues[i] = s.SampleValues[i] = c.values[i];
    }
    if (c.bitsRead) {
        for (size_t i = 0; i < 2; ++i) {
            s.InputStates[i] = c.inputs[i] ? 1 : 0;
            s.CoilStates[i] = c.coils[i] ? 1 : 0;
        }
        inputs_ = c.inputs;
        coils_ = c.coils;
    }
    if (c.model) {
        s.LiveValues[21] = float(*c.model);
        model_ = *c.model;
    }

    const Condition now = c.answering ? Condition::Answering : Condition::NotAnswering;
    if (now == condition_) {
        // Not silent about a meter that stays silent: a reminder each hour.
        if (now == Condition::NotAnswering && steadyMs() - remindedMs_ >= kReminderMs) {
            remindedMs_ = steadyMs();
            emit said(title() +
                          QStringLiteral(": still not answering after %1 (%2)")
                              .arg(durationText(remindedMs_ - silentSinceMs_), failureText(c.failure, c.answeredBy)),
                      StatusLevel::Warning);
        }
        return;
    }
    const Condition before = condition_;
    condition_ = now;
    if (now == Condition::NotAnswering) {
        silentSinceMs_ = remindedMs_ = steadyMs();
        emit said(title() + QStringLiteral(": not answering (%1)").arg(failureText(c.failure, c.answeredBy)),
                  StatusLevel::Warning);
    } else if (before == Condition::NotAnswering) {
        emit said(title() + QStringLiteral(": answering again after %1").arg(durationText(steadyMs() - silentSinceMs_)),
                  StatusLevel::Info);
    } else {
        emit said(title() + QStringLiteral(": answering"), StatusLevel::Info);
    }
    if (publisher_)
        publishState();
}

void MeterStation::publishState()
{
    if (!publisher_)
        return;
    MqttDeviceState state;
    state.alarm1 = coils_[0];
    state.alarm2 = coils_[1];
    state.input1 = inputs_[0];
    state.input2 = inputs_[1];
    state.link = lineDown_                            ? MqttLinkState::Closed
                 : condition_ == Condition::Answering ? MqttLinkState::Answering
                                                      : MqttLinkState::NotAnswering;
    state.model = model_;
    state.slave = setup_.slave;
    state.requests = requests_;
    state.failures = failures_;
    publisher_->setState(state);
}
