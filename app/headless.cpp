// SPDX-License-Identifier: MIT
#include "app/headless.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/export_csv.h"
#include "app/headless_line.h"
#include "app/headless_options.h"
#include "app/headless_report.h"
#include "app/headless_start.h"
#include "app/line_databases.h"
#include "app/options.h"
#include "app/publishing.h"
#include "app/service_notify.h"
#include "core/shared_state.h"
#include "link/libmodbus_link.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "poll/Met1.h"
#include "publish/mqtt_publisher.h"
#include "station/line_board.h"
#include "station/meter_station.h"
#include "web/http_server.h"

namespace {

// The one port number of a headless run: the device of the command line.
constexpr int kHeadlessPort = 1;
// How long a stop waits for the broker to take "offline" (a stop ends within a second).
constexpr int kMqttStopMs = 400;

const char* const kBaudTexts[3] = {"4800", "9600", "19200"};
const char* const kParityTexts[3] = {"无校验", "奇校验", "偶校验"};

// Whether stderr goes to the systemd journal (then the journal stamps the
// time, and a "<N>" prefix gives each line its priority).
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    if (colon < 0)
        return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0)
        return false;
    return stream.left(colon).toULongLong() == quint64(info.st_dev) &&
           stream.mid(colon + 1).toULongLong() == quint64(info.st_ino);
}

void writeLine(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void writeError(const QString& line)
{
    writeLine(line.toUtf8());
}

// The one meter's name on the HTTP server: its database's name ("line4" for
// /var/lib/vx7310/line4.db), in the letters a meter's name may have.
QString webMeterName(const QString& database)
{
    QString name = QFileInfo(database).completeBaseName().left(32);
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            c = u'_';
    return name.isEmpty() ? QStringLiteral("meter") : name;
}

// What the link's condition says of the meter, for those who look from outside.
MeterView::Condition viewCondition(LinkCondition c)
{
    switch (c) {
    case LinkCondition::Answering:
        return MeterView::Condition::Answering;
    case LinkCondition::NoAnswer:
    case LinkCondition::Exception:
    case LinkCondition::BadAnswer:
    case LinkCondition::WrongSlave:
        return MeterView::Condition::NotAnswering;
    case LinkCondition::Opened:
        return MeterView::Condition::Unknown;
    default:
        return MeterView::Condition::LineDown;
    }
}

} // namespace

void handOverToLogger(char** argv)
{
    // The folder of this program's own file, as the kernel knows it.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    self[n] = '\0';
    const QString folder = QFileInfo(QString::fromLocal8Bit(self)).absolutePath();
    for (const QString& candidate :
         {folder + QStringLiteral("/vx7310-logger"), folder + QStringLiteral("/../libexec/vx7310/vx7310-logger")}) {
        const QByteArray path = QFile::encodeName(QDir::cleanPath(candidate));
        if (::access(path.constData(), X_OK) == 0)
            ::execv(path.constData(), argv); // returns only when it failed
    }
}

bool wantsHeadless(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (arguments[i] == QLatin1String("--headless"))
            return true;
    }
    return false;
}

