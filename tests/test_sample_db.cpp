// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/clock.h"
#include "fixtures/db_fixtures.h"
#include "headless/options.h"
#include "logging/sample_db.h"

using Health = SampleDb::Health;
// Lets Health travel through the QVariant columns of the test tables, as addColumn<Health> and
// QFETCH need.
Q_DECLARE_METATYPE(Health)

namespace {

// Takes the first column of each row, the sample id, in the order of the rows. An empty row would
// give 0.
QList<int> idsOf(const QList<QVariantList>& rows)
{
    QList<int> ids;
    for (const QVariantList& r : rows)
        ids << r.value(0).toInt();
    return ids;
}

// Both ends belong to the list: range(60, 300) has 241 ids. It is empty when from is greater than
// to.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

// The moment of sample number k of a run that started at noon on 1 July 2024.
std::pair<double, double> momentOf(int k)
{
    // Sample 0 falls at 43200 seconds, which is day fraction 0.5.
    const int seconds = 12 * 3600 + k;
    // The first division is between integers on purpose: it yields whole days, so the date moves
    // on only at midnight. k = 43200 makes seconds 86400 and gives date 45475 with time 0. The
    // second division is in double and gives the fraction of the day.
    return {45474.0 + seconds / 86400, (seconds % 86400) / 86400.0};
}

} // namespace

// Exercises SampleDb on real files: it opens, stores and reads through the class, and prepares or
// checks the same files from outside with rawExec, rawQuery, fileDigest and the sqlite3 program.
// The fake clock is installed for the whole run. Tests that share dir_ use a file name of their
// own, because files stay there until the end; the others make a temporary folder. Where a file
// must be changed from outside, an inner block first closes the SampleDb that made it.
class TestSampleDb : public QObject {
    Q_OBJECT
    FakeClock clock_{QDateTime(QDate(2024, 7, 15), QTime(9, 30, 0))};
    // One folder for the whole run. Two tests using the same file name would see each other's
    // rows.
    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    // SQLite folds the -wal file into the database and deletes it when the last connection closes.
    // If the visiting program took itself for the last one, the connections here would go on
    // writing to a deleted log and those rows would be lost.
    void anotherProgramNeverLosesTheWritesOfTwoConnectionsHere()
    {
        // The window's and the logger's connections (or the logger's and the
        // publisher's) in one process, and another program that reads the
        // file and goes: what is stored after it left is still in the file.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.db"));
        SampleDb writer(QStringLiteral("writer"));
        QVERIFY(writer.open(path));
        SampleDb reader(QStringLiteral("reader"));
        QVERIFY(reader.open(path));
        QVERIFY(writer.storeSample(1, 45474.0, 0.5, valuesFor(1)));
        // Counts the rows in a process of its own, which opens the file and closes it again on
        // exit. It needs the sqlite3 command on the path. If that cannot start or takes longer
        // than 10 seconds, the text returned matches no count and the comparison fails.
        const auto countFromOutside = [&path] {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"), {path, QStringLiteral("SELECT count(*) FROM pv_data")});
            return sqlite.waitForFinished(10000) ? QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed()
                                                 : QStringLiteral("no answer");
        };
        QCOMPARE(countFromOutside(), QStringLiteral("1"));
        // The store that matters: it comes after the other program has closed the file once.
        QVERIFY(writer.storeSample(2, 45474.0, 0.6, valuesFor(2)));
        // The log must still be there under its name, or sample 2 went into a file that nobody
        // else can open.
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
        QCOMPARE(countFromOutside(), QStringLiteral("2"));
        QCOMPARE(reader.rowCount(), std::optional<int64_t>(2));
    }

