// SPDX-License-Identifier: MIT
#include "app/export_csv.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/numtext.h"
#include "logging/sample_export.h"

// Turns stored samples into CSV text and runs the command-line export from database to file or
// standard output. runExport checks the request, writes the header, then lets readStoredSamples
// hand over one row at a time. A single CsvLineWriter appends each row to a block, which is
// written out when it is full and once more at the end. A file target has to be opened, written
// and then either committed or cancelled, in that order. The exit code is 2 for a reversed range,
// 1 for any other failure and 0 on success.
QByteArray shortestFloat(float v)
{
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return shortestFloatText(v);
}

QByteArray csvHeader()
{
    return QByteArray(csvrows::kHeader.data(), qsizetype(csvrows::kHeader.size()));
}

QByteArray csvLine(double date, double time, int32_t id, const std::array<float, 8>& values)
{
    // A writer of its own: the row's moment converted alone.
    QByteArray line;
    CsvLineWriter().append(&line, date, time, id, values);
    return line;
}

void CsvLineWriter::append(QByteArray* out, double date, double time, int32_t id, const std::array<float, 8>& values)
{
    // kMaxLine bounds the stack buffer, and only the length that write() returns is appended. The
    // lines_ member lives on between calls, so keep one writer for a run of rows.
    char line[csvrows::kMaxLine];
    out->append(line, qsizetype(lines_.write(line, date, time, id, values)));
}

std::optional<QDateTime> parseMoment(const QString& text)
{
    // The pattern has no zone, so the result is local time. An impossible date such as 2024-02-30
    // gives an invalid moment and so nullopt.
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

namespace {
void fail(const QString& message)
{
    std::fprintf(stderr, "vx7310: %s\n", message.toLocal8Bit().constData());
}

// Joins day and time into one double, the form in which readStoredSamples takes its bounds.
double momentSerial(const QDateTime& dt)
{
    return dateSerial(dt.date()) + dayFraction(dt.time());
}
} // namespace

namespace {

// The export's target, written as a whole or not at all: the lines go to a
// new file beside it, made under a name of random letters with O_CREAT |
// O_EXCL | O_NOFOLLOW (a file, a symbolic link or a FIFO put there ahead is
// never opened, let alone written), which is renamed over the target once
// complete. A symbolic link, a folder, a FIFO or a device at the target
// itself is refused: the export writes regular files only.
class TargetFile {
public:
    explicit TargetFile(QString target) : target_(std::move(target)) {}
    ~TargetFile() { cancel(); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Makes the temporary file; false with the reason in *error.
    bool open(QString* error)
    {
        const QByteArray target = QFile::encodeName(target_);
        struct stat info {};
        mode_t keepMode = 0;
        if (::lstat(target.constData(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) {
                *error = QStringLiteral("%1 is a symbolic link; the export writes only a regular file").arg(target_);
                return false;
            }
            if (!S_ISREG(info.st_mode)) {
                *error = QStringLiteral("%1 is not a regular file").arg(target_);
                return false;
            }
            // The new file is as private as the one it replaces.
            keepMode = info.st_mode & 0777;
        }
        const QFileInfo where(target_);
        const QByteArray folder = QFile::encodeName(where.absolutePath());
        const QByteArray base = QFile::encodeName(where.fileName());
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = folder + "/." + base + '.';
            for (int i = 0; i < 12; ++i)
                name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
            name += ".tmp";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                const int e = errno;
                *error = QStringLiteral("cannot write %1: %2").arg(target_, QString::fromLocal8Bit(std::strerror(e)));
                return false;
            }
            if (keepMode != 0)
                ::fchmod(fd, keepMode);
            temporary_ = name;
            if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                *error = QStringLiteral("cannot write %1: %2").arg(target_, file_.errorString());
                return false;
            }
            return true;
        }
        *error = QStringLiteral("cannot write %1: no free temporary name beside it").arg(target_);
        return false;
    }

    QIODevice* device() { return &file_; }

    // The complete file in the target's place.
    bool commit()
    {
        const bool written = file_.flush() && ::fsync(file_.handle()) == 0;
        file_.close();
        if (!written || ::rename(temporary_.constData(), QFile::encodeName(target_).constData()) != 0)
            return false;
        temporary_.clear();
        return true;
    }

    void cancel()
    {
        file_.close();
        if (!temporary_.isEmpty())
            ::unlink(temporary_.constData());
        temporary_.clear();
    }

private:
    QString target_;
    QByteArray temporary_; // the temporary file's name while it exists
    QFile file_;
};

} // namespace

int runExport(const ExportRequest& request)
{
    if (request.from && request.to && *request.from > *request.to) {
        fail(QStringLiteral("--from is later than --to"));
        return 2;
    }
    if (!QFileInfo::exists(request.database)) {
        fail(QStringLiteral("no sample database at %1").arg(request.database));
        return 1;
    }
    const bool toStdout = request.target == QStringLiteral("-");
    TargetFile file(request.target);
    QFile out;
    QIODevice* device = nullptr;
    if (toStdout) {
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            fail(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        device = &out;
    } else {
        QString error;
        if (!file.open(&error)) {
            fail(error);
            return 1;
        }
        device = file.device();
    }

    bool writeOk = device->write(csvHeader()) >= 0;
    const std::optional<double> from = request.from ? std::optional<double>(momentSerial(*request.from)) : std::nullopt;
    const std::optional<double> to = request.to ? std::optional<double>(momentSerial(*request.to)) : std::nullopt;
    // The rows go out as they are read, in blocks of about 16 KiB.
    constexpr qsizetype kBlock = 16 * 1024;
    QByteArray block;
    block.reserve(kBlock + 256);
    CsvLineWriter lines;
    QString readError;
    const bool readOk = readStoredSamples(
        request.database, from, to,
        [&](const StoredSample& s) {
            lines.append(&block, s.date, s.time, s.id, s.values);
            if (block.size() >= kBlock) {
                writeOk = device->write(block) == block.size();
                block.resize(0); // keeps its capacity
            }
            return writeOk;
        },
        &readError);
    if (writeOk && !block.isEmpty())
        writeOk = device->write(block) == block.size();
    if (!readOk) {
        if (!toStdout)
            file.cancel();
        fail(QStringLiteral("cannot read the sample database %1: %2").arg(request.database, readError));
        return 1;
    }
    if (!writeOk || (!toStdout && !file.commit())) {
        if (!toStdout)
            file.cancel();
        fail(QStringLiteral("writing %1 failed").arg(request.target));
        return 1;
    }
    if (toStdout)
        out.flush();
    return 0;
}
