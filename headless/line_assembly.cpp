// SPDX-License-Identifier: MIT
#include "headless/line_assembly.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "core/logger_words.h"
#include "headless/export_csv.h"
#include "headless/logger_report.h"
#include "headless/service_notify.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"
#include "station/line_budget.h"
#include "station/line_share.h"
#include "station/meter_station.h"
#include "web/http_server.h"
#include "web/listen_address.h"

namespace {
// A change in the number of meters not answering is said once it held this long.
// (At start many meters are found silent one after another.)
constexpr int kDeadCountSettleMs = 3000;

QString lineErrorText(int error)
{
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return loggerWord(LoggerWord::WhyNoDevice);
    if (error == EACCES || error == EPERM)
        return loggerWord(LoggerWord::WhyPermission);
    if (error == kHostNotFound)
        return loggerWord(LoggerWord::WhyHostNotFound);
    if (error == 0)
        return loggerWord(LoggerWord::WhyClosed);
    return systemErrorText(error);
}

QString processText(int pid, const QString& name = QString())
{
    if (pid <= 0)
        return QString();
    return name.isEmpty() ? loggerWord(LoggerWord::Process).arg(pid)
                          : loggerWord(LoggerWord::ProcessNamed).arg(pid).arg(name);
}

QString meterText(const AssemblyMeter& m)
{
    return m.name.isEmpty() ? QString() : loggerWord(LoggerWord::MeterNamed).arg(m.name);
}
} // namespace

LineTake takeLine(const QString& device, const std::function<int(LineHolder*)>& open, LoggerWord notDone)
{
    LineTake take;
    LineHolder holder;
    take.error = open(&holder);
    if (take.error == 0)
        return take;
    if (take.error == kLineInUse) {
        take.outcome = LineTake::Outcome::Held;
        take.holder = holder;
        take.holderText = processText(holder.pid, holder.name);
        take.share = findLineShare(device, holder.pid);
        take.refusal =
            AssemblyRefusal{loggerWord(LoggerWord::LineInUse).arg(device, take.holderText, loggerWord(notDone)), 3};
        return take;
    }
    take.why = lineErrorText(take.error);
    // A device that is there but may not be opened is no outage to wait
    // out: mended by whoever administers the machine, never by trying again.
    if (const QString refused = deviceRefusalLine(device, take.error, loggerWord(notDone)); !refused.isEmpty()) {
        take.outcome = LineTake::Outcome::Refused;
        take.refusal = AssemblyRefusal{refused, kExitDeviceRefused};
        return take;
    }
    take.outcome = LineTake::Outcome::Down;
    return take;
}

LineAssembly::LineAssembly(AssemblySetup setup, LoggerReport& report, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), report_(report)
{
    deadTimer_.setSingleShot(true);
    deadTimer_.setInterval(kDeadCountSettleMs);
    connect(&deadTimer_, &QTimer::timeout, this, &LineAssembly::sayDead);
    sampler_.setSingleShot(true);
    sampler_.setTimerType(Qt::PreciseTimer);
    connect(&sampler_, &QTimer::timeout, this, &LineAssembly::sample);
}

LineAssembly::~LineAssembly()
{
    stop();
    share_.reset();
    web_.reset(); // its readers gone before the stations' files and locks
    stations_.clear();
    owner_.reset();
}

void LineAssembly::refuseCleanUp()
{
    share_.reset();
    web_.reset();
    stations_.clear();
    owner_.reset();
    for (auto& lock : locks_)
        if (lock)
            lock->abandon();
    locks_.clear();
    for (const QString& claim : setup_.claims)
        QFile::remove(claim);
    folders_.removeEmpty();
}

