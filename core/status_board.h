// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <functional>

// How bad a condition is, for the status field's colour.
enum class StatusLevel { Ok, Info, Warning, Error };

// Where a subsystem reports its condition: one short text for the operator and
// its level. Given to the link and the logger by whoever creates them; an empty
// sink drops the reports.
using StatusSink = std::function<void(const QString& text, StatusLevel level)>;

// What the operator must be told about a meter's link, database and broker
// (when the program publishes to one): a plain model, one per meter.
// The windows' station (ProgramWindows) hands its link and its logger sinks
// that post to its board; the main window's status field shows it. No
// message boxes.
class StatusBoard : public QObject {
    Q_OBJECT
public:
    using Level = StatusLevel;

    // A meter's board (the main window's status field shows its meter's).
    explicit StatusBoard(QObject* parent = nullptr) : QObject(parent) {}
    // Sinks that post to the link's or the database's part of this board.
    StatusSink linkSink();
    StatusSink databaseSink();
    StatusSink brokerSink();

    void setLink(const QString& text, Level level);
    void setDatabase(const QString& text, Level level);
    void setBroker(const QString& text, Level level);

    QString linkText() const { return linkText_; }
    Level linkLevel() const { return linkLevel_; }
    QString databaseText() const { return dbText_; }
    Level databaseLevel() const { return dbLevel_; }
    QString brokerText() const { return brokerText_; }
    Level brokerLevel() const { return brokerLevel_; }

    // The parts that have something to say on one line: link, database, broker.
    QString text() const;
    // The worst of the levels.
    Level level() const;

    void resetForTest();

signals:
    void changed();

private:
    QString linkText_;
    Level linkLevel_ = Level::Info;
    QString dbText_;
    Level dbLevel_ = Level::Ok;
    QString brokerText_;
    Level brokerLevel_ = Level::Ok;
};
