// SPDX-License-Identifier: MIT
// The publisher's rules without a broker: URLs, the password file, payloads,
// the ring arithmetic and the cursor file.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/language.h"
#include "core/numtext.h"
#include "publish/mqtt_condition.h"
#include "publish/mqtt_payload.h"
#include "publish/mqtt_settings.h"
#include "publish/outbox.h"

class TestMqttRules : public QObject {
    Q_OBJECT
private slots:
    void url_data();
    void url();
    void passwordFile_data();
    void passwordFile();
    void passwordSources();
    void settingsProblems();
    void floatText_data();
    void floatText();
    void floatTextRoundTrips();
    void moment_data();
    void moment();
    void samplePayloads_data();
    void samplePayloads();
    void statePayloads();
    void conditionTexts();
    void ringRules_data();
    void ringRules();
    void cursorFile();
    void cursorFileRefusesDamage_data();
    void cursorFileRefusesDamage();
    void cursorSurvivesKill();
    void cursorNeverThroughLinks();
    void staleTemporariesRemoved();
};

// ------------------------------------------------------------------ URL

void TestMqttRules::url_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("error"); // part of the one-line error

    const QString dflt = QStringLiteral("vx7310/plant-pc");
    QTest::newRow("host only") << "mqtt://broker" << true << false << ""
                               << "broker" << 1883 << dflt << "";
    QTest::newRow("tls default port") << "mqtts://broker.lan" << true << true << ""
                                      << "broker.lan" << 8883 << dflt << "";
    QTest::newRow("all parts") << "mqtt://meter1@10.0.0.5:1884/plant/line2" << true << false << "meter1"
                               << "10.0.0.5" << 1884 << "plant/line2"
                               << "";
    QTest::newRow("scheme in capitals") << "MQTTS://h:9000" << true << true << ""
                                        << "h" << 9000 << dflt << "";
    QTest::newRow("slash only is default") << "mqtt://h/" << true << false << ""
                                           << "h" << 1883 << dflt << "";
    QTest::newRow("trailing slash dropped") << "mqtt://h/a/b/" << true << false << ""
                                            << "h" << 1883 << "a/b"
                                            << "";
    QTest::newRow("ipv6") << "mqtt://[::1]:1999/x" << true << false << ""
                          << "::1" << 1999 << "x"
                          << "";
    QTest::newRow("encoded user") << "mqtt://us%40er@h" << true << false << "us@er"
                                  << "h" << 1883 << dflt << "";

    QTest::newRow("no scheme") << "broker:1883" << false << false << ""
                               << "" << 0 << ""
                               << "mqtt://";
    QTest::newRow("other scheme") << "http://broker" << false << false << ""
                                  << "" << 0 << ""
                                  << "'http'";
    QTest::newRow("password in url") << "mqtt://u:secret@h" << false << false << ""
                                     << "" << 0 << ""
                                     << "VX7310_MQTT_PASSWORD";
    QTest::newRow("empty password in url") << "mqtt://u:@h" << false << false << ""
                                           << "" << 0 << ""
                                           << "password does not go in the URL";
    QTest::newRow("empty user") << "mqtt://@h" << false << false << ""
                                << "" << 0 << ""
                                << "empty user";
    QTest::newRow("no host") << "mqtt:///prefix" << false << false << ""
                             << "" << 0 << ""
                             << "no host";
    QTest::newRow("empty port") << "mqtt://h:/p" << false << false << ""
                                << "" << 0 << ""
                                << "empty port";
    QTest::newRow("port 0") << "mqtt://h:0" << false << false << ""
                            << "" << 0 << ""
                            << "port 0";
    QTest::newRow("port too big") << "mqtt://h:70000" << false << false << ""
                                  << "" << 0 << ""
                                  << "bad MQTT URL";
    QTest::newRow("port not a number") << "mqtt://h:abc" << false << false << ""
                                       << "" << 0 << ""
                                       << "bad MQTT URL";
    QTest::newRow("wildcard +") << "mqtt://h/a/+/b" << false << false << ""
                                << "" << 0 << ""
                                << "'+'";
    QTest::newRow("wildcard #") << "mqtt://h/a%23" << false << false << ""
                                << "" << 0 << ""
                                << "'#'";
    QTest::newRow("query") << "mqtt://h/a?x=1" << false << false << ""
                           << "" << 0 << ""
                           << "'?'";
    QTest::newRow("blank") << "mqtt://h /a" << false << false << ""
                           << "" << 0 << ""
                           << "blanks";
    QTest::newRow("empty") << "" << false << false << ""
                           << "" << 0 << ""
                           << "mqtt://";
}

