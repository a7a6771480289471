// SPDX-License-Identifier: MIT
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>

#include "core/language.h"
#include "core/numtext.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/export_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/trend_db.h"
#include "headless/export_csv.h"
#include "logging/sample_db.h"
#include "logging/sample_export.h"

namespace {
// A line as the program wrote it before its lines were plain C++: the moment
// through Qt's own local time (QDateTime), the reference of the writer's.
QByteArray qtLine(double date, double time, int32_t id, const std::array<float, 8>& values)
{
    // The result has the shape timestamp, comma, id, then eight values each led by a comma. It is
    // built apart from csvLine and CsvLineWriter, so the tests can hold both of them against it.
    QByteArray line;
    // The serial and the day fraction are turned back into a date and a time separately. Either
    // can fail by itself, for example a NaN in one with a good value in the other.
    const QDate d = dateFromSerial(date);
    const QTime t = timeFromFraction(time);
    // Both parts must be valid, or the first field stays empty. The comma below is written in
    // either case, so a row without a moment still has ten fields and begins with ",2," for id 2.
    if (d.isValid() && t.isValid())
        line += QDateTime(d, t).toString(Qt::ISODate).toLatin1();
    line += ',';
    line += QByteArray::number(id);
    for (float v : values) {
        line += ',';
        // A NaN leaves its field empty. shortestFloat would spell it "NaN", so it has to be held
        // back here; infinities do go through shortestFloat.
        if (!std::isnan(v))
            line += shortestFloat(v);
    }
    line += "\r\n";
    return line;
}

// The eight values the fixture derives from an id. Since they depend on the id alone, a test can
// work out what a stored row must hold without reading the database.
std::array<float, 8> valuesOf(int32_t id)
{
    std::array<float, 8> v{};
    for (int c = 0; c < 8; ++c)
        v[size_t(c)] = TrendDbFile::valueOf(id, c);
    return v;
}
} // namespace

