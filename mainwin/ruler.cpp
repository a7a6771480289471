// SPDX-License-Identifier: MIT
// Ruler, selection and Y scale of the trend: the Trend's ruler operations and
// the background helpers of the readout labels.
#include "core/numtext.h"
#include "core/shared_state.h"
#include "mainwin/chart_surface.h"
#include "mainwin/trend.h"
#include "mainwin/trend_scale.h"
#include "trend/trend_rules.h"
#include "ui/trend_palette.h"
#include "ui/ui_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cmath>

using namespace trendrules;

namespace {
// Paints a readout's background only when it changes (the display tick runs five times a second).
void setLabelBackground(QWidget* w, const QColor& colour)
{
    if (w)
        setBackground(w, colour);
}
} // namespace

void Trend::ToggleRuler()
{
    TrendBuffer& b = *buf_;
    if (!b.RulerMode) {
        c_.hc->setValue(0);
        c_.pt->setLine1(QLine(1, 0, 1, 330), trendpalette::rulerMarkOn(), 2);
        c_.hc->setEnabled(true);
        b.RulerMode = true;
        c_.hc->setFocus();
        stopDisplayTick();
        c_.Command5->setText(QStringLiteral("F4 复原"));
    } else {
        c_.hc->setValue(0);
        c_.hc->setFocusPolicy(Qt::ClickFocus);
        c_.pt->setLine1(QLine(0, 0, 0, 330), trendpalette::rulerMarkOff(), 2);
        b.RulerMode = false;
        c_.hc->setEnabled(false);
        c_.Command5->setFocus();
        c_.Command5->setText(QStringLiteral("F4 标尺"));
        startDisplayTick();
        ReloadLiveWindow();
    }
}

void Trend::MoveRuler(int v)
{
    TrendBuffer& b = *buf_;
    if (v == kSliderMin && !b.AtOldestEnd)
        PanOlder();
    else if (v == kSliderMax && b.PagesBack > 0)
        PanNewer();
    c_.pt->setLine1(QLine(v, 0, v, 7500), trendpalette::rulerLine(), 2);
    showRulerReadouts(rulerPoint(v, b.ZoomOffset, b.PointStep));
}

void Trend::showRulerReadouts(int p)
{
    const TrendBuffer& b = *buf_;
    p = TrendBuffer::clampPoint(p);
    // A point that holds no sample has no moment and no values to read out.
    const bool held = !b.NoSample[p];
    const QString dateText = held ? momentText(b.TrendDates[p]) : QString();
    if (!dateText.isEmpty() || !held)
        c_.dateLabel->setText(dateText);
    setLabelBackground(c_.dateLabel, trendpalette::readoutBackground());
    const QString timeText = held ? momentText(b.TrendTimes[p]) : QString();
    if (!timeText.isEmpty() || !held)
        c_.timeLabel->setText(timeText);
    setLabelBackground(c_.timeLabel, trendpalette::readoutBackground());
    for (int ch = 0; ch < kClearedSlots; ++ch) {
        QLabel* field = c_.D_3W[ch];
        if (!field)
            continue;
        // A NaN reading (live, or a null in the file) reads out as nothing, as
        // its curve leaves it out.
        const float v = b.TrendValues[p][ch];
        field->setText(held && !std::isnan(v) ? valueText(v) : QString());
        setLabelBackground(field, trendpalette::readoutBackground());
    }
}

void Trend::restoreReadoutColours()
{
    setLabelBackground(c_.dateLabel, trendpalette::clockBackground());
    setLabelBackground(c_.timeLabel, trendpalette::clockBackground());
    for (QLabel* field : c_.D_3W)
        setLabelBackground(field, trendpalette::valueBackground());
}

void Trend::updateScaleLabels()
{
    scale_->updateScaleLabels();
}

void Trend::OpenScaleEditor()
{
    scale_->OpenScaleEditor();
}

void Trend::ApplyScaleEdit()
{
    scale_->ApplyScaleEdit();
}

void Trend::selectPressed() {}

void Trend::printPressed() {}
