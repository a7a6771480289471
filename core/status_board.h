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

// What the operator must be told about the link and the database: a plain model.
// Start-up hands the link and the logger sinks that post here; the main
// window's status field shows it. No message boxes.
class StatusBoard : public QObject {
    Q_OBJECT
public:
    using Level = StatusLevel;

    // The program's board (the one the status field shows).
    static StatusBoard& instance();
    // Sinks that post to the link's or the database's part of this board.
    StatusSink linkSink();
    StatusSink databaseSink();

    void setLink(const QString& text, Level level);
    void setDatabase(const QString& text, Level level);

    QString linkText() const { return linkText_; }
    Level linkLevel() const { return linkLevel_; }
    QString databaseText() const { return dbText_; }
    Level databaseLevel() const { return dbLevel_; }

    // Both parts on one line, the link first.
    QString text() const;
    // The worse of the two levels.
    Level level() const;

    void resetForTest();

signals:
    void changed();

private:
    StatusBoard() = default;
    QString linkText_;
    Level linkLevel_ = Level::Info;
    QString dbText_;
    Level dbLevel_ = Level::Ok;
};
