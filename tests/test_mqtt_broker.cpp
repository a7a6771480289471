// SPDX-License-Identifier: MIT
// The publisher against Debian's mosquitto broker on loopback: live samples,
// outages, restarts, the will, the ring overwriting unsent samples, refused
// passwords, unknown and silent brokers, TLS.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <functional>

#include "core/language.h"
#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"
#include "publish/outbox.h"

namespace {

// The URL carries this prefix as its path, and the topics below are built from it, so publisher
// and subscriber agree on the names.
const QString kPrefix = QStringLiteral("plant/meter1");
const QString kSampleTopic = kPrefix + QStringLiteral("/sample");
const QString kStateTopic = kPrefix + QStringLiteral("/state");
const QString kStatusTopic = kPrefix + QStringLiteral("/status");

QString plainUrl(uint16_t port)
{
    return loopbackMqttUrl(port, kPrefix);
}

// Every call into the publisher from the test's (the caller's) thread is timed.
struct CallClock {
    // The longest single call counts, not the sum: one blocking call must show even among many
    // quick ones.
    qint64 worstNs = 0;
    // Runs f on the calling thread and times it whole, so a call that also stores a sample
    // includes the time of the database write.
    template <typename F> void operator()(F&& f)
    {
        QElapsedTimer t;
        t.start();
        f();
        worstNs = std::max(worstNs, t.nsecsElapsed());
    }
    // "A few milliseconds" with room for a loaded machine; the calls take microseconds.
    bool fine() const { return worstNs < 20'000'000; }
};

MqttCondition::State stateOf(const MqttPublisher& p)
{
    return p.condition().state;
}

} // namespace

class TestMqttBroker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void liveSamplesStateAndStatus();
    void outageThenBacklogOldestFirst();
    void restartResumesFromCursor();
    void killedProcessLeavesWillAndResumes();
    void overwrittenSamplesReportedOnce();
    void earlierLapRowSentAsStored();
    void wrongPassword();
    void unknownHost();
    void silentBroker();
    void tlsWithOwnAuthority();
};

// QtTest runs this before each test function. Events still queued from the test before are
// delivered here, not in the middle of the next one.
void TestMqttBroker::init()
{
    QCoreApplication::processEvents();
}