void TestMqttRules::url()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    const MqttUrlResult r = parseMqttUrl(url, QStringLiteral("plant-pc"));
    QCOMPARE(r.target.has_value(), ok);
    if (!ok) {
        QFETCH(QString, error);
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QVERIFY(!r.error.contains(QLatin1Char('\n')));
        QVERIFY2(!r.error.contains(QLatin1String("secret")), "the error repeats the password");
        return;
    }
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, prefix);
    QCOMPARE(r.target->tls, tls);
    QCOMPARE(r.target->user, user);
    QCOMPARE(r.target->host, host);
    QCOMPARE(int(r.target->port), port);
    QCOMPARE(r.target->prefix, prefix);
    QCOMPARE(r.target->topic(QStringLiteral("sample")), prefix + QStringLiteral("/sample"));
    // A line's logger: the default prefix gets the line's name, a given one is kept.
    const MqttUrlResult line = parseMqttUrl(url, QStringLiteral("plant-pc"), QStringLiteral("line1"));
    QCOMPARE(line.target->prefix,
             prefix == QLatin1String("vx7310/plant-pc") ? QStringLiteral("vx7310/plant-pc/line1") : prefix);
    QCOMPARE(defaultMqttPrefix(QStringLiteral("a/b+"), QStringLiteral("l#1")), QStringLiteral("vx7310/a_b_/l_1"));
}

// ------------------------------------------------------------------ password

void TestMqttRules::passwordFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fit");
    QTest::newRow("owner only") << 0600 << true;
    QTest::newRow("owner and group") << 0640 << true;
    QTest::newRow("group writes too") << 0660 << true;
    QTest::newRow("others read") << 0644 << false;
    QTest::newRow("others read only") << 0604 << false;
}

void TestMqttRules::passwordFile()
{
    QFETCH(int, mode);
    QFETCH(bool, fit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vx7310.conf"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[mqtt]\npassword = x\n");
    }
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const auto problem = secretFileProblem(path);
    QCOMPARE(!problem.has_value(), fit);
    if (problem) {
        QVERIFY(problem->contains(path));
        QVERIFY(!problem->contains(QLatin1Char('\n')));
    }
}

void TestMqttRules::passwordSources()
{
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open.conf"));
    const QString closed = dir.filePath(QStringLiteral("closed.conf"));
    for (const QString& p : {open, closed}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(open).constData(), 0644);
    ::chmod(QFile::encodeName(closed).constData(), 0600);

    qunsetenv(kMqttPasswordVariable);
    auto r = resolveMqttPassword(closed, QStringLiteral("from-file"));
    QCOMPARE(r.password.value_or(QString()), QStringLiteral("from-file"));
    r = resolveMqttPassword(open, QStringLiteral("from-file"));
    QVERIFY(!r.password);
    QVERIFY(r.error.contains(QLatin1String("chmod o-r")));
    QVERIFY(!r.error.contains(QLatin1String("from-file")));
    r = resolveMqttPassword(closed, std::nullopt);
    QVERIFY(!r.password && r.error.isEmpty());
    r = resolveMqttPassword(dir.filePath(QStringLiteral("missing.conf")), QStringLiteral("x"));
    QVERIFY(!r.password && !r.error.isEmpty());

    // The file wins over the environment; the environment serves without one
    // (the order with systemd's credential is in test_secrets).
    qputenv(kMqttPasswordVariable, "from-env");
    r = resolveMqttPassword(closed, QStringLiteral("from-file"));
    QCOMPARE(r.password.value_or(QString()), QStringLiteral("from-file"));
    r = resolveMqttPassword(closed, std::nullopt);
    QCOMPARE(r.password.value_or(QString()), QStringLiteral("from-env"));
    QVERIFY(r.error.isEmpty());
    qunsetenv(kMqttPasswordVariable);
}

