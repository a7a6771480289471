// SPDX-License-Identifier: MIT
// The publisher's parts without a broker: the wait after a failed attempt,
// the discovery ids and topics, and the outbox reader driven by hand on a
// real sample file (the run from the cursor, live and replayed samples, the
// in-flight window, acknowledgements out of order, a cursor that cannot be
// believed).
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_connection.h"
#include "publish/mqtt_discovery.h"
#include "publish/outbox_reader.h"

namespace {

using F = MqttCondition::Failure;

// Takes what the reader offers now: each sample sent under the next message
// id; returns "id" or "id*" (live) per sample.
QStringList sendAll(OutboxReader& r, int* mid)
{
    QStringList out;
    while (const OutboxReader::Sample* s = r.front(OutboxReader::Clock::now())) {
        out << QString::number(s->sample.id) + (s->live ? QStringLiteral("*") : QString());
        r.sent(++*mid);
    }
    return out;
}

} // namespace

class TestMqttParts : public QObject {
    Q_OBJECT
private slots:
    void retryWait_data();
    void retryWait();
    void discoveryIds();
    void formerDeviceIds();
    void configTopics_data();
    void configTopics();
    void discoveryPrefixes_data();
    void discoveryPrefixes();
    void outboxRunLiveAndReplayed();
    void outboxWindowAndAcknowledgements();
    void outboxCursorNotBelieved();
};

void TestMqttParts::retryWait_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("backoff");
    QTest::addColumn<int>("expected");
    QTest::newRow("refused, back-off grown") << int(F::Refused) << 15000 << 2000;
    QTest::newRow("refused, back-off short") << int(F::Refused) << 500 << 500;
    QTest::newRow("no answer keeps the back-off") << int(F::NoAnswer) << 15000 << 15000;
    QTest::newRow("unknown host keeps it") << int(F::UnknownHost) << 8000 << 8000;
    QTest::newRow("bad password keeps it") << int(F::BadCredentials) << 15000 << 15000;
    QTest::newRow("connection lost keeps it") << int(F::ConnectionLost) << 4000 << 4000;
}

void TestMqttParts::retryWait()
{
    QFETCH(int, failure);
    QFETCH(int, backoff);
    QFETCH(int, expected);
    QCOMPARE(mqttRetryWaitMs(F(failure), backoff, 2000), expected);
}

