// SPDX-License-Identifier: MIT
// What the headless logger says about the link: its rules driven by scripted
// link reports on a fake clock, and the logger itself against the simulated
// meter sending garbage, late answers and answers from another address.
#include <QElapsedTimer>
#include <QtTest>
#include <cstring>

#include "app/headless_report.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/trend_db.h"
#include "link/link_rules.h"
#include "tools/meter/meter_fixed_values.h"

namespace {

// Runs a script of link reports through a HeadlessReport; the lines it wrote.
// Words: O opened, A an answer, T no answer, C a bad CRC, F an answer with
// another function code, W an answer from address 2, E exception 4, G the
// gateway's exception 11, L the line lost,
// +N the clock N seconds on; a word followed by *N is repeated N times.
QStringList runScript(const QString& script)
{
    ScopedFakeClock clock(QDateTime(QDate(2026, 12, 24), QTime(8, 0, 0)));
    QStringList lines;
    HeadlessReport report([&lines](const QString& line, StatusLevel) { lines << line; });
    LinkStatus s;
    s.port = 1;
    s.device = QStringLiteral("/dev/ttyUSB0");
    s.slave = 1;
    for (const QString& word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1Char('+'))) {
            clock->advanceSeconds(word.mid(1).toInt());
            continue;
        }
        const qsizetype star = word.indexOf(QLatin1Char('*'));
        const int times = star < 0 ? 1 : word.mid(star + 1).toInt();
        const QChar what = word.at(0);
        for (int i = 0; i < times; ++i) {
            s.errorCode = 0;
            switch (what.toLatin1()) {
            case 'O':
                s.condition = LinkCondition::Opened;
                s.failures = 0;
                break;
            case 'A':
                s.condition = LinkCondition::Answering;
                break;
            case 'T':
                s.condition = LinkCondition::NoAnswer;
                break;
            case 'C':
                s.condition = LinkCondition::BadAnswer;
                break;
            case 'F':
                s.condition = LinkCondition::BadAnswer;
                s.errorCode = kWrongFunction;
                break;
            case 'W':
                s.condition = LinkCondition::WrongSlave;
                s.errorCode = 2;
                break;
            case 'E':
                s.condition = LinkCondition::Exception;
                s.errorCode = 4;
                break;
            case 'G':
                s.condition = LinkCondition::Exception;
                s.errorCode = 11;
                break;
            case 'L':
                s.condition = LinkCondition::Lost;
                break;
            default:
                qFatal("bad script word %s", qPrintable(word));
            }
            if (what != QLatin1Char('A') && what != QLatin1Char('O'))
                ++s.failures;
            report.linkStatus(s);
        }
    }
    return lines;
}

} // namespace