void TestMqttRules::settingsProblems()
{
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.crt"));
    {
        QFile f(ca);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    MqttSettings s;
    s.target = *parseMqttUrl(QStringLiteral("mqtt://h"), QStringLiteral("pc")).target;
    QVERIFY(!mqttSettingsProblem(s));
    s.password = QStringLiteral("pw");
    QVERIFY(mqttSettingsProblem(s).value_or(QString()).contains(QLatin1String("user name")));
    s.target.user = QStringLiteral("u");
    QVERIFY(!mqttSettingsProblem(s));
    s.caFile = ca;
    QVERIFY(mqttSettingsProblem(s).value_or(QString()).contains(QLatin1String("mqtts://")));
    s.target.tls = true;
    QVERIFY(!mqttSettingsProblem(s));
    s.caFile = dir.filePath(QStringLiteral("missing.crt"));
    QVERIFY(mqttSettingsProblem(s).value_or(QString()).contains(QLatin1String("cannot be read")));
}

// ------------------------------------------------------------------ payloads

void TestMqttRules::floatText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("half") << 220.5f << QByteArray("220.5");
    QTest::newRow("whole") << 12.0f << QByteArray("12");
    QTest::newRow("eighths") << 1157.625f << QByteArray("1157.625");
    QTest::newRow("tenth") << 0.1f << QByteArray("0.1");
    QTest::newRow("not exact in binary") << 230.1f << QByteArray("230.1");
    QTest::newRow("small") << 1.5e-7f << QByteArray("1.5e-07");
    QTest::newRow("large") << 1e20f << QByteArray("1e+20");
    QTest::newRow("negative zero") << -0.0f << QByteArray("-0");
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << QByteArray("null");
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << QByteArray("null");
    QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << QByteArray("null");
}

void TestMqttRules::floatText()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    QCOMPARE(jsonFloat(value), text);
}

void TestMqttRules::floatTextRoundTrips()
{
    // Every text reads back as the very same single-precision value, and it
    // never carries the digits of the double the value was widened to.
    QRandomGenerator rng(
        qEnvironmentVariableIntValue("VX7310_SEED") ? quint32(qEnvironmentVariableIntValue("VX7310_SEED")) : 7310u);
    for (int i = 0; i < 20000; ++i) {
        const quint32 bits = rng.generate();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        const QByteArray t = jsonFloat(v);
        float back = 0;
        const auto r = std::from_chars(t.constData(), t.constData() + t.size(), back);
        QVERIFY2(r.ec == std::errc() && back == v, t.constData());
        QVERIFY2(t.size() <= 16, t.constData());
    }
}

void TestMqttRules::moment_data()
{
    QTest::addColumn<double>("date");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("text");
    const double day = dateSerial(QDate(2026, 12, 23));
    QTest::newRow("afternoon") << day << dayFraction(QTime(16, 39, 8)) << "2026-12-23T16:39:08+08:00";
    QTest::newRow("midnight") << day << 0.0 << "2026-12-23T00:00:00+08:00";
    QTest::newRow("last second") << day << dayFraction(QTime(23, 59, 59)) << "2026-12-23T23:59:59+08:00";
    // A fraction a hair under a whole day rounds up into the next date.
    QTest::newRow("rounds into next day") << day << (86399.6 / 86400.0) << "2026-12-24T00:00:00+08:00";
    QTest::newRow("nan time") << day << std::nan("") << "";
    QTest::newRow("infinite date") << std::numeric_limits<double>::infinity() << 0.5 << "";
    QTest::newRow("absurd date") << 1e12 << 0.5 << "";
}

void TestMqttRules::moment()
{
    QFETCH(double, date);
    QFETCH(double, time);
    QFETCH(QString, text);
    QCOMPARE(isoLocalMoment(date, time), text);
}

void TestMqttRules::samplePayloads_data()
{
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QByteArray>("payload");
    const double day = dateSerial(QDate(2026, 12, 23));
    const double t = dayFraction(QTime(16, 39, 8));
    // As the file holds them: the eight values were single-precision floats
    // widened to doubles.
    QTest::newRow("the example")
        << QVariantList{123,
                        day,
                        t,
                        double(220.5f),
                        double(5.25f),
                        double(1157.625f),
                        double(1234.5f),
                        double(678.25f),
                        double(12.0f),
                        double(4.0f),
                        double(17.0f)}
        << QByteArray(R"({"id": 123, "time": "2026-12-23T16:39:08+08:00", "voltage": 220.5, "current": 5.25, )"
                      R"("power": 1157.625, "energy1": 1234.5, "energy2": 678.25, "output1": 12, "output2": 4, )"
                      R"("energy_count": 17})");
    QTest::newRow("widened decimals")
        << QVariantList{7, day, t, double(230.1f), double(0.1f), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}
        << QByteArray(R"({"id": 7, "time": "2026-12-23T16:39:08+08:00", "voltage": 230.1, "current": 0.1, )"
                      R"("power": 0, "energy1": 0, "energy2": 0, "output1": 0, "output2": 0, "energy_count": 0})");
    QTest::newRow("null, nan, text, missing")
        << QVariantList{65500, QVariant(), t, QVariant(), std::nan(""), QStringLiteral("abc"), -1.5, 0.0, 0.0, 0.0}
        << QByteArray(R"({"id": 65500, "time": null, "voltage": null, "current": null, "power": null, )"
                      R"("energy1": -1.5, "energy2": 0, "output1": 0, "output2": 0, "energy_count": null})");
}

