// SPDX-License-Identifier: MIT
// The trend chart: geometry of grid, gap marks and curves through the recorded
// drawing calls, and pixels of the persistent image of pt.
#include "core/meter_tables.h"
#include "core/twips.h"
#include "fixtures/trend_rig.h"
#include "trend/trend_rules.h"

#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace trendrules;

// Checks the trend chart on two levels: the lines it asks to be drawn, picked out of a recorder by
// pen colour and style, and the pixels those lines leave in the image. A test sets up the buffer
// or the full scale, calls RedrawTrend and then reads the recording, the image or both. Recorded
// coordinates are taken before clipping, so they may lie far outside the surface while the image
// shows only what remains. The scale, segment count and clipping rules are also called directly
// with plain numbers. The metatype lets Segment values travel through the data tables of Qt Test.
Q_DECLARE_METATYPE(trendrules::Segment)

namespace {
// Channel 0 is picked out of the recording by this colour in several tests, so it has to equal
// channelColour(0).
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGrid(0x00, 0x00, 0xC0);
const QColor kYellow(0xFF, 0xFF, 0x00);

// Whether any pixel of the image has `colour`.
bool imageHas(const QImage& image, const QColor& colour)
{
    // rgb() yields an opaque value with alpha 0xFF. The comparison below forces the same alpha
    // onto the stored pixel, because the top byte of a 32-bit RGB image carries no colour. Reading
    // lines as QRgb needs an image of 32 bits per pixel.
    const QRgb wanted = colour.rgb();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == wanted)
                return true;
    }
    return false;
}

