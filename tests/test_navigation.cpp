// SPDX-License-Identifier: MIT
// Zoom and pan of the trend against sample database files filled for each case,
// with the buttons, keys and the display tick as the operator sees them.
#include "core/meter_tables.h"
#include "core/numtext.h"
#include "fixtures/trend_db.h"
#include "fixtures/trend_rig.h"
#include "logging/sample_db.h"

#include <QtTest>

namespace {
const QDateTime kNewest(QDate(2024, 3, 5), QTime(14, 0, 0));

// A database holding `count` samples that end at `lastId`, and a trend started on it.
struct NavCase {
    NavCase(int32_t lastId, int count) : db(QStringLiteral("main"))
    {
        filled = file.ok() && file.fillHistory(lastId, count, kNewest) && db.open(file.path());
        rig = std::make_unique<TrendRig>(&db);
        rig->trend->startUp();
        rig->displayTimer.start();
    }
    TrendBuffer& b() { return rig->buffer(); }
    QPushButton* F6() { return rig->Command[7]; }
    QPushButton* F7() { return rig->Command[8]; }
    void key(int k) { rig->trend->handleKey(k); }

    TrendDbFile file;
    SampleDb db;
    bool filled = false;
    std::unique_ptr<TrendRig> rig;
};
} // namespace

