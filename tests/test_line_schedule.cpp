// SPDX-License-Identifier: MIT
// The line's rules without a line: which meter goes next, when a meter
// counts as not answering and how often it is tried then, and the budget of
// a cycle on the wire.
#include <QtTest>

#include "station/line_budget.h"
#include "station/line_schedule.h"

class TestLineSchedule : public QObject {
    Q_OBJECT

    // Runs the schedule for `ms` with cycles of `cycleMs` each (a meter in
    // `dead` gets no answer, its cycle taking `timeoutMs`); the cycles each
    // meter got.
    static std::vector<int> run(int meters, int64_t ms, int64_t cycleMs, int dead = -1, int64_t timeoutMs = 0)
    {
        LineSchedule s(meters);
        std::vector<int> cycles(size_t(meters), 0);
        int64_t now = 0;
        while (now < ms) {
            const LineSchedule::Next n = s.next(now);
            if (n.meter < 0) {
                if (n.waitMs <= 0) // a wait without a meter must be a real wait
                    return {};
                now += n.waitMs;
                continue;
            }
            s.started(n.meter, now);
            const bool answers = n.meter != dead;
            now += answers ? cycleMs : timeoutMs;
            s.finished(n.meter, answers);
            ++cycles[size_t(n.meter)];
        }
        return cycles;
    }

private slots:
    void servedInTurnAtMostTwiceASecond()
    {
        // Three fast meters: each gets its two cycles a second, no more.
        const std::vector<int> three = run(3, 10000, 20);
        QCOMPARE(three.size(), size_t(3));
        for (int c : three)
            QVERIFY2(c >= 20 && c <= 21, qPrintable(QString::number(c)));
        // More meters than fit: the cycles are shared out evenly.
        const std::vector<int> many = run(10, 10000, 150);
        QCOMPARE(many.size(), size_t(10));
        for (int c : many)
            QVERIFY2(std::abs(c - many.front()) <= 1, qPrintable(QString::number(c)));
    }

    void aDeadMeterIsProbedEveryFiveSeconds()
    {
        // 60 s: the dead meter gets two full tries, then one every 5 s; the
        // others lose nothing of their two cycles a second.
        const std::vector<int> cycles = run(3, 60000, 50, 1, 160);
        QCOMPARE(cycles.size(), size_t(3));
        QVERIFY2(cycles[1] <= 2 + 60 / 5 + 1, qPrintable(QString::number(cycles[1])));
        QVERIFY(cycles[0] >= 119);
        QVERIFY(cycles[2] >= 119);
    }

    void oneLostAnswerIsNoNews()
    {
        LineSchedule s(1);
        s.started(0, 0);
        s.finished(0, false);
        QVERIFY(s.answering(0));
        QVERIFY(!s.next(500).probe);
        s.started(0, 500);
        s.finished(0, true);
        s.started(0, 1000);
        s.finished(0, false);
        s.started(0, 1500);
        s.finished(0, false);
        QVERIFY(!s.answering(0));
        QCOMPARE(s.next(2000).meter, -1);
        QCOMPARE(s.next(2000).waitMs, int64_t(4500));
        const LineSchedule::Next probe = s.next(6500);
        QCOMPARE(probe.meter, 0);
        QVERIFY(probe.probe);
        s.started(0, 6500);
        s.finished(0, true);
        QVERIFY(s.answering(0));
        QCOMPARE(s.next(7000).meter, 0);
    }

    void budget_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("cycleMs");
        QTest::addColumn<int>("fit");
        // 118 characters of frames, and before each of the 4 requests and its
        // answer 3.5 characters of silence (at least 2 ms before a request).
        QTest::newRow("4800 none") << 4800 << 'N' << -1 << 304 << 3;
        QTest::newRow("9600 none") << 9600 << 'N' << -1 << 152 << 6;
        QTest::newRow("9600 even") << 9600 << 'E' << -1 << 167 << 5;
        QTest::newRow("19200 none") << 19200 << 'N' << -1 << 77 << 13;
        QTest::newRow("19200 none, 5 ms delay") << 19200 << 'N' << 5 << 89 << 11;
    }

    void budget()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(int, delayMs);
        QFETCH(int, cycleMs);
        QFETCH(int, fit);
        LineTiming t;
        t.delayMs = delayMs;
        const linebudget::Budget b = linebudget::lineBudget(baud, parity, t, 4);
        QCOMPARE(int(std::lround(b.cycleMs)), cycleMs);
        QCOMPARE(b.metersPerSecond, fit);
        QCOMPARE(b.fits, fit >= 4);
    }

    void budgetTexts()
    {
        const linebudget::Budget fits = linebudget::lineBudget(9600, 'N', {}, 3);
        QCOMPARE(linebudget::budgetText(QStringLiteral("/dev/ttyUSB0"), 9600, 'N', fits),
                 QStringLiteral("line /dev/ttyUSB0 at 9600 none: one meter's cycle takes 152 ms on the wire, 6 "
                                "meters fit in a second"));
        const linebudget::Budget over = linebudget::lineBudget(9600, 'N', {}, 9);
        QVERIFY(!over.fits);
        QCOMPARE(linebudget::budgetText(QStringLiteral("/dev/ttyUSB0"), 9600, 'N', over),
                 QStringLiteral("line /dev/ttyUSB0 at 9600 none: one meter's cycle takes 152 ms on the wire, 6 "
                                "meters fit in a second; the 9 meters configured do not fit: each gets a sample "
                                "every 1.4 s, the other samples hold no values"));
    }
};

QTEST_GUILESS_MAIN(TestLineSchedule)
#include "test_line_schedule.moc"
