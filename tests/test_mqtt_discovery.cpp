// SPDX-License-Identifier: MIT
// Home Assistant's discovery and the live topic against Debian's mosquitto:
// every configuration message parsed and held to the fields the discovery
// documentation requires, each entity's class, unit and topics, ids that
// survive a restart, the birth message asking again, discovery off, the
// configurations of removed meters cleared, and a live topic that never
// carries a replayed sample; then a line of two named meters end to end.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_discovery.h"
#include "publish/mqtt_payload.h"
#include "publish/mqtt_publisher.h"
#include "publish/outbox.h"

namespace {

const QString kPrefix = QStringLiteral("plant/line4");
const QString kDiscovery = QStringLiteral("homeassistant");
const QString kLine = QStringLiteral("line4");
const QString kDevice = QStringLiteral("/dev/ttyUSB0");

// Meter `meter` (slave 1) of the two on kLine.
MqttSettings lineMeterSettings(uint16_t port, const QString& database, const QString& meter)
{
    MqttSettings s = quickMqttSettings(loopbackMqttUrl(port, kPrefix), database);
    s.meterName = meter;
    s.lineName = kLine;
    s.lineDevice = kDevice;
    s.slave = 1;
    s.lineMeters = {QStringLiteral("a"), QStringLiteral("b")};
    return s;
}

QString deviceIdOf(const QString& line, const QString& meter, int slave = 1)
{
    return discoveryDeviceId(DiscoveryIdentity{QSysInfo::machineHostName(), line, meter, slave, 0});
}

QString configTopicOf(const QString& deviceId)
{
    return discoveryConfigTopic(kDiscovery, deviceId);
}

QJsonObject objectOf(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Publishes through Debian's own client (-n: an empty message).
bool publishWith(uint16_t port, const QString& topic, const QByteArray& payload, bool retain)
{
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-q"), QStringLiteral("1"),         QStringLiteral("-t"), topic};
    if (retain)
        args << QStringLiteral("-r");
    if (payload.isEmpty())
        args << QStringLiteral("-n");
    else
        args << QStringLiteral("-m") << QString::fromUtf8(payload);
    return QProcess::execute(QStringLiteral("mosquitto_pub"), args) == 0;
}

// The configurations a new subscriber finds retained under the discovery prefix.
QMap<QString, QByteArray> retainedConfigs(uint16_t port)
{
    MqttSubscriber sub;
    QMap<QString, QByteArray> out;
    if (!sub.start(port, discoveryConfigFilter(kDiscovery)))
        return out;
    // A marker published after subscribing arrives after every retained message.
    const QString marker = kDiscovery + QStringLiteral("/device/zz-marker/config");
    publishWith(port, marker, "x", false);
    QDeadlineTimer deadline(10000);
    while (sub.last(marker).isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    for (const MqttMessage& m : sub.messages()) {
        if (m.retained)
            out.insert(m.topic, m.payload);
    }
    return out;
}

QStringList uniqueIdsOf(const QJsonObject& config)
{
    QStringList ids;
    const QJsonObject components = config.value(QStringLiteral("components")).toObject();
    for (auto it = components.begin(); it != components.end(); ++it)
        ids << it.value().toObject().value(QStringLiteral("unique_id")).toString();
    ids.sort();
    return ids;
}

// What Jinja2, the template engine of Home Assistant, makes of `text` for
// each payload (as `value`, and parsed as `value_json`), in order; empty when
// it cannot be rendered.
QStringList rendered(const QString& text, const QList<QByteArray>& payloads)
{
    static const char kRender[] = "import json, sys\n"
                                  "import jinja2\n"
                                  "given = json.load(sys.stdin)\n"
                                  "template = jinja2.Environment().from_string(given['template'])\n"
                                  "for payload in given['payloads']:\n"
                                  "    print(template.render(value=payload, value_json=json.loads(payload)).strip())\n";
    QJsonArray list;
    for (const QByteArray& p : payloads)
        list.append(QString::fromUtf8(p));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kRender)});
    if (!python.waitForStarted(10000))
        return {};
    python.write(QJsonDocument(QJsonObject{{QStringLiteral("template"), text}, {QStringLiteral("payloads"), list}})
                     .toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestMqttDiscovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void configHasTheRequiredFields();
    void entity_data();
    void entity();
    void uniqueIdsStableAcrossRestart();
    void birthMessageSendsAgain();
    void discoveryOff();
    void removedMetersCleared();
    void liveNeverCarriesAReplayedSample();
    void lineSharesOneConnection();
    void lineOfMetersEndToEnd();
    void twoLinesOnOneBroker();
    void renamedDeviceKeepsItsIds();

private:
    // The configuration of meter "a" with its model known, from a running publisher.
    bool startPublisher();
    QJsonObject config_;
    std::unique_ptr<MqttBroker> broker_;
    std::unique_ptr<MqttSubscriber> sub_;
    std::unique_ptr<SampleFile> file_;
    std::unique_ptr<MqttPublisher> publisher_;
};

bool TestMqttDiscovery::startPublisher()
{
    publisher_ = std::make_unique<MqttPublisher>(lineMeterSettings(broker_->port(), file_->path, QStringLiteral("a")));
    MqttDeviceState s;
    s.link = MqttLinkState::Answering;
    s.input201 = 2;
    s.slave = 1;
    publisher_->setState(s);
    publisher_->start();
    const QString topic = configTopicOf(deviceIdOf(kLine, QStringLiteral("a")));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QJsonObject c = objectOf(sub_->last(topic));
        if (c.value(QStringLiteral("device")).toObject().contains(QStringLiteral("model"))) {
            config_ = c;
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void TestMqttDiscovery::initTestCase()
{
    broker_ = std::make_unique<MqttBroker>();
    QVERIFY2(broker_->start(), qPrintable(broker_->errorString()));
    sub_ = std::make_unique<MqttSubscriber>();
    QVERIFY(sub_->start(broker_->port(), QStringLiteral("#")));
    file_ = std::make_unique<SampleFile>();
    QVERIFY(startPublisher());
}

void TestMqttDiscovery::cleanupTestCase()
{
    publisher_.reset();
    sub_.reset();
    broker_.reset();
}

// The device-level message as the documentation requires it: a device with
// identifiers, an origin with a name, components each with its platform and
// (being entities) a unique_id, retained on DISCOVERY/device/ID/config.
void TestMqttDiscovery::configHasTheRequiredFields()
{
    const QString id = deviceIdOf(kLine, QStringLiteral("a"));
    const QJsonObject device = config_.value(QStringLiteral("device")).toObject();
    QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(), QJsonArray{id});
    QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("a"));
    QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("model 2"));
    QCOMPARE(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral(VX7310_VERSION));
    QVERIFY2(!id.contains(QLatin1Char('/')) && id.contains(QStringLiteral("meter-a")), qPrintable(id));
    const QJsonObject origin = config_.value(QStringLiteral("origin")).toObject();
    QCOMPARE(origin.value(QStringLiteral("name")).toString(), QStringLiteral("vx7310"));
    QCOMPARE(origin.value(QStringLiteral("sw_version")).toString(), QStringLiteral(VX7310_VERSION));

