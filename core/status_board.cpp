// SPDX-License-Identifier: MIT
#include "core/status_board.h"

StatusBoard& StatusBoard::instance()
{
    static StatusBoard board;
    return board;
}

StatusSink StatusBoard::linkSink()
{
    return [this](const QString& text, StatusLevel level) { setLink(text, level); };
}

StatusSink StatusBoard::databaseSink()
{
    return [this](const QString& text, StatusLevel level) { setDatabase(text, level); };
}

void StatusBoard::setLink(const QString& text, Level level)
{
    if (text == linkText_ && level == linkLevel_)
        return;
    linkText_ = text;
    linkLevel_ = level;
    emit changed();
}

void StatusBoard::setDatabase(const QString& text, Level level)
{
    if (text == dbText_ && level == dbLevel_)
        return;
    dbText_ = text;
    dbLevel_ = level;
    emit changed();
}

QString StatusBoard::text() const
{
    if (linkText_.isEmpty())
        return dbText_;
    if (dbText_.isEmpty())
        return linkText_;
    return linkText_ + QStringLiteral("；") + dbText_;
}

StatusBoard::Level StatusBoard::level() const
{
    return std::max(linkLevel_, dbLevel_);
}

void StatusBoard::resetForTest()
{
    linkText_.clear();
    dbText_.clear();
    linkLevel_ = Level::Info;
    dbLevel_ = Level::Ok;
    emit changed();
}
