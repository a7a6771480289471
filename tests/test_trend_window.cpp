// SPDX-License-Identifier: MIT
// The trend inside the real main window: function keys and buttons of the frame
// "功能", keys that also reach the focused slider, the display tick stopped and
// started again, the ruler's readouts on the live panel and their restore.
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/test_meter.h"
#include "fixtures/trend_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {
const QDateTime kNewest(QDate(2024, 3, 5), QTime(14, 0, 0));
}

class TestTrendWindow : public QObject {
    Q_OBJECT
private:
    template <typename T> T* child(QWidget* w, const char* name) { return w->findChild<T*>(QString::fromLatin1(name)); }

    TestMeter meter_;

    std::unique_ptr<ssqx> makeWindow(const QString& path)
    {
        meter_.readings.resetForTest();
        auto w = std::make_unique<ssqx>(path, meter_.window());
        w->Timer2.stop();
        w->Timer3.stop();
        w->show();
        QApplication::setActiveWindow(w.get());
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // A key as the keyboard delivers it: to the control that has the focus.
    void press(QWidget* window, int key)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key(key));
    }

private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        ssqx::setExitHook([] {});
    }

    void keysAndButtons()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(2000, 2000, kNewest));
        auto w = makeWindow(file.path());
        QVERIFY(w);
        auto* F1 = child<QPushButton>(w.get(), "Command4");
        auto* F2 = child<QPushButton>(w.get(), "Command3");
        auto* F6 = child<QPushButton>(w.get(), "Command7");
        auto* F7 = child<QPushButton>(w.get(), "Command8");
        auto* hc = child<QSlider>(w.get(), "hc");
        QVERIFY(F1 && F2 && F6 && F7 && hc);
        QVERIFY(!F2->isEnabled());
        QVERIFY(!F6->isEnabled());
        QVERIFY(w->Timer1.isActive());
        // (A drop-down list with the focus would open on F4 as well: start from a button.)
        child<QPushButton>(w.get(), "Command5")->setFocus();

        press(w.get(), Qt::Key_F1);
        QVERIFY(F2->isEnabled());
        QCOMPARE(hc->singleStep(), 75);
        press(w.get(), Qt::Key_F7);
        QVERIFY(F6->isEnabled());
        QVERIFY(!w->Timer1.isActive());
        F6->click();
        QVERIFY(!F6->isEnabled());
        QVERIFY(w->Timer1.isActive());

        // Ruler on: the slider takes the focus, and the arrow keys reach it while
        // the window sees them too (and ignores them).
        press(w.get(), Qt::Key_F4);
        QCOMPARE(child<QPushButton>(w.get(), "Command5")->text(), QStringLiteral("F4 复原"));
        QTRY_VERIFY_WITH_TIMEOUT(hc->hasFocus(), 5000);
        QTest::keyClick(hc, Qt::Key_Right);
        QTest::keyClick(hc, Qt::Key_Right);
        QCOMPARE(hc->value(), 150);
        auto* value0 = child<QLabel>(w.get(), "D_3W(0)");
        auto* date = child<QLabel>(w.get(), "Label2(9)");
        QVERIFY(value0 && date);
        // Level 2: point 120 + 2 is id 2000 - 119.
        QCOMPARE(value0->text(), valueText(TrendDbFile::valueOf(1881, 0)));
        QCOMPARE(background(value0), QColor(0xFF, 0xFF, 0x00));
        QCOMPARE(background(date), QColor(0xFF, 0xFF, 0x00));
        QVERIFY(!w->Timer1.isActive());
        // A function key pressed while the slider has the focus still reaches the window.
        QTest::keyClick(hc, Qt::Key_F7);
        QVERIFY(F6->isEnabled());
        QCOMPARE(hc->value(), 150);
        // The clock leaves the ruler's date alone.
        const QString rulerDate = date->text();
        w->clockTick();
        QCOMPARE(date->text(), rulerDate);

        // Off again: back to live values on their normal colours at the next display tick.
        QTest::keyClick(hc, Qt::Key_F4);
        QVERIFY(w->Timer1.isActive());
        meter_.readings.SampleValues[0] = 230.5f;
        w->displayTick();
        QCOMPARE(value0->text(), QStringLiteral("230.5"));
        QCOMPARE(background(value0), QColor(0xFF, 0xC0, 0xFF));
        QCOMPARE(background(date), QColor(0x80, 0xFF, 0x80));
        auto* pt = child<ChartSurface>(w.get(), "pt");
        QVERIFY(pt);
        QCOMPARE(pt->line1(), QLine(0, 0, 0, 330));
    }

    void scaleEditorInTheWindow()
    {
        TrendDbFile file;
        QVERIFY(file.fillHistory(500, 500, kNewest));
        auto w = makeWindow(file.path());
        QVERIFY(w);
        w->displayTick();
        auto* top = child<QLabel>(w.get(), "Label5(5)");
        QVERIFY(top);
        QCOMPARE(top->text(), QStringLiteral("6000"));
        QTest::mouseDClick(top, Qt::LeftButton);
        auto* box = child<QLineEdit>(w.get(), "YKD");
        QVERIFY(box && box->isVisible());
        QTest::keyClicks(box, QStringLiteral("600"));
        child<QPushButton>(w.get(), "Command26")->click();
        QVERIFY(!box->isVisible());
        w->displayTick();
        QCOMPARE(top->text(), QStringLiteral("600"));
        QCOMPARE(child<QLabel>(w.get(), "Label5(0)")->text(), QStringLiteral("100"));
    }
};

QTEST_MAIN(TestTrendWindow)
#include "test_trend_window.moc"