    const QJsonObject components = config_.value(QStringLiteral("components")).toObject();
    QCOMPARE(components.size(), 14); // the nine quantities, four flags and the link
    QSet<QString> uniqueIds;
    for (auto it = components.begin(); it != components.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        QVERIFY2(!c.value(QStringLiteral("platform")).toString().isEmpty(), qPrintable(it.key()));
        QVERIFY2(!c.value(QStringLiteral("state_topic")).toString().isEmpty(), qPrintable(it.key()));
        uniqueIds.insert(c.value(QStringLiteral("unique_id")).toString());
        for (const QJsonValue& a : c.value(QStringLiteral("availability")).toArray())
            QVERIFY2(!a.toObject().value(QStringLiteral("topic")).toString().isEmpty(), qPrintable(it.key()));
    }
    QCOMPARE(uniqueIds.size(), 14);
    QVERIFY(!uniqueIds.contains(QString()));

    // Every configuration message sent so far holds what the documentation
    // requires of a device-level message.
    int checked = 0;
    for (const MqttMessage& m : sub_->messages()) {
        if (deviceIdOfConfigTopic(kDiscovery, m.topic).isEmpty() || m.payload.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject c = QJsonDocument::fromJson(m.payload, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(!c.value(QStringLiteral("device")).toObject().value(QStringLiteral("identifiers")).toArray().isEmpty());
        QVERIFY(!c.value(QStringLiteral("origin")).toObject().value(QStringLiteral("name")).toString().isEmpty());
        const QJsonObject parts = c.value(QStringLiteral("components")).toObject();
        QVERIFY(!parts.isEmpty());
        for (const QJsonValue& part : parts) {
            QVERIFY(!part.toObject().value(QStringLiteral("platform")).toString().isEmpty());
            QVERIFY(!part.toObject().value(QStringLiteral("unique_id")).toString().isEmpty());
        }
        ++checked;
    }
    QVERIFY(checked >= 1);

    // Retained, so that Home Assistant finds it when it starts after the program.
    const QMap<QString, QByteArray> held = retainedConfigs(broker_->port());
    QVERIFY(held.contains(configTopicOf(id)));
}

void TestMqttDiscovery::entity_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("deviceClass"); // empty: none
    QTest::addColumn<QString>("unit");        // empty: none
    QTest::addColumn<QString>("stateClass");  // empty: none
    QTest::addColumn<QString>("stateTopic");  // "live" or "state"
    auto row = [](const char* name, const char* key, const char* platform, const char* deviceClass, const char* unit,
                  const char* stateClass, const char* stateTopic) {
        QTest::newRow(name) << QString::fromLatin1(key) << QString::fromLatin1(platform)
                            << QString::fromLatin1(deviceClass) << QString::fromLatin1(unit)
                            << QString::fromLatin1(stateClass) << QString::fromLatin1(stateTopic);
    };
    row("voltage", "voltage", "sensor", "voltage", "V", "measurement", "live");
    row("current", "current", "sensor", "current", "A", "measurement", "live");
    row("power", "power", "sensor", "power", "W", "measurement", "live");
    row("energy 1", "energy1", "sensor", "energy", "kWh", "total_increasing", "live");
    row("energy 2", "energy2", "sensor", "energy", "kWh", "total_increasing", "live");
    // No unit is fixed for these: none is published, and no device class.
    row("output 1", "output1", "sensor", "", "", "measurement", "live");
    row("output 2", "output2", "sensor", "", "", "measurement", "live");
    row("energy count", "energy_count", "sensor", "", "", "", "live");
    // From the newest cycle, with the live sample.
    row("frequency", "frequency", "sensor", "frequency", "Hz", "measurement", "live");
    row("alarm 1", "alarm1", "binary_sensor", "problem", "", "", "state");
    row("alarm 2", "alarm2", "binary_sensor", "problem", "", "", "state");
    row("input 1", "input1", "binary_sensor", "", "", "", "state");
    row("input 2", "input2", "binary_sensor", "", "", "", "state");
    row("link", "link", "binary_sensor", "connectivity", "", "", "state");
}

void TestMqttDiscovery::entity()
{
    QFETCH(QString, key);
    QFETCH(QString, platform);
    QFETCH(QString, deviceClass);
    QFETCH(QString, unit);
    QFETCH(QString, stateClass);
    QFETCH(QString, stateTopic);
    const QJsonObject c = config_.value(QStringLiteral("components")).toObject().value(key).toObject();
    QVERIFY2(!c.isEmpty(), "no such component");
    QCOMPARE(c.value(QStringLiteral("platform")).toString(), platform);
    QCOMPARE(c.value(QStringLiteral("unique_id")).toString(), deviceIdOf(kLine, QStringLiteral("a")) + '-' + key);
    QVERIFY(!c.value(QStringLiteral("name")).toString().isEmpty());
    QCOMPARE(c.value(QStringLiteral("state_topic")).toString(), kPrefix + QStringLiteral("/a/") + stateTopic);
    QVERIFY(c.value(QStringLiteral("value_template")).toString().contains(key));
    auto optional = [&](const char* field) { return c.value(QLatin1String(field)).toString(); };
    QCOMPARE(optional("device_class"), deviceClass);
    QCOMPARE(optional("unit_of_measurement"), unit);
    QCOMPARE(optional("state_class"), stateClass);
    QCOMPARE(c.contains(QStringLiteral("unit_of_measurement")), !unit.isEmpty());
    QCOMPARE(c.contains(QStringLiteral("device_class")), !deviceClass.isEmpty());

    // Availability: the program's status (its will) for all; the meter's
    // link for all but the link itself; and for a quantity its own field of
    // the live sample, so that a missing value (null) is never shown as 0.
    QStringList topics;
    QString liveTemplate;
    QString stateTemplate;
    for (const QJsonValue& v : c.value(QStringLiteral("availability")).toArray()) {
        const QJsonObject a = v.toObject();
        topics << a.value(QStringLiteral("topic")).toString();
        if (topics.last().endsWith(QStringLiteral("/live")))
            liveTemplate = a.value(QStringLiteral("value_template")).toString();
        if (topics.last().endsWith(QStringLiteral("/state")))
            stateTemplate = a.value(QStringLiteral("value_template")).toString();
    }
    QVERIFY(topics.contains(kPrefix + QStringLiteral("/status")));
    QCOMPARE(topics.contains(kPrefix + QStringLiteral("/a/state")), key != QLatin1String("link"));
    if (key != QLatin1String("link")) {
        // Available only while the meter answers: the template as Home
        // Assistant renders it, for each condition of the link.
        QList<QByteArray> states;
        for (const MqttLinkState link :
             {MqttLinkState::Answering, MqttLinkState::NotAnswering, MqttLinkState::Closed}) {
            MqttDeviceState s;
            s.link = link;
            s.slave = 1;
            states << statePayload(s);
        }
        QCOMPARE(rendered(stateTemplate, states),
                 (QStringList{QStringLiteral("online"), QStringLiteral("offline"), QStringLiteral("offline")}));
    }
    QCOMPARE(topics.contains(kPrefix + QStringLiteral("/a/live")), stateTopic == QLatin1String("live"));
    if (stateTopic == QLatin1String("live")) {
        QVERIFY2(liveTemplate.contains(QStringLiteral("value_json.") + key + QStringLiteral(" is none")),
                 qPrintable(liveTemplate));
        QCOMPARE(c.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));
    }
}

