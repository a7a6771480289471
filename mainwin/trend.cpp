// SPDX-License-Identifier: MIT
#include "mainwin/trend.h"

#include "core/clock.h"
#include "core/numtext.h"
#include "core/shared_state.h"
#include "core/twips.h"
#include "mainwin/chart_surface.h"
#include "mainwin/ruler.h"
#include "mainwin/time_labels.h"
#include "trend/time_axis.h"
#include "trend/trend_chart.h"
#include "trend/trend_rules.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

using namespace trendrules;

Trend::Trend(const TrendControls& controls, SampleDb* db, QObject* parent)
    : QObject(parent), c_(controls), db_(db), buf_(std::make_unique<TrendBuffer>())
{
    if (c_.Command3)
        connect(c_.Command3, &QPushButton::clicked, this, &Trend::ZoomIn);
    if (c_.Command4)
        connect(c_.Command4, &QPushButton::clicked, this, &Trend::ZoomOut);
    if (c_.Command2)
        connect(c_.Command2, &QPushButton::clicked, this, &Trend::PrintPressed);
    if (c_.Command5)
        connect(c_.Command5, &QPushButton::clicked, this, &Trend::ToggleRuler);
    if (c_.Command6)
        connect(c_.Command6, &QPushButton::clicked, this, &Trend::SelectPressed);
    if (c_.Command7)
        connect(c_.Command7, &QPushButton::clicked, this, &Trend::PanNewer);
    if (c_.Command8)
        connect(c_.Command8, &QPushButton::clicked, this, &Trend::PanOlder);
    if (c_.Command26)
        connect(c_.Command26, &QPushButton::clicked, this, &Trend::ApplyScaleEdit);
    if (c_.hc)
        connect(c_.hc, &QSlider::valueChanged, this, &Trend::MoveRuler);
    for (QLabel* label : c_.Label5)
        if (label)
            label->installEventFilter(this);
}

Trend::~Trend() = default;

bool Trend::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QLabel* label : c_.Label5) {
            if (label && watched == label) {
                OpenScaleEditor();
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

int16_t Trend::RulerMode() const
{
    return buf_->RulerMode;
}

void Trend::StartUp()
{
    TrendBuffer& b = *buf_;
    shared().TrendFullScale = 6000;
    b.PagesBack = 0;
    b.AtOldestEnd = 0;
    if (c_.hc) {
        c_.hc->setEnabled(false);
        c_.hc->setSingleStep(50);
        c_.hc->setPageStep(50);
    }
    if (c_.Command3)
        c_.Command3->setEnabled(false);
    if (c_.Command7)
        c_.Command7->setEnabled(false);
    for (int k = 1; k <= kHistoryWindowSize; ++k)
        b.GapMarks[k] = 0;
    b.ZoomLevel = 1;

    ReadLastSampleId();
    b.WindowSize = kLiveWindowSize;
    b.WindowEndId = b.LastSampleId;
    b.PointCount = kLiveWindowSize;

    if (c_.pt0)
        c_.pt0->resize(twSize(kFrameWidth, kFrameHeight));
    if (c_.pt) {
        c_.pt->resize(twSize(kSurfaceWidth, kSurfaceHeight));
        c_.pt->setLogicalSize(kSurfaceWidth, kSurfaceHeight);
    }

    b.RulerMode = 0;
    if (c_.hc) {
        c_.hc->setFocusPolicy(Qt::ClickFocus); // no tab stop
        c_.hc->setValue(0);
    }

    LoadTrendWindow();
    RedrawTrend();
}

void Trend::DisplayTickSteps()
{
    if (buf_->RulerMode == 0)
        restoreReadoutColours();
    updateScaleLabels();
    if (shared().NewSampleFlag == kFlagSet)
        AppendSample();
}

void Trend::ChartTick()
{
    RedrawTrend();
}

void Trend::HandleKey(int qtKey)
{
    TrendBuffer& b = *buf_;
    // Each key matches at most one row; the key is never consumed here.
    switch (qtKey) {
    case Qt::Key_F2:
        if (b.ZoomLevel > 1)
            ZoomIn();
        break;
    case Qt::Key_F1:
        if (b.ZoomLevel < 4)
            ZoomOut();
        break;
    case Qt::Key_F6:
        if (b.PagesBack > 0)
            PanNewer();
        break;
    case Qt::Key_F7:
        if (b.AtOldestEnd == 0)
            PanOlder();
        break;
    case Qt::Key_F4:
        ToggleRuler();
        break;
    case Qt::Key_F3:
        PrintPressed();
        break;
    case Qt::Key_F5:
        SelectPressed();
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
    const QString date = momentText(b.TrendDates[p]);
    const QString time = momentText(b.TrendTimes[p]);
    if (c_.dateLabel && !date.isEmpty())
        c_.dateLabel->setText(date);
    if (c_.timeLabel && !time.isEmpty())
        c_.timeLabel->setText(time);
}

void Trend::ReadLastSampleId()
{
    buf_->ReadLastSampleId(db_);
}

void Trend::ReloadLiveWindow()
{
    TrendBuffer& b = *buf_;
    ReadLastSampleId();
    b.WindowEndId = b.LastSampleId;
    b.WindowSize = kLiveWindowSize;
    b.PointCount = kLiveWindowSize;
    LoadTrendWindow();
    RedrawTrend();
}

void Trend::AppendSample()
{
    TrendBuffer& b = *buf_;
    b.PointCount = int16_t(b.PointCount + 1);
    if (b.PointCount >= reloadThreshold(b.ZoomLevel)) {
        b.ClearTrendBuffer();
        if (c_.pt)
            c_.pt->clearImage(trendchart::surfaceBackground());
        ReloadLiveWindow();
    }
    // The threshold (at most 321) keeps PointCount inside the buffer; should the
    // window stand at its end all the same, reload rather than write past it.
    if (b.PointCount >= kBufferPoints)
        ReloadLiveWindow();
    const QDateTime now = appClock().now();
    b.storeAppended(shared().SampleValues.data(), kAppendedSlots, dateSerial(now.date()), dayFraction(now.time()));
    shared().NewSampleFlag = kFlagClear;
    RedrawTrend();
}

void Trend::drawOnSurface(const std::function<void(ChartCanvas&)>& draw)
{
    ImageCanvas image(c_.pt);
    if (recorder_) {
        TeeCanvas tee(&image, recorder_);
        draw(tee);
    } else {
        draw(image);
    }
}

void Trend::RedrawTrend()
{
    TrendBuffer& b = *buf_;
    const int width = c_.pt ? c_.pt->logicalWidth() : kSurfaceWidth;
    drawOnSurface([&](ChartCanvas& canvas) {
        canvas.clear(trendchart::surfaceBackground());
        trendchart::DrawTrendGrid(canvas, width);
        b.ApplyZoomGeometry();
        UpdateTimeLabels(b, c_.Label4, c_.Label7);
        trendchart::DrawGapMarkers(canvas, b);
        trendchart::DrawCurves(canvas, b, shared().TrendFullScale);
    });
}

void Trend::startDisplayTick()
{
    if (c_.displayTimer)
        c_.displayTimer->start();
}

void Trend::stopDisplayTick()
{
    if (c_.displayTimer)
        c_.displayTimer->stop();
}
