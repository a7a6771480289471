// SPDX-License-Identifier: MIT
#include "publish/outbox.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/language.h"
#include "core/logger_words.h"

namespace {

// Keeps the outbox's place in the sample ring (an id, a date and a time) in a small text file.
// writeOutboxCursor fills a temporary file in the same folder, syncs it and renames it over the
// cursor, so a reader meets the old cursor or the new one, not half of one. readOutboxCursor
// accepts just that four-line form and gives a reason for refusing anything else.
// removeStaleCursorTemporaries clears what interrupted writes left, knowing the files by their
// name pattern. It must not run beside a writer on the same cursor, whose temporary would match
// too.
constexpr char kMagic[] = "vx7310 mqtt cursor 1";
// A cursor file is about 70 bytes; anything much larger is not one.
constexpr qint64 kMaxCursorBytes = 4096;
// The temporary file: "<cursor>.tmp-" and twelve hexadecimal digits.
constexpr char kTemporaryInfix[] = ".tmp-";
// Shared by uniqueDigits and isOutboxCursorTemporary, which must agree. Twelve digits use 48 of
// the 64 bits mixed there; more than 16 would shift past the end of the number.
constexpr int kTemporaryDigits = 12;

// Takes errno first, because building the text may change it. Callers must not let another call
// come between the failure and this one.
QString systemError(const char* what, const QString& path)
{
    const int e = errno;
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, systemErrorText(e));
}

// write() may take less than it is given, so the rest is offered again. A return of 0 counts as
// failure, or the loop might never end.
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

// Twelve hexadecimal digits no other writer is likely to pick: the kernel's
// random bytes, mixed with the process, the moment and a count in case they
// are not to be had.
void uniqueDigits(char out[kTemporaryDigits + 1])
{
    static std::atomic<uint64_t> count{0};
    uint64_t r = 0;
    // GRND_NONBLOCK fails instead of waiting when the kernel's generator is not ready yet; a short
    // answer is treated like none.
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r))
        r = 0;
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // XOR with these values takes nothing away from random bits. Without random bits, the count
    // still changes between calls that see the same clock reading, and the odd factor spreads it
    // over the higher digits.
    r ^= (uint64_t(::getpid()) << 40) ^ (uint64_t(t.tv_nsec) << 8) ^ uint64_t(t.tv_sec) ^
         (++count * 0x9E3779B97F4A7C15ull);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < kTemporaryDigits; ++i)
        out[i] = digits[(r >> (4 * i)) & 0xf];
    out[kTemporaryDigits] = '\0';
}

// The folder part of a path, for opening the folder itself.
QByteArray folderOf(const QByteArray& path)
{
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", since an empty path could not be
    // opened.
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

} // namespace

QString outboxCursorPath(const QString& databasePath)
{
    // Added to the whole file name, so "x.db" and "x.sqlite" in one folder have cursors of their
    // own.
    return databasePath + QStringLiteral(".mqtt-cursor");
}