void TestMqttDiscovery::uniqueIdsStableAcrossRestart()
{
    const QJsonObject before = config_;
    publisher_->stop();
    QVERIFY(publisher_->waitStopped(5000));
    sub_->clear();
    QVERIFY(startPublisher());
    QCOMPARE(config_.value(QStringLiteral("device")).toObject().value(QStringLiteral("identifiers")),
             before.value(QStringLiteral("device")).toObject().value(QStringLiteral("identifiers")));
    QCOMPARE(uniqueIdsOf(config_), uniqueIdsOf(before));
    // Another meter of the line has ids of its own.
    DiscoveryIdentity b{QSysInfo::machineHostName(), kLine, QStringLiteral("b"), 2, 2};
    QVERIFY(!uniqueIdsOf(objectOf(discoveryPayload(b, {}))).contains(uniqueIdsOf(config_).first()));
}

void TestMqttDiscovery::birthMessageSendsAgain()
{
    const QString topic = configTopicOf(deviceIdOf(kLine, QStringLiteral("a")));
    const QString stateTopic = kPrefix + QStringLiteral("/a/state");
    QTRY_VERIFY(!sub_->payloads(stateTopic).isEmpty());
    const qsizetype configs = sub_->payloads(topic).size();
    const qsizetype states = sub_->payloads(stateTopic).size();
    QVERIFY(publishWith(broker_->port(), discoveryStatusTopic(kDiscovery), "offline", false));
    QVERIFY(publishWith(broker_->port(), discoveryStatusTopic(kDiscovery), "online", false));
    QTRY_COMPARE(sub_->payloads(topic).size(), configs + 1);
    QTRY_COMPARE(sub_->payloads(stateTopic).size(), states + 1);
    QCOMPARE(objectOf(sub_->last(topic)), config_);
}

