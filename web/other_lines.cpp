// SPDX-License-Identifier: MIT
#include "web/other_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

// Finds the other loggers alive on this host and formats them for the page. otherLines goes
// through the folder's JSON files in name order and keeps an entry only when processRuns finds its
// process; linesJson turns the resulting list into one compact object. Nothing is kept between
// calls, so each call sees the folder as it is then.
constexpr int kMostFiles = 64;
constexpr qint64 kLargestFile = 64 * 1024;

bool processRuns(qint64 pid)
{
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it does,
    // under another user. pid > 0 is tested first because kill takes 0 and negative numbers as
    // process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

std::vector<OtherLine> otherLines(const QString& folder, const QString& ownLine)
{
    std::vector<OtherLine> lines;
    if (folder.isEmpty())
        return lines;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    int read = 0;
    for (const QFileInfo& info : files) {
        if (info.fileName().startsWith(QLatin1Char('.')) || info.size() > kLargestFile)
            continue;
        // Counted before the file is opened, so an unreadable one and ownLine's own use up a place
        // too; the 65th ends the loop.
        if (++read > kMostFiles)
            break;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(file.read(kLargestFile)).object();
        OtherLine line;
        line.name = o.value(QStringLiteral("line")).toString();
        if (line.name.isEmpty() || line.name != info.completeBaseName() || line.name == ownLine)
            continue;
        line.device = o.value(QStringLiteral("device")).toString();
        line.pid = o.value(QStringLiteral("pid")).toInteger();
        line.http = o.value(QStringLiteral("http")).toString();
        if (processRuns(line.pid))
            lines.push_back(line);
    }
    return lines;
}

QByteArray linesJson(const QString& ownLine, const std::vector<OtherLine>& lines)
{
    QJsonArray list;
    for (const OtherLine& l : lines)
        list.append(QJsonObject{{QStringLiteral("line"), l.name},
                                {QStringLiteral("device"), l.device},
                                {QStringLiteral("pid"), l.pid},
                                {QStringLiteral("http"), l.http.isEmpty() ? QJsonValue() : QJsonValue(l.http)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("line"), ownLine}, {QStringLiteral("lines"), list}})
        .toJson(QJsonDocument::Compact);
}
