// SPDX-License-Identifier: MIT
// What the headless logger says about the link: the logger against the
// simulated meter sending garbage, late answers and answers from another
// address.
#include <QElapsedTimer>
#include <QtTest>
#include <cstring>

#include "fixtures/db_fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/trend_db.h"
#include "tools/meter/meter_fixed_values.h"

class TestLinkReport : public QObject {
    Q_OBJECT
private slots:
    // The logger itself: twenty seconds and more of garbage, late answers and
    // answers from another address, then the meter well again.
    void garbageAndLateAnswersAreAFewLinesAndNeverReadings()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("faults.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db});
        QVERIFY2(logger.waitForLine(QStringLiteral(": answering")), qPrintable(logger.lines().join('\n')));
        QVERIFY(HeadlessProcess::waitForSamples(db, 2));
        const qsizetype before = logger.lines().size();
        const qsizetype logBefore = meter.logLines().size();

        // Every request fails: half with garbage, some with a proper answer
        // from address 2, the rest with an answer later than the timeout.
        QVERIFY(meter.command(QStringLiteral("late 1 250")));
        QVERIFY(meter.command(QStringLiteral("wrongslave 0.3")));
        QVERIFY(meter.command(QStringLiteral("garbage 0.5")));
        QElapsedTimer faults;
        faults.start();
        // Twenty seconds of it at least, and every kind of fault seen by the
        // meter (a meter not answering is probed, one request every 5 s).
        const auto seen = [&meter, logBefore](const char* kind) {
            return meter.logLines().mid(logBefore).filter(QLatin1String(kind)).size() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen(" garbage") && seen(" wrongslave") && seen(" late"), 240000);
        while (faults.elapsed() < 20000) {
            logger.lines();
            QTest::qWait(200);
        }
        QVERIFY(meter.command(QStringLiteral("normal")));
        QVERIFY2(logger.waitForLine(QStringLiteral("slave 1: answering again after"), 15000),
                 qPrintable(logger.lines().join('\n')));
        const QStringList said = logger.lines().mid(before);
        // The meter failing, perhaps a minute's summary, the meter back.
        QVERIFY2(said.size() >= 2 && said.size() <= 3, qPrintable(said.join('\n')));
        QVERIFY2(said.first().contains(QStringLiteral("slave 1: not answering")), qPrintable(said.first()));
        QCOMPARE(logger.countLines(QStringLiteral("answering again after")), 1);

        const int last = HeadlessProcess::lastId(db);
        QVERIFY(HeadlessProcess::waitForSamples(db, last + 1));
        QCOMPARE(logger.terminate(), 0);
        // No failed answer became a reading: every stored value is the meter's
        // own (or nothing, where nothing was measured).
        for (const QVariantList& row : HeadlessProcess::samples(db)) {
            for (int k = 0; k < 8; ++k) {
                if (row.value(3 + k).isNull())
                    continue;
                const float stored = row.value(3 + k).toFloat();
                QVERIFY2(
                    std::memcmp(&stored, &kMeterFixedFloats[size_t(k)], sizeof stored) == 0,
                    qPrintable(QStringLiteral("id %1 value %2 is %3").arg(row.value(0).toInt()).arg(k).arg(stored)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLinkReport)
#include "test_link_report.moc"
