// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QLine>
#include <QWidget>

#include "trend/chart_image.h"

// pt: the chart's drawing surface. It shows the chart's persistent image scaled
// to its size and lays the ruler line Line1 over it (clearing the image does not
// remove the line). The image follows the widget's size in device pixels.
class ChartSurface : public QWidget, public ChartImage {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget* parent = nullptr);

    // Gives the image the widget's size (in device pixels) when it differs, also
    // while the widget is hidden and has not seen its resize event yet.
    void syncImageSize() override;
    void imageChanged() override { update(); }
    // Repaints only the widget's part over `layoutRect`.
    void imagePartChanged(const QRectF& layoutRect) override;

    // Line1: end points in layout units, colour and width in pixels.
    void setLine1(QLine lineTw, const QColor& colour, int widthPx);
    QLine line1() const { return line1_; }
    QColor line1Colour() const { return line1Colour_; }
    int line1Width() const { return line1Width_; }

protected:
    // The widget's pixels over `layoutRect` (layout units), widened by `marginPx` on every side.
    QRect widgetRectOf(const QRectF& layoutRect, int marginPx) const;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLine line1_{0, 0, 0, 5940};
    QColor line1Colour_{0xC0, 0xC0, 0xFF};
    int line1Width_ = 2;
};
