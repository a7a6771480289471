// SPDX-License-Identifier: MIT
// The outbox cursor against Debian's mosquitto broker on loopback and a
// persistent QoS 1 subscriber: a cursor that cannot be used (empty, cut short,
// garbage, huge, a link, a FIFO, an id not stored, a moment in the future)
// sends the whole ring, oldest first, and says so with the number; the very
// first run starts after the newest sample and says how many it leaves; a
// clock one day ahead and then set right, across a restart, loses nothing;
// every sample skipped is counted.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/language.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"
#include "publish/outbox.h"

namespace {

// The clock of the whole test (the publisher reads it on its own thread; it
// is set once, before any publisher starts).
const QDateTime kNow(QDate(2026, 12, 24), QTime(12, 0, 0));

// A sample file with its outbox cursor beside it.
struct CursorFile : SampleFile {
    QString cursor = outboxCursorPath(path);

    OutboxCursor cursorAt(int32_t id, const QDateTime& t) const
    {
        return OutboxCursor{id, dateSerial(t.date()), dayFraction(t.time())};
    }
    bool writeRaw(const QByteArray& content) const
    {
        QFile f(cursor);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }
};

// The reports that told of the outbox (each such news is told once).
QList<MqttCondition> outboxNews(const QSignalSpy& reports)
{
    QList<MqttCondition> out;
    for (const auto& r : reports) {
        const auto c = r.at(0).value<MqttCondition>();
        if (c.hasOutboxNews())
            out << c;
    }
    return out;
}

int32_t cursorId(const QString& path)
{
    QString error;
    return readOutboxCursor(path, &error).value_or(OutboxCursor{-1, 0, 0}).id;
}

} // namespace

class TestMqttCursor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void unusableCursorSendsWholeRing_data();
    void unusableCursorSendsWholeRing();
    void firstRunStartsAfterNewest();
    void clockAheadThenRightAcrossRestart();
    void missingRowsCounted();

private:
    FakeClock clock_{kNow};
    MqttBroker broker_;
    int serial_ = 0;
    QString nextPrefix() { return QStringLiteral("cursor/%1").arg(++serial_); }
};

void TestMqttCursor::initTestCase()
{
    setAppClock(&clock_);
    QVERIFY2(broker_.start(), qPrintable(broker_.errorString()));
}

void TestMqttCursor::cleanupTestCase()
{
    setAppClock(nullptr);
}

void TestMqttCursor::unusableCursorSendsWholeRing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why"); // CURSOR stands for the cursor's path

    QByteArray huge;
    while (huge.size() < 1 << 20)
        huge += "vx7310 mqtt cursor 1\nid 5\ndate 46014\ntime 0.5\n";
    const QByteArray future = "vx7310 mqtt cursor 1\nid 5\ndate 46570\ntime 0.25\n"; // 2027-07-02
    QTest::newRow("empty") << "file" << QByteArray() << "the cursor file CURSOR is empty";
    QTest::newRow("truncated") << "file" << QByteArray("vx7310 mqtt cursor 1\nid 5\nda")
                               << "the cursor file CURSOR is cut short";
    QTest::newRow("garbage") << "file"
                             << QByteArray("\x7f"
                                           "ELF\x02\x01\x01\0\0\0\xff\xfe garbage",
                                           20)
                             << "the cursor file CURSOR is not a cursor file";
    QTest::newRow("huge") << "file" << huge << "the cursor file CURSOR is too large to be a cursor";
    QTest::newRow("id out of the ring") << "file" << QByteArray("vx7310 mqtt cursor 1\nid 70000\ndate 46014\ntime 0\n")
                                        << "the cursor file CURSOR names no id of the ring (70000)";
    QTest::newRow("symbolic link") << "link" << future << "the cursor file CURSOR is a symbolic link";
    QTest::newRow("fifo") << "fifo" << QByteArray() << "the cursor file CURSOR is not a regular file";
    // An id the ring does not hold, with a moment in the future.
    QTest::newRow("future id") << "file" << QByteArray("vx7310 mqtt cursor 1\nid 500\ndate 46570\ntime 0.25\n")
                               << "the cursor names sample 500, which is not stored";
    // Id 5 is stored, but not with this moment, which is later than all of them.
    QTest::newRow("future moment") << "file" << future
                                   << "the cursor's moment 2027-07-02T06:00:00+08:00 is later than the newest "
                                      "stored sample";
    // Id 5 is stored at 2026-12-23 16:39:12 (the samples are a second apart
    // from 16:39:08): its date or its time alone is not the sample.
    const auto cursorAt = [](const QDate& d, const QTime& t) {
        return "vx7310 mqtt cursor 1\nid 5\ndate " + QByteArray::number(dateSerial(d), 'g', 17) + "\ntime " +
               QByteArray::number(dayFraction(t), 'g', 17) + '\n';
    };
    QTest::newRow("same date, another time") << "file" << cursorAt(QDate(2026, 12, 23), QTime(16, 39, 13))
                                             << "sample 5 in the file is not the one the cursor names";
    QTest::newRow("same time, another date")
        << "file" << cursorAt(QDate(2026, 12, 24), QTime(16, 39, 12))
        << "the cursor's moment 2026-12-24T16:39:12+08:00 is later than the newest stored sample";
}