int runHeadless(int argc, char** argv, const QStringList& arguments)
{
    // The service manager's socket, taken out of the environment first.
    const ServiceNotifier service;
    // Until the signals are blocked below, SIGTERM and SIGINT keep their
    // default action: a stop asked for while the command line and the
    // configuration are read ends the process at once (nothing is stored yet).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);

    const HeadlessParse parsed =
        parseHeadlessCommandLine(arguments, defaultDatabasePath(), qEnvironmentVariable(kDatabaseEnvironment));
    if (parsed.outcome == HeadlessParse::ExitOk) {
        std::fputs(parsed.message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.outcome == HeadlessParse::ExitError) {
        writeError(parsed.message);
        return 2;
    }
    HeadlessOptions options = parsed.options;
    // The line's name: its topics, its devices in Home Assistant, its files.
    const QString lineName = lineNameOf(options);
    const HeadlessOptions& o = options;
    const QString database = QFileInfo(o.database).absoluteFilePath();
    // The broker's settings are checked before anything starts.
    MqttSetup mqtt = mqttSetupFor(MqttRequest{o.mqtt.url, o.mqtt.ca, o.config, o.mqtt.password, lineName}, database);
    if (!mqtt.error.isEmpty()) {
        writeError(mqtt.error);
        return 2;
    }
    if (mqtt.settings) {
        QStringList names;
        if (o.namedMeters()) {
            for (const MeterOptions& m : o.meters)
                names << m.name;
        }
        setDiscoveryFor(&*mqtt.settings, o.mqtt.discovery, lineName, o.device, o.slave, names);
    }

    // From here on SIGTERM and SIGINT are taken through a signalfd in the
    // event loop. They are blocked before any thread exists, so that every
    // thread (the link's too) inherits the mask and none of them is killed by
    // one; nothing up to the event loop waits for long.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Qt's own event loop: nothing in the logger runs on glib's, and glib's
    // loop would be mapped in for the dispatcher alone (0.3 MB resident).
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    const bool journal = stderrIsJournal();
    const HeadlessWriter write = [journal](const QString& line, StatusLevel level) {
        if (journal) {
            const char priority = level == StatusLevel::Error ? '3' : level == StatusLevel::Warning ? '4' : '6';
            writeLine(QByteArray("<") + priority + '>' + line.toUtf8());
        } else {
            // The local moment through the C library: Qt's date formatting
            // would be loaded for this one stamp alone.
            const std::time_t t = std::time(nullptr);
            std::tm local{};
            char stamp[32] = "";
            if (localtime_r(&t, &local))
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
            writeLine(QByteArray(stamp) + line.toUtf8());
        }
    };
    // The data folder (the default database's, or the one of the file that
    // $VX7310_DATABASE names) is ours to make, with the folders below it;
    // any other must be there.
    const QString environmentDatabase = qEnvironmentVariable(kDatabaseEnvironment);
    SampleDb::setOwnFile(environmentDatabase.isEmpty() ? defaultDatabasePath() : environmentDatabase);
    // A line of named meters: the line owner and its stations, on the files
    // of earlier versions where they are.
    if (o.namedMeters()) {
        const std::vector<KeptDatabase> kept = keepFormerDatabases(&options, parsed.dataFolder, lineName);
        if (!kept.empty())
            write(keptDatabasesText(kept, parsed.dataFolder, lineName), StatusLevel::Info);
        const int code = runLineLogger(o, mqtt, service, stopSignals, write);
        if (code == 2 || code == 3 || code == kExitDeviceRefused)
            withdrawClaims(kept); // a refused start leaves no file behind
        return code;
    }

    MadeFolders folders; // removed again when the start is refused
    folders.makeFor(database);

    // One logger per file: the lock is taken before the file is opened.
    auto fileLock = std::make_unique<LoggerLock>(database);
    LoggerLock& lock = *fileLock;
    if (lock.state() == LoggerLock::State::HeldByOther) {
        const QString who = lock.holderPid() > 0 ? QStringLiteral(" (process %1)").arg(lock.holderPid()) : QString();
        writeError(QStringLiteral("vx7310: %1 is being logged by another program%2; not started")
                       .arg(QDir::toNativeSeparators(database), who));
        folders.removeEmpty();
        return 3;
    }
    if (lock.state() == LoggerLock::State::Unavailable) {
        writeError(lockRefusalLine(database, QString(), lock));
        folders.removeEmpty();
        return 2;
    }

    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        writeError(QStringLiteral("vx7310: no signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        lock.abandon();
        folders.removeEmpty();
        return 1;
    }

    HeadlessReport report(write);

    LinkSetup setup;
    const QString device = o.device;
    setup.devices = [device](int port) { return port == kHeadlessPort ? device : QString(); };
    setup.status = report.linkSink();
    LibmodbusLink rtu(setup);

    // One program per line: the line is taken before anything is said. A line
    // that another program holds ends this one, as a database logged by
    // another program does.
    const int opened = rtu.OpenPort_Modbus(kHeadlessPort, o.baudCode, o.parityCode);
    if (rtu.condition() == LinkCondition::InUse) {
        const LinkStatus& held = rtu.status();
        writeError(lineInUseLine(device, held.holderPid, held.holderName));
        lock.abandon(); // a refused run leaves no files behind
        folders.removeEmpty();
        ::close(signalFd);
        return 3;
    }
    // A device that is there but may not be opened is no outage to wait
    // out: the start fails, and the service is not started again.
    if (rtu.condition() == LinkCondition::OpenFailed) {
        if (const QString refused = deviceRefusalLine(device, rtu.status().errorCode); !refused.isEmpty()) {
            writeError(refused);
            lock.abandon();
            folders.removeEmpty();
            ::close(signalFd);
            return kExitDeviceRefused;
        }
    }
    report.watch(&rtu);

    // A gateway has no line settings of its own.
    const QString line = isTcpDevice(device) ? device
                                             : QStringLiteral("%1，%2，%3")
                                                   .arg(device, QLatin1String(kBaudTexts[o.baudCode]),
                                                        QString::fromUtf8(kParityTexts[o.parityCode]));
    const QString start = QStringLiteral("vx7310 %1 开始记录：%2，模块地址 %3；数据库 %4")
                              .arg(QStringLiteral(VX7310_VERSION), line)
                              .arg(o.slave)
                              .arg(QDir::toNativeSeparators(database));
    report.say(start, StatusLevel::Info);
    report.linkStatus(rtu.status()); // what the open came to

    // The HTTP server, when asked for, before the meter's file is opened: a
    // run refused for its address leaves no files behind. The one meter
    // under its database's name, as a line of one would show it.
    LineBoard board;
    std::unique_ptr<WebServer> web;
    if (!o.http.listen.isEmpty()) {
        MeterView v;
        v.name = webMeterName(database);
        v.slave = o.slave;
        v.line = device;
        v.database = database;
        board.setMeters({v});
        QString fault;
        web = startHeadlessWeb(
            board, o.http.listen, lineName,
            [&report](const QString& line, StatusLevel level) { report.say(line, level); }, &fault);
        if (!web) {
            writeError(fault);
            lock.abandon();
            folders.removeEmpty();
            ::close(signalFd);
            return 2;
        }
    }

    // The meter's station: its readings, its logger on its own connection
    // (one sample a second from the first below on), its lock and its publisher.
    StationSetup stationSetup;
    stationSetup.slave = o.slave;
    stationSetup.database = database;
    if (mqtt.settings) {
        stationSetup.mqtt = *mqtt.settings;
        // The end of the run waits this long at most for the broker to take "offline".
        stationSetup.mqtt->stopTimeoutMs = kMqttStopMs;
    }
    MeterStation station(stationSetup, std::move(fileLock), report.databaseSink(database));
    mscom* const logger = station.logger();
    // The state as a line's meter gives it: also its address and counts.
    station.setStateSource([&station, &rtu, slave = o.slave] {
        MqttDeviceState state = pollerState(station.readings(), rtu.condition());
        state.slave = slave;
        state.requests = rtu.status().requests;
        state.failures = rtu.status().failures;
        return state;
    });
    if (web && station.publisher())
        QObject::connect(station.publisher(), &MqttPublisher::backlogChanged, &app, [&board](qint64 samples) {
            board.update(0, [samples](MeterView& v) { v.mqttBacklog = samples; });
        });

    // What "打开" does: the settings into LinkParams, the port opened, the
    // poller's timer started.
    Met1 poller(station.readings(), [&rtu]() -> ModbusLink& { return rtu; });
    bool stopping = false;
    bool lockTaken = false;
    int stopSignal = 0;
    QTimer finish;
    finish.setInterval(10);
    QObject::connect(&finish, &QTimer::timeout, &app, [&] {
        // An interrupted cycle finishes first (its remaining requests return at once).
        if (!poller.cycleInProgress())
            QCoreApplication::quit();
    });
    // Heard from here on, also during the first cycle below.
    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info))
            if (stopSignal == 0)
                stopSignal = int(info.ssi_signo);
        if (stopping)
            return;
        stopping = true;
        service.notify(QByteArrayLiteral("STOPPING=1"));
        // No new cycle and no new sample; every stored sample is already committed.
        poller.Timer1.stop();
        logger->Timer1.stop();
        // Closing the port makes what is left of a cycle in progress return at once.
        rtu.ClosePort_Modbus(kHeadlessPort);
        finish.start();
    });

    SharedState& s = station.readings();
    s.LinkParams[LinkPort] = kHeadlessPort;
    s.LinkParams[LinkBaudCode] = o.baudCode;
    s.LinkParams[LinkParityCode] = o.parityCode;
    s.LinkParams[LinkSlave] = o.slave;
    s.LinkParams[LinkOpenResult] = opened; // opened above
    if (!stopping)
        poller.Timer1.start();

    QTimer boardTimer;
    if (web) {
        // The meter's condition, counts and states twice a second, as the poller leaves them.
        boardTimer.setInterval(500);
        QObject::connect(&boardTimer, &QTimer::timeout, &app, [&] {
            const SharedState& s = station.readings();
            const LinkStatus& link = rtu.status();
            board.update(0, [&](MeterView& m) {
                m.condition = viewCondition(link.condition);
                m.requests = link.requests;
                m.failures = link.failures;
                // The states as read while the meter answers (as a line's
                // meter shows them: the last read ones).
                // Unknown while it does not (never the states from before).
                if (link.condition == LinkCondition::Answering) {
                    m.alarms = std::array<bool, 2>{s.CoilStates[0] != 0, s.CoilStates[1] != 0};
                    m.inputs = std::array<bool, 2>{s.InputStates[0] != 0, s.InputStates[1] != 0};
                } else {
                    m.alarms.reset();
                    m.inputs.reset();
                }
                m.secondsWithoutValues = station.secondsWithoutValues();
            });
        });
        boardTimer.start();
    }

    // One sample a second from now on.
    if (!stopping) {
        // The first sample comes as the next second begins, with the reading
        // of the cycle below; the poll timer then reads twice between any two
        // samples. (Stored at once, late in this second, the next sample would
        // follow within a few milliseconds, before any other reading.)
        // (The program's clock gives whole seconds; only the phase within the
        // second is taken from the system here.)
        const int toNextSecond = 1000 - int(QDateTime::currentMSecsSinceEpoch() % 1000);
        QTimer::singleShot(toNextSecond, logger, [&station, logger, &stopping] {
            if (stopping)
                return;
            station.loggerTick();
            logger->Timer1.start();
        });
        station.startLogging(); // the publisher
        if (web)
            QObject::connect(logger, &mscom::sampleStored, &app,
                             [&board, &station](int32_t id) { board.sampleStored(0, station.readings(), id); });
        QObject::connect(&station, &MeterStation::said, &app,
                         [&report](const QString& line, StatusLevel level) { report.say(line, level); });
        QObject::connect(&station, &MeterStation::brokerCondition, &app,
                         [&report](const MqttCondition& c) { report.say(c.logLine(), c.level()); });
        // Another program logs the file now: this one ends as a second logger would.
        QObject::connect(&station, &MeterStation::lockTaken, &app, [&] {
            lockTaken = true;
            ::kill(::getpid(), SIGTERM);
        });
    }

    // What systemctl status shows: one line, sent whenever it changes (looked
    // at after each poll cycle, each sample and each change of the broker's).
    ServiceStatus status(service);
    std::optional<MqttCondition> broker;
    const auto showStatus = [&] {
        if (stopping)
            return;
        ServiceSummary summary;
        summary.meters = 1;
        const LinkCondition link = rtu.condition();
        summary.answering = link == LinkCondition::Answering ? 1 : 0;
        if (link == LinkCondition::OpenFailed || link == LinkCondition::Lost)
            summary.lineDown = lineFaultText(rtu.status().errorCode);
        if (station.publisher()) {
            summary.published = 1;
            if (broker && broker->state == MqttCondition::State::Connected)
                summary.connected = 1;
            else if (broker)
                summary.brokerTrouble = broker->failureText();
        }
        const SampleDb* db = logger->database();
        if (!db || !db->isOpen() || db->health() != SampleDb::Health::Ok)
            summary.unusableFiles = 1;
        if (web)
            summary.http = web->address().text();
        status.update(summary);
    };
    if (!stopping) {
        QObject::connect(&station, &MeterStation::brokerCondition, &app, [&](const MqttCondition& c) {
            broker = c;
            showStatus();
        });
        // After the poller's own slot: the cycle this tick ran is over.
        QObject::connect(&poller.Timer1, &QTimer::timeout, &app, showStatus);
        QObject::connect(logger, &mscom::sampleTaken, &app, showStatus);
        showStatus();
    }
    // One cycle at once, so that the first stored sample holds the meter's
    // values when it answers. The first second's sample is armed above and
    // taken meanwhile (the cycle's requests let events run): a meter silent
    // from the start, whose first cycle takes seconds of timeouts, has a
    // row without values for each of those seconds too.
    if (!stopping)
        poller.pollCycle();
    showStatus(); // what the first cycle found

    // systemd hears "ready" once the logger has its database open (or, when
    // the file is not usable yet, once it has stored the first sample), and
    // keep-alives while samples are stored and poll cycles complete.
    LoggingWatchdog watchdog(service);
    if (!stopping) {
        QObject::connect(logger, &mscom::sampleTaken, &watchdog, &LoggingWatchdog::sampleTaken);
        QObject::connect(&poller.Timer1, &QTimer::timeout, &watchdog, [&poller, &watchdog] {
            // After the poller's own slot: the cycle this tick ran is over.
            if (!poller.cycleInProgress())
                watchdog.cycleCompleted();
        });
        watchdog.cycleCompleted(); // the first cycle, run above
        const auto ready = [&service, &watchdog] {
            service.notify(QByteArrayLiteral("READY=1"));
            watchdog.check();
        };
        const SampleDb* db = logger->database();
        if (db && db->isOpen() && db->health() == SampleDb::Health::Ok)
            ready();
        else
            QObject::connect(logger, &mscom::sampleStored, &watchdog, ready, Qt::SingleShotConnection);
    }

    app.exec();
    watchdog.stop();

    notifier.setEnabled(false);
    report.watch(nullptr);
    const char* name = sigabbrev_np(stopSignal);
    if (!lockTaken)
        report.say(QStringLiteral("收到 SIG%1，停止记录；最后样本 %2")
                       .arg(QString::fromLatin1(name ? name : "?"))
                       .arg(logger->workingId()),
                   StatusLevel::Info);
    station.stop(kMqttStopMs + 100);
    boardTimer.stop();
    web.reset(); // its readers gone before the station's logger and lock
    ::close(signalFd);
    return lockTaken ? 3 : 0;
}