void TestMqttRules::samplePayloads()
{
    QFETCH(QVariantList, row);
    QFETCH(QByteArray, payload);
    QCOMPARE(samplePayload(row), payload);
    QJsonParseError error;
    QJsonDocument::fromJson(payload, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The live sample: the same, with the newest cycle's frequency, null when that cycle did not read it.
    QCOMPARE(livePayload(payload, MqttCycleValues{50.02f}), payload.chopped(1) + R"(, "frequency": 50.02})");
    QCOMPARE(livePayload(payload, MqttCycleValues{}), payload.chopped(1) + R"(, "frequency": null})");
}

void TestMqttRules::statePayloads()
{
    MqttDeviceState s;
    QCOMPARE(statePayload(s),
             QByteArray(R"({"alarm1": false, "alarm2": false, "input1": false, "input2": false, )"
                        R"("link": "closed", "model": null, "input_201": null, "holding_1021": null})"));
    s.alarm2 = true;
    s.input1 = true;
    s.link = MqttLinkState::NotAnswering;
    s.input201 = 7310;
    s.holding1021 = 1;
    QCOMPARE(statePayload(s),
             QByteArray(R"({"alarm1": false, "alarm2": true, "input1": true, "input2": false, )"
                        R"("link": "not-answering", "model": 7310, "input_201": 7310, "holding_1021": 1})"));
    s.link = MqttLinkState::Answering;
    QVERIFY(statePayload(s).contains(R"("link": "answering")"));
}

void TestMqttRules::conditionTexts()
{
    // One process speaks one language: the journal's lines in English (this
    // test's), the status field's in Chinese.
    const auto inChinese = [](const MqttCondition& c) {
        useLanguage(Language::Chinese, {QStringLiteral("logger")});
        const QString text = c.statusText();
        useLanguage(Language::English, {QStringLiteral("logger")});
        return text;
    };
    MqttCondition c;
    c.broker = QStringLiteral("10.0.0.5:1883");
    c.state = MqttCondition::State::CannotConnect;
    c.failure = MqttCondition::Failure::Refused;
    c.backlog = 12;
    QCOMPARE(c.logLine(),
             QStringLiteral("mqtt: cannot connect to 10.0.0.5:1883: connection refused; backlog of 12 samples"));
    QCOMPARE(inChinese(c), QStringLiteral("MQTT 无法连接 10.0.0.5:1883：拒绝连接，待发 12 个样本"));
    QVERIFY(c.isProblem());
    QCOMPARE(c.level(), StatusLevel::Error);
    c.state = MqttCondition::State::Connected;
    c.failure = MqttCondition::Failure::None;
    c.backlog = 0;
    c.lost = 1;
    QCOMPARE(c.logLine(),
             QStringLiteral("mqtt: connected to 10.0.0.5:1883; 1 sample overwritten before it could be sent"));
    QCOMPARE(c.level(), StatusLevel::Warning);

    // The outbox's news, each in its own words, all on the one line.
    MqttCondition n;
    n.broker = QStringLiteral("10.0.0.5:1883");
    n.state = MqttCondition::State::Connected;
    n.resent = 27;
    n.unknownWhy = QStringLiteral("the cursor file /v/x.db.mqtt-cursor is empty");
    QCOMPARE(n.logLine(), QStringLiteral("mqtt: connected to 10.0.0.5:1883; position unknown (the cursor file "
                                         "/v/x.db.mqtt-cursor is empty): sending all 27 samples stored, oldest first"));
    QCOMPARE(inChinese(n), QStringLiteral("MQTT 已连接 10.0.0.5:1883，发送位置不明（the cursor file "
                                          "/v/x.db.mqtt-cursor is empty）：全部 27 个样本从最早的起重发"));
    QCOMPARE(n.level(), StatusLevel::Warning);
    n.clearOutboxNews();
    QVERIFY(!n.hasOutboxNews());
    QCOMPARE(n.level(), StatusLevel::Ok);
    n.unsent = 11;
    n.missing = 2;
    n.lost = 7;
    QCOMPARE(n.logLine(), QStringLiteral("mqtt: connected to 10.0.0.5:1883; first run: 11 samples stored before it "
                                         "not sent, starting after the newest; 7 samples overwritten before they "
                                         "could be sent; 2 ids without a stored sample skipped"));
    QCOMPARE(inChinese(n), QStringLiteral("MQTT 已连接 10.0.0.5:1883，首次发布：此前存储的 11 个样本不发送，"
                                          "7 个样本未发出即被覆盖，2 个编号没有存储的样本"));
    MqttCondition m = n;
    m.missing = 3;
    QVERIFY(!m.sameReport(n));

    // A backlog that only counts down is no new report; one that ends is.
    MqttCondition a = c, b = c;
    a.lost = b.lost = 0;
    a.backlog = 10;
    b.backlog = 9;
    QVERIFY(a.sameReport(b));
    b.backlog = 0;
    QVERIFY(!a.sameReport(b));
}

// ------------------------------------------------------------------ ring and cursor

void TestMqttRules::ringRules_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << 10 << 10 << 0;
    QTest::newRow("ahead") << 10 << 15 << 5;
    QTest::newRow("across the end") << 65498 << 2 << 4;
    QTest::newRow("just behind") << 11 << 10 << 65499;
    QTest::newRow("new ring") << 0 << 7 << 7;
    QTest::newRow("new ring, full") << 0 << 65500 << 65500;
    QTest::newRow("end to start") << 65500 << 1 << 1;
}

