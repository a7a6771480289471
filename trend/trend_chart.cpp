// SPDX-License-Identifier: MIT
#include "trend/trend_chart.h"

#include "trend/chart_image.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"

#include <algorithm>
#include <cmath>

using namespace trendrules;

namespace {
// Lines that stay within this margin around the surface go to the painter as
// they are; only lines reaching further (a spike of a huge reading) are cut to it
// first, so the rasterizer never sees coordinates it cannot handle.
constexpr double kClipMargin = 100000.0;
} // namespace

namespace {
// Sets the pixels of one solid line 1 or 2 pixels wide, in device coordinates;
// pixel (i, j) covers [i, i + 1) x [j, j + 1). Along the main direction every
// pixel whose centre lies in [start, end) is set; across it the one pixel
// (width 1) or the two pixels (width 2) nearest to the line.
template <bool XMajor, bool Wide>
void setLinePixels(uchar* bits, qsizetype stride, int first, int last, double base, double origin, double slope,
                   int crossLimit, QRgb rgb)
{
    // Held as a double so that put compares the position before turning it into an int; a huge
    // value would not fit the conversion.
    const double crossEnd = crossLimit;
    // The negated test also turns away NaN, so nothing is written for a position that cannot be
    // placed.
    auto put = [&](int i, double c) {
        // floor(c) inside [0, crossLimit) just when c is; then int(c) is floor(c).
        if (!(c >= 0.0 && c < crossEnd))
            return;
        const int j = int(c);
        const int px = XMajor ? i : j;
        const int py = XMajor ? j : i;
        // The cast needs four bytes per pixel, which the format check in the ImageCanvas
        // constructor ensures before any direct write.
        reinterpret_cast<QRgb*>(bits + py * stride)[px] = rgb;
    };
    for (int i = first; i <= last; ++i) {
        // Worked out afresh from the line's own start for every pixel, so rounding does not add up
        // and cutting the range to the image shifts nothing. With base 10, origin 2 and slope 0.5,
        // pixel 4 gives 10 + 2.5 * 0.5 = 11.25: width 1 sets pixel 11, width 2 sets 10 (from
        // 10.75) and 11 (from 11.75).
        const double across = base + (i + 0.5 - origin) * slope;
        if (Wide) {
            put(i, across - 0.5);
            put(i, across + 0.5);
        } else {
            put(i, across);
        }
    }
}
} // namespace

// Gives 0 without curves, so forEachSegment then makes no call.
int ChartCurves::jointCount() const
{
    size_t n = 0;
    for (const Curve& c : curves)
        n = std::max(n, c.joints.size());
    return int(n);
}

namespace {
// Calls `segment(curve, a, b)` for every segment of the runs, joint by joint,
// curves in their order.
template <typename F> void forEachSegment(const ChartCurves& curves, F&& segment)
{
    const int joints = curves.jointCount();
    const size_t count = curves.curves.size();
    // Per curve the run that the next segment may belong to.
    std::vector<size_t> run(count, 0);
    for (int j = 0; j + 1 < joints; ++j) {
        for (size_t c = 0; c < count; ++c) {
            const ChartCurves::Curve& curve = curves.curves[c];
            size_t& r = run[c];
            // Passes the runs that end at or before joint j, as no segment starts at a run's last
            // joint. Run {3, 4} covers joints 3 to 6 and yields segments for j = 3, 4 and 5; at j
            // = 6 it is left behind. The index only moves forward, which is why the runs must be
            // in joint order.
            while (r < curve.runs.size() && curve.runs[r].first + curve.runs[r].count - 1 <= j)
                ++r;
            if (r == curve.runs.size() || curve.runs[r].first > j)
                continue;
            // Curves may differ in length; a run that claims more joints than its curve holds is
            // cut short here.
            if (size_t(j + 1) >= curve.joints.size())
                continue;
            segment(curve, curve.joints[size_t(j)], curve.joints[size_t(j + 1)]);
        }
    }
}
} // namespace