void TestMqttDiscovery::discoveryOff()
{
    SampleFile file;
    MqttSettings s = lineMeterSettings(broker_->port(), file.path, QStringLiteral("b"));
    s.discoveryPrefix.clear();
    MqttPublisher p(s);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
    file.store(&p);
    QTRY_COMPARE(sampleIds(sub_->payloads(kPrefix + QStringLiteral("/b/live"))), QList<int>{1});
    for (const MqttMessage& m : sub_->messages())
        QVERIFY2(!m.topic.contains(QStringLiteral("meter-b")), qPrintable(m.topic));
    // Home Assistant's birth message asks for nothing either.
    QVERIFY(publishWith(broker_->port(), discoveryStatusTopic(kDiscovery), "online", false));
    file.store(&p);
    QTRY_COMPARE(sampleIds(sub_->payloads(kPrefix + QStringLiteral("/b/live"))), (QList<int>{1, 2}));
    for (const MqttMessage& m : sub_->messages())
        QVERIFY2(!m.topic.contains(QStringLiteral("meter-b")), qPrintable(m.topic));
}

// Configurations of this host's line that name a meter configured no more
// are cleared (an empty retained message), as are those an earlier version
// made under the line's device; those of other lines and devices, of other
// programs and of the meters configured stay.
void TestMqttDiscovery::removedMetersCleared()
{
    const QByteArray some = R"({"device": {"identifiers": ["x"]}, "origin": {"name": "x"}, "components": {}})";
    const QString gone = configTopicOf(deviceIdOf(kLine, QStringLiteral("gone")));
    const QString oneMeterForm = configTopicOf(deviceIdOf(kLine, QString(), 3));
    const QString otherLine = configTopicOf(deviceIdOf(QStringLiteral("line5"), QStringLiteral("gone")));
    // What an earlier version announced: the device where the line's name stands now.
    const QString former =
        configTopicOf(QStringLiteral("vx7310-%1-%2-meter-a")
                          .arg(discoveryToken(QSysInfo::machineHostName()), discoveryToken(kDevice)));
    const QString otherDevice =
        configTopicOf(QStringLiteral("vx7310-%1-%2-meter-a")
                          .arg(discoveryToken(QSysInfo::machineHostName()), discoveryToken("/dev/ttyUSB1")));
    const QString configured = configTopicOf(deviceIdOf(kLine, QStringLiteral("b")));
    const QString foreign = configTopicOf(QStringLiteral("0xa4c1380000000000"));
    // Left on the broker by an earlier run, while the publisher was away;
    // its next start finds them.
    publisher_->stop();
    QVERIFY(publisher_->waitStopped(5000));
    for (const QString& t : {gone, oneMeterForm, otherLine, configured, foreign, former, otherDevice})
        QVERIFY(publishWith(broker_->port(), t, some, true));
    QTRY_VERIFY(!sub_->payloads(gone).isEmpty() && !sub_->payloads(otherDevice).isEmpty());
    sub_->clear();
    QVERIFY(startPublisher());
    QTRY_VERIFY(sub_->payloads(gone).contains(QByteArray()) && sub_->payloads(oneMeterForm).contains(QByteArray()) &&
                sub_->payloads(former).contains(QByteArray()));

    const QMap<QString, QByteArray> held = retainedConfigs(broker_->port());
    QVERIFY(!held.contains(gone));
    QVERIFY(!held.contains(oneMeterForm));
    QVERIFY(!held.contains(former));
    QCOMPARE(held.value(otherLine), some);
    QCOMPARE(held.value(otherDevice), some);
    QCOMPARE(held.value(configured), some);
    QCOMPARE(held.value(foreign), some);
    QVERIFY(held.contains(configTopicOf(deviceIdOf(kLine, QStringLiteral("a")))));
    for (const QString& t : {otherLine, configured, foreign, otherDevice})
        QVERIFY(publishWith(broker_->port(), t, QByteArray(), true));
}

