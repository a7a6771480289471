// SPDX-License-Identifier: MIT
// The ruler, the readouts on yellow and their restore, and the Y scale with its editor.
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"
#include "ui/ui_style.h"

#include <QtTest>

namespace {
// Moment of the newest stored sample. Ids go back from it one second at a time, so id 5000 - 41 =
// 4959 carries 13:59:19.
const QDateTime kNewest(QDate(2024, 3, 5), QTime(14, 0, 0));
const QColor kYellow(0xFF, 0xFF, 0x00);
// Resting background of the date and time labels; kValue is that of the D_3W labels. A display
// tick puts both back after the ruler has turned them yellow.
const QColor kClock(0x80, 0xFF, 0x80);
const QColor kValue(0xFF, 0xC0, 0xFF);

// A trend rig running on a filled history file. The constructor cannot fail a test by itself, so
// it leaves the outcome in filled, and a test checks that before anything else.
struct RulerCase {
    explicit RulerCase(int32_t lastId = 5000, int count = 5000) : db(QStringLiteral("main"))
    {
        // The && chain stops at the first step that fails, so db is not opened on a file that
        // could not be filled.
        filled = file.ok() && file.fillHistory(lastId, count, kNewest) && db.open(file.path());
        rig = std::make_unique<TrendRig>(&db);
        rig->trend->startUp();
        // Started here so that the tests can see the ruler stop this timer and see it run again
        // later.
        rig->displayTimer.start();
    }
    TrendBuffer& b() { return rig->buffer(); }
    // The eleven readout labels.
    std::vector<QLabel*> readouts()
    {
        std::vector<QLabel*> all{rig->dateLabel, rig->timeLabel};
        for (QLabel* l : rig->D_3W)
            all.push_back(l);
        return all;
    }
    TrendDbFile file;
    SampleDb db;
    bool filled = false;
    // Declared last on purpose: members are destroyed in reverse order, so the rig, which was
    // given a pointer to db, goes before db, and db goes before the file.
    std::unique_ptr<TrendRig> rig;
};
} // namespace

