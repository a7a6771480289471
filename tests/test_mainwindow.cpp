// SPDX-License-Identifier: MIT
#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleHints>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "app/frmSplash.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/meter_tables.h"
#include "fixtures/fake_link.h"
#include "fixtures/meter_process.h"
#include "fixtures/test_meter.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "logging/sample_db.h"
#include "mainwin/chart_surface.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

namespace {
// Counts the paint events of every widget while it is installed on the application.
class PaintCounter : public QObject {
public:
    // The filter sits on the application object, so it sees events before the widgets they are
    // meant for do.
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    QHash<const QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // Returning false passes the event on; the widgets still paint as usual while they are
        // counted.
        return false;
    }
};
} // namespace

// The main window as a user meets it: layout, live panel, clock, exit and the close guard.
class TestMainWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    FakeClock clock_{QDateTime(QDate(2001, 3, 12), QTime(18, 15, 0))};
    // Raised by the exit hook. The object is shared by the test functions, so a test that checks
    // it sets it to 0 first.
    int exits_ = 0;
    TestMeter meter_;

    // Gives a window whose three timers stand still; the tests call displayTick, clockTick or
    // chartTick themselves and so decide when anything changes.
    std::unique_ptr<ssqx> makeWindow()
    {
        // The tables belong to meter_ and outlive each window. Without the reset, values and flags
        // left by one test would show up in the next window.
        meter_.readings.resetForTest();
        auto w = std::make_unique<ssqx>(dir_.filePath(QStringLiteral("samples.db")), meter_.window());
        w->Timer1.stop();
        w->Timer2.stop();
        w->Timer3.stop();
        return w;
    }