// Whether `colour` appears in the pixel column of layout x between layout y0 and y1.
bool columnHas(const ChartSurface& s, double xTw, double y0, double y1, const QColor& colour)
{
    // Samples every 5 layout units and wants an exact match, so a blended shade does not count.
    // Dotted and dashed lines need a range long enough to meet at least one dot.
    for (double y = y0; y <= y1; y += 5)
        if (s.colourAt(xTw, y) == colour)
            return true;
    return false;
}
} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so a changed buffer,
// zoom level or full scale does not reach the next case.
class TestChart : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        rig = std::make_unique<TrendRig>();
        rig->trend->startUp(); // no database: an empty live window
    }
    void cleanup() { rig.reset(); }

    void surfacesSizedAtStartUp()
    {
        // The drawing area is 12000 by 7500 plus 8 units each way, and pt0 is 2 units larger than
        // pt in both directions.
        QCOMPARE(rig->pt->logicalWidth(), 12008);
        QCOMPARE(rig->pt->logicalHeight(), 7508);
        QCOMPARE(rig->pt->size(), twSize(12008, 7508));
        QCOMPARE(rig->pt0->size(), twSize(12010, 7510));
        QCOMPARE(rig->readings.TrendFullScale, int16_t(6000));
        QCOMPARE(rig->pt->colourAt(100, 100), QColor(0xC0, 0xFF, 0xC0));
    }

    void grid()
    {
        rig->trend->RedrawTrend();
        const auto dotted = rig->recorder.withPen(kGrid, Qt::DotLine);
        // The indices below rely on the drawing order: two lines first, then 25 rows at 2 to 26,
        // two more at 27 and 28, and 33 lines at 29 to 61.
        QCOMPARE(int(dotted.size()), 2 + 25 + 2 + 33);
        for (const RecordedLine& l : dotted)
            QCOMPARE(l.pen.width, 1);
        // Rows every 312.5, rounded half to even.
        QCOMPARE(dotted[2].y1, 0.0);
        // 312.5 goes down to 312 and 937.5 up to 938, the even neighbour each time; rounding
        // halves upwards would give 313 here.
        QCOMPARE(dotted[3].y1, 312.0);
        QCOMPARE(dotted[4].y1, 625.0);
        QCOMPARE(dotted[5].y1, 938.0);
        // The 25th row is 24 steps down: 24 * 312.5 = 7500.
        QCOMPARE(dotted[26].y1, 7500.0);
        QCOMPARE(dotted[2].x2, 12008.0);
        // The now line.
        QCOMPARE(dotted[28].x1, 9000.0);
        QCOMPARE(dotted[28].y2, 7508.0);
        QCOMPARE(dotted.back().x1, 12000.0);
        // In the image: dots of the grid colour on the now line, background between rows.
        QVERIFY(columnHas(*rig->pt, 9000, 400, 1200, kGrid));
        // 450 lies between the rows at 312 and 625, so the background must show through.
        QCOMPARE(rig->pt->colourAt(9200, 450), QColor(0xC0, 0xFF, 0xC0));
    }

    void liveWindowSegments_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("level 1") << 1;
        QTest::newRow("level 2") << 2;
        QTest::newRow("level 3") << 3;
        QTest::newRow("level 4") << 4;
    }
    void liveWindowSegments()
    {
        QFETCH(int, level);
        TrendBuffer& b = rig->buffer();
        // Starts at 1 on purpose: point 0 keeps its cleared value, which shows whether a zoom
        // level reaches back to it.
        for (int k = 1; k <= 241; ++k)
            b.TrendValues[k][0] = 3000.0f;
        b.ZoomLevel = int16_t(level);
        rig->trend->RedrawTrend();
        for (int c = 0; c < kCurveChannels; ++c) {
            const auto lines = rig->recorder.withPen(trendchart::channelColour(c), Qt::SolidLine);
            // The live part stays 9000 wide at every level, so a segment is 150 wide at level 1
            // and 37.5 at level 4.
            QCOMPARE(int(lines.size()), 60 * level);
            QCOMPARE(lines.front().x1, 0.0);
            QCOMPARE(lines.back().x2, 9000.0);
            QCOMPARE(lines.front().pen.width, 2);
        }
        const auto ch0 = rig->recorder.withPen(kRed, Qt::SolidLine);
        // Level 4 starts from point 0, the cleared value at the bottom edge.
        QCOMPARE(ch0.front().y1, level == 4 ? 7508.0 : 3758.0);
        // 3000 of 6000 is half of the 7500 high plot: 7508 - 3750 = 3758.
        QCOMPARE(ch0.back().y2, 3758.0);
        // The curve in the image: red around y = 3758 half-way to the now line.
        QVERIFY(columnHas(*rig->pt, 4530, 3720, 3800, kRed));
        QVERIFY(!columnHas(*rig->pt, 10500, 3720, 3800, kRed)); // nothing right of the now line yet
    }

    void verticalPlacement_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<float>("value");
        QTest::addColumn<double>("y");
        // The expected y is 7508 - value * 7500 / scale. For 2 of 1 that is 7508 - 15000 = -7492,
        // and for -5 of 100 it is 7508 + 375 = 7883: values out of range are placed outside, not
        // held at the edge.
        QTest::newRow("3000 of 6000") << 6000 << 3000.0f << 3758.0;
        QTest::newRow("zero on the bottom edge") << 6000 << 0.0f << 7508.0;
        QTest::newRow("full scale 8 under the top") << 6000 << 6000.0f << 8.0;
        QTest::newRow("2 of 1 off the top") << 1 << 2.0f << -7492.0;
        QTest::newRow("negative below the bottom") << 100 << -5.0f << 7883.0;
        // 7500 / 7 is 1071.43, so the whole-number result is 6437.
        QTest::newRow("100 of 7") << 7 << 1.0f << 7508.0 - 1071.0;
    }
    void verticalPlacement()
    {
        QFETCH(int, scale);
        QFETCH(float, value);
        QFETCH(double, y);
        // The rule is checked alone first, then the same value through buffer and redraw, which
        // tells a wrong formula from a wrong use of it.
        QCOMPARE(*valueY(verticalScale(scale), value), y);
        TrendBuffer& b = rig->buffer();
        for (int k = 0; k <= 241; ++k)
            b.TrendValues[k][0] = value;
        rig->readings.TrendFullScale = int16_t(scale);
        rig->trend->RedrawTrend();
        const auto ch0 = rig->recorder.withPen(kRed, Qt::SolidLine);
        QCOMPARE(ch0.size(), size_t(60));
        // The curve is flat, so an inner segment stands for the others.
        QCOMPARE(ch0[10].y1, y);
    }

    void offTheTopIsClippedAway()
    {
        rig->readings.TrendFullScale = 1;
        TrendBuffer& b = rig->buffer();
        for (int k = 0; k <= 241; ++k)
            b.TrendValues[k][0] = 2.0f;
        rig->trend->RedrawTrend();
        QCOMPARE(rig->recorder.withPen(kRed, Qt::SolidLine).front().y1, -7492.0);
        // The recorder still holds the line at -7492, so the absence of red proves that the cut
        // happens on the way to the image.
        QVERIFY(!imageHas(rig->pt->image(), kRed));
        QVERIFY(imageHas(rig->pt->image(), trendchart::channelColour(7))); // the last channel at 0 along the bottom
    }

    void jointsRoundHalfToEven()
    {
        rig->buffer().ZoomLevel = 4;
        rig->trend->RedrawTrend();
        const auto ch0 = rig->recorder.withPen(kRed, Qt::SolidLine);
        // At level 4 a step is 9000 / 240 = 37.5, so the joints fall on 37.5, 75, 112.5, 150 and
        // 187.5 before rounding. Each segment must end where the next begins, or the curve would
        // show breaks.
        const double joints[6] = {0, 38, 75, 112, 150, 188};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ch0[size_t(i)].x1, joints[i]);
            QCOMPARE(ch0[size_t(i)].x2, joints[i + 1]);
        }
    }

    void gapMarker()
    {
        TrendBuffer& b = rig->buffer();
        b.ZoomLevel = 2;
        b.GapMarks[120 + 5] = 125;
        rig->trend->RedrawTrend();
        const auto marks = rig->recorder.withPen(kYellow, Qt::DashLine);
        QCOMPARE(marks.size(), size_t(1));
        QCOMPARE(marks[0].pen.width, 1);
        // At level 2 the 9000 units hold 120 segments of 75, so a mark five steps into the window
        // stands at 375.
        QCOMPARE(marks[0].x1, 375.0);
        QCOMPARE(marks[0].x2, 375.0);
        QCOMPARE(marks[0].y1, 0.0);
        // The mark is drawn down to 9000, past the surface height of 7508; the surplus is clipped.
        QCOMPARE(marks[0].y2, 9000.0);
        QVERIFY(columnHas(*rig->pt, 375, 1000, 7000, kYellow));
    }

    void nonFiniteValuesLeaveTheirSegmentsOut()
    {
        TrendBuffer& b = rig->buffer();
        // Each bad value sits inside the level 1 window, where a point ends one segment and starts
        // the next. Losing it costs two segments: 60 - 2 = 58.
        b.TrendValues[200][0] = std::numeric_limits<float>::quiet_NaN();
        b.TrendValues[210][1] = std::numeric_limits<float>::infinity();
        b.TrendValues[220][2] = -std::numeric_limits<float>::infinity();
        // With full scale 6000 the factor is 7500 / 6000 = 1.25, and 1.25 * 3.0e38 = 3.75e38
        // exceeds the float limit of about 3.4e38.
        b.TrendValues[230][3] = 3.0e38f; // finite, but its product with k_y is not
        b.TrendValues[235][4] = 1.0e30f; // finite and far off the top: clipped, drawn
        rig->trend->RedrawTrend();
        QCOMPARE(rig->recorder.withPen(trendchart::channelColour(0), Qt::SolidLine).size(), size_t(58));
        QCOMPARE(rig->recorder.withPen(trendchart::channelColour(1), Qt::SolidLine).size(), size_t(58));
        QCOMPARE(rig->recorder.withPen(trendchart::channelColour(2), Qt::SolidLine).size(), size_t(58));
        QCOMPARE(rig->recorder.withPen(trendchart::channelColour(3), Qt::SolidLine).size(), size_t(58));
        QCOMPARE(rig->recorder.withPen(trendchart::channelColour(4), Qt::SolidLine).size(), size_t(60));
        for (const RecordedLine& l : rig->recorder.lines)
            QVERIFY(std::isfinite(l.x1) && std::isfinite(l.y1) && std::isfinite(l.x2) && std::isfinite(l.y2));
        // The spike of channel 4 rises to the top of the surface.
        QVERIFY(columnHas(*rig->pt, (235 - 180) * 150 - 3, 0, 200, trendchart::channelColour(4)));
    }

    void historyWindowRunsOffTheRightEdge()
    {
        TrendBuffer& b = rig->buffer();
        b.WindowSize = 321;
        b.PointCount = 321;
        for (int k = 0; k <= 321; ++k)
            b.TrendValues[k][0] = 3000.0f;
        rig->trend->RedrawTrend();
        const auto ch0 = rig->recorder.withPen(kRed, Qt::SolidLine);
        // 140 segments of 150 units reach 21000, well past the surface width of 12008. They are
        // all recorded, and the image check just inside the right edge shows that the curve is cut
        // there and not dropped.
        QCOMPARE(ch0.size(), size_t(140));
        QCOMPARE(ch0.back().x2, 21000.0);
        QVERIFY(columnHas(*rig->pt, 11990, 3720, 3800, kRed));
    }

    void segmentCountStaysInTheBuffer()
    {
        // One more point gives one more segment: 80 points beyond 241 raise the count at level 1
        // from 60 to 140.
        QCOMPARE(segmentCount(1, 241), 60);
        QCOMPARE(segmentCount(4, 320), 319);
        QCOMPARE(segmentCount(1, 321), 140);
        QCOMPARE(segmentCount(4, 321), 320);
        // Whatever the count, no point past 322 is named.
        for (int level = 1; level <= 4; ++level)
            for (int pc = -10; pc < 400; ++pc)
                QVERIFY(zoomOffset(level) + segmentCount(level, pc) <= kBufferPoints - 1);
    }

    void clipping_data()
    {
        QTest::addColumn<Segment>("in");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<Segment>("out");
        QTest::newRow("inside") << Segment{10, 10, 50, 50} << true << Segment{10, 10, 50, 50};
        // The line falls from y = 100 to -100 and crosses 0 half-way, hence the cut at x = 50.
        QTest::newRow("through the top") << Segment{0, 100, 100, -100} << true << Segment{0, 100, 50, 0};
        QTest::newRow("through both sides") << Segment{-100, 50, 200, 50} << true << Segment{0, 50, 100, 50};
        QTest::newRow("wholly above") << Segment{0, -10, 100, -20} << false << Segment{};
        // A NaN end must make the whole segment disappear, since comparisons with NaN are false
        // and could let it slip past the bounds.
        QTest::newRow("NaN end") << Segment{0, 10, 100, std::nan("")} << false << Segment{};
    }
    void clipping()
    {
        QFETCH(Segment, in);
        QFETCH(bool, visible);
        QFETCH(Segment, out);
        const auto r = clipSegment(in, 0, 0, 100, 100);
        // An invisible segment gives an empty result, so the out column means nothing in those
        // rows and is not compared.
        QCOMPARE(bool(r), visible);
        if (r) {
            QCOMPARE(r->x1, out.x1);
            QCOMPARE(r->y1, out.y1);
            QCOMPARE(r->x2, out.x2);
            QCOMPARE(r->y2, out.y2);
        }
    }

    void clippingKeepsWhatIsVisible_data()
    {
        QTest::addColumn<double>("farY");
        QTest::addColumn<int>("allowedShift");
        // Compared with the same line cut at the top edge: the visible part of
        // the drawn line may differ from it by one pixel at most (rasterizing).
        QTest::newRow("moderately off the top") << -40000.0 << 1;
        QTest::newRow("far off the top, cut before drawing") << -5.0e7 << 1;
    }
    void clippingKeepsWhatIsVisible()
    {
        QFETCH(double, farY);
        QFETCH(int, allowedShift);
        // A steep segment from inside the chart to far above it, once through the
        // canvas and once straight through a painter.
        const double farX = 3000 + 600.0 * farY / -45000.0;
        // Both far ends lie on the same slope, 600 across for 45000 up. The white background
        // without a grid leaves the line as the only red.
        rig->pt->clearImage(Qt::white);
        {
            ImageCanvas canvas(rig->pt);
            canvas.setPen({2, kRed, Qt::SolidLine});
            canvas.drawLine(3000, 5000, farX, farY);
        }
        // The reference uses the same size, transform and pen width, so the two images differ only
        // by how the line was cut. The cosmetic pen keeps its 2 pixels under the transform.
        QImage direct(rig->pt->image().size(), QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            QPainter p(&direct);
            p.setTransform(rig->pt->painterTransform());
            QPen pen(kRed, 2);
            pen.setCosmetic(true);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            // the same line, cut exactly at the top edge (where nothing further is visible)
            const double t = (5000.0 - (-200.0)) / (5000.0 - farY);
            p.drawLine(QLineF(3000, 5000, 3000 + t * (farX - 3000), -200.0));
        }
        const QImage& ours = rig->pt->image();
        // Looks for red in a square of r pixels around a point, skipping positions outside the
        // image.
        auto redNear = [](const QImage& img, int x, int y, int r) {
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height() &&
                        img.pixel(xx, yy) == QColor(kRed).rgb())
                        return true;
                }
            return false;
        };
        int redPixels = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                // Compared both ways: a red pixel of ours without a neighbour in the reference is
                // stray, the reverse is missing.
                const bool a = ours.pixel(x, y) == QColor(kRed).rgb();
                const bool b = direct.pixel(x, y) == QColor(kRed).rgb();
                redPixels += a;
                if (a && !redNear(direct, x, y, allowedShift))
                    QFAIL(qPrintable(QStringLiteral("stray pixel at %1,%2").arg(x).arg(y)));
                if (b && !redNear(ours, x, y, allowedShift))
                    QFAIL(qPrintable(QStringLiteral("missing pixel at %1,%2").arg(x).arg(y)));
            }
        // Two blank images would pass the comparison, so a minimum of red is demanded as well.
        QVERIFY(redPixels > 300); // the line is there, up to the top edge
    }

private:
    std::unique_ptr<TrendRig> rig;
};

// The class is defined in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestChart)
#include "test_chart.moc"
