// SPDX-License-Identifier: MIT
// The trend's ruler on its own: its slider, Line1 on a chart surface, F4, the
// readout fields and the display tick, over a buffer filled by hand, with a
// view that records the pages it is asked for.
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "mainwin/chart_surface.h"
#include "mainwin/ruler.h"
#include "trend/trend_buffer.h"
#include "ui/trend_palette.h"
#include "ui/ui_style.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <limits>
#include <memory>

using namespace trendrules;

namespace {
// The controls are children of window, which deletes them; c holds only plain pointers to them.
// The ruler is declared last and so destroyed first, while the buffer, timer and controls still
// exist. Its callbacks capture this, so a rig must stay where it was built.
struct RulerRig {
    RulerRig()
    {
        c.hc = new QSlider(Qt::Horizontal, &window);
        c.hc->setRange(kSliderMin, kSliderMax);
        // Starts disabled, while the timer below starts running, so the F4 test can see both
        // states flip and flip back.
        c.hc->setEnabled(false);
        c.pt = new ChartSurface(&window);
        c.Command5 = new QPushButton(QStringLiteral("F4 标尺"), &window);
        c.dateLabel = new QLabel(&window);
        c.timeLabel = new QLabel(&window);
        for (QLabel*& field : c.D_3W)
            field = new QLabel(&window);
        c.displayTimer = &timer;
        timer.setInterval(200);
        timer.start();
        for (int k = 0; k < kBufferPoints; ++k) {
            buffer.TrendDates[size_t(k)] = 45356.0;
            // Fractions of a day: point k lies k seconds after noon, so point 190 is at 12:03:10.
            buffer.TrendTimes[size_t(k)] = 0.5 + k / 86400.0;
            // Point number plus half the channel number, so point 190, channel 2 holds 191.0. A
            // readout that is off by one point or by one channel fails to match.
            for (int ch = 0; ch < kClearedSlots; ++ch)
                buffer.TrendValues[size_t(k)][size_t(ch)] = float(k) + 0.5f * float(ch);
        }
        buffer.ApplyZoomGeometry(); // level 1: point 180 at the left edge, 150 apart
        ruler = std::make_unique<TrendRuler>(
            c, buffer, TrendRuler::View{[this] { ++older; }, [this] { ++newer; }, [this] { ++liveReloads; }});
    }

    QWidget window;
    QTimer timer;
    TrendRuler::Controls c;
    TrendBuffer buffer;
    int older = 0;
    int newer = 0;
    int liveReloads = 0;
    std::unique_ptr<TrendRuler> ruler;
};
} // namespace

class TestTrendRuler : public QObject {
    Q_OBJECT
private slots:
    void onMoveAndOff()
    {
        RulerRig r;
        r.c.Command5->click(); // F4 标尺
        QVERIFY(r.buffer.RulerMode);
        QVERIFY(r.c.hc->isEnabled());
        QVERIFY(!r.timer.isActive());
        QCOMPARE(r.c.Command5->text(), QStringLiteral("F4 复原"));
        QCOMPARE(r.c.pt->line1(), QLine(1, 0, 1, 330));
        QCOMPARE(r.c.pt->line1Colour(), trendpalette::rulerMarkOn());

        // 1500 layout units from the left edge: point 180 + 10.
        r.c.hc->setValue(1500);
        // The slider's value is the x of Line1 as it stands, and the line now runs down to 7500
        // instead of the 330 it had before the first move.
        QCOMPARE(r.c.pt->line1(), QLine(1500, 0, 1500, 7500));
        QCOMPARE(r.c.pt->line1Colour(), trendpalette::rulerLine());
        QCOMPARE(r.c.dateLabel->text(), momentText(r.buffer.TrendDates[190]));
        QCOMPARE(r.c.timeLabel->text(), momentText(r.buffer.TrendTimes[190]));
        for (int ch = 0; ch < kClearedSlots; ++ch) {
            QCOMPARE(r.c.D_3W[size_t(ch)]->text(), valueText(190.0f + 0.5f * float(ch)));
            QCOMPARE(background(r.c.D_3W[size_t(ch)]), trendpalette::readoutBackground());
        }
        QCOMPARE(background(r.c.dateLabel), trendpalette::readoutBackground());
        QCOMPARE(r.older + r.newer, 0);

        r.c.Command5->click(); // F4 复原
        QVERIFY(!r.buffer.RulerMode);
        QVERIFY(!r.c.hc->isEnabled());
        QVERIFY(r.timer.isActive());
        QCOMPARE(r.liveReloads, 1);
        QCOMPARE(r.c.Command5->text(), QStringLiteral("F4 标尺"));
        QCOMPARE(r.c.pt->line1(), QLine(0, 0, 0, 330));
        QCOMPARE(r.c.pt->line1Colour(), trendpalette::rulerMarkOff());
        r.ruler->restoreReadoutColours();
        QCOMPARE(background(r.c.D_3W[0]), trendpalette::valueBackground());
        QCOMPARE(background(r.c.timeLabel), trendpalette::clockBackground());
    }

    // The callbacks only count, so the page state is set by hand between moves. The moves
    // alternate between the two ends because QSlider emits valueChanged only when the value really
    // changes. The counters run on through the test, which is why older is still 1 at the last
    // check.
    void endsOfTheSliderTurnPages()
    {
        RulerRig r;
        r.c.Command5->click();
        r.c.hc->setValue(kSliderMax); // at the live window: no newer page
        QCOMPARE(r.newer, 0);
        r.c.hc->setValue(kSliderMin);
        QCOMPARE(r.older, 1);
        r.buffer.PagesBack = 1;
        r.c.hc->setValue(kSliderMax);
        QCOMPARE(r.newer, 1);
        r.buffer.AtOldestEnd = true;
        r.c.hc->setValue(kSliderMin); // at the oldest end: no older page
        QCOMPARE(r.older, 1);
    }

    void nothingToReadOut()
    {
        // A point without a sample empties every readout; a NaN reading empties its field.
        RulerRig r;
        r.buffer.NoSample[190] = true;
        r.buffer.TrendValues[195][2] = std::numeric_limits<float>::quiet_NaN();
        r.c.Command5->click();
        r.c.hc->setValue(1500);
        QCOMPARE(r.c.dateLabel->text(), QString());
        QCOMPARE(r.c.timeLabel->text(), QString());
        for (QLabel* field : r.c.D_3W)
            QCOMPARE(field->text(), QString());
        // 2250 / 150 is 15 points from the left edge, so this is point 180 + 15 = 195, with the
        // NaN in channel 2. Channel 1 still shows 195 + 0.5: a missing reading leaves its
        // neighbour alone.
        r.c.hc->setValue(2250);
        QCOMPARE(r.c.D_3W[2]->text(), QString());
        QCOMPARE(r.c.D_3W[1]->text(), valueText(195.5f));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTrendRuler)
#include "test_trend_ruler.moc"
