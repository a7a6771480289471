// SPDX-License-Identifier: MIT
#include "mainwin/chart_surface.h"

#include <QPainter>

ChartSurface::ChartSurface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    syncImageSize();
}

void ChartSurface::syncImageSize()
{
    const qreal dpr = devicePixelRatioF();
    resizeImage((size().isEmpty() ? QSize(1, 1) : size()) * dpr, dpr);
}

void ChartSurface::setLine1(QLine lineTw, const QColor& colour, int widthPx)
{
    line1_ = lineTw;
    line1Colour_ = colour;
    line1Width_ = widthPx;
    update();
}

void ChartSurface::resizeEvent(QResizeEvent*)
{
    // The image may already have the new size (it follows the size while hidden).
    syncImageSize();
}

void ChartSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(rect(), image());
    QPen pen(line1Colour_, line1Width_);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setTransform(QTransform::fromScale(double(width()) / logicalWidth(), double(height()) / logicalHeight()));
    p.drawLine(line1_);
}
