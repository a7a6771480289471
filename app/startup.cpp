// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/config_launch.h"
#include "headless/options.h"
#include "headless/publishing.h"
#include "link/link_rules.h"
#include "link/share_client.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"
#include "publish/mqtt_publisher.h"
#include "station/Met1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>

LinkSetup programLinkSetup(StatusBoard& board)
{
    LinkSetup setup;
    // Read at each open: the port map is the command line's, settled before any link exists.
    setup.devices = [](int port) { return appOptions().ports.value(port); };
    setup.status = board.linkSink();
    return setup;
}

namespace {
// One logger per file. A lock that cannot be had at all (a folder that is
// missing or not writable) leaves the logger to report what is wrong.
std::unique_ptr<LoggerLock> windowLock(const QString& databasePath)
{
    SampleDb::makeOwnFolder(databasePath);
    return std::make_unique<LoggerLock>(databasePath);
}

StationSetup windowStationSetup(const QString& databasePath, const std::optional<MqttSettings>& mqtt)
{
    StationSetup setup;
    setup.database = databasePath;
    setup.mqtt = mqtt;
    return setup;
}
} // namespace

WindowStation::WindowStation(const QString& databasePath, const std::optional<MqttSettings>& mqtt,
                             ModbusLink* givenLink)
    : ownLink(givenLink ? nullptr : std::make_unique<LibmodbusLink>(programLinkSetup(board))),
      link(givenLink ? *givenLink : *ownLink),
      meter(windowStationSetup(databasePath, mqtt), windowLock(databasePath), board.databaseSink()),
      readings(meter.readings())
{
    // The file's condition and the broker's in the status fields.
    QObject::connect(&meter, &MeterStation::said, &meter,
                     [this](const QString& line, StatusLevel level) { board.setDatabase(line, level); });
    const auto show = [this](const MqttCondition& c) { board.setBroker(c.statusText(), c.level()); };
    QObject::connect(&meter, &MeterStation::brokerCondition, &meter, show);
    QObject::connect(&meter, &MeterStation::brokerBacklog, &meter, show);
    meter.setStateSource([this] { return pollerState(readings, link.condition()); });
    if (mqtt && !meter.logger())
        board.setBroker(QCoreApplication::translate("ProgramWindows", "MQTT 由记录此数据库的程序发布"),
                        StatusLevel::Info);
    meter.startLogging(true); // one sample a second on the logger's own timer
}

QString programDatabasePath()
{
    return appOptions().database.isEmpty() ? defaultDatabasePath() : appOptions().database;
}

ProgramWindows::ProgramWindows(const QString& databasePath, const std::optional<MqttSettings>& mqtt, ModbusLink* link)
    : ownDatabase_(databasePath), station_(std::make_unique<WindowStation>(databasePath, mqtt, link))
{
    WindowStation& station = *station_;
    const bool viewing = !station.meter.logger();
    ownViewed_ = viewing;
    poller_ = std::make_unique<Met1>(station.readings, station.linkSource());
    main_ =
        std::make_unique<ssqx>(databasePath, WindowMeter{station.readings, station.link, station.board}, poller_.get(),
                               nullptr, viewing ? ssqx::DatabaseRole::Viewed : ssqx::DatabaseRole::Logged);
    config_ = std::make_unique<ConfigLauncher>(main_.get(), station.readings, station.link);
    QObject::connect(main_.get(), &ssqx::configRequested, config_.get(), &ConfigLauncher::open);
    QObject::connect(main_.get(), &ssqx::linkOpened, main_.get(), [this] { followLineShare(); });
}

void ProgramWindows::followLineShare()
{
    WindowStation& station = *station_;
    const int slave = station.readings.LinkParams[LinkSlave];
    QString loggersFile;
    if (const ShareInfo* share = station.link.lineShare())
        for (const ShareInfo::Meter& m : share->meters)
            if (m.slave == slave && !m.database.isEmpty())
                loggersFile = m.database;
    mscom* own = station.meter.logger();
    if (!loggersFile.isEmpty()) {
        // The logger stores this meter's samples; the windows store none of
        // their own meanwhile.
        if (own)
            own->Timer1.stop();
        main_->switchDatabase(loggersFile, ssqx::DatabaseRole::Viewed);
        return;
    }
    main_->switchDatabase(ownDatabase_, ownViewed_ ? ssqx::DatabaseRole::Viewed : ssqx::DatabaseRole::Logged);
    if (own && !own->Timer1.isActive())
        own->Timer1.start();
}

QString ProgramWindows::shownDatabase() const
{
    return main_->databasePath();
}

void ProgramWindows::finish(int msecs)
{
    station_->meter.stop(msecs);
}

ProgramWindows::~ProgramWindows()
{
    config_.reset();
    main_.reset();
    poller_.reset();
    station_.reset(); // its logger and publisher, then the lock; the link's thread ends last
}

namespace {
ProgramWindows* running = nullptr;

// Shows `number` in a list of entries "1 ", "2 ", ...: its entry, or the typed text.
void chooseListNumber(QComboBox* list, int number)
{
    if (!list)
        return;
    const QString text = QStringLiteral("%1 ").arg(number);
    const int entry = list->findText(text);
    if (entry >= 0)
        list->setCurrentIndex(entry);
    else
        list->setEditText(text);
}
} // namespace

void openAtStart(ssqx& window, const OpenAtStart& request)
{
    chooseListNumber(window.Combo1(), request.port);
    chooseListNumber(window.Combo2(), request.slave);
    if (request.baudCode >= 0 && request.baudCode < 3 && window.Option1(request.baudCode))
        window.Option1(request.baudCode)->setChecked(true);
    if (request.parityCode >= 0 && request.parityCode < 3 && window.Option2(request.parityCode))
        window.Option2(request.parityCode)->setChecked(true);
    if (QPushButton* button = window.Command(9))
        button->click();
}

void startMainWindows()
{
    // Kept to the end of the process, which ends without unloading its windows.
    const QString database = programDatabasePath();
    const MqttSetup mqtt = mqttSetupFor(
        MqttRequest{appOptions().mqttUrl, appOptions().mqttCa, QString(), std::nullopt, QString()}, database);
    running = new ProgramWindows(database, mqtt.settings);
    running->main().show();
    if (appOptions().open)
        openAtStart(running->main(), *appOptions().open);
}

void finishMainWindows()
{
    if (running)
        running->finish(1500);
}
