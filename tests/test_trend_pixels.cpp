// SPDX-License-Identifier: MIT
// The chart's pixels against a reference drawing made the plain way: every
// segment of every channel one drawLine, joint by joint, through a canvas that
// sets a painter pen for each segment and rasterizes each line on its own. The
// window draws each channel's runs as polylines and, on the ticks, only what
// changed; its image must stay the same pixel for pixel at all four levels, in
// the live and the history window, with the ruler, and while points are appended.
#include "core/meter_tables.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"
#include "trend/trend_rules.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace trendrules;

namespace {
constexpr double kClipMargin = 100000.0;

// A canvas on a chart image that draws one line per call: solid lines one or
// two pixels wide pixel by pixel (the rule the chart has always drawn its
// curves by), everything else through the painter with the pen of the call.
class ReferenceCanvas final : public ChartCanvas {
public:
    explicit ReferenceCanvas(ChartImage* surface) : surface_(surface)
    {
        surface_->syncImageSize();
        painter_.begin(&surface_->image());
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setTransform(surface_->painterTransform());
        scaleX_ = double(surface_->image().width()) / surface_->logicalWidth();
        scaleY_ = double(surface_->image().height()) / surface_->logicalHeight();
    }
    ~ReferenceCanvas() override { painter_.end(); }
    void clear(const QColor& background) override
    {
        painter_.save();
        painter_.resetTransform();
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        painter_.fillRect(QRect(QPoint(0, 0), surface_->image().size()), background);
        painter_.restore();
    }
    void setPen(const ChartPen& pen) override
    {
        pen_ = pen;
        QPen p(pen.colour);
        p.setWidth(pen.width);
        p.setCosmetic(true);
        p.setStyle(pen.style);
        p.setCapStyle(Qt::FlatCap);
        painter_.setPen(p);
    }
    void drawLine(double x1, double y1, double x2, double y2) override
    {
        const double w = surface_->logicalWidth(), h = surface_->logicalHeight();
        auto inside = [&](double x, double y) {
            return x >= -kClipMargin && x <= w + kClipMargin && y >= -kClipMargin && y <= h + kClipMargin;
        };
        std::optional<Segment> s = Segment{x1, y1, x2, y2};
        if (!inside(x1, y1) || !inside(x2, y2))
            s = clipSegment(*s, -kClipMargin, -kClipMargin, w + kClipMargin, h + kClipMargin);
        if (!s)
            return;
        if (pen_.style == Qt::SolidLine && (pen_.width == 1 || pen_.width == 2))
            raster(*s);
        else
            painter_.drawLine(QLineF(s->x1, s->y1, s->x2, s->y2));
    }

private:
    void raster(const Segment& s)
    {
        QImage& img = surface_->image();
        const double ax = s.x1 * scaleX_, ay = s.y1 * scaleY_, bx = s.x2 * scaleX_, by = s.y2 * scaleY_;
        const double dx = bx - ax, dy = by - ay;
        const bool xMajor = std::fabs(dx) >= std::fabs(dy);
        const double from = xMajor ? std::min(ax, bx) : std::min(ay, by);
        const double to = xMajor ? std::max(ax, bx) : std::max(ay, by);
        const int limit = xMajor ? img.width() : img.height();
        const double firstD = std::ceil(from - 0.5);
        const double lastD = std::ceil(to - 0.5) - 1.0;
        if (!(lastD >= 0.0) || !(firstD <= limit - 1.0) || lastD < firstD)
            return;
        const double slope = xMajor ? dy / dx : dx / dy;
        const int crossLimit = xMajor ? img.height() : img.width();
        const QRgb rgb = pen_.colour.rgb() | 0xFF000000u;
        for (int i = int(std::max(0.0, firstD)); i <= int(std::min(double(limit - 1), lastD)); ++i) {
            const double across = (xMajor ? ay : ax) + (i + 0.5 - (xMajor ? ax : ay)) * slope;
            for (double c :
                 pen_.width == 2 ? std::vector<double>{across - 0.5, across + 0.5} : std::vector<double>{across}) {
                const double cf = std::floor(c);
                if (cf >= 0.0 && cf < crossLimit)
                    img.setPixel(xMajor ? i : int(cf), xMajor ? int(cf) : i, rgb);
            }
        }
    }