private slots:
    void initTestCase()
    {
        installFontSubstitutions();
        setAppClock(&clock_);
        // The hook counts the exits, which lets a test go on and look at the window after the
        // program would have ended.
        ssqx::setExitHook([this] { ++exits_; });
    }
    void cleanupTestCase() { setAppClock(nullptr); }

    void loadPresetsTheControls()
    {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("VX7310单相多功能表"));
        QCOMPARE(w->size(), QSize(1024, 761));
        QCOMPARE(w->Combo1()->count(), 20);
        QCOMPARE(w->Combo1()->currentText(), QStringLiteral("1 "));
        QCOMPARE(w->Combo1()->itemText(19), QStringLiteral("20 "));
        QCOMPARE(w->Combo2()->count(), 16);
        QCOMPARE(w->Combo2()->itemText(15), QStringLiteral("16 "));
        // Exactly these two options are the starting choice; openAtStartPressesOpen relies on them
        // being different from the ones it selects.
        QVERIFY(w->Option1(1)->isChecked());
        QVERIFY(w->Option2(0)->isChecked());
        QCOMPARE(meter_.readings.TrendFullScale, int16_t(6000));
        QCOMPARE(meter_.readings.LoggingActive, kFlagSet);
        QCOMPARE(w->CloseBlocked, kFlagSet);
        QVERIFY(!w->Command(2)->isEnabled()); // F3 打印
        QVERIFY(!w->Command(6)->isEnabled()); // F5 选择
        QVERIFY(w->Command(11)->isHidden());
        QVERIFY(w->Command(12)->isHidden());
        QVERIFY(w->D_3W(25)->text().isEmpty());
        // Controls are reachable by their given names.
        for (const char* name :
             {"Combo1",     "Combo2",    "Option1(2)", "Option2(2)", "Command9", "Command10",  "Label2(9)",
              "Label2(10)", "D_3W(8)",   "D_0R(1)",    "D_1R(1)",    "hc",       "pt0",        "pt",
              "Label4(8)",  "Label7(8)", "Label5(5)",  "Label6(5)",  "Label11",  "Label8(0)",  "YKD",
              "Command26",  "Command21", "Command22",  "Command1",   "Frame3",   "StatusField"})
            QVERIFY2(w->findChild<QWidget*>(QLatin1String(name)), name);
        // A few positions in layout units (15 to a pixel).
        QCOMPARE(w->Command(9)->geometry(), QRect(718, 8, 55, 29));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("pt0"))->geometry(), QRect(108, 154, 801, 501));
        // mapTo adds up the offsets of the parents, so this is the place in the whole window:
        // (926, 726). The button's own geometry() would be relative to its parent only.
        QCOMPARE(w->Command(1)->mapTo(w.get(), QPoint(0, 0)), QPoint(16 + 910, 712 + 14));
    }

    // --open sets the controls to the chosen settings and presses "打开": its
    // handler opens the link and starts the poller, and the panel shows the
    // meter's values. A slave address past the list's entries is typed in.
    void openAtStartPressesOpen()
    {
        MeterProcess meter({QStringLiteral("--fixed"), QStringLiteral("--slave"), QStringLiteral("5")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Port number 3 now leads to the simulated meter's device path. The entry has to be there
        // before openAtStart asks for port 3.
        appOptions().ports[3] = meter.linkPath();
        {
            // The windows' own meter, on the real link.
            ProgramWindows program(dir_.filePath(QStringLiteral("open.db")));
            ssqx& w = program.main();
            const MeterTables& readings = program.station().readings;
            // The spy proves that the opening goes through the button's own click, once, and not
            // through a second path beside it.
            QSignalSpy pressed(w.Command(9), &QPushButton::clicked);
            // The four numbers are port, slave, baud code and parity code, as the LinkParams
            // checks below show. Slave 5 is the address the simulated meter was started with.
            openAtStart(w, OpenAtStart{3, 5, 2, 2});
            QCOMPARE(pressed.count(), 1);
            QCOMPARE(w.Combo1()->currentText(), QStringLiteral("3 "));
            QCOMPARE(w.Combo2()->currentText(), QStringLiteral("5 "));
            QVERIFY(w.Option1(2)->isChecked() && !w.Option1(1)->isChecked());
            QVERIFY(w.Option2(2)->isChecked() && !w.Option2(0)->isChecked());
            QCOMPARE(readings.LinkParams[LinkPort], 3);
            QCOMPARE(readings.LinkParams[LinkSlave], 5);
            QCOMPARE(readings.LinkParams[LinkBaudCode], 2);
            QCOMPARE(readings.LinkParams[LinkParityCode], 2);
            QTRY_VERIFY(program.poller().Timer1.isActive()); // once the open has answered
            // The text appears only after the link is open, a poll has read the meter and the
            // panel has been refreshed by its running timers, hence the long timeout.
            QTRY_COMPARE_WITH_TIMEOUT(w.D_3W(0)->text(), QStringLiteral("220.5"), 20000);
            QCOMPARE(w.D_3W(1)->text(), QStringLiteral("5.25"));

            // Port 20 is the last of the 20 entries, but slave 200 lies beyond the 16 listed, so
            // it can only get in as typed text. Baud code 0 and parity code 1 differ from each
            // other, which would reveal a swap that 2 and 2 could not.
            openAtStart(w, OpenAtStart{20, 200, 0, 1});
            QCOMPARE(w.Combo1()->currentText(), QStringLiteral("20 "));
            QCOMPARE(w.Combo2()->currentText(), QStringLiteral("200 "));
            QCOMPARE(readings.LinkParams[LinkSlave], 200);
            QCOMPARE(readings.LinkParams[LinkBaudCode], 0);
            QCOMPARE(readings.LinkParams[LinkParityCode], 1);
            // Closing must stop the polling within the click itself: the next check does not wait.
            w.Command(10)->click(); // "关闭"
            QVERIFY(!program.poller().Timer1.isActive());
        }
        // The options are shared by the whole process. The entry goes only after the inner block
        // has destroyed the windows that used it.
        appOptions().ports.remove(3);
    }

    void panelShowsTheTables()
    {
        auto w = makeWindow();
        // First tick on freshly reset tables: zeros print as a plain "0", and the alarm and switch
        // fields show their off texts and colour.
        w->displayTick();
        for (int i = 0; i <= 8; ++i)
            QCOMPARE(w->D_3W(i)->text(), QStringLiteral("0"));
        QCOMPARE(w->D_0R(0)->text(), QStringLiteral("无报警"));
        QCOMPARE(w->D_1R(1)->text(), QStringLiteral("断开"));
        QCOMPARE(background(w->D_0R(0)), QColor(0xC0, 0xFF, 0xFF));

        // These values are exact in binary floating point, so the expected texts need no rounding;
        // -3.0 also shows that a whole number loses its decimal point.
        meter_.readings.SampleValues[0] = 220.5f;
        meter_.readings.SampleValues[1] = 0.25f;
        meter_.readings.SampleValues[2] = -3.0f;
        // Index 8 is the last quantity checked on the panel. A reading that is not a number has to
        // appear as "NaN" and must not stop the other fields from updating.
        meter_.readings.SampleValues[8] = std::numeric_limits<float>::quiet_NaN();
        meter_.readings.SampleValues[9] = 77.0f; // not on the panel
        // Both -1 and 1 count as on. Code that compared with just one of them would miss the
        // other, so the two alarm fields are given one each.
        meter_.readings.CoilStates[0] = -1;
        meter_.readings.CoilStates[1] = 1;
        meter_.readings.InputStates[0] = -1;
        meter_.readings.InputStates[1] = 0;
        w->displayTick();
        QCOMPARE(w->D_3W(0)->text(), QStringLiteral("220.5"));
        QCOMPARE(w->D_3W(1)->text(), QStringLiteral("0.25"));
        QCOMPARE(w->D_3W(2)->text(), QStringLiteral("-3"));
        QCOMPARE(w->D_3W(8)->text(), QStringLiteral("NaN"));
        QCOMPARE(w->D_0R(0)->text(), QStringLiteral("有报警"));
        QCOMPARE(w->D_0R(1)->text(), QStringLiteral("有报警"));
        // The on colour is the same for an alarm and for a closed switch; the off colour was
        // checked before the values were set.
        QCOMPARE(background(w->D_0R(0)), QColor(0xFF, 0xC0, 0xC0));
        QCOMPARE(w->D_1R(0)->text(), QStringLiteral("闭合"));
        QCOMPARE(background(w->D_1R(0)), QColor(0xFF, 0xC0, 0xC0));
        QCOMPARE(w->D_1R(1)->text(), QStringLiteral("断开"));
        QVERIFY(w->D_3W(25)->text().isEmpty());
    }

    void clockShowsDateAndTime()
    {
        auto w = makeWindow();
        w->clockTick();
        QCOMPARE(w->Label2(9)->text(), QStringLiteral("03-12-2001"));
        QCOMPARE(w->Label2(10)->text(), QStringLiteral("18:15:00"));
        // Day 31 cannot be taken for a month, so this date settles the order month-day-year. The
        // time 00:00:05 checks the leading zeros and that midnight is hour 00.
        clock_.set(QDateTime(QDate(2024, 1, 31), QTime(0, 0, 5)));
        w->clockTick();
        QCOMPARE(w->Label2(9)->text(), QStringLiteral("01-31-2024"));
        QCOMPARE(w->Label2(10)->text(), QStringLiteral("00:00:05"));
    }

    // The text cursor of the port list (where the focus is at start) blinks;
    // each blink repaints the list's text field alone: not the list, its
    // frame, the window or the chart beneath. The text field paints the same
    // pixels as the list under it would.
    void cursorBlinkRepaintsTheTextFieldAlone()
    {
        auto w = makeWindow();
        w->show();
        w->activateWindow();
        // A text cursor blinks only in the active window, so without this wait the paint counts
        // below could stay at zero.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QLineEdit* field = w->Combo1()->lineEdit();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Combo1()));
        PaintCounter counter;
        QTRY_VERIFY(counter.paints.value(field) >= 1); // the blink is running
        // Showing the window and taking the focus paint nearly everything once. Clearing the
        // counts here leaves only what the blinking causes.
        counter.paints.clear();
        // Two more paints of the field cover a whole blink, one to show the cursor and one to hide
        // it, before the widgets beneath are checked.
        QTRY_VERIFY(counter.paints.value(field) >= 2); // on and off again
        auto* frame6 = w->findChild<QGroupBox*>(QStringLiteral("Frame6"));
        QVERIFY(frame6);
        // A missing key gives 0 from value(), so a widget that was never painted passes. The list
        // covers the widgets around and under the field, from the list box to the chart.
        for (const QObject* beneath : std::initializer_list<const QObject*>{w->Combo1(), frame6, w.get(), w->pt()})
            QCOMPARE(counter.paints.value(beneath), 0);

        // Without the cursor (no blink meanwhile), with and without the focus.
        QStyleHints* hints = QGuiApplication::styleHints();
        const int flash = hints->cursorFlashTime();
        // A flash time of 0 stops the blinking; otherwise the cursor could change between the two
        // grabs and make equal pictures differ.
        hints->setCursorFlashTime(0);
        for (QWidget* focus : {static_cast<QWidget*>(w->Combo1()), static_cast<QWidget*>(w->Command(9))}) {
            focus->setFocus();
            const QImage opaque = frame6->grab().toImage();
            // With the fill off, the second grab shows the list's own painting through the field.
            // Equal images mean that the field's opaque background hides no visible difference,
            // which is what allows it to repaint alone.
            field->setAutoFillBackground(false);
            const QImage beneath = frame6->grab().toImage();
            field->setAutoFillBackground(true);
            QVERIFY(opaque == beneath);
        }
        // The style hints belong to the application, so the old flash time is put back for the
        // tests that follow.
        hints->setCursorFlashTime(flash);
    }

    void frameCloseIsRefusedAndKeepsLogging()
    {
        auto w = makeWindow();
        w->show();
        // The state is remembered rather than assumed, because the point is that a refused close
        // leaves the connection as it was.
        const bool dbWasOpen = w->database()->isOpen();
        // close() returns false when the window rejects the close event. CloseBlocked is still set
        // at this point, and the refusal must not clear it.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(meter_.readings.LoggingActive, kFlagSet);
        QCOMPARE(w->database()->isOpen(), dbWasOpen);
        QCOMPARE(w->CloseBlocked, kFlagSet);
    }

    // Both ways out run through the same checks, so the button and the key must leave the same
    // state behind.
    void escAndExitButtonEndTheProgram_data()
    {
        QTest::addColumn<bool>("useEsc");
        QTest::newRow("退出") << false;
        QTest::newRow("Esc") << true;
    }
    void escAndExitButtonEndTheProgram()
    {
        QFETCH(bool, useEsc);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        exits_ = 0;
        if (useEsc) {
            w->Command(4)->setFocus(); // the key reaches the window whatever has the focus
            QTest::keyClick(w->Command(4), Qt::Key_Escape);
        } else {
            QTest::mouseClick(w->Command(1), Qt::LeftButton);
        }
        // One action must give exactly one exit. Unlike the refused close above, this path clears
        // CloseBlocked, ends logging, hides the window and closes the database.
        QCOMPARE(exits_, 1);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->CloseBlocked, kFlagClear);
        QCOMPARE(meter_.readings.LoggingActive, kFlagClear);
        QVERIFY(!w->database()->isOpen());
    }

    // Two windows, two meters: each panel shows its own readings, each status
    // field its own board, and "打开" takes the settings into its own
    // LinkParams and opens its own link.
    void eachWindowKeepsToItsOwnMeter()
    {
        TestMeter a;
        TestMeter b;
        // Meters and links are declared before the windows that use them. Locals are destroyed in
        // reverse order, so the windows go first and never outlive what they refer to.
        FakeLink linkA;
        FakeLink linkB;
        ssqx first(dir_.filePath(QStringLiteral("first.db")), a.window(linkA));
        ssqx second(dir_.filePath(QStringLiteral("second.db")), b.window(linkB));
        for (ssqx* w : {&first, &second}) {
            w->Timer1.stop();
            w->Timer2.stop();
            w->Timer3.stop();
        }
        QCOMPARE(a.readings.LoggingActive, kFlagSet);
        QCOMPARE(b.readings.LoggingActive, kFlagSet);
        // The two tables get different values before either window ticks; a window reading the
        // wrong table would show the other one's number.
        a.readings.SampleValues[0] = 1.5f;
        b.readings.SampleValues[0] = 2.5f;
        b.readings.CoilStates[1] = 1;
        first.displayTick();
        second.displayTick();
        QCOMPARE(first.D_3W(0)->text(), QStringLiteral("1.5"));
        QCOMPARE(second.D_3W(0)->text(), QStringLiteral("2.5"));
        QCOMPARE(first.D_0R(1)->text(), QStringLiteral("无报警"));
        QCOMPARE(second.D_0R(1)->text(), QStringLiteral("有报警"));

        // The status text changes without a tick: setting the board is enough for the first
        // window's field, and the second must not pick it up.
        a.board.setLink(QStringLiteral("端口已关闭"), StatusLevel::Error);
        QCOMPARE(first.statusField()->text(), QStringLiteral("端口已关闭"));
        QVERIFY(!second.statusField()->text().contains(QStringLiteral("端口已关闭")));

        // The entries start at 1, so index 4 selects port 5 and index 6 selects slave 7. These are
        // the numbers expected in the second meter's LinkParams.
        second.Combo1()->setCurrentIndex(4);
        second.Combo2()->setCurrentIndex(6);
        second.Command(9)->click(); // "打开"
        // The call may reach the link after click() has returned, so the test waits for it before
        // counting the calls on the other link.
        QTRY_COMPARE(linkB.callsOf(QStringLiteral("OpenPort_Modbus")).size(), size_t(1));
        QCOMPARE(linkA.calls.size(), size_t(0));
        const auto opens = linkB.callsOf(QStringLiteral("OpenPort_Modbus"));
        QCOMPARE(opens.size(), size_t(1));
        QCOMPARE(opens[0].port, 5);
        QCOMPARE(b.readings.LinkParams[LinkPort], 5);
        QCOMPARE(b.readings.LinkParams[LinkSlave], 7);
        // The first window was never opened, so its parameters must still be 0; values here would
        // mean that the settings are shared.
        QCOMPARE(a.readings.LinkParams[LinkPort], 0);
        QCOMPARE(a.readings.LinkParams[LinkSlave], 0);
    }

    void databaseConnectionComesBackByItself()
    {
        meter_.readings.resetForTest();
        const QString folder = dir_.filePath(QStringLiteral("later"));
        // Built without makeWindow because the path differs: SQLite can create a missing file but
        // not a missing folder, so the first open is bound to fail.
        ssqx w(folder + QStringLiteral("/samples.db"), meter_.window());
        w.Timer1.stop();
        w.Timer2.stop();
        w.Timer3.stop();
        QVERIFY(!w.database()->isOpen()); // its folder does not exist yet
        QVERIFY(QDir().mkpath(folder));
        // The reconnection is left to chartTick, and nothing here opens the database directly. Up
        // to five ticks are allowed, and the loop ends at the tick that succeeds.
        for (int i = 0; i < 5 && !w.database()->isOpen(); ++i)
            w.chartTick();
        QVERIFY(w.database()->isOpen());
    }

    void printButtonAndF3DoNothing()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        exits_ = 0;
        QTest::mouseClick(w->Command(2), Qt::LeftButton); // disabled
        // The key goes to the window itself, since the disabled button would ignore it anyway.
        // Neither input may close the window or count as an exit.
        QTest::keyClick(w.get(), Qt::Key_F3);
        QVERIFY(w->isVisible());
        QCOMPARE(exits_, 0);
    }
};