void ChartCanvas::drawCurves(const ChartCurves& curves)
{
    forEachSegment(curves, [this](const ChartCurves::Curve& curve, QPointF a, QPointF b) {
        setPen(curve.pen);
        drawLine(a.x(), a.y(), b.x(), b.y());
    });
}

ImageCanvas::ImageCanvas(ChartImage* surface) : surface_(surface)
{
    // Must come before the painter opens and before the pixel pointer, stride and sizes are taken,
    // because none of them is refreshed later.
    if (surface_)
        surface_->syncImageSize();
    // With no surface or a null image the painter stays inactive, and drawLine and drawCurves
    // return at once.
    if (surface_ && !surface_->image().isNull()) {
        painter_.begin(&surface_->image());
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setTransform(surface_->painterTransform());
        QImage& img = surface_->image();
        scaleX_ = double(img.width()) / surface_->logicalWidth();
        scaleY_ = double(img.height()) / surface_->logicalHeight();
        // Direct writes need one QRgb per pixel. The pixels are written with full alpha, for which
        // the plain and the premultiplied format hold the same value. The scale tests keep out a
        // logical size of zero, which would give an infinite or NaN scale.
        directSolid_ = (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32 ||
                        img.format() == QImage::Format_ARGB32_Premultiplied) &&
                       std::isfinite(scaleX_) && std::isfinite(scaleY_) && scaleX_ > 0.0 && scaleY_ > 0.0;
        if (directSolid_) {
            // This pointer is kept until destruction, so the image must not be resized or replaced
            // while the canvas lives.
            bits_ = img.bits();
            stride_ = img.bytesPerLine();
            imageW_ = img.width();
            imageH_ = img.height();
        }
    }
}

// Ends the painter before the surface is told, so that whoever reacts finds an image no longer
// being painted on. A clear outweighs the collected box, and a canvas that drew nothing reports
// nothing.
ImageCanvas::~ImageCanvas()
{
    if (painter_.isActive())
        painter_.end();
    if (!surface_)
        return;
    if (wholeChanged_) {
        surface_->imageChanged();
    } else if (anyChanged_) {
        surface_->imagePartChanged(QRectF(QPointF(changedX0_, changedY0_), QPointF(changedX1_, changedY1_)));
    }
}

void ImageCanvas::noteDrawn(double x1, double y1, double x2, double y2)
{
    const double left = std::min(x1, x2), right = std::max(x1, x2);
    const double top = std::min(y1, y2), bottom = std::max(y1, y2);
    // The first segment sets the box instead of widening it; otherwise the initial zeros would
    // stretch every box to the origin.
    if (!anyChanged_) {
        changedX0_ = left;
        changedX1_ = right;
        changedY0_ = top;
        changedY1_ = bottom;
        anyChanged_ = true;
        return;
    }
    changedX0_ = std::min(changedX0_, left);
    changedX1_ = std::max(changedX1_, right);
    changedY0_ = std::min(changedY0_, top);
    changedY1_ = std::max(changedY1_, bottom);
}

void ImageCanvas::clear(const QColor& background)
{
    if (!surface_)
        return;
    wholeChanged_ = true;
    if (painter_.isActive()) {
        painter_.save();
        // Without the transform the rectangle counts in image pixels and covers the whole image.
        // Source mode replaces the old pixels, alpha included, instead of blending over them. The
        // restore brings the layout transform back for the lines that follow.
        painter_.resetTransform();
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        painter_.fillRect(QRect(QPoint(0, 0), surface_->image().size()), background);
        painter_.restore();
        surface_->setBackground(background);
    } else {
        surface_->clearImage(background);
    }
}

void ImageCanvas::setPen(const ChartPen& pen)
{
    // Only remembered here; the painter gets it in applyPainterPen, so pens used solely for direct
    // lines cost it no change.
    pen_ = pen;
}

bool ImageCanvas::direct(const ChartPen& pen) const
{
    return directSolid_ && pen.style == Qt::SolidLine && (pen.width == 1 || pen.width == 2);
}