    ChartImage* surface_;
    QPainter painter_;
    ChartPen pen_;
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
};

// The whole chart of `b` the plain way: clear, grid, gap marks, then each
// segment of each channel as one line, segment after segment.
void drawReference(ChartImage* surface, const TrendBuffer& b, int fullScale)
{
    ReferenceCanvas canvas(surface);
    canvas.clear(trendchart::surfaceBackground());
    trendchart::DrawTrendGrid(canvas, surface->logicalWidth());
    trendchart::DrawGapMarkers(canvas, b);
    const int n = segmentCount(b.ZoomLevel, b.PointCount);
    const float ky = verticalScale(fullScale);
    for (int i = 1; i <= n; ++i) {
        const int k0 = b.ZoomOffset + i - 1;
        const int k1 = b.ZoomOffset + i;
        if (b.NoSample[k0] || b.NoSample[k1])
            continue;
        for (int c = 0; c < kCurveChannels; ++c) {
            canvas.setPen({2, trendchart::channelColour(c), Qt::SolidLine});
            const std::optional<double> y0 = valueY(ky, b.TrendValues[k0][c]);
            const std::optional<double> y1 = valueY(ky, b.TrendValues[k1][c]);
            if (y0 && y1)
                canvas.drawLine(jointX(b.PointStep, i - 1), *y0, jointX(b.PointStep, i), *y1);
        }
    }
}

// The reference drawn on a surface of pt's size, laid beside it in the window.
struct Reference {
    explicit Reference(TrendRig& rig) : surface(&rig.window), readings(rig.readings)
    {
        surface.setGeometry(rig.pt->geometry());
        surface.setLogicalSize(rig.pt->logicalWidth(), rig.pt->logicalHeight());
    }
    const QImage& draw(const TrendBuffer& b)
    {
        drawReference(&surface, b, readings.TrendFullScale);
        return surface.image();
    }
    ChartSurface surface;
    const MeterTables& readings;
};

// Where two images differ (first pixel), or an empty text.
QString difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    QString first;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            if ((x.pixel(i, j) | 0xFF000000u) != (y.pixel(i, j) | 0xFF000000u)) {
                if (count++ == 0)
                    first = QStringLiteral("%1,%2").arg(i).arg(j);
            }
    return count ? QStringLiteral("%1 pixels differ, the first at %2").arg(count).arg(first) : QString();
}

// Curves that cross, two channels that lie on each other and rise and fall
// steeply (where the order of the segments shows), a hole of NaN values, a
// spike far off the top, points without a sample at the start and gap marks.
void fillDemanding(TrendBuffer& b, int lastPoint)
{
    for (int k = 0; k <= lastPoint && k < kBufferPoints; ++k) {
        b.TrendDates[k] = 45000.0;
        b.TrendTimes[k] = 0.5 + k / 86400.0;
        for (int c = 0; c < kCurveChannels; ++c)
            b.TrendValues[k][c] = float(3000.0 + 2500.0 * std::sin(k / (7.0 + c) + c));
        const float saw = (k % 6 < 3) ? float(500 + 1500 * (k % 3)) : float(5000 - 1500 * (k % 3));
        b.TrendValues[k][2] = saw;
        b.TrendValues[k][3] = saw;
        b.NoSample[k] = false;
        b.GapMarks[k] = 0;
    }
    for (int k = 190; k <= 193; ++k)
        b.TrendValues[k][5] = std::numeric_limits<float>::quiet_NaN();
    b.TrendValues[205][4] = 1.0e30f;
    for (int k = 0; k <= 4; ++k)
        b.NoSample[k] = true;
    b.GapMarks[200] = 200;
    b.GapMarks[250] = 250;
}
} // namespace

