// SPDX-License-Identifier: MIT
#include "mainwin/trend.h"

#include "core/clock.h"
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "core/twips.h"
#include "logging/sample_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/ruler.h"
#include "mainwin/time_labels.h"
#include "mainwin/trend_navigation.h"
#include "mainwin/trend_scale.h"
#include "trend/time_axis.h"
#include "trend/trend_chart.h"
#include "trend/trend_rules.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstring>
#include <limits>

using namespace trendrules;

// Everything the chart's pixels depend on, as it stood at the last drawing:
// the image (its key changes with every write and with a new size), the
// recorder beside it, the scale, the geometry and the drawn points' values,
// sample flags and gap marks.
struct Trend::DrawnChart {
    bool valid = false;
    qint64 imageKey = 0;
    const ChartCanvas* recorder = nullptr;
    int logicalWidth = 0;
    int logicalHeight = 0;
    int fullScale = 0;
    int level = 0;
    int offset = 0;
    float step = 0.0f;
    int segments = 0;
    std::array<std::array<float, kCurveChannels>, kBufferPoints> values{};
    std::array<bool, kBufferPoints> noSample{};
    std::array<int16_t, kBufferPoints> gapMarks{};

    // The state of the chart that `b` would give now (values of points
    // offset .. offset + segments).
    void take(const TrendBuffer& b, const ChartImage& image, const ChartCanvas* rec, int scale)
    {
        imageKey = image.image().cacheKey();
        recorder = rec;
        logicalWidth = image.logicalWidth();
        logicalHeight = image.logicalHeight();
        fullScale = scale;
        level = b.ZoomLevel;
        offset = b.ZoomOffset;
        step = b.PointStep;
        segments = segmentCount(b.ZoomLevel, b.PointCount);
        for (int k = offset; k <= offset + segments && k < kBufferPoints; ++k) {
            std::memcpy(values[size_t(k)].data(), b.TrendValues[size_t(k)].data(), sizeof(values[0]));
            noSample[size_t(k)] = b.NoSample[size_t(k)];
            gapMarks[size_t(k)] = b.GapMarks[size_t(k)];
        }
        valid = true;
    }
    // Whether the drawing of `b` starts as the remembered one: the same image,
    // scale and geometry, and the same values (bit for bit) at every point drawn
    // then. The segments after those are then all that a drawing would add.
    bool continuedBy(const TrendBuffer& b, const ChartImage& image, const ChartCanvas* rec, int scale) const
    {
        if (!valid || imageKey != image.image().cacheKey() || recorder != rec || logicalWidth != image.logicalWidth() ||
            logicalHeight != image.logicalHeight() || fullScale != scale || level != b.ZoomLevel ||
            offset != b.ZoomOffset || step != b.PointStep || segments > segmentCount(b.ZoomLevel, b.PointCount))
            return false;
        for (int k = offset; k <= offset + segments && k < kBufferPoints; ++k) {
            if (std::memcmp(values[size_t(k)].data(), b.TrendValues[size_t(k)].data(), sizeof(values[0])) != 0 ||
                noSample[size_t(k)] != b.NoSample[size_t(k)] || gapMarks[size_t(k)] != b.GapMarks[size_t(k)])
                return false;
        }
        return true;
    }
};

Trend::Trend(const TrendControls& controls, SampleDb* db, MeterTables& readings, QObject* parent)
    : QObject(parent), c_(controls), db_(db), readings_(readings), buf_(std::make_unique<TrendBuffer>()),
      drawn_(std::make_unique<DrawnChart>()),
      scale_(std::make_unique<TrendScale>(TrendScale::Controls{c_.Label5, c_.Label9, c_.YKD, c_.Command26}, readings_)),
      nav_(std::make_unique<TrendNavigation>(
          TrendNavigation::Controls{c_.Command3, c_.Command4, c_.Command7, c_.Command8, c_.hc, c_.displayTimer}, *buf_,
          db_,
          TrendNavigation::View{[this] { LoadTrendWindow(); }, [this] { ReloadLiveWindow(); },
                                [this] { refreshChart(); }})),
      ruler_(std::make_unique<TrendRuler>(
          TrendRuler::Controls{c_.hc, c_.pt, c_.Command5, c_.dateLabel, c_.timeLabel, c_.D_3W, c_.displayTimer}, *buf_,
          TrendRuler::View{[this] { nav_->PanOlder(); }, [this] { nav_->PanNewer(); }, [this] { ReloadLiveWindow(); }}))
{
    Q_ASSERT(c_.pt0 && c_.pt && c_.dateLabel && c_.timeLabel && c_.Label9 && c_.YKD && c_.Command26 && c_.hc &&
             c_.Command2 && c_.Command3 && c_.Command4 && c_.Command5 && c_.Command6 && c_.Command7 && c_.Command8 &&
             c_.displayTimer);
    connect(c_.Command2, &QPushButton::clicked, this, &Trend::printPressed);
    connect(c_.Command6, &QPushButton::clicked, this, &Trend::selectPressed);
}

