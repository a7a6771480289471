// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QWidget>

// pt: the chart's drawing surface. Everything is drawn into a persistent image in
// layout units (1/1440 inch); the widget shows the image scaled to its size and
// lays the ruler line Line1 over it (clearing the image does not remove the line).
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget* parent = nullptr);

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
    // Gives the image the widget's size (in device pixels) when it differs, also
    // while the widget is hidden and has not seen its resize event yet.
    void syncImageSize();
    // Remembers the background without painting (used when the fill was drawn
    // through a painter already open on the image).
    void setBackground(const QColor& background) { background_ = background; }
    QColor background() const { return background_; }
    // Colour of the image at layout position (x, y), for checks and screenshots.
    QColor colourAt(double xTw, double yTw) const;

    // Line1: end points in layout units, colour and width in pixels.
    void setLine1(QLine lineTw, const QColor& colour, int widthPx);
    QLine line1() const { return line1_; }
    QColor line1Colour() const { return line1Colour_; }
    int line1Width() const { return line1Width_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reallocate();
    int logicalW_ = 12008;
    int logicalH_ = 7508;
    QImage image_;
    QColor background_{0xC0, 0xFF, 0xC0};
    QLine line1_{0, 0, 0, 5940};
    QColor line1Colour_{0xC0, 0xC0, 0xFF};
    int line1Width_ = 2;
};
