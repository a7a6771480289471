// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/logger_words.h"
#include "core/status_board.h"
#include "headless/headless_start.h"
#include "link/share_client.h"
#include "publish/mqtt_condition.h"
#include "publish/mqtt_settings.h"
#include "station/line_board.h"
#include "station/line_owner.h"

class LineShare;
class LoggerLock;
class LoggerReport;
struct ServiceSummary;
class MeterStation;
class WebServer;

// One meter of an assembled line.
struct AssemblyMeter {
    // Its name on the line; empty for a program's one meter (the one-meter
    // topics, the lines about it without a title).
    QString name;
    int slave = 1;
    QString database; // its ring file (an absolute path)
    // Its name on the HTTP server (a named meter's own name when empty).
    QString webName;
};

// What a line is made of: plain data, read from no program option.
struct AssemblySetup {
    LineSettings line;
    // The line's name (LINE: LINE.modbus and LINE.json of its share, its
    // page's links to the host's other lines), and the folder where this
    // host's line loggers leave their LINE.json; empty: no other lines listed.
    QString lineName;
    QString linesFolder;
    std::vector<AssemblyMeter> meters;
    // The publisher's settings for every meter, when the samples are published.
    std::optional<MqttSettings> mqtt;
    // How long a stop waits for the broker to take "offline".
    int mqttStopMs = 400;
    // The HTTP server's address ([http] listen), empty for none.
    QString httpListen;
    // An unusable file is tried again every so many seconds.
    int retryTicks = 5;
    // Files made for this line before it is assembled (the claims on
    // databases it keeps): removed again when it is refused.
    QStringList claims;
    // The share, when other masters may reach the meters through this line.
    struct Share {
        QString folder;      // of the socket; empty: no socket
        bool socket = false; // a socket was asked for (said when there is no folder for it)
        QString listen;      // Modbus TCP ([share] listen), empty for none
        std::optional<bool> writesSetup;
    };
    std::optional<Share> share;
};

// Why a line was not assembled: one line for the operator and the exit code.
struct AssemblyRefusal {
    QString line;
    int exitCode = 2;
};

// What came of taking a line, the same for every program that takes one (the
// assembly, the scan). `open` opens it (LinkLine::open, which takes the
// device's lock against other masters first); another program that holds it
// is named, and when that is one of our loggers, its share is looked for.
struct LineTake {
    enum class Outcome {
        Open,    // the line is open
        Down,    // not open for now (no device yet, a gateway not reached): waited for
        Held,    // another program holds it: refused
        Refused, // the device is there but may not be opened: refused
    };
    Outcome outcome = Outcome::Open;
    int error = 0;      // of the open; 0 when open
    QString why;        // Down, Refused: the fault in a few words ("no such device")
    LineHolder holder;  // Held: who, as far as known
    QString holderText; // Held: " (process 12 vx7310-logger)", empty when unknown
    // Held by one of our loggers, which shares the line there.
    std::optional<ShareInfo> share;
    // Held, Refused: the one line of a program refused the line and its exit
    // code (3, kExitDeviceRefused), ended by `notDone` ("not started").
    std::optional<AssemblyRefusal> refusal;
};
LineTake takeLine(const QString& device, const std::function<int(LineHolder*)>& open,
                  LoggerWord notDone = LoggerWord::NotStarted);

// The parts of a line that logs, widget-free and put together in one place
// for every program that serves a line: the locks on every meter's file
// (taken first), the line (taken next), the line owner, the stations (ring
// file, lock, logger, archive, publisher), the board the HTTP server reads,
// and that server when asked for. Every line it has to say goes to the
// reporter given. A refused assembly leaves no files behind.
class LineAssembly : public QObject {
    Q_OBJECT
public:
    LineAssembly(AssemblySetup setup, LoggerReport& report, QObject* parent = nullptr);
    ~LineAssembly() override;

    // Takes the locks, opens the line, starts the HTTP server and builds the
    // stations; nothing, or why not (then nothing is left of it).
    std::optional<AssemblyRefusal> assemble();
    // The meters are served from now on, a sample a second each.
    void start();
    // No sample and no cycle after this; the line closed, the publishers told
    // "offline" (waiting for them together), the files closed.
    void stop();
    // No sample after this (a stop asked for: the rest follows with stop()).
    void stopSampling();

    const AssemblySetup& setup() const { return setup_; }
    LineOwner& owner() { return *owner_; }
    const LineBoard& board() const { return board_; }
    size_t meterCount() const { return stations_.size(); }
    MeterStation& station(size_t i) { return *stations_[i]; }
    // Every station's file open and working.
    bool filesOpen() const;
    // What the service manager's status line says of the line now.
    ServiceSummary summary() const;

signals:
    // Another program took a station's file.
    void lockTaken();
    // A cycle completed, a sample was taken (for the service's watchdog).
    void cycleCompleted();
    void sampleTaken();
    // The first sample of the first station was stored.
    void firstSampleStored();
    // What summary() says may have changed (a meter's or the line's
    // condition, the broker's, a sample taken).
    void summaryChanged();

private:
    void cycleDone(const MeterCycle& c);
    void countDead();
    void sayDead();
    void sample();
    void armSampler();
    void beginSampling();
    void refuseCleanUp();

    AssemblySetup setup_;
    LoggerReport& report_;
    std::vector<std::unique_ptr<LoggerLock>> locks_;
    MadeFolders folders_; // made for the databases; removed again when refused
    std::unique_ptr<LineOwner> owner_;
    LineBoard board_;
    std::unique_ptr<WebServer> web_;
    std::unique_ptr<LineShare> share_;
    std::vector<std::optional<MqttCondition>> brokers_; // each station's broker, as last heard
    QString lineWhy_;                                   // why the line is down
    std::vector<std::unique_ptr<MeterStation>> stations_;
    bool lineDown_ = false;
    // How many meters do not answer: seen lately, said last.
    LineSchedule::Costs costs_;
    int deadSeen_ = 0;
    int deadSaid_ = 0;
    QTimer deadTimer_;
    // One tick a second for all the files.
    QTimer sampler_;
    bool sampling_ = false;
    bool samplesEnded_ = false; // stopSampling() was called
    std::vector<bool> heard_;
    size_t heardCount_ = 0;
    bool started_ = false;
};
