// SPDX-License-Identifier: MIT
// `vx7310 --export-csv` runs vx7310-export, a program without Qt: its CSV,
// its messages, its exit codes and what it does to the target are the window
// program's (vx7310-window --export-csv), which is the yardstick here; what
// it does not know it leaves to that program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>

#include "core/numtext.h"
#include "exporter/export_command.h"
#include "fixtures/export_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/trend_db.h"
#include "headless/export_csv.h"

namespace {

// The children get this zone through TZ, and the test that calls the parsers in this process sets
// the same one.
const QString kZone = QStringLiteral("Europe/Berlin");

// Standard error is kept as bytes here, since the messages of two programs are compared byte for
// byte. The -1 stays when a run does not start or does not end within its time.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` (a path) with `args` in Berlin's zone, without a display;
// `env` adds to the environment (an empty value removes the variable).
Run runProgram(const QString& program, const QStringList& args, const QMap<QString, QString>& env = {},
               const QString& folder = QString())
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.insert(QStringLiteral("TZ"), kZone);
    // The caller's settings come after the fixed ones, so they can replace or remove those as
    // well, TZ included.
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(e);
    // Without a folder the child inherits the test's own working directory. Tests with relative
    // file names pass one, so nothing is written elsewhere.
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    // exitCode() means nothing after a crash, so a crash becomes -2. It can then be told from each
    // ordinary exit code and from the -1 of a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The command as a user calls it. It starts the fitting program, so the tests reach the small
// exporter through it and not directly.
QString launcher()
{
    return binDir() + QStringLiteral("/vx7310");
}
// The reference of the comparisons. It is started by its own path, so the launcher's choice plays
// no part in it.
QString windowProgram()
{
    return binDir() + QStringLiteral("/vx7310-window");
}

// The same run through `vx7310` and through the window program: the same
// exit code, standard output and standard error.
#define COMPARE_RUNS(a, b)                                                                                             \
    do {                                                                                                               \
        QCOMPARE((a).exitCode, (b).exitCode);                                                                          \
        QCOMPARE((a).err, (b).err);                                                                                    \
        QCOMPARE((a).out.size(), (b).out.size());                                                                      \
        QVERIFY((a).out == (b).out);                                                                                   \
    } while (false)

// Hidden and System are needed to see everything: files beginning with a dot, dangling links and
// fifos. Sorting by name makes two listings comparable as they are.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file that cannot be opened gives a text of its own rather than an empty array, so "no file"
// and "empty file" stay different when two outcomes are compared.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Runs one or more statements on a database file. sqlite3_open creates a file that is missing,
// which is how a database with a foreign table comes about further down.
bool execSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed on each path, because sqlite3_open can hand out a handle even when it fails. Closing
    // a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

} // namespace

