// SPDX-License-Identifier: MIT
#include "headless/logger_report.h"

#include <QByteArray>
#include <QDir>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether stderr goes to the systemd journal (then the journal stamps the
// time, and a "<N>" prefix gives each line its priority).
bool stderrIsJournal()
{
    // systemd sets the variable to the device and inode numbers of the journal stream, as in
    // "9:31245"; unset, it reads as empty text, where no colon is found.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    if (colon < 0)
        return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0)
        return false;
    // Both numbers must match, since a child process inherits the variable even when its own
    // stderr was redirected to a file.
    return stream.left(colon).toULongLong() == quint64(info.st_dev) &&
           stream.mid(colon + 1).toULongLong() == quint64(info.st_ino);
}

void writeLine(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    qsizetype done = 0;
    while (done < out.size()) {
        // The kernel may take only part of the line: with 60 of 100 bytes written, the next turn
        // starts at byte 60 and asks for 40.
        const ssize_t n = ::write(STDERR_FILENO, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Any failure but an interrupted call drops the rest of the line, and so does a count of
        // 0, which would otherwise keep the loop turning without progress.
        if (n <= 0)
            return;
        done += n;
    }
}
} // namespace

LoggerReport::LoggerReport()
{
    if (stderrIsJournal()) {
        writer_ = [](const QString& line, StatusLevel level) {
            // These are the syslog levels for error, warning and information; a level other than
            // Error or Warning goes out as 6.
            const char priority = level == StatusLevel::Error ? '3' : level == StatusLevel::Warning ? '4' : '6';
            writeLine(QByteArray("<") + priority + '>' + line.toUtf8());
        };
        refusal_ = writer_;
    } else {
        refusal_ = [](const QString& line, StatusLevel) { writeLine(line.toUtf8()); };
        writer_ = [](const QString& line, StatusLevel) {
            // The local moment through the C library: Qt's date formatting
            // would be loaded for this one stamp alone.
            const std::time_t t = std::time(nullptr);
            std::tm local{};
            char stamp[32] = "";
            if (localtime_r(&t, &local))
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
            writeLine(QByteArray(stamp) + line.toUtf8());
        };
    }
}

// Members are initialised in the order they are declared, so writer_ copies the function before
// refusal_ moves it away.
LoggerReport::LoggerReport(Writer writer) : writer_(writer), refusal_(std::move(writer)) {}

void LoggerReport::refuse(const QString& line) const
{
    if (refusal_)
        refusal_(line, StatusLevel::Error);
}

void LoggerReport::say(const QString& line, StatusLevel level) const
{
    if (writer_)
        writer_(line, level);
}

void LoggerReport::writeError(const QString& line)
{
    writeLine(line.toUtf8());
}

StatusSink LoggerReport::databaseSink(const QString& databasePath)
{
    // The sink holds a pointer to this reporter and must not outlive it.
    return [this, databasePath](const QString& text, StatusLevel level) {
        auto known = databaseTexts_.find(databasePath);
        if (known == databaseTexts_.end()) {
            if (text.isEmpty())
                return; // fine from the start: nothing to say
            known = databaseTexts_.insert(databasePath, QString());
        }
        // For the texts "", "locked", "locked", "" only the first "locked" and the last "" are
        // said.
        if (*known == text)
            return;
        *known = text;
        if (text.isEmpty())
            say(loggerWord(LoggerWord::DatabaseWorking).arg(QDir::toNativeSeparators(databasePath)), StatusLevel::Ok);
        else
            say(text, level);
    };
}