void TestMqttBroker::liveSamplesStateAndStatus()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    // The wildcard takes in samples, state and status alike.
    QVERIFY(sub.start(broker.port(), kPrefix + QStringLiteral("/#")));
    SampleFile file;
    file.store(5); // stored before the publisher ever ran: not sent

    CallClock call;
    MqttPublisher p(quickMqttSettings(plainUrl(broker.port()), file.path));
    // Set up before start(), so that the first report is caught too.
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    call([&] { p.start(); });
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
    // Connected is the publisher's own view; "online" has to travel through the broker first, so
    // it is waited for separately.
    QTRY_COMPARE(sub.last(kStatusTopic), QByteArray("online"));

    MqttDeviceState s;
    s.alarm1 = true;
    s.link = MqttLinkState::Answering;
    s.input201 = 2;
    call([&] { p.setState(s); });
    QTRY_COMPARE(sub.last(kStateTopic), statePayload(s));
    call([&] { p.setState(s); }); // unchanged: not sent again
    MqttDeviceState s2 = s;
    s2.input2 = true;
    // The changed state also marks the end of the repeated one: had the repeat been sent, it would
    // have arrived before this.
    call([&] { p.setState(s2); });
    QTRY_COMPARE(sub.last(kStateTopic), statePayload(s2));
    // Exactly two payloads for three calls, which shows that the unchanged state was held back.
    QCOMPARE(sub.payloads(kStateTopic), (QList<QByteArray>{statePayload(s), statePayload(s2)}));

    // Live samples: consecutive ids from the one after the newest at start,
    // each with its stored values and moment.
    for (int i = 0; i < 9; ++i)
        call([&] { file.store(&p); });
    std::array<float, 8> odd = valuesFor(99);
    // JSON has no NaN; a missing voltage must come out as null.
    odd[0] = std::nanf("");
    // 0.1f is not exactly 0.1. The payload has to say 0.1 and not the longer digits of the float
    // widened to a double.
    odd[2] = 0.1f;
    call([&] { file.store(&p, odd); });
    // Five rows were there before the start, then nine samples and the odd one follow: ids 6 to
    // 15.
    QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), idRange(6, 15));

    const QList<QByteArray> samples = sub.payloads(kSampleTopic);
    const QJsonObject first = QJsonDocument::fromJson(samples.first()).object();
    // The +08:00 comes from the time zone that main() sets; in another zone this text would
    // differ.
    QCOMPARE(first.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-23T16:39:13+08:00"));
    const auto v6 = valuesFor(6);
    // In the order of the stored values: names[i] belongs to v6[i].
    const char* names[8] = {"voltage", "current", "power", "energy1", "energy2", "output1", "output2", "energy_count"};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(float(first.value(QLatin1String(names[i])).toDouble()), v6[size_t(i)]);
    // Compared as text because parsing would hide the order of the keys and the spacing, which are
    // part of what goes out.
    QVERIFY(samples.first().startsWith("{\"id\": 6, \"time\": \"2026-12-23T16:39:13+08:00\", \"voltage\": "));
    QVERIFY2(samples.last().contains("\"voltage\": null") && samples.last().contains("\"power\": 0.1,"),
             samples.last().constData());

    // A subscriber that comes later finds status and state retained.
    MqttSubscriber late;
    QVERIFY(late.start(broker.port(), kPrefix + QStringLiteral("/#")));
    QTRY_VERIFY(!late.last(kStatusTopic).isEmpty() && !late.last(kStateTopic).isEmpty());
    // Anything without the retained flag would be a live message, and nothing is being published
    // at this point.
    for (const MqttMessage& m : late.messages())
        QVERIFY2(m.retained, qPrintable(m.topic));
    QCOMPARE(late.last(kStatusTopic), QByteArray("online"));
    QCOMPARE(late.last(kStateTopic), statePayload(s2));

    // Connected with nothing waiting: one report said so, and nothing more was reported.
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().at(0).value<MqttCondition>().state, MqttCondition::State::Connected);
    QVERIFY2(call.fine(), qPrintable(QString::number(call.worstNs)));
}

void TestMqttBroker::outageThenBacklogOldestFirst()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kSampleTopic));
    SampleFile file;
    CallClock call;
    MqttPublisher p(quickMqttSettings(plainUrl(broker.port()), file.path));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    // Carries the number of samples still waiting as its first argument.
    QSignalSpy backlog(&p, &MqttPublisher::backlogChanged);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
    for (int i = 0; i < 3; ++i)
        call([&] { file.store(&p); });
    QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), idRange(1, 3));

    broker.stop();
    // Wait until the outage is noticed; the twenty samples stored next then count in full as
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::CannotConnect, 10000);
    // Logging goes on meanwhile; the publisher counts what waits.
    for (int i = 0; i < 20; ++i)
        call([&] { file.store(&p); });
    QTRY_VERIFY(!backlog.isEmpty() && backlog.last().at(0).toLongLong() == 20);
    QCOMPARE(p.condition().logLine().left(38),
             QStringLiteral("mqtt: cannot connect to 127.0.0.1:%1").arg(broker.port()).left(38));
    QVERIFY(p.condition().backlog > 0);

    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
    // Three samples from before the outage and twenty from during it make 23. The list runs over
    // both connections, so a gap or a wrong order at the seam would show.
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(kSampleTopic))), idRange(1, 23), 15000);
    // Then live again.
    call([&] { file.store(&p); });
    call([&] { file.store(&p); });
    QTRY_COMPARE(firstArrivals(sampleIds(sub.payloads(kSampleTopic))), idRange(1, 25));
    // The backlog must come back to 0 once the live samples are through, or the count would drift
    // with every outage.
    QTRY_COMPARE(backlog.last().at(0).toLongLong(), 0);

    // One report per change: no two reports in a row say the same.
    for (int i = 1; i < reports.size(); ++i) {
        // Neighbouring reports are compared by sameReport, so retries that fail in the same way
        // must not raise a new report each time.
        const auto a = reports[i - 1].at(0).value<MqttCondition>();
        const auto b = reports[i].at(0).value<MqttCondition>();
        QVERIFY2(!a.sameReport(b), qPrintable(a.logLine() + QStringLiteral(" / ") + b.logLine()));
    }
    QVERIFY2(call.fine(), qPrintable(QString::number(call.worstNs)));
}