void ImageCanvas::applyPainterPen()
{
    if (pen_ == painterPen_)
        return;
    painterPen_ = pen_;
    QPen p(pen_.colour);
    p.setWidth(pen_.width);
    // Cosmetic keeps the width in device pixels whatever the layout transform is.
    p.setCosmetic(true);
    p.setStyle(pen_.style);
    p.setCapStyle(Qt::FlatCap);
    painter_.setPen(p);
}

void ImageCanvas::rasterSolidLine(double x1, double y1, double x2, double y2, int width, QRgb rgb)
{
    const double ax = x1 * scaleX_, ay = y1 * scaleY_, bx = x2 * scaleX_, by = y2 * scaleY_;
    const double dx = bx - ax, dy = by - ay;
    // Stepping along the longer direction keeps the slope between -1 and 1, so the line has no
    // holes. A tie goes to x.
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double from = xMajor ? std::min(ax, bx) : std::min(ay, by);
    const double to = xMajor ? std::max(ax, bx) : std::max(ay, by);
    const int limit = xMajor ? imageW_ : imageH_;
    // First and last pixel whose centre i + 0.5 lies in [from, to), kept on the image.
    const double firstD = std::ceil(from - 0.5);
    // The end is left out so that joined segments running the same way neither overlap nor leave a
    // hole between them. From 2.0 to 5.0 the pixels are 2 (ceil 1.5) to 4 (ceil 4.5, less 1); a
    // segment going on from 5.0 starts at pixel 5.
    const double lastD = std::ceil(to - 0.5) - 1.0;
    // Tested as doubles, before the conversions to int. A segment without length has lastD one
    // below firstD and leaves here, so the division for the slope never sees 0 / 0.
    if (!(lastD >= 0.0) || !(firstD <= limit - 1.0) || lastD < firstD)
        return;
    const int first = int(std::max(0.0, firstD));
    const int last = int(std::min(double(limit - 1), lastD));
    const double slope = xMajor ? dy / dx : dx / dy;
    const double base = xMajor ? ay : ax;
    const double origin = xMajor ? ax : ay;
    const int crossLimit = xMajor ? imageH_ : imageW_;
    const bool wide = width == 2;
    // Direction and width are template arguments, so the pixel loop does not have to decide them
    // at run time.
    if (xMajor && wide)
        setLinePixels<true, true>(bits_, stride_, first, last, base, origin, slope, crossLimit, rgb);
    else if (xMajor)
        setLinePixels<true, false>(bits_, stride_, first, last, base, origin, slope, crossLimit, rgb);
    else if (wide)
        setLinePixels<false, true>(bits_, stride_, first, last, base, origin, slope, crossLimit, rgb);
    else
        setLinePixels<false, false>(bits_, stride_, first, last, base, origin, slope, crossLimit, rgb);
}

namespace {
// Cuts a segment to the margin around the surface when it reaches past it.
std::optional<Segment> withinMargin(double x1, double y1, double x2, double y2, double width, double height)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return std::nullopt;
    const double left = -kClipMargin;
    const double top = -kClipMargin;
    const double right = width + kClipMargin;
    const double bottom = height + kClipMargin;
    auto inside = [&](double x, double y) { return x >= left && x <= right && y >= top && y <= bottom; };
    // Points on the margin's edge count as inside. With a width of 12000 the right edge is 112000,
    // so a line reaching x = 50000 passes unchanged although it leaves the surface.
    if (inside(x1, y1) && inside(x2, y2))
        return Segment{x1, y1, x2, y2};
    return clipSegment(Segment{x1, y1, x2, y2}, left, top, right, bottom);
}
} // namespace

// Uses surface_ and the pixel pointer unchecked: callers first make sure that the painter is
// active and that direct() holds for the pen. The clipped segment is what gets noted, so the
// changed box stays within the margin.
void ImageCanvas::directSegment(double x1, double y1, double x2, double y2, int width, QRgb rgb)
{
    const std::optional<Segment> s = withinMargin(x1, y1, x2, y2, surface_->logicalWidth(), surface_->logicalHeight());
    if (!s)
        return;
    noteDrawn(s->x1, s->y1, s->x2, s->y2);
    rasterSolidLine(s->x1, s->y1, s->x2, s->y2, width, rgb);
}