class TestTrendPixels : public QObject {
    Q_OBJECT
private slots:
    void wholeChartAsDrawnSegmentBySegment_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("history");
        for (int level = 1; level <= 4; ++level) {
            QTest::addRow("live, level %d", level) << level << false;
            QTest::addRow("history, level %d", level) << level << true;
        }
    }
    void wholeChartAsDrawnSegmentBySegment()
    {
        QFETCH(int, level);
        QFETCH(bool, history);
        TrendRig rig;
        rig.trend->startUp();
        Reference ref(rig);
        TrendBuffer& b = rig.buffer();
        b.WindowSize = history ? kHistoryWindowSize : kLiveWindowSize;
        b.PointCount = history ? kHistoryWindowSize : kLiveWindowSize;
        fillDemanding(b, b.PointCount);
        // Through the buttons, as the operator zooms.
        for (int l = 1; l < level; ++l)
            rig.buttonClick(4);
        QCOMPARE(int(b.ZoomLevel), level);
        rig.trend->RedrawTrend();
        QCOMPARE(difference(rig.pt->image(), ref.draw(b)), QString());
        // And the surface as the screen gets it (the image and Line1 over it).
        ref.surface.setLine1(rig.pt->line1(), rig.pt->line1Colour(), rig.pt->line1Width());
        QCOMPARE(difference(rig.pt->grab().toImage(), ref.surface.grab().toImage()), QString());
    }

    void historyWithTheRuler_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level)
            QTest::addRow("level %d", level) << level;
    }
    void historyWithTheRuler()
    {
        // A stored history whose eight channels lie within a pixel of each other.
        QFETCH(int, level);
        TrendDbFile file;
        SampleDb db(QStringLiteral("main"));
        QVERIFY(file.ok() && file.fillHistory(900, 900, QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0))));
        QVERIFY(db.open(file.path()));
        TrendRig rig(&db);
        rig.trend->startUp();
        rig.readings.TrendFullScale = 1000;
        Reference ref(rig);
        for (int l = 1; l < level; ++l)
            rig.buttonClick(4);
        rig.buttonClick(5); // F4 标尺
        QVERIFY(rig.trend->RulerMode());
        rig.hc->setValue(kSliderMin); // past the left end: one page older
        QCOMPARE(rig.buffer().PagesBack, int16_t(1));
        rig.hc->setValue(4000);
        const TrendBuffer& b = rig.buffer();
        QCOMPARE(difference(rig.pt->image(), ref.draw(b)), QString());
        ref.surface.setLine1(rig.pt->line1(), rig.pt->line1Colour(), rig.pt->line1Width());
        QCOMPARE(rig.pt->line1(), QLine(4000, 0, 4000, 7500));
        QCOMPARE(difference(rig.pt->grab().toImage(), ref.surface.grab().toImage()), QString());
    }

    void appendedPointsAsTheWholeChart_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level)
            QTest::addRow("level %d", level) << level;
    }
    void appendedPointsAsTheWholeChart()
    {
        // The display tick appends one point at a time and draws only its
        // segments; after each the image is the whole chart of the buffer, up
        // to and past the reload at the threshold.
        QFETCH(int, level);
        TrendRig rig;
        rig.trend->startUp();
        Reference ref(rig);
        TrendBuffer& b = rig.buffer();
        fillDemanding(b, kLiveWindowSize);
        for (int l = 1; l < level; ++l)
            rig.buttonClick(4);
        rig.trend->RedrawTrend();
        const int reloadAt = reloadThreshold(level);
        for (int step = 1; step <= reloadAt - kLiveWindowSize + 3; ++step) {
            MeterTables& s = rig.readings;
            for (int c = 0; c < kAppendedSlots; ++c)
                s.SampleValues[size_t(c)] = float(3000.0 + 2800.0 * std::sin(step / (2.0 + c) + c));
            s.lastSampleMeasured = step % 9 != 4; // now and then a sample without values: a gap
            s.NewSampleFlag = kFlagSet;
            const int clearsBefore = rig.recorder.clears;
            const size_t linesBefore = rig.recorder.lines.size();
            const int pointCountBefore = b.PointCount;
            rig.trend->displayTickSteps();
            const QString diff = difference(rig.pt->image(), ref.draw(b));
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after append %1: %2").arg(step).arg(diff)));
            // Only the new segment of each channel is drawn, unless the window
            // was loaded afresh or the new point carries a gap mark (under the curves).
            const bool reloaded = b.PointCount != pointCountBefore + 1;
            const int newestDrawn = b.ZoomOffset + segmentCount(b.ZoomLevel, b.PointCount);
            if (reloaded || b.GapMarks[size_t(newestDrawn)] >= 1) {
                QCOMPARE(rig.recorder.clears, clearsBefore + 1);
            } else {
                QCOMPARE(rig.recorder.clears, clearsBefore);
                QVERIFY(rig.recorder.lines.size() - linesBefore <= size_t(kCurveChannels));
            }
        }
    }

    void unchangedChartIsNotDrawnAgain()
    {
        // The chart tick with nothing new neither draws nor repaints; an append
        // repaints only the strip of its segment; a change of the Y scale (a
        // change outside the buffer) draws the whole chart again.
        TrendRig rig;
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.trend->startUp();
        TrendBuffer& b = rig.buffer();
        fillDemanding(b, kLiveWindowSize);
        QRegion painted;
        struct PaintSpy : QObject {
            QRegion* region;
            explicit PaintSpy(QRegion* r) : region(r) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    *region += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } spy(&painted);
        rig.pt->installEventFilter(&spy);
        rig.trend->RedrawTrend();
        QTRY_VERIFY(painted.contains(rig.pt->rect()));
        painted = QRegion();

        const qint64 key = rig.pt->image().cacheKey();
        const int clears = rig.recorder.clears;
        const size_t lines = rig.recorder.lines.size();
        rig.trend->chartTick();
        rig.trend->chartTick();
        QCOMPARE(rig.pt->image().cacheKey(), key);
        QCOMPARE(rig.recorder.clears, clears);
        QCOMPARE(rig.recorder.lines.size(), lines);

        rig.readings.SampleValues.fill(1234.0f);
        rig.readings.lastSampleMeasured = true;
        rig.readings.NewSampleFlag = kFlagSet;
        rig.trend->displayTickSteps();
        rig.trend->chartTick(); // asked again within the second: nothing more
        QCOMPARE(rig.recorder.clears, clears);
        QCOMPARE(rig.recorder.lines.size(), lines + size_t(kCurveChannels));
        QTRY_VERIFY(!painted.isEmpty());
        // The new segment runs from x 9000 to 9150 (layout units) at level 1.
        const QRect strip = painted.boundingRect();
        const double px = double(rig.pt->width()) / rig.pt->logicalWidth();
        QVERIFY2(strip.left() <= int(9000 * px) && strip.right() >= int(9150 * px),
                 qPrintable(QStringLiteral("%1..%2").arg(strip.left()).arg(strip.right())));
        QVERIFY2(strip.width() < rig.pt->width() / 4, qPrintable(QString::number(strip.width())));

        rig.readings.TrendFullScale = 3000;
        rig.trend->chartTick();
        QCOMPARE(rig.recorder.clears, clears + 1);
        Reference ref(rig);
        QCOMPARE(difference(rig.pt->image(), ref.draw(b)), QString());
    }
};

QTEST_MAIN(TestTrendPixels)
#include "test_trend_pixels.moc"
