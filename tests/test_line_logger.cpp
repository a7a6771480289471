// SPDX-License-Identifier: MIT
// The headless logger of a whole line: three meters on one simulated line,
// each logged into its own file once a second, a meter falling silent and
// coming back, garbage, late answers and answers from the wrong address on
// the line, files and lines held by others, and the samples of each meter on
// its own MQTT topics.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>
#include <sys/stat.h>

#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/http_client.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"
#include "logging/logger_lock.h"

namespace {

// A stored row: its moment in whole seconds and its voltage (NaN when null).
struct Row {
    int id = 0;
    qint64 second = 0;
    double voltage = std::nan("");
};

QList<Row> rowsOf(const QString& db)
{
    QList<Row> rows;
    for (const QVariantList& r : HeadlessProcess::samples(db)) {
        Row row;
        row.id = r.value(0).toInt();
        row.second = qint64(std::llround(r.value(1).toDouble() * 86400.0 + r.value(2).toDouble() * 86400.0));
        row.voltage = r.value(3).isNull() ? std::nan("") : r.value(3).toDouble();
        rows << row;
    }
    return rows;
}

// The meter at address N reads about 220 + N volts.
int slaveOfVoltage(double v)
{
    return int(std::lround(v)) - 220;
}

// Every row one second after the one before, with ids in turn.
QString holeIn(const QList<Row>& rows)
{
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].id != rows[i - 1].id + 1)
            return QStringLiteral("id %1 after %2").arg(rows[i].id).arg(rows[i - 1].id);
        if (rows[i].second != rows[i - 1].second + 1)
            return QStringLiteral("id %1 is %2 s after the one before")
                .arg(rows[i].id)
                .arg(rows[i].second - rows[i - 1].second);
    }
    return {};
}

// Rows from id `from` on with values, and those without.
int measuredFrom(const QList<Row>& rows, int from, int* missing = nullptr)
{
    int n = 0, gaps = 0;
    for (const Row& r : rows) {
        if (r.id < from)
            continue;
        std::isnan(r.voltage) ? ++gaps : ++n;
    }
    if (missing)
        *missing = gaps;
    return n;
}

// Values that did not come from the row's own meter.
int foreignValues(const QList<Row>& rows, int slave)
{
    int n = 0;
    for (const Row& r : rows)
        if (!std::isnan(r.voltage) && slaveOfVoltage(r.voltage) != slave)
            ++n;
    return n;
}

int lastIdOf(const QString& db)
{
    return std::max(0, HeadlessProcess::lastId(db));
}

// The port of "HTTP: listening on http://127.0.0.1:PORT/" in the logger's lines, or 0.
int listeningPort(HeadlessProcess& logger)
{
    static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    for (const QString& line : logger.lines())
        if (const auto m = where.match(line); m.hasMatch())
            return m.captured(1).toInt();
    return 0;
}

} // namespace

class TestLineLogger : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // A meter's default file: the line is named after its device (the
    // simulated meter's link meter-tty), its meters' files in that folder.
    QString db(const QString& name) const { return dir_.filePath(QStringLiteral("meter-tty/%1.db").arg(name)); }
    // The line's logger with the meters' files in the test's folder.
    void startLogger(HeadlessProcess& logger, const QStringList& arguments) const
    {
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), dir_.filePath(QStringLiteral("default.db")));
        logger.start(arguments);
    }

