// SPDX-License-Identifier: MIT
#include "trend/trend_chart.h"

#include "trend/chart_image.h"
#include "trend/trend_buffer.h"
#include "trend/trend_rules.h"

#include <cmath>

using namespace trendrules;

namespace {
// Lines that stay within this margin around the surface go to the painter as
// they are; only lines reaching further (a spike of a huge reading) are cut to it
// first, so the rasterizer never sees coordinates it cannot handle.
constexpr double kClipMargin = 100000.0;
} // namespace

ImageCanvas::ImageCanvas(ChartImage* surface) : surface_(surface)
{
    if (surface_)
        surface_->syncImageSize();
    if (surface_ && !surface_->image().isNull()) {
        painter_.begin(&surface_->image());
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setTransform(surface_->painterTransform());
        const QImage& img = surface_->image();
        scaleX_ = double(img.width()) / surface_->logicalWidth();
        scaleY_ = double(img.height()) / surface_->logicalHeight();
        directSolid_ = (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32 ||
                        img.format() == QImage::Format_ARGB32_Premultiplied) &&
                       std::isfinite(scaleX_) && std::isfinite(scaleY_) && scaleX_ > 0.0 && scaleY_ > 0.0;
    }
}

ImageCanvas::~ImageCanvas()
{
    if (painter_.isActive())
        painter_.end();
    if (surface_)
        surface_->imageChanged();
}

void ImageCanvas::clear(const QColor& background)
{
    if (!surface_)
        return;
    if (painter_.isActive()) {
        painter_.save();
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
    if (!painter_.isActive() || pen == lastPen_)
        return;
    lastPen_ = pen;
    solidPen_ = pen.style == Qt::SolidLine && (pen.width == 1 || pen.width == 2);
    penWidth_ = pen.width;
    penRgb_ = pen.colour.rgb() | 0xFF000000u;
    QPen p(pen.colour);
    p.setWidth(pen.width);
    p.setCosmetic(true);
    p.setStyle(pen.style);
    p.setCapStyle(Qt::FlatCap);
    painter_.setPen(p);
}

void ImageCanvas::rasterSolidLine(double x1, double y1, double x2, double y2)
{
    // Device coordinates; pixel (i, j) covers [i, i + 1) x [j, j + 1). Along the
    // main direction every pixel whose centre lies in [start, end) is set; across
    // it the one pixel (width 1) or the two pixels (width 2) nearest to the line.
    QImage& img = surface_->image();
    const int w = img.width();
    const int h = img.height();
    const double ax = x1 * scaleX_, ay = y1 * scaleY_, bx = x2 * scaleX_, by = y2 * scaleY_;
    const double dx = bx - ax, dy = by - ay;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double from = xMajor ? std::min(ax, bx) : std::min(ay, by);
    const double to = xMajor ? std::max(ax, bx) : std::max(ay, by);
    const int limit = xMajor ? w : h;
    // First and last pixel whose centre i + 0.5 lies in [from, to), kept on the image.
    const double firstD = std::ceil(from - 0.5);
    const double lastD = std::ceil(to - 0.5) - 1.0;
    if (!(lastD >= 0.0) || !(firstD <= limit - 1.0) || lastD < firstD)
        return;
    const int first = int(std::max(0.0, firstD));
    const int last = int(std::min(double(limit - 1), lastD));
    const double slope = xMajor ? dy / dx : dx / dy;
    const double base = xMajor ? ay : ax;
    const double origin = xMajor ? ax : ay;
    const int crossLimit = xMajor ? h : w;
    uchar* bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int i = first; i <= last; ++i) {
        const double across = base + (i + 0.5 - origin) * slope;
        const double lo = penWidth_ == 2 ? across - 0.5 : across;
        const double hiD = penWidth_ == 2 ? across + 0.5 : across;
        for (double c : {lo, hiD}) {
            const double cf = std::floor(c);
            if (!(cf >= 0.0 && cf < crossLimit))
                continue;
            const int j = int(cf);
            const int px = xMajor ? i : j;
            const int py = xMajor ? j : i;
            reinterpret_cast<QRgb*>(bits + py * stride)[px] = penRgb_;
            if (penWidth_ != 2)
                break;
        }
    }
}

