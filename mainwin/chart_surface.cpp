// SPDX-License-Identifier: MIT
#include "mainwin/chart_surface.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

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

QRect ChartSurface::widgetRectOf(const QRectF& layoutRect, int marginPx) const
{
    const double sx = double(width()) / logicalWidth();
    const double sy = double(height()) / logicalHeight();
    double x0 = layoutRect.left() * sx, x1 = layoutRect.right() * sx;
    double y0 = layoutRect.top() * sy, y1 = layoutRect.bottom() * sy;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return rect();
    // Kept near the widget before it becomes whole pixels (a spike reaches far
    // off it); a line without width or height still covers its pixels.
    auto keep = [](double v, int size) { return std::clamp(v, -4.0, double(size) + 4.0); };
    x0 = keep(std::min(x0, x1), width());
    x1 = keep(std::max(layoutRect.left() * sx, x1), width());
    y0 = keep(std::min(y0, y1), height());
    y1 = keep(std::max(layoutRect.top() * sy, y1), height());
    return QRect(QPoint(int(std::floor(x0)) - marginPx, int(std::floor(y0)) - marginPx),
                 QPoint(int(std::ceil(x1)) + marginPx, int(std::ceil(y1)) + marginPx));
}

void ChartSurface::imagePartChanged(const QRectF& layoutRect)
{
    update(widgetRectOf(layoutRect, 2));
}

void ChartSurface::setLine1(QLine lineTw, const QColor& colour, int widthPx)
{
    // Only where the line was and where it is now need painting again.
    const int margin = std::max(line1Width_, widthPx) + 2;
    const QRect before = widgetRectOf(QRectF(line1_.p1(), line1_.p2()), margin);
    line1_ = lineTw;
    line1Colour_ = colour;
    line1Width_ = widthPx;
    update(before);
    update(widgetRectOf(QRectF(line1_.p1(), line1_.p2()), margin));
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
