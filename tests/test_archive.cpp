// SPDX-License-Identifier: MIT
// The energy archive: a ring seeded with known samples (a lap of the ring, a
// gap, seconds without values, a cleared register, the two days of 2026 on
// which Berlin's clock changes) folded and checked against figures worked out
// here; folds cut anywhere and a copied ring give the same rows; the report
// program and /api/archive give the same rows; the loggers fold by themselves.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>

#include "core/language.h"
#include "core/numtext.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/http_client.h"
#include "fixtures/meter_process.h"
#include "logging/archive_keeper.h"
#include "logging/energy_archive.h"
#include "logging/sample_db.h"
#include "station/line_board.h"
#include "web/http_server.h"

namespace {

// One sample as the test writes it: its moment in UTC and its values (none:
// a second without a reading, stored as NULLs).
struct Seed {
    int64_t utc = 0;
    std::optional<std::array<float, 8>> values;
};

// A Berlin wall-clock time with the offset it is meant with (+1 or +2), in UTC.
int64_t berlin(int y, int m, int d, int hh, int mm, int offsetHours)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::OffsetFromUTC, offsetHours * 3600).toSecsSinceEpoch();
}

// Stores the samples under the ids after `lastId` (coming round after
// 65500), as the logger does: the row and the pointer, with the local moment.
int32_t storeSamples(const QString& ring, int32_t lastId, const std::vector<Seed>& seeds)
{
    SampleDb db(QStringLiteral("seed"));
    if (!db.open(ring))
        return -1;
    db.beginWrite();
    int32_t id = lastId;
    for (const Seed& s : seeds) {
        id = id >= SampleDb::kRingSize ? 1 : id + 1;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(s.utc);
        std::array<float, 8> v;
        v.fill(std::numeric_limits<float>::quiet_NaN());
        if (s.values)
            v = *s.values;
        if (!db.storeSample(id, dateSerial(local.date()), dayFraction(local.time()), v))
            return -1;
    }
    db.writeVoid(id, 1);
    db.commitWrite();
    return id;
}

// The values of second k of a stretch: energy 1 counts up, and is cleared at
// the second `clearAt` (from then on it counts up from zero).
std::array<float, 8> valuesAt(int k, int clearAt)
{
    const float voltage = 220.0f + float(k % 17) * 0.5f;
    const float current = 5.0f + float(k % 5) * 0.25f;
    const float energy1 = k < clearAt ? 1000.0f + float(k) * 0.01f : float(k - clearAt) * 0.002f;
    return {voltage,
            current,
            voltage * current,
            energy1,
            50.0f + float(k) * 0.0005f,
            4.0f + float(k % 16),
            20.0f - float(k % 16),
            float(k)};
}

// What an hour (or a day) holds, worked out plainly from the seeds.
struct Expected {
    int64_t samples = 0, seconds = 0;
    double vMin = 0, vMax = 0, vSum = 0;
    double pSum = 0;
    double e1First = 0, e1Last = 0, e1Used = 0;
    int64_t e1Resets = 0;
    double e2Used = 0;
    bool any = false;
    void add(const Seed& s)
    {
        ++samples;
        if (!s.values)
            return;
        const auto& v = *s.values;
        const double voltage = v[0], energy1 = v[3], energy2 = v[4];
        if (!any) {
            vMin = vMax = voltage;
            e1First = energy1;
        } else {
            vMin = std::min(vMin, voltage);
            vMax = std::max(vMax, voltage);
            if (energy1 < e1Last) {
                ++e1Resets;
                e1Used += energy1;
            } else {
                e1Used += energy1 - e1Last;
            }
            e2Used += energy2 - prevEnergy2;
        }
        prevEnergy2 = energy2;
        e1Last = energy1;
        vSum += voltage;
        pSum += double(v[2]);
        ++seconds;
        any = true;
    }
    double prevEnergy2 = 0;
};

bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// The two stretches: around the clock going forward (29 March 2026, a day of
// 23 hours) and going back (25 October 2026, 25 hours).
std::vector<Seed> springStretch()
{
    std::vector<Seed> out;
    const int64_t from = berlin(2026, 3, 29, 0, 30, 1); // 00:30 CET
    for (int k = 0; k < 9000; ++k)                      // to 04:00 CEST
        out.push_back({from + k, valuesAt(k, std::numeric_limits<int>::max())});
    return out;
}
// From 01:30 CEST through both 02:00 hours to 03:30 CET; ten minutes without
// samples (the logger was off), five minutes without values (the meter was
// silent) and energy 1 cleared in the second 02:00 hour.
std::vector<Seed> autumnStretch()
{
    std::vector<Seed> out;
    const int64_t from = berlin(2026, 10, 25, 1, 30, 2);
    const int64_t gapFrom = berlin(2026, 10, 25, 2, 10, 2), gapTo = berlin(2026, 10, 25, 2, 20, 2);
    const int64_t silentFrom = berlin(2026, 10, 25, 2, 40, 1), silentTo = berlin(2026, 10, 25, 2, 45, 1);
    const int clearAt = int(berlin(2026, 10, 25, 2, 20, 1) - from);
    for (int k = 0; k < 10800; ++k) {
        const int64_t t = from + k;
        if (t >= gapFrom && t < gapTo)
            continue;
        Seed s{t, valuesAt(k, clearAt)};
        if (t >= silentFrom && t < silentTo)
            s.values.reset();
        out.push_back(s);
    }
    return out;
}