// Drives the trend through its keys, buttons and slider and reads the results back from the
// widgets, the line record and the buffer. Ruler tests start from RulerCase, whose live window
// holds 241 points ending at id 5000, so point p shows id 4759 + p. The scale tests need no
// history and use a bare TrendRig.
class TestRuler : public QObject {
    Q_OBJECT
private slots:
    void onAndMovedAtLevel1()
    {
        RulerCase r;
        QVERIFY(r.filled);
        QCOMPARE(r.rig->pt->line1(), QLine(0, 0, 0, 5940));
        // The window has to be shown and active, or hasFocus() could not become true for the
        // slider further down.
        r.rig->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.rig->window));
        r.rig->trend->handleKey(Qt::Key_F4);
        QCOMPARE(r.rig->trend->RulerMode(), true);
        QCOMPARE(r.rig->pt->line1(), QLine(1, 0, 1, 330));
        QCOMPARE(r.rig->pt->line1Colour(), kYellow);
        QVERIFY(r.rig->hc->isEnabled());
        // Focus arrives through the event loop, hence the wait instead of a plain check.
        QTRY_VERIFY_WITH_TIMEOUT(r.rig->hc->hasFocus(), 5000);
        QVERIFY(!r.rig->displayTimer.isActive());
        QCOMPARE(r.rig->Command[5]->text(), QStringLiteral("F4 复原"));

        r.rig->hc->setValue(3000);
        // The first move stretches the line from the 330 it had when switched on to 7500, and also
        // changes its colour and width.
        QCOMPARE(r.rig->pt->line1(), QLine(3000, 0, 3000, 7500));
        QCOMPARE(r.rig->pt->line1Colour(), QColor(0xC0, 0x00, 0xC0));
        QCOMPARE(r.rig->pt->line1Width(), 2);
        // Point 200 = 180 + 20: id 5000 - 41.
        const TrendBuffer& b = r.b();
        QCOMPARE(idAt(b, 200), 4959);
        QCOMPARE(r.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(4959, 0)));
        QCOMPARE(r.rig->D_3W[7]->text(), valueText(TrendDbFile::valueOf(4959, 7)));
        QCOMPARE(r.rig->D_3W[8]->text(), QStringLiteral("0")); // not stored: 0 for loaded points
        QCOMPARE(r.rig->timeLabel->text(), timeText(dayFraction(kNewest.addSecs(-41).time())));
        QCOMPARE(r.rig->dateLabel->text(), dateText(dateSerial(kNewest.date())));
        for (QLabel* l : r.readouts())
            QCOMPARE(background(l), kYellow);
        // Arrow keys move the slider by 50 until a zoom change sets the point distance.
        QTest::keyClick(r.rig->hc, Qt::Key_Right);
        // A step of 50 is less than half the 150 between points at level 1: 3050 / 150 = 20.3
        // still rounds to 20, so the readouts stay on id 4959.
        QCOMPARE(r.rig->hc->value(), 3050);
        QCOMPARE(r.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(4959, 0)));
        r.rig->trend->handleKey(Qt::Key_F1);
        r.rig->trend->handleKey(Qt::Key_F2);
        QTest::keyClick(r.rig->hc, Qt::Key_Right);
        // Now the arrow key moves by a whole point distance: 3050 + 150 = 3200, and 3200 / 150 =
        // 21.3 gives point 180 + 21 = 201, id 4960.
        QCOMPARE(r.rig->hc->value(), 3200);
        QCOMPARE(r.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(4960, 0)));
    }

    void pointUnderTheRuler_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("point");
        QTest::newRow("level 1 at 3000") << 1 << 3000 << 200;
        QTest::newRow("level 4 at 37") << 4 << 37 << 1;
        QTest::newRow("level 4 at 12001") << 4 << 12001 << 320;
        // The left end lies one below zero. -1 / 150 rounds to 0, so the ruler reads the first
        // visible point, 180, and not 179.
        QTest::newRow("level 1 at -1") << 1 << -1 << 180;
        QTest::newRow("level 2 at 12001") << 2 << 12001 << 280;
        // 75 / 50 = 1.5 rounds to 2, which is added to the offset 60 of level 3.
        QTest::newRow("level 3 at 75: 1.5 to even") << 3 << 75 << 62;
    }
    void pointUnderTheRuler()
    {
        QFETCH(int, level);
        QFETCH(int, slider);
        QFETCH(int, point);
        QCOMPARE(trendrules::rulerPoint(slider, trendrules::zoomOffset(level), trendrules::pointStep(level)), point);
    }

    void level4At37ReadsPoint1()
    {
        RulerCase r;
        QVERIFY(r.filled);
        // Three steps out lead from level 1 to level 4. The window keeps its 241 points, so point
        // 1 is id 5000 - 240 = 4760.
        for (int i = 0; i < 3; ++i)
            r.rig->trend->navigation().ZoomOut();
        r.rig->trend->ruler().ToggleRuler();
        r.rig->hc->setValue(37);
        QCOMPARE(r.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(4760, 0)));
    }

    void sliderEndsPan()
    {
        RulerCase r;
        QVERIFY(r.filled);
        r.rig->trend->ruler().ToggleRuler();
        r.rig->hc->setValue(-1);
        QCOMPARE(r.b().PagesBack, int16_t(1));
        // One page is 60 ids: 5000 - 60 = 4940. The older window holds 321 points, so point 180
        // lies 321 - 180 = 141 ids before its end.
        QCOMPARE(r.b().WindowEndId, 4940);
        // The readouts show point ZoomOffset (180) of the new window: id 4940 - 141.
        QCOMPARE(r.rig->D_3W[0]->text(), valueText(TrendDbFile::valueOf(4799, 0)));
        QCOMPARE(r.rig->pt->line1(), QLine(-1, 0, -1, 7500));
        r.rig->hc->setValue(12001);
        QCOMPARE(r.b().PagesBack, int16_t(0));
        QCOMPARE(r.b().WindowEndId, 5000);
        // The live window's display tick runs again although the ruler is on.
        QVERIFY(r.rig->displayTimer.isActive());
        QCOMPARE(r.rig->trend->RulerMode(), true);
        // The slider already stands at 12001, and a Qt slider reports only a changed value.
        // Stepping to 12000 first makes the next line a real arrival at the right end.
        r.rig->hc->setValue(12001 - 1);
        r.rig->hc->setValue(12001); // in the live window the right end does not pan
        QCOMPARE(r.b().PagesBack, int16_t(0));
    }

    void offAgainRestoresEverything()
    {
        RulerCase r;
        QVERIFY(r.filled);
        r.rig->trend->ruler().ToggleRuler();
        r.rig->hc->setValue(-1); // one page older
        QCOMPARE(r.b().PagesBack, int16_t(1));
        r.rig->hc->setValue(4500);
        QVERIFY(backgroundIs(r.readouts(), kYellow));
        // Three more samples, three seconds later, so the earlier ids keep their times. Switching
        // the ruler off must now fetch id 5003 rather than show the old end 5000 again.
        QVERIFY(r.file.fillHistory(5003, 5003, kNewest.addSecs(3))); // the logger went on meanwhile
        r.rig->Command[5]->click();
        QCOMPARE(r.rig->trend->RulerMode(), false);
        QCOMPARE(r.rig->pt->line1(), QLine(0, 0, 0, 330));
        QCOMPARE(r.rig->pt->line1Colour(), QColor(0x00, 0xFF, 0x00));
        QCOMPARE(r.rig->hc->value(), 0);
        QVERIFY(!r.rig->hc->isEnabled());
        QCOMPARE(r.rig->Command[5]->text(), QStringLiteral("F4 标尺"));
        QVERIFY(r.rig->displayTimer.isActive());
        // The live window, reloaded; the pan state stays as it was.
        QCOMPARE(r.b().WindowSize, int16_t(241));
        // Size and end id together prove the reload: the older window had 321 points and ended at
        // 4940.
        QCOMPARE(r.b().WindowEndId, 5003);
        QCOMPARE(idAt(r.b(), 241), 5003);
        QCOMPARE(r.b().PagesBack, int16_t(1));
        QVERIFY(r.rig->Command[7]->isEnabled());
        // One display tick brings all eleven backgrounds back.
        r.rig->trend->displayTickSteps();
        QCOMPARE(background(r.rig->dateLabel), kClock);
        QCOMPARE(background(r.rig->timeLabel), kClock);
        for (QLabel* l : r.rig->D_3W)
            QCOMPARE(background(l), kValue);
    }

    void readoutsStayWhileTheRulerIsOn()
    {
        RulerCase r;
        QVERIFY(r.filled);
        // Writes the labels for the default scale of 6000 first, which gives the last check an old
        // text to find.
        r.rig->trend->displayTickSteps();
        r.rig->trend->ruler().ToggleRuler();
        r.rig->hc->setValue(3000);
        r.rig->readings.TrendFullScale = 100;
        r.rig->trend->chartTick(); // the chart tick goes on: the new scale reaches the curves
        QCOMPARE(r.rig->recorder.withPen(QColor(0xFF, 0, 0), Qt::SolidLine).size(), size_t(60));
        QVERIFY(backgroundIs(r.readouts(), kYellow));
        QCOMPARE(r.rig->Label5[5]->text(), QStringLiteral("6000")); // until the display tick runs
    }

    void scaleLabels_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("6000") << 6000 << QStringList{"1000", "2000", "3000", "4000", "5000", "6000"};
        QTest::newRow("100") << 100 << QStringList{"17", "33", "50", "67", "83", "100"};
        // Label i shows (i + 1) / 6 of the scale, rounded to a whole number: 7 / 6 = 1.17 gives 1
        // and 3 * 7 / 6 = 3.5 gives 4.
        QTest::newRow("7") << 7 << QStringList{"1", "2", "4", "5", "6", "7"};
        // Halves go to the even neighbour: 0.5 becomes 0, 1.5 becomes 2 and 2.5 becomes 2, so the
        // same text can stand on several labels.
        QTest::newRow("3") << 3 << QStringList{"0", "1", "2", "2", "2", "3"};
        QTest::newRow("12000") << 12000 << QStringList{"2000", "4000", "6000", "8000", "10000", "12000"};
    }
    void scaleLabels()
    {
        QFETCH(int, scale);
        QFETCH(QStringList, labels);
        TrendRig rig;
        rig.trend->startUp();
        rig.readings.TrendFullScale = int16_t(scale);
        rig.trend->displayTickSteps();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(rig.Label5[size_t(i)]->text(), labels[i]);
    }

    void scaleEditor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("scale"); // 0: refused
        QTest::newRow("0.5") << "0.5" << 0;
        // Refused although it would round to 12000: the limit applies to the number as typed,
        // before rounding.
        QTest::newRow("12000.4") << "12000.4" << 0;
        QTest::newRow("abc") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("-5") << "-5" << 0;
        QTest::newRow("huge exponent") << "1e999" << 0;
        QTest::newRow("1.5") << "1.5" << 2;
        // Rounds half to even, so 1.5 and 2.5 both give a scale of 2.
        QTest::newRow("2.5") << "2.5" << 2;
        QTest::newRow("12000") << "12000" << 12000;
        QTest::newRow("blank first") << " 250" << 250;
        QTest::newRow("1") << "1" << 1;
    }
    void scaleEditor()
    {
        QFETCH(QString, typed);
        QFETCH(int, scale);
        TrendRig rig;
        rig.trend->startUp();
        // isVisible() is true only when the parents are shown too, so the visibility checks need
        // the window on screen.
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QVERIFY(!rig.YKD->isVisible());
        QTest::mouseDClick(rig.Label5[2], Qt::LeftButton);
        QVERIFY(rig.Label9->isVisible());
        QVERIFY(rig.YKD->isVisible());
        QVERIFY(rig.Command26->isVisible());
        rig.YKD->setText(typed);
        rig.Command26->click();
        // A refused text leaves the scale at its default of 6000 and keeps the editor open for
        // another try.
        if (scale == 0) {
            QCOMPARE(rig.readings.TrendFullScale, int16_t(6000));
            QVERIFY(rig.YKD->isVisible());
            QVERIFY(rig.Command26->isVisible());
        } else {
            QCOMPARE(rig.readings.TrendFullScale, int16_t(scale));
            QVERIFY(!rig.Label9->isVisible());
            QVERIFY(!rig.YKD->isVisible());
            QVERIFY(!rig.Command26->isVisible());
            // The text stays for the next time the editor opens.
            QTest::mouseDClick(rig.Label5[0], Qt::LeftButton);
            QCOMPARE(rig.YKD->text(), typed);
        }
    }

    void selectionHasNoEffect()
    {
        RulerCase r;
        QVERIFY(r.filled);
        r.rig->trend->ruler().ToggleRuler();
        r.rig->hc->setValue(3000);
        const QString before = r.rig->D_3W[0]->text();
        r.rig->trend->handleKey(Qt::Key_F5);
        // click() on a disabled button does nothing in Qt, so this holds only as long as
        // Command[6] stays disabled in ruler mode.
        r.rig->Command[6]->click(); // disabled: nothing
        QVERIFY(!r.rig->Command[6]->isEnabled());
        QCOMPARE(r.rig->D_3W[0]->text(), before);
        QCOMPARE(r.rig->trend->RulerMode(), true);
        QCOMPARE(r.rig->hc->value(), 3000);
    }

private:
    // Returns a bool instead of comparing by itself: a failing QCOMPARE in a helper would leave
    // only the helper, and the test would run on. An empty list counts as a match.
    static bool backgroundIs(const std::vector<QLabel*>& labels, const QColor& c)
    {
        for (QLabel* l : labels)
            if (background(l) != c)
                return false;
        return true;
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestRuler)
#include "test_ruler.moc"
