// SPDX-License-Identifier: MIT
#include "trend/chart_image.h"

#include <QPainter>
#include <cmath>

// Holds one image and converts layout units to its pixels. The logical size changes only the
// scale, while resizeImage() replaces the pixels; imageChanged() then lets a subclass show what
// was drawn.
ChartImage::ChartImage()
{
    resizeImage(QSize(1, 1), 1.0);
}

void ChartImage::setLogicalSize(int widthTw, int heightTw)
{
    // At least 1, because both scales divide by it.
    logicalW_ = widthTw > 0 ? widthTw : 1;
    logicalH_ = heightTw > 0 ? heightTw : 1;
    imageChanged();
}

QTransform ChartImage::painterTransform() const
{
    // A painter on the image already scales by its device-pixel ratio.
    const QSizeF size = image_.deviceIndependentSize();
    return QTransform::fromScale(size.width() / logicalW_, size.height() / logicalH_);
}

QColor ChartImage::colourAt(double xTw, double yTw) const
{
    // Raw pixels here, since pixelColor() ignores the device-pixel ratio: 2400 pixels at ratio 2
    // count as 2400, but as 1200 in painterTransform().
    const QPointF px = QTransform::fromScale(double(image_.width()) / logicalW_, double(image_.height()) / logicalH_)
                           .map(QPointF(xTw, yTw));
    const int x = int(std::floor(px.x()));
    // Truncation would turn -0.5 into 0 and let it pass the range check.
    const int y = int(std::floor(px.y()));
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return QColor();
    return image_.pixelColor(x, y);
}

void ChartImage::clearImage(const QColor& background)
{
    syncImageSize();
    background_ = background;
    image_.fill(background);
    imageChanged();
}

void ChartImage::resizeImage(QSize pixels, qreal ratio)
{
    if (pixels.isEmpty())
        pixels = QSize(1, 1);
    if (!image_.isNull() && image_.size() == pixels && image_.devicePixelRatio() == ratio)
        return;
    QImage next(pixels, QImage::Format_RGB32);
    next.setDevicePixelRatio(ratio);
    next.fill(background_);
    // A one-pixel-wide image holds no drawing worth stretching.
    if (!image_.isNull() && image_.width() > 1) {
        QPainter p(&next);
        p.drawImage(QRectF(QPointF(0, 0), next.deviceIndependentSize()), image_);
    }
    image_ = next;
}