// The broker away for 20 s while a sample a second is stored: the backlog
// arrives on PREFIX/NAME/sample, oldest first; PREFIX/NAME/live carries none
// of it, only the samples stored while nothing older waited. With the plant's
// back-off (up to 15 s) the publisher is back within about 2 s of the
// broker, which refuses meanwhile.
void TestMqttDiscovery::liveNeverCarriesAReplayedSample()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kPrefix + QStringLiteral("/a/#")));
    SampleFile file;
    MqttSettings s = lineMeterSettings(broker.port(), file.path, QStringLiteral("a"));
    s.retryMinMs = MqttSettings{}.retryMinMs;
    s.retryMaxMs = MqttSettings{}.retryMaxMs;
    MqttPublisher p(s);
    p.start();
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
    const QString sampleTopic = kPrefix + QStringLiteral("/a/sample");
    const QString liveTopic = kPrefix + QStringLiteral("/a/live");
    for (int i = 0; i < 3; ++i) {
        file.store(&p);
        QTRY_COMPARE(sampleIds(sub.payloads(liveTopic)).value(i), i + 1);
    }
    QCOMPARE(sampleIds(sub.payloads(liveTopic)), (QList<int>{1, 2, 3}));

    broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::CannotConnect, 10000);
    QElapsedTimer outage;
    outage.start();
    while (outage.elapsed() < 20000) {
        file.store(&p);
        QTest::qWait(1000);
    }
    const int newest = file.lastId;
    QVERIFY(newest >= 20);

    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    QElapsedTimer back;
    back.start();
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
    const qint64 reconnectMs = back.elapsed();
    qInfo("connected again %lld ms after the broker came back", static_cast<long long>(reconnectMs));
    QVERIFY2(reconnectMs < 5000, qPrintable(QString::number(reconnectMs)));
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sampleIds(sub.payloads(sampleTopic))), idRange(1, newest), 15000);
    // What the subscriber's own resubscription after the outage brings
    // again is retained; everything published meanwhile is not.
    auto liveIds = [&] {
        QList<int> ids;
        for (const MqttMessage& m : sub.messages()) {
            if (m.topic == liveTopic && !m.retained)
                ids << objectOf(m.payload).value(QStringLiteral("id")).toInt();
        }
        return ids;
    };
    QCOMPARE(liveIds(), (QList<int>{1, 2, 3}));

    // Live again: the next sample, with a value that was not measured.
    std::array<float, 8> values = valuesFor(99);
    values[0] = std::nanf("");
    file.store(&p, values);
    QTRY_COMPARE(liveIds(), (QList<int>{1, 2, 3, newest + 1}));
    const QJsonObject live = objectOf(sub.last(liveTopic));
    QVERIFY(live.value(QStringLiteral("voltage")).isNull());
    QCOMPARE(float(live.value(QStringLiteral("current")).toDouble()), values[1]);

    // A subscriber that comes later finds the newest sample retained.
    MqttSubscriber late;
    QVERIFY(late.start(broker.port(), liveTopic));
    QTRY_COMPARE(sampleIds(late.payloads(liveTopic)), QList<int>{newest + 1});
}