std::optional<AssemblyRefusal> LineAssembly::assemble()
{
    const LineSettings& line = setup_.line;
    const auto refuse = [this](const QString& text, int exitCode) {
        refuseCleanUp();
        return std::optional<AssemblyRefusal>(AssemblyRefusal{text, exitCode});
    };
    // Every file locked first: a meter whose file another program logs stops
    // the whole line before it is touched.
    for (const AssemblyMeter& m : setup_.meters) {
        folders_.makeFor(m.database);
        auto lock = std::make_unique<LoggerLock>(m.database);
        const QString database = QDir::toNativeSeparators(m.database);
        if (lock->state() == LoggerLock::State::HeldByOther)
            return refuse(
                loggerWord(LoggerWord::DatabaseHeld).arg(database, meterText(m), processText(int(lock->holderPid()))),
                3);
        if (lock->state() == LoggerLock::State::Unavailable)
            return refuse(lockRefusalLine(m.database, m.name, *lock), 2);
        locks_.push_back(std::move(lock));
    }

    // One program per line: the line is taken before anything is said.
    std::vector<int> slaves;
    for (const AssemblyMeter& m : setup_.meters)
        slaves.push_back(m.slave);
    owner_ = std::make_unique<LineOwner>(line, slaves);
    const LineTake take = takeLine(line.device, [this](LineHolder* holder) { return owner_->open(holder); });
    if (take.refusal)
        return refuse(take.refusal->line, take.refusal->exitCode);

    QStringList names;
    for (const AssemblyMeter& m : setup_.meters)
        names << (m.name.isEmpty()
                      ? loggerWord(LoggerWord::OneMeterDatabase).arg(m.slave).arg(QDir::toNativeSeparators(m.database))
                      : MeterStation::titleOf(m.name, m.slave));
    const size_t count = setup_.meters.size();
    report_.say(
        loggerWord(LoggerWord::Started)
            .arg(QStringLiteral(VX7310_VERSION),
                 count == 1 ? loggerWord(LoggerWord::OneMeter) : loggerWord(LoggerWord::Meters).arg(qulonglong(count)),
                 line.device, names.join(loggerWord(LoggerWord::ListSeparator))),
        StatusLevel::Info);
    const bool tcp = isTcpDevice(line.device);
    const linebudget::Budget budget = linebudget::lineBudget(line.baud, line.parity, line.timing, int(count));
    if (!tcp) {
        report_.say(linebudget::budgetText(line.device, line.baud, line.parity, budget), StatusLevel::Info);
        if (setup_.share)
            report_.say(
                linebudget::shareBudgetText(budget, linebudget::foreignSlotMs(line.baud, line.parity, line.timing)),
                StatusLevel::Info);
    }
    lineDown_ = take.outcome == LineTake::Outcome::Down;
    lineWhy_ = take.why;
    if (!lineDown_)
        report_.say(loggerWord(LoggerWord::LineOpened).arg(line.device), StatusLevel::Info);
    else
        report_.say(loggerWord(LoggerWord::LineNotOpen).arg(line.device, take.why), StatusLevel::Error);

    // What others may look at (the HTTP server), kept up to date from here.
    std::vector<MeterView> views;
    for (const AssemblyMeter& m : setup_.meters) {
        MeterView v;
        v.name = m.webName.isEmpty() ? m.name : m.webName;
        v.slave = m.slave;
        v.line = line.device;
        v.database = m.database;
        views.push_back(v);
    }
    board_.setMeters(std::move(views));
    // The HTTP server, when asked for, before any file is opened: its own
    // threads read the board and the meters' files; it stops before they go.
    if (!setup_.httpListen.isEmpty()) {
        WebSetup web;
        QString why;
        web.listen = parseListenAddress(setup_.httpListen, &why).value_or(ListenAddress{});
        web.version = QStringLiteral(VX7310_VERSION);
        web.lineName = setup_.lineName;
        web.linesFolder = setup_.linesFolder;
        web.csvHeader = &csvHeader;
        web.csvRows = [] {
            return [writer = CsvLineWriter()](QByteArray* out, const StoredSample& s) mutable {
                writer.append(out, s.date, s.time, s.id, s.values);
            };
        };
        web_ = std::make_unique<WebServer>(board_, web);
        int error = 0;
        if (!web_->start(&why, &error))
            return refuse(httpRefusalLine(web.listen.text(), web.listen.port, why, error), 2);
        report_.say(loggerWord(LoggerWord::HttpListening).arg(web_->address().text()), StatusLevel::Info);
    }

    // The share: other masters reach the meters through this line.
    if (setup_.share) {
        const AssemblySetup::Share& o = *setup_.share;
        ShareSetup share;
        share.lineName = setup_.lineName;
        share.device = line.device;
        share.baud = line.baud;
        share.parity = line.parity;
        for (const AssemblyMeter& m : setup_.meters)
            share.meters.push_back({m.slave, m.name, m.database});
        share.folder = o.folder;
        if (web_)
            share.http = web_->address().text(); // for the pages of the host's other lines
        if (o.socket && share.folder.isEmpty())
            report_.say(loggerWord(LoggerWord::ShareNoRuntimeFolder), StatusLevel::Warning);
        if (!o.listen.isEmpty()) {
            QString why;
            const ListenAddress address = parseListenAddress(o.listen, &why).value_or(ListenAddress{});
            share.tcpHost = address.host;
            share.tcpPort = address.port;
        }
        if (o.writesSetup)
            share.socketWrites = share.tcpWrites = *o.writesSetup ? share::Writes::Setup : share::Writes::None;
        share.spareMs = tcp ? -1 : linebudget::foreignSpareMs(budget);
        const auto writesText = [](share::Writes w) {
            return loggerWord(w == share::Writes::Setup ? LoggerWord::ShareWritesSetup : LoggerWord::ShareNoWrites);
        };
        share_ = std::make_unique<LineShare>(share, report_.writer());
        QString fault;
        if (!share_->startSocket(&fault))
            report_.say(loggerWord(LoggerWord::ShareNoSocket).arg(fault), StatusLevel::Warning);
        else if (!share_->socketPath().isEmpty())
            report_.say(loggerWord(LoggerWord::ShareSocket)
                            .arg(share.lineName, share_->socketPath(), writesText(share.socketWrites)),
                        StatusLevel::Info);
        if (!share_->startTcp(&fault))
            return refuse(loggerWord(LoggerWord::ShareNoTcp).arg(fault), 2);
        if (!share.tcpHost.isEmpty()) {
            ListenAddress bound{share.tcpHost, share_->tcpPort()};
            report_.say(loggerWord(LoggerWord::ShareTcp).arg(bound.text(), writesText(share.tcpWrites)),
                        StatusLevel::Info);
        }
        share_->attach(owner_.get());
    }

    // The stations, each on its own file.
    brokers_.assign(setup_.meters.size(), std::nullopt);
    for (size_t i = 0; i < setup_.meters.size(); ++i) {
        const AssemblyMeter& m = setup_.meters[i];
        StationSetup s;
        s.name = m.name;
        s.slave = m.slave;
        s.database = m.database;
        s.retryTicks = setup_.retryTicks;
        s.loggerWords = true;
        if (setup_.mqtt) {
            MqttSettings mqtt = *setup_.mqtt;
            mqtt.stopTimeoutMs = setup_.mqttStopMs;
            if (!m.name.isEmpty())
                mqtt.cursorPath.clear(); // beside each meter's own database
            s.mqtt = mqtt;
        }
        auto station = std::make_unique<MeterStation>(s, std::move(locks_[i]), report_.databaseSink(m.database));
        MeterStation* st = station.get();
        connect(st, &MeterStation::said, this,
                [this](const QString& text, StatusLevel level) { report_.say(text, level); });
        // A named meter's broker lines are its own; the one meter's are the program's.
        if (m.name.isEmpty())
            connect(st, &MeterStation::brokerCondition, this,
                    [this](const MqttCondition& c) { report_.say(c.logLine(), c.level()); });
        connect(st, &MeterStation::lockTaken, this, &LineAssembly::lockTaken);
        connect(st, &MeterStation::brokerCondition, this, [this, i](const MqttCondition& c) {
            brokers_[i] = c;
            emit summaryChanged();
        });
        if (mscom* logger = st->logger()) {
            connect(logger, &mscom::sampleStored, this,
                    [this, st, i](int32_t id) { board_.sampleStored(i, st->readings(), id); });
            connect(logger, &mscom::sampleTaken, this, &LineAssembly::sampleTaken);
            if (i == 0)
                connect(logger, &mscom::sampleStored, this, &LineAssembly::firstSampleStored, Qt::SingleShotConnection);
        }
        if (st->publisher())
            connect(st->publisher(), &MqttPublisher::backlogChanged, this, [this, i](qint64 samples) {
                board_.update(i, [samples](MeterView& v) { v.mqttBacklog = samples; });
            });
        stations_.push_back(std::move(station));
    }
    locks_.clear();
    heard_.assign(stations_.size(), false);

    costs_ = LineOwner::scheduleCosts(line);
    connect(owner_.get(), &LineOwner::cycleDone, this, &LineAssembly::cycleDone);
    if (stations_.size() > 1)
        report_.say(loggerWord(LoggerWord::ProbeTurns).arg(line.device).arg(LineSchedule::kProbeGapMs / 1000),
                    StatusLevel::Info);
    return std::nullopt;
}

