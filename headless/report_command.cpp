// SPDX-License-Identifier: MIT
#include "headless/report_command.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/language.h"
#include "core/logger_words.h"
#include "logging/energy_archive.h"

namespace {

// Writes a CSV report of energy per period, taken from the archive database that belongs to a
// sample database. runReport has the command line parsed, folds newer samples into the archive
// unless an archive was named directly, reads the rows and builds the whole text in memory before
// it writes a byte of it. parse states its own faults, so runReport only turns its empty result
// into exit code 2. Messages go to stderr through say, which leaves standard output to the CSV.
void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", loggerWord(LoggerWord::ProgramLine).arg(line).toLocal8Bit().constData());
}

// Also put inside other messages, after their semicolon, so it stays one line without a line end.
QString usage()
{
    return Catalogue::translate("ReportCommand", "usage: vx7310 --report hourly|daily|monthly [--database FILE] "
                                                 "[--from YYYY-MM-DD] [--to YYYY-MM-DD] [--output FILE|-]");
}

struct ReportCommand {
    // Never reaches a report as a default: parse refuses a command line without --report.
    ArchivePeriod period = ArchivePeriod::Day;
    QString database;
    // Unset leaves that end of the range open. When both are set, parse has made sure that from is
    // not after to.
    std::optional<QDate> from, to;
    QString output; // empty or "-": standard output
};

// The command line, or nothing with the reason said.
std::optional<ReportCommand> parse(const QStringList& arguments, const QString& defaultDatabase)
{
    ReportCommand c;
    c.database = defaultDatabase;
    bool havePeriod = false;
    // Starts behind the program name. A repeated option is not refused: the later value replaces
    // the earlier one.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString key = arguments[i];
        std::optional<QString> value;
        // Splits at the first equals sign only, so a value may hold more of them:
        // "--output=a=b.csv" gives the key "--output" and the value "a=b.csv".
        if (const qsizetype eq = key.indexOf(u'='); key.startsWith(QLatin1String("--")) && eq > 0) {
            value = key.mid(eq + 1);
            key.truncate(eq);
        }
        // Fetches the value of the current option: the text behind the equals sign, even when
        // empty, or else the next argument, which it uses up by moving i on. That argument is
        // taken as it stands, which is what lets "--output -" through.
        const auto take = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            say(Catalogue::translate("ReportCommand", "%1 needs a value; %2").arg(key, usage()));
            return std::nullopt;
        };
        if (key == QLatin1String("--report")) {
            const auto v = take();
            if (!v)
                return std::nullopt;
            if (*v == QLatin1String("hourly"))
                c.period = ArchivePeriod::Hour;
            else if (*v == QLatin1String("daily"))
                c.period = ArchivePeriod::Day;
            else if (*v == QLatin1String("monthly"))
                c.period = ArchivePeriod::Month;
            else {
                say(Catalogue::translate("ReportCommand", "--report takes hourly, daily or monthly; %1").arg(usage()));
                return std::nullopt;
            }
            havePeriod = true;
        } else if (key == QLatin1String("--database")) {
            const auto v = take();
            if (!v)
                return std::nullopt;
            c.database = *v;
        } else if (key == QLatin1String("--from") || key == QLatin1String("--to")) {
            const auto v = take();
            if (!v)
                return std::nullopt;
            const std::optional<QDate> d = archiveDateOf(*v);
            if (!d) {
                say(Catalogue::translate("ReportCommand", "%1 %2: not a date YYYY-MM-DD").arg(key, *v));
                return std::nullopt;
            }
            (key == QLatin1String("--from") ? c.from : c.to) = d;
        } else if (key == QLatin1String("--output")) {
            const auto v = take();
            if (!v)
                return std::nullopt;
            c.output = *v;
        } else {
            say(Catalogue::translate("ReportCommand", "unknown option %1; %2").arg(key, usage()));
            return std::nullopt;
        }
    }
    // The path can be empty here although it has a default: "--database=" counts as a value given.
    if (!havePeriod || c.database.isEmpty()) {
        say(usage());
        return std::nullopt;
    }
    // Equal dates pass, and with one end open there is nothing to compare.
    if (c.from && c.to && *c.from > *c.to) {
        say(Catalogue::translate("ReportCommand", "--from %1 is after --to %2")
                .arg(c.from->toString(Qt::ISODate), c.to->toString(Qt::ISODate)));
        return std::nullopt;
    }
    return c;
}