// Two named meters of one line publish over one connection: one "online",
// one will; a meter that stops while the other goes on sends no "offline",
// the last one does. Each meter's acknowledgements move its own cursor.
void TestMqttDiscovery::lineSharesOneConnection()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), kPrefix + QStringLiteral("/#")));
    SampleFile fileA, fileB;
    MqttPublisher a(lineMeterSettings(broker.port(), fileA.path, QStringLiteral("a")));
    MqttPublisher b(lineMeterSettings(broker.port(), fileB.path, QStringLiteral("b")));
    a.start();
    b.start();
    QTRY_COMPARE_WITH_TIMEOUT(a.condition().state, MqttCondition::State::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.condition().state, MqttCondition::State::Connected, 10000);
    fileA.store(&a);
    fileB.store(&b);
    QTRY_COMPARE(sampleIds(sub.payloads(kPrefix + QStringLiteral("/a/live"))), QList<int>{1});
    QTRY_COMPARE(sampleIds(sub.payloads(kPrefix + QStringLiteral("/b/live"))), QList<int>{1});
    const QString status = kPrefix + QStringLiteral("/status");
    QCOMPARE(sub.payloads(status), QList<QByteArray>{"online"});

    a.stop();
    QVERIFY(a.waitStopped(5000));
    QTRY_COMPARE(a.condition().state, MqttCondition::State::Stopped);
    fileB.store(&b);
    QTRY_COMPARE(sampleIds(sub.payloads(kPrefix + QStringLiteral("/b/live"))), (QList<int>{1, 2}));
    QCOMPARE(sub.payloads(status), QList<QByteArray>{"online"});
    b.stop();
    QVERIFY(b.waitStopped(5000));
    QTRY_COMPARE(sub.payloads(status), (QList<QByteArray>{"online", "offline"}));
    QString error;
    QCOMPARE(readOutboxCursor(outboxCursorPath(fileA.path), &error).value_or(OutboxCursor{}).id, 1);
    QCOMPARE(readOutboxCursor(outboxCursorPath(fileB.path), &error).value_or(OutboxCursor{}).id, 2);

    // A meter of the line started after the others stopped connects afresh.
    MqttPublisher again(lineMeterSettings(broker.port(), fileA.path, QStringLiteral("a")));
    again.start();
    QTRY_COMPARE(sub.payloads(status), (QList<QByteArray>{"online", "offline", "online"}));
}