void TestMqttParts::discoveryIds()
{
    QCOMPARE(discoveryToken(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("_2fdev_2fttyUSB0"));
    QCOMPARE(discoveryToken(QStringLiteral("tcp://10.0.0.5:502")), QStringLiteral("tcp_3a_2f_2f10_2e0_2e0_2e5_3a502"));
    QCOMPARE(discoveryToken(QStringLiteral("电表")), QStringLiteral("_e7_94_b5_e8_a1_a8"));
    // Names that differ give ids that differ, a named meter is never the one-meter form.
    const QString host = QStringLiteral("plant-pc");
    const QString line = QStringLiteral("line1");
    auto id = [&](const QString& name, int slave = 1) {
        return discoveryDeviceId(DiscoveryIdentity{host, line, name, slave, 0});
    };
    QVERIFY(id(QStringLiteral("a-b")) != id(QStringLiteral("a_b")));
    QVERIFY(id(QStringLiteral("slave-1")) != id(QString(), 1));
    QCOMPARE(id(QStringLiteral("incomer")), QStringLiteral("vx7310-plant_2dpc-line1-meter-incomer"));
    QCOMPARE(id(QString(), 7), QStringLiteral("vx7310-plant_2dpc-line1-slave-7"));
    // The model does not change who the meter is.
    QCOMPARE(discoveryDeviceId(DiscoveryIdentity{host, line, QStringLiteral("a"), 1, 2}), id(QStringLiteral("a")));
    for (const QString& text : {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("电表"), QString()})
        QCOMPARE(discoveryTokenText(discoveryToken(text)), std::optional<QString>(text));
    for (const QString& bad :
         {QStringLiteral("a_2"), QStringLiteral("a-b"), QStringLiteral("_2F"), QStringLiteral("_e7")})
        QVERIFY2(!discoveryTokenText(bad), qPrintable(bad));

    const QString key = discoveryLineKey(host, line);
    const QStringList configured = configuredDeviceIds(host, line, {QStringLiteral("a"), QStringLiteral("b")}, 1);
    QCOMPARE(configured, (QStringList{id(QStringLiteral("a")), id(QStringLiteral("b"))}));
    QVERIFY(isRemovedDevice(key, configured, id(QStringLiteral("c"))));
    QVERIFY(isRemovedDevice(key, configured, id(QString(), 1)));
    QVERIFY(!isRemovedDevice(key, configured, id(QStringLiteral("b"))));
    // Another line whose name begins like this one's, another host, another program.
    QVERIFY(!isRemovedDevice(key, configured,
                             discoveryDeviceId(DiscoveryIdentity{host, line + '0', QStringLiteral("c"), 1, 0})));
    QVERIFY(!isRemovedDevice(key, configured,
                             discoveryDeviceId(DiscoveryIdentity{host + 'x', line, QStringLiteral("c"), 1, 0})));
    QVERIFY(!isRemovedDevice(key, configured, QStringLiteral("0xa4c1380000000000")));
    QCOMPARE(configuredDeviceIds(host, line, {}, 4), QStringList{id(QString(), 4)});
}

// The ids an earlier version gave a line's meters held the device where the
// line's name stands now: they are the line's own when they name its device,
// by the same text or through a link to the same device file (a by-id name).
void TestMqttParts::formerDeviceIds()
{
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString byId = dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    QVERIFY(QFile(tty).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(tty, byId));
    const QString host = QStringLiteral("plant-pc");
    const auto former = [&](const QString& device, const QString& meter, const QString& onHost = QString()) {
        return QStringLiteral("vx7310-%1-%2-%3")
            .arg(discoveryToken(onHost.isEmpty() ? host : onHost), discoveryToken(device),
                 meter.isEmpty() ? QStringLiteral("slave-1") : QStringLiteral("meter-") + discoveryToken(meter));
    };
    const struct {
        const char* what;
        QString lineDevice;
        QString id;
        bool own;
    } cases[] = {
        {"the same device", tty, former(tty, QStringLiteral("incomer")), true},
        {"the one-meter form", tty, former(tty, QString()), true},
        {"now by its by-id name", byId, former(tty, QStringLiteral("incomer")), true},
        {"then by its by-id name", tty, former(byId, QStringLiteral("incomer")), true},
        {"a gateway", QStringLiteral("tcp://10.0.0.5:502"), former(QStringLiteral("tcp://10.0.0.5:502"), "a"), true},
        {"another device", tty, former(dir.filePath(QStringLiteral("ttyUSB1")), "incomer"), false},
        {"a missing device", dir.filePath(QStringLiteral("ttyACM0")), former(dir.filePath("ttyACM1"), "a"), false},
        {"another host", tty, former(tty, QStringLiteral("incomer"), QStringLiteral("other")), false},
        {"a line's new id", tty, discoveryDeviceId({host, QStringLiteral("line1"), QStringLiteral("a"), 1, 0}), false},
        {"the window's id", tty, discoveryDeviceId({host, QString(), QString(), 1, 0}), false},
        {"no device known", QString(), former(tty, QStringLiteral("incomer")), false},
        {"another program", tty, QStringLiteral("0xa4c1380000000000"), false},
        {"not a token", tty, QStringLiteral("vx7310-plant_2dpc-_2fdev_2-meter-a"), false},
    };
    for (const auto& c : cases)
        QVERIFY2(isFormerDeviceId(host, c.lineDevice, c.id) == c.own, c.what);
}

void TestMqttParts::configTopics_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("deviceId");
    QTest::newRow("own") << "ha/device/vx7310-h-l-meter-a/config"
                         << "vx7310-h-l-meter-a";
    QTest::newRow("component form") << "ha/sensor/x/config"
                                    << "";
    QTest::newRow("deeper") << "ha/device/a/b/config"
                            << "";
    QTest::newRow("no id") << "ha/device//config"
                           << "";
    QTest::newRow("other prefix") << "homeassistant/device/a/config"
                                  << "";
    QTest::newRow("status") << "ha/status"
                            << "";
}

void TestMqttParts::configTopics()
{
    QFETCH(QString, topic);
    QFETCH(QString, deviceId);
    QCOMPARE(deviceIdOfConfigTopic(QStringLiteral("ha"), topic), deviceId);
}

void TestMqttParts::discoveryPrefixes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("fit");
    QTest::newRow("default") << "homeassistant" << true;
    QTest::newRow("two levels") << "site/ha" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("wildcard") << "ha/#" << false;
    QTest::newRow("plus") << "h+a" << false;
    QTest::newRow("leading slash") << "/ha" << false;
    QTest::newRow("trailing slash") << "ha/" << false;
    QTest::newRow("empty level") << "ha//x" << false;
    QTest::newRow("control") << "ha\x01" << false;
    QTest::newRow("long") << QString(101, QLatin1Char('h')) << false;
}

void TestMqttParts::discoveryPrefixes()
{
    QFETCH(QString, prefix);
    QFETCH(bool, fit);
    QCOMPARE(!discoveryPrefixProblem(prefix).has_value(), fit);
}

