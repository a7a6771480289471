// SPDX-License-Identifier: MIT
#include "headless/publishing.h"

#include <QSysInfo>

#include "core/language.h"
#include "core/logger_words.h"

// Turns a request to publish into checked broker settings, and fills in the discovery fields of
// settings that already exist. mqttSetupFor goes in stages, the URL, the password, then the
// settings as a whole, and the first stage that fails returns its one-line error with no settings.
MqttSetup mqttSetupFor(const MqttRequest& request, const QString& databasePath)
{
    MqttSetup setup;
    if (request.url.isEmpty()) {
        // Nothing to publish; a password given all the same leaves no copy
        // in the environment and keeps the process from being dumped.
        takeMqttPasswordVariable();
        if (request.configPassword)
            holdSecret();
        // Of the leftovers without a URL only the CA file is an error; a password passes without a
        // word.
        if (!request.ca.isEmpty())
            setup.error = Catalogue::translate("Publishing", "vx7310: a CA file is given but no MQTT URL");
        return setup;
    }
    const MqttUrlResult url = request.lineName.isEmpty()
                                  ? parseMqttUrl(request.url)
                                  : parseMqttUrl(request.url, QSysInfo::machineHostName(), request.lineName);
    if (!url.target) {
        setup.error = loggerWord(LoggerWord::ProgramLine).arg(url.error);
        return setup;
    }
    const MqttPasswordResult password = resolveMqttPassword(request.configPath, request.configPassword);
    if (!password.error.isEmpty()) {
        setup.error = loggerWord(LoggerWord::ProgramLine).arg(password.error);
        return setup;
    }
    MqttSettings settings;
    settings.target = *url.target;
    settings.password = password.password;
    settings.caFile = request.ca;
    settings.databasePath = databasePath;
    settings.lineName = request.lineName;
    if (const auto problem = mqttSettingsProblem(settings)) {
        setup.error = loggerWord(LoggerWord::ProgramLine).arg(*problem);
        return setup;
    }
    // Set only once the check has found no problem, so settings and an error are never returned
    // together.
    setup.settings = settings;
    return setup;
}

void setDiscoveryFor(MqttSettings* s, const QString& discovery, const QString& lineName, const QString& lineDevice,
                     int slave, const QStringList& meterNames)
{
    // Three cases: "off" gives an empty prefix, an empty text the default one, and other text
    // becomes the prefix unchanged. The comparison is exact, lower case only.
    s->discoveryPrefix = discovery == QLatin1String("off") ? QString()
                         : discovery.isEmpty()             ? QString::fromLatin1(kDefaultDiscoveryPrefix)
                                                           : discovery;
    s->lineName = lineName;
    s->lineDevice = lineDevice;
    s->slave = slave;
    s->lineMeters = meterNames;
}
