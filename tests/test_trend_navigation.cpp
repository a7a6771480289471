// SPDX-License-Identifier: MIT
// Zoom and pages of the trend on their own: the navigation with only its six
// controls, a buffer and a database, and a view that records what it is asked.
#include "core/meter_tables.h"
#include "fixtures/trend_db.h"
#include "logging/sample_db.h"
#include "mainwin/trend_navigation.h"
#include "trend/trend_buffer.h"

#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace trendrules;

namespace {
// The navigation over a buffer that starts as the live window of `db`.
struct NavRig {
    explicit NavRig(SampleDb* db)
    {
        for (QPushButton** b : {&c.Command3, &c.Command4, &c.Command7, &c.Command8})
            *b = new QPushButton(&window);
        c.hc = new QSlider(Qt::Horizontal, &window);
        c.displayTimer = &timer;
        c.Command3->setEnabled(false);
        c.Command7->setEnabled(false);
        timer.setInterval(200);
        timer.start();
        buffer.ReadLastSampleId(db);
        buffer.WindowEndId = buffer.LastSampleId;
        buffer.LoadTrendWindow(db);
        TrendNavigation::View view{[this, db] {
                                       ++loads;
                                       buffer.LoadTrendWindow(db);
                                   },
                                   [this] { ++liveReloads; }, [this] { ++refreshes; }};
        nav = std::make_unique<TrendNavigation>(c, buffer, db, view);
    }

    QWidget window;
    QTimer timer;
    TrendNavigation::Controls c;
    TrendBuffer buffer;
    int loads = 0;
    int liveReloads = 0;
    int refreshes = 0;
    std::unique_ptr<TrendNavigation> nav;
};
} // namespace

class TestTrendNavigation : public QObject {
    Q_OBJECT
private slots:
    void zoomLevelsAndTheirSteps()
    {
        NavRig r(nullptr);
        const int steps[5] = {0, 150, 75, 50, 38};
        for (int level = 2; level <= 4; ++level) {
            r.c.Command4->click(); // F1 缩小
            QCOMPARE(int(r.buffer.ZoomLevel), level);
            QCOMPARE(r.c.hc->singleStep(), steps[level]);
            QCOMPARE(r.c.hc->pageStep(), steps[level]);
            QVERIFY(r.c.Command3->isEnabled());
            QCOMPARE(r.c.Command4->isEnabled(), level < 4);
            QCOMPARE(r.refreshes, level - 1);
        }
        r.nav->ZoomOut(); // past the last level: nothing
        QCOMPARE(int(r.buffer.ZoomLevel), 4);
        QCOMPARE(r.refreshes, 3);
        for (int level = 3; level >= 1; --level)
            r.c.Command3->click(); // F2 放大
        QCOMPARE(int(r.buffer.ZoomLevel), 1);
        QCOMPARE(r.c.hc->singleStep(), 150);
        QVERIFY(!r.c.Command3->isEnabled());
        QVERIFY(r.c.Command4->isEnabled());
        QCOMPARE(r.loads, 0); // zooming loads nothing
    }

    void pagesOfAStoredHistory()
    {
        TrendDbFile file;
        SampleDb db(QStringLiteral("main"));
        QVERIFY(file.ok() && file.fillHistory(400, 400, QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0))));
        QVERIFY(db.open(file.path()));
        NavRig r(&db);
        QCOMPARE(r.buffer.LastSampleId, 400);

        r.c.Command8->click(); // F7 右移: one page back
        QCOMPARE(r.buffer.PagesBack, int16_t(1));
        QCOMPARE(r.buffer.WindowEndId, 340);
        QCOMPARE(r.buffer.PointCount, int16_t(321));
        QCOMPARE(TrendDbFile::idOf(r.buffer.TrendValues[321][0]), 340);
        QCOMPARE(r.loads, 1);
        QCOMPARE(r.refreshes, 1);
        QVERIFY(!r.timer.isActive());
        QVERIFY(r.c.Command7->isEnabled());

        r.c.Command8->click(); // would reach before id 1: refused
        QCOMPARE(r.buffer.PagesBack, int16_t(2));
        QVERIFY(r.buffer.AtOldestEnd);
        QVERIFY(!r.c.Command8->isEnabled());
        QCOMPARE(r.loads, 1);
        QCOMPARE(TrendDbFile::idOf(r.buffer.TrendValues[321][0]), 340);

        r.c.Command7->click(); // F6 左移: the page ending at 340 again
        QCOMPARE(r.buffer.PagesBack, int16_t(1));
        QCOMPARE(r.loads, 2);
        QVERIFY(!r.buffer.AtOldestEnd);
        QVERIFY(r.c.Command8->isEnabled());
        QVERIFY(!r.timer.isActive());

        r.c.Command7->click(); // and the live window with its display tick
        QCOMPARE(r.buffer.PagesBack, int16_t(0));
        QCOMPARE(r.liveReloads, 1);
        QVERIFY(!r.c.Command7->isEnabled());
        QVERIFY(r.timer.isActive());
        r.nav->PanNewer(); // nothing newer than the live window
        QCOMPARE(r.liveReloads, 1);
    }

    void noPageWithoutADatabase()
    {
        NavRig r(nullptr);
        r.nav->PanOlder();
        QVERIFY(r.buffer.AtOldestEnd);
        QVERIFY(!r.c.Command8->isEnabled());
        QCOMPARE(r.loads, 0);
        QCOMPARE(r.refreshes, 0);
    }
};

QTEST_MAIN(TestTrendNavigation)
#include "test_trend_navigation.moc"