class TestLinkReport : public QObject {
    Q_OBJECT
private slots:
    void linesOfTheLink_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        const QString opened = QStringLiteral("端口1(/dev/ttyUSB0)已打开，等待应答");
        const QString ok = QStringLiteral("通讯正常");
        QTest::newRow("answering") << "O A*20" << QStringList{opened, ok};
        QTest::newRow("a lost answer now and then is no news") << "O A T A*3 T T A C A*20" << QStringList{opened, ok};
        QTest::newRow("failure kinds changing are one condition")
            << "O A*8 T C T C W E T C*40 A*8"
            << QStringList{opened, ok, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("通讯正常（累计失败47次）")};
        QTest::newRow("back only after a run of answers")
            << "O A T*3 A T A*2 C A*7 T A*8"
            << QStringList{opened, ok, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("通讯正常（累计失败6次）")};
        QTest::newRow("a summary a minute while failures go on")
            << "O A T C T +30 T C +29 T +1 T W +59 C +1 G E A*8"
            << QStringList{opened,
                           ok,
                           QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("从站1 60 s 内失败 7 次：无应答 5，校验错 2"),
                           QStringLiteral("从站1 60 s 内失败 3 次：无应答 1，校验错 1，地址不符 1"),
                           QStringLiteral("通讯正常（累计失败11次）")};
        QTest::newRow("in and out of answering within the minute: the summary tells")
            << "O A T*3 A*8 +10 T*3 A*8 +10 C*3 A*2 +40 T"
            << QStringList{opened, ok, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("通讯正常（累计失败3次）"),
                           QStringLiteral("从站1 60 s 内失败 7 次：无应答 4，校验错 3；正常应答 10 次")};
        QTest::newRow("causes named: a wrong function, an exception with its meaning")
            << "O A F*3 +60 F A*8 +61 A E*3"
            << QStringList{opened,
                           ok,
                           QStringLiteral("从站1应答有误(功能码不符)，失败3次"),
                           QStringLiteral("从站1 60 s 内失败 4 次：功能码不符 4"),
                           QStringLiteral("通讯正常（累计失败4次）"),
                           QStringLiteral("从站1应答异常(代码4：从站设备故障)，失败7次")};
        QTest::newRow("failing again after a quiet minute is news again")
            << "O A T*3 A*8 +61 A T*3"
            << QStringList{opened, ok, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("通讯正常（累计失败3次）"), QStringLiteral("从站1无应答，失败6次")};
        QTest::newRow("the line lost and back: at once, and the count starts afresh")
            << "O A T*3 L L L A T T A"
            << QStringList{opened, ok, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("端口1(/dev/ttyUSB0)已断开，等待重新接入，失败4次"),
                           QStringLiteral("通讯正常（累计失败6次）")};
        QTest::newRow("the line lost while the meter fails, long after")
            << "O T*3 +120 T L"
            << QStringList{opened, QStringLiteral("从站1无应答，失败3次"),
                           QStringLiteral("从站1 120 s 内失败 4 次：无应答 4"),
                           QStringLiteral("端口1(/dev/ttyUSB0)已断开，等待重新接入，失败5次")};
    }
    void linesOfTheLink()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        const QStringList got = runScript(script);
        QVERIFY2(got == lines, qPrintable(got.join(QLatin1Char('\n'))));
    }

    void summaryText()
    {
        HeadlessReport::FailureCounts counts{70, 48, 0, 0};
        QCOMPARE(HeadlessReport::failureSummaryText(1, 60, counts, 0),
                 QStringLiteral("从站1 60 s 内失败 118 次：无应答 70，校验错 48"));
        counts = {0, 0, 3, 1};
        QCOMPARE(HeadlessReport::failureSummaryText(12, 61, counts, 5),
                 QStringLiteral("从站12 61 s 内失败 4 次：地址不符 3，异常应答 1；正常应答 5 次"));
    }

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
        QVERIFY2(logger.waitForLine(QStringLiteral("通讯正常")), qPrintable(logger.lines().join('\n')));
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
        // Twenty seconds of it, and at least 40 failed requests.
        QVERIFY(meter.waitForLogLines(int(logBefore) + 40, 60000));
        while (faults.elapsed() < 20000) {
            logger.lines();
            QTest::qWait(200);
        }
        const QStringList log = meter.logLines().mid(logBefore);
        QVERIFY(log.filter(QStringLiteral(" garbage")).size() > 0);
        QVERIFY(log.filter(QStringLiteral(" wrongslave")).size() > 0);
        QVERIFY(log.filter(QStringLiteral(" late")).size() > 0);

        QVERIFY(meter.command(QStringLiteral("normal")));
        QVERIFY2(logger.waitForLine(QStringLiteral("通讯正常（累计失败"), 15000),
                 qPrintable(logger.lines().join('\n')));
        const QStringList said = logger.lines().mid(before);
        // The meter failing, perhaps a minute's summary, the meter back.
        QVERIFY2(said.size() >= 2 && said.size() <= 3, qPrintable(said.join('\n')));
        QVERIFY2(said.first().contains(QStringLiteral("从站1")), qPrintable(said.first()));
        QCOMPARE(logger.countLines(QStringLiteral("通讯正常（累计失败")), 1);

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
