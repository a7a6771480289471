// SPDX-License-Identifier: MIT
#include "core/status_board.h"

#include "core/language.h"

#include <QStringList>
#include <algorithm>

// Keeps a text and a level each for link, database and broker. A sink passes its report to the
// matching setter, which emits changed() only if the pair differs from the stored one; text() and
// level() combine the stored pairs at each call.
StatusSink StatusBoard::linkSink()
{
    // The lambda captures a bare pointer, so the sink must not be called after the board is
    // destroyed.
    return [this](const QString& text, StatusLevel level) { setLink(text, level); };
}

StatusSink StatusBoard::databaseSink()
{
    return [this](const QString& text, StatusLevel level) { setDatabase(text, level); };
}

StatusSink StatusBoard::brokerSink()
{
    return [this](const QString& text, StatusLevel level) { setBroker(text, level); };
}

void StatusBoard::setBroker(const QString& text, Level level)
{
    if (text == brokerText_ && level == brokerLevel_)
        return;
    brokerText_ = text;
    brokerLevel_ = level;
    // Comes after both assignments, so a directly connected slot reads the new pair.
    emit changed();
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
    QStringList parts;
    for (const QString* part : {&linkText_, &dbText_, &brokerText_})
        if (!part->isEmpty())
            parts << *part;
    // The parts' separator, in the texts' language.
    return parts.join(Catalogue::translate("LinkText", "；"));
}

StatusBoard::Level StatusBoard::level() const
{
    // Relies on the enumerators' order, Ok lowest; a part with empty text still counts, so a new
    // board gives Info.
    return std::max({linkLevel_, dbLevel_, brokerLevel_});
}

void StatusBoard::resetForTest()
{
    linkText_.clear();
    dbText_.clear();
    linkLevel_ = Level::Info;
    dbLevel_ = Level::Ok;
    brokerText_.clear();
    brokerLevel_ = Level::Ok;
    // Emitted even if nothing differed, unlike in the setters.
    emit changed();
}