    // Qt Test runs this before the other slots, wherever it stands in the class. The clock is
    // passed as a pointer to a member, so cleanupTestCase takes it back before the object goes.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        setAppClock(&clock_);
    }
    void cleanupTestCase() { setAppClock(nullptr); }

    void newFileIsCreatedWithTablesAndVoidRow()
    {
        const QString path = file(QStringLiteral("new.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        QCOMPARE(db.health(), Health::Ok);
        QVERIFY(db.healthText().isEmpty());
        const auto v = db.readVoid();
        QVERIFY(v.has_value());
        // A new file starts with last id 0. The first two fields both hold the id; the third is
        // the second argument of writeVoid.
        QCOMPARE(*v, (std::array<int32_t, 3>{0, 0, 7}));
        QCOMPARE(db.rowCount(), std::optional<int64_t>(0));

        // WAL mode is recorded in the file itself, so another connection can read it back.
        QCOMPARE(rawQuery(path, QStringLiteral("PRAGMA journal_mode")).value(0).value(0).toString(),
                 QStringLiteral("wal"));
        // Eleven columns: id, date, time and eight values.
        QCOMPARE(rawQuery(path, QStringLiteral("PRAGMA table_info(pv_data)")).size(), 11);
        QCOMPARE(rawQuery(path, QStringLiteral("PRAGMA table_info(sl_void)")).size(), 3);
        QCOMPARE(rawQuery(path, QStringLiteral("SELECT count(*) FROM sl_void")).value(0).value(0).toInt(), 1);
        const auto indexes = rawQuery(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index'"));
        QCOMPARE(indexes.size(), 2);

        // Opening again adds nothing.
        db.close();
        // The second open finds the tables present and must not insert another sl_void row, which
        // the next count would show as 2.
        QVERIFY(db.open(path));
        QCOMPARE(rawQuery(path, QStringLiteral("SELECT count(*) FROM sl_void")).value(0).value(0).toInt(), 1);
    }

    void storeAppendsThenOverwritesFirstRowOfId()
    {
        const QString path = file(QStringLiteral("store.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        // An id that is not in the table yet is appended, so two new ids make two rows.
        QVERIFY(db.storeSample(1, 45474.0, 0.5, valuesFor(1)));
        QVERIFY(db.storeSample(2, 45474.0, 0.6, valuesFor(2)));
        QCOMPARE(db.rowCount(), std::optional<int64_t>(2));
        // A second row with id 1, as an old file might hold: only the first is overwritten.
        QVERIFY(rawExec(path, {QStringLiteral("INSERT INTO pv_data VALUES (1, 1.0, 0.1, 0,0,0,0,0,0,0,0)")}));
        // Id 1 now has two rows. The store must change the one with the lowest rowid and neither
        // add a third nor touch the second.
        QVERIFY(db.storeSample(1, 45475.0, 0.25, valuesFor(7)));
        const auto rows = rawQuery(path, QStringLiteral("SELECT * FROM pv_data WHERE w_id=1 ORDER BY rowid"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(1).toDouble(), 45475.0);
        QCOMPARE(rows[0].value(2).toDouble(), 0.25);
        // The eight values start at column 3, after id, date and time.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(rows[0].value(3 + i).toFloat(), valuesFor(7)[size_t(i)]);
        // The date 1.0 shows that the inserted duplicate was left as it was.
        QCOMPARE(rows[1].value(1).toDouble(), 1.0);

        QVERIFY(db.writeVoid(2, 7));
        QCOMPARE(db.readLastSampleId(), std::optional<int32_t>(2));
        // writeVoid puts the id into both leading fields, so writeVoid(2, 7) reads back as 2, 2,
        // 7.
        QCOMPARE(*db.readVoid(), (std::array<int32_t, 3>{2, 2, 7}));
    }

    void valuesComeBackAsStored()
    {
        const QString path = file(QStringLiteral("values.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        const float inf = std::numeric_limits<float>::infinity();
        // Values at the edges of float: negative zero, the largest finite number, the smallest
        // denormal, both infinities and a NaN, with ordinary numbers at the two ends.
        const std::array<float, 8> odd{
            1.1f, -0.0f, 3.4028235e38f, 1e-45f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 230.7f};
        QVERIFY(db.storeSample(5, 45474.0, 12345.0 / 86400.0, odd));
        QList<QVariantList> rows;
        QVERIFY(db.readWindow(5, 5, &rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].size(), 11);
        QCOMPARE(rows[0][2].toDouble(), 12345.0 / 86400.0);
        // A float widens to double without loss, so narrowing the stored double gives back the
        // same float. The loop stops before index 6, the NaN, which equals nothing and is checked
        // as a null field.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(float(rows[0][3 + i].toDouble()), odd[size_t(i)]);
        // The engine keeps no NaN: it comes back as a null field.
        QVERIFY(rows[0][9].isNull());
        // The value after the NaN proves that the null did not shift the columns behind it.
        QCOMPARE(float(rows[0][10].toDouble()), 230.7f);
    }

    // Ids run in a ring from 1 to 65500 and then start again at 1. A window is the given number of
    // ids ending at endId, counted backwards round that ring.
    void readWindow_data()
    {
        QTest::addColumn<QList<int>>("stored"); // ids in the order they were stored
        QTest::addColumn<int>("endId");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("plain, full") << range(1, 300) << 241 << 241 << range(1, 241);
        // 300 - 241 + 1 = 60 is the first id inside the window.
        QTest::newRow("plain, inner") << range(1, 300) << 300 << 241 << range(60, 300);
        // endId may lie beyond what is stored. Ids without a row are left out, not padded.
        QTest::newRow("plain, fewer rows than the window") << range(1, 50) << 241 << 241 << range(1, 50);
        // The ring came round: 65360..65500 are older than 1..100.
        QTest::newRow("across the end of the ring")
            << (range(65300, 65500) + range(1, 100)) << 100 << 241 << (range(65360, 65500) + range(1, 100));
        QTest::newRow("history window across the end")
            << (range(65000, 65500) + range(1, 300)) << 20 << 321 << (range(65200, 65500) + range(1, 20));
        // No rows is a successful read with an empty list, not a failure.
        QTest::newRow("empty file") << QList<int>() << 0 << 241 << QList<int>();
    }
    void readWindow()
    {
        QFETCH(QList<int>, stored);
        QFETCH(int, endId);
        QFETCH(int, size);
        QFETCH(QList<int>, expected);
        // The data tag goes into the name, so each case starts from a file without rows.
        const QString path = file(QStringLiteral("window-%1.db").arg(QTest::currentDataTag()));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        for (int k = 0; k < stored.size(); ++k) {
            // The moment follows the position in the list, not the id. That is what makes id 1
            // after the turn later than id 65500, as in a running logger.
            const auto [d, t] = momentOf(k);
            QVERIFY(db.storeSample(stored[k], d, t, valuesFor(stored[k])));
        }
        QList<QVariantList> rows;
        QVERIFY(db.readWindow(endId, size, &rows));
        QCOMPARE(idsOf(rows), expected);
        // Checks the first value against the id in the same row, so a row with the right id but
        // another sample's data would fail.
        for (const QVariantList& r : rows)
            QCOMPARE(r.value(3).toFloat(), valuesFor(r.value(0).toInt())[0]);
    }

    void windowIsInOrderOfDateThenTimeNotId()
    {
        const QString path = file(QStringLiteral("order.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        // Ids stored out of order; a later date beats an earlier time of day.
        QVERIFY(db.storeSample(3, 45474.0, 0.9, valuesFor(3)));
        QVERIFY(db.storeSample(1, 45475.0, 0.1, valuesFor(1)));
        QVERIFY(db.storeSample(2, 45474.0, 0.2, valuesFor(2)));
        QList<QVariantList> rows;
        QVERIFY(db.readWindow(3, 3, &rows));
        // 2 and 3 share date 45474 and follow their times 0.2 and 0.9. Id 1 has the smallest time,
        // 0.1, but comes last because its date is a day later. Sorting by id or by time alone
        // would give 1, 2, 3.
        QCOMPARE(idsOf(rows), (QList<int>{2, 3, 1}));
    }

    void columnsAreAddressedByPosition()
    {
        const QString path = file(QStringLiteral("names.db"));
        // Column names differ from the usual ones, there is a twelfth column, and the table names
        // are in another case, which SQLite ignores. Any statement that named a column would fail
        // here.
        QVERIFY(rawExec(path, {QStringLiteral("CREATE TABLE PV_DATA (a INTEGER, b REAL, c REAL, d1, d2, d3, d4, "
                                              "d5, d6, d7, d8, extra TEXT DEFAULT 'x')"),
                               QStringLiteral("CREATE TABLE Sl_Void (x INTEGER, y INTEGER, z INTEGER)"),
                               QStringLiteral("INSERT INTO Sl_Void VALUES (41, 41, 3)")}));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        QCOMPARE(db.health(), Health::Ok);
        QCOMPARE(db.readLastSampleId(), std::optional<int32_t>(41));
        QVERIFY(db.storeSample(42, 45474.0, 0.5, valuesFor(42)));
        // The same id again, so this takes the overwrite path, while the store before it took the
        // append path. Both have to work without column names.
        QVERIFY(db.storeSample(42, 45474.0, 0.75, valuesFor(43)));
        QVERIFY(db.writeVoid(42, 7));
        QList<QVariantList> rows;
        // The window of 241 ids ending at 42 reaches back over the start of the ring, yet id 42 is
        // the one row there is.
        QVERIFY(db.readWindow(42, 241, &rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].size(), 12);
        QCOMPARE(rows[0][2].toDouble(), 0.75);
        QCOMPARE(rows[0][10].toFloat(), valuesFor(43)[7]);
        // The extra column got its default when the row was appended, and the overwrite left it
        // alone.
        QCOMPARE(rows[0][11].toString(), QStringLiteral("x"));
        QCOMPARE(rawQuery(path, QStringLiteral("SELECT * FROM sl_void")).value(0), (QVariantList{42, 42, 7}));
    }

    void voidFieldsThatAreNoId_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected"); // -1: nothing
        // Reading does not hold the id to the ring: 70000 is above 65500 and still comes back.
        QTest::newRow("integer") << QStringLiteral("70000") << 70000;
        QTest::newRow("real rounds half to even") << QStringLiteral("12.5") << 12;
        QTest::newRow("null") << QStringLiteral("NULL") << -1;
        QTest::newRow("text") << QStringLiteral("'abc'") << -1;
        // Fits SQLite's 64-bit integer but not int32_t, whose largest value is 2147483647. It has
        // to give nothing rather than a cut-off number.
        QTest::newRow("too large") << QStringLiteral("9000000000") << -1;
    }
    void voidFieldsThatAreNoId()
    {
        QFETCH(QString, field);
        QFETCH(int, expected);
        const QString path = file(QStringLiteral("void-%1.db").arg(QTest::currentDataTag()));
        {
            // The inner block creates the tables and closes the file before the field is changed
            // from outside.
            SampleDb db(QStringLiteral("t"));
            QVERIFY(db.open(path));
        }
        // The field goes into the statement as SQL text, which is why the table rows carry NULL
        // bare and 'abc' with its quotes.
        QVERIFY(rawExec(path, {QStringLiteral("UPDATE sl_void SET last_id=%1").arg(field)}));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        const auto id = db.readLastSampleId();
        // Presence is compared first, so the value is read only when there is one.
        QCOMPARE(id.has_value(), expected != -1);
        if (id)
            QCOMPARE(*id, expected);
    }

    void missingVoidRowIsPutBack()
    {
        const QString path = file(QStringLiteral("norow.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        QVERIFY(rawExec(path, {QStringLiteral("DELETE FROM sl_void")}));
        QVERIFY(!db.readLastSampleId().has_value());
        // With no row to update, writeVoid has to insert one. An update alone would change
        // nothing, and the id would still be missing on the next read.
        QVERIFY(db.writeVoid(9, 7));
        QCOMPARE(db.readLastSampleId(), std::optional<int32_t>(9));
        // Exactly one row: the insert must not be repeated on top of a row that exists.
        QCOMPARE(rawQuery(path, QStringLiteral("SELECT count(*) FROM sl_void")).value(0).value(0).toInt(), 1);
    }

    void twoConnectionsOnOneFile()
    {
        const QString path = file(QStringLiteral("two.db"));
        SampleDb main(QStringLiteral("main"));
        SampleDb logger(QStringLiteral("logger"));
        QVERIFY(main.open(path));
        QVERIFY(logger.open(path));
        QCOMPARE(main.readLastSampleId(), std::optional<int32_t>(0));
        for (int id = 1; id <= 300; ++id) {
            const auto [d, t] = momentOf(id);
            QVERIFY(logger.storeSample(id, d, t, valuesFor(id)));
            QVERIFY(logger.writeVoid(id, 7));
            // What the logger wrote is seen by the main window's next statement.
            QCOMPARE(main.readLastSampleId(), std::optional<int32_t>(id));
            if (id % 50 == 0) {
                QList<QVariantList> rows;
                QVERIFY(main.readWindow(id, 241, &rows));
                // Up to id 200 the window holds all rows so far; at 250 and 300 it is full with
                // 241.
                QCOMPARE(rows.size(), std::min(id, 241));
                QCOMPARE(rows.last().value(0).toInt(), id);
            }
        }
        QCOMPARE(main.health(), Health::Ok);
        QCOMPARE(logger.health(), Health::Ok);
    }

    // Files that are not ours, or not usable, are reported and left byte for byte as they were.
    void filesThatAreLeftAlone_data()
    {
        // kind selects how the file is prepared, health and text are what open() must report.
        // Bytes that are no database and a damaged database share Corrupt and differ in the text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Health>("health");
        QTest::addColumn<QString>("text");
        QTest::newRow("random bytes") << QStringLiteral("random") << Health::Corrupt
                                      << QStringLiteral("不是数据库文件：f.db（未改动）");
        QTest::newRow("a few bytes") << QStringLiteral("short") << Health::Corrupt
                                     << QStringLiteral("不是数据库文件：f.db（未改动）");
        QTest::newRow("another database")
            << QStringLiteral("foreign") << Health::NotSampleDb << QStringLiteral("不是样本数据库：f.db（未改动）");
        QTest::newRow("sample table of another shape")
            << QStringLiteral("narrow") << Health::NotSampleDb << QStringLiteral("不是样本数据库：f.db（未改动）");
        QTest::newRow("damaged database")
            << QStringLiteral("damaged") << Health::Corrupt << QStringLiteral("数据库损坏：f.db（未改动）");
    }
    void filesThatAreLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(Health, health);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.db"));
        if (kind == QLatin1String("random")) {
            QVERIFY(writeRandomFile(path, 8192, 7));
        } else if (kind == QLatin1String("short")) {
            QVERIFY(writeRandomFile(path, 5, 9));
        } else if (kind == QLatin1String("foreign")) {
            QVERIFY(rawExec(path, {QStringLiteral("CREATE TABLE customers (name TEXT)"),
                                   QStringLiteral("INSERT INTO customers VALUES ('a')")}));
        } else if (kind == QLatin1String("narrow")) {
            // The table name is right but it has two columns, so the check has to look at the
            // shape and not just the name.
            QVERIFY(rawExec(path, {QStringLiteral("CREATE TABLE pv_data (w_id INTEGER, w_date REAL)")}));
        } else if (kind == QLatin1String("damaged")) {
            {
                SampleDb db(QStringLiteral("t"));
                QVERIFY(db.open(path));
                // 2000 rows make the file several pages long, so there is something to damage
                // after the first page.
                for (int id = 1; id <= 2000; ++id)
                    QVERIFY(db.storeSample(id, 45474.0, id / 86400.0, valuesFor(id)));
            }
            // Keep the header, overwrite the pages after the first with noise.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Looked at after the SampleDb has gone: SQLite moves the log into the main file when
            // the last connection closes, and the size shows that the rows arrived there.
            QVERIFY(f.size() > 16384);
            // A fixed seed gives the same noise on each run.
            QRandomGenerator gen(3);
            QByteArray noise(int(f.size()) - 4096, '\0');
            for (char& c : noise)
                c = char(gen.bounded(256));
            // The first 4096 bytes stay, so the file still looks like a database from its header
            // and the damage shows only when the later pages are read.
            f.seek(4096);
            f.write(noise);
        }
        // Taken once the file is fully prepared; the QFile above was closed at the end of its
        // block, which flushed the noise.
        const QByteArray before = fileDigest(path);
        QVERIFY(!before.isEmpty());
        SampleDb db(QStringLiteral("t"));
        QVERIFY(!db.open(path));
        QVERIFY(!db.isOpen());
        QCOMPARE(db.health(), health);
        QCOMPARE(db.healthText(), text);
        // After a failed open, stores, void writes and reads must all report failure and still
        // leave the file alone.
        QVERIFY(!db.storeSample(1, 1.0, 0.0, valuesFor(1)));
        QVERIFY(!db.writeVoid(1, 1));
        QList<QVariantList> rows;
        QVERIFY(!db.readWindow(1, 241, &rows));
        db.close();
        // Compared after close(), so a change made while closing would show too.
        QCOMPARE(fileDigest(path), before);
        // For bytes that are no database at all, not even SQLite's companion files may appear
        // beside them.
        if (kind == QLatin1String("random") || kind == QLatin1String("short")) {
            QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
            QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        }
    }

    void filesThatAreMadeUsable_data()
    {
        // Each kind lacks one or both tables. Opening adds what is missing and keeps the rows
        // already there.
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("database without tables") << QStringLiteral("bare");
        QTest::newRow("only pv_data") << QStringLiteral("samples");
        QTest::newRow("only sl_void") << QStringLiteral("void");
    }
    void filesThatAreMadeUsable()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.db"));
        if (kind == QLatin1String("empty")) {
            QFile f(path);
            // Opening for writing creates the file with zero bytes, which SQLite takes as an empty
            // database.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("bare")) {
            // Setting user_version makes SQLite write a header, which gives a real database file
            // without any table.
            QVERIFY(rawExec(path, {QStringLiteral("PRAGMA user_version=3")}));
        } else if (kind == QLatin1String("samples")) {
            QVERIFY(rawExec(path, {QStringLiteral("CREATE TABLE pv_data (a,b,c,d,e,f,g,h,i,j,k)"),
                                   QStringLiteral("INSERT INTO pv_data VALUES (5,1,0.5,1,2,3,4,5,6,7,8)")}));
        } else {
            QVERIFY(rawExec(path, {QStringLiteral("CREATE TABLE sl_void (a,b,c)"),
                                   QStringLiteral("INSERT INTO sl_void VALUES (88, 88, 2)")}));
        }
        SampleDb db(QStringLiteral("t"));
        QVERIFY(db.open(path));
        QCOMPARE(db.health(), Health::Ok);
        // An existing sl_void row keeps its 88. The samples case reads 0 although pv_data holds id
        // 5: the new row starts at 0 and is not worked out from the samples.
        QCOMPARE(db.readLastSampleId(), std::optional<int32_t>(kind == QLatin1String("void") ? 88 : 0));
        QCOMPARE(db.rowCount(), std::optional<int64_t>(kind == QLatin1String("samples") ? 1 : 0));
        QVERIFY(db.storeSample(1, 1.0, 0.0, valuesFor(1)));
    }

    void missingFolderIsReportedNotMade()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nowhere/sub/f.db"));
        SampleDb db(QStringLiteral("t"));
        QVERIFY(!db.open(path));
        QCOMPARE(db.health(), Health::CannotOpen);
        QCOMPARE(db.healthText(), QStringLiteral("数据库无法打开：%1（文件夹不存在）").arg(path));
        // The topmost missing folder is checked, so creating even part of the path would be
        // noticed.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
        QVERIFY(!db.readLastSampleId().has_value());
    }

    void defaultFileGetsItsFolder()
    {
        QTemporaryDir home;
        // Whether the variable was set is kept apart from its value, because qgetenv returns an
        // empty array both for an unset variable and for one set to nothing.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // Points the default path into a temporary folder, so the test stays out of the user's
        // real data.
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        QCoreApplication::setApplicationName(QStringLiteral("vx7310"));
        const QString path = defaultDatabasePath();
        QVERIFY(path.startsWith(home.path()));
        // Asking for the path must not create the folder; that is left to open().
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
        // Marks this path as the program's own file. That is the difference from the missing
        // folder above, which open() reports and does not create.
        SampleDb::setOwnFile(path);
        {
            // The inner block closes the database before the own file and the environment are put
            // back.
            SampleDb db(QStringLiteral("t"));
            QVERIFY(db.open(path));
            QCOMPARE(db.health(), Health::Ok);
        }
        QVERIFY(QFileInfo::exists(path));
        SampleDb::setOwnFile(QString());
        if (wasSet)
            qputenv("XDG_DATA_HOME", saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    void folderAsFileIsReported()
    {
        QTemporaryDir dir;
        SampleDb db(QStringLiteral("t"));
        // The path exists but is a folder, so it is reported as CannotOpen and not as Corrupt.
        QVERIFY(!db.open(dir.path()));
        QCOMPARE(db.health(), Health::CannotOpen);
    }

    void readOnlyFileIsReadButNotWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.db"));
        {
            // Stores one sample while the file can still be written, and closes it so that the row
            // is in the main file before the permissions change.
            SampleDb db(QStringLiteral("t"));
            QVERIFY(db.open(path));
            QVERIFY(db.storeSample(1, 45474.0, 0.5, valuesFor(1)));
            QVERIFY(db.writeVoid(1, 7));
        }
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup));
        const QByteArray before = fileDigest(path);
        SampleDb db(QStringLiteral("t"));
        // Opening succeeds here: read-only is a state in which reads work and writes are refused,
        // unlike the failures above, where isOpen() is false.
        QVERIFY(db.open(path));
        QCOMPARE(db.health(), Health::ReadOnly);
        QVERIFY(db.isReadOnly());
        QCOMPARE(db.healthText(), QStringLiteral("数据库只读：样本未保存"));
        QCOMPARE(db.readLastSampleId(), std::optional<int32_t>(1));
        QList<QVariantList> rows;
        QVERIFY(db.readWindow(1, 241, &rows));
        QCOMPARE(rows.size(), 1);
        // A refused write returns false and must not turn the health into another state, which is
        // checked two lines further on.
        QVERIFY(!db.storeSample(2, 45474.0, 0.6, valuesFor(2)));
        QVERIFY(!db.writeVoid(2, 7));
        QCOMPARE(db.health(), Health::ReadOnly);
        db.close();
        QCOMPARE(fileDigest(path), before);
        // Gives the owner write access again before the temporary folder is removed.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// Nothing here uses widgets, so a plain QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestSampleDb)
#include "test_sample_db.moc"
