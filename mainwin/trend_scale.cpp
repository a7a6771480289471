// SPDX-License-Identifier: MIT
#include "mainwin/trend_scale.h"

#include "core/meter_tables.h"
#include "trend/trend_rules.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace trendrules;

// Lets the user change the trend's full scale and keeps the axis labels in line with it. A double
// click on a label reaches eventFilter(), which opens the editor; its button runs
// ApplyScaleEdit(), which stores a valid scale in the shared readings. The labels follow only at
// the next updateScaleLabels() call.
TrendScale::TrendScale(const Controls& controls, MeterTables& readings, QObject* parent)
    : QObject(parent), c_(controls), readings_(readings)
{
    Q_ASSERT(c_.Label9 && c_.YKD && c_.Command26);
    connect(c_.Command26, &QPushButton::clicked, this, &TrendScale::ApplyScaleEdit);
    for (QLabel* label : c_.Label5)
        if (label)
            label->installEventFilter(this);
}

bool TrendScale::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QLabel* label : c_.Label5) {
            if (label && watched == label) {
                OpenScaleEditor();
                break;
            }
        }
    }
    // The double click is passed on too, so opening the editor does not swallow the event.
    return QObject::eventFilter(watched, event);
}

void TrendScale::OpenScaleEditor()
{
    c_.Label9->setVisible(true);
    c_.YKD->setVisible(true);
    c_.Command26->setVisible(true);
}

void TrendScale::ApplyScaleEdit()
{
    const std::optional<int16_t> scale = parseScaleText(c_.YKD->text());
    if (!scale)
        return; // refused: the editor stays open
    readings_.TrendFullScale = *scale;
    c_.Label9->setVisible(false);
    c_.YKD->setVisible(false);
    c_.Command26->setVisible(false);
}

void TrendScale::updateScaleLabels()
{
    const int scale = readings_.TrendFullScale;
    // textsScale_ starts empty and an empty optional differs from any int, so the first call
    // always makes the texts.
    if (scale != textsScale_) {
        for (int i = 0; i < 6; ++i)
            texts_[size_t(i)] = scaleLabelText(scale, i);
        textsScale_ = scale;
    }
    for (int i = 0; i < 6; ++i) {
        QLabel* label = c_.Label5[size_t(i)];
        if (label && label->text() != texts_[size_t(i)])
            label->setText(texts_[size_t(i)]);
    }
}
