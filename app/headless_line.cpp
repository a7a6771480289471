// SPDX-License-Identifier: MIT
#include "app/headless_line.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

#include "app/export_csv.h"
#include "app/headless_options.h"
#include "app/headless_start.h"
#include "app/publishing.h"
#include "app/service_notify.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"
#include "station/line_board.h"
#include "station/line_budget.h"
#include "station/line_owner.h"
#include "station/line_schedule.h"
#include "station/line_share.h"
#include "station/meter_station.h"
#include "web/http_server.h"
#include "web/listen_address.h"

namespace {
// How long a stop waits for the broker to take "offline" (a stop ends within a second).
constexpr int kMqttStopMs = 400;
// The samples are taken this long after each second begins.
constexpr int kSamplePhaseMs = 20;
// A change in the number of meters not answering is said once it held this long.
// (At start many meters are found silent one after another.)
constexpr int kDeadCountSettleMs = 3000;

// Where the share's socket and LINE.json go: the service's runtime folder
// (RuntimeDirectory=vx7310), else vx7310/ in the user's runtime folder.
QString shareFolder()
{
    const QString service = qEnvironmentVariable("RUNTIME_DIRECTORY").section(u':', 0, 0);
    if (!service.isEmpty())
        return service;
    const QString user = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return user.isEmpty() ? QString() : QDir(user).filePath(QStringLiteral("vx7310"));
}
} // namespace

// Without a positive holderPid the parenthesis is left out entirely, name included. With pid 812
// and the name "abc" it reads " (process 812 abc)".
QString lineInUseLine(const QString& device, int holderPid, const QString& holderName)
{
    const QString who =
        holderPid > 0
            ? QStringLiteral(" (process %1%2)").arg(holderPid).arg(holderName.isEmpty() ? QString() : u' ' + holderName)
            : QString();
    return QStringLiteral("vx7310: the line %1 is in use by another program%2; not started").arg(device, who);
}

std::unique_ptr<WebServer> startHeadlessWeb(const LineBoard& board, const QString& listen, const QString& lineName,
                                            const HeadlessWriter& write, QString* fault)
{
    WebSetup setup;
    setup.lineName = lineName;
    setup.linesFolder = shareFolder();
    QString why;
    setup.listen = parseListenAddress(listen, &why).value_or(ListenAddress{});
    setup.version = QStringLiteral(VX7310_VERSION);
    setup.csvHeader = &csvHeader;
    setup.csvRows = [] {
        return [writer = CsvLineWriter()](QByteArray* out, const StoredSample& s) mutable {
            writer.append(out, s.date, s.time, s.id, s.values);
        };
    };
    auto web = std::make_unique<WebServer>(board, setup);
    int error = 0;
    if (!web->start(&why, &error)) {
        *fault = httpRefusalLine(setup.listen.text(), setup.listen.port, why, error);
        return nullptr;
    }
    write(QStringLiteral("HTTP: listening on http://%1/ (/metrics, /api/meters, /api/samples, /api/lines)")
              .arg(web->address().text()),
          StatusLevel::Info);
    return web;
}

