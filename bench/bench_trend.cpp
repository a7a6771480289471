// SPDX-License-Identifier: MIT
// Timing of the trend: one full redraw of a history window at level 4
// (320 segments per channel) and one load of a history window from a full ring.
// Run by hand: build/bin/bench_trend (QT_QPA_PLATFORM=offscreen).
#include "core/meter_tables.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {
void fillWavyHistory(TrendBuffer& b)
{
    for (int k = 0; k <= 321; ++k) {
        b.TrendDates[k] = 45000.0;
        b.TrendTimes[k] = 0.5 + k / 86400.0;
        for (int c = 0; c < 8; ++c)
            b.TrendValues[k][c] = float(3000.0 + 2500.0 * std::sin(k / 17.0 + c));
    }
}

void BM_RedrawTrendHistoryLevel4(benchmark::State& state)
{
    TrendRig rig;
    rig.trend->setDrawRecorder(nullptr);
    rig.trend->startUp();
    TrendBuffer& b = rig.buffer();
    fillWavyHistory(b);
    b.WindowSize = 321;
    b.PointCount = 321;
    b.ZoomLevel = 4;
    rig.trend->RedrawTrend();
    for (auto _ : state)
        rig.trend->RedrawTrend();
}
BENCHMARK(BM_RedrawTrendHistoryLevel4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadTrendWindowFullRing(benchmark::State& state)
{
    TrendDbFile file;
    if (!file.ok() || !file.fillHistory(30000, 65500, QDateTime(QDate(2024, 1, 2), QTime(12, 0, 0)))) {
        state.SkipWithError("cannot fill the database");
        return;
    }
    SampleDb db(QStringLiteral("bench"));
    if (!db.open(file.path())) {
        state.SkipWithError("cannot open the database");
        return;
    }
    TrendRig rig(&db);
    rig.trend->setDrawRecorder(nullptr);
    rig.trend->startUp();
    TrendBuffer& b = rig.buffer();
    int page = 0;
    for (auto _ : state) {
        // A different history window each time, half of them across the ring's end.
        page = page % 546 + 1;
        b.WindowSize = 321;
        b.WindowEndId = trendrules::pageEndId(b.LastSampleId, page);
        b.PointCount = 321;
        rig.trend->LoadTrendWindow();
        benchmark::DoNotOptimize(b.TrendValues[321][0]);
    }
    if (b.TrendValues[321][0] == 0.0f)
        state.SkipWithError("the window came back empty");
}
BENCHMARK(BM_LoadTrendWindowFullRing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