// Most tests run one command line through both programs and compare code, messages and bytes, with
// some fixed expectation beside it so that two equal failures do not pass unseen. They share one
// database, filled once before the first test; a test that needs it damaged works on a copy.
class TestExportProgram : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails, so they
    // may rely on the database being filled.
    void initTestCase()
    {
        // Checked first, since without the window program there is nothing to compare with.
        QVERIFY(QFileInfo(windowProgram()).isExecutable());
        QVERIFY(db_.ok());
        // A ring that has come round (ids 65 101..65 500, then 1..14 000)
        // over the night the clocks go forward, every second of it.
        QVERIFY(db_.fillHistory(14000, 14400, QDateTime(QDate(2026, 3, 29), QTime(3, 59, 59), Qt::UTC)));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // One value for each of the eight columns: NaN twice, both infinities, a number too small
        // for a normal float, one near the largest, and two plain fractions.
        const float odd[8] = {220.1f, nan, inf, -inf, 1e-40f, 3.4e38f, nan, 0.1f};
        const double noon = dayFraction(QTime(12, 0, 0));
        // Nulls and infinities, the night the clocks go back, rows the clock never shows.
        QVERIFY(db_.storeRow(20001, dateSerial(QDate(2026, 10, 25)), dayFraction(QTime(2, 30, 0)), odd));
        // Both moments lie in the hour the clocks give twice, and the higher id has the earlier
        // reading, so the order by id and the order by time differ here.
        QVERIFY(db_.storeRow(20002, dateSerial(QDate(2026, 10, 25)), dayFraction(QTime(2, 15, 0)), odd));
        // A year of five digits, then a row without a date, then a day in 1850 less than a
        // hundredth of a second before its end: each strains the conversion of the moment in
        // another way.
        QVERIFY(db_.storeRow(20003, dateSerial(QDate(10000, 1, 1)), noon, odd));
        QVERIFY(db_.storeRow(20004, std::nan(""), noon, odd));
        QVERIFY(db_.storeRow(20005, dateSerial(QDate(1850, 1, 1)), 0.9999999, odd));
        // Written as SQL because storeRow's arguments do not suit such rows: an id with a
        // fraction, a time that is NULL, an id beyond 32 bits. With the five rows above they make
        // the seven that the line counts below add to 14 400; another row here means changing
        // those counts.
        QVERIFY(execSql(db_.path(), "INSERT INTO pv_data VALUES (7.5, 46320.5, NULL, 1, 2, 3, 4, 5, 6, 7, 8);"
                                    "INSERT INTO pv_data VALUES (123456789012, 46321, 0.25, 9, 2, 3, 4, 5, 6, 7, 8)"));
    }

    void sameCsvAsTheWindowProgram_data()
    {
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QStringList>("inFull"); // the same range to the second, where it is given by dates
        // No range at all. The body recognises this row by its empty list and checks the full
        // number of lines only here.
        QTest::newRow("everything") << QStringList{} << QStringList{};
        // The start lies before the skipped hour and the end after it. The blanks around the
        // second moment belong to the case: they must be accepted.
        QTest::newRow("across the hour skipped")
            << QStringList{"--from", "2026-03-29 01:30:00", "--to", " 2026-03-29 03:10:05 "} << QStringList{};
        // 02:20 occurs twice on this day, and the rows stored at 02:15 and 02:30 lie on either
        // side of it, so both programs have to place the limit alike.
        QTest::newRow("from the hour given twice") << QStringList{"--from", "2026-10-25 02:20:00"} << QStringList{};
        QTest::newRow("up to a moment") << QStringList{"--to=2026-03-29 00:00:00"} << QStringList{};
        // The second list spells out what the two dates stand for, and the body requires the same
        // bytes from both forms. One date is joined with "=" and the other stands apart, which
        // covers both ways of giving a value.
        QTest::newRow("the day the clocks go forward, by its date")
            << QStringList{"--from", "2026-03-29", "--to=2026-03-29"}
            << QStringList{"--from", "2026-03-29 00:00:00", "--to", "2026-03-29 23:59:59"};
        QTest::newRow("up to a date") << QStringList{"--to", " 2026-10-24 "}
                                      << QStringList{"--to", "2026-10-24 23:59:59"};
    }
    void sameCsvAsTheWindowProgram()
    {
        QFETCH(QStringList, range);
        QFETCH(QStringList, inFull);
        // Both programs get this very list, so a difference cannot come from the command line.
        const QStringList args = QStringList{"--export-csv", "-", "--database", db_.path()} + range;
        const Run small = runProgram(launcher(), args);
        QCOMPARE(small.exitCode, 0);
        // The small program's output is checked by itself before the comparison, which alone would
        // also accept two runs that fail alike.
        QVERIFY(small.out.startsWith(csvHeader()));
        COMPARE_RUNS(small, runProgram(windowProgram(), args));
        // 14 400 seconds of history, the seven odd rows and the header make 14 408 lines. The odd
        // rows must not be dropped, not even those without a usable moment.
        if (range.isEmpty())
            QCOMPARE(small.out.count('\n'), 14400 + 7 + 1);
        if (!inFull.isEmpty()) {
            // More than two line breaks means the header and at least two rows, so the equality
            // below is not one of two bare headers.
            QVERIFY(small.out.count('\n') > 2);
            QVERIFY(small.out ==
                    runProgram(launcher(), QStringList{"--export-csv", "-", "--database", db_.path()} + inFull).out);
        }

        // Into a file: the same bytes.
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        QCOMPARE(runProgram(launcher(), QStringList{"--export-csv", target, "--database", db_.path()} + range).exitCode,
                 0);
        // The first run went to standard output, so its bytes serve as the expected contents of
        // the file.
        QVERIFY(readAll(target) == small.out);
        // The folder holds the export and nothing else; a temporary file left behind would show up
        // here.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.csv")});
    }

    // A range without a sample writes nothing, says what the file holds and
    // exits with 1; a file at the target stays as it was.
    void anEmptyRangeWritesNothing_data()
    {
        QTest::addColumn<QString>("database"); // "ring" (2027-01-01 07:59:51 to 08:00:00) or "empty"
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QString>("message"); // DB for the database's path
        // Ten samples one second apart that end at 08:00:00 begin at 07:59:51. This tail is the
        // same for each range on that file.
        const QString ring = QStringLiteral("; DB holds 2027-01-01 07:59:51 to 2027-01-01 08:00:00");
        QTest::newRow("a day after the samples")
            << "ring" << QStringList{"--from", "2027-01-02", "--to", "2027-01-02"}
            << "no samples between 2027-01-02 00:00:00 and 2027-01-02 23:59:59" + ring;
        // One second after the newest sample, the closest start that still selects nothing.
        QTest::newRow("from after the newest") << "ring" << QStringList{"--from", "2027-01-01 08:00:01"}
                                               << "no samples from 2027-01-01 08:00:01 on" + ring;
        QTest::newRow("up to a day before")
            << "ring" << QStringList{"--to", "2026-12-31"} << "no samples up to 2026-12-31 23:59:59" + ring;
        // The range ends at 07:59:50, one second before the oldest sample. Reading the end a
        // second too late would find a row.
        QTest::newRow("between two samples' seconds")
            << "ring" << QStringList{"--from", "2027-01-01 07:00:00", "--to", "2027-01-01 07:59:50"}
            << "no samples between 2027-01-01 07:00:00 and 2027-01-01 07:59:50" + ring;
        QTest::newRow("a file without samples, a range")
            << "empty" << QStringList{"--from", "2027-01-02"}
            << "no samples from 2027-01-02 00:00:00 on; DB holds no samples";
        // With no range given there is none to name, so the message consists of the second half
        // alone.
        QTest::newRow("a file without samples, everything") << "empty" << QStringList{} << "DB holds no samples";
    }
    void anEmptyRangeWritesNothing()
    {
        QFETCH(QString, database);
        QFETCH(QStringList, range);
        QFETCH(QString, message);
        // A database of its own, since the shared one has rows far outside these ranges.
        TrendDbFile db;
        QVERIFY(db.ok());
        if (database == QLatin1String("ring"))
            QVERIFY(db.fillHistory(10, 10, QDateTime(QDate(2027, 1, 1), QTime(8, 0, 0), Qt::UTC)));
        // The path is known only now, so it takes the place of DB here. With prefix and line break
        // this is the complete standard error, and it is compared as such.
        const QByteArray line = "vx7310: " + message.replace(QStringLiteral("DB"), db.path()).toUtf8() + '\n';
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        QFile previous(target);
        // The text is 16 bytes long, so the check also notices a short write. The close that
        // follows puts it on disk before a child looks at the file.
        QVERIFY(previous.open(QIODevice::WriteOnly) && previous.write("previous export\n") == 16);
        previous.close();
        // In the round for standard output the file is not the target at all, and it still has to
        // be unchanged afterwards.
        for (const QString& to : {QStringLiteral("-"), target}) {
            const QStringList args = QStringList{"--export-csv", to, "--database", db.path()} + range;
            const Run small = runProgram(launcher(), args);
            QCOMPARE(small.exitCode, 1);
            QCOMPARE(small.err, line);
            QCOMPARE(small.out, QByteArray());
            // The window program runs on the same target after the small one, so the checks below
            // cover what both have done to it.
            COMPARE_RUNS(small, runProgram(windowProgram(), args));
            QCOMPARE(readAll(target), QByteArray("previous export\n"));
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.csv")});
        }
    }

    // A date alone is the first second of its day the clock shows (--from) or
    // its last (--to), also where an offset's change skips midnight.
    void aDateAloneIsItsFirstOrLastSecond_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("first"); // "" for a day the clock never shows
        QTest::addColumn<QString>("last");
        QTest::newRow("a plain day") << QByteArray("Europe/Berlin") << "2027-01-02"
                                     << "2027-01-02 00:00:00"
                                     << "2027-01-02 23:59:59";
        // The blank and the tab around the date are part of the case. The change comes at 02:00,
        // so first and last second are those of a plain day.
        QTest::newRow("the clocks go forward at night") << QByteArray("Europe/Berlin") << " 2026-03-29\t"
                                                        << "2026-03-29 00:00:00"
                                                        << "2026-03-29 23:59:59";
        // In Havana the clock goes from 00:00 straight to 01:00 on this day, so its first second
        // is 01:00:00 and a midnight simply put in would not exist.
        QTest::newRow("midnight skipped") << QByteArray("America/Havana") << "2026-03-08"
                                          << "2026-03-08 01:00:00"
                                          << "2026-03-08 23:59:59";
        // Here the skipped midnight is the one that ends the day. The last second must be found on
        // the day itself, not by going back from the next day's 00:00:00.
        QTest::newRow("midnight skipped, at its end of the day before")
            << QByteArray("America/Santiago") << "2026-09-05"
            << "2026-09-05 00:00:00"
            << "2026-09-05 23:59:59";
        // At midnight the clock returns to 23:00, so 23:59:59 is shown twice. The text is the same
        // for both passes.
        QTest::newRow("the last hour given twice") << QByteArray("America/Santiago") << "2026-04-04"
                                                   << "2026-04-04 00:00:00"
                                                   << "2026-04-04 23:59:59";
        // Berlin's local mean time was 53 minutes and 28 seconds ahead of UTC, and the new time is
        // a full hour ahead. The difference of 6:32 is skipped at midnight, which makes 00:06:32
        // the first second.
        QTest::newRow("local mean time to zone time at an odd second") << QByteArray("Europe/Berlin") << "1893-04-01"
                                                                       << "1893-04-01 00:06:32"
                                                                       << "1893-04-01 23:59:59";
        // The date is a proper one in the calendar, but no second of it was shown in this zone, so
        // both ends have to be refused.
        QTest::newRow("a day the date line skipped") << QByteArray("Pacific/Apia") << "2011-12-30"
                                                     << ""
                                                     << "";
        QTest::newRow("no such day") << QByteArray("Europe/Berlin") << "2027-02-29"
                                     << ""
                                     << "";
        // The date exists, but its month has one digit. The form with two digits is required.
        QTest::newRow("short month") << QByteArray("Europe/Berlin") << "2027-1-02"
                                     << ""
                                     << "";
    }
    void aDateAloneIsItsFirstOrLastSecond()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // Both parsers run inside this process, so the zone is set here and not through a child's
        // environment.
        const ScopedTimeZone inZone(zone);
        // One date is read twice, as the start and as the end of a range, and the two results
        // differ only through the RangeEnd passed in.
        for (const auto& [end, expected] :
             {std::pair{exporter::RangeEnd::From, first}, std::pair{exporter::RangeEnd::To, last}}) {
            const std::optional<exporter::Moment> small = exporter::parseMoment(date.toStdString(), end);
            const std::optional<QDateTime> qt = parseMoment(date, end);
            // First the two readings must agree on accepting the date, then that answer must be
            // the expected one. An empty text in the table stands for a refusal.
            QCOMPARE(qt.has_value(), small.has_value());
            QCOMPARE(small.has_value(), !expected.isEmpty());
            // After a refusal there is no value to look into; the checks below would read an empty
            // optional.
            if (!small)
                continue;
            // Both results are turned into text in the same form and held against one expected
            // string, so the two types need no conversion into each other.
            QCOMPARE(QString::fromStdString(exporter::serialSecondsText(small->serialSeconds)), expected);
            QVERIFY(qt->isValid());
            QCOMPARE(qt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
        }
    }

    // vx7310 reaches the small program for an export, and the small program
    // hands nothing over that it can do itself; what it leaves to the window
    // program's reading, the logger's program reads as the window program
    // does. The three are the logger's package: beside them no window
    // program is there.
    void theExportNeedsNoWindowProgram()
    {
        // A folder with these two programs and no other. vx7310 looks for its companions beside
        // itself, so copying it decides what it can find; QFile::copy keeps the permissions, and
        // the copies stay executable.
        QTemporaryDir alone;
        for (const char* name : {"vx7310", "vx7310-export"})
            QVERIFY(QFile::copy(binDir() + u'/' + QLatin1String(name), alone.filePath(QLatin1String(name))));
        const QString launcherAlone = alone.filePath(QStringLiteral("vx7310"));
        // The reference run still uses the window program from the build folder, which the copied
        // launcher cannot reach.
        const QStringList range{"--export-csv", "-", "--database", db_.path(), "--from", "2026-03-29 01:00:00"};
        const Run r = runProgram(launcherAlone, range);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY(r.out == runProgram(windowProgram(), range).out);
        // A request for help is left to another program even with --export-csv. The logger's
        // program is not in the folder yet, so the start must fail with 127 and name it.
        const Run lost = runProgram(launcherAlone, {"--export-csv", "-", "--help"});
        QCOMPARE(lost.exitCode, 127);
        QVERIFY2(lost.err.contains("cannot start vx7310-logger"), lost.err.constData());

        // From here on the folder holds all three programs, and the same kind of command line has
        // to succeed.
        QVERIFY(
            QFile::copy(binDir() + QStringLiteral("/vx7310-logger"), alone.filePath(QStringLiteral("vx7310-logger"))));
        // Four command lines the small program does not settle by itself, among them a moment that
        // Berlin's clocks skip. The logger's program has to answer each as the window program
        // would.
        for (const QStringList& args :
             {QStringList{"--export-csv", "-", "--help"}, QStringList{"--version", "--export-csv", "-"},
              QStringList{"--export-csv", "-", "--from", "2026-03-29 02:30:00"},
              QStringList{"--export-csv", "-", "--open", "--database", db_.path()}})
            COMPARE_RUNS(runProgram(launcherAlone, args), runProgram(windowProgram(), args));
        // Without an export this is a wish for the window, which no program in the folder can
        // fulfil. The message must say so rather than end in silence.
        const Run window = runProgram(launcherAlone, {"--database", db_.path()});
        QCOMPARE(window.exitCode, 127);
        QVERIFY2(window.err.contains("the window program is not installed"), window.err.constData());
    }

    // vx7310 hands the logger and the scan straight to the logger's program:
    // beside the two no window program is there to pass them through.
    void theLoggerAndTheScanNeedNoWindowProgram()
    {
        // The exporter is left out as well, so neither of the two calls below may depend on it.
        QTemporaryDir alone;
        for (const char* name : {"vx7310", "vx7310-logger"})
            QVERIFY(QFile::copy(binDir() + u'/' + QLatin1String(name), alone.filePath(QLatin1String(name))));
        const QString program = alone.filePath(QStringLiteral("vx7310"));
        // With --help the scan prints its usage and ends, so no device is needed to show that the
        // right program was reached.
        const Run scan = runProgram(program, {"--scan", "--help"});
        QCOMPARE(scan.exitCode, 0);
        QVERIFY2(scan.out.startsWith("Usage: vx7310 --scan"), scan.out.constData());
        const Run logger = runProgram(program, {"--headless", "--help"});
        QCOMPARE(logger.exitCode, 0);
        QVERIFY2(logger.out.contains("--headless"), logger.out.constData());
        // Anything else is still the window program's.
        QCOMPARE(runProgram(program, {"--version"}).exitCode, 127);
    }

    void badCommandLinesGiveTheWindowProgramsAnswer_data()
    {
        QTest::addColumn<QStringList>("args");
        const QString db = QStringLiteral("@db");
        // The table has no column for a result: the window program's answer is the expected one,
        // whatever it is. A new case needs only its arguments.
        QTest::newRow("no file name") << QStringList{"--export-csv"};
        QTest::newRow("empty file name") << QStringList{"--export-csv=", "--database", db};
        // The form of this moment is right and only the zone rules it out, while the four rows
        // that follow fail on the calendar or the form.
        QTest::newRow("a moment the clocks skip")
            << QStringList{"--export-csv", "-", "--database", db, "--from", "2026-03-29 02:30:00"};
        QTest::newRow("no such month") << QStringList{"--export-csv", "-", "--from", "2026-13-01 00:00:00"};
        QTest::newRow("no 29 February") << QStringList{"--export-csv", "-", "--to", "2026-02-29 00:00:00"};
        QTest::newRow("short fields") << QStringList{"--export-csv", "-", "--to", "2026-1-5 01:02:03"};
        QTest::newRow("hour 24") << QStringList{"--export-csv", "-", "--to", "2026-01-05 24:00:00"};
        QTest::newRow("year 0") << QStringList{"--export-csv", "-", "--to", "0000-01-05 00:00:00"};
        // Both moments lie in the hour that comes twice. By the clock 02:30 is later than 02:15,
        // though 02:15 of the second pass follows 02:30 of the first, so the two programs must
        // make the same choice.
        QTest::newRow("from after to in the hour given twice") << QStringList{
            "--export-csv", "-", "--database", db, "--from", "2026-10-25 02:30:00", "--to", "2026-10-25 02:15:00"};
        QTest::newRow("unknown option") << QStringList{"--export-csv", "-", "--bogus"};
        QTest::newRow("with --open") << QStringList{"--export-csv", "-", "--open", "--database", db};
        QTest::newRow("with --slave") << QStringList{"--export-csv", "-", "--slave", "3"};
        QTest::newRow("help") << QStringList{"--export-csv", "-", "--help"};
        QTest::newRow("version first") << QStringList{"--version", "--export-csv", "-"};
        QTest::newRow("positional") << QStringList{"--export-csv", "-", "extra", "--database", db};
        // After the double dash the words are no longer options, so --export-csv must not start an
        // export here.
        QTest::newRow("after --") << QStringList{"--", "--export-csv", "-"};
        QTest::newRow("no database name") << QStringList{"--export-csv", "-", "--database"};
        QTest::newRow("option as a value") << QStringList{"--export-csv", "--database", db};
        QTest::newRow("twice") << QStringList{"--export-csv", "a.csv", "--export-csv", "-", "--database", db};
        QTest::newRow("one dash") << QStringList{"-export-csv", "-", "-database", db};
        // An option that Qt's GUI application takes out of the arguments itself; a program without
        // Qt does not get this for free.
        QTest::newRow("Qt's option") << QStringList{"--export-csv", "-", "-platform", "offscreen", "--database", db};
        QTest::newRow("missing database") << QStringList{"--export-csv", "-", "--database", "/nonexistent/x.db"};
        QTest::newRow("from without export") << QStringList{"--from", "2024-01-02 00:00:00"};
    }
    void badCommandLinesGiveTheWindowProgramsAnswer()
    {
        QFETCH(QStringList, args);
        // Exact matches and parts of a word are both replaced, so the word can also stand behind
        // an "=".
        args.replaceInStrings(QStringLiteral("@db"), db_.path());
        QTemporaryDir dir; // a relative file name lands here
        // The empty braces leave the environment as it is; they are there only to reach the folder
        // argument.
        COMPARE_RUNS(runProgram(launcher(), args, {}, dir.path()), runProgram(windowProgram(), args, {}, dir.path()));
    }

    void targetsAsTheWindowProgramTreatsThem_data()
    {
        // The kind tells what lies at out.csv before the run, the target is what the command line
        // names. They are separate because a target can also be a device or a path that leads
        // nowhere.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target");
        QTest::newRow("link to a file") << "link"
                                        << "out.csv";
        QTest::newRow("dangling link") << "dangling"
                                       << "out.csv";
        QTest::newRow("fifo") << "fifo"
                              << "out.csv";
        QTest::newRow("folder") << "folder"
                                << "out.csv";
        QTest::newRow("device") << "none"
                                << "/dev/null";
        QTest::newRow("no such folder") << "none"
                                        << "no/such/folder/x.csv";
        QTest::newRow("private file replaced") << "private"
                                               << "out.csv";
        // The path goes through sub, which therefore has to exist; the body makes that folder in
        // each round.
        QTest::newRow("relative, through ..") << "none"
                                              << "./sub/../out.csv";
    }
    void targetsAsTheWindowProgramTreatsThem()
    {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        // The launcher must come first, because its outcome is stored and the second round is
        // compared with it. Each program gets a new folder, since a run changes what lies at the
        // target.
        for (const QString& program : {launcher(), windowProgram()}) {
            QTemporaryDir dir;
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
            const QString at = dir.filePath(QStringLiteral("out.csv"));
            const QString victim = dir.filePath(QStringLiteral("victim"));
            QVERIFY(placeAtTarget(kind, at, victim));
            const Run r = runProgram(program, {"--export-csv", target, "--database", db_.path()}, {}, dir.path());
            struct stat info {};
            // lstat looks at the entry itself and not at what a link points to, so a link replaced
            // by a plain file shows as a change of the mode.
            const bool there = ::lstat(QFile::encodeName(at).constData(), &info) == 0;
            // What is left in the folder: names, kinds, modes, the victim's contents.
            const QString outcome = QStringLiteral("exit %1, %2, entries %3, out.csv mode %4, victim %5")
                                        .arg(r.exitCode)
                                        .arg(QString::fromUtf8(r.err).replace(dir.path(), QStringLiteral("DIR")),
                                             entries(dir.path()).join(u' '))
                                        .arg(there ? QString::number(info.st_mode, 8) : QStringLiteral("-"),
                                             QString::fromUtf8(readAll(victim)).trimmed());
            // The first round only stores its text. The member carries it to the second round of
            // the same data row.
            if (program == launcher())
                small_ = outcome;
            else
                QCOMPARE(small_, outcome);
            // A run that reports success must have left the complete export at out.csv, 14 408
            // lines with the header. A missing file would give a text without a line break and
            // fail here.
            if (r.exitCode == 0)
                QCOMPARE(readAll(at).count('\n'), qsizetype(14400 + 7 + 1));
        }
    }

    void databaseTroublesAsTheWindowProgramTellsThem_data()
    {
        QTest::addColumn<QString>("kind");
        // Each kind names a way to prepare the file in the body. A kind the body does not know
        // would end in its last branch and leave an empty file.
        QTest::newRow("foreign file") << "foreign";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("folder") << "folder";
        QTest::newRow("no samples table") << "other";
        QTest::newRow("texts and blobs where numbers belong") << "texts";
        QTest::newRow("a blob among the first rows") << "blob";
        QTest::newRow("header only") << "truncated";
        QTest::newRow("pages broken in the middle") << "broken";
    }
    void databaseTroublesAsTheWindowProgramTellsThem()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.db"));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("other")) {
            // A sound SQLite file, made by opening a path that does not exist yet; only the
            // expected table is missing.
            QVERIFY(execSql(path, "CREATE TABLE t (a)"));
        } else if (kind == QLatin1String("texts")) {
            // Late in the export, where standard output has had its first rows.
            QVERIFY(QFile::copy(db_.path(), path));
            // The values are mixed over ids, moments and measured values: words for infinity, a
            // comma as decimal sign, blobs and a number too large for an id. No result is written
            // down here, since the window program's reading of each value decides.
            QVERIFY(execSql(
                path,
                "UPDATE pv_data SET w_id = 'abc', voltage = 'inf' WHERE rowid = 3;"
                "UPDATE pv_data SET w_id = x'3132', current = '-INF', power = 'nan' WHERE rowid = 4;"
                "UPDATE pv_data SET w_id = x'20372009', energy1 = '1,5', energy2 = '0x10' WHERE rowid = 5;"
                "UPDATE pv_data SET w_time = x'302e35', output1 = x'316533', output2 = '12abc' WHERE rowid = 6;"
                "UPDATE pv_data SET w_date = 'x', energy_count = x'6e616e' WHERE rowid = 7;"
                "UPDATE pv_data SET w_id = x'', voltage = x'312e' WHERE rowid = 8;"
                "UPDATE pv_data SET w_id = x'2d38', voltage = x'31653430', current = x'31652d3530' WHERE rowid = 9;"
                "UPDATE pv_data SET w_id = '99999999999', w_time = x'2b2e3235' WHERE rowid = 10"));
        } else if (kind == QLatin1String("broken")) {
            // The rows before the broken pages go out, then the failure.
            QVERIFY(QFile::copy(db_.path(), path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Only the middle is overwritten and the first page stays intact, so the file still
            // opens as a database and the trouble appears while rows are being read.
            QVERIFY(f.seek(f.size() / 2));
            QCOMPARE(f.write(QByteArray(16384, '\xff')), 16384);
        } else if (kind == QLatin1String("blob")) {
            QVERIFY(QFile::copy(db_.path(), path));
            QVERIFY(execSql(path, "UPDATE pv_data SET w_id = x'3132' WHERE rowid = 14399"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An SQLite header is 100 bytes long: here its 16 bytes of signature, the closing zero
            // included, and 84 zeros. The kind "empty" matches neither condition, and opening the
            // file has already created it.
            if (kind == QLatin1String("foreign"))
                f.write(QByteArray(4096, 'x'));
            else if (kind == QLatin1String("truncated"))
                f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0'));
        }
        for (const QString& target : {QStringLiteral("-"), dir.filePath(QStringLiteral("out.csv"))}) {
            const QStringList args{"--export-csv", target, "--database", path};
            const Run small = runProgram(launcher(), args);
            // Standard output cannot be taken back, so the rows read before the damage must be
            // there, more than a thousand lines of them, and the exit code must still report the
            // failure.
            if (kind == QLatin1String("broken") && target == QLatin1String("-"))
                QVERIFY2(small.exitCode == 1 && small.out.count('\n') > 1000, small.err.constData());
            // File contents and folder listing are taken before the file is removed. If the run
            // left none, the contents are the fixed text of readAll, which then has to match as
            // well.
            const QByteArray written = readAll(dir.filePath(QStringLiteral("out.csv")));
            const QStringList left = entries(dir.path());
            // The window program must find the folder as the small program found it, so its run
            // does not start with an export already in place.
            QFile::remove(dir.filePath(QStringLiteral("out.csv")));
            COMPARE_RUNS(small, runProgram(windowProgram(), args));
            QVERIFY(readAll(dir.filePath(QStringLiteral("out.csv"))) == written);
            // Compared with the listing after the first run, so a temporary or side file that only
            // one of the programs leaves is noticed.
            QCOMPARE(entries(dir.path()), left);
            // Removed again so that the next target also starts without an old export.
            QFile::remove(dir.filePath(QStringLiteral("out.csv")));
        }
    }

    // Without --database both read the same default file.
    void theDefaultDatabaseIsTheWindowPrograms_data()
    {
        QTest::addColumn<QString>("dataHome"); // "" for unset; "@" for the folder made here
        QTest::newRow("under HOME") << "";
        QTest::newRow("XDG_DATA_HOME") << "@/data";
        // The children run in the home folder, so this relative name would lead to a folder that
        // really holds a database.
        QTest::newRow("relative XDG_DATA_HOME") << "data";
        QTest::newRow("XDG_DATA_HOME with a slash at the end") << "@/data/";
    }
    void theDefaultDatabaseIsTheWindowPrograms()
    {
        QFETCH(QString, dataHome);
        QTemporaryDir home;
        // The home folder exists only now, so its path is put in here; "@/data/" keeps its slash
        // at the end.
        dataHome.replace(u'@', home.path());
        // Both places get a copy, so a database is found whichever of the two folders the setting
        // leads to.
        for (const QString& folder :
             {home.filePath(QStringLiteral(".local/share/vx7310")), home.filePath(QStringLiteral("data/vx7310"))})
            QVERIFY(QDir().mkpath(folder) && QFile::copy(db_.path(), folder + QStringLiteral("/Redarur.db")));
        // In the row for an unset variable the value is empty, and runProgram takes that as the
        // order to remove it from the environment.
        const QMap<QString, QString> env{{QStringLiteral("HOME"), home.path()},
                                         {QStringLiteral("XDG_DATA_HOME"), dataHome}};
        // No --database here, as the default path is the subject. The early end keeps the output
        // short: the rows of October 2026 and of the year 10000 lie beyond it.
        const QStringList args{"--export-csv", "-", "--to", "2026-03-29 00:00:10"};
        const Run small = runProgram(launcher(), args, env, home.path());
        QCOMPARE(small.exitCode, 0);
        QCOMPARE(small.out.count('\n'), 1 + 1 + 11); // the header, the row of 1850, 00:00:00 to 00:00:10
        COMPARE_RUNS(small, runProgram(windowProgram(), args, env, home.path()));
    }

    // --from and --to as Qt reads them in local time: every quarter of an
    // hour of the two days the clocks change in Berlin, every minute around
    // the changes; the same moments, the same refusals, the same order.
    void momentsAsTheWindowProgramReadsThem()
    {
        const ScopedTimeZone inZone(kZone.toLatin1());
        // Cases the loops below do not make: blanks around a skipped moment, the first and last
        // year, a leap day, a time inside and one after the minutes skipped in 1893, a 31 June and
        // a second 60.
        QStringList texts{" 2026-03-29 02:00:00\t", "0001-01-01 00:00:00", "9999-12-31 23:59:59",
                          "2024-02-29 12:00:00",    "1893-04-01 00:03:00", "1893-04-01 00:07:00",
                          "2026-06-31 00:00:00",    "2026-06-30 23:59:60"};
        // The texts are made in UTC, so those of the skipped hour are among them too. Each day
        // gives 96 quarters of an hour and the other 168 minutes from 01:00 to 03:59.
        for (const QDate day : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
            for (int minute = 0; minute < 24 * 60; ++minute)
                if (minute % 15 == 0 || (minute >= 60 && minute < 4 * 60))
                    texts << QDateTime(day, QTime(0, 0).addSecs(minute * 60), Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The last seconds before the full hours, where the changes take place. The digits in
            // the format are no format letters and go into the text as they are.
            texts << day.toString(QStringLiteral("yyyy-MM-dd 01:59:59"))
                  << day.toString(QStringLiteral("yyyy-MM-dd 02:59:59"));
        }
        int valid = 0;
        // Holds both readings of each accepted text from the first ten hours of the October day,
        // for the comparison in pairs at the end.
        QList<std::pair<std::optional<QDateTime>, std::optional<exporter::Moment>>> overlap;
        for (const QString& text : texts) {
            const std::optional<QDateTime> qt = parseMoment(text, exporter::RangeEnd::From);
            const std::optional<exporter::Moment> small =
                exporter::parseMoment(text.toStdString(), exporter::RangeEnd::From);
            // A text must be accepted by both or refused by both. The text is given as the message
            // because the loop has several hundred of them.
            QVERIFY2(qt.has_value() == small.has_value(), qPrintable(text));
            if (!qt)
                continue;
            ++valid;
            // The small program's fields are put together to a local QDateTime and compared with
            // Qt's, so a moment moved by an hour would show.
            const csvrows::Civil& c = small->civil;
            QCOMPARE(QDateTime(QDate(int(c.year), c.month, c.day), QTime(c.hour, c.minute, c.second)), *qt);
            // The serial counts days, so a serial of 46320.5 times 86 400 gives 4 002 091 200
            // seconds. The day fraction is a rounded double, so the product has to be rounded and
            // not cut off.
            QCOMPARE(small->serialSeconds,
                     qint64(std::llround((dateSerial(qt->date()) + dayFraction(qt->time())) * 86400.0)));
            if (text.startsWith(QLatin1String("2026-10-25 0")))
                overlap.append({qt, small});
        }
        // The two floors keep the test from passing with hardly anything compared, should both
        // parsers refuse nearly all texts.
        QVERIFY(valid > 150);
        QVERIFY(overlap.size() > 100);
        // Each pair is compared in both orders. Qt compares moments and the serial compares clock
        // readings; taking 02:30 from the first pass and 02:15 from the second would make the two
        // disagree.
        for (const auto& [qa, sa] : overlap)
            for (const auto& [qb, sb] : overlap)
                QCOMPARE(*qa > *qb, sa->serialSeconds > sb->serialSeconds);
    }

    // The export speaks the window program's language (--language, else the
    // environment's: Chinese unless it names English), its header and its
    // messages alike, and vx7310 gives the same.
    void theWindowProgramsLanguage_data()
    {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<QString>("variable"); // NAME=VALUE; the other locale variables are unset
        QTest::addColumn<bool>("english");
        // A locale that names no language falls to Chinese, and so does an environment without any
        // locale variable two rows further down.
        QTest::newRow("C") << QStringList{} << "LC_ALL=C" << false;
        QTest::newRow("C.UTF-8") << QStringList{} << "LC_ALL=C.UTF-8" << false;
        QTest::newRow("none set") << QStringList{} << QString() << false;
        QTest::newRow("LANG English") << QStringList{} << "LANG=en_US.UTF-8" << true;
        QTest::newRow("LANGUAGE English first") << QStringList{} << "LANGUAGE=en_GB:zh_CN" << true;
        // The option stands against the environment: it gives English where the variable alone
        // would give Chinese, and the next row shows the reverse.
        QTest::newRow("--language en") << QStringList{"--language", "en"} << "LC_ALL=C" << true;
        QTest::newRow("--language=zh over English") << QStringList{"--language=zh"} << "LANG=en_US.UTF-8" << false;
    }
    void theWindowProgramsLanguage()
    {
        QFETCH(QStringList, option);
        QFETCH(QString, variable);
        QFETCH(bool, english);
        QMap<QString, QString> env;
        // An empty value makes runProgram remove the variable, so the locale of the machine that
        // runs the tests has no influence. The one under test is set afterwards.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.insert(QLatin1String(name), QString());
        if (!variable.isEmpty())
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // One character from the block of common Chinese characters is enough. The test looks for
        // the language alone and does not depend on the wording.
        const auto chinese = [](const QByteArray& text) {
            return QString::fromUtf8(text).contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
        };

        const QStringList args = QStringList{"--export-csv", "-", "--database", db_.path()} + option;
        // The window program is held against the table first, and the launcher then against the
        // window program, so the two cannot agree on the wrong language.
        const Run window = runProgram(windowProgram(), args, env);
        QCOMPARE(window.exitCode, 0);
        // Only the first line is looked at, because the header is the part of the CSV that has
        // words.
        QCOMPARE(chinese(window.out.left(window.out.indexOf('\n'))), !english);
        COMPARE_RUNS(runProgram(launcher(), args, env), window);

        // A folder that does not exist brings out a message on standard error, which shows that
        // the language holds there too.
        const QStringList refused =
            QStringList{"--export-csv", "/nonexistent/x.csv", "--database", db_.path()} + option;
        const Run failed = runProgram(windowProgram(), refused, env);
        QVERIFY(failed.exitCode != 0);
        QVERIFY(!failed.err.isEmpty());
        QCOMPARE(chinese(failed.err), !english);
        COMPARE_RUNS(runProgram(launcher(), refused, env), failed);
    }

private:
    // Filled in initTestCase and from then on only read or copied, so the order of the tests does
    // not matter to it.
    TrendDbFile db_;
    // The launcher's outcome in the test of the targets. Each data row writes it anew before it is
    // read.
    QString small_;
};

// The window program needs a GUI application, this test does not: it only starts programs and
// calls the parsers.
QTEST_GUILESS_MAIN(TestExportProgram)
#include "test_export_program.moc"