void TestMqttCursor::unusableCursorSendsWholeRing()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    CursorFile file;
    file.store(11);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("not-ours"));
    if (kind == QLatin1String("file")) {
        QVERIFY(file.writeRaw(content));
    } else if (kind == QLatin1String("link")) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write(content) == content.size());
        t.close();
        QVERIFY(QFile::link(target, file.cursor));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(file.cursor).constData(), 0600), 0);
    }

    const QString prefix = nextPrefix();
    MqttSubscriber sub;
    QVERIFY(sub.start(broker_.port(), prefix + QStringLiteral("/sample")));
    MqttPublisher p(quickMqttSettings(loopbackMqttUrl(broker_.port(), prefix), file.path, 3000));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    p.start();
    // Every stored sample, oldest first, and what is stored afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(prefix + QStringLiteral("/sample")))),
                              idRange(1, 11), 10000);
    file.store(1, &p);
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(prefix + QStringLiteral("/sample")))),
                              idRange(1, 12), 10000);

    // Said once, in one line, with the number.
    why.replace(QLatin1String("CURSOR"), file.cursor);
    const QList<MqttCondition> news = outboxNews(reports);
    QCOMPARE(news.size(), 1);
    QCOMPARE(news[0].resent, 11);
    QCOMPARE(news[0].unknownWhy, why);
    QCOMPARE(news[0].lost, 0);
    const QString line = news[0].logLine();
    QVERIFY2(
        line.endsWith(QStringLiteral("; position unknown (%1): sending all 11 samples stored, oldest first").arg(why)),
        qPrintable(line));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    // The status field's words in the window's Chinese (this process speaks English).
    useLanguage(Language::Chinese, {QStringLiteral("logger")});
    const QString status = news[0].statusText();
    useLanguage(Language::English, {QStringLiteral("logger")});
    QVERIFY2(status.contains(QStringLiteral("全部 11 个样本从最早的起重发")), qPrintable(status));

    // The cursor is a file of ours again; nothing else was written.
    QTRY_COMPARE(cursorId(file.cursor), 12);
    QVERIFY(!QFileInfo(file.cursor).isSymLink());
    if (kind == QLatin1String("link")) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), content);
    }
    const QStringList left = QDir(file.dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : left)
        QVERIFY2(!isOutboxCursorTemporary(QFileInfo(file.cursor).fileName(), name), qPrintable(name));
}