bool LineAssembly::filesOpen() const
{
    for (const auto& station : stations_) {
        const SampleDb* db = station->logger() ? station->logger()->database() : nullptr;
        if (!db || !db->isOpen() || db->health() != SampleDb::Health::Ok)
            return false;
    }
    return true;
}

ServiceSummary LineAssembly::summary() const
{
    ServiceSummary summary;
    summary.meters = int(stations_.size());
    summary.lineDown = lineDown_ ? lineWhy_ : QString();
    for (size_t i = 0; i < stations_.size(); ++i) {
        const MeterStation& station = *stations_[i];
        if (!lineDown_ && station.condition() == MeterStation::Condition::Answering)
            ++summary.answering;
        if (station.publisher()) {
            ++summary.published;
            if (brokers_[i] && brokers_[i]->state == MqttCondition::State::Connected)
                ++summary.connected;
            else if (brokers_[i] && summary.brokerTrouble.isEmpty())
                summary.brokerTrouble = brokers_[i]->failureText();
        }
        const SampleDb* db = station.logger() ? station.logger()->database() : nullptr;
        if (!db || !db->isOpen() || db->health() != SampleDb::Health::Ok)
            ++summary.unusableFiles;
    }
    if (web_)
        summary.http = web_->address().text();
    return summary;
}