// The program: a line of two named meters configured with their own
// discovery prefix; each gets its device with the model read from the meter
// and its live voltage (220 + address). A second run with one meter clears
// the other's configuration.
void TestMqttDiscovery::lineOfMetersEndToEnd()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2"), QStringLiteral("--fixed")});
    QVERIFY2(meter.start(), qPrintable(meter.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), QStringLiteral("#")));
    QTemporaryDir dir;
    auto writeConfig = [&](const QStringList& meters) {
        QFile f(dir.filePath(QStringLiteral("line.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = "[line]\ndevice = " + meter.linkPath().toUtf8() + "\n";
        for (const QString& m : meters)
            text += "[meter " + m.toUtf8() + "]\nslave = " + (m == QLatin1String("a") ? "1" : "2") + "\n";
        text += "[mqtt]\nurl = mqtt://127.0.0.1:" + QByteArray::number(broker.port()) + "/e2e\n";
        text += "discovery = ha-test/site\n";
        f.write(text);
    };
    auto configOf = [&](const QString& name) {
        return QStringLiteral("ha-test/site/device/") +
               discoveryDeviceId(DiscoveryIdentity{QSysInfo::machineHostName(), QStringLiteral("line"), name, 1, 0}) +
               QStringLiteral("/config");
    };
    auto modelOf = [&](const QString& name) {
        return objectOf(sub.last(configOf(name)))
            .value(QStringLiteral("device"))
            .toObject()
            .value(QStringLiteral("model"))
            .toString();
    };

    writeConfig({QStringLiteral("a"), QStringLiteral("b")});
    HeadlessProcess logger;
    logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("Redarur.db")));
    logger.start({QStringLiteral("--config"), dir.filePath(QStringLiteral("line.conf"))});
    QTRY_VERIFY_WITH_TIMEOUT(!modelOf(QStringLiteral("a")).isEmpty() && !modelOf(QStringLiteral("b")).isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !sub.last(QStringLiteral("e2e/a/live")).isEmpty() && !sub.last(QStringLiteral("e2e/b/live")).isEmpty(), 15000);
    QCOMPARE(std::lround(objectOf(sub.last(QStringLiteral("e2e/a/live"))).value(QStringLiteral("voltage")).toDouble()),
             221L);
    QCOMPARE(std::lround(objectOf(sub.last(QStringLiteral("e2e/b/live"))).value(QStringLiteral("voltage")).toDouble()),
             222L);
    QCOMPARE(objectOf(sub.last(configOf(QStringLiteral("b"))))
                 .value(QStringLiteral("components"))
                 .toObject()
                 .value(QStringLiteral("voltage"))
                 .toObject()
                 .value(QStringLiteral("state_topic"))
                 .toString(),
             QStringLiteral("e2e/b/live"));
    // Both meters over one connection.
    QCOMPARE(sub.payloads(QStringLiteral("e2e/status")), QList<QByteArray>{"online"});
    QCOMPARE(logger.terminate(), 0);
    QTRY_COMPARE(sub.payloads(QStringLiteral("e2e/status")), (QList<QByteArray>{"online", "offline"}));

    writeConfig({QStringLiteral("a")});
    logger.start({QStringLiteral("--config"), dir.filePath(QStringLiteral("line.conf"))});
    QTRY_VERIFY_WITH_TIMEOUT(sub.payloads(configOf(QStringLiteral("b"))).contains(QByteArray()), 15000);
    QCOMPARE(logger.terminate(), 0);
    QVERIFY(!sub.payloads(configOf(QStringLiteral("a"))).contains(QByteArray()));
}