void TestMqttCursor::firstRunStartsAfterNewest()
{
    // A new installation: no cursor yet. The publisher starts after the newest
    // sample and says how many stored samples it leaves.
    CursorFile file;
    file.store(11);
    const QString prefix = nextPrefix();
    MqttSubscriber sub;
    QVERIFY(sub.start(broker_.port(), prefix + QStringLiteral("/sample")));
    MqttPublisher p(quickMqttSettings(loopbackMqttUrl(broker_.port(), prefix), file.path, 3000));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
    QTRY_COMPARE(cursorId(file.cursor), 11);
    file.store(2, &p);
    QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(prefix + QStringLiteral("/sample"))), idRange(12, 13), 10000);
    const QList<MqttCondition> news = outboxNews(reports);
    QCOMPARE(news.size(), 1);
    QCOMPARE(news[0].unsent, 11);
    QVERIFY2(news[0].logLine().endsWith(
                 QLatin1String("; first run: 11 samples stored before it not sent, starting after the newest")),
             qPrintable(news[0].logLine()));
}

void TestMqttCursor::clockAheadThenRightAcrossRestart()
{
    // A board without a real-time clock: a day ahead until the network sets
    // it right. The ids, not the moments, say what is newer.
    CursorFile file;
    const QString prefix = nextPrefix();
    const QString topic = prefix + QStringLiteral("/sample");
    MqttSubscriber sub;
    QVERIFY(sub.start(broker_.port(), topic));
    const QDateTime right = file.moment;
    file.moment = right.addDays(1);
    {
        MqttPublisher p(quickMqttSettings(loopbackMqttUrl(broker_.port(), prefix), file.path, 3000));
        p.start();
        QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
        file.store(5, &p);
        QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(topic)), idRange(1, 5), 10000);
        // Set right while the publisher runs: live samples go on.
        file.moment = right;
        file.store(5, &p);
        QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(topic)), idRange(1, 10), 10000);
    }
    QCOMPARE(cursorId(file.cursor), 10);

    // Ahead again with no publisher, then right, then a restart: 27 more.
    file.moment = right.addDays(1).addSecs(100);
    file.store(3);
    file.moment = right.addSecs(200);
    file.store(24);
    MqttPublisher p(quickMqttSettings(loopbackMqttUrl(broker_.port(), prefix), file.path, 3000));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(topic)), idRange(1, 37), 10000); // in order, none twice
    QTRY_COMPARE(cursorId(file.cursor), 37);
    QVERIFY(outboxNews(reports).isEmpty()); // nothing skipped, nothing sent again
}

void TestMqttCursor::missingRowsCounted()
{
    // Ids 4 and 5 were used up but never written (the writes failed on the
    // ring's first lap): the samples around them go out, and the gap is told.
    CursorFile file;
    const QDateTime t0(QDate(2026, 12, 23), QTime(8, 0, 0));
    for (int id : {1, 2, 3, 6, 7}) {
        const QDateTime t = t0.addSecs(id);
        QVERIFY(file.db.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id)));
    }
    QVERIFY(file.db.writeVoid(7, 12));
    QString error;
    QVERIFY(writeOutboxCursor(file.cursor, file.cursorAt(2, t0.addSecs(2)), &error));
    const QString prefix = nextPrefix();
    MqttSubscriber sub;
    QVERIFY(sub.start(broker_.port(), prefix + QStringLiteral("/sample")));
    MqttPublisher p(quickMqttSettings(loopbackMqttUrl(broker_.port(), prefix), file.path, 3000));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(prefix + QStringLiteral("/sample"))), (QList<int>{3, 6, 7}),
                              10000);
    QTRY_COMPARE(cursorId(file.cursor), 7);
    const QList<MqttCondition> news = outboxNews(reports);
    QCOMPARE(news.size(), 1);
    QCOMPARE(news[0].missing, 2);
    QVERIFY2(news[0].logLine().endsWith(QLatin1String("; 2 ids without a stored sample skipped")),
             qPrintable(news[0].logLine()));
}

int main(int argc, char** argv)
{
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestMqttCursor t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_mqtt_cursor.moc"