class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void ringNotWrapped400()
    {
        NavCase n(400, 400);
        QVERIFY(n.filled);
        QCOMPARE(idAt(n.b(), 241), 400);
        n.key(Qt::Key_F7);
        QCOMPARE(n.b().PagesBack, int16_t(1));
        QCOMPARE(n.b().WindowEndId, 340);
        QCOMPARE(n.b().PointCount, int16_t(321));
        QCOMPARE(idAt(n.b(), 1), 20);
        QCOMPARE(idAt(n.b(), 321), 340);
        QVERIFY(!n.rig->displayTimer.isActive());
        QVERIFY(n.F6()->isEnabled());
        QVERIFY(n.F7()->isEnabled());
        // The second is refused: the window would reach before id 1.
        n.key(Qt::Key_F7);
        QCOMPARE(n.b().PagesBack, int16_t(2));
        QCOMPARE(n.b().AtOldestEnd, true);
        QVERIFY(!n.F7()->isEnabled());
        QCOMPARE(idAt(n.b(), 1), 20);
        QCOMPARE(idAt(n.b(), 321), 340);
        n.key(Qt::Key_F7); // ignored at the oldest end
        QCOMPARE(n.b().PagesBack, int16_t(2));
        // F6 reloads the window ending at 340 and leaves the oldest end.
        n.key(Qt::Key_F6);
        QCOMPARE(n.b().PagesBack, int16_t(1));
        QCOMPARE(n.b().WindowEndId, 340);
        QCOMPARE(idAt(n.b(), 321), 340);
        QVERIFY(n.F7()->isEnabled());
        QCOMPARE(n.b().AtOldestEnd, false);
        QVERIFY(!n.rig->displayTimer.isActive());
        // And back to the live window, with the display tick running again.
        n.key(Qt::Key_F6);
        QCOMPARE(n.b().PagesBack, int16_t(0));
        QCOMPARE(n.b().WindowSize, int16_t(241));
        QCOMPARE(idAt(n.b(), 241), 400);
        QVERIFY(!n.F6()->isEnabled());
        QVERIFY(n.rig->displayTimer.isActive());
        n.key(Qt::Key_F6); // ignored in the live window
        QCOMPARE(n.b().PagesBack, int16_t(0));
    }

    void ringNotWrapped300RefusesAtOnce()
    {
        NavCase n(300, 300);
        QVERIFY(n.filled);
        n.rig->buttonClick(8);
        QCOMPARE(n.b().AtOldestEnd, true);
        QVERIFY(!n.F7()->isEnabled());
        QVERIFY(!n.rig->displayTimer.isActive());
        // Frozen: the live window stays as it was, and a new sample is not appended.
        QCOMPARE(n.b().WindowSize, int16_t(321));
        QCOMPARE(idAt(n.b(), 241), 300);
        QCOMPARE(n.b().PointCount, int16_t(241));
        n.rig->buttonClick(7);
        QCOMPARE(n.b().PagesBack, int16_t(0));
        QVERIFY(n.F7()->isEnabled());
        QVERIFY(!n.F6()->isEnabled());
        QVERIFY(n.rig->displayTimer.isActive());
        QCOMPARE(idAt(n.b(), 241), 300);
    }

    void fullRing_data()
    {
        QTest::addColumn<int>("lastId");
        QTest::addColumn<QList<int>>("ends");
        QTest::newRow("50") << 50 << QList<int>{65490, 65430, 65370};
        QTest::newRow("60") << 60 << QList<int>{65500, 65440};
        // The stored history before the ring's end is reached.
        QTest::newRow("100") << 100 << QList<int>{40, 65480, 65420};
    }
    void fullRing()
    {
        QFETCH(int, lastId);
        QFETCH(QList<int>, ends);
        NavCase n(lastId, 65500);
        QVERIFY(n.filled);
        for (int page = 1; page <= ends.size(); ++page) {
            n.key(Qt::Key_F7);
            QCOMPARE(n.b().AtOldestEnd, false);
            QCOMPARE(n.b().PagesBack, int16_t(page));
            QCOMPARE(n.b().WindowEndId, ends[page - 1]);
            QCOMPARE(idAt(n.b(), 321), ends[page - 1]);
            QCOMPARE(idAt(n.b(), 1), trendrules::ringBack(ends[page - 1], 320));
            // Oldest first across the ring's end too.
            QVERIFY(n.b().TrendTimes[1] + n.b().TrendDates[1] < n.b().TrendTimes[321] + n.b().TrendDates[321]);
        }
    }

    void ring100NeverWrappedRefuses()
    {
        NavCase n(100, 100);
        QVERIFY(n.filled);
        n.key(Qt::Key_F7);
        QCOMPARE(n.b().AtOldestEnd, true);
        QVERIFY(!n.F7()->isEnabled());
        QCOMPARE(idAt(n.b(), 241), 100); // the live window stays on the screen
    }

    void pagesBackStaysWithinTheRing()
    {
        NavCase n(30000, 65500);
        QVERIFY(n.filled);
        for (int i = 0; i < 560 && !n.b().AtOldestEnd; ++i)
            n.rig->trend->navigation().PanOlder();
        QCOMPARE(n.b().AtOldestEnd, true);
        QCOMPARE(n.b().PagesBack, int16_t(546));
        QCOMPARE(n.b().WindowEndId, trendrules::pageEndId(30000, 546));
        QCOMPARE(idAt(n.b(), 321), 62740);
        n.rig->trend->navigation().PanOlder(); // by the button's handler, however it got there
        QCOMPARE(n.b().PagesBack, int16_t(546));
        n.key(Qt::Key_F6);
        QCOMPARE(n.b().PagesBack, int16_t(545));
        QCOMPARE(n.b().AtOldestEnd, false);
    }

    void emptyDatabaseRefuses()
    {
        NavCase n(0, 0);
        QVERIFY(n.filled);
        n.key(Qt::Key_F7);
        QCOMPARE(n.b().AtOldestEnd, true);
    }

    void zoom()
    {
        NavCase n(1000, 1000);
        QVERIFY(n.filled);
        QPushButton* F1 = n.rig->Command[4];
        QPushButton* F2 = n.rig->Command[3];
        n.key(Qt::Key_F2); // ignored at level 1
        QCOMPARE(n.b().ZoomLevel, int16_t(1));
        const int steps[5] = {0, 150, 75, 50, 38};
        for (int level = 2; level <= 4; ++level) {
            n.key(Qt::Key_F1);
            QCOMPARE(n.b().ZoomLevel, int16_t(level));
            QCOMPARE(n.rig->hc->singleStep(), steps[level]);
            QCOMPARE(n.rig->hc->pageStep(), steps[level]);
            QVERIFY(F2->isEnabled());
            QCOMPARE(F1->isEnabled(), level < 4);
            // The same window, new geometry: 60 x level segments ending on the now line.
            const auto ch0 = n.rig->recorder.withPen(QColor(0xFF, 0, 0), Qt::SolidLine);
            QCOMPARE(int(ch0.size()), 60 * level);
            QCOMPARE(ch0.back().x2, 9000.0);
        }
        n.key(Qt::Key_F1); // ignored at level 4
        QCOMPARE(n.b().ZoomLevel, int16_t(4));
        for (int level = 3; level >= 1; --level) {
            F2->click();
            QCOMPARE(n.b().ZoomLevel, int16_t(level));
            QCOMPARE(n.rig->hc->singleStep(), steps[level]);
            QVERIFY(F1->isEnabled());
        }
        QCOMPARE(n.rig->hc->singleStep(), 150);
        QVERIFY(!F2->isEnabled());
        QCOMPARE(n.b().WindowEndId, 1000); // no reload
    }

    void zoomInAHistoryWindowKeepsTheWindow()
    {
        NavCase n(1000, 1000);
        QVERIFY(n.filled);
        n.key(Qt::Key_F7);
        const int32_t end = n.b().WindowEndId;
        n.key(Qt::Key_F1);
        QCOMPARE(n.b().WindowEndId, end);
        QCOMPARE(n.b().PointCount, int16_t(321));
        // Level 2 in a history window: 200 segments, pair 8 names point 281 (not extrapolated).
        QCOMPARE(n.rig->recorder.withPen(QColor(0xFF, 0, 0), Qt::SolidLine).size(), size_t(200));
        QCOMPARE(n.rig->Label4[8]->text(), timeText(n.b().TrendTimes[281]));
    }

    void printAndSelectDoNothing()
    {
        NavCase n(1000, 1000);
        QVERIFY(n.filled);
        const int32_t end = n.b().WindowEndId;
        n.key(Qt::Key_F3);
        n.key(Qt::Key_F5);
        n.key(Qt::Key_A);
        QCOMPARE(n.b().WindowEndId, end);
        QCOMPARE(n.b().ZoomLevel, int16_t(1));
        QCOMPARE(n.b().PagesBack, int16_t(0));
        QCOMPARE(n.rig->trend->RulerMode(), false);
        QVERIFY(!n.rig->Command[6]->isEnabled());
        QVERIFY(!n.rig->Command[2]->isEnabled());
        QVERIFY(n.rig->displayTimer.isActive());
    }
};

QTEST_MAIN(TestNavigation)
#include "test_navigation.moc"