void ImageCanvas::drawLine(double x1, double y1, double x2, double y2)
{
    if (!painter_.isActive() || !surface_)
        return;
    if (direct(pen_)) {
        directSegment(x1, y1, x2, y2, pen_.width, pen_.colour.rgb() | 0xFF000000u);
        return;
    }
    const std::optional<Segment> s = withinMargin(x1, y1, x2, y2, surface_->logicalWidth(), surface_->logicalHeight());
    if (!s)
        return;
    noteDrawn(s->x1, s->y1, s->x2, s->y2);
    applyPainterPen();
    painter_.drawLine(QLineF(s->x1, s->y1, s->x2, s->y2));
}

void ImageCanvas::drawCurves(const ChartCurves& curves)
{
    if (!painter_.isActive() || !surface_)
        return;
    // One pen that cannot be set directly sends all curves through the base version, since
    // splitting them would break the joint by joint order. There drawLine still picks the way for
    // each segment.
    bool allDirect = true;
    for (const ChartCurves::Curve& c : curves.curves)
        allDirect = allDirect && direct(c.pen);
    if (!allDirect) {
        ChartCanvas::drawCurves(curves);
        return;
    }
    // The pens' pixel values once per curve, not once per segment.
    std::vector<QRgb> rgb;
    rgb.reserve(curves.curves.size());
    for (const ChartCurves::Curve& c : curves.curves)
        rgb.push_back(c.pen.colour.rgb() | 0xFF000000u);
    const ChartCurves::Curve* front = curves.curves.data();
    forEachSegment(curves, [&](const ChartCurves::Curve& curve, QPointF a, QPointF b) {
        // The index comes from the address, which works because forEachSegment passes references
        // to the elements of curves.curves, not copies.
        directSegment(a.x(), a.y(), b.x(), b.y(), curve.pen.width, rgb[size_t(&curve - front)]);
    });
    // The segments above bypass setPen, so the current pen is set here for a drawLine that may
    // follow.
    if (!curves.curves.empty())
        pen_ = curves.curves.back().pen;
}

void TeeCanvas::clear(const QColor& background)
{
    a_->clear(background);
    b_->clear(background);
}

void TeeCanvas::setPen(const ChartPen& pen)
{
    a_->setPen(pen);
    b_->setPen(pen);
}

void TeeCanvas::drawLine(double x1, double y1, double x2, double y2)
{
    a_->drawLine(x1, y1, x2, y2);
    b_->drawLine(x1, y1, x2, y2);
}

// Passed on whole instead of through the base version, so each canvas uses its own drawCurves,
// such as the direct pixel path of ImageCanvas.
void TeeCanvas::drawCurves(const ChartCurves& curves)
{
    a_->drawCurves(curves);
    b_->drawCurves(curves);
}

namespace trendchart {

QColor channelColour(int c)
{
    static const QColor colours[kCurveChannels] = {
        QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x80, 0x00), QColor(0xC0, 0x00, 0x00),
        QColor(0x00, 0x00, 0xC0), QColor(0x00, 0x40, 0x00), QColor(0xFF, 0x00, 0xFF), QColor(0xFF, 0xFF, 0x00),
    };
    // A channel outside the table gets black instead of a read past its end.
    return (c >= 0 && c < kCurveChannels) ? colours[c] : QColor(Qt::black);
}