Trend::~Trend() = default;

bool Trend::RulerMode() const
{
    return buf_->RulerMode;
}

void Trend::startUp()
{
    TrendBuffer& b = *buf_;
    readings_.TrendFullScale = 6000;
    b.PagesBack = 0;
    b.AtOldestEnd = false;
    c_.hc->setEnabled(false);
    c_.hc->setSingleStep(50);
    c_.hc->setPageStep(50);
    c_.Command3->setEnabled(false);
    c_.Command7->setEnabled(false);
    for (int k = 1; k <= kHistoryWindowSize; ++k)
        b.GapMarks[k] = 0;
    b.ZoomLevel = 1;

    ReadLastSampleId();
    b.WindowSize = kLiveWindowSize;
    b.WindowEndId = b.LastSampleId;
    b.PointCount = kLiveWindowSize;

    c_.pt0->resize(twSize(kFrameWidth, kFrameHeight));
    c_.pt->resize(twSize(kSurfaceWidth, kSurfaceHeight));
    c_.pt->setLogicalSize(kSurfaceWidth, kSurfaceHeight);

    b.RulerMode = false;
    c_.hc->setFocusPolicy(Qt::ClickFocus); // no tab stop
    c_.hc->setValue(0);

    LoadTrendWindow();
    RedrawTrend();
}

void Trend::displayTickSteps()
{
    if (!buf_->RulerMode)
        ruler_->restoreReadoutColours();
    scale_->updateScaleLabels();
    if (followFile_)
        followStoredSamples();
    else if (readings_.NewSampleFlag == kFlagSet)
        AppendSample();
}

void Trend::chartTick()
{
    refreshChart();
}

void Trend::handleKey(int qtKey)
{
    TrendBuffer& b = *buf_;
    // Each key matches at most one row; the key is never consumed here.
    switch (qtKey) {
    case Qt::Key_F2:
        if (b.ZoomLevel > 1)
            nav_->ZoomIn();
        break;
    case Qt::Key_F1:
        if (b.ZoomLevel < 4)
            nav_->ZoomOut();
        break;
    case Qt::Key_F6:
        if (b.PagesBack > 0)
            nav_->PanNewer();
        break;
    case Qt::Key_F7:
        if (!b.AtOldestEnd)
            nav_->PanOlder();
        break;
    case Qt::Key_F4:
        ruler_->ToggleRuler();
        break;
    case Qt::Key_F3:
        printPressed();
        break;
    case Qt::Key_F5:
        selectPressed();
        break;
    default:
        break;
    }
}

void Trend::LoadTrendWindow()
{
    TrendBuffer& b = *buf_;
    b.LoadTrendWindow(db_);
    const int p = TrendBuffer::clampPoint(b.ZoomOffset + 1);
    // A point without a sample shows no moment: both labels are emptied.
    const bool held = !b.NoSample[p];
    const QString date = held ? momentText(b.TrendDates[p]) : QString();
    const QString time = held ? momentText(b.TrendTimes[p]) : QString();
    if (!date.isEmpty() || !held)
        c_.dateLabel->setText(date);
    if (!time.isEmpty() || !held)
        c_.timeLabel->setText(time);
}

void Trend::ReadLastSampleId()
{
    buf_->ReadLastSampleId(db_);
}

void Trend::ReloadLiveWindow()
{
    loadLiveWindow();
    refreshChart();
}

void Trend::loadLiveWindow()
{
    TrendBuffer& b = *buf_;
    ReadLastSampleId();
    b.WindowEndId = b.LastSampleId;
    b.WindowSize = kLiveWindowSize;
    b.PointCount = kLiveWindowSize;
    LoadTrendWindow();
}

void Trend::AppendSample()
{
    const QDateTime now = appClock().now();
    // A sample stored without values (the meter did not answer since the one
    // before) is a gap in the chart, as it is in the file.
    std::array<float, kAppendedSlots> values{};
    for (int c = 0; c < kAppendedSlots; ++c)
        values[size_t(c)] =
            readings_.lastSampleMeasured ? readings_.SampleValues[size_t(c)] : std::numeric_limits<float>::quiet_NaN();
    appendPoint(values.data(), kAppendedSlots, dateSerial(now.date()), dayFraction(now.time()), true);
    readings_.NewSampleFlag = kFlagClear;
    refreshChart();
}

