// SPDX-License-Identifier: MIT
// Zoom and pan of the trend: the Trend's navigation operations.
#include "core/shared_state.h"
#include "logging/sample_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/time_labels.h"
#include "mainwin/trend.h"
#include "trend/time_axis.h"
#include "trend/trend_chart.h"
#include "trend/trend_rules.h"

#include <QPushButton>
#include <QSlider>
#include <cmath>

using namespace trendrules;

void Trend::zoomTo(int newLevel)
{
    TrendBuffer& b = *buf_;
    if (!validLevel(newLevel))
        return;
    b.ZoomLevel = int16_t(newLevel);
    applyButtonStates();
    c_.hc->setSingleStep(sliderStep(b.ZoomLevel));
    c_.hc->setPageStep(sliderStep(b.ZoomLevel));
    refreshChart();
}

void Trend::applyButtonStates()
{
    const int level = buf_->ZoomLevel;
    c_.Command3->setEnabled(level > 1);
    c_.Command4->setEnabled(level < 4);
}

void Trend::ZoomIn()
{
    zoomTo(buf_->ZoomLevel - 1);
}

void Trend::ZoomOut()
{
    zoomTo(buf_->ZoomLevel + 1);
}

std::optional<double> Trend::storedMoment(int32_t id)
{
    // A window of one id is exactly the row with that id.
    if (!db_ || id < 1 || id > kRingSize)
        return std::nullopt;
    QList<QVariantList> rows;
    if (!db_->readWindow(id, 1, &rows) || rows.isEmpty() || rows.first().size() < 3)
        return std::nullopt;
    bool okDate = false;
    bool okTime = false;
    const double date = rows.first().at(1).toDouble(&okDate);
    const double time = rows.first().at(2).toDouble(&okTime);
    if (!okDate || !okTime || !std::isfinite(date) || !std::isfinite(time))
        return std::nullopt;
    return date + time;
}

bool Trend::historyWindowStored(int32_t endId)
{
    // The window's newest and oldest samples must both be stored, the oldest no
    // later than the newest: a window that reaches past the oldest stored sample
    // either names an id that holds no row (a ring that has not come round) or
    // runs into the newest samples again.
    if (!db_)
        return false;
    const int32_t oldestId = ringBack(endId, kHistoryWindowSize - 1);
    const std::optional<double> newest = storedMoment(endId);
    const std::optional<double> oldest = storedMoment(oldestId);
    if (!newest || !oldest)
        return false;
    return *oldest <= *newest;
}

void Trend::PanOlder()
{
    TrendBuffer& b = *buf_;
    // Never more pages back than the ring can hold.
    const bool pastRing = b.PagesBack >= kMaxPagesBack;
    if (!pastRing)
        b.PagesBack = int16_t(b.PagesBack + 1);
    b.WindowSize = kHistoryWindowSize;
    stopDisplayTick();
    c_.Command7->setEnabled(true);

    const int32_t endId = pageEndId(b.LastSampleId, b.PagesBack);
    if (pastRing || !historyWindowStored(endId)) {
        c_.Command8->setEnabled(false);
        b.AtOldestEnd = true;
        return;
    }
    b.WindowEndId = endId;
    b.PointCount = kHistoryWindowSize;
    LoadTrendWindow();
    refreshChart();
}

void Trend::PanNewer()
{
    TrendBuffer& b = *buf_;
    if (b.PagesBack <= 0)
        return; // the live window has no newer page (the button is disabled there)
    b.PagesBack = int16_t(b.PagesBack - 1);
    b.WindowSize = kHistoryWindowSize;
    if (b.PagesBack != 0) {
        b.WindowEndId = pageEndId(b.LastSampleId, b.PagesBack);
        b.PointCount = kHistoryWindowSize;
        LoadTrendWindow();
        refreshChart();
        // Every step forward leaves the oldest end.
        c_.Command8->setEnabled(true);
        b.AtOldestEnd = false;
    } else {
        ReloadLiveWindow();
        c_.Command7->setEnabled(false);
        c_.Command8->setEnabled(true);
        b.AtOldestEnd = false;
        startDisplayTick();
    }
}