// The splash: seven 200 ms ticks, then one 100 ms tick brings up the rest; keys change nothing.
class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void timingAndIgnoredKeys()
    {
        installFontSubstitutions();
        int started = 0;
        frmSplash::setStartUpAction([&] { ++started; });
        // The splash deletes itself when it has finished, so it is held by a plain pointer. The
        // QPointer turns null on deletion and lets the test see that.
        auto* splash = new frmSplash;
        QPointer<frmSplash> guard(splash);
        // With the timer stopped, the test makes each tick by hand and can check the count between
        // ticks.
        splash->Timer2.stop();
        QCOMPARE(splash->size(), QSize(999, 348));
        QCOMPARE(splash->Label1()->text(), QStringLiteral("系统正在初始化数据引擎，请稍后。。。。。。"));
        splash->show();
        // Ticks one to six only raise the counter. Escape and Return are sent after each one to
        // show that they neither skip ahead nor close the splash.
        for (int i = 1; i <= 6; ++i) {
            splash->splashTick();
            QTest::keyClick(splash, Qt::Key_Escape);
            QTest::keyClick(splash, Qt::Key_Return);
            QCOMPARE(splash->SplashTicks, int16_t(i));
            QVERIFY(!splash->Timer1.isActive());
        }
        // The seventh tick sets the counter back to 0 and starts Timer1, but does not yet run the
        // start-up action.
        splash->splashTick();
        QCOMPARE(splash->SplashTicks, int16_t(0));
        QVERIFY(!splash->Timer2.isActive());
        QVERIFY(splash->Timer1.isActive());
        QCOMPARE(started, 0);
        // Called directly instead of waiting for Timer1; this tick runs the action once and hides
        // the splash.
        splash->startUpTick();
        QCOMPARE(started, 1);
        QVERIFY(!splash->isVisible());
        // The deletion may need another turn of the event loop, so the test waits for it.
        QTRY_VERIFY(guard.isNull()); // unloaded
        // The lambda refers to a local variable, so the real action is put back before that
        // variable goes away.
        frmSplash::setStartUpAction(startMainWindows);
    }

    void realTimersTakeAboutOneAndAHalfSeconds()
    {
        QElapsedTimer elapsed;
        bool started = false;
        frmSplash::setStartUpAction([&] { started = true; });
        // The clock starts before the splash is built, so a timer started in its constructor is
        // measured in full.
        elapsed.start();
        auto* splash = new frmSplash;
        splash->show();
        QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
        // The ticks add up to 1500 ms, and the bound leaves 100 ms below that, since Qt's default
        // coarse timers may fire up to 5 % early. The upper limit is only the 20 s timeout, so a
        // slow machine does not fail the test.
        QVERIFY(elapsed.elapsed() >= 1400); // never shorter than 7 x 200 + 100 ms
        frmSplash::setStartUpAction(startMainWindows);
    }
};

// Written out because the usual QTest main macros run a single test class, while two classes share
// one application here.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestMainWindow t;
        // qExec returns 0 only when nothing failed. OR-ing the results keeps a failure of the
        // first class even if the second one passes.
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestSplash t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "test_mainwindow.moc"
