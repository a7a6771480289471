// SPDX-License-Identifier: MIT
// The trend's Y scale on its own: its labels and editor, without the chart, the
// ruler or the navigation.
#include "core/meter_tables.h"
#include "mainwin/trend_scale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {
// The scale's nine controls in a window of their own, on readings at scale 6000.
struct ScaleRig {
    ScaleRig()
    {
        readings.TrendFullScale = 6000;
        // Preset to 100 to 600, which differ from the 1000 to 6000 expected at scale 6000, so the
        // label test sees a real update.
        for (int i = 0; i < 6; ++i)
            c.Label5[size_t(i)] = new QLabel(QString::number(100 * (i + 1)), &window);
        c.Label9 = new QLabel(QStringLiteral("Y刻度"), &window);
        c.YKD = new QLineEdit(&window);
        c.Command26 = new QPushButton(QStringLiteral("修改Y刻度"), &window);
        // isVisible() is true only if the parent window is shown as well, so without this
        // editorOpen() could never hold. Showing the window also shows its children, so the three
        // editor controls are hidden after it, not before.
        window.show();
        c.Label9->hide();
        c.YKD->hide();
        c.Command26->hide();
        scale = std::make_unique<TrendScale>(c, readings);
    }
    bool editorOpen() const { return c.Label9->isVisible() && c.YKD->isVisible() && c.Command26->isVisible(); }
    // Not the negation of editorOpen(): with only some of the three controls visible, both are
    // false and either check fails.
    bool editorClosed() const { return !c.Label9->isVisible() && !c.YKD->isVisible() && !c.Command26->isVisible(); }

    MeterTables readings;
    QWidget window;
    TrendScale::Controls c;
    std::unique_ptr<TrendScale> scale;
};
} // namespace

class TestTrendScale : public QObject {
    Q_OBJECT
private slots:
    void labelsFollowTheScale()
    {
        ScaleRig r;
        r.scale->updateScaleLabels();
        const char* at6000[6] = {"1000", "2000", "3000", "4000", "5000", "6000"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(r.c.Label5[size_t(i)]->text(), QString::fromLatin1(at6000[i]));
        r.readings.TrendFullScale = 7;
        r.scale->updateScaleLabels();
        // Sixths of 7 rounded to whole numbers: 1.17, 2.33, 3.5, 4.67, 5.83 and 7 give 1, 2, 4, 5,
        // 6 and 7. A truncated 3.5 would show as 3.
        const char* at7[6] = {"1", "2", "4", "5", "6", "7"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(r.c.Label5[size_t(i)]->text(), QString::fromLatin1(at7[i]));
    }

    // Qt Test finds this table by its name, the test's own plus _data, and runs the test once for
    // each row.
    void editorTakesOnlyAScaleInRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("scale"); // 0: refused
        QTest::newRow("in range") << QStringLiteral("1500") << 1500;
        // The unit after the number is ignored, and 2.5 goes to the even 2 where rounding half up
        // would give 3.
        QTest::newRow("leading number, half to even") << QStringLiteral("2.5kW") << 2;
        QTest::newRow("lowest") << QStringLiteral("1") << 1;
        QTest::newRow("highest") << QStringLiteral("12000") << 12000;
        QTest::newRow("above") << QStringLiteral("12001") << 0;
        QTest::newRow("zero") << QStringLiteral("0") << 0;
        QTest::newRow("no number") << QStringLiteral("abc") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void editorTakesOnlyAScaleInRange()
    {
        QFETCH(QString, typed);
        QFETCH(int, scale);
        ScaleRig r;
        QVERIFY(r.editorClosed());
        QTest::mouseDClick(r.c.Label5[3], Qt::LeftButton); // any of the six opens it
        QVERIFY(r.editorOpen());
        r.c.YKD->setText(typed);
        r.c.Command26->click();
        // A refused entry must leave the rig's 6000 untouched and the editor open for another try;
        // an accepted one is stored and closes it. Each row has a fresh rig, so no scale carries
        // over.
        if (scale == 0) {
            QCOMPARE(r.readings.TrendFullScale, int16_t(6000));
            QVERIFY(r.editorOpen());
        } else {
            QCOMPARE(r.readings.TrendFullScale, int16_t(scale));
            QVERIFY(r.editorClosed());
        }
    }

    void singleClickDoesNotOpenTheEditor()
    {
        ScaleRig r;
        // Sends one press and release, without the double-click event that opens the editor in the
        // test above.
        QTest::mouseClick(r.c.Label5[0], Qt::LeftButton);
        QVERIFY(r.editorClosed());
    }
};

QTEST_MAIN(TestTrendScale)
#include "test_trend_scale.moc"
