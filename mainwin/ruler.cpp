// SPDX-License-Identifier: MIT
#include "mainwin/ruler.h"

#include "core/numtext.h"
#include "mainwin/chart_surface.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"
#include "ui/trend_palette.h"
#include "ui/ui_style.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cmath>

using namespace trendrules;

namespace {
// Paints a readout's background (only when it changes: the display tick runs five times a second).
void setLabelBackground(QWidget* w, const QColor& colour)
{
    // The null check lets restoreReadoutColours() pass the D_3W entries straight in, unset ones
    // included.
    if (w)
        setBackground(w, colour);
}
} // namespace

TrendRuler::TrendRuler(const Controls& controls, TrendBuffer& buffer, View view, QObject* parent)
    : QObject(parent), c_(controls), b_(buffer), view_(std::move(view))
{
    // These controls are used later without a null check. D_3W is left out because its entries may
    // be unset and are skipped.
    Q_ASSERT(c_.hc && c_.pt && c_.Command5 && c_.dateLabel && c_.timeLabel && c_.displayTimer);
    Q_ASSERT(view_.panOlder && view_.panNewer && view_.reloadLiveWindow);
    connect(c_.Command5, &QPushButton::clicked, this, &TrendRuler::ToggleRuler);
    connect(c_.hc, &QSlider::valueChanged, this, &TrendRuler::MoveRuler);
}

void TrendRuler::ToggleRuler()
{
    if (!b_.RulerMode) {
        // If the slider stood elsewhere, say at 300, this runs MoveRuler(0) at once, which draws
        // the ruler line; the mark set next must come after it to replace that line.
        c_.hc->setValue(0);
        c_.pt->setLine1(QLine(1, 0, 1, 330), trendpalette::rulerMarkOn(), 2);
        c_.hc->setEnabled(true);
        b_.RulerMode = true;
        c_.hc->setFocus();
        // A running display tick would write live values over the ruler's readouts within 200 ms.
        c_.displayTimer->stop();
        c_.Command5->setText(QCoreApplication::translate("TrendArea", "F4 复原"));
    } else {
        c_.hc->setValue(0);
        c_.hc->setFocusPolicy(Qt::ClickFocus);
        c_.pt->setLine1(QLine(0, 0, 0, 330), trendpalette::rulerMarkOff(), 2);
        // Clearing the flag also lets the window's clock tick write the date and time labels
        // again.
        b_.RulerMode = false;
        c_.hc->setEnabled(false);
        c_.Command5->setFocus();
        c_.Command5->setText(QCoreApplication::translate("TrendArea", "F4 标尺"));
        c_.displayTimer->start();
        view_.reloadLiveWindow();
    }
}

void TrendRuler::MoveRuler(int v)
{
    // Paging comes before the readout, so that the point is worked out from the zoom offset and
    // step as the page change leaves them.
    if (v == kSliderMin && !b_.AtOldestEnd)
        view_.panOlder();
    else if (v == kSliderMax && b_.PagesBack > 0)
        view_.panNewer();
    c_.pt->setLine1(QLine(v, 0, v, 7500), trendpalette::rulerLine(), 2);
    showRulerReadouts(rulerPoint(v, b_.ZoomOffset, b_.PointStep));
}

void TrendRuler::showRulerReadouts(int p)
{
    // The point indexes the buffer's arrays below, so it is clamped first.
    p = TrendBuffer::clampPoint(p);
    readoutsRecoloured_ = true;
    // A point that holds no sample has no moment and no values to read out.
    const bool held = !b_.NoSample[p];
    const QString dateText = held ? momentText(b_.TrendDates[p]) : QString();
    // A held point whose moment gives no text leaves the label as it was; only a point without a
    // sample clears it.
    if (!dateText.isEmpty() || !held)
        c_.dateLabel->setText(dateText);
    setLabelBackground(c_.dateLabel, trendpalette::readoutBackground());
    const QString timeText = held ? momentText(b_.TrendTimes[p]) : QString();
    if (!timeText.isEmpty() || !held)
        c_.timeLabel->setText(timeText);
    setLabelBackground(c_.timeLabel, trendpalette::readoutBackground());
    for (int ch = 0; ch < kClearedSlots; ++ch) {
        QLabel* field = c_.D_3W[size_t(ch)];
        if (!field)
            continue;
        // A NaN reading (live, or a null in the file) reads out as nothing, as
        // its curve leaves it out.
        const float v = b_.TrendValues[p][ch];
        // Zero is a real reading and is shown; only a missing sample or NaN blanks the field.
        field->setText(held && !std::isnan(v) ? valueText(v) : QString());
        setLabelBackground(field, trendpalette::readoutBackground());
    }
}

void TrendRuler::restoreReadoutColours()
{
    // The flag starts out true, so the first call always paints; later calls return here until the
    // ruler has coloured the readouts again.
    if (!readoutsRecoloured_)
        return;
    readoutsRecoloured_ = false;
    setLabelBackground(c_.dateLabel, trendpalette::clockBackground());
    setLabelBackground(c_.timeLabel, trendpalette::clockBackground());
    for (QLabel* field : c_.D_3W)
        setLabelBackground(field, trendpalette::valueBackground());
}