void Trend::followStoredSamples()
{
    TrendBuffer& b = *buf_;
    const std::optional<int32_t> last = db_ ? db_->readLastSampleId() : std::nullopt;
    if (!last || *last == b.LastSampleId)
        return;
    // The ids stored since the last one seen, oldest first.
    QList<int32_t> fresh;
    for (int32_t id = b.LastSampleId; id != *last && fresh.size() <= kFollowAppendMost;) {
        id = nextSampleId(id);
        fresh << id;
    }
    if (fresh.size() > kFollowAppendMost || *last < 1 || *last > kSampleRingSize) {
        ReloadLiveWindow();
        return;
    }
    for (const int32_t id : std::as_const(fresh)) {
        b.LastSampleId = id;
        QList<QVariantList> rows;
        if (!db_->readWindow(id, 1, &rows) || rows.isEmpty())
            continue; // the other program could not store this one
        const QVariantList& row = rows.first();
        std::array<float, kAppendedSlots> values{};
        for (int c = 0; c < kAppendedSlots && 3 + c < row.size(); ++c)
            values[size_t(c)] = row[3 + c].isNull() ? std::numeric_limits<float>::quiet_NaN() : row[3 + c].toFloat();
        // A reload at the threshold brings every stored sample up to the
        // newest: nothing is left to append.
        if (appendPoint(values.data(), kAppendedSlots, row.value(1).toDouble(), row.value(2).toDouble(), false))
            break;
    }
    refreshChart();
}

bool Trend::appendPoint(const float* values, int count, double date, double time, bool storeAfterReload)
{
    TrendBuffer& b = *buf_;
    b.PointCount = int16_t(b.PointCount + 1);
    // At the threshold (at most 321, inside the buffer) the live window is
    // loaded afresh; the one redraw below shows it with the new point. Should
    // the window stand at the buffer's end all the same, it is loaded afresh
    // rather than written past.
    const bool reload = b.PointCount >= reloadThreshold(b.ZoomLevel) || b.PointCount >= kBufferPoints;
    if (reload) {
        b.ClearTrendBuffer();
        loadLiveWindow();
    }
    if (!reload || storeAfterReload)
        b.storeAppended(values, count, date, time);
    return reload;
}

void Trend::drawOnSurface(const std::function<void(ChartCanvas&)>& draw)
{
    {
        ImageCanvas image(c_.pt);
        if (recorder_) {
            TeeCanvas tee(&image, recorder_);
            draw(tee);
        } else {
            draw(image);
        }
    }
    drawn_->take(*buf_, *c_.pt, recorder_, readings_.TrendFullScale);
}

void Trend::refreshChart()
{
    TrendBuffer& b = *buf_;
    b.ApplyZoomGeometry();
    const int scale = readings_.TrendFullScale;
    if (!drawn_->continuedBy(b, *c_.pt, recorder_, scale)) {
        RedrawTrend();
        return;
    }
    UpdateTimeLabels(b, c_.Label4, c_.Label7, timeAxis_);
    const int drawnSegments = drawn_->segments;
    const int segments = segmentCount(b.ZoomLevel, b.PointCount);
    if (segments == drawnSegments)
        return; // the chart shows the buffer as it is
    // A gap mark at a new point lies under every curve: the whole drawing.
    for (int i = drawnSegments + 1; i <= segments; ++i) {
        const int k = b.ZoomOffset + i;
        if (b.GapMarks[size_t(k)] >= 1 && !b.NoSample[size_t(k)]) {
            RedrawTrend();
            return;
        }
    }
    // The curves are laid down segment by segment, so the new segments drawn
    // over the chart give the pixels of the whole drawing.
    drawOnSurface([&](ChartCanvas& canvas) { trendchart::DrawCurves(canvas, b, scale, drawnSegments + 1); });
}

void Trend::RedrawTrend()
{
    TrendBuffer& b = *buf_;
    const int width = c_.pt->logicalWidth();
    drawOnSurface([&](ChartCanvas& canvas) {
        canvas.clear(trendchart::surfaceBackground());
        trendchart::DrawTrendGrid(canvas, width);
        b.ApplyZoomGeometry();
        UpdateTimeLabels(b, c_.Label4, c_.Label7, timeAxis_);
        trendchart::DrawGapMarkers(canvas, b);
        trendchart::DrawCurves(canvas, b, readings_.TrendFullScale);
    });
}

void Trend::selectPressed() {}

void Trend::printPressed() {}