void LineAssembly::cycleDone(const MeterCycle& c)
{
    if (c.meter < 0 || size_t(c.meter) >= stations_.size())
        return;
    // The line's own condition, from the cycles.
    const QString& device = setup_.line.device;
    const bool wasDown = lineDown_;
    if (c.lineDown() && !lineDown_) {
        lineDown_ = true;
        lineWhy_ = lineErrorText(*c.lineError);
        report_.say(loggerWord(LoggerWord::LineLost).arg(device, lineWhy_), StatusLevel::Error);
    } else if (!c.lineDown() && lineDown_) {
        lineDown_ = false;
        report_.say(loggerWord(LoggerWord::LineBack).arg(device), StatusLevel::Info);
    }
    MeterStation& station = *stations_[size_t(c.meter)];
    const MeterStation::Condition before = station.condition();
    station.take(c);
    if (station.condition() != before || lineDown_ != wasDown)
        emit summaryChanged();
    board_.update(size_t(c.meter), [&station, &c](MeterView& v) {
        v.requests = station.requests();
        v.failures = station.failures();
        v.secondsWithoutValues = station.secondsWithoutValues();
        v.condition = c.lineDown()                                                ? MeterView::Condition::LineDown
                      : station.condition() == MeterStation::Condition::Answering ? MeterView::Condition::Answering
                      : station.condition() == MeterStation::Condition::NotAnswering
                          ? MeterView::Condition::NotAnswering
                          : MeterView::Condition::Unknown;
        // The alarms and inputs as last read, and unknown while the meter
        // does not answer (never the states from before).
        if (!station.statesKnown()) {
            v.alarms.reset();
            v.inputs.reset();
        } else if (c.bitsRead()) {
            v.alarms = c.coils;
            v.inputs = c.inputs;
        }
    });
    countDead();
    // The first samples once every meter has had its first cycle (so that
    // they hold its reading), or after a second at the latest.
    if (!sampling_ && !heard_[size_t(c.meter)]) {
        heard_[size_t(c.meter)] = true;
        if (++heardCount_ == heard_.size())
            beginSampling();
    }
    emit cycleCompleted();
}