void TestMqttRules::ringRules()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, distance);
    QCOMPARE(ringDistance(from, to), distance);
    QCOMPARE(ringAdvance(from, distance), to);
}

void TestMqttRules::cursorFile()
{
    QTemporaryDir dir;
    const QString path = outboxCursorPath(dir.filePath(QStringLiteral("Redarur.db")));
    QCOMPARE(path, dir.filePath(QStringLiteral("Redarur.db.mqtt-cursor")));
    QString error;
    QVERIFY(!readOutboxCursor(path, &error));
    QVERIFY(error.isEmpty()); // missing is no error
    const OutboxCursor c{65500, dateSerial(QDate(2026, 12, 23)), dayFraction(QTime(16, 39, 8))};
    QVERIFY2(writeOutboxCursor(path, c, &error), qPrintable(error));
    QCOMPARE(readOutboxCursor(path, &error).value_or(OutboxCursor{}), c); // exact, to the last bit
    const OutboxCursor d{1, 46014.0, 1.0 / 3.0};
    QVERIFY(writeOutboxCursor(path, d, &error));
    QCOMPARE(readOutboxCursor(path, &error).value_or(OutboxCursor{}), d);
    // Only the cursor is left: its temporary file went with the rename.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Redarur.db.mqtt-cursor")});
    QVERIFY(!writeOutboxCursor(dir.filePath(QStringLiteral("no-such-folder/x.mqtt-cursor")), d, &error));
    QVERIFY(!error.isEmpty());
}

void TestMqttRules::cursorFileRefusesDamage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why"); // after "the cursor file PATH "
    QTest::newRow("empty") << QByteArray() << "is empty";
    QTest::newRow("cut short") << QByteArray("vx7310 mqtt cursor 1\nid 12\ndate 46014\n") << "is cut short";
    QTest::newRow("cut in the first line") << QByteArray("vx7310 mqt") << "is cut short";
    QTest::newRow("no final line feed") << QByteArray("vx7310 mqtt cursor 1\nid 12\ndate 46014\ntime 0.5")
                                        << "is cut short";
    QTest::newRow("other file") << QByteArray("hello\nid 12\ndate 46014\ntime 0.5\n") << "is not a cursor file";
    QTest::newRow("binary") << QByteArray("\0\x01\x02\xff", 4) << "is not a cursor file";
    QTest::newRow("id out of ring") << QByteArray("vx7310 mqtt cursor 1\nid 65501\ndate 46014\ntime 0.5\n")
                                    << "names no id of the ring (65501)";
    QTest::newRow("negative id") << QByteArray("vx7310 mqtt cursor 1\nid -3\ndate 46014\ntime 0.5\n")
                                 << "names no id of the ring (-3)";
    QTest::newRow("not a number") << QByteArray("vx7310 mqtt cursor 1\nid 12\ndate x\ntime 0.5\n")
                                  << "is not a cursor file";
    QTest::newRow("nan") << QByteArray("vx7310 mqtt cursor 1\nid 12\ndate nan\ntime 0.5\n") << "is not a cursor file";
    QTest::newRow("a cursor and more")
        << QByteArray("vx7310 mqtt cursor 1\nid 12\ndate 46014\ntime 0.5\n").repeated(200)
        << "is too large to be a cursor";
}