// History export as CSV, run as the real program without a window.
class TestExport : public QObject {
    Q_OBJECT
private:
    // The exit code starts at -1 and keeps that value when the program does not start or does not
    // end in time, so such a run cannot pass for an exit with 0, 1 or 2.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QString err;
    };
    // Runs the program to its end and collects both output channels. An empty zone leaves the TZ
    // of the test's own environment in force; a test that depends on local time has to name its
    // zone.
    static Run runProgram(const QStringList& args, int timeoutMs = 60000, const QString& zone = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets no display, so an attempt to open a window could not succeed through an X
        // server that happens to run on the test machine.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")); // a comma locale must not leak in
        if (!zone.isEmpty())
            env.insert(QStringLiteral("TZ"), zone);
        p.setProcessEnvironment(env);
        p.start(binDir() + QStringLiteral("/vx7310"), args);
        Run r;
        // waitForFinished is false on a timeout and also when the program could not be started.
        // The early return gives the untouched Run, and the destructor of QProcess kills a child
        // that still runs.
        if (!p.waitForFinished(timeoutMs))
            return r;
        r.exitCode = p.exitCode();
        // QProcess has buffered both channels while it waited, so an export of many thousand lines
        // does not block the child on a full pipe.
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // Turns a whole CSV text into its rows without header and line ends. Text with the header
    // alone gives an empty list, and so does empty text.
    static QList<QByteArray> dataLines(const QByteArray& csv)
    {
        QList<QByteArray> lines = csv.split('\n');
        // The text ends in a line break, so split leaves one empty piece at the end: "h\r\na\r\n"
        // gives "h\r", "a\r" and "". Left in, it would count as a row.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (!lines.isEmpty())
            lines.removeFirst(); // header
        // The split was at "\n" alone, so each line still carries its "\r", which would stick to
        // the last field.
        for (QByteArray& l : lines)
            l = l.trimmed();
        return lines;
    }

private slots:
    void formatting()
    {
        // The float nearest to 220.1 is really 220.100006..., yet the text must be the short one.
        // Printing the value with a double's precision would show the extra digits.
        QCOMPARE(shortestFloat(220.1f), QByteArray("220.1"));
        QCOMPARE(shortestFloat(0.1f), QByteArray("0.1"));
        QCOMPARE(shortestFloat(-3.0f), QByteArray("-3"));
        QCOMPARE(shortestFloat(1e-7f), QByteArray("1e-07"));
        // The function itself spells a NaN out. Leaving the field empty is the work of the line
        // builders, as qtLine shows above.
        QCOMPARE(shortestFloat(std::numeric_limits<float>::quiet_NaN()), QByteArray("NaN"));
        // The list mixes plain fractions with 1e7, which goes over to the exponent form "1e+07",
        // and with whole numbers, which must come out without a decimal point.
        const std::array<float, 8> v{220.5f, 1.25f, 275.625f, 1e7f, 0.0f, 4.0f, 20.0f, 3.0f};
        // 23:59:59 is the fraction 86399/86400, about 0.999988, which a double cannot hold
        // exactly. Cutting off instead of rounding on the way back could give 23:59:58.
        QCOMPARE(csvLine(dateSerial(QDate(2024, 1, 31)), dayFraction(QTime(23, 59, 59)), 65500, v),
                 QByteArray("2024-01-31T23:59:59,65500,220.5,1.25,275.625,1e+07,0,4,20,3\r\n"));
        // The header in either language: the Chinese is the window's
        // captions, the English names the units.
        const auto headerIn = [](bool english) {
            // The language is state of the whole process, so the header is taken first and the
            // environment's language is put back before returning. Otherwise later tests would
            // compare the program's output with a header in the wrong language.
            useLanguage(english ? Language::English : Language::Chinese, {QStringLiteral("logger")});
            const QByteArray header = csvHeader();
            useLanguage(languageFromEnvironment(), {QStringLiteral("logger")});
            return header;
        };
        for (const bool english : {false, true}) {
            const QByteArray header = headerIn(english);
            // The three bytes are the UTF-8 byte order mark. The mid(3) below skips them, and
            // trimmed() takes off the line end, so only the captions are compared.
            QVERIFY(header.startsWith("\xEF\xBB\xBF") && header.endsWith("\r\n"));
            QCOMPARE(QString::fromUtf8(header.mid(3)).trimmed(),
                     english ? QStringLiteral("time,id,voltage (V),current (A),power (W),energy 1 (kWh),energy 2 (kWh),"
                                              "output 1 (mA),output 2 (mA),energy count")
                             : QStringLiteral(
                                   "时间,编号,电压,电流,功率,累积电能1,累积电能2,变送输出1,变送输出2,电能累积次数"));
        }
    }

    // The writer converts once per hour; its lines must be csvLine's, row by
    // row, and those Qt's local time gives, on a day whose offset changes
    // (every second of it, the moments that do not exist on the clock too).
    void writerMatchesCsvLineAcrossOffsetChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("missing"); // a moment the clocks skip, or none
        // In Berlin the clock jumps from 02:00 to 03:00 on this day, so 02:30 is never shown. The
        // autumn rows have no such gap and pass an invalid QTime, which turns the check for it
        // off.
        QTest::newRow("Berlin spring") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << QTime(2, 30, 0);
        QTest::newRow("Berlin autumn") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25) << QTime();
        QTest::newRow("New York spring") << QByteArray("America/New_York") << QDate(2026, 3, 8) << QTime(2, 0, 0);
        QTest::newRow("New York autumn") << QByteArray("America/New_York") << QDate(2026, 11, 1) << QTime();
        // This zone moves by thirty minutes only. A writer that took each change for a whole hour,
        // or expected it at full hours on both sides, would fail on these two rows.
        QTest::newRow("Lord Howe half hour back") << QByteArray("Australia/Lord_Howe") << QDate(2026, 4, 5) << QTime();
        QTest::newRow("Lord Howe half hour on")
            << QByteArray("Australia/Lord_Howe") << QDate(2026, 10, 4) << QTime(2, 15, 0);
        // Twenty minutes on at 02:10 and back at 03:00: a change inside an hour.
        QTest::newRow("twenty minutes on inside an hour")
            << QByteArray("XST-1XDT-1:20,M3.5.0/2:10,M10.5.0/3") << QDate(2026, 3, 29) << QTime(2, 20, 0);
        // The rule string puts the clock from 03:00 back to 02:40, so the times from 02:40:00 to
        // 02:59:59 occur twice and the offset changes without a whole hour passing.
        QTest::newRow("twenty minutes back")
            << QByteArray("XST-1XDT-1:20,M3.5.0/2:10,M10.5.0/3") << QDate(2026, 10, 25) << QTime();
    }
    void writerMatchesCsvLineAcrossOffsetChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(QTime, missing);
        // The zone has to be in force before the first local QDateTime is made below, and it must
        // stay so until the last line is built.
        const ScopedTimeZone inZone(zone);
        // The zone is in force and changes its offset on this day.
        QVERIFY(QDateTime(day, QTime(0, 0)).offsetFromUtc() != QDateTime(day.addDays(1), QTime(0, 0)).offsetFromUtc());
        // The text of the skipped moment is made in UTC, where no time is skipped; local time
        // could not produce it. left(19) cuts the trailing "Z". For Berlin the line must not start
        // with 2026-03-29T02:30:00.
        if (missing.isValid())
            QVERIFY(!csvLine(dateSerial(day), dayFraction(missing), 1, valuesOf(1))
                         .startsWith(QDateTime(day, missing, Qt::UTC).toString(Qt::ISODate).left(19).toLatin1()));

        // One writer serves the whole day, so whatever it keeps from one row to the next is
        // carried over each change of the offset. csvLine gets every row by itself.
        CsvLineWriter writer;
        QByteArray written;
        QByteArray alone;
        QByteArray expected;
        for (int second = 0; second < 86400; ++second) {
            // The ids run from 1 to the ring's size and then start at 1 again, so no row gets the
            // id 0.
            const int32_t id = second % SampleDb::kRingSize + 1;
            const double date = dateSerial(day);
            const double time = dayFraction(QTime(0, 0).addSecs(second));
            writer.append(&written, date, time, id, valuesOf(id));
            alone += csvLine(date, time, id, valuesOf(id));
            expected += qtLine(date, time, id, valuesOf(id));
        }
        // csvLine is held against Qt first. Once this has passed, a difference further down can
        // only come from the writer.
        QVERIFY(alone == expected);
        QCOMPARE(written.size(), expected.size());
        // Equal sizes do not yet mean equal bytes. Only on a difference are the texts split, so
        // that the failure names the first line that is wrong rather than two texts of 86 400
        // lines.
        if (written != expected) {
            const QList<QByteArray> a = written.split('\n');
            const QList<QByteArray> b = expected.split('\n');
            for (int i = 0; i < a.size(); ++i)
                QCOMPARE(a[i], b[i]);
        }
    }

    // Rows the clock never gives (no date, beyond the year 9999, before the
    // epoch of the serials) and values that are no plain number: the writer
    // and csvLine agree, also when such a row comes between two of one hour.
    void writerMatchesCsvLineOnOddRows()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const double noon = dayFraction(QTime(12, 0, 0));
        // An ordinary day, used by several rows so that plain moments of the same hour stand
        // before, between and after the odd ones.
        const double today = dateSerial(QDate(2026, 12, 24));
        struct Row {
            double date, time;
            int32_t id;
            std::array<float, 8> values;
        };
        // The order matters, because one writer goes through the rows from top to bottom. Ids 1, 4
        // and 7 lie within three seconds of the same noon, with odd rows in between; anything the
        // writer took over from an odd row would show in 4 or 7.
        const Row rows[] = {
            {today, noon, 1, {220.5f, nan, inf, -inf, -0.0f, 1e-40f, 3.4e38f, 1e7f}},
            {std::nan(""), noon, 2, valuesOf(2)},
            {today, std::nan(""), 3, valuesOf(3)},
            {today, noon + 1.0 / 86400, 4, valuesOf(4)},
            {3.0e6, noon, 5, valuesOf(5)},
            {-700000.0, noon, 6, valuesOf(6)},
            {0.0, 0.0, 9, valuesOf(9)}, // a row whose moment was never set
            {today, noon + 2.0 / 86400, 7, valuesOf(7)},
            {today, 0.9999999, -8, {nan, nan, nan, nan, nan, nan, nan, nan}},
            // The first and the last year of the text, the years around them,
            // and the local mean time of the 19th century.
            {dateSerial(QDate(1, 1, 1)), noon, 10, valuesOf(10)},
            {dateSerial(QDate(-1, 12, 31)), noon, 11, valuesOf(11)},
            {dateSerial(QDate(999, 7, 1)), noon, 12, valuesOf(12)},
            {dateSerial(QDate(1850, 7, 1)), noon, 13, valuesOf(13)},
            {dateSerial(QDate(9999, 12, 31)), dayFraction(QTime(23, 59, 59)), 14, valuesOf(14)},
            {dateSerial(QDate(10000, 1, 1)), noon, 15, valuesOf(15)},
            {-3.0e6, noon, 16, valuesOf(16)},
        };
        for (const QByteArray zone : {"Europe/Berlin", "Asia/Shanghai", "UTC"}) {
            const ScopedTimeZone inZone(zone);
            // Each zone gets a new writer, since an hour converted under the previous zone would
            // carry the wrong offset into this one.
            CsvLineWriter writer;
            for (const Row& r : rows) {
                // append adds to its target, so a fresh array for each row keeps the comparison to
                // that one line.
                QByteArray line;
                writer.append(&line, r.date, r.time, r.id, r.values);
                QCOMPARE(line, qtLine(r.date, r.time, r.id, r.values));
                QCOMPARE(csvLine(r.date, r.time, r.id, r.values), line);
            }
        }
    }

    // The program's export in a zone that changes its offset inside the
    // exported hours, byte for byte against Qt's local time row by row.
    void exportAcrossOffsetChangeIsCsvLineRowByRow()
    {
        // The moment in the fill below is given in UTC, so counting back 14 399 seconds from
        // 03:59:59 reaches 00:00:00 and passes through every second. Counted in Berlin's local
        // time, the hour from 02:00 would be missing.
        TrendDbFile db;
        // Four hours of every second as stored (the hour the clocks skip too).
        QVERIFY(db.fillHistory(14400, 14400, QDateTime(QDate(2026, 3, 29), QTime(3, 59, 59), Qt::UTC)));
        const Run r =
            runProgram({QStringLiteral("--export-csv"), QStringLiteral("-"), QStringLiteral("--database"), db.path()},
                       60000, QStringLiteral("Europe/Berlin"));
        QCOMPARE(r.exitCode, 0);

        // The child got its zone through its environment. This process needs the same zone by
        // itself for the lines qtLine builds.
        const ScopedTimeZone inZone("Europe/Berlin");
        QByteArray expected = csvHeader();
        QString error;
        // The expected text is read from the same file with both ends of the range open. Order and
        // values therefore come from the database, and only the formatting is under test.
        QVERIFY(readStoredSamples(
            db.path(), std::nullopt, std::nullopt,
            [&](const StoredSample& s) {
                expected += qtLine(s.date, s.time, s.id, s.values);
                return true;
            },
            &error));
        // All 14 400 rows must be there, those stamped with the skipped hour included. The count
        // and the size come before the bytes because they tell more when they fail.
        QCOMPARE(dataLines(r.out).size(), 14400);
        QCOMPARE(r.out.size(), expected.size());
        QVERIFY(r.out == expected);
    }

    void wrappedRingComesOutInTimeOrder()
    {
        TrendDbFile db;
        QVERIFY(db.ok());
        // Half a minute past midnight on 1 March of a leap year: the 500 seconds before it reach
        // back into 29 February.
        const QDateTime newest(QDate(2024, 3, 1), QTime(0, 0, 30));
        QVERIFY(db.fillHistory(100, 500, newest)); // ids 65101..65500 then 1..100
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        const Run r = runProgram({QStringLiteral("--export-csv"), target, QStringLiteral("--database"), db.path()});
        QCOMPARE(r.exitCode, 0);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray csv = f.readAll();
        QVERIFY(csv.startsWith(csvHeader())); // BOM and the Chinese captions, byte for byte
        const QList<QByteArray> lines = dataLines(csv);
        QCOMPARE(lines.size(), 500);
        // Row 0 is id 65101 at 2024-02-29T23:52:11, 499 seconds before the newest. Row 399 is id
        // 65500, row 400 is id 1 and row 499 is id 100. Sorting by id instead of time would put id
        // 1 first.
        for (int k = 0; k < lines.size(); ++k) {
            const int32_t id = k < 400 ? 65101 + k : k - 399;
            const QList<QByteArray> fields = lines[k].split(',');
            QCOMPARE(fields.size(), 10);
            QCOMPARE(fields[1].toInt(), id);
            QCOMPARE(fields[0], newest.addSecs(k - 499).toString(Qt::ISODate).toLatin1());
            // Fields 0 and 1 are time and id, so value c stands in field 2 + c.
            for (int c = 0; c < 8; ++c)
                QCOMPARE(fields[2 + c], shortestFloat(TrendDbFile::valueOf(id, c)));
        }
    }

    void fromAndToSelectExactlyTheirRange()
    {
        TrendDbFile db;
        const QDateTime newest(QDate(2024, 3, 1), QTime(12, 0, 0));
        // Id 1000 lies at 12:00:00 and each id before it one second earlier, so 11:59:00 is id 940
        // and 11:59:09 is id 949.
        QVERIFY(db.fillHistory(1000, 1000, newest));
        const Run r = runProgram({QStringLiteral("--export-csv"), QStringLiteral("-"), QStringLiteral("--database"),
                                  db.path(), QStringLiteral("--from"), QStringLiteral("2024-03-01 11:59:00"),
                                  QStringLiteral("--to"), QStringLiteral("2024-03-01 11:59:09")});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = dataLines(r.out);
        // Ten rows for a distance of nine seconds: both ends belong to the range.
        QCOMPARE(lines.size(), 10);
        QVERIFY(lines.first().startsWith("2024-03-01T11:59:00,940,"));
        QVERIFY(lines.last().startsWith("2024-03-01T11:59:09,949,"));
    }

    void exportWhileTheLoggerWritesIsConsistent()
    {
        TrendDbFile db;
        const QDateTime newest(QDate(2024, 3, 1), QTime(12, 0, 0));
        QVERIFY(db.fillHistory(60000, 60000, newest));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("live.csv"));
        QProcess p;
        // Started directly rather than through runProgram, which would wait for the end and leave
        // no time to write alongside.
        p.start(binDir() + QStringLiteral("/vx7310"),
                {QStringLiteral("--export-csv"), target, QStringLiteral("--database"), db.path()});
        QVERIFY(p.waitForStarted());
        // Meanwhile the logger goes on storing samples on its own connection.
        SampleDb writer(QStringLiteral("writer"));
        QVERIFY(writer.open(db.path()));
        int32_t id = 60000;
        QDateTime t = newest;
        // The loop ends with the export, or at id 65000 at the latest. That is short of the ring's
        // last id, so no old row is overwritten and id k + 1 stays the expected id of row k.
        while (p.state() != QProcess::NotRunning && id < 65000) {
            ++id;
            t = t.addSecs(1);
            std::array<float, 8> v{};
            for (int c = 0; c < 8; ++c)
                v[size_t(c)] = TrendDbFile::valueOf(id, c);
            QVERIFY(writer.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), v));
            QVERIFY(writer.writeVoid(id, t.date().month()));
            // QProcess learns of the child's end through the event loop. Without this call state()
            // would stay at running, and the loop would go on to its limit.
            QCoreApplication::processEvents();
        }
        // waitForFinished returns false for a process that has already ended, so it may be asked
        // only while the child still runs.
        if (p.state() != QProcess::NotRunning)
            QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(id > 60000); // the writer really ran while the export read
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = dataLines(f.readAll());
        // The export may or may not include samples stored while it ran, so only bounds can be
        // given: the 60 000 rows that were there at the start, and the last id written.
        QVERIFY(lines.size() >= 60000);
        QVERIFY(lines.size() <= id);
        for (int k = 0; k < lines.size(); ++k) {
            const QList<QByteArray> fields = lines[k].split(',');
            QCOMPARE(fields.size(), 10);
            QCOMPARE(fields[1].toInt(), k + 1); // every row once, in order, none torn
            // The last field is the last one written in a line, so comparing it as well shows that
            // the row is complete.
            QCOMPARE(fields[9], shortestFloat(TrendDbFile::valueOf(k + 1, 7)));
        }
    }

    void badArgumentsFailCleanly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Arguments that are refused end with exit code 2, a database that cannot be found with 1.
        // The message column holds only a part of the text.
        QTest::newRow("bad date") << QStringList{"--export-csv", "-", "--from", "2024-13-01 00:00:00"} << 2
                                  << "bad --from";
        QTest::newRow("date with a short day")
            << QStringList{"--export-csv", "-", "--to", "2024-01-1"} << 2 << "bad --to";
        QTest::newRow("date with a time without seconds")
            << QStringList{"--export-csv", "-", "--from", "2024-01-01 10:00"} << 2 << "bad --from";
        // Here the dates stand without a time, in the row after with one; both forms must reach
        // the check of the order.
        QTest::newRow("a day later than a date")
            << QStringList{"--export-csv", "-", "--from", "2024-01-02", "--to", "2024-01-01"} << 2 << "later";
        QTest::newRow("from after to") << QStringList{"--export-csv",        "-",    "--from",
                                                      "2024-01-02 00:00:00", "--to", "2024-01-01 00:00:00"}
                                       << 2 << "later";
        QTest::newRow("from without export") << QStringList{"--from", "2024-01-02 00:00:00"} << 2 << "--export-csv";
        QTest::newRow("missing database")
            << QStringList{"--export-csv", "-", "--database", "/nonexistent/x.db"} << 1 << "no sample database";
    }
    void badArgumentsFailCleanly()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = runProgram(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The message is a single line: after the trim no line break may be left in it.
        QCOMPARE(r.err.trimmed().count(u'\n'), 0);
        // Standard output is the export's target in most of these rows, so a refusal must not
        // leave even a header there.
        QVERIFY(r.out.isEmpty());
    }

    void failureLeavesNoHalfWrittenFile()
    {
        QTemporaryDir dir;
        const QString foreign = dir.filePath(QStringLiteral("foreign.db"));
        QVERIFY(writeRandomFile(foreign, 4096, 7));
        const QByteArray before = fileDigest(foreign);
        const QString target = dir.filePath(QStringLiteral("old.csv"));
        {
            // The inner block closes the file, and so writes its buffer out, before the program is
            // started on the same path.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("previous export\n");
        }
        Run r = runProgram({QStringLiteral("--export-csv"), target, QStringLiteral("--database"), foreign});
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.err.contains(QStringLiteral("not a sample database")));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The target keeps its old contents, so a failed export must neither empty nor replace it
        // before its source has proved usable.
        QCOMPARE(f.readAll(), QByteArray("previous export\n"));
        QCOMPARE(fileDigest(foreign), before);                       // the foreign file is not touched
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind

        // The second half turns the case round: the database is good and the target's folder does
        // not exist, so the failure has to come from writing.
        TrendDbFile db;
        QVERIFY(db.fillHistory(10, 10, QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))));
        r = runProgram({QStringLiteral("--export-csv"), dir.filePath(QStringLiteral("no/such/folder/x.csv")),
                        QStringLiteral("--database"), db.path()});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QStringLiteral("cannot write")), qPrintable(r.err));
    }
};

// Runs the tests with a QCoreApplication and no GUI, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
