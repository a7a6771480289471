// SPDX-License-Identifier: MIT
#include "publish/outbox.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "vx7310 mqtt cursor 1";

QString systemError(const char* what, const QString& path)
{
    const int e = errno;
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(e)));
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

QString outboxCursorPath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".mqtt-cursor");
}

std::optional<OutboxCursor> readOutboxCursor(const QString& path, QString* error)
{
    if (error)
        error->clear();
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    const QByteArray text = f.read(4096);
    const QList<QByteArray> lines = text.split('\n');
    // Four lines and the final line feed: a shorter file is not ours.
    bool ok = lines.size() == 5 && lines[0] == kMagic && lines[4].isEmpty() && lines[1].startsWith("id ") &&
              lines[2].startsWith("date ") && lines[3].startsWith("time ");
    OutboxCursor c;
    if (ok) {
        bool a = false, b = false, d = false;
        c.id = lines[1].mid(3).toInt(&a);
        c.date = lines[2].mid(5).toDouble(&b);
        c.time = lines[3].mid(5).toDouble(&d);
        ok = a && b && d && c.id >= 0 && c.id <= kSampleRingSize && std::isfinite(c.date) && std::isfinite(c.time);
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1 is not a cursor file").arg(path);
        return std::nullopt;
    }
    return c;
}

bool writeOutboxCursor(const QString& path, const OutboxCursor& c, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    char line[160];
    // %.17g gives back every double exactly.
    std::snprintf(line, sizeof line, "%s\nid %d\ndate %.17g\ntime %.17g\n", kMagic, int(c.id), c.date, c.time);
    const std::string text(line);

    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = systemError("cannot write", QFile::decodeName(temporary));
        return false;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        errno = savedErrno;
        if (error)
            *error = systemError("cannot write", QFile::decodeName(temporary));
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        if (error)
            *error = systemError("cannot replace", path);
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
