// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "app/options.h"
#include "app/publishing.h"
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/config_launch.h"
#include "link/link_rules.h"
#include "logging/logger_lock.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"
#include "mainwin/ssqx.h"
#include "poll/Met1.h"

#include <QComboBox>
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

WindowStation::WindowStation(ModbusLink* givenLink)
    : ownLink(givenLink ? nullptr : std::make_unique<LibmodbusLink>(programLinkSetup(board))),
      link(givenLink ? *givenLink : *ownLink)
{
}

QString programDatabasePath()
{
    return appOptions().database.isEmpty() ? defaultDatabasePath() : appOptions().database;
}

ProgramWindows::ProgramWindows(const QString& databasePath, const std::optional<MqttSettings>& mqtt, ModbusLink* link)
    : station_(std::make_unique<WindowStation>(link))
{
    WindowStation& station = *station_;
    // One logger per file. A lock that cannot be had at all (a folder that is
    // missing or not writable) leaves the logger to report what is wrong.
    SampleDb::makeOwnFolder(databasePath);
    lock_ = std::make_unique<LoggerLock>(databasePath);
    const bool viewing = lock_->state() == LoggerLock::State::HeldByOther;
    poller_ = std::make_unique<Met1>(station.readings, station.linkSource());
    main_ =
        std::make_unique<ssqx>(databasePath, WindowMeter{station.readings, station.link, station.board}, poller_.get(),
                               nullptr, viewing ? ssqx::DatabaseRole::Viewed : ssqx::DatabaseRole::Logged);
    if (!viewing) {
        logger_ = std::make_unique<mscom>(station.readings, databasePath, station.board.databaseSink());
        if (lock_->held()) {
            logger_->setLock(lock_.get());
            // Nothing else writes a file whose lock it holds (the main window
            // only reads): the ticks without a sample leave the file alone.
            logger_->setSoleWriter(true);
        }
        QObject::connect(
            logger_.get(), &mscom::notice, logger_.get(),
            [&board = station.board](const QString& line, StatusLevel level) { board.setDatabase(line, level); });
    }
    config_ = std::make_unique<ConfigLauncher>(main_.get(), station.readings, station.link);
    QObject::connect(main_.get(), &ssqx::configRequested, config_.get(), &ConfigLauncher::open);

    if (mqtt && viewing) {
        station.board.setBroker(QStringLiteral("MQTT 由记录此数据库的程序发布"), StatusLevel::Info);
    } else if (mqtt) {
        const auto show = [&board = station.board](const MqttCondition& c) {
            board.setBroker(c.statusText(), c.level());
        };
        publishing_ = std::make_unique<SamplePublishing>(*mqtt, logger_.get(), station.readings, station.linkSource(),
                                                         show, show);
    }
}

void ProgramWindows::finish(int msecs)
{
    if (publishing_)
        publishing_->finish(msecs);
}

ProgramWindows::~ProgramWindows()
{
    publishing_.reset();
    config_.reset();
    logger_.reset();
    main_.reset();
    poller_.reset();
    lock_.reset();
    station_.reset(); // the link's thread ends after everything that used it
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
    const MqttSetup mqtt =
        mqttSetupFor(MqttRequest{appOptions().mqttUrl, appOptions().mqttCa, QString(), std::nullopt}, database);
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
