// SPDX-License-Identifier: MIT
// The program publishing what it logs: the headless logger and the window with
// --mqtt against a real broker, and the refusals of a bad URL or a password
// file that others can read.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "app/startup.h"
#include "core/meter_tables.h"
#include "core/status_board.h"
#include "fixtures/fake_link.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"
#include "headless/options.h"
#include "headless/publishing.h"
#include "logging/mscom.h"
#include "mainwin/ssqx.h"

namespace {
QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}
} // namespace

class TestMqttProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(broker_.start(MqttBroker::Options{}), qPrintable(broker_.errorString())); }

    void headlessPublishesEveryStoredSampleAndSaysOfflineAtTheEnd()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker_.port(), QStringLiteral("plant/line4/#")));
        const QString db = dir_.filePath(QStringLiteral("headless.db"));
        const QString url = QStringLiteral("mqtt://127.0.0.1:%1/plant/line4").arg(broker_.port());

        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db,
                      QStringLiteral("--mqtt"), url});
        QVERIFY(logger.waitForLine(QStringLiteral("mqtt: connected to 127.0.0.1:%1").arg(broker_.port())));
        QTRY_VERIFY_WITH_TIMEOUT(sub.payloads(QStringLiteral("plant/line4/sample")).size() >= 3, 15000);
        QCOMPARE(sub.last(QStringLiteral("plant/line4/status")), QByteArray("online"));

        // Every message is a stored sample, with its id and the meter's values.
        const QList<QVariantList> rows = HeadlessProcess::samples(db);
        QMap<int, QVariantList> stored;
        for (const QVariantList& row : rows)
            stored.insert(row[0].toInt(), row);
        for (const QByteArray& payload : sub.payloads(QStringLiteral("plant/line4/sample"))) {
            const QJsonObject o = json(payload);
            QVERIFY2(stored.contains(o.value(QStringLiteral("id")).toInt()), payload.constData());
            QCOMPARE(o.value(QStringLiteral("voltage")).toDouble(),
                     stored[o.value(QStringLiteral("id")).toInt()][3].toDouble());
        }
        // The state: the meter answers, no alarm, its model.
        QTRY_VERIFY(!sub.last(QStringLiteral("plant/line4/state")).isEmpty());
        const QJsonObject state = json(sub.last(QStringLiteral("plant/line4/state")));
        QCOMPARE(state.value(QStringLiteral("link")).toString(), QStringLiteral("answering"));
        QCOMPARE(state.value(QStringLiteral("model")).toInt(), 7310);
        QCOMPARE(state.value(QStringLiteral("alarm1")).toBool(), false);

        qint64 elapsed = 0;
        QCOMPARE(logger.terminate(&elapsed), 0);
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        QTRY_COMPARE(sub.last(QStringLiteral("plant/line4/status")), QByteArray("offline"));
        QCOMPARE(logger.countLines(QStringLiteral("mqtt: connected")), 1);
    }

    // The one-meter form has its line's name too: without a prefix in the
    // URL it publishes under vx7310/HOST/LINE (LINE the file's base name).
    void oneMeterDefaultPrefixHasItsLine()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        const QString prefix = defaultMqttPrefix(QSysInfo::machineHostName(), QStringLiteral("line4"));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker_.port(), prefix + QStringLiteral("/#")));
        const QString conf = dir_.filePath(QStringLiteral("line4.conf"));
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[meter]\ndevice = %1\n[database]\nfile = line4.db\n[mqtt]\nurl = mqtt://127.0.0.1:%2\n")
                    .arg(meter.linkPath())
                    .arg(broker_.port())
                    .toUtf8());
        f.close();
        HeadlessProcess logger;
        logger.start({QStringLiteral("--config"), conf});
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloads(prefix + QStringLiteral("/sample")).isEmpty(), 15000);
        QCOMPARE(sub.last(prefix + QStringLiteral("/status")), QByteArray("online"));
        QCOMPARE(logger.terminate(), 0);
        QTRY_COMPARE(sub.last(prefix + QStringLiteral("/status")), QByteArray("offline"));
    }

    void aThirtySecondOutageLosesNothing()
    {
        // The logger goes on while the broker is away; once it is back, every
        // sample of the outage arrives, oldest first, then the live ones.
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        MqttBroker broker;
        QVERIFY2(broker.start(MqttBroker::Options{}), qPrintable(broker.errorString()));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port(), QStringLiteral("outage/sample")));
        const QString db = dir_.filePath(QStringLiteral("outage.db"));
        HeadlessProcess logger;
        logger.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db,
                      QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1/outage").arg(broker.port())});
        QTRY_VERIFY_WITH_TIMEOUT(sub.payloads(QStringLiteral("outage/sample")).size() >= 2, 15000);

        broker.stop();
        QVERIFY(logger.waitForLine(QStringLiteral("mqtt: cannot connect")));
        const int before = HeadlessProcess::lastId(db);
        // Thirty more samples stored while the broker is away.
        QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(db) >= before + 30, 60000);
        QVERIFY2(broker.start(), qPrintable(broker.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(db) >= before + 33, 15000);

        // Every stored id from the first one sent, each first seen in order.
        const int last = HeadlessProcess::lastId(db);
        QList<int> firstSeen;
        QSet<int> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                firstSeen.clear();
                seen.clear();
                for (const QByteArray& payload : sub.payloads(QStringLiteral("outage/sample"))) {
                    const int id = json(payload).value(QStringLiteral("id")).toInt();
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        firstSeen << id;
                    }
                }
                return !firstSeen.isEmpty() && firstSeen.last() >= last;
            }(),
            20000);
        for (int i = 1; i < firstSeen.size(); ++i)
            QVERIFY2(firstSeen[i] == firstSeen[i - 1] + 1,
                     qPrintable(QStringLiteral("%1 after %2").arg(firstSeen[i]).arg(firstSeen[i - 1])));
        QVERIFY(firstSeen.first() <= before - 1);
        QCOMPARE(logger.terminate(), 0);
    }

    void badSettingsEndTheRunWithOneLine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("passwordFileMode"); // 0: no configuration file, else its mode
        QTest::addColumn<QString>("part");
        QTest::newRow("not an mqtt URL") << "http://127.0.0.1/x" << 0 << "mqtt";
        QTest::newRow("password in the URL") << "mqtt://u:secret@127.0.0.1" << 0 << "password";
        QTest::newRow("password file others can read") << "mqtt://u@127.0.0.1" << 0644 << "read by every user";
    }
    void badSettingsEndTheRunWithOneLine()
    {
        QFETCH(QString, url);
        QFETCH(int, passwordFileMode);
        QFETCH(QString, part);
        QStringList args{QStringLiteral("--device"),   QStringLiteral("/dev/null"),
                         QStringLiteral("--database"), dir_.filePath(QStringLiteral("refused.db")),
                         QStringLiteral("--mqtt"),     url};
        if (passwordFileMode) {
            const QString conf = dir_.filePath(QStringLiteral("line.conf"));
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[mqtt]\npassword = secret\n");
            f.close();
            QVERIFY(QFile::setPermissions(conf, QFileDevice::Permissions(0x6644))); // rw-r--r--
            args << QStringLiteral("--config") << conf;
        }
        HeadlessProcess logger;
        logger.start(args);
        QCOMPARE(logger.waitForExit(), 2);
        const QStringList lines = logger.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(part, Qt::CaseInsensitive), qPrintable(lines.first()));
        QVERIFY2(!lines.first().contains(QStringLiteral("secret")), qPrintable(lines.first()));

        // The window's command line refuses the same URL before a window opens.
        if (!passwordFileMode) {
            const ParseResult parsed = parseCommandLine({QStringLiteral("vx7310"), QStringLiteral("--mqtt"), url});
            QCOMPARE(parsed.outcome, ParseResult::ExitError);
            QVERIFY(!parsed.message.contains(QStringLiteral("secret")));
        }
    }

    void theWindowPublishesWhatItsLoggerStores()
    {
        FakeLink fake;
        MqttSubscriber sub;
        QVERIFY(sub.start(broker_.port(), QStringLiteral("desk/#")));
        const QString db = dir_.filePath(QStringLiteral("window.db"));
        const MqttSetup setup = mqttSetupFor(MqttRequest{QStringLiteral("mqtt://127.0.0.1:%1/desk").arg(broker_.port()),
                                                         QString(), QString(), std::nullopt, QString()},
                                             db);
        QVERIFY2(setup.settings, qPrintable(setup.error));
        ssqx::setExitHook([] {});
        ProgramWindows program(db, setup.settings, &fake);
        const StatusBoard& board = program.station().board;
        QVERIFY(program.publisher());
        QTRY_VERIFY_WITH_TIMEOUT(sub.payloads(QStringLiteral("desk/sample")).size() >= 2, 15000);
        QTRY_COMPARE(board.brokerText(), QStringLiteral("MQTT 已连接 127.0.0.1:%1").arg(broker_.port()));
        QCOMPARE(board.brokerLevel(), StatusLevel::Ok);
        const QJsonObject state = json(sub.last(QStringLiteral("desk/state")));
        QCOMPARE(state.value(QStringLiteral("link")).toString(), QStringLiteral("closed")); // nothing opened
        program.finish(1500);
        QTRY_COMPARE(sub.last(QStringLiteral("desk/status")), QByteArray("offline"));
    }

private:
    QTemporaryDir dir_;
    MqttBroker broker_;
};

QTEST_MAIN(TestMqttProgram)
#include "test_mqtt_program.moc"