// The report's first line, for people: the columns of /api/archive's CSV
// (whose header is their keys) in this process's language, with units, and a
// byte order mark as the export writes, so that a spreadsheet reads the
// Chinese right.
QByteArray reportHeader()
{
    // The commas are the column separators, so a translated caption must not hold one itself: 13
    // captions need exactly 12 commas, which the count below compares with the keys.
    const QString captions =
        Catalogue::translate("ReportCommand", "start,measured share,energy 1 used (kWh),energy 2 used (kWh),"
                                              "voltage min (V),voltage mean (V),voltage max (V),current min (A),"
                                              "current mean (A),current max (A),power min (W),power mean (W),"
                                              "power max (W)");
    const QByteArray keys = archiveCsvHeader();
    // A translation that lost a column would shift every value under the
    // wrong caption: then the keys, which always fit.
    if (captions.count(u',') != keys.count(','))
        return keys;
    return "\xEF\xBB\xBF" + captions.toUtf8() + "\r\n";
}
} // namespace

bool wantsReport(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        // Both spellings that parse accepts. The equals sign belongs to the prefix, so a longer
        // option that merely begins with the same letters does not match.
        if (arguments[i] == QLatin1String("--report") || arguments[i].startsWith(QLatin1String("--report=")))
            return true;
    }
    return false;
}

int runReport(const QStringList& arguments, const QString& defaultDatabase)
{
    const std::optional<ReportCommand> c = parse(arguments, defaultDatabase);
    if (!c)
        return 2;
    const QString database = QDir::toNativeSeparators(c->database);
    // The name alone decides, and letter case counts: with this ending the file is read directly
    // and no folding is tried.
    const bool archiveGiven = c->database.endsWith(QLatin1String(".archive.db"));
    const QString archive = archiveGiven ? c->database : archivePathFor(c->database);
    QString why;
    QString notFolded; // why the newest samples are not in the archive
    if (!archiveGiven) {
        if (!QFileInfo::exists(c->database)) {
            say(Catalogue::translate("ReportCommand", "%1: no such file").arg(database));
            return 1;
        }
        // What the ring holds beyond the archive first. A ring that can only
        // be read (another user's logger keeps the archive) is reported from
        // the archive as it is.
        if (!foldArchive(c->database, archive, nullptr, &notFolded) && !QFileInfo::exists(archive)) {
            // Reached only when folding failed and there is no archive to fall back on. With one
            // the run goes on, and notFolded keeps the reason for the notice further down.
            say(Catalogue::translate("ReportCommand", "cannot report %1: %2").arg(database, notFolded));
            return 1;
        }
    }
    std::vector<ArchivePeriodRow> rows;
    if (!readArchivePeriods(archive, c->period, c->from, c->to, &rows, &why)) {
        say(Catalogue::translate("ReportCommand", "cannot report %1: %2").arg(database, why));
        return 1;
    }
    // Waits until the archive has been read, so that a failed read is told by its own line alone.
    if (!notFolded.isEmpty())
        say(Catalogue::translate("ReportCommand", "the archive is reported as it is, without the newest samples: %1")
                .arg(notFolded));
    // Having rows is not enough, since a row may cover zero measured seconds. With no rows at all
    // any_of is false as well, so both cases end in the same message.
    const bool measured =
        std::any_of(rows.begin(), rows.end(), [](const ArchivePeriodRow& r) { return r.seconds > 0; });
    if (!measured) {
        const QString from =
            c->from ? c->from->toString(Qt::ISODate) : Catalogue::translate("ReportCommand", "the start");
        const QString to = c->to ? c->to->toString(Qt::ISODate) : Catalogue::translate("ReportCommand", "now");
        say(Catalogue::translate("ReportCommand", "nothing measured between %1 and %2 in %3")
                .arg(from, to, QDir::toNativeSeparators(archive)));
        return 1;
    }
    QByteArray text = reportHeader();
    // An estimate that spares regrowing the buffer; longer rows still fit, as appending enlarges
    // it.
    text.reserve(qsizetype(rows.size()) * 120);
    for (const ArchivePeriodRow& r : rows)
        appendArchiveCsv(&text, r);
    if (c->output.isEmpty() || c->output == QLatin1String("-")) {
        // The flush is part of the check: fwrite may only fill the buffer of stdout, and a full
        // disk behind a redirection can show first when that is emptied.
        if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) ||
            std::fflush(stdout) != 0) {
            say(Catalogue::translate("ReportCommand", "cannot write the report to standard output"));
            return 1;
        }
        return 0;
    }
    // The file appears whole or not at all.
    QSaveFile file(c->output);
    // QSaveFile writes to a temporary file that commit moves into place. The chain stops at the
    // first failure, and without a commit a file already at the target keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        say(Catalogue::translate("ReportCommand", "cannot write %1: %2")
                .arg(QDir::toNativeSeparators(c->output), file.errorString()));
        return 1;
    }
    return 0;
}
