// SPDX-License-Identifier: MIT
#include "headless/headless.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "core/language.h"
#include "exporter/export_texts.h"
#include "headless/headless_line.h"
#include "headless/headless_options.h"
#include "headless/line_databases.h"
#include "headless/logger_report.h"
#include "headless/options.h"
#include "headless/publishing.h"
#include "headless/service_notify.h"
#include "logging/sample_db.h"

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

void useLoggerLanguage(Language language)
{
    useLanguage(language, {QStringLiteral("logger")});
    exporter::setTextsEnglish(language == Language::English);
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
        LoggerReport::writeError(parsed.message);
        return 2;
    }
    HeadlessOptions options = parsed.options;
    // [logger] language (or --language) once the configuration is read: the
    // lines from here on are in it.
    if (options.language && *options.language != currentLanguage())
        useLoggerLanguage(*options.language);
    // The line's name: its topics, its devices in Home Assistant, its files.
    const QString lineName = lineNameOf(options);
    const HeadlessOptions& o = options;
    const QString database = QFileInfo(o.database).absoluteFilePath();
    // The broker's settings are checked before anything starts.
    MqttSetup mqtt = mqttSetupFor(MqttRequest{o.mqtt.url, o.mqtt.ca, o.config, o.mqtt.password, lineName}, database);
    if (!mqtt.error.isEmpty()) {
        LoggerReport::writeError(mqtt.error);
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
    // thread (the line's too) inherits the mask and none of them is killed by
    // one; nothing up to the event loop waits for long.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Qt's own event loop: nothing in the logger runs on glib's, and glib's
    // loop would be mapped in for the dispatcher alone (0.3 MB resident).
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    // The data folder (the default database's, or the one of the file that
    // $VX7310_DATABASE names) is ours to make, with the folders below it;
    // any other must be there.
    const QString environmentDatabase = qEnvironmentVariable(kDatabaseEnvironment);
    SampleDb::setOwnFile(environmentDatabase.isEmpty() ? defaultDatabasePath() : environmentDatabase);
    LoggerReport report;
    // A line of named meters goes on logging into the files of earlier
    // versions where they are; the claims on them go again when it is refused.
    const std::vector<KeptDatabase> kept = keepFormerDatabases(&options, parsed.dataFolder, lineName);
    if (!kept.empty())
        report.say(keptDatabasesText(kept, parsed.dataFolder, lineName), StatusLevel::Info);
    AssemblySetup setup = assemblySetupFor(o, mqtt);
    for (const KeptDatabase& k : kept)
        if (k.claimed)
            setup.claims << formerDatabaseClaimPath(k.path);
    // Either form is a line: of its named meters, or of the one meter.
    return runLineLogger(std::move(setup), service, stopSignals, report);
}
