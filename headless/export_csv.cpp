// SPDX-License-Identifier: MIT
#include "headless/export_csv.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/language.h"
#include "core/logger_words.h"
#include "core/numtext.h"
#include "exporter/export_texts.h"
#include "exporter/target_file.h"
#include "headless/options.h"
#include "logging/sample_export.h"

// Turns stored samples into CSV text and carries an export from its checks to its exit code.
// runExport checks the range and the database before it opens the output, so a command refused
// there creates no temporary file. readStoredSamples then hands each sample to a callback, which
// formats it with one CsvLineWriter into a block and writes the block out once it is full. A
// target file gets its name only by the commit at the end; a failed read, an empty range or a
// failed write cancels the temporary file instead.
QByteArray shortestFloat(float v)
{
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return shortestFloatText(v);
}

namespace {
// The export's plain C++ texts (exporter/export_texts.h) in this process's language.
void exportTextsInOurLanguage()
{
    exporter::setTextsEnglish(currentLanguage() == Language::English);
}
} // namespace

QByteArray csvHeader()
{
    exportTextsInOurLanguage();
    const std::string header = csvrows::header();
    return QByteArray(header.data(), qsizetype(header.size()));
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
    char line[csvrows::kMaxLine];
    // The line is built on the stack, and only as many bytes as write reports are appended, so no
    // terminating zero is needed.
    out->append(line, qsizetype(lines_.write(line, date, time, id, values)));
}

std::optional<QDateTime> parseMoment(const QString& text, exporter::RangeEnd end)
{
    // The length alone picks the form: "2024-05-01" has 10 characters, a date with its time 19.
    if (text.trimmed().size() == 10) {
        // A date alone: the second of its day that the small export program
        // takes too.
        const std::optional<exporter::Moment> m = exporter::parseMoment(text.toStdString(), end);
        if (!m)
            return std::nullopt;
        const csvrows::Civil& c = m->civil;
        return QDateTime(QDate(int(c.year), c.month, c.day), QTime(c.hour, c.minute, c.second));
    }
    // The calendar is checked along with the pattern: "2024-02-30 10:00:00" fits the form but
    // gives an invalid moment.
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

namespace {
void fail(const QString& message)
{
    // The message is an argument and not the format, so a percent sign in a file name is printed
    // as it stands.
    std::fprintf(stderr, "%s\n", loggerWord(LoggerWord::ProgramLine).arg(message).toLocal8Bit().constData());
}

double momentSerial(const QDateTime& dt)
{
    return dateSerial(dt.date()) + dayFraction(dt.time());
}

// A range's end as the small export program's messages take it.
std::optional<exporter::Moment> rangeEnd(const std::optional<QDateTime>& dt)
{
    if (!dt)
        return std::nullopt;
    exporter::Moment m;
    // Rounded, not cut: a time such as 06:00:01 is 21601/86400 of a day, which a double cannot
    // hold exactly, and cutting a product just below the whole number would lose a second.
    m.serialSeconds = std::llround(momentSerial(*dt) * 86400.0);
    return m;
}
} // namespace

ExportRequest exportRequestOf(const AppOptions& options)
{
    ExportRequest request;
    request.target = options.exportTarget;
    request.database = options.database.isEmpty() ? defaultDatabasePath() : options.database;
    request.from = options.exportFrom;
    request.to = options.exportTo;
    return request;
}

int runExport(const ExportRequest& request)
{
    // Equal ends pass: they ask for a single moment, as both ends belong to the range.
    if (request.from && request.to && *request.from > *request.to) {
        fail(Catalogue::translate("ExportCsv", "--from is later than --to"));
        return 2;
    }
    if (!QFileInfo::exists(request.database)) {
        fail(Catalogue::translate("ExportCsv", "no sample database at %1").arg(request.database));
        return 1;
    }
    const bool toStdout = request.target == QStringLiteral("-");
    // Made for standard output as well, but without open it has neither a descriptor nor a
    // temporary name, so its destructor does nothing.
    exporter::TargetFile file(QFile::encodeName(request.target).toStdString());
    QFile out;
    if (toStdout) {
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            fail(Catalogue::translate("ExportCsv", "cannot write to standard output"));
            return 1;
        }
    } else {
        std::string error;
        if (!file.open(&error)) {
            fail(QString::fromLocal8Bit(error));
            return 1;
        }
    }
    // Both ways count a write as done only when the whole block was taken.
    const auto write = [&](const QByteArray& bytes) {
        return toStdout ? out.write(bytes) == bytes.size() : file.write(bytes.constData(), size_t(bytes.size()));
    };

    bool writeOk = true;
    // An end that was not given stays empty and is not replaced by an extreme date.
    const std::optional<double> from = request.from ? std::optional<double>(momentSerial(*request.from)) : std::nullopt;
    const std::optional<double> to = request.to ? std::optional<double>(momentSerial(*request.to)) : std::nullopt;
    // The rows go out as they are read, in blocks of about 16 KiB.
    constexpr qsizetype kBlock = 16 * 1024;
    QByteArray block;
    block.reserve(kBlock + 256);
    CsvLineWriter lines;
    QString readError;
    bool anySample = false; // the header goes out with the first row
    const bool readOk = readStoredSamples(
        request.database, from, to,
        [&](const StoredSample& s) {
            // Assigning loses nothing, as the block is still empty before the first row. Waiting
            // for that row keeps an empty range from sending a lone header to standard output.
            if (!anySample)
                block = csvHeader();
            anySample = true;
            lines.append(&block, s.date, s.time, s.id, s.values);
            // Tested after the whole row is in, so a block ends at a line end and may exceed 16384
            // bytes by part of a row.
            if (block.size() >= kBlock) {
                writeOk = write(block);
                block.resize(0); // keeps its capacity
            }
            return writeOk;
        },
        &readError);
    // The last rows rarely fill a block and are still waiting here. After a failed write nothing
    // more is sent.
    if (writeOk && !block.isEmpty())
        writeOk = write(block);
    // Comes before the test for an empty range: a read that broke off before its first row also
    // leaves anySample false and would be reported as a range without samples.
    if (!readOk) {
        if (!toStdout)
            file.cancel();
        fail(Catalogue::translate("ExportCsv", "cannot read the sample database %1: %2")
                 .arg(request.database, readError));
        return 1;
    }
    if (!anySample) {
        // Nothing in the range: no file, and what the database holds instead.
        if (!toStdout)
            file.cancel();
        // Stays empty when the read succeeds but finds no stored moments; held is then empty too,
        // and the message is made without a span.
        std::optional<StoredSpan> span;
        if (!readStoredSpan(request.database, &span, &readError)) {
            fail(Catalogue::translate("ExportCsv", "cannot read the sample database %1: %2")
                     .arg(request.database, readError));
            return 1;
        }
        std::optional<exporter::MomentSpan> held;
        if (span)
            held = exporter::MomentSpan{span->first, span->last};
        // Needed here because csvHeader, which otherwise sets the language, runs only once there
        // is a row.
        exportTextsInOurLanguage();
        fail(QString::fromStdString(exporter::emptyRangeLine(rangeEnd(request.from), rangeEnd(request.to),
                                                             QFile::encodeName(request.database).toStdString(), held)));
        return 1;
    }
    // The order matters: commit is tried only after every block was written, so an incomplete file
    // never replaces the target.
    if (!writeOk || (!toStdout && !file.commit())) {
        if (!toStdout)
            file.cancel();
        fail(Catalogue::translate("ExportCsv", "writing %1 failed").arg(request.target));
        return 1;
    }
    if (toStdout)
        out.flush();
    return 0;
}