// How often a meter not answering is tried, said when the number of them
// changes (once it has held for a few seconds: at start many meters are
// found silent one after the other). Each change starts the wait again: a
// run of changes is said once. Not on a line of one meter.
void LineAssembly::countDead()
{
    // A line of one: the meter's own lines say it all.
    if (stations_.size() < 2)
        return;
    int dead = 0;
    for (const auto& station : stations_)
        dead += station->condition() == MeterStation::Condition::NotAnswering ? 1 : 0;
    if (dead != deadSeen_ || (dead != deadSaid_ && !deadTimer_.isActive()))
        deadTimer_.start();
    deadSeen_ = dead;
}

void LineAssembly::sayDead()
{
    int dead = 0;
    int live = 0;
    for (const auto& station : stations_) {
        dead += station->condition() == MeterStation::Condition::NotAnswering ? 1 : 0;
        live += station->condition() == MeterStation::Condition::Answering ? 1 : 0;
    }
    if (dead == deadSaid_)
        return;
    deadSaid_ = dead;
    report_.say(linebudget::probeText(dead, LineSchedule::probeRoundMs(dead, live, costs_.cycleMs, costs_.probeMs)),
                dead > 0 ? StatusLevel::Warning : StatusLevel::Info);
}

void LineAssembly::start()
{
    if (!owner_ || started_)
        return;
    started_ = true;
    // The first samples come as the next second begins; the meters are
    // served from now on.
    owner_->start();
    for (auto& station : stations_)
        station->startLogging();
    QTimer::singleShot(1000, this, &LineAssembly::beginSampling);
}

void LineAssembly::beginSampling()
{
    if (sampling_ || !started_ || samplesEnded_)
        return;
    sampling_ = true;
    armSampler();
}

// One tick a second for all the files, just after each second begins (the
// program's clock gives whole seconds; only the phase within the second is
// taken from the system here). Re-armed each time, so that it never drifts
// across a second.
void LineAssembly::armSampler()
{
    sampler_.start(1000 - int(QDateTime::currentMSecsSinceEpoch() % 1000) + setup_.line.samplePhaseMs);
}

void LineAssembly::sample()
{
    if (!sampling_)
        return;
    owner_->deliver(); // the cycles up to now, before their samples are taken
    for (auto& station : stations_)
        station->loggerTick();
    emit summaryChanged(); // a file that became unusable, or usable again
    armSampler();
}

void LineAssembly::stopSampling()
{
    sampling_ = false;
    samplesEnded_ = true;
    sampler_.stop();
}

void LineAssembly::stop()
{
    if (!started_)
        return;
    started_ = false;
    sampling_ = false;
    sampler_.stop();
    deadTimer_.stop();
    owner_->stop();
    if (share_)
        share_->close(); // the socket and LINE.json go with a clean end
    // The publishers say "offline" together, then the files close.
    for (auto& station : stations_)
        station->stop(0);
    for (auto& station : stations_)
        if (station->publisher())
            station->publisher()->waitStopped(setup_.mqttStopMs + 100);
}