void TestMqttRules::cursorFileRefusesDamage()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.mqtt-cursor"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString error;
    QVERIFY(!readOutboxCursor(path, &error));
    QCOMPARE(error, QStringLiteral("the cursor file %1 ").arg(path) + why);
}

void TestMqttRules::cursorSurvivesKill()
{
    // A writer killed at any moment leaves a cursor that reads back as one of
    // those it wrote.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.mqtt-cursor"));
    QString error;
    QVERIFY(writeOutboxCursor(path, OutboxCursor{1, 46015.0, 1.0 / 65536.0}, &error));
    QRandomGenerator rng(7310);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            for (int32_t id = 1;; id = id % 65500 + 1) {
                QString e;
                writeOutboxCursor(path, OutboxCursor{id, 46014.0 + id, double(id) / 65536.0}, &e);
            }
        }
        ::usleep(useconds_t(2000 + rng.bounded(20000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto c = readOutboxCursor(path, &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(c->date, 46014.0 + c->id);
        QCOMPARE(c->time, double(c->id) / 65536.0);
    }
    // What the killed writers left between making and renaming goes at the next start.
    removeStaleCursorTemporaries(path);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("k.mqtt-cursor")});
}

void TestMqttRules::cursorNeverThroughLinks()
{
    // Links planted where the cursor and the old temporary name lie, and a
    // FIFO: the files they name are never written, the reader never waits.
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("x.db.mqtt-cursor"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    const QString victim2 = elsewhere.filePath(QStringLiteral("victim2"));
    for (const QString& v : {victim, victim2}) {
        QFile f(v);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    QVERIFY(QFile::link(victim, path + QStringLiteral(".new")));
    QVERIFY(QFile::link(victim2, path));
    QString error;
    QVERIFY(!readOutboxCursor(path, &error));
    QCOMPARE(error, QStringLiteral("the cursor file %1 is a symbolic link").arg(path));

    const OutboxCursor c{42, 46379.0, 0.5};
    QVERIFY2(writeOutboxCursor(path, c, &error), qPrintable(error));
    QCOMPARE(readOutboxCursor(path, &error).value_or(OutboxCursor{}), c);
    QVERIFY(!QFileInfo(path).isSymLink());
    for (const QString& v : {victim, victim2}) {
        QFile f(v);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious\n"));
    }

    const QString fifo = dir.filePath(QStringLiteral("f.mqtt-cursor"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    QVERIFY(!readOutboxCursor(fifo, &error));
    QVERIFY(t.elapsed() < 1000);
    QCOMPARE(error, QStringLiteral("the cursor file %1 is not a regular file").arg(fifo));

    // A folder where the cursor belongs: said, not crashed.
    const QString folder = dir.filePath(QStringLiteral("d.mqtt-cursor"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!writeOutboxCursor(folder, c, &error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot replace %1").arg(folder)), qPrintable(error));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("d.mqtt-cursor.*")}, QDir::Files | QDir::System),
             QStringList());
}

void TestMqttRules::staleTemporariesRemoved()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("k.mqtt-cursor"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    auto make = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write("x\n") == 2;
    };
    QVERIFY(make(victim));
    QVERIFY(make(path + QStringLiteral(".tmp-0123456789ab")));
    QVERIFY(QFile::link(victim, path + QStringLiteral(".tmp-aaaaaaaaaaaa")));
    QVERIFY(make(path + QStringLiteral(".tmp-0123")));                             // not of our making
    QVERIFY(make(path + QStringLiteral(".tmp-0123456789AB")));                     //
    QVERIFY(make(dir.filePath(QStringLiteral("j.mqtt-cursor.tmp-0123456789ab")))); // another cursor's
    QVERIFY(make(path));
    QCOMPARE(removeStaleCursorTemporaries(path), 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System),
             (QStringList{QStringLiteral("j.mqtt-cursor.tmp-0123456789ab"), QStringLiteral("k.mqtt-cursor"),
                          QStringLiteral("k.mqtt-cursor.tmp-0123"), QStringLiteral("k.mqtt-cursor.tmp-0123456789AB")}));
    QVERIFY(QFile::exists(victim));
}

int main(int argc, char** argv)
{
    // The payloads carry the local offset: test in a zone of our choosing.
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestMqttRules t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_mqtt_rules.moc"
