// SPDX-License-Identifier: MIT
// Cost of the logger tick and of the trend's window reads on a full sample
// database (65 500 rows) in a temporary folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/status_board.h"
#include "fixtures/db_fixtures.h"
#include "logging/mscom.h"
#include "logging/sample_db.h"

namespace {

// Measures how long the sample database takes to store on a logger tick, to read windows of rows
// and to open, on a ring filled to its last id. main builds that file once and leaves its path in
// a global that the benchmarks share. They run on the same file in the order registered, so the
// window reads come after the ticks have written to it. A benchmark that finds a bad state or a
// wrong row count reports an error instead of a time.
constexpr int kNewestId = 100; // the ring has come round: ids 1..100 are the newest

QTemporaryDir* benchDir = nullptr;
QString fullPath;

// A file as 18.2 hours of logging leave it, then 100 seconds more.
bool makeFullFile(const QString& path)
{
    {
        // Opened and closed first in its own scope, so that the tables exist before the plain
        // connection below fills them.
        SampleDb db(QStringLiteral("make"));
        if (!db.open(path))
            return false;
    }
    bool ok = false;
    {
        // The connection and its query must be gone before removeDatabase, hence the inner scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // One transaction for all rows; without it SQLite would commit each insert by itself.
            ok = q.exec(QStringLiteral("BEGIN"));
            q.prepare(QStringLiteral("INSERT INTO pv_data VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
            for (int id = 1; ok && id <= 65500; ++id) {
                // Id 101 is the oldest row, at second 101. Id 65500 is followed by id 1 at second
                // 65501, and id 100 is the newest at second 65600. That is below 86400, so every
                // row falls on day 45000.
                const int k = id <= kNewestId ? id + 65500 : id; // seconds since the start
                const auto v = valuesFor(id);
                q.bindValue(0, id);
                q.bindValue(1, 45000.0 + k / 86400);
                q.bindValue(2, (k % 86400) / 86400.0);
                for (int i = 0; i < 8; ++i)
                    q.bindValue(3 + i, double(v[size_t(i)]));
                ok = q.exec();
            }
            // Both counters name the newest row, so the next store carries on behind id 100.
            ok = ok && q.exec(QStringLiteral("UPDATE sl_void SET last_id=%1, last_id_again=%1").arg(kNewestId)) &&
                 q.exec(QStringLiteral("COMMIT"));
            if (!ok)
                std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

void BM_LoggerTickNoSampleDue(benchmark::State& state)
{
    FakeClock clock;
    setAppClock(&clock);
    MeterTables readings;
    StatusBoard board;
    mscom logger(readings, fullPath, board.databaseSink());
    // Ticks come from the loop alone.
    logger.Timer1.stop();
    logger.loggerTick(); // stores; the clock stands still from here
    for (auto _ : state)
        logger.loggerTick();
    // The clock is a local, so the global pointer to it is cleared before it goes.
    setAppClock(nullptr);
}

void BM_LoggerTickWithSample(benchmark::State& state)
{
    FakeClock clock(QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0)));
    setAppClock(&clock);
    MeterTables readings;
    StatusBoard board;
    mscom logger(readings, fullPath, board.databaseSink());
    logger.Timer1.stop();
    for (auto _ : state) {
        // One second on per pass makes a sample due at each tick.
        clock.advanceSeconds(1);
        logger.loggerTick();
    }
    setAppClock(nullptr);
    // Ticks that failed to store would give a meaningless time.
    if (logger.database()->health() != SampleDb::Health::Ok)
        state.SkipWithError("database not healthy");
}

void readWindow(benchmark::State& state, int endId, int size)
{
    SampleDb db(QStringLiteral("main"));
    if (!db.open(fullPath)) {
        state.SkipWithError("open failed");
        return;
    }
    QList<QVariantList> rows;
    for (auto _ : state) {
        db.readWindow(endId, size, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
    // Looks at the last read only, outside the timed loop.
    if (rows.size() != size)
        state.SkipWithError("wrong row count");
}

void BM_HistoryWindowPlain(benchmark::State& state)
{
    readWindow(state, 30000, 321);
}
void BM_HistoryWindowAcrossRingEnd(benchmark::State& state)
{
    // 20 ids from the start of the ring and 301 from its end: 65200..65500, then 1..20.
    readWindow(state, 20, 321);
}
void BM_LiveWindowPlain(benchmark::State& state)
{
    readWindow(state, 30000, 241);
}

void BM_OpenFullFile(benchmark::State& state)
{
    for (auto _ : state) {
        // Made anew in each pass, so closing the database is timed too.
        SampleDb db(QStringLiteral("open"));
        benchmark::DoNotOptimize(db.open(fullPath));
    }
}

} // namespace

BENCHMARK(BM_LoggerTickNoSampleDue)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoggerTickWithSample)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryWindowPlain)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryWindowAcrossRingEnd)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveWindowPlain)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFullFile)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Lives until main returns, and so outlasts every benchmark; its destructor removes the
    // folder.
    QTemporaryDir dir;
    benchDir = &dir;
    fullPath = dir.filePath(QStringLiteral("Redarur.db"));
    if (!makeFullFile(fullPath)) {
        std::fprintf(stderr, "could not make the full file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