void TestMqttBroker::restartResumesFromCursor()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kPrefix + QStringLiteral("/#")));
    SampleFile file;
    {
        // The inner scope ends this publisher through its destructor, while the broker is still up
        // to take the last message.
        MqttPublisher p(quickMqttSettings(plainUrl(broker.port()), file.path));
        p.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
        file.store(5, &p);
        // The samples must have arrived before the scope closes, since the cursor is checked
        // against id 5 afterwards.
        QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), idRange(1, 5));
        QTRY_COMPARE(sub.last(kStatusTopic), QByteArray("online"));
    } // a clean end: "offline", the cursor saved
    QTRY_COMPARE(sub.last(kStatusTopic), QByteArray("offline"));
    QString error;
    // value_or puts a default cursor in place of a missing one, so an empty optional is not read.
    QCOMPARE(readOutboxCursor(outboxCursorPath(file.path), &error).value_or(OutboxCursor{}).id, 5);

    // Stored with no publisher running, then a new publisher while the broker
    // is down, more samples, and the broker back.
    file.store(5);
    // The broker goes down before the second publisher exists, so that one has to start from the
    // saved cursor with no connection.
    broker.stop();
    MqttPublisher p2(quickMqttSettings(plainUrl(broker.port()), file.path));
    p2.start();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p2), MqttCondition::State::CannotConnect, 10000);
    file.store(2, &p2);
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // Ids 1 to 5 from the first publisher, 6 to 10 stored with none running, 11 and 12 during the
    // outage. The ids are compared as they came, so a repeat would fail the test.
    QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(kSampleTopic)), idRange(1, 12), 15000); // nothing twice
}

void TestMqttBroker::killedProcessLeavesWillAndResumes()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kPrefix + QStringLiteral("/#")));
    SampleFile file;
    // The publisher needs a process of its own here: SIGKILL must end it without any destructor or
    // farewell message.
    const QString child = binDir() + QStringLiteral("/mqtt_child");
    // Both runs get the same sample file and URL, so the second finds the cursor that the first
    // one left.
    auto startChild = [&](QProcess& proc) {
        proc.start(child, {file.path, plainUrl(broker.port())});
        return proc.waitForStarted(10000);
    };

    QProcess first;
    QVERIFY(startChild(first));
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(kStatusTopic), QByteArray("online"), 10000);
    // No publisher is passed to store(), as it lives in the other process and cannot be told
    // directly.
    file.store(3); // the child finds them by its poll
    QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), idRange(1, 3));
    ::kill(pid_t(first.processId()), SIGKILL);
    // Waits for the process to be gone, so that what follows cannot come from it.
    QVERIFY(first.waitForFinished(10000));
    // The broker tells everyone at once: the will.
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(kStatusTopic), QByteArray("offline"), 10000);
    QString error;
    // A kill at any moment must leave a cursor file that can still be read. Its id is not checked
    // here.
    QVERIFY2(readOutboxCursor(outboxCursorPath(file.path), &error), qPrintable(error));

    // Killed, and started again while the broker is away too: the backlog
    // goes out once both are back.
    file.store(3);
    broker.stop();
    QProcess second;
    QVERIFY(startChild(second));
    QString lines;
    // Each poll empties the child's error output, so the pieces are collected in lines; a message
    // split over two reads would otherwise be missed.
    QTRY_VERIFY_WITH_TIMEOUT((lines += QString::fromLocal8Bit(second.readAllStandardError()))
                                 .contains(QLatin1String("vx7310: mqtt: cannot connect to")),
                             10000);
    file.store(2);
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // Three samples before the kill, three while no child ran and two during the outage make 8.
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(kSampleTopic))), idRange(1, 8), 15000);
    QTRY_COMPARE(sub.last(kStatusTopic), QByteArray("online"));
    // The clean way out, unlike the kill above: the child ends by itself with code 0 and the
    // status turns to "offline".
    second.write("quit\n");
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(sub.last(kStatusTopic), QByteArray("offline"));
    // One line per change on standard error, as the headless logger writes them.
    lines += QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(lines.contains(QStringLiteral("vx7310: mqtt: connected to 127.0.0.1:%1").arg(broker.port())),
             qPrintable(lines));
    // A line for every failed attempt would soon pass this bound; a line per change stays well
    // below it.
    QVERIFY2(lines.count(QLatin1Char('\n')) < 12, qPrintable(lines));
}

