// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QTransform>

// The chart's persistent image: everything is drawn into it in layout units
// (1/1440 inch) through painterTransform(). Whoever shows it (the chart surface
// of the main window) gives it its size in device pixels and is told when it
// changed; on its own it is an image of one pixel until resized.
class ChartImage {
public:
    ChartImage();
    virtual ~ChartImage() = default;

    // Size of the drawing scale in layout units (12008 x 7508 after start-up).
    void setLogicalSize(int widthTw, int heightTw);
    int logicalWidth() const { return logicalW_; }
    int logicalHeight() const { return logicalH_; }

    // The persistent image in device pixels; draw through painterTransform().
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    // Maps layout units onto the image's pixels.
    QTransform painterTransform() const;
    // Fills the image with `background`.
    void clearImage(const QColor& background);
    // Brings the image to the size of whatever shows it (nothing on its own).
    virtual void syncImageSize() {}
    // Remembers the background without painting (used when the fill was drawn
    // through a painter already open on the image).
    void setBackground(const QColor& background) { background_ = background; }
    QColor background() const { return background_; }
    // Colour of the image at layout position (x, y), for checks and screenshots.
    QColor colourAt(double xTw, double yTw) const;
    // Called after drawing into the image.
    virtual void imageChanged() {}
    // Called after drawing into the part `layoutRect` (layout units) of the image only.
    virtual void imagePartChanged(const QRectF& layoutRect)
    {
        Q_UNUSED(layoutRect);
        imageChanged();
    }

protected:
    // Gives the image `pixels` at `ratio` when it differs, keeping the last
    // drawing stretched until the next redraw (every redraw is whole).
    void resizeImage(QSize pixels, qreal ratio);

private:
    int logicalW_ = 12008;
    int logicalH_ = 7508;
    QImage image_;
    QColor background_{0xC0, 0xFF, 0xC0};
};