int runLineLogger(const HeadlessOptions& o, const MqttSetup& mqtt, const ServiceNotifier& service,
                  const sigset_t& stopSignals, const HeadlessWriter& write)
{
    const auto fail = [&write](const QString& line) { write(line, StatusLevel::Error); };
    const int baud = baudForCode(o.baudCode);
    const char parity = parityForCode(o.parityCode);
    LineSettings line;
    line.device = o.device;
    line.baud = baud;
    line.parity = parity;
    line.timing.responseMs = o.timeoutMs;
    line.timing.delayMs = o.delayMs;
    line.samplePhaseMs = kSamplePhaseMs;

    // Every file locked first: a meter whose file another program logs stops
    // the whole line before it is touched.
    std::vector<std::unique_ptr<LoggerLock>> locks;
    std::vector<QString> databases;
    MadeFolders folders; // the data folder, when this start made it
    // A refused run leaves no files behind: what the locks taken made goes,
    // and the folders made for them.
    const auto refuse = [&locks, &folders](int exitCode) {
        for (auto& lock : locks)
            lock->abandon();
        folders.removeEmpty();
        return exitCode;
    };
    for (const MeterOptions& m : o.meters) {
        const QString database = QFileInfo(m.database).absoluteFilePath();
        folders.makeFor(database);
        auto lock = std::make_unique<LoggerLock>(database);
        if (lock->state() == LoggerLock::State::HeldByOther) {
            const QString who =
                lock->holderPid() > 0 ? QStringLiteral(" (process %1)").arg(lock->holderPid()) : QString();
            fail(QStringLiteral("vx7310: %1 (meter %2) is being logged by another program%3; not started")
                     .arg(QDir::toNativeSeparators(database), m.name, who));
            return refuse(3);
        }
        if (lock->state() == LoggerLock::State::Unavailable) {
            fail(lockRefusalLine(database, m.name, *lock));
            return refuse(2);
        }
        locks.push_back(std::move(lock));
        databases.push_back(database);
    }

    std::vector<int> slaves;
    for (const MeterOptions& m : o.meters)
        slaves.push_back(m.slave);
    LineOwner owner(line, slaves);
    LineHolder holder;
    const int opened = owner.open(&holder);
    if (opened == kLineInUse) {
        fail(lineInUseLine(o.device, holder.pid, holder.name));
        return refuse(3);
    }
    // A device that is there but may not be opened is no outage to wait
    // out: the start fails, and the service is not started again.
    if (const QString refused = deviceRefusalLine(o.device, opened); !refused.isEmpty()) {
        fail(refused);
        return refuse(kExitDeviceRefused);
    }

    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        fail(QStringLiteral("vx7310: no signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return refuse(1);
    }

    const bool tcp = isTcpDevice(o.device);
    QStringList names;
    for (const MeterOptions& m : o.meters)
        names << MeterStation::titleOf(m.name, m.slave);
    write(QStringLiteral("vx7310 %1 logs %2 on %3: %4")
              .arg(QStringLiteral(VX7310_VERSION))
              .arg(o.meters.size() == 1 ? QStringLiteral("1 meter") : QStringLiteral("%1 meters").arg(o.meters.size()))
              .arg(o.device, names.join(QStringLiteral(", "))),
          StatusLevel::Info);
    const linebudget::Budget budget = linebudget::lineBudget(baud, parity, line.timing, int(o.meters.size()));
    const bool sharing = o.share.socket || !o.share.listen.isEmpty();
    if (!tcp) {
        write(linebudget::budgetText(o.device, baud, parity, budget), StatusLevel::Info);
        if (sharing)
            write(linebudget::shareBudgetText(budget, linebudget::foreignSlotMs(baud, parity, line.timing)),
                  StatusLevel::Info);
    }
    bool lineDown = opened != 0;
    write(
        opened == 0
            ? QStringLiteral("line %1: opened").arg(o.device)
            : QStringLiteral("line %1: not open (%2); trying again every second").arg(o.device, lineFaultText(opened)),
        opened == 0 ? StatusLevel::Info : StatusLevel::Error);

    // What others may look at (the HTTP server), kept up to date from here.
    LineBoard board;
    {
        std::vector<MeterView> views;
        for (size_t i = 0; i < o.meters.size(); ++i) {
            MeterView v;
            v.name = o.meters[i].name;
            v.slave = o.meters[i].slave;
            v.line = o.device;
            v.database = databases[i];
            views.push_back(v);
        }
        board.setMeters(std::move(views));
    }
    // The HTTP server, when asked for: its own threads read `board` and the
    // meters' files; it stops before the board goes.
    std::unique_ptr<WebServer> web;
    if (!o.http.listen.isEmpty()) {
        QString fault;
        web = startHeadlessWeb(board, o.http.listen, lineNameOf(o), write, &fault);
        if (!web) {
            fail(fault);
            ::close(signalFd);
            return refuse(2);
        }
    }

    // The share: other masters reach the meters through this logger.
    std::unique_ptr<LineShare> share;
    if (sharing) {
        ShareSetup setup;
        setup.lineName = lineNameOf(o);
        setup.device = o.device;
        setup.baud = baud;
        setup.parity = parity;
        for (size_t i = 0; i < o.meters.size(); ++i)
            setup.meters.push_back({o.meters[i].slave, o.meters[i].name, databases[i]});
        setup.folder = o.share.socket ? shareFolder() : QString();
        if (web)
            setup.http = web->address().text();
        if (o.share.socket && setup.folder.isEmpty())
            write(QStringLiteral("share: no socket: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set"),
                  StatusLevel::Warning);
        if (!o.share.listen.isEmpty()) {
            QString why;
            const ListenAddress address = parseListenAddress(o.share.listen, &why).value_or(ListenAddress{});
            setup.tcpHost = address.host;
            setup.tcpPort = address.port;
        }
        if (o.share.writesSetup)
            setup.socketWrites = setup.tcpWrites = *o.share.writesSetup ? share::Writes::Setup : share::Writes::None;
        setup.spareMs = tcp ? -1 : linebudget::foreignSpareMs(budget);
        const auto writesText = [](share::Writes w) {
            return w == share::Writes::Setup ? QStringLiteral("writes to registers 1 to 27 taken")
                                             : QStringLiteral("no writes");
        };
        share = std::make_unique<LineShare>(setup, write);
        QString fault;
        if (!share->startSocket(&fault))
            write(QStringLiteral("share: no socket: %1").arg(fault), StatusLevel::Warning);
        else if (!share->socketPath().isEmpty())
            write(QStringLiteral("share: line %1 on %2 (%3)")
                      .arg(setup.lineName, share->socketPath(), writesText(setup.socketWrites)),
                  StatusLevel::Info);
        if (!share->startTcp(&fault)) {
            fail(QStringLiteral("vx7310: cannot serve Modbus TCP: %1; not started").arg(fault));
            share.reset();
            web.reset();
            ::close(signalFd);
            return refuse(2);
        }
        if (!setup.tcpHost.isEmpty()) {
            ListenAddress bound{setup.tcpHost, share->tcpPort()};
            write(QStringLiteral("share: Modbus TCP on %1 (%2)").arg(bound.text(), writesText(setup.tcpWrites)),
                  StatusLevel::Info);
        }
        share->attach(&owner);
    }

    // The stations, each on its own file.
    std::vector<std::unique_ptr<MeterStation>> stations;
    bool lockTaken = false;
    for (size_t i = 0; i < o.meters.size(); ++i) {
        StationSetup setup;
        setup.name = o.meters[i].name;
        setup.slave = o.meters[i].slave;
        setup.database = databases[i];
        setup.retryTicks = 5; // an unusable file tried again every 5 s
        if (mqtt.settings) {
            MqttSettings s = *mqtt.settings;
            s.stopTimeoutMs = kMqttStopMs;
            s.cursorPath.clear(); // beside each meter's own database
            setup.mqtt = s;
        }
        auto station = std::make_unique<MeterStation>(setup, std::move(locks[i]), write);
        QObject::connect(station.get(), &MeterStation::said, station.get(), write);
        QObject::connect(station.get(), &MeterStation::lockTaken, station.get(), [&lockTaken] {
            lockTaken = true;
            ::kill(::getpid(), SIGTERM);
        });
        stations.push_back(std::move(station));
    }

    // What systemctl status shows: one line, sent whenever it changes.
    ServiceStatus status(service);
    bool running = true;
    QString lineWhy = lineDown ? lineFaultText(opened) : QString();
    std::vector<std::optional<MqttCondition>> brokers(stations.size());
    const auto showStatus = [&] {
        if (!running)
            return;
        ServiceSummary summary;
        summary.meters = int(stations.size());
        summary.lineDown = lineDown ? lineWhy : QString();
        for (size_t i = 0; i < stations.size(); ++i) {
            const MeterStation& station = *stations[i];
            if (!lineDown && station.condition() == MeterStation::Condition::Answering)
                ++summary.answering;
            if (station.publisher()) {
                ++summary.published;
                if (brokers[i] && brokers[i]->state == MqttCondition::State::Connected)
                    ++summary.connected;
                else if (brokers[i] && summary.brokerTrouble.isEmpty())
                    summary.brokerTrouble = brokers[i]->failureText();
            }
            const SampleDb* db = station.logger() ? station.logger()->database() : nullptr;
            if (!db || !db->isOpen() || db->health() != SampleDb::Health::Ok)
                ++summary.unusableFiles;
        }
        if (web)
            summary.http = web->address().text();
        status.update(summary);
    };

    for (size_t i = 0; i < stations.size(); ++i) {
        MeterStation* station = stations[i].get();
        QObject::connect(station, &MeterStation::brokerCondition, station,
                         [&brokers, &showStatus, i](const MqttCondition& c) {
                             brokers[i] = c;
                             showStatus();
                         });
        QObject::connect(station->logger(), &mscom::sampleStored, station,
                         [&board, station, i](int32_t id) { board.sampleStored(i, station->readings(), id); });
        if (station->publisher())
            QObject::connect(
                station->publisher(), &MqttPublisher::backlogChanged, station,
                [&board, i](qint64 samples) { board.update(i, [samples](MeterView& v) { v.mqttBacklog = samples; }); });
    }

    // The line's own condition, from the cycles.
    QObject::connect(&owner, &LineOwner::cycleDone, &owner, [&](const MeterCycle& c) {
        if (c.meter < 0 || size_t(c.meter) >= stations.size())
            return;
        const bool wasDown = lineDown;
        if (c.lineDown() && !lineDown) {
            lineDown = true;
            lineWhy = lineFaultText(*c.lineError);
            write(QStringLiteral("line %1: lost (%2); trying again every second")
                      .arg(o.device, lineFaultText(*c.lineError)),
                  StatusLevel::Error);
        } else if (!c.lineDown() && lineDown) {
            lineDown = false;
            write(QStringLiteral("line %1: back").arg(o.device), StatusLevel::Info);
        }
        MeterStation& station = *stations[size_t(c.meter)];
        const MeterStation::Condition before = station.condition();
        station.take(c);
        if (station.condition() != before || lineDown != wasDown)
            showStatus();
        board.update(size_t(c.meter), [&station, &c](MeterView& v) {
            v.requests = station.requests();
            v.failures = station.failures();
            v.secondsWithoutValues = station.secondsWithoutValues();
            v.condition = c.lineDown()                                                ? MeterView::Condition::LineDown
                          : station.condition() == MeterStation::Condition::Answering ? MeterView::Condition::Answering
                          : station.condition() == MeterStation::Condition::NotAnswering
                              ? MeterView::Condition::NotAnswering
                              : MeterView::Condition::Unknown;
            // The alarms and inputs as last read, and unknown while the
            // meter does not answer (never the states from before).
            if (!station.statesKnown()) {
                v.alarms.reset();
                v.inputs.reset();
            } else if (c.bitsRead()) {
                v.alarms = c.coils;
                v.inputs = c.inputs;
            }
        });
    });

    // How often a meter not answering is tried, said when the number of
    // them changes (once it has held for a few seconds: at start many
    // meters are found silent one after the other).
    const LineSchedule::Costs costs = LineOwner::scheduleCosts(line);
    int deadSaid = 0;
    QTimer deadTimer;
    deadTimer.setSingleShot(true);
    deadTimer.setInterval(kDeadCountSettleMs);
    const auto deadCount = [&stations] {
        int dead = 0;
        for (const auto& station : stations)
            dead += station->condition() == MeterStation::Condition::NotAnswering ? 1 : 0;
        return dead;
    };
    QObject::connect(&deadTimer, &QTimer::timeout, &owner, [&] {
        const int dead = deadCount();
        if (dead == deadSaid)
            return;
        deadSaid = dead;
        int live = 0;
        for (const auto& station : stations)
            live += station->condition() == MeterStation::Condition::Answering ? 1 : 0;
        write(linebudget::probeText(dead, LineSchedule::probeRoundMs(dead, live, costs.cycleMs, costs.probeMs)),
              dead > 0 ? StatusLevel::Warning : StatusLevel::Info);
    });
    int deadSeen = 0;
    QObject::connect(&owner, &LineOwner::cycleDone, &owner, [&](const MeterCycle&) {
        // Each change starts the wait again: a run of changes is said once.
        const int dead = deadCount();
        if (dead != deadSeen || (dead != deadSaid && !deadTimer.isActive()))
            deadTimer.start();
        deadSeen = dead;
    });
    if (o.meters.size() > 1)
        write(QStringLiteral("line %1: a meter not answering is tried in turn with the others not answering, in the "
                             "line's spare time and at most a tenth of it beyond (each at most every %2 s)")
                  .arg(o.device)
                  .arg(LineSchedule::kProbeGapMs / 1000),
              StatusLevel::Info);

    // The first samples come as the next second begins; the meters are
    // served from now on.
    owner.start();
    // One tick a second for all the files, just after each second begins
    // (the program's clock gives whole seconds; only the phase within the
    // second is taken from the system here). Re-armed each time, so that it
    // never drifts across a second.
    QTimer sampler;
    sampler.setSingleShot(true);
    sampler.setTimerType(Qt::PreciseTimer);
    const auto armSampler = [&sampler] {
        sampler.start(1000 - int(QDateTime::currentMSecsSinceEpoch() % 1000) + kSamplePhaseMs);
    };
    QObject::connect(&sampler, &QTimer::timeout, &owner, [&] {
        owner.deliver(); // the cycles up to now, before their samples are taken
        for (auto& station : stations)
            station->loggerTick();
        showStatus(); // a file that became unusable, or usable again
        armSampler();
    });
    for (auto& station : stations)
        station->startLogging();
    // The first samples once every meter has had its first cycle (so that
    // they hold its reading), or after a second at the latest.
    std::vector<bool> heard(stations.size(), false);
    size_t heardCount = 0;
    bool sampling = false;
    const auto beginSampling = [&] {
        if (!sampling) {
            sampling = true;
            armSampler();
        }
    };
    QObject::connect(&owner, &LineOwner::cycleDone, &owner, [&](const MeterCycle& c) {
        if (sampling || c.meter < 0 || size_t(c.meter) >= heard.size() || heard[size_t(c.meter)])
            return;
        heard[size_t(c.meter)] = true;
        if (++heardCount == heard.size())
            beginSampling();
    });
    QTimer::singleShot(1000, &owner, beginSampling);

    // systemd: ready once every file is open, keep-alives while samples are
    // stored and cycles complete.
    LoggingWatchdog watchdog(service);
    int openFiles = 0;
    for (auto& station : stations) {
        const SampleDb* db = station->logger()->database();
        if (db && db->isOpen() && db->health() == SampleDb::Health::Ok)
            ++openFiles;
        QObject::connect(station->logger(), &mscom::sampleTaken, &watchdog, &LoggingWatchdog::sampleTaken);
    }
    QObject::connect(&owner, &LineOwner::cycleDone, &watchdog, &LoggingWatchdog::cycleCompleted);
    const auto ready = [&service, &watchdog] {
        service.notify(QByteArrayLiteral("READY=1"));
        watchdog.check();
    };
    showStatus();
    if (openFiles == int(stations.size()))
        ready();
    else
        QObject::connect(stations.front()->logger(), &mscom::sampleStored, &watchdog, ready, Qt::SingleShotConnection);

    int stopSignal = 0;
    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &owner, [&] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info))
            if (stopSignal == 0)
                stopSignal = int(info.ssi_signo);
        notifier.setEnabled(false);
        service.notify(QByteArrayLiteral("STOPPING=1"));
        // No new sample; every stored sample is already committed.
        sampler.stop();
        QCoreApplication::quit();
    });

    QCoreApplication::exec();
    running = false;
    watchdog.stop();
    owner.stop();
    if (share)
        share->close(); // the socket and LINE.json go with a clean end
    if (!lockTaken) {
        const char* name = sigabbrev_np(stopSignal);
        write(QStringLiteral("SIG%1 received: logging stopped").arg(QString::fromLatin1(name ? name : "?")),
              StatusLevel::Info);
    }
    // The publishers say "offline" together, then the files close.
    for (auto& station : stations)
        station->stop(0);
    for (auto& station : stations)
        if (station->publisher())
            station->publisher()->waitStopped(kMqttStopMs + 100);
    stations.clear();
    ::close(signalFd);
    return lockTaken ? 3 : 0;
}