void ImageCanvas::drawLine(double x1, double y1, double x2, double y2)
{
    if (!painter_.isActive() || !surface_)
        return;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    const double left = -kClipMargin;
    const double top = -kClipMargin;
    const double right = surface_->logicalWidth() + kClipMargin;
    const double bottom = surface_->logicalHeight() + kClipMargin;
    std::optional<Segment> s = Segment{x1, y1, x2, y2};
    auto inside = [&](double x, double y) { return x >= left && x <= right && y >= top && y <= bottom; };
    if (!inside(x1, y1) || !inside(x2, y2))
        s = clipSegment(*s, left, top, right, bottom);
    if (!s)
        return;
    if (solidPen_ && directSolid_) {
        rasterSolidLine(s->x1, s->y1, s->x2, s->y2);
        return;
    }
    painter_.drawLine(QLineF(s->x1, s->y1, s->x2, s->y2));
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

namespace trendchart {

QColor channelColour(int c)
{
    static const QColor colours[kCurveChannels] = {
        QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x80, 0x00), QColor(0xC0, 0x00, 0x00),
        QColor(0x00, 0x00, 0xC0), QColor(0x00, 0x40, 0x00), QColor(0xFF, 0x00, 0xFF), QColor(0xFF, 0xFF, 0x00),
    };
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
        const double y = roundHalfEven(312.5 * i);
        canvas.drawLine(0, y, w, y);
    }
    canvas.drawLine(8, 0, 8, h);
    canvas.drawLine(kNowLineX, 0, kNowLineX, h);
    for (int i = 0; i <= 32; ++i)
        canvas.drawLine(375.0 * i, 0, 375.0 * i, h);
}

void DrawGapMarkers(ChartCanvas& canvas, const TrendBuffer& b)
{
    const int n = segmentCount(b.ZoomLevel, b.PointCount);
    bool penSet = false;
    for (int i = 1; i <= n; ++i) {
        const int k = b.ZoomOffset + i;
        if (k < 0 || k >= kBufferPoints)
            break;
        if (b.GapMarks[k] >= 1 && !b.NoSample[k]) {
            if (!penSet) {
                canvas.setPen({1, QColor(0xFF, 0xFF, 0x00), Qt::DashLine});
                penSet = true;
            }
            const double x = double(b.PointStep) * i;
            canvas.drawLine(x, 0, x, 9000);
        }
    }
}

void DrawCurves(ChartCanvas& canvas, const TrendBuffer& b, int fullScale)
{
    const int n = segmentCount(b.ZoomLevel, b.PointCount);
    const float ky = verticalScale(fullScale);
    ChartPen pens[kCurveChannels];
    for (int c = 0; c < kCurveChannels; ++c)
        pens[c] = {2, channelColour(c), Qt::SolidLine};
    for (int i = 1; i <= n; ++i) {
        const int k0 = b.ZoomOffset + i - 1;
        const int k1 = b.ZoomOffset + i;
        if (k0 < 0 || k1 >= kBufferPoints)
            break;
        if (b.NoSample[k0] || b.NoSample[k1])
            continue; // no line to or from a point that holds no sample
        const double x0 = jointX(b.PointStep, i - 1);
        const double x1 = jointX(b.PointStep, i);
        for (int c = 0; c < kCurveChannels; ++c) {
            canvas.setPen(pens[c]);
            const std::optional<double> y0 = valueY(ky, b.TrendValues[k0][c]);
            const std::optional<double> y1 = valueY(ky, b.TrendValues[k1][c]);
            if (!y0 || !y1)
                continue;
            canvas.drawLine(x0, *y0, x1, *y1);
        }
    }
}

} // namespace trendchart