void TestMqttBroker::overwrittenSamplesReportedOnce()
{
    // The ring went round while nothing could be sent: the cursor's row (id 3)
    // now holds a newer sample. The ring holds 65495..65500 and 1..10 here.
    SampleFile file;
    const QDateTime t0(QDate(2026, 12, 22), QTime(8, 0, 0));
    int k = 0;
    // Written in the order of the ring, over its end: 65500 is followed by 1. The sixteen rows are
    // one second apart.
    for (int id : idRange(65495, 65500) + idRange(1, 10)) {
        const QDateTime t = t0.addSecs(k++);
        QVERIFY(file.db.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id)));
    }
    // The first argument is the id of the newest row, 10 here.
    QVERIFY(file.db.writeVoid(10, 12));
    // Row 3 now holds the moment t0 + 8 s, so this much older one cannot match it. That mismatch
    // shows that the cursor's sample has been overwritten.
    const QDateTime old = t0.addSecs(-70000);
    QString error;
    QVERIFY(writeOutboxCursor(outboxCursorPath(file.path),
                              OutboxCursor{3, dateSerial(old.date()), dayFraction(old.time())}, &error));

    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kSampleTopic));
    MqttPublisher p(quickMqttSettings(plainUrl(broker.port()), file.path));
    QSignalSpy reports(&p, &MqttPublisher::conditionChanged);
    p.start();
    // With its place lost, the publisher starts from the oldest row still there, 65495, and goes
    // round to 10.
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(kSampleTopic))),
                              idRange(65495, 65500) + idRange(1, 10), 10000);
    // Ids 4..10 of the earlier lap never went out: told once, not invented.
    int told = 0;
    for (const auto& r : reports) {
        const auto c = r.at(0).value<MqttCondition>();
        if (c.lost > 0) {
            ++told;
            // Counted from the cursor to the newest id: 10 - 3 = 7.
            QCOMPARE(c.lost, 7);
            QVERIFY(c.logLine().contains(QLatin1String("7 samples overwritten")));
        }
    }
    // Exactly one report carries the loss; those after it must not repeat the number.
    QCOMPARE(told, 1);
    // Once everything is out the cursor stands on the newest row again, so a later start would not
    // count the loss anew.
    QTRY_COMPARE(readOutboxCursor(outboxCursorPath(file.path), &error).value_or(OutboxCursor{}).id, 10);
}

