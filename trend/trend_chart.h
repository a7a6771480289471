// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPainter>
#include <memory>

class ChartImage;
class TrendBuffer;

// A pen of the chart: width in screen pixels, colour, style.
struct ChartPen {
    int width = 1;
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    bool operator==(const ChartPen&) const = default;
};

// What the chart draws on, in layout units. The surface's image is the real
// one; a test can put a recorder beside it.
class ChartCanvas {
public:
    virtual ~ChartCanvas() = default;
    // Fills the whole surface with `background`.
    virtual void clear(const QColor& background) = 0;
    virtual void setPen(const ChartPen& pen) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
};

// Draws into the chart's persistent image; segments are clipped to a margin
// around the surface before they reach the painter. One painter is kept open
// from construction to destruction.
class ImageCanvas final : public ChartCanvas {
public:
    explicit ImageCanvas(ChartImage* surface);
    ~ImageCanvas() override;
    void clear(const QColor& background) override;
    void setPen(const ChartPen& pen) override;
    void drawLine(double x1, double y1, double x2, double y2) override;

private:
    // Solid lines one or two pixels wide are set straight into the image's
    // pixels (the curves: thousands of short segments per redraw); the rest go
    // through the painter.
    void rasterSolidLine(double x1, double y1, double x2, double y2);

    ChartImage* surface_;
    QPainter painter_;
    bool directSolid_ = false; // the image takes direct pixel writes
    bool solidPen_ = false;    // the current pen is solid, 1 or 2 pixels wide
    int penWidth_ = 1;
    QRgb penRgb_ = 0;
    double scaleX_ = 1.0; // layout units to device pixels
    double scaleY_ = 1.0;
    ChartPen lastPen_{-1, QColor(), Qt::NoPen};
};

// Sends every call to two canvases.
class TeeCanvas final : public ChartCanvas {
public:
    TeeCanvas(ChartCanvas* a, ChartCanvas* b) : a_(a), b_(b) {}
    void clear(const QColor& background) override;
    void setPen(const ChartPen& pen) override;
    void drawLine(double x1, double y1, double x2, double y2) override;

private:
    ChartCanvas* a_;
    ChartCanvas* b_;
};

namespace trendchart {
// Background of pt.
inline QColor surfaceBackground()
{
    return QColor(0xC0, 0xFF, 0xC0);
}
// Colour of curve channel c (0..7).
QColor channelColour(int c);

// DrawTrendGrid: the dotted grid and the now line at 9000.
void DrawTrendGrid(ChartCanvas& canvas, int surfaceWidth);
// DrawGapMarkers: a dashed yellow line at every marked point that holds a sample.
void DrawGapMarkers(ChartCanvas& canvas, const TrendBuffer& buffer);
// DrawCurves: the eight channels, pen width 2. A segment with an end that is not
// a finite number, or an end at a point that holds no sample, is left out.
void DrawCurves(ChartCanvas& canvas, const TrendBuffer& buffer, int fullScale);
} // namespace trendchart