// A new installation starts at the newest stored sample; a sample stored
// while nothing older waits is live; those stored while the broker was away
// are replayed, never live, and the next one after them is live again.
void TestMqttParts::outboxRunLiveAndReplayed()
{
    SampleFile file;
    file.store(5);
    const MqttSettings s = outboxReaderSettings(file.path);
    MqttCondition news;
    OutboxReader r(s, &news);
    const auto now = OutboxReader::Clock::now;
    QVERIFY(r.look(now(), false, false));
    QCOMPARE(news.unsent, 5);
    QCOMPARE(r.cursor().id, 5);
    QCOMPARE(r.backlog(false), 0);

    int mid = 0;
    r.connectionStarted();
    QVERIFY(r.look(now(), false, true));
    QCOMPARE(sendAll(r, &mid), QStringList());
    file.store();
    r.look(now(), true, true);
    QCOMPARE(sendAll(r, &mid), QStringList{"6*"});
    QVERIFY(r.acknowledged(mid));
    QCOMPARE(r.cursor().id, 6);

    // The broker away: three samples wait, then go out oldest first as a replay.
    r.connectionEnded(now());
    file.store(3);
    r.look(now(), true, false);
    QCOMPARE(r.backlog(false), 3);
    r.connectionStarted();
    r.look(now(), false, true);
    QCOMPARE(sendAll(r, &mid), (QStringList{"7", "8", "9"}));
    // Stored once the replay is read: live, while those are still unacknowledged.
    file.store();
    r.look(now(), true, true);
    QCOMPARE(sendAll(r, &mid), QStringList());
    QVERIFY(r.acknowledged(mid - 2));
    QCOMPARE(sendAll(r, &mid), QStringList{"10*"});

    // Two stored between two looks: only the newest is live.
    for (int m = mid - 2; m <= mid; ++m)
        r.acknowledged(m);
    file.store(2);
    r.look(now(), true, true);
    QCOMPARE(sendAll(r, &mid), (QStringList{"11", "12*"}));
    r.acknowledged(mid - 1);
    r.acknowledged(mid);
    r.saveCursor(true, now());
    QString error;
    QCOMPARE(readOutboxCursor(outboxCursorPath(file.path), &error).value_or(OutboxCursor{}).id, 12);
}

void TestMqttParts::outboxWindowAndAcknowledgements()
{
    SampleFile file;
    MqttCondition news;
    const MqttSettings s = outboxReaderSettings(file.path);
    OutboxReader r(s, &news);
    const auto now = OutboxReader::Clock::now;
    file.store(); // the file exists, with one sample before the first run
    r.look(now(), false, false);
    r.connectionStarted();
    r.look(now(), false, true);
    file.store(5);
    r.look(now(), true, true);
    int mid = 100;
    QCOMPARE(sendAll(r, &mid), (QStringList{"2", "3", "4"}));
    QCOMPARE(r.inFlight(), 3);
    // The window full and two samples waiting: nothing to do until an
    // acknowledgement (or the next look), so the publisher sleeps.
    QVERIFY(r.nextDeadline() > now());
    // Out of order: the cursor moves only over an unbroken run of acknowledgements.
    QVERIFY(r.acknowledged(103));
    QCOMPARE(r.cursor().id, 1);
    QVERIFY(r.nextDeadline() > now());
    QVERIFY(!r.acknowledged(999));
    QVERIFY(r.acknowledged(101));
    QCOMPARE(r.cursor().id, 2);
    // Room in the window: the next sample is due at once (the cursor saved, so
    // that only the sample is).
    r.saveCursor(true, now());
    QVERIFY(r.nextDeadline() <= now());
    QCOMPARE(sendAll(r, &mid), QStringList{"5"});
    QVERIFY(r.acknowledged(102));
    QCOMPARE(r.cursor().id, 4);
    // The newest of those stored while nothing older waited is live.
    QCOMPARE(sendAll(r, &mid), (QStringList{"6*"}));
    QCOMPARE(r.backlog(true), 0);
    // The connection ends with two unacknowledged: they are sent again on
    // the next, as a replay.
    r.connectionEnded(now());
    QCOMPARE(r.inFlight(), 0);
    QCOMPARE(r.backlog(false), 2);
    r.connectionStarted();
    r.look(now(), false, true);
    QCOMPARE(sendAll(r, &mid), (QStringList{"5", "6"}));
}

void TestMqttParts::outboxCursorNotBelieved()
{
    SampleFile file;
    file.store(4);
    QString error;
    QVERIFY(writeOutboxCursor(outboxCursorPath(file.path), OutboxCursor{40, 46000.0, 0.5}, &error));
    MqttCondition news;
    const MqttSettings s = outboxReaderSettings(file.path);
    OutboxReader r(s, &news);
    const auto now = OutboxReader::Clock::now;
    r.look(now(), false, false);
    QCOMPARE(news.resent, 4);
    QVERIFY2(news.unknownWhy.contains(QStringLiteral("not stored")), qPrintable(news.unknownWhy));
    QCOMPARE(r.backlog(false), 4);
    // The whole ring, oldest first, none of it live.
    r.connectionStarted();
    r.look(now(), false, true);
    int mid = 0;
    QStringList sent;
    for (int turn = 0; turn < 10; ++turn) {
        sent += sendAll(r, &mid);
        for (int m = 1; m <= mid; ++m)
            r.acknowledged(m);
    }
    QCOMPARE(sent, (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(r.cursor().id, 4);
}

QTEST_GUILESS_MAIN(TestMqttParts)
#include "test_mqtt_parts.moc"