void DrawTrendGrid(ChartCanvas& canvas, int surfaceWidth)
{
    const double w = surfaceWidth;
    const double h = kSurfaceHeight;
    canvas.setPen({1, QColor(0x00, 0x00, 0xC0), Qt::DotLine});
    canvas.drawLine(0, 0, w, 0);
    canvas.drawLine(0, 7500, w, 7500);
    for (int i = 0; i <= 24; ++i) {
        // For odd i the product ends in a half, as 312.5 for i = 1, hence the rounding. The last
        // line, i = 24, is at 7500.
        const double y = roundHalfEven(312.5 * i);
        canvas.drawLine(0, y, w, y);
    }
    canvas.drawLine(8, 0, 8, h);
    canvas.drawLine(kNowLineX, 0, kNowLineX, h);
    // These lines end at 375 * 32 = 12000 whatever surfaceWidth is; only the horizontal ones
    // follow it.
    for (int i = 0; i <= 32; ++i)
        canvas.drawLine(375.0 * i, 0, 375.0 * i, h);
}

void DrawGapMarkers(ChartCanvas& canvas, const TrendBuffer& b)
{
    const int n = segmentCount(b.ZoomLevel, b.PointCount);
    bool penSet = false;
    for (int i = 1; i <= n; ++i) {
        // Mark i belongs to buffer point ZoomOffset + i but is drawn at PointStep * i, so with a
        // step of 150 the fourth lies at x = 600.
        const int k = b.ZoomOffset + i;
        if (k < 0 || k >= kBufferPoints)
            break;
        if (b.GapMarks[k] >= 1 && !b.NoSample[k]) {
            // The pen is set at the first mark only, so a chart without gaps leaves the canvas's
            // pen as it was.
            if (!penSet) {
                canvas.setPen({1, QColor(0xFF, 0xFF, 0x00), Qt::DashLine});
                penSet = true;
            }
            const double x = double(b.PointStep) * i;
            canvas.drawLine(x, 0, x, 9000);
        }
    }
}

ChartCurves curvesOf(const TrendBuffer& b, int fullScale, int firstSegment)
{
    const int n = segmentCount(b.ZoomLevel, b.PointCount);
    const float ky = verticalScale(fullScale);
    const int from = std::max(1, firstSegment);
    ChartCurves out;
    // Nothing to draw: the result has no curves at all, and DrawCurves then skips the canvas.
    if (from > n)
        return out;
    // Joints from - 1 .. n; joint index j stands for the chart's joint from - 1 + j.
    const int joints = n - from + 2;
    out.curves.resize(kCurveChannels);
    for (int c = 0; c < kCurveChannels; ++c) {
        ChartCurves::Curve& curve = out.curves[size_t(c)];
        curve.pen = {2, channelColour(c), Qt::SolidLine};
        curve.joints.resize(size_t(joints));
    }
    for (int j = 0; j < joints; ++j) {
        const int i = from - 1 + j;
        const int k = b.ZoomOffset + i;
        if (k < 0 || k >= kBufferPoints)
            break;
        // No line to or from a point that holds no sample.
        const bool held = !b.NoSample[k];
        const double x = jointX(b.PointStep, i);
        for (int c = 0; c < kCurveChannels; ++c) {
            ChartCurves::Curve& curve = out.curves[size_t(c)];
            const std::optional<double> y = held ? valueY(ky, b.TrendValues[k][c]) : std::nullopt;
            if (!y)
                continue;
            // Joints skipped above keep their default position; no run covers them, so it is never
            // drawn.
            curve.joints[size_t(j)] = QPointF(x, *y);
            // A joint that follows a drawable one carries the run on; else a new run starts.
            if (!curve.runs.empty() && curve.runs.back().first + curve.runs.back().count == j)
                ++curve.runs.back().count;
            else
                curve.runs.push_back({j, 1});
        }
    }
    // A lone joint has no segment, and ChartCurves promises runs of at least two, so {3, 1} from
    // that example goes.
    for (ChartCurves::Curve& curve : out.curves)
        std::erase_if(curve.runs, [](const ChartCurves::Run& r) { return r.count < 2; });
    return out;
}

void DrawCurves(ChartCanvas& canvas, const TrendBuffer& b, int fullScale, int firstSegment)
{
    const ChartCurves curves = curvesOf(b, fullScale, firstSegment);
    if (!curves.curves.empty())
        canvas.drawCurves(curves);
}

} // namespace trendchart