void TestMqttBroker::earlierLapRowSentAsStored()
{
    // Row 4's write failed on this lap: it still holds the sample of the lap
    // before, 65 500 s older. The outbox goes by the ring's ids, never by the
    // moments (a clock set back looks the same), so it goes out, with its own
    // moment: a real stored sample, nothing invented.
    SampleFile file;
    const QDateTime t0(QDate(2026, 12, 22), QTime(8, 0, 0));
    for (int id : idRange(1, 6)) {
        // Row 4 gets the moment of one lap earlier, 65500 samples at one a second; the others
        // follow t0 by their id in seconds.
        const QDateTime t = id == 4 ? t0.addSecs(4 - 65500) : t0.addSecs(id);
        QVERIFY(file.db.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id)));
    }
    QVERIFY(file.db.writeVoid(6, 12));
    // The cursor's moment is the one stored in row 2. It still matches, so the publisher goes on
    // from row 3 and takes nothing as overwritten, unlike in the test above.
    const QDateTime c = t0.addSecs(2);
    QString error;
    QVERIFY(writeOutboxCursor(outboxCursorPath(file.path), OutboxCursor{2, dateSerial(c.date()), dayFraction(c.time())},
                              &error));
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kSampleTopic));
    MqttPublisher p(quickMqttSettings(plainUrl(broker.port()), file.path));
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(sampleIds(sub.payloads(kSampleTopic)), (QList<int>{3, 4, 5, 6}), 10000);
    const QDateTime old = t0.addSecs(4 - 65500);
    // Index 1 is id 4. Its time must be the old one from the database, not one fitted in between
    // its neighbours.
    QCOMPARE(
        QJsonDocument::fromJson(sub.payloads(kSampleTopic).at(1)).object().value(QStringLiteral("time")).toString(),
        isoLocalMoment(dateSerial(old.date()), dayFraction(old.time())));
    QTRY_COMPARE(readOutboxCursor(outboxCursorPath(file.path), &error).value_or(OutboxCursor{}).id, 6);
}

void TestMqttBroker::wrongPassword()
{
    MqttBroker broker;
    MqttBroker::Options o;
    o.user = QStringLiteral("meter");
    o.password = QStringLiteral("right-one");
    QVERIFY2(broker.start(o), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    // The subscriber logs in with the right password, so it is ready to see what the second
    // publisher sends.
    QVERIFY(sub.start(broker.port(), kSampleTopic, o.user, o.password));
    SampleFile file;
    // The URL names the user alone; the password is set separately in the settings.
    const QString url = QStringLiteral("mqtt://meter@127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    CallClock call;
    {
        MqttSettings s = quickMqttSettings(url, file.path);
        s.password = QStringLiteral("wrong-one");
        MqttPublisher p(s);
        call([&] { p.start(); });
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::CannotConnect, 10000);
        // A refused login must be told apart from a broker that cannot be reached, though the
        // state is CannotConnect for both.
        QCOMPARE(p.condition().failure, MqttCondition::Failure::BadCredentials);
        // The status field's Chinese (this test's lines are English).
        useLanguage(Language::Chinese, {QStringLiteral("logger")});
        const QString status = p.condition().statusText();
        // English is put back before the text is checked: a failing QVERIFY2 leaves the function
        // at once, and the tests after it would run in Chinese.
        useLanguage(Language::English, {QStringLiteral("logger")});
        QVERIFY2(status.contains(QStringLiteral("用户名或密码被拒绝")), qPrintable(status));
        // The log line may name the broker and the reason, but the password must not appear in it.
        QVERIFY(!p.condition().logLine().contains(QLatin1String("wrong-one")));
        call([&] { file.store(&p); });
        QElapsedTimer t;
        t.start();
        // stop() only asks for the end and has to return quickly, as it is timed like the other
        // calls; waitStopped() does the waiting.
        call([&] { p.stop(); });
        QVERIFY(p.waitStopped(2000));
        QVERIFY(t.elapsed() < 2000);
    }
    MqttSettings s = quickMqttSettings(url, file.path);
    s.password = o.password;
    MqttPublisher p(s);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
    // This row was stored before the second publisher existed and still goes out, because the
    // first had already run on this file. Rows from before any publisher ran are not sent.
    QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), QList<int>{1}); // stored while refused
    QVERIFY2(call.fine(), qPrintable(QString::number(call.worstNs)));
}