private slots:
    void threeMetersOneLine()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2,3")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        HeadlessProcess logger;
        startLogger(logger, {QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                             QStringLiteral("incomer=1"), QStringLiteral("--meter"), QStringLiteral("feeder-2=2"),
                             QStringLiteral("--meter"), QStringLiteral("feeder-3=3")});
        const QStringList names{QStringLiteral("incomer"), QStringLiteral("feeder-2"), QStringLiteral("feeder-3")};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(logger.waitForLine(QStringLiteral("%1 (slave %2): answering").arg(names[i]).arg(i + 1)),
                     qPrintable(logger.lines().join('\n')));
        // The line's budget, said once at start.
        QCOMPARE(logger.countLines(QStringLiteral("one meter's cycle takes 152 ms on the wire, 6 meters fit")), 1);

        // 20 s: a sample a second in every file, each value its own meter's.
        for (const QString& n : names)
            QVERIFY(HeadlessProcess::waitForSamples(db(n), 21, 40000));
        for (int i = 0; i < 3; ++i) {
            const QList<Row> rows = rowsOf(db(names[i]));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(names[i] + QStringLiteral(": ") + holeIn(rows)));
            int missing = 0;
            QCOMPARE(measuredFrom(rows, 1, &missing), int(rows.size()));
            QCOMPARE(foreignValues(rows, i + 1), 0);
        }

        // feeder-2 falls silent for 15 s: the others go on, its rows hold nothing.
        line.appendControl(QStringLiteral("@2 silent"));
        QVERIFY2(logger.waitForLine(QStringLiteral("feeder-2 (slave 2): not answering")),
                 qPrintable(logger.lines().join('\n')));
        const int silentFrom = lastIdOf(db(names[1])) + 1;
        const int othersFrom = lastIdOf(db(names[0])) + 1;
        QVERIFY(HeadlessProcess::waitForSamples(db(names[0]), othersFrom + 15, 30000));
        line.appendControl(QStringLiteral("@2 normal"));
        QVERIFY2(logger.waitForLine(QStringLiteral("feeder-2 (slave 2): answering again after"), 15000),
                 qPrintable(logger.lines().join('\n')));
        const int backAt = lastIdOf(db(names[1]));
        QVERIFY(HeadlessProcess::waitForSamples(db(names[1]), backAt + 3));
        for (int i : {0, 2}) {
            const QList<Row> rows = rowsOf(db(names[i]));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            int missing = 0;
            measuredFrom(rows, 1, &missing);
            QCOMPARE(missing, 0);
        }
        {
            const QList<Row> rows = rowsOf(db(names[1]));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            int silentRows = 0;
            for (const Row& r : rows)
                if (r.id > silentFrom && r.id < backAt - 1)
                    silentRows += std::isnan(r.voltage) ? 1 : 0;
            QVERIFY2(silentRows >= 12, qPrintable(QString::number(silentRows)));
            // Back with its own values.
            QVERIFY(!std::isnan(rows.last().voltage));
            QCOMPARE(foreignValues(rows, 2), 0);
        }
        QCOMPARE(logger.countLines(QStringLiteral("): not answering")), 1);
        QCOMPARE(logger.countLines(QStringLiteral("answering again")), 1);
        // How often the silent one was tried, said while it was silent, and its end.
        QCOMPARE(logger.countLines(QStringLiteral("1 meter not answering: tried every 5 s")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(logger.countLines(QStringLiteral("no meter left not answering")), 1, 10000);

        // Garbage, late answers and answers from another address on the
        // whole line for 10 s: none of them becomes anybody's reading.
        const int from = lastIdOf(db(names[0])) + 1;
        line.appendControl(QStringLiteral("garbage 0.1"));
        line.appendControl(QStringLiteral("late 0.1 300"));
        line.appendControl(QStringLiteral("wrongslave 0.1 9"));
        QVERIFY(HeadlessProcess::waitForSamples(db(names[0]), from + 10, 30000));
        // Until every meter has had some good cycles meanwhile (a slow
        // machine may need longer).
        QTRY_VERIFY_WITH_TIMEOUT(measuredFrom(rowsOf(db(names[0])), from) > 0 &&
                                     measuredFrom(rowsOf(db(names[1])), from) > 0 &&
                                     measuredFrom(rowsOf(db(names[2])), from) > 0,
                                 60000);
        line.appendControl(QStringLiteral("normal"));
        for (int i = 0; i < 3; ++i) {
            const QList<Row> rows = rowsOf(db(names[i]));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            QCOMPARE(foreignValues(rows, i + 1), 0);
        }
        QCOMPARE(logger.terminate(), 0);
        QVERIFY(logger.lines().last().contains(QStringLiteral("SIGTERM received")));
    }

    // A meter whose answers come garbled half the time loses seconds (and
    // now and then its condition): said within a minute, with the causes. A meter
    // configured but never there is never called answering: its first line
    // says it has not answered yet.
    void lostSecondsAndAMeterNeverThere()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QVERIFY(line.command(QStringLiteral("@2 garbage 0.5")));
        HeadlessProcess logger;
        startLogger(logger, {QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                             QStringLiteral("steady=1"), QStringLiteral("--meter"), QStringLiteral("flaky=2"),
                             QStringLiteral("--meter"), QStringLiteral("gone=3")});
        QVERIFY2(logger.waitForLine(QStringLiteral("gone (slave 3): not answering (no answer yet)")),
                 qPrintable(logger.lines().join('\n')));
        QVERIFY2(logger.waitForLine(QStringLiteral("flaky (slave 2): values in "), 90000),
                 qPrintable(logger.lines().join('\n')));
        const QString said = logger.lines().filter(QStringLiteral("flaky (slave 2): values in ")).first();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("values in (\\d+) of 60 s: (\\d+) cycles failed \\((.*)\\)$"))
                .match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        QVERIFY(m.captured(1).toInt() < 60);
        int causes = 0;
        for (const QString& cause : m.captured(3).split(QStringLiteral(", ")))
            causes += cause.section(u' ', -1).toInt();
        QCOMPARE(causes, m.captured(2).toInt());
        QCOMPARE(logger.countLines(QStringLiteral("gone (slave 3): answering")), 0);
        QCOMPARE(logger.countLines(QStringLiteral("gone (slave 3): ")), 1);
        QCOMPARE(logger.countLines(QStringLiteral("steady (slave 1): values in")), 0);
        QCOMPARE(logger.terminate(), 0);
        // Every second of the one never there is a row without values.
        const QList<Row> rows = rowsOf(db(QStringLiteral("gone")));
        QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
        QCOMPARE(measuredFrom(rows, 1), 0);
    }

    // 32 meters configured at 9600, 3 of them on the line, the answers held
    // for their time on the wire: once the first round has tried every
    // meter, the three keep values in 99 % of their seconds over a minute,
    // the absent ones have a row without values every second, and the
    // journal gets one line for each absent meter and a few for the line.
    void manyMetersAbsent()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,16,32"), QStringLiteral("--wire"),
                           QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--fixed")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QStringList args{QStringLiteral("--device"), line.linkPath()};
        for (int k = 1; k <= 32; ++k)
            args << QStringLiteral("--meter") << QStringLiteral("p%1=%1").arg(k);
        HeadlessProcess logger;
        startLogger(logger, args);
        QVERIFY2(logger.waitForLine(QStringLiteral("29 meters not answering: each tried every "), 120000),
                 qPrintable(logger.lines().join('\n')));
        constexpr int kFirstRound = 10;
        QVERIFY(HeadlessProcess::waitForSamples(db(QStringLiteral("p1")), kFirstRound + 60, 60000));
        const QStringList said = logger.lines();
        QCOMPARE(logger.terminate(), 0);
        for (const int k : {1, 16, 32}) {
            const QList<Row> rows = rowsOf(db(QStringLiteral("p%1").arg(k)));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            int missing = 0;
            const int measured = measuredFrom(rows, kFirstRound + 1, &missing);
            QVERIFY2(
                measured >= 0.99 * (measured + missing),
                qPrintable(QStringLiteral("p%1: values in %2 of %3 s").arg(k).arg(measured).arg(measured + missing)));
            QCOMPARE(foreignValues(rows, k), 0);
        }
        for (const int k : {2, 15, 31}) {
            const QList<Row> rows = rowsOf(db(QStringLiteral("p%1").arg(k)));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            QVERIFY(rows.size() >= kFirstRound + 60);
            QCOMPARE(measuredFrom(rows, 1), 0);
        }
        QCOMPARE(said.filter(QStringLiteral("not answering (no answer yet)")).size(), 29);
        QCOMPARE(said.filter(QStringLiteral("): answering")).size(), 3);
        QVERIFY2(said.size() <= 29 + 12, qPrintable(said.join('\n')));
    }

    // A meter that stops answering: its alarms and inputs become unknown in
    // /api/meters, /metrics and its MQTT state (never the states from
    // before), and its seconds without values are counted there.
    void aSilentMetersStatesAreUnknown()
    {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorString()));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port(), QStringLiteral("plant/#")));
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        HeadlessProcess logger;
        startLogger(logger, {QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                             QStringLiteral("a=1"), QStringLiteral("--meter"), QStringLiteral("b=2"),
                             QStringLiteral("--http"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--mqtt"),
                             QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.port())});
        QVERIFY2(logger.waitForLine(QStringLiteral("b (slave 2): answering")), qPrintable(logger.lines().join('\n')));
        const int port = listeningPort(logger);
        QVERIFY(port > 0);
        const auto meterB = [port] {
            return QJsonDocument::fromJson(httpGet(port, "/api/meters").body)
                .object()
                .value(QStringLiteral("meters"))
                .toArray()
                .at(1)
                .toObject();
        };
        const auto stateB = [&sub] {
            const QList<QByteArray> states = sub.payloads(QStringLiteral("plant/b/state"));
            return states.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(states.last()).object();
        };
        QTRY_VERIFY_WITH_TIMEOUT(meterB().value(QStringLiteral("alarms")).isArray(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(stateB().value(QStringLiteral("alarm1")).isBool(), 10000);

        line.appendControl(QStringLiteral("@2 silent"));
        QVERIFY2(logger.waitForLine(QStringLiteral("b (slave 2): not answering")),
                 qPrintable(logger.lines().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(meterB().value(QStringLiteral("seconds_without_values")).toInt() >= 2, 10000);
        const QJsonObject b = meterB();
        QCOMPARE(b.value(QStringLiteral("condition")).toString(), QStringLiteral("not-answering"));
        QVERIFY(b.value(QStringLiteral("alarms")).isNull());
        QVERIFY(b.value(QStringLiteral("inputs")).isNull());
        const QByteArray metrics = httpGet(port, "/metrics").body;
        QVERIFY2(metrics.contains("vx7310_alarm{meter=\"a\""), metrics.constData());
        QVERIFY2(!metrics.contains("vx7310_alarm{meter=\"b\""), metrics.constData());
        QVERIFY2(!metrics.contains("vx7310_input_closed{meter=\"b\""), metrics.constData());
        QVERIFY2(metrics.contains("vx7310_seconds_without_values_total{meter=\"b\""), metrics.constData());
        QTRY_VERIFY_WITH_TIMEOUT(stateB().value(QStringLiteral("seconds_without_values")).toInt() >= 2, 10000);
        const QJsonObject state = stateB();
        QCOMPARE(state.value(QStringLiteral("link")).toString(), QStringLiteral("not-answering"));
        for (const char* key : {"alarm1", "alarm2", "input1", "input2"})
            QVERIFY2(state.value(QLatin1String(key)).isNull(), key);
        QCOMPARE(logger.terminate(), 0);
    }

    // The adapter pulled out and put back: one line each way, the samples
    // meanwhile without values, then each meter's own values again.
    void theLineLostAndBack()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        HeadlessProcess logger;
        startLogger(logger, {QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                             QStringLiteral("p=1"), QStringLiteral("--meter"), QStringLiteral("q=2")});
        QVERIFY2(logger.waitForLine(QStringLiteral("q (slave 2): answering")), qPrintable(logger.lines().join('\n')));
        line.stop();
        QVERIFY2(logger.waitForLine(QStringLiteral(": lost")), qPrintable(logger.lines().join('\n')));
        const int during = lastIdOf(db(QStringLiteral("p")));
        QVERIFY(HeadlessProcess::waitForSamples(db(QStringLiteral("p")), during + 3));
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QVERIFY2(logger.waitForLine(QStringLiteral(": back"), 15000), qPrintable(logger.lines().join('\n')));
        const int back = lastIdOf(db(QStringLiteral("q")));
        QVERIFY(HeadlessProcess::waitForSamples(db(QStringLiteral("q")), back + 3));
        for (const auto& [name, slave] : {std::pair{QStringLiteral("p"), 1}, std::pair{QStringLiteral("q"), 2}}) {
            const QList<Row> rows = rowsOf(db(name));
            QVERIFY2(holeIn(rows).isEmpty(), qPrintable(holeIn(rows)));
            QCOMPARE(foreignValues(rows, slave), 0);
            int gap = 0;
            for (const Row& r : rows)
                gap += (r.id > during && r.id <= during + 2 && std::isnan(r.voltage)) ? 1 : 0;
            QCOMPARE(gap, 2);
            QVERIFY(!std::isnan(rows.last().voltage));
        }
        QCOMPARE(logger.countLines(QStringLiteral(": lost")), 1);
        QCOMPARE(logger.countLines(QStringLiteral(": back")), 1);
        QCOMPARE(logger.terminate(), 0);
    }

    // Why a meter is not answering, as the journal says it: an exception with
    // its code and meaning, an answer to another function as a wrong answer.
    void causesOfSilenceNamed()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        HeadlessProcess logger;
        startLogger(logger, {QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                             QStringLiteral("p=1"), QStringLiteral("--meter"), QStringLiteral("q=2")});
        QVERIFY2(logger.waitForLine(QStringLiteral("q (slave 2): answering")), qPrintable(logger.lines().join('\n')));
        const std::pair<QString, QString> causes[] = {
            {QStringLiteral("@2 exception 1 2"), QStringLiteral("exception 2: illegal data address")},
            {QStringLiteral("@2 wrongfunction"), QStringLiteral("wrong function in answer")},
            {QStringLiteral("@2 silent"), QStringLiteral("no answer")},
        };
        int back = 0;
        for (const auto& [fault, cause] : causes) {
            line.appendControl(fault);
            QVERIFY2(logger.waitForLine(QStringLiteral("q (slave 2): not answering (%1)").arg(cause), 15000),
                     qPrintable(logger.lines().join('\n')));
            line.appendControl(QStringLiteral("@2 normal"));
            ++back;
            QTRY_COMPARE_WITH_TIMEOUT(logger.countLines(QStringLiteral("q (slave 2): answering again")), back, 15000);
        }
        QCOMPARE(logger.countLines(QStringLiteral("p (slave 1): not answering")), 0);
        QCOMPARE(logger.terminate(), 0);
    }

    // Another program logs one meter's file, or holds the line: the whole
    // line is not started, with one line, exit 3, and no file of it made.
    void heldFilesAndLines()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QTemporaryDir here;
        const QString b = here.filePath(QStringLiteral("meter-tty/b.db"));
        QVERIFY(QDir(here.path()).mkpath(QStringLiteral("meter-tty")));
        LoggerLock other(b);
        QVERIFY(other.held());
        HeadlessProcess refused;
        refused.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("x.db")));
        refused.start({QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"), QStringLiteral("a=1"),
                       QStringLiteral("--meter"), QStringLiteral("b=2")});
        QCOMPARE(refused.waitForExit(), 3);
        QCOMPARE(refused.lines().size(), 1);
        QVERIFY2(refused.lines().first().contains(QStringLiteral("(meter b) is being logged by another program")),
                 qPrintable(refused.lines().first()));
        other.release();

        HeadlessProcess first;
        first.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("x.db")));
        first.start({QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"), QStringLiteral("a=1")});
        QVERIFY2(first.waitForLine(QStringLiteral("a (slave 1): answering")), qPrintable(first.lines().join('\n')));
        QTemporaryDir elsewhere;
        HeadlessProcess second;
        second.setEnvironment(QStringLiteral("VX7310_DATABASE"), elsewhere.filePath(QStringLiteral("x.db")));
        second.start({QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"), QStringLiteral("b=2")});
        QCOMPARE(second.waitForExit(), 3);
        QCOMPARE(second.lines().size(), 1);
        QVERIFY2(second.lines().first().contains(QStringLiteral("is in use by another program (process ")),
                 qPrintable(second.lines().first()));
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("meter-tty/b.db"))));
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("meter-tty/b.db.lock"))));
        QCOMPARE(first.terminate(), 0);
    }

    // Each meter's samples and state on its own topics, one status for the process.
    void topicsPerMeter()
    {
        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorString()));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port(), QStringLiteral("plant/#")));
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QTemporaryDir here;
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("x.db")));
        logger.start({QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"), QStringLiteral("a=1"),
                      QStringLiteral("--meter"), QStringLiteral("b=2"), QStringLiteral("--mqtt"),
                      QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.port())});
        const auto voltages = [&sub](const QString& topic) {
            QList<double> v;
            for (const QByteArray& p : sub.payloads(topic))
                v << QJsonDocument::fromJson(p).object().value(QStringLiteral("voltage")).toDouble();
            return v;
        };
        QTRY_VERIFY_WITH_TIMEOUT(voltages(QStringLiteral("plant/a/sample")).size() >= 3 &&
                                     voltages(QStringLiteral("plant/b/sample")).size() >= 3,
                                 20000);
        for (double v : voltages(QStringLiteral("plant/a/sample")))
            QCOMPARE(slaveOfVoltage(v), 1);
        for (double v : voltages(QStringLiteral("plant/b/sample")))
            QCOMPARE(slaveOfVoltage(v), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloads(QStringLiteral("plant/b/state")).isEmpty(), 10000);
        const QJsonObject state =
            QJsonDocument::fromJson(sub.payloads(QStringLiteral("plant/b/state")).last()).object();
        QCOMPARE(state.value(QStringLiteral("slave")).toInt(), 2);
        QVERIFY(state.contains(QStringLiteral("requests")));
        QVERIFY(state.contains(QStringLiteral("failures")));
        QVERIFY(sub.payloads(QStringLiteral("plant/sample")).isEmpty());
        QVERIFY(sub.payloads(QStringLiteral("plant/status")).contains("online"));
        QVERIFY2(logger.isRunning(), qPrintable(logger.lines().join('\n')));
        QCOMPARE(logger.terminate(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloads(QStringLiteral("plant/status")).last(), QByteArray("offline"), 5000);
    }

    // Databases at the default of versions before lines had names (NAME.db
    // in the data folder) go on being logged, with their archive beside them,
    // and one line says so; another line with meters of the same names gets
    // its own folder, never the first line's history.
    void formerDefaultDatabasesKept()
    {
        MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir here;
        const auto writeLine = [&](const QString& name, const QString& device, bool written) {
            QByteArray text = "[line]\ndevice = " + device.toUtf8() + "\n";
            for (const char* m : {"a", "b"}) {
                text += QByteArray("[meter ") + m + "]\nslave = " + (m[0] == 'a' ? "1" : "2") + "\n";
                if (written)
                    text += "database = " + here.filePath(QLatin1String(m) + QStringLiteral(".db")).toUtf8() + "\n";
            }
            const QString path = here.filePath(name + QStringLiteral(".conf"));
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() ? path
                                                                                                      : QString();
        };
        const auto run = [&](HeadlessProcess& logger, const QString& conf) {
            logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("x.db")));
            logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), here.path()); // the lines' shares, of this test
            logger.start({QStringLiteral("--config"), conf});
        };
        const QString a = here.filePath(QStringLiteral("a.db"));
        // What an earlier version made: the files at NAME.db.
        {
            HeadlessProcess before;
            run(before, writeLine(QStringLiteral("line1"), meter.linkPath(), true));
            QVERIFY(HeadlessProcess::waitForSamples(a, 2));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(here.filePath(QStringLiteral("a.archive.db"))), 15000);
            QCOMPARE(before.terminate(), 0);
        }
        const int last = HeadlessProcess::lastId(a);
        HeadlessProcess line1;
        run(line1, writeLine(QStringLiteral("line1"), meter.linkPath(), false));
        const QString kept =
            QStringLiteral("databases kept where they are (before lines had names): a in %1, b in %2; "
                           "a new meter's is %3")
                .arg(a, here.filePath(QStringLiteral("b.db")), here.filePath(QStringLiteral("line1/NAME.db")));
        QVERIFY2(line1.waitForLine(kept), qPrintable(line1.lines().join(u'\n')));
        QTRY_VERIFY_WITH_TIMEOUT(HeadlessProcess::lastId(a) >= last + 2, 15000);
        QCOMPARE(line1.countLines(QStringLiteral("databases kept")), 1);

        MeterProcess other({QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        HeadlessProcess line2;
        run(line2, writeLine(QStringLiteral("line2"), other.linkPath(), false));
        QVERIFY(HeadlessProcess::waitForSamples(here.filePath(QStringLiteral("line2/a.db")), 2));
        QCOMPARE(line2.countLines(QStringLiteral("databases kept")), 0);
        QVERIFY2(line1.isRunning() && line2.isRunning(), qPrintable(line2.lines().join(u'\n')));
        QCOMPARE(line2.terminate(), 0);
        QCOMPARE(line1.terminate(), 0);
        QVERIFY(!QFile::exists(here.filePath(QStringLiteral("line1/a.db"))));
        QVERIFY(!QFile::exists(here.filePath(QStringLiteral("line1/a.archive.db"))));
    }

    // MQTT (with TLS) and HTTP come from modules that a run loads only when
    // it uses them; without them a run says so and logs on.
    void modulesOnlyWhenUsed()
    {
        MeterProcess line({QStringLiteral("--slaves"), QStringLiteral("1")});
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        QTemporaryDir here;
        const QStringList meter{QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"),
                                QStringLiteral("a=1")};
        const auto mapped = [](qint64 pid) {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
            return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
        };
        {
            HeadlessProcess plain;
            plain.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("plain.db")));
            plain.start(meter);
            QVERIFY(HeadlessProcess::waitForSamples(here.filePath(QStringLiteral("meter-tty/a.db")), 2));
            const QString maps = mapped(plain.pid());
            for (const char* library :
                 {"libmosquitto", "libssl", "libcrypto", "libmicrohttpd", "libgnutls", "vx7310-mqtt", "vx7310-http"})
                QVERIFY2(!maps.contains(QLatin1String(library)), library);
            QCOMPARE(plain.terminate(), 0);
        }

        // The logger's program alone in a folder, without its modules.
        QVERIFY(QDir(here.path()).mkpath(QStringLiteral("alone")));
        const QString alone = here.filePath(QStringLiteral("alone/vx7310-logger"));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/vx7310-logger"), alone));
        HeadlessProcess web;
        web.setProgram(alone);
        web.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("web.db")));
        web.start(meter + QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        QCOMPARE(web.waitForExit(), 2);
        QVERIFY2(web.countLines(QStringLiteral("HTTP support cannot be loaded: vx7310-http.so is found neither in ")) ==
                     1,
                 qPrintable(web.lines().join('\n')));
        // A module that is no regular file, or that others may change, is not run.
        const QString module = here.filePath(QStringLiteral("alone/vx7310-http.so"));
        QCOMPARE(::mkfifo(QFile::encodeName(module).constData(), 0644), 0);
        web.start(meter + QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        QCOMPARE(web.waitForExit(), 2); // at once: the FIFO is never opened
        QCOMPARE(web.countLines(module + QStringLiteral(" is not a regular file")), 1);
        QVERIFY(QFile::remove(module));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/vx7310-http.so"), module));
        QVERIFY(::chmod(QFile::encodeName(module).constData(), 0666) == 0);
        web.start(meter + QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        QCOMPARE(web.waitForExit(), 2);
        QCOMPARE(web.countLines(module + QStringLiteral(" may be changed by other users; not loaded")), 1);

        MqttBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorString()));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port(), QStringLiteral("plant/#")));
        HeadlessProcess publishing;
        publishing.setProgram(alone);
        publishing.setEnvironment(QStringLiteral("VX7310_DATABASE"), here.filePath(QStringLiteral("mqtt.db")));
        const QString db = here.filePath(QStringLiteral("meter-tty/b.db"));
        publishing.start({QStringLiteral("--device"), line.linkPath(), QStringLiteral("--meter"), QStringLiteral("b=1"),
                          QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.port())});
        QVERIFY2(publishing.waitForLine(QStringLiteral("MQTT support cannot be loaded")),
                 qPrintable(publishing.lines().join('\n')));
        QVERIFY(HeadlessProcess::waitForSamples(db, 3));
        QVERIFY(publishing.isRunning());
        QVERIFY(sub.payloads(QStringLiteral("plant/b/sample")).isEmpty());
        QCOMPARE(publishing.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLineLogger)
#include "test_line_logger.moc"
