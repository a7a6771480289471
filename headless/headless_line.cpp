// SPDX-License-Identifier: MIT
#include "headless/headless_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

#include "core/logger_words.h"
#include "headless/headless_options.h"
#include "headless/logger_report.h"
#include "headless/publishing.h"
#include "headless/service_notify.h"
#include "logging/mscom.h"
#include "station/meter_station.h"

namespace {
// The samples are taken this long after each second begins.
constexpr int kSamplePhaseMs = 20;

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
} // namespace

AssemblySetup assemblySetupFor(const HeadlessOptions& o, const MqttSetup& mqtt)
{
    AssemblySetup setup;
    setup.line.device = o.device;
    setup.line.baud = baudForCode(o.baudCode);
    setup.line.parity = parityForCode(o.parityCode);
    setup.line.timing.responseMs = o.timeoutMs;
    setup.line.timing.delayMs = o.delayMs;
    setup.line.samplePhaseMs = kSamplePhaseMs;
    setup.lineName = lineNameOf(o);
    setup.linesFolder = shareFolder(); // the host's other lines, for the page
    if (o.namedMeters()) {
        for (const MeterOptions& m : o.meters)
            setup.meters.push_back(AssemblyMeter{m.name, m.slave, QFileInfo(m.database).absoluteFilePath(), {}});
    } else {
        const QString database = QFileInfo(o.database).absoluteFilePath();
        setup.meters.push_back(AssemblyMeter{QString(), o.slave, database, webMeterName(database)});
    }
    setup.mqtt = mqtt.settings;
    setup.httpListen = o.http.listen;
    // The share, for a line of named meters.
    if (o.namedMeters() && (o.share.socket || !o.share.listen.isEmpty())) {
        AssemblySetup::Share share;
        share.socket = o.share.socket;
        share.folder = o.share.socket ? shareFolder() : QString();
        share.listen = o.share.listen;
        share.writesSetup = o.share.writesSetup;
        setup.share = share;
    }
    return setup;
}

int runLineLogger(AssemblySetup setup, const ServiceNotifier& service, const sigset_t& stopSignals,
                  LoggerReport& report)
{
    // The stop signals are taken before anything is made (nothing to undo when they cannot be).
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        report.refuse(loggerWord(LoggerWord::NoSignalfd).arg(systemErrorText(errno)));
        for (const QString& claim : setup.claims)
            QFile::remove(claim); // a refused start leaves no file behind
        return 1;
    }

    LineAssembly line(std::move(setup), report);
    if (const auto refusal = line.assemble()) {
        report.refuse(refusal->line);
        ::close(signalFd);
        return refusal->exitCode;
    }

    bool lockTaken = false;
    QObject::connect(&line, &LineAssembly::lockTaken, &line, [&lockTaken] {
        lockTaken = true;
        ::kill(::getpid(), SIGTERM);
    });

    // systemd: ready once every file is open, keep-alives while samples are
    // stored and cycles complete.
    LoggingWatchdog watchdog(service);
    QObject::connect(&line, &LineAssembly::sampleTaken, &watchdog, &LoggingWatchdog::sampleTaken);
    QObject::connect(&line, &LineAssembly::cycleCompleted, &watchdog, &LoggingWatchdog::cycleCompleted);
    const auto ready = [&service, &watchdog] {
        service.notify(QByteArrayLiteral("READY=1"));
        watchdog.check();
    };
    if (line.filesOpen())
        ready();
    else
        QObject::connect(&line, &LineAssembly::firstSampleStored, &watchdog, ready, Qt::SingleShotConnection);

    // What systemctl status shows: one line, sent whenever it changes.
    ServiceStatus status(service);
    bool running = true;
    const auto showStatus = [&] {
        if (running)
            status.update(line.summary());
    };
    QObject::connect(&line, &LineAssembly::summaryChanged, &line, showStatus);
    showStatus();

    line.start();

    int stopSignal = 0;
    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &line, [&] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info))
            if (stopSignal == 0)
                stopSignal = int(info.ssi_signo);
        notifier.setEnabled(false);
        service.notify(QByteArrayLiteral("STOPPING=1"));
        line.stopSampling(); // no sample after the signal; every stored sample is already committed
        QCoreApplication::quit();
    });

    QCoreApplication::exec();
    running = false;
    watchdog.stop();
    line.stop();
    if (!lockTaken) {
        const char* name = sigabbrev_np(stopSignal);
        const QString signal = QStringLiteral("SIG") + QString::fromLatin1(name ? name : "?");
        MeterStation& first = line.station(0);
        if (line.meterCount() == 1 && first.setup().name.isEmpty() && first.logger())
            report.say(loggerWord(LoggerWord::StoppedLastSample).arg(signal).arg(first.logger()->workingId()),
                       StatusLevel::Info);
        else
            report.say(loggerWord(LoggerWord::Stopped).arg(signal), StatusLevel::Info);
    }
    ::close(signalFd);
    return lockTaken ? 3 : 0;
}