// The rows of a table of the archive, as stored.
QList<QVariantList> tableOf(const QString& archive, const QString& table, int64_t from = 0)
{
    return rawQuery(archive, QStringLiteral("SELECT * FROM %1 WHERE start >= %2 ORDER BY start").arg(table).arg(from));
}

// A column of a row of `hours` by name.
QVariant field(const QString& archive, int64_t start, const QString& column)
{
    const auto rows = rawQuery(archive, QStringLiteral("SELECT %1 FROM hours WHERE start = %2").arg(column).arg(start));
    return rows.isEmpty() ? QVariant(QStringLiteral("no row")) : rows.first().value(0);
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QStringList lines;
};
Run runProgram(const QStringList& arguments, const QString& language = {})
{
    QProcess p;
    if (!language.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANGUAGE"), language);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(VX7310_BIN_DIR "/vx7310"), arguments);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    for (const QByteArray& line : p.readAllStandardError().split('\n'))
        if (!line.trimmed().isEmpty())
            r.lines << QString::fromLocal8Bit(line);
    return r;
}

// A CSV's rows after its header.
QByteArray rowsOf(const QByteArray& csv)
{
    const qsizetype end = csv.indexOf("\r\n");
    return end < 0 ? QByteArray() : csv.mid(end + 2);
}

// The body of a 200 answer, or "STATUS: body" ("no answer"; "chunked" for an
// answer in chunks, which an archive's sizes never need).
QByteArray archiveGet(int port, const QByteArray& target, const QByteArray& headers = {})
{
    const HttpReply r = httpGet(port, target, headers);
    if (r.status == 0)
        return "no answer";
    if (r.header("Transfer-Encoding").toLower() == "chunked")
        return "chunked";
    return r.status == 200 ? r.body : QByteArray::number(r.status) + ": " + r.body;
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString ring_, archive_;
    std::vector<Seed> spring_, autumn_;

private slots:
    // The seeded ring, folded in four cuts (one in the middle of the hour the
    // clock shows twice), before every check below.
    void initTestCase()
    {
        QCOMPARE(QDateTime::fromSecsSinceEpoch(berlin(2026, 10, 25, 2, 30, 1)).offsetFromUtc(), 3600);
        ring_ = dir_.filePath(QStringLiteral("panel.db"));
        archive_ = dir_.filePath(QStringLiteral("panel.archive.db"));
        QCOMPARE(archivePathFor(ring_), archive_);
        spring_ = springStretch();
        autumn_ = autumnStretch();
        // An older lap first: ids 1..65000 two days before, folded.
        std::vector<Seed> older;
        const int64_t from = berlin(2026, 3, 27, 0, 0, 1);
        for (int k = 0; k < 65000; ++k)
            older.push_back({from + k, valuesAt(k, std::numeric_limits<int>::max())});
        int32_t id = storeSamples(ring_, 0, older);
        QCOMPARE(id, 65000);
        FoldResult r;
        QString why;
        QVERIFY2(foldArchive(ring_, archive_, &r, &why), qPrintable(why));
        QCOMPARE(r.folded, 65000);
        // Spring comes round the ring, over the oldest rows in place.
        id = storeSamples(ring_, id, spring_);
        QCOMPARE(id, 8500);
        QVERIFY2(foldArchive(ring_, archive_, &r, &why), qPrintable(why));
        QCOMPARE(r.folded, qint64(spring_.size()));
        // Autumn in two parts, cut inside the second 02:00 hour.
        const auto cut = std::find_if(autumn_.begin(), autumn_.end(),
                                      [](const Seed& s) { return s.utc >= berlin(2026, 10, 25, 2, 30, 1); });
        id = storeSamples(ring_, id, std::vector<Seed>(autumn_.begin(), cut));
        QVERIFY2(foldArchive(ring_, archive_, &r, &why), qPrintable(why));
        id = storeSamples(ring_, id, std::vector<Seed>(cut, autumn_.end()));
        QVERIFY2(foldArchive(ring_, archive_, &r, &why), qPrintable(why));
        QCOMPARE(r.folded, qint64(autumn_.end() - cut));
        QVERIFY2(foldArchive(ring_, archive_, &r, &why), qPrintable(why));
        QCOMPARE(r.folded, 0);
        QCOMPARE(r.walked, 0);
    }

    // Each hour against the figures worked out from the seeds.
    void hoursHoldTheSeededFigures()
    {
        std::map<int64_t, Expected> hours;
        for (const auto* stretch : {&spring_, &autumn_})
            for (const Seed& s : *stretch)
                hours[s.utc - s.utc % 3600].add(s); // Berlin's hours are UTC's
        QCOMPARE(hours.size(), size_t(3 + 4));      // spring: 00, 01, 03 (not 04); autumn: 01, 02, 02, 03
        for (const auto& [start, e] : hours) {
            const QString at = QDateTime::fromSecsSinceEpoch(start).toString(Qt::ISODateWithMs);
            QCOMPARE(field(archive_, start, QStringLiteral("samples")).toLongLong(), e.samples);
            QCOMPARE(field(archive_, start, QStringLiteral("seconds")).toLongLong(), e.seconds);
            QCOMPARE(field(archive_, start, QStringLiteral("utc_offset")).toInt(),
                     QDateTime::fromSecsSinceEpoch(start).offsetFromUtc());
            QCOMPARE(field(archive_, start, QStringLiteral("voltage_min")).toDouble(), e.vMin);
            QCOMPARE(field(archive_, start, QStringLiteral("voltage_max")).toDouble(), e.vMax);
            QVERIFY2(
                near(field(archive_, start, QStringLiteral("voltage_mean")).toDouble(), e.vSum / double(e.seconds)),
                qPrintable(at));
            QVERIFY2(near(field(archive_, start, QStringLiteral("power_mean")).toDouble(), e.pSum / double(e.seconds)),
                     qPrintable(at));
            QCOMPARE(field(archive_, start, QStringLiteral("energy1_first")).toDouble(), e.e1First);
            QCOMPARE(field(archive_, start, QStringLiteral("energy1_last")).toDouble(), e.e1Last);
            QVERIFY2(near(field(archive_, start, QStringLiteral("energy1_used")).toDouble(), e.e1Used), qPrintable(at));
            QCOMPARE(field(archive_, start, QStringLiteral("energy1_resets")).toLongLong(), e.e1Resets);
            QVERIFY2(near(field(archive_, start, QStringLiteral("energy2_used")).toDouble(), e.e2Used), qPrintable(at));
            // The ring holds no frequency: never measured, never 0.
            QVERIFY(field(archive_, start, QStringLiteral("frequency_mean")).isNull());
            QCOMPARE(field(archive_, start, QStringLiteral("frequency_seconds")).toInt(), 0);
        }
        // The hour with the cleared register says so once.
        QCOMPARE(field(archive_, berlin(2026, 10, 25, 2, 0, 1), QStringLiteral("energy1_resets")).toInt(), 1);
        QCOMPARE(field(archive_, berlin(2026, 10, 25, 2, 0, 2), QStringLiteral("energy1_resets")).toInt(), 0);
    }

    // Minutes: none for the ten minutes without samples, NULLs for the
    // minutes without values, and none older than 90 days before the newest.
    void minutesKeepGapsAndNinetyDays()
    {
        const auto minutes = tableOf(archive_, QStringLiteral("minutes"));
        QCOMPARE(minutes.size(), 180 - 10);
        QVERIFY(minutes.first().value(0).toLongLong() >= berlin(2026, 10, 25, 1, 30, 2));
        const auto silent = rawQuery(
            archive_, QStringLiteral("SELECT samples, seconds, voltage_min, voltage_mean, energy1_first FROM minutes "
                                     "WHERE start = %1")
                          .arg(berlin(2026, 10, 25, 2, 41, 1)));
        QCOMPARE(silent.size(), 1);
        QCOMPARE(silent.first().value(0).toInt(), 60);
        QCOMPARE(silent.first().value(1).toInt(), 0);
        for (int i = 2; i < 5; ++i)
            QVERIFY(silent.first().value(i).isNull());
        QVERIFY(rawQuery(archive_,
                         QStringLiteral("SELECT 1 FROM minutes WHERE start = %1").arg(berlin(2026, 10, 25, 2, 15, 2)))
                    .isEmpty());
        // A minute's figures add up to its hour's.
        const auto sums = rawQuery(archive_, QStringLiteral("SELECT sum(seconds), max(voltage_max) FROM minutes WHERE "
                                                            "start >= %1 AND start < %2")
                                                 .arg(berlin(2026, 10, 25, 2, 0, 1))
                                                 .arg(berlin(2026, 10, 25, 3, 0, 1)));
        QCOMPARE(sums.first().value(0).toLongLong(),
                 field(archive_, berlin(2026, 10, 25, 2, 0, 1), QStringLiteral("seconds")).toLongLong());
    }

    // Folded again from a copy of the ring, at once, into a new archive: the
    // same rows, to the bit, for every hour the ring still holds whole.
    void aCopiedRingFoldsToTheSameRows()
    {
        const QString copy = dir_.filePath(QStringLiteral("copy.db"));
        QVERIFY(QFile::copy(ring_, copy)); // (the seeding's connection is closed: no WAL beside it)
        FoldResult r;
        QString why;
        QVERIFY2(foldArchive(copy, archivePathFor(copy), &r, &why), qPrintable(why));
        QCOMPARE(r.walked, 65500);
        const int64_t whole = berlin(2026, 3, 29, 0, 0, 1);
        QCOMPARE(tableOf(archivePathFor(copy), QStringLiteral("hours"), whole),
                 tableOf(archive_, QStringLiteral("hours"), whole));
        QCOMPARE(tableOf(archivePathFor(copy), QStringLiteral("minutes")),
                 tableOf(archive_, QStringLiteral("minutes")));
        QCOMPARE(rawQuery(archivePathFor(copy), QStringLiteral("SELECT ring_id, ring_moment, utc FROM fold_progress")),
                 rawQuery(archive_, QStringLiteral("SELECT ring_id, ring_moment, utc FROM fold_progress")));
        // Hours of the older lap that the ring lost are kept as folded then.
        QCOMPARE(field(archive_, berlin(2026, 3, 27, 0, 0, 1), QStringLiteral("seconds")).toInt(), 3600);
    }

    // The clock set back: seconds already folded are not folded twice.
    void aClockSetBackFoldsNothingTwice()
    {
        QTemporaryDir here;
        const QString ring = here.filePath(QStringLiteral("r.db"));
        const int64_t from = berlin(2026, 6, 1, 12, 0, 2);
        std::vector<Seed> first, back;
        for (int k = 0; k < 120; ++k)
            first.push_back({from + k, valuesAt(k, 1 << 30)});
        for (int k = 0; k < 120; ++k)
            back.push_back({from + 60 + k, valuesAt(k, 1 << 30)});
        const int32_t id = storeSamples(ring, 0, first);
        QString why;
        FoldResult r;
        QVERIFY2(foldArchive(ring, archivePathFor(ring), &r, &why), qPrintable(why));
        storeSamples(ring, id, back);
        QVERIFY2(foldArchive(ring, archivePathFor(ring), &r, &why), qPrintable(why));
        QCOMPARE(r.skipped, 60);
        QCOMPARE(r.folded, 60);
        QCOMPARE(rawQuery(archivePathFor(ring), QStringLiteral("SELECT sum(seconds), max(seconds) FROM minutes")),
                 (QList<QVariantList>{{180, 60}}));
    }

    // A ring whose samples lie ten minutes apart (208 days of them): each
    // hour has its six, however the fold holds and writes its rows, and the
    // minutes older than 90 days are gone.
    void aSparseRingFoldsWhole()
    {
        QTemporaryDir here;
        const QString ring = here.filePath(QStringLiteral("sparse.db"));
        const int64_t from = berlin(2026, 1, 5, 0, 0, 1);
        std::vector<Seed> seeds;
        for (int k = 0; k < 30000; ++k)
            seeds.push_back({from + int64_t(k) * 600, valuesAt(k, 1 << 30)});
        QCOMPARE(storeSamples(ring, 0, seeds), 30000);
        QString why;
        QVERIFY2(foldArchive(ring, archivePathFor(ring), nullptr, &why), qPrintable(why));
        QCOMPARE(rawQuery(archivePathFor(ring), QStringLiteral("SELECT count(*), min(samples), max(samples), "
                                                               "sum(samples) FROM hours")),
                 (QList<QVariantList>{{5000, 6, 6, 30000}}));
        const int64_t newest = seeds.back().utc;
        QCOMPARE(rawQuery(archivePathFor(ring),
                          QStringLiteral("SELECT count(*), min(start) >= %1 FROM minutes").arg(newest - 90 * 86400)),
                 (QList<QVariantList>{{90 * 144 + 1, 1}}));
    }

    // An archive that cannot be written is said once, and so is its recovery;
    // the next fold catches up on what the ring holds.
    void theKeeperSaysAFailureOnce()
    {
        QTemporaryDir here;
        const QString ring = here.filePath(QStringLiteral("k.db"));
        std::vector<Seed> seeds;
        for (int k = 0; k < 90; ++k)
            seeds.push_back({berlin(2026, 6, 1, 8, 0, 2) + k, valuesAt(k, 1 << 30)});
        storeSamples(ring, 0, seeds);
        ArchiveKeeper keeper(ring);
        QCOMPARE(keeper.archivePath(), here.filePath(QStringLiteral("k.archive.db")));
        QSignalSpy said(&keeper, &ArchiveKeeper::said);
        QVERIFY(QDir().mkdir(keeper.archivePath())); // something else in its place
        // The window's words, in Chinese (the rest of this test speaks English).
        useLanguage(Language::Chinese, {QStringLiteral("logger")});
        QVERIFY(!keeper.archiveTick());
        QVERIFY(!keeper.archiveTick());
        QTRY_COMPARE(said.size(), 1);
        QVERIFY2(said[0][0].toString().startsWith(QStringLiteral("电能档案未更新：k.archive.db")),
                 qPrintable(said[0][0].toString()));
        QCOMPARE(said[0][1].value<StatusLevel>(), StatusLevel::Warning);
        QVERIFY(QDir().rmdir(keeper.archivePath()));
        QVERIFY(keeper.archiveTick());
        QTRY_COMPARE(said.size(), 2);
        useLanguage(Language::English, {QStringLiteral("logger")});
        QCOMPARE(said[1][0].toString(), QStringLiteral("电能档案恢复更新：k.archive.db"));
        QCOMPARE(rawQuery(keeper.archivePath(), QStringLiteral("SELECT sum(seconds) FROM hours")),
                 (QList<QVariantList>{{90}}));
        // Its thread folds at once when started, and stops when asked.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(keeper.archivePath() + QLatin1String(suffix));
        keeper.start();
        const auto folded = [&] {
            if (!QFileInfo::exists(keeper.archivePath()) ||
                rawQuery(keeper.archivePath(),
                         QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'fold_progress'"))
                    .isEmpty())
                return QVariant();
            return rawQuery(keeper.archivePath(), QStringLiteral("SELECT folded FROM fold_progress")).value(0).value(0);
        };
        QTRY_COMPARE(folded(), QVariant(qlonglong(90)));
        keeper.stop();

        // A stop while the fold waits for an archive another program holds
        // ends at once (the logger's stop is due within a second).
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("keeper-holder"));
        holder.setDatabaseName(keeper.archivePath());
        QVERIFY(holder.open());
        {
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM minutes WHERE start < 0")));
        }
        const auto descriptors = [&] {
            int n = 0;
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                n += fd.symLinkTarget() == QFileInfo(keeper.archivePath()).canonicalFilePath();
            return n;
        };
        const int held = descriptors();
        keeper.start();
        QTRY_VERIFY(descriptors() > held); // the fold has the file open and waits for it
        QElapsedTimer stopping;
        stopping.start();
        keeper.stop();
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(said.size(), 2); // a stop is nothing to say
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("keeper-holder"));
    }

    // Days of 23 and 25 hours are whole days; their hours are all there.
    void reportPeriodsFollowTheLocalClock_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("firstLength");
        QTest::newRow("25 hours") << int(ArchivePeriod::Hour) << QDate(2026, 10, 25) << QDate(2026, 10, 25) << 25
                                  << qint64(3600);
        QTest::newRow("23 hours") << int(ArchivePeriod::Hour) << QDate(2026, 3, 29) << QDate(2026, 3, 29) << 23
                                  << qint64(3600);
        QTest::newRow("day of 25 hours") << int(ArchivePeriod::Day) << QDate(2026, 10, 25) << QDate(2026, 10, 25) << 1
                                         << qint64(25 * 3600);
        QTest::newRow("day of 23 hours") << int(ArchivePeriod::Day) << QDate(2026, 3, 29) << QDate(2026, 3, 30) << 2
                                         << qint64(23 * 3600);
        QTest::newRow("October") << int(ArchivePeriod::Month) << QDate(2026, 10, 25) << QDate(2026, 10, 25) << 1
                                 << qint64(31 * 86400 + 3600);
        QTest::newRow("March to October")
            << int(ArchivePeriod::Month) << QDate(2026, 3, 1) << QDate(2026, 10, 31) << 8 << qint64(31 * 86400 - 3600);
    }
    void reportPeriodsFollowTheLocalClock()
    {
        QFETCH(int, period);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, rows);
        QFETCH(qint64, firstLength);
        std::vector<ArchivePeriodRow> out;
        QString why;
        QVERIFY2(readArchivePeriods(archive_, ArchivePeriod(period), from, to, &out, &why), qPrintable(why));
        QCOMPARE(int(out.size()), rows);
        QCOMPARE(out.front().end - out.front().start, firstLength);
        const int same = period == int(ArchivePeriod::Month) ? 8 : 10;
        QCOMPARE(archiveStartText(out.front()).left(same), from.toString(Qt::ISODate).toLatin1().left(same));
        for (size_t i = 1; i < out.size(); ++i)
            QCOMPARE(out[i].start, out[i - 1].end);
    }

    // The day's figures: every measured second of the day in order.
    void aDayAddsUpItsSeconds()
    {
        Expected day;
        for (const Seed& s : autumn_)
            day.add(s);
        std::vector<ArchivePeriodRow> out;
        QString why;
        QVERIFY(readArchivePeriods(archive_, ArchivePeriod::Day, QDate(2026, 10, 25), QDate(2026, 10, 25), &out, &why));
        QCOMPARE(out.size(), size_t(1));
        const ArchivePeriodRow& r = out.front();
        QCOMPARE(r.seconds, day.seconds);
        QCOMPARE(r.measuredShare(), double(day.seconds) / 90000.0);
        QVERIFY(near(*r.energyUsed[0], day.e1Used));
        QVERIFY(near(*r.energyUsed[1], day.e2Used));
        QCOMPARE(*r.min[0], day.vMin);
        QVERIFY(near(*r.mean[0], day.vSum / double(day.seconds)));
        QCOMPARE(archiveStartText(r), QByteArray("2026-10-25T00:00:00+02:00"));
        // A day without a measured second is a row of nothing.
        QVERIFY(readArchivePeriods(archive_, ArchivePeriod::Day, QDate(2026, 10, 26), QDate(2026, 10, 26), &out, &why));
        QCOMPARE(out.front().seconds, 0);
        QVERIFY(!out.front().energyUsed[0] && !out.front().mean[0]);
    }

    // The report program (through the launcher) writes what /api/archive
    // gives, as CSV and as JSON with the same keys.
    void reportAndApiAgree()
    {
        const Run hourly =
            runProgram({QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--database"), ring_,
                        QStringLiteral("--from"), QStringLiteral("2026-10-24"), QStringLiteral("--to"),
                        QStringLiteral("2026-10-25")});
        QVERIFY2(hourly.exitCode == 0, qPrintable(hourly.lines.join(u'\n')));
        const QList<QByteArray> lines = hourly.out.split('\n');
        QCOMPARE(lines.size(), 1 + 24 + 25 + 1);
        QVERIFY(hourly.out.contains("\r\n2026-10-25T02:00:00+02:00,") &&
                hourly.out.contains("\r\n2026-10-25T02:00:00+01:00,"));

        LineBoard board;
        MeterView view;
        view.name = QStringLiteral("panel");
        view.database = ring_;
        board.setMeters({view});
        WebSetup setup;
        setup.listen = {QStringLiteral("127.0.0.1"), 0};
        setup.csvHeader = [] { return QByteArray(); };
        setup.csvRows = [] { return [](QByteArray*, const StoredSample&) {}; };
        WebServer web(board, setup);
        QString why;
        QVERIFY2(web.start(&why), qPrintable(why));
        const int port = web.address().port;
        // The API's CSV is headed by its keys, the report by captions for
        // people: the rows are the same bytes.
        const QByteArray apiCsv =
            archiveGet(port, "/api/archive?meter=panel&period=hour&from=2026-10-24&to=2026-10-25");
        QCOMPARE(apiCsv.first(apiCsv.indexOf("\r\n") + 2), archiveCsvHeader());
        QCOMPARE(rowsOf(apiCsv), rowsOf(hourly.out));
        const QByteArray json = archiveGet(port, "/api/archive?meter=PANEL&period=hour&from=2026-10-24&to=2026-10-25",
                                           "Accept: application/json\r\n");
        const QJsonArray rows = QJsonDocument::fromJson(json).array();
        QCOMPARE(rows.size(), 49);
        const QList<QByteArray> keys = archiveCsvHeader().trimmed().split(',');
        for (int i = 0; i < rows.size(); ++i) {
            const QList<QByteArray> fields = lines[i + 1].trimmed().split(',');
            for (int k = 0; k < keys.size(); ++k) {
                const QJsonValue v = rows[i].toObject().value(QString::fromLatin1(keys[k]));
                const QByteArray text = v.isNull()     ? QByteArray()
                                        : v.isString() ? v.toString().toLatin1()
                                                       : QByteArray::number(v.toDouble(), 'g', 17);
                if (v.isDouble())
                    QCOMPARE(v.toDouble(), fields[k].toDouble());
                else
                    QCOMPARE(text, fields[k]);
            }
        }
        for (const char* period : {"daily", "monthly"}) {
            const Run r = runProgram({QStringLiteral("--report"), QLatin1String(period), QStringLiteral("--database"),
                                      ring_, QStringLiteral("--from"), QStringLiteral("2026-03-01")});
            QCOMPARE(r.exitCode, 0);
            const QByteArray apiPeriod = period == QByteArray("daily") ? "day" : "month";
            QCOMPARE(rowsOf(archiveGet(port, "/api/archive?meter=panel&period=" + apiPeriod + "&from=2026-03-01")),
                     rowsOf(r.out));
        }
        // What the API refuses, in one line.
        QVERIFY(archiveGet(port, "/api/archive?meter=panel&period=week").startsWith("400: period"));
        QVERIFY(archiveGet(port, "/api/archive?meter=panel&period=day&from=2026-13-01").startsWith("400: from"));
        QVERIFY(archiveGet(port, "/api/archive?meter=other&period=day").startsWith("404: "));
        QVERIFY(
            archiveGet(port, "/api/archive?meter=panel&period=hour&from=2020-01-01&to=2026-01-01").startsWith("400: "));
        web.stop();

        // --output writes the same bytes into a file.
        const QString file = dir_.filePath(QStringLiteral("report.csv"));
        const Run toFile =
            runProgram({QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--database"), archive_,
                        QStringLiteral("--from"), QStringLiteral("2026-10-24"), QStringLiteral("--to"),
                        QStringLiteral("2026-10-25"), QStringLiteral("--output"), file});
        QCOMPARE(toFile.exitCode, 0);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), hourly.out);
    }

    // The report's header is for people: captions with units, in the
    // process's language, one for each of the API's keys.
    void reportHeaderInEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("captions");
        QTest::newRow("English") << "en"
                                 << "start,measured share,energy 1 used (kWh),energy 2 used (kWh),voltage min (V),"
                                    "voltage mean (V),voltage max (V),current min (A),current mean (A),"
                                    "current max (A),power min (W),power mean (W),power max (W)";
        QTest::newRow("Chinese")
            << "zh_CN"
            << "开始,有值比例,电能1用量 (kWh),电能2用量 (kWh),电压最小 (V),电压平均 (V),电压最大 (V),"
               "电流最小 (A),电流平均 (A),电流最大 (A),功率最小 (W),功率平均 (W),功率最大 (W)";
    }
    void reportHeaderInEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, captions);
        const Run r = runProgram({QStringLiteral("--report"), QStringLiteral("daily"), QStringLiteral("--database"),
                                  ring_, QStringLiteral("--from"), QStringLiteral("2026-03-01")},
                                 language);
        QCOMPARE(r.exitCode, 0);
        const QByteArray header = r.out.first(r.out.indexOf("\r\n"));
        QVERIFY(header.startsWith("\xEF\xBB\xBF")); // as the export's, for a spreadsheet
        QCOMPARE(QString::fromUtf8(header.mid(3)), captions);
        QCOMPARE(header.count(','), archiveCsvHeader().count(','));
    }

    // Whatever is wrong, one line and an exit code that says so; no crash.
    void aReportThatCannotBeMadeSaysWhyInOneLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("bad date") << "panel.db" << QStringList{"--from", "2026-02-30"} << 2 << "not a date YYYY-MM-DD";
        QTest::newRow("from after to") << "panel.db" << QStringList{"--from", "2026-10-02", "--to", "2026-10-01"} << 2
                                       << "is after";
        QTest::newRow("missing file") << "nothing.db" << QStringList{} << 1 << "no such file";
        QTest::newRow("missing archive") << "nothing.archive.db" << QStringList{} << 1 << "no such file";
        QTest::newRow("not a database") << "random.db" << QStringList{} << 1 << "not a sample database";
        QTest::newRow("corrupt archive") << "broken.archive.db" << QStringList{} << 1 << "broken.archive.db";
        QTest::newRow("empty range") << "panel.db" << QStringList{"--from", "2027-01-01"} << 1 << "nothing measured";
        QTest::newRow("locked archive") << "held.db" << QStringList{} << 1 << "locked";
    }
    void aReportThatCannotBeMadeSaysWhyInOneLine()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, more);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QVERIFY(writeRandomFile(dir_.filePath(QStringLiteral("random.db")), 4096, 7));
        QVERIFY(writeRandomFile(dir_.filePath(QStringLiteral("broken.archive.db")), 4096, 8));
        QTemporaryDir here;
        QSqlDatabase holder;
        if (file == QLatin1String("held.db")) {
            // Another program holds the archive for itself.
            QVERIFY(QFile::copy(ring_, here.filePath(file)));
            QVERIFY(QFile::copy(archive_, here.filePath(QStringLiteral("held.archive.db"))));
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(here.filePath(QStringLiteral("held.archive.db")));
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM minutes WHERE start < 0")));
        }
        const QString path = file == QLatin1String("held.db") ? here.filePath(file) : dir_.filePath(file);
        const Run r = runProgram(
            QStringList{QStringLiteral("--report"), QStringLiteral("daily"), QStringLiteral("--database"), path} +
            more);
        if (holder.isOpen()) {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.lines.size(), 1);
        QVERIFY2(r.lines.first().contains(said), qPrintable(r.lines.first()));
    }

    // The loggers fold their rings themselves: at start what the ring holds,
    // then every minute what they stored; /api/archive serves it.
    void theLoggersFoldTheirRings_data()
    {
        QTest::addColumn<bool>("line");
        QTest::newRow("line form") << true;
        QTest::newRow("one-meter form") << false;
    }
    void theLoggersFoldTheirRings()
    {
        QFETCH(bool, line);
        MeterProcess meter;
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir here;
        const QString ring = here.filePath(QStringLiteral("a.db"));
        // Half an hour stored before, ending ten minutes ago.
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        std::vector<Seed> before;
        for (int k = 0; k < 1800; ++k)
            before.push_back({now - 2400 + k, valuesAt(k, 1 << 30)});
        QCOMPARE(storeSamples(ring, 0, before), 1800);
        HeadlessProcess logger;
        QStringList arguments = {QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--http"),
                                 QStringLiteral("127.0.0.1:0")};
        if (line) {
            logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("line.db")));
            arguments << QStringLiteral("--meter") << QStringLiteral("a=1");
        } else {
            arguments << QStringLiteral("--database") << ring;
        }
        logger.start(arguments);
        QVERIFY2(logger.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:")),
                 qPrintable(logger.lines().join(u'\n')));
        int port = 0;
        static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        for (const QString& l : logger.lines())
            if (const auto m = where.match(l); m.hasMatch())
                port = m.captured(1).toInt();
        QVERIFY(port > 0);
        const QString archive = archivePathFor(ring);
        const auto folded = [&] {
            const auto rows = rawQuery(archive, QStringLiteral("SELECT folded FROM fold_progress"));
            return rows.isEmpty() ? qint64(-1) : rows.first().value(0).toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(folded() >= 1800, 15000);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const QJsonArray days =
            QJsonDocument::fromJson(archiveGet(port, "/api/archive?meter=a&period=day&from=" + yesterday.toLatin1(),
                                               "Accept: application/json\r\n"))
                .array();
        double share = 0;
        for (const QJsonValue& d : days)
            share += d.toObject().value(QLatin1String("measured")).toDouble();
        QVERIFY2(share * 86400 >= 1799 && share * 86400 < 1900, qPrintable(QString::number(share * 86400)));
        if (!line) {
            // The page shows the day's and the month's energy as the API gives them.
            const QString today = QDate::currentDate().toString(Qt::ISODate);
            const auto used = [&](const char* period) {
                const QJsonArray rows =
                    QJsonDocument::fromJson(archiveGet(port,
                                                       "/api/archive?meter=a&period=" + QByteArray(period) +
                                                           "&from=" + today.toLatin1() + "&to=" + today.toLatin1(),
                                                       "Accept: application/json\r\n"))
                        .array();
                return rows.first().toObject().value(QLatin1String("energy1_used"));
            };
            QTemporaryDir profile;
            QProcess chromium;
            chromium.start(QStringLiteral("chromium"),
                           {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                            QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--user-data-dir=") + profile.path(),
                            QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                            QStringLiteral("http://127.0.0.1:%1/").arg(port)});
            QVERIFY(chromium.waitForFinished(60000));
            const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
            for (const char* period : {"today", "month"}) {
                const QRegularExpression cell(
                    QStringLiteral("id=\"m-a-energy1-%1\"[^>]*>([^<]*)<").arg(QLatin1String(period)));
                const QString shown = cell.match(dom).captured(1);
                const QJsonValue api = used(period == QByteArray("today") ? "day" : "month");
                if (api.isDouble())
                    QVERIFY2(std::fabs(shown.toDouble() - api.toDouble()) <= 1e-5 * std::fabs(api.toDouble()),
                             qPrintable(shown + u' ' + QString::number(api.toDouble())));
                else
                    QCOMPARE(shown, QStringLiteral("—"));
            }
        } else {
            // The logger's own samples within the next minute or so.
            QVERIFY(HeadlessProcess::waitForSamples(ring, 1803));
            QTRY_VERIFY_WITH_TIMEOUT(folded() >= 1803, 90000);
        }
        QCOMPARE(logger.terminate(), 0);
        QCOMPARE(logger.countLines(QStringLiteral("energy archive")), 0);
    }
};

int main(int argc, char** argv)
{
    // A zone whose clock goes forward and back; the programs run in it too.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestArchive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_archive.moc"
