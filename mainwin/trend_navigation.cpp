// SPDX-License-Identifier: MIT
#include "mainwin/trend_navigation.h"

#include "logging/sample_db.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"

#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cmath>

using namespace trendrules;

TrendNavigation::TrendNavigation(const Controls& controls, TrendBuffer& buffer, SampleDb* db, View view,
                                 QObject* parent)
    : QObject(parent), c_(controls), b_(buffer), db_(db), view_(std::move(view))
{
    Q_ASSERT(c_.Command3 && c_.Command4 && c_.Command7 && c_.Command8 && c_.hc && c_.displayTimer);
    Q_ASSERT(view_.loadWindow && view_.reloadLiveWindow && view_.refreshChart);
    connect(c_.Command3, &QPushButton::clicked, this, &TrendNavigation::ZoomIn);
    connect(c_.Command4, &QPushButton::clicked, this, &TrendNavigation::ZoomOut);
    connect(c_.Command7, &QPushButton::clicked, this, &TrendNavigation::PanNewer);
    connect(c_.Command8, &QPushButton::clicked, this, &TrendNavigation::PanOlder);
}

void TrendNavigation::zoomTo(int newLevel)
{
    if (!validLevel(newLevel))
        return;
    b_.ZoomLevel = int16_t(newLevel);
    applyButtonStates();
    c_.hc->setSingleStep(sliderStep(b_.ZoomLevel));
    c_.hc->setPageStep(sliderStep(b_.ZoomLevel));
    view_.refreshChart();
}

void TrendNavigation::applyButtonStates()
{
    const int level = b_.ZoomLevel;
    c_.Command3->setEnabled(level > 1);
    c_.Command4->setEnabled(level < 4);
}

void TrendNavigation::ZoomIn()
{
    zoomTo(b_.ZoomLevel - 1);
}

void TrendNavigation::ZoomOut()
{
    zoomTo(b_.ZoomLevel + 1);
}

std::optional<double> TrendNavigation::storedMoment(int32_t id)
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

bool TrendNavigation::historyWindowStored(int32_t endId)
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

void TrendNavigation::PanOlder()
{
    // Never more pages back than the ring can hold.
    const bool pastRing = b_.PagesBack >= kMaxPagesBack;
    if (!pastRing)
        b_.PagesBack = int16_t(b_.PagesBack + 1);
    b_.WindowSize = kHistoryWindowSize;
    c_.displayTimer->stop();
    c_.Command7->setEnabled(true);

    const int32_t endId = pageEndId(b_.LastSampleId, b_.PagesBack);
    if (pastRing || !historyWindowStored(endId)) {
        c_.Command8->setEnabled(false);
        b_.AtOldestEnd = true;
        return;
    }
    b_.WindowEndId = endId;
    b_.PointCount = kHistoryWindowSize;
    view_.loadWindow();
    view_.refreshChart();
}

void TrendNavigation::PanNewer()
{
    if (b_.PagesBack <= 0)
        return; // the live window has no newer page (the button is disabled there)
    b_.PagesBack = int16_t(b_.PagesBack - 1);
    b_.WindowSize = kHistoryWindowSize;
    if (b_.PagesBack != 0) {
        b_.WindowEndId = pageEndId(b_.LastSampleId, b_.PagesBack);
        b_.PointCount = kHistoryWindowSize;
        view_.loadWindow();
        view_.refreshChart();
        // Every step forward leaves the oldest end.
        c_.Command8->setEnabled(true);
        b_.AtOldestEnd = false;
    } else {
        view_.reloadLiveWindow();
        c_.Command7->setEnabled(false);
        c_.Command8->setEnabled(true);
        b_.AtOldestEnd = false;
        c_.displayTimer->start();
    }
}
