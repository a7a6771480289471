// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// The other lines this host logs, as the page lists them: each running line
// logger leaves LINE.json in the runtime folder (the share's file), naming
// its line, its device, its process and the address its page is served on.
struct OtherLine {
    QString name;   // the line's name
    QString device; // its serial device or tcp://...
    qint64 pid = 0;
    QString http; // ADDRESS:PORT of its page; empty: it serves none
};

// The lines whose files `folder` holds, by name, without `ownLine` and
// without those whose process is gone (a file left by a crash). A file that
// is not one (too large, not JSON, no name, a name that does not match the
// file's) is passed over; at most 64 files are read.
std::vector<OtherLine> otherLines(const QString& folder, const QString& ownLine);

// /api/lines: {"line": OWN, "lines": [{"line", "device", "pid", "http"}...]},
// "http" null for a line without a page.
QByteArray linesJson(const QString& ownLine, const std::vector<OtherLine>& lines);