std::optional<OutboxCursor> readOutboxCursor(const QString& path, QString* error)
{
    if (error)
        error->clear();
    const auto refuse = [&](const QString& why) -> std::optional<OutboxCursor> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // No symbolic link is followed, and a FIFO does not hold the reader up.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A missing file is no fault: the result is empty and so is *error, which is how a caller
        // tells "no cursor yet" from a refusal.
        if (e == ENOENT)
            return std::nullopt;
        if (e == ELOOP)
            return refuse(Catalogue::translate("Outbox", "the cursor file %1 is a symbolic link").arg(path));
        return refuse(
            Catalogue::translate("Outbox", "cannot read the cursor file %1: %2").arg(path, systemErrorText(e)));
    }
    struct stat st {};
    // Judged on the open descriptor, so the file checked is the one read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(Catalogue::translate("Outbox", "the cursor file %1 is not a regular file").arg(path));
    }
    // One byte more than the limit, so that a file over 4096 bytes is noticed without being read
    // whole.
    QByteArray text(int(kMaxCursorBytes + 1), '\0');
    qint64 got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return refuse(
                Catalogue::translate("Outbox", "cannot read the cursor file %1: %2").arg(path, systemErrorText(e)));
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    text.truncate(int(got));
    if (text.isEmpty())
        return refuse(Catalogue::translate("Outbox", "the cursor file %1 is empty").arg(path));
    if (got > kMaxCursorBytes)
        return refuse(Catalogue::translate("Outbox", "the cursor file %1 is too large to be a cursor").arg(path));

    // Four lines and the final line feed.
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray magic(kMagic);
    bool ok = lines.size() == 5 && lines[0] == magic && lines[4].isEmpty() && lines[1].startsWith("id ") &&
              lines[2].startsWith("date ") && lines[3].startsWith("time ");
    OutboxCursor c;
    if (ok) {
        bool a = false, b = false, d = false;
        c.id = lines[1].mid(3).toInt(&a);
        c.date = lines[2].mid(5).toDouble(&b);
        c.time = lines[3].mid(5).toDouble(&d);
        ok = a && b && d && std::isfinite(c.date) && std::isfinite(c.time);
        // Both ends of the range, 0 and kSampleRingSize, are accepted.
        if (ok && (c.id < 0 || c.id > kSampleRingSize))
            return refuse(
                Catalogue::translate("Outbox", "the cursor file %1 names no id of the ring (%2)").arg(path).arg(c.id));
    }
    if (!ok) {
        // The beginning of a cursor without its end: a write that never finished.
        const bool beginning = (text.size() <= magic.size() && magic.startsWith(text)) ||
                               (text.startsWith(magic + '\n') && lines.size() < 5);
        return refuse((beginning ? Catalogue::translate("Outbox", "the cursor file %1 is cut short")
                                 : Catalogue::translate("Outbox", "the cursor file %1 is not a cursor file"))
                          .arg(path));
    }
    return c;
}

bool writeOutboxCursor(const QString& path, const OutboxCursor& c, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    // Room to spare: the longest %.17g text is 24 characters, so with an int of up to 11 the four
    // lines stay under 100.
    char line[160];
    // %.17g gives back every double exactly.
    std::snprintf(line, sizeof line, "%s\nid %d\ndate %.17g\ntime %.17g\n", kMagic, int(c.id), c.date, c.time);
    const std::string text(line);

    // A name of its own, made here and now: never a file or a link that was
    // there before (O_EXCL), never written through a link (O_NOFOLLOW).
    QByteArray temporary;
    int fd = -1;
    // Another name is tried when the one picked exists already. Any other error, such as a missing
    // folder, would meet the next name too, so it ends the loop with errno intact for the message.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char digits[kTemporaryDigits + 1];
        uniqueDigits(digits);
        temporary = target + kTemporaryInfix + digits;
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = systemError("cannot write", QFile::decodeName(temporary));
        return false;
    }
    // The contents must be on disk before the rename; otherwise a power cut could leave the
    // cursor's name on an empty or partial file.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // close() may change errno, which systemError reads further down.
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        errno = savedErrno;
        if (error)
            *error = systemError("cannot write", QFile::decodeName(temporary));
        ::unlink(temporary.constData());
        return false;
    }
    // rename() replaces a link at the cursor's name itself, not what it names.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        if (error)
            *error = systemError("cannot replace", path);
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new cursor is already in place, so a folder that cannot be opened does not make the
    // write a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool isOutboxCursorTemporary(const QString& cursorFileName, const QString& fileName)
{
    const QString stem = cursorFileName + QLatin1String(kTemporaryInfix);
    // The exact length is checked first, so the loop below looks at exactly the twelve digits.
    // Capital letters are refused, since uniqueDigits writes small ones.
    if (fileName.size() != stem.size() + kTemporaryDigits || !fileName.startsWith(stem))
        return false;
    for (int i = stem.size(); i < fileName.size(); ++i) {
        const QChar ch = fileName[i];
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// Goes by name and file type, not by age, and returns how many files went; 0 also when the folder
// cannot be opened.
int removeStaleCursorTemporaries(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    const QString cursorName = QFileInfo(path).fileName();
    DIR* dir = ::opendir(folderOf(target).constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (!isOutboxCursorTemporary(cursorName, name))
            continue;
        struct stat st {};
        // Looks at the entry itself, not at what a link leads to. Links are removed as links,
        // while folders and other kinds stay even if their name fits.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && ::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
