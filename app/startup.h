// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "core/meter_tables.h"
#include "core/status_board.h"
#include "link/libmodbus_link.h"
#include "publish/mqtt_settings.h"
#include "station/meter_station.h"

struct OpenAtStart;
class ConfigLauncher;
class Met1;
class MqttPublisher;
class mscom;
class ssqx;

// The link's setup for this run: the devices of --port, reports to `board`.
LinkSetup programLinkSetup(StatusBoard& board);

// The one meter of the windows (the windows are the one-station case): its
// status board, its link and its station (readings, logger lock, logger and
// publisher on the sample database at `databasePath`). The real link
// (programLinkSetup on this board) unless one is given; a given link
// outlives the station. The lock is taken here: when another program holds
// it, the station only views the file (no logger, no publisher).
struct WindowStation {
    WindowStation(const QString& databasePath, const std::optional<MqttSettings>& mqtt,
                  ModbusLink* givenLink = nullptr);
    WindowStation(const WindowStation&) = delete;
    WindowStation& operator=(const WindowStation&) = delete;

    // The link for a caller that asks at each request (the poller, the publisher).
    LinkSource linkSource()
    {
        return [this]() -> ModbusLink& { return link; };
    }

    StatusBoard board;
    std::unique_ptr<LibmodbusLink> ownLink; // the real link, when none was given
    ModbusLink& link;
    MeterStation meter;
    MeterTables& readings; // the station's
};

// The sample database of this run: --database, else the default file.
QString programDatabasePath();

// The program's windows, created and wired together: the poller, the main
// window, the logger and the configuration dialogs' launcher, all on the
// sample database at `databasePath`. "打开"/"关闭" start and stop the poller;
// "7310设置"/"73HX设置" swap the main window for a dialog.
// The windows log the file while they hold its logger lock. When another
// program holds it, they view the file instead: no logger, and the main
// window never writes the file and follows what the other program stores.
// With `mqtt`, the samples the windows log are published to that broker (a
// viewer publishes nothing: the program that logs the file does).
// The windows' meter is a WindowStation of their own, on `link` when one is
// given (it must outlive the windows), else on the real link.
class ProgramWindows {
public:
    explicit ProgramWindows(const QString& databasePath, const std::optional<MqttSettings>& mqtt = std::nullopt,
                            ModbusLink* link = nullptr);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // The windows' meter: its readings, board and link.
    WindowStation& station() { return *station_; }
    Met1& poller() { return *poller_; }
    ssqx& main() { return *main_; }
    // The logger; nullptr while the windows only view the file.
    mscom* logger() { return station_->meter.logger(); }
    bool viewer() const { return !station_->meter.logger(); }
    ConfigLauncher& config() { return *config_; }
    // The publisher of the logged samples; nullptr without a broker or as a viewer.
    MqttPublisher* publisher() { return station_->meter.publisher(); }
    // At the end of the program: the broker told "offline", waiting at most `msecs`.
    void finish(int msecs);
    // After "打开": when the link goes through the share of our logger and the
    // slave is one of its meters, the main window views that meter's file
    // (the logger logs it) and the windows' own logger rests; otherwise the
    // windows' own file as at the start.
    void followLineShare();
    // The sample database the main window shows now.
    QString shownDatabase() const;

private:
    QString ownDatabase_;
    bool ownViewed_ = false;
    std::unique_ptr<WindowStation> station_;
    std::unique_ptr<Met1> poller_;
    std::unique_ptr<ssqx> main_;
    std::unique_ptr<ConfigLauncher> config_;
};

// --open: the connection controls of `window` set to `request` (the port
// list's entry, the slave address, the baud and parity buttons), then "打开"
// pressed, so the link opens through the button's own handler.
void openAtStart(ssqx& window, const OpenAtStart& request);

// What the splash starts: the program's windows on programDatabasePath(), the
// main window shown, and with --open the link opened. They live until the
// process ends.
void startMainWindows();
// What the program does after its event loop ends, before the process goes:
// the windows' publishing is ended cleanly.
void finishMainWindows();