void TestMqttBroker::unknownHost()
{
    SampleFile file;
    CallClock call;
    // Names under .invalid are reserved and do not resolve, so this needs no real host.
    MqttPublisher p(quickMqttSettings(QStringLiteral("mqtt://no-such-broker.invalid/x"), file.path));
    call([&] { p.start(); });
    call([&] { file.store(&p); });
    // A longer limit than elsewhere, since the system's name lookup can take many seconds to give
    // up.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::CannotConnect, 30000);
    QCOMPARE(p.condition().failure, MqttCondition::Failure::UnknownHost);
    // The URL gives no port, so the message shows MQTT's usual 1883.
    QVERIFY(p.condition().logLine().contains(QLatin1String("no-such-broker.invalid:1883: unknown host")));
    QVERIFY2(call.fine(), qPrintable(QString::number(call.worstNs)));
}

void TestMqttBroker::silentBroker()
{
    SilentListener silent;
    SampleFile file;
    CallClock call;
    QElapsedTimer lifetime;
    {
        MqttPublisher p(quickMqttSettings(plainUrl(silent.port()), file.path));
        QSignalSpy backlog(&p, &MqttPublisher::backlogChanged);
        call([&] { p.start(); });
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::CannotConnect, 10000);
        // Nothing refuses the connection here, so the publisher must run into its own time limit
        // and say so with a failure of its own.
        QCOMPARE(p.condition().failure, MqttCondition::Failure::NoAnswer);
        QVERIFY(p.condition().logLine().contains(QLatin1String("the broker does not answer")));
        for (int i = 0; i < 3; ++i)
            call([&] { file.store(&p); });
        // Samples stored while the broker keeps silent are counted as waiting, none of them
        // dropped.
        QTRY_VERIFY(!backlog.isEmpty() && backlog.last().at(0).toLongLong() == 3);
        // Started as the last statement of the scope, so it measures just the destructors that
        // follow.
        lifetime.start();
    } // ends while an attempt may hang: must not hold the caller
    QVERIFY2(lifetime.elapsed() < 1500, qPrintable(QString::number(lifetime.elapsed())));
    QVERIFY2(call.fine(), qPrintable(QString::number(call.worstNs)));
}

void TestMqttBroker::tlsWithOwnAuthority()
{
    MqttBroker broker;
    MqttBroker::Options o;
    o.tls = true;
    QVERIFY2(broker.start(o), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    // The subscriber uses the plain port of the same broker; only the publisher's side goes
    // through TLS.
    QVERIFY(sub.start(broker.port(), kSampleTopic));
    SampleFile file;
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1/%2").arg(broker.tlsPort()).arg(kPrefix);
    {
        // The system's authorities do not know the test's own.
        MqttPublisher p(quickMqttSettings(url, file.path));
        p.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::CannotConnect, 10000);
        // The certificate is refused at first, and the report has to give that as the reason, not
        // a general connection failure.
        QCOMPARE(p.condition().failure, MqttCondition::Failure::Tls);
        QCOMPARE(p.condition().detail,
                 QStringLiteral("unknown authority: the broker's certificate is signed by none of the system's "
                                "authorities"));
    }
    MqttSettings s = quickMqttSettings(url, file.path);
    // Naming the test's own authority is the one change from the settings that failed above.
    s.caFile = broker.caFile();
    // The settings must also pass their own check with the file in place, before any connection is
    // tried.
    QVERIFY(!mqttSettingsProblem(s));
    MqttPublisher p(s);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(p), MqttCondition::State::Connected, 10000);
    file.store(2, &p);
    QTRY_COMPARE(sampleIds(sub.payloads(kSampleTopic)), idRange(1, 2));
}

int main(int argc, char** argv)
{
    // Set before the application and the tests exist, so that every local time is worked out in
    // this zone. tzset() makes the C library take it over. This is why the file has its own main()
    // instead of the QtTest macro.
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    // The application object comes before the test object: the publishers' signals, the processes
    // and the timed waits need its event loop.
    QCoreApplication app(argc, argv);
    TestMqttBroker t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_mqtt_broker.moc"
