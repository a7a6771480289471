// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <memory>
#include <vector>

class ChartImage;
class TrendBuffer;

// A pen of the chart: width in screen pixels, colour, style.
struct ChartPen {
    int width = 1;
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    bool operator==(const ChartPen&) const = default;
};

// The curves of one drawing, in layout units: for each curve its pen, the
// positions of its joints and the runs of joints that are joined without a gap
// (each run one polyline).
struct ChartCurves {
    // Joints first .. first + count - 1 of a curve (count >= 2), in joint order.
    struct Run {
        int first = 0;
        int count = 0;
    };
    struct Curve {
        ChartPen pen;
        std::vector<QPointF> joints; // joint j at joints[j]; unused where no run passes
        std::vector<Run> runs;       // in joint order, not overlapping
    };
    std::vector<Curve> curves;
    // Joints held by every curve (the longest curve's size).
    int jointCount() const;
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
    // Draws the runs of the curves. The segments are laid down joint by joint:
    // every curve's segment from joint j to j + 1, curves in their order, before
    // any segment from joint j + 1 on, so that where curves meet the later curve
    // of the later segment lies on top. This one sets each segment's pen and
    // draws it through drawLine in that order.
    virtual void drawCurves(const ChartCurves& curves);
};

// Draws into the chart's persistent image; segments are clipped to a margin
// around the surface before they reach the painter. One painter is kept open
// from construction to destruction. At the end the surface is told what
// changed: all of it after a clear, else the part that was drawn on.
class ImageCanvas final : public ChartCanvas {
public:
    explicit ImageCanvas(ChartImage* surface);
    ~ImageCanvas() override;
    void clear(const QColor& background) override;
    void setPen(const ChartPen& pen) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawCurves(const ChartCurves& curves) override;

private:
    // Whether solid lines of `pen` are set straight into the image's pixels
    // (the curves: thousands of short segments per redraw); the rest go
    // through the painter.
    bool direct(const ChartPen& pen) const;
    // One segment in a direct pen: clipped to the margin, then set into the pixels.
    void directSegment(double x1, double y1, double x2, double y2, int width, QRgb rgb);
    void rasterSolidLine(double x1, double y1, double x2, double y2, int width, QRgb rgb);
    // Gives the painter the current pen (only lines through the painter need it).
    void applyPainterPen();
    // Widens the changed part by the segment's box.
    void noteDrawn(double x1, double y1, double x2, double y2);

    ChartImage* surface_;
    QPainter painter_;
    bool directSolid_ = false; // the image takes direct pixel writes
    uchar* bits_ = nullptr;    // the image's pixels, for direct writes
    qsizetype stride_ = 0;
    int imageW_ = 0;
    int imageH_ = 0;
    double scaleX_ = 1.0; // layout units to device pixels
    double scaleY_ = 1.0;
    ChartPen pen_{-1, QColor(), Qt::NoPen};        // the current pen
    ChartPen painterPen_{-1, QColor(), Qt::NoPen}; // the pen the painter holds
    // What changed, in layout units.
    bool wholeChanged_ = false;
    bool anyChanged_ = false;
    double changedX0_ = 0, changedY0_ = 0, changedX1_ = 0, changedY1_ = 0;
};

// Sends every call to two canvases.
class TeeCanvas final : public ChartCanvas {
public:
    TeeCanvas(ChartCanvas* a, ChartCanvas* b) : a_(a), b_(b) {}
    void clear(const QColor& background) override;
    void setPen(const ChartPen& pen) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawCurves(const ChartCurves& curves) override;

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
// DrawCurves: the eight channels, pen width 2, each run of segments without a
// gap one polyline. A segment with an end that is not a finite number, or an end
// at a point that holds no sample, is left out. With `firstSegment` above 1 only
// the segments from that one on are drawn (the newest, over a chart that holds
// the ones before: the same pixels as the whole drawing).
void DrawCurves(ChartCanvas& canvas, const TrendBuffer& buffer, int fullScale, int firstSegment = 1);
// The curves DrawCurves draws.
ChartCurves curvesOf(const TrendBuffer& buffer, int fullScale, int firstSegment = 1);
} // namespace trendchart
