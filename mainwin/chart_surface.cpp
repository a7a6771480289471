// SPDX-License-Identifier: MIT
#include "mainwin/chart_surface.h"

#include <QPainter>
#include <cmath>

ChartSurface::ChartSurface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    reallocate();
}

void ChartSurface::setLogicalSize(int widthTw, int heightTw)
{
    logicalW_ = widthTw > 0 ? widthTw : 1;
    logicalH_ = heightTw > 0 ? heightTw : 1;
    update();
}

QTransform ChartSurface::painterTransform() const
{
    // A painter on the image already scales by its device-pixel ratio.
    const QSizeF size = image_.deviceIndependentSize();
    return QTransform::fromScale(size.width() / logicalW_, size.height() / logicalH_);
}

QColor ChartSurface::colourAt(double xTw, double yTw) const
{
    const QPointF px = QTransform::fromScale(double(image_.width()) / logicalW_, double(image_.height()) / logicalH_)
                           .map(QPointF(xTw, yTw));
    const int x = int(std::floor(px.x()));
    const int y = int(std::floor(px.y()));
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return QColor();
    return image_.pixelColor(x, y);
}

void ChartSurface::syncImageSize()
{
    const qreal dpr = devicePixelRatioF();
    const QSize px = (size().isEmpty() ? QSize(1, 1) : size()) * dpr;
    if (image_.size() != px || image_.devicePixelRatio() != dpr)
        reallocate();
}

void ChartSurface::clearImage(const QColor& background)
{
    syncImageSize();
    background_ = background;
    image_.fill(background);
    update();
}

void ChartSurface::setLine1(QLine lineTw, const QColor& colour, int widthPx)
{
    line1_ = lineTw;
    line1Colour_ = colour;
    line1Width_ = widthPx;
    update();
}

void ChartSurface::reallocate()
{
    const qreal dpr = devicePixelRatioF();
    QSize px = (size().isEmpty() ? QSize(1, 1) : size()) * dpr;
    QImage next(px, QImage::Format_RGB32);
    next.setDevicePixelRatio(dpr);
    next.fill(background_);
    if (!image_.isNull() && image_.width() > 1) {
        // Keep the last drawing, stretched, until the next redraw (every redraw is whole).
        QPainter p(&next);
        p.drawImage(QRectF(QPointF(0, 0), next.deviceIndependentSize()), image_);
    }
    image_ = next;
}

void ChartSurface::resizeEvent(QResizeEvent*)
{
    // The image may already have the new size (it follows the size while hidden).
    syncImageSize();
}

void ChartSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(rect(), image_);
    QPen pen(line1Colour_, line1Width_);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setTransform(QTransform::fromScale(double(width()) / logicalW_, double(height()) / logicalH_));
    p.drawLine(line1_);
}