namespace {
// A line's configuration file DIR/NAME.conf: meters a (1) and b (2) on
// `device`, MQTT without a prefix (the default one), Home Assistant's discovery.
QString writeLineFile(const QTemporaryDir& dir, const QString& name, const QString& device, uint16_t port)
{
    const QString path = dir.filePath(name + QStringLiteral(".conf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write("[line]\ndevice = " + device.toUtf8() + "\n[meter a]\nslave = 1\n[meter b]\nslave = 2\n" +
            "[mqtt]\nurl = mqtt://127.0.0.1:" + QByteArray::number(port) + "\n");
    return path;
}

QString lineDeviceTopic(const QString& line, const QString& meter)
{
    return configTopicOf(discoveryDeviceId(DiscoveryIdentity{QSysInfo::machineHostName(), line, meter, 1, 0}));
}

QString defaultTopic(const QString& line, const QString& leaf)
{
    return defaultMqttPrefix(QSysInfo::machineHostName(), line) + QLatin1Char('/') + leaf;
}
} // namespace

// Two lines of one host with the same meter names and the default prefix,
// on one broker: each has its own status, will, device topics and devices,
// and its own databases under LINE/ in the data folder. Stopping one sets
// only its own status offline; the other's devices stay available.
void TestMqttDiscovery::twoLinesOnOneBroker()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), QStringLiteral("#")));
    QTemporaryDir dir;
    std::vector<std::unique_ptr<MeterProcess>> meters;
    std::vector<std::unique_ptr<HeadlessProcess>> loggers;
    const QStringList lines{QStringLiteral("line1"), QStringLiteral("line2")};
    for (const QString& line : lines) {
        meters.push_back(std::make_unique<MeterProcess>(QStringList{"--slaves", "1,2", "--fixed"}));
        QVERIFY2(meters.back()->start(), qPrintable(meters.back()->errorString()));
        const QString conf = writeLineFile(dir, line, meters.back()->linkPath(), broker.port());
        loggers.push_back(std::make_unique<HeadlessProcess>());
        loggers.back()->setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("x.db")));
        loggers.back()->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // their shares, of this test
        loggers.back()->start({QStringLiteral("--config"), conf});
    }
    QStringList configs;
    for (const QString& line : lines)
        for (const QString& meter : {QStringLiteral("a"), QStringLiteral("b")})
            configs << lineDeviceTopic(line, meter);
    QCOMPARE(QSet<QString>(configs.begin(), configs.end()).size(), 4);
    for (const QString& topic : configs) {
        QTRY_VERIFY_WITH_TIMEOUT(!sub.last(topic).isEmpty(), 15000);
        const QString line = topic.contains(QLatin1String("-line1-")) ? lines[0] : lines[1];
        // Every entity goes with its own line's status.
        const QJsonObject voltage = objectOf(sub.last(topic))
                                        .value(QStringLiteral("components"))
                                        .toObject()
                                        .value(QStringLiteral("voltage"))
                                        .toObject();
        QCOMPARE(voltage.value(QStringLiteral("availability")).toArray().at(0).toObject().value("topic").toString(),
                 defaultTopic(line, QStringLiteral("status")));
        QCOMPARE(voltage.value(QStringLiteral("state_topic")).toString(),
                 defaultTopic(line, topic.contains(QLatin1String("meter-a")) ? "a/live" : "b/live"));
    }
    for (const QString& line : lines) {
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(defaultTopic(line, QStringLiteral("status"))), QByteArray("online"), 15000);
        QVERIFY(HeadlessProcess::waitForSamples(dir.filePath(line + QStringLiteral("/a.db")), 2));
        QVERIFY(HeadlessProcess::waitForSamples(dir.filePath(line + QStringLiteral("/b.db")), 2));
    }
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a.db"))));

    QCOMPARE(loggers[1]->terminate(), 0);
    QTRY_COMPARE(sub.last(defaultTopic(lines[1], QStringLiteral("status"))), QByteArray("offline"));
    QCOMPARE(sub.payloads(defaultTopic(lines[0], QStringLiteral("status"))), QList<QByteArray>{"online"});
    // line1's devices stay announced and live; neither line cleared the other's.
    const QMap<QString, QByteArray> held = retainedConfigs(broker.port());
    for (const QString& topic : configs) {
        QVERIFY2(!held.value(topic).isEmpty(), qPrintable(topic));
        QVERIFY2(!sub.payloads(topic).contains(QByteArray()), qPrintable(topic));
    }
    sub.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!sub.last(defaultTopic(lines[0], QStringLiteral("a/live"))).isEmpty(), 10000);
    QCOMPARE(loggers[0]->terminate(), 0);
    for (const QString& topic : configs)
        QVERIFY(publishWith(broker.port(), topic, QByteArray(), true));
}

// The line's device named another way (the adapter by its /dev/serial/by-id
// name, here the link and then the pseudo-terminal it points to): the same
// device ids, nothing cleared.
void TestMqttDiscovery::renamedDeviceKeepsItsIds()
{
    MqttBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2"), QStringLiteral("--fixed")});
    QVERIFY2(meter.start(), qPrintable(meter.errorString()));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), QStringLiteral("homeassistant/#")));
    QTemporaryDir dir;
    QSet<QString> announced[2];
    const QString devices[2] = {meter.linkPath(), meter.device()};
    for (int run = 0; run < 2; ++run) {
        sub.clear();
        const QString conf = writeLineFile(dir, QStringLiteral("panel"), devices[run], broker.port());
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir.filePath(QStringLiteral("x.db")));
        logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        logger.start({QStringLiteral("--config"), conf});
        QTRY_VERIFY_WITH_TIMEOUT(!sub.last(lineDeviceTopic(QStringLiteral("panel"), QStringLiteral("a"))).isEmpty() &&
                                     !sub.last(lineDeviceTopic(QStringLiteral("panel"), QStringLiteral("b"))).isEmpty(),
                                 15000);
        QCOMPARE(logger.terminate(), 0);
        for (const MqttMessage& m : sub.messages()) {
            QVERIFY2(!m.payload.isEmpty(), qPrintable(m.topic + QStringLiteral(" cleared")));
            if (m.topic.endsWith(QLatin1String("/config")))
                announced[run].insert(m.topic);
        }
    }
    QCOMPARE(announced[1], announced[0]);
    QCOMPARE(announced[0].size(), 2);
    for (const QString& topic : announced[0])
        QVERIFY(publishWith(broker.port(), topic, QByteArray(), true));
}

QTEST_GUILESS_MAIN(TestMqttDiscovery)
#include "test_mqtt_discovery.moc"
