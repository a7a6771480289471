// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// What the operator must be told about the link and the database. The link and
// the logger post here; the main window's status field shows it. No message boxes.
class StatusBoard : public QObject {
    Q_OBJECT
public:
    enum class Level { Ok, Info, Warning, Error };

    static StatusBoard& instance();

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
