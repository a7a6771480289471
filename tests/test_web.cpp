// SPDX-License-Identifier: MIT
// The headless line logger's HTTP server: its address and request rules,
// /metrics (checked by promtool and scraped by a real Prometheus), the API
// against the export, its refusals, hostile clients while the logger keeps
// its second, and the page in headless Chromium.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/numtext.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/http_client.h"
#include "fixtures/meter_process.h"
#include "headless/headless_options.h"
#include "web/listen_address.h"
#include "web/other_lines.h"
#include "web/port_holder.h"
#include "web/sample_request.h"
#include "web/web_texts.h"

namespace {

// A time zone other than the machine's usual one: the logger, the export and
// the browser all run in it.
const QString kZone = QStringLiteral("Asia/Shanghai");

// promtool's verdict on a metrics text: empty when it finds nothing.
QString promtoolFaults(const QByteArray& text)
{
    QProcess p;
    p.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!p.waitForStarted(10000))
        return QStringLiteral("promtool did not start");
    p.write(text);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(said);
    return said;
}

// The value of a metric's sample line with these labels, or NaN when absent.
double metric(const QByteArray& text, const QByteArray& nameAndLabels)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(nameAndLabels + ' '))
            return line.mid(nameAndLabels.size() + 1).toDouble();
    return std::nan("");
}

// A stored sample's moment, as whole seconds.
qint64 sampleSecond(const QVariantList& row)
{
    return qint64(std::llround((row.value(1).toDouble() + row.value(2).toDouble()) * 86400.0));
}

MeterView viewOf(const QString& name, int slave)
{
    MeterView v;
    v.name = name;
    v.slave = slave;
    v.line = QStringLiteral("/dev/ttyUSB0");
    v.condition = MeterView::Condition::Answering;
    v.requests = 40;
    v.failures = 2;
    v.samplesStored = 10;
    MeterView::Sample s;
    s.id = 7;
    s.date = dateSerial(QDate(2026, 12, 24));
    s.time = dayFraction(QTime(18, 0, 5));
    s.measured = true;
    s.values = {221.5f, 5.25f, 1160.0f, 1234.5f, 678.25f, 12.0f, 4.0f, 3.0f};
    v.newest = s;
    v.alarms = std::array<bool, 2>{true, false};
    v.inputs = std::array<bool, 2>{false, true};
    v.input201 = 7310;
    v.holding1021 = 1;
    v.frequency = 50.0f;
    return v;
}

} // namespace

class TestWeb : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QTemporaryDir run_; // the loggers' runtime folder (their LINE.json), of this test alone
    std::unique_ptr<MeterProcess> meter_;
    HeadlessProcess logger_;
    int port_ = 0;
    // The line is named after its device (the meter's link meter-tty): its files are in that folder.
    QString databaseA() const { return dir_.filePath(QStringLiteral("meter-tty/a.db")); }

private slots:
    void initTestCase()
    {
        meter_ = std::make_unique<MeterProcess>(QStringList{QStringLiteral("--slaves"), QStringLiteral("1,2")});
        QVERIFY2(meter_->start(), qPrintable(meter_->errorString()));
        logger_.startThroughShell(QStringLiteral("exec env TZ=%1 VX7310_DATABASE='%2' XDG_RUNTIME_DIR='%3'")
                                      .arg(kZone, dir_.filePath(QStringLiteral("line.db")), run_.path()),
                                  {QStringLiteral("--device"), meter_->linkPath(), QStringLiteral("--meter"),
                                   QStringLiteral("a=1"), QStringLiteral("--meter"), QStringLiteral("b=2"),
                                   QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        QVERIFY2(logger_.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:")),
                 qPrintable(logger_.lines().join(u'\n')));
        static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        for (const QString& line : logger_.lines())
            if (const auto m = where.match(line); m.hasMatch())
                port_ = m.captured(1).toInt();
        QVERIFY(port_ > 0);
        QVERIFY(HeadlessProcess::waitForSamples(databaseA(), 3));
    }

    void cleanupTestCase()
    {
        if (logger_.isRunning())
            QVERIFY2(logger_.terminate() == 0, qPrintable(logger_.lines().join(u'\n')));
    }

    // A port that cannot be had stops the logger with one line and exit code
    // 2, naming who listens there: one of our loggers by its line (the base
    // name of its configuration file), any other program by its name.
    void portInUse_data()
    {
        QTest::addColumn<QString>("holder"); // the fixture's logger, a line's logger, this test
        QTest::newRow("our logger") << "logger";
        QTest::newRow("our logger of a line") << "line1";
        QTest::newRow("another program") << "test";
    }
    void portInUse()
    {
        QFETCH(QString, holder);
        MeterProcess other({QStringLiteral("--slaves"), QStringLiteral("5")});
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QTemporaryDir folder;
        int port = port_;
        QString who = QStringLiteral("vx7310-logger, pid %1").arg(logger_.pid());
        HeadlessProcess line;
        int taken = -1;
        if (holder == QLatin1String("line1")) {
            const QString config = folder.filePath(QStringLiteral("line1.conf"));
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("[line]\ndevice = %1\n[meter e]\nslave = 5\n[http]\nlisten = 127.0.0.1:0\n")
                        .arg(other.linkPath())
                        .toUtf8());
            f.close();
            line.setEnvironment(QStringLiteral("VX7310_DATABASE"), folder.filePath(QStringLiteral("line1.db")));
            line.start({QStringLiteral("--config"), config});
            QVERIFY2(line.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:")),
                     qPrintable(line.lines().join(u'\n')));
            static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
            for (const QString& l : line.lines())
                if (const auto m = where.match(l); m.hasMatch())
                    port = m.captured(1).toInt();
            who = QStringLiteral("vx7310-logger line1, pid %1").arg(line.pid());
        } else if (holder == QLatin1String("test")) {
            taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof a;
            QVERIFY(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(taken, 1) == 0 &&
                    ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length) == 0);
            port = ntohs(a.sin_port);
            who = QStringLiteral("%1, pid %2").arg(QCoreApplication::applicationName().left(15)).arg(::getpid());
        }
        HeadlessProcess second;
        second.startThroughShell(
            QStringLiteral("exec env VX7310_DATABASE='%1'").arg(folder.filePath(QStringLiteral("line.db"))),
            {QStringLiteral("--device"), folder.filePath(QStringLiteral("ttyUSB9")), QStringLiteral("--meter"),
             QStringLiteral("d=4"), QStringLiteral("--http"), QString::number(port)});
        QCOMPARE(second.waitForExit(), 2);
        if (taken >= 0)
            ::close(taken);
        const QString expected =
            QStringLiteral("vx7310: cannot serve HTTP on 127.0.0.1:%1: in use by %2; not started").arg(port).arg(who);
        QVERIFY2(second.countLines(expected) == 1,
                 qPrintable(expected + QStringLiteral("\nsaid:\n") + second.lines().join(u'\n')));
        if (line.isRunning())
            QCOMPARE(line.terminate(), 0);
    }

    // The sockets that listen on a port, as /proc/net/tcp and tcp6 list them.
    void listeningSockets_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<qulonglong>>("inodes");
        const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                "timeout inode\n";
        const QByteArray v4 =
            head + "   0: 0100007F:2456 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 51234 1 "
                   "0000000000000000 100 0 0 10 0\n"
                   "   1: 00000000:2456 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 51240 1 "
                   "0000000000000000 100 0 0 10 0\n"
                   "   2: 0100007F:2456 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 51299 1 "
                   "0000000000000000 20 4 30 10 -1\n"
                   "   3: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 40001 1 "
                   "0000000000000000 100 0 0 10 0\n";
        const QByteArray v6 =
            head + "   0: 00000000000000000000000001000000:2456 00000000000000000000000000000000:0000 0A "
                   "00000000:00000000 00:00000000 00000000   107        0 70007 1 0000000000000000 100 0 0 10 0\n";
        QTest::newRow("loopback and every address, not a connection")
            << v4 << 0x2456 << QList<qulonglong>{51234, 51240};
        QTest::newRow("another port") << v4 << 80 << QList<qulonglong>{40001};
        QTest::newRow("nobody") << v4 << 9311 << QList<qulonglong>{};
        QTest::newRow("IPv6") << v6 << 0x2456 << QList<qulonglong>{70007};
        QTest::newRow("empty") << QByteArray() << 0x2456 << QList<qulonglong>{};
    }
    void listeningSockets()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, port);
        QFETCH(QList<qulonglong>, inodes);
        QList<qulonglong> found;
        for (const uint64_t inode : listeningInodesIn(table, port))
            found << qulonglong(inode);
        QCOMPARE(found, inodes);
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("bound"); // empty: refused
        QTest::newRow("port: loopback") << "9100"
                                        << "127.0.0.1:9100";
        QTest::newRow(":port: loopback") << ":9100"
                                         << "127.0.0.1:9100";
        QTest::newRow("localhost") << "localhost:80"
                                   << "127.0.0.1:80";
        QTest::newRow("every interface") << "0.0.0.0:9100"
                                         << "0.0.0.0:9100";
        QTest::newRow("an address") << "192.168.1.20:8080"
                                    << "192.168.1.20:8080";
        QTest::newRow("IPv6 in brackets") << "[::]:9100"
                                          << "[::]:9100";
        QTest::newRow("IPv6 loopback") << "[::1]:9100"
                                       << "[::1]:9100";
        QTest::newRow("port 0: the system's choice") << "0"
                                                     << "127.0.0.1:0";
        QTest::newRow("host name") << "panel.example:80"
                                   << "";
        QTest::newRow("IPv6 without brackets") << "::1:80"
                                               << "";
        QTest::newRow("IPv4 in brackets") << "[10.0.0.1]:80"
                                          << "";
        QTest::newRow("port too large") << "70000"
                                        << "";
        QTest::newRow("no port") << "127.0.0.1:"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("words") << "http"
                               << "";
    }
    void listenAddresses()
    {
        QFETCH(QString, given);
        QFETCH(QString, bound);
        QString fault;
        const auto a = parseListenAddress(given, &fault);
        if (bound.isEmpty()) {
            QVERIFY(!a);
            QVERIFY(!fault.isEmpty());
        } else {
            QVERIFY2(a, qPrintable(fault));
            QCOMPARE(a->text(), bound);
        }
    }

    // --http and [http] listen reach the options, checked; the one-meter
    // form has no board for the server to read and says so.
    void httpOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("config"); // file text, or empty
        QTest::addColumn<QString>("listen"); // empty: refused, with `fault` in the message
        QTest::addColumn<QString>("fault");
        const QStringList line{"--headless", "--device", "/dev/ttyUSB0", "--meter", "a=1"};
        QTest::newRow("--http") << line + QStringList{"--http", "9100"} << ""
                                << "9100"
                                << "";
        QTest::newRow("[http] listen")
            << QStringList{"--headless"}
            << "[line]\ndevice = ttyUSB0\n[meter a]\nslave = 1\n[http]\nlisten = 0.0.0.0:9100\n"
            << "0.0.0.0:9100"
            << "";
        QTest::newRow("--http over the file")
            << QStringList{"--headless", "--http", ":9200"}
            << "[line]\ndevice = ttyUSB0\n[meter a]\nslave = 1\n[http]\nlisten = 9100\n"
            << ":9200"
            << "";
        QTest::newRow("bad --http") << line + QStringList{"--http", "panel:80"} << ""
                                    << ""
                                    << "bad --http 'panel:80': not an IP address";
        QTest::newRow("bad listen") << QStringList{"--headless"}
                                    << "[line]\ndevice = ttyUSB0\n[meter a]\nslave = 1\n[http]\nlisten = 99999\n"
                                    << ""
                                    << ":6: [http] listen: '99999': the port is not a number";
        QTest::newRow("unknown key") << QStringList{"--headless"}
                                     << "[line]\ndevice = ttyUSB0\n[meter a]\nslave = 1\n[http]\nport = 80\n"
                                     << ""
                                     << ":6: [http] port: unknown key";
        QTest::newRow("one-meter form") << QStringList{"--headless", "--device", "/dev/ttyUSB0", "--http", "9100"} << ""
                                        << "9100"
                                        << "";
    }
    void httpOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, config);
        QFETCH(QString, listen);
        QFETCH(QString, fault);
        QTemporaryDir folder;
        if (!config.isEmpty()) {
            QFile f(folder.filePath(QStringLiteral("line.conf")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(config.toUtf8());
            f.close();
            arguments << QStringLiteral("--config") << f.fileName();
        }
        const HeadlessParse p = parseHeadlessCommandLine(QStringList{QStringLiteral("vx7310")} + arguments,
                                                         folder.filePath(QStringLiteral("Redarur.db")));
        if (listen.isEmpty()) {
            QCOMPARE(p.outcome, HeadlessParse::ExitError);
            QVERIFY2(p.message.contains(fault), qPrintable(p.message));
        } else {
            QVERIFY2(p.outcome == HeadlessParse::Run, qPrintable(p.message));
            QCOMPARE(p.options.http.listen, listen);
        }
    }

    void sampleRequests_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("meter");
        QTest::addColumn<QString>("message");
        QTest::newRow("meter alone") << "meter=b" << 200 << 1 << "";
        QTest::newRow("names without case") << "meter=B" << 200 << 1 << "";
        QTest::newRow("a range") << "meter=a&from=2026-12-24 18:00:00&to=2026-12-24T19:00:00" << 200 << 0 << "";
        QTest::newRow("unknown meter") << "meter=c" << 404 << 0 << "no such meter";
        QTest::newRow("no meter") << "from=2026-12-24 18:00:00" << 400 << 0 << "meter=NAME missing";
        QTest::newRow("empty meter") << "meter=" << 400 << 0 << "meter=NAME missing";
        QTest::newRow("meter twice") << "meter=a&meter=b" << 400 << 0 << "meter given more than once";
        QTest::newRow("bad from") << "meter=a&from=yesterday" << 400 << 0 << "from: not a moment";
        QTest::newRow("bad to") << "meter=a&to=2026-13-01 00:00:00" << 400 << 0 << "to: not a moment";
        QTest::newRow("from after to") << "meter=a&from=2026-12-24 19:00:00&to=2026-12-24 18:00:00" << 400 << 0
                                       << "from is after to";
        QTest::newRow("from equal to to: that second")
            << "meter=a&from=2026-12-24 18:00:00&to=2026-12-24 18:00:00" << 200 << 0 << "";
        QTest::newRow("unknown parameter") << "meter=a&format=xml" << 400 << 0 << "unknown parameter";
        QTest::newRow("bad parameters before an unknown meter") << "meter=zz&from=x" << 400 << 0 << "from:";
    }
    void sampleRequests()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(int, meter);
        QFETCH(QString, message);
        std::vector<std::pair<QString, QString>> arguments;
        for (const QString& pair : query.split(u'&')) {
            const qsizetype equals = pair.indexOf(u'=');
            arguments.emplace_back(pair.left(equals), pair.mid(equals + 1));
        }
        const SampleRequest r = parseSampleRequest(arguments, {QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(r.status, status);
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
        if (status == 200)
            QCOMPARE(int(r.meter), meter);
        // A refusal never repeats what the client sent.
        QVERIFY(!r.message.contains(QLatin1String("yesterday")) && !r.message.contains(QLatin1String("zz")));
    }

    void acceptHeaders()
    {
        QVERIFY(acceptsJson(QStringLiteral("application/json")));
        QVERIFY(acceptsJson(QStringLiteral("text/csv;q=0.5, Application/JSON;q=0.9")));
        QVERIFY(!acceptsJson(QStringLiteral("application/json;q=0")));
        QVERIFY(!acceptsJson(QStringLiteral("*/*")));
        QVERIFY(!acceptsJson(QStringLiteral("text/html,application/xhtml+xml")));
    }

    // What the newest sample does not hold has no sample line, never a 0;
    // what was never read (alarms, inputs, the condition) neither.
    void metricsHoldOnlyWhatWasMeasured()
    {
        MeterView read = viewOf(QStringLiteral("incomer"), 1);
        read.line = QStringLiteral("tcp://gw\"1\\");
        read.mqttBacklog = 3;
        MeterView empty = viewOf(QStringLiteral("feeder"), 2);
        empty.newest->measured = false;
        empty.newest->values.fill(std::numeric_limits<float>::quiet_NaN());
        empty.frequency.reset();
        MeterView partly = viewOf(QStringLiteral("pump"), 3);
        partly.newest->values[1] = std::numeric_limits<float>::quiet_NaN();
        MeterView fresh;
        fresh.name = QStringLiteral("spare");
        fresh.slave = 4;
        fresh.line = QStringLiteral("/dev/ttyUSB0");
        const QByteArray text = metricsText({read, empty, partly, fresh}, QStringLiteral("0.1.0"));

        const QByteArray incomer = R"(meter="incomer",slave="1",line="tcp://gw\"1\\")";
        QCOMPARE(metric(text, "vx7310_voltage_volts{" + incomer + '}'), 221.5);
        QCOMPARE(metric(text, "vx7310_energy1_kilowatthours{" + incomer + '}'), 1234.5);
        QCOMPARE(metric(text, "vx7310_transmitter_output_amperes{" + incomer + ",output=\"1\"}"), 0.012);
        QCOMPARE(metric(text, "vx7310_alarm{" + incomer + ",alarm=\"1\"}"), 1.0);
        QCOMPARE(metric(text, "vx7310_input_closed{" + incomer + ",input=\"2\"}"), 1.0);
        QCOMPARE(metric(text, "vx7310_meter_up{" + incomer + '}'), 1.0);
        QCOMPARE(metric(text, "vx7310_requests_total{" + incomer + '}'), 40.0);
        QCOMPARE(metric(text, "vx7310_request_failures_total{" + incomer + '}'), 2.0);
        QCOMPARE(metric(text, "vx7310_mqtt_backlog_samples{" + incomer + '}'), 3.0);
        QCOMPARE(metric(text, "vx7310_frequency_hertz{" + incomer + '}'), 50.0);
        QCOMPARE(metric(text, "vx7310_meter_info{" + incomer + R"(,model="7310",input_201="7310",holding_1021="1"})"),
                 1.0);
        QCOMPARE(metric(text, "vx7310_sample_timestamp_seconds{" + incomer + '}'),
                 double(QDateTime(QDate(2026, 12, 24), QTime(18, 0, 5)).toSecsSinceEpoch()));
        QCOMPARE(metric(text, "vx7310_build_info{version=\"0.1.0\"}"), 1.0);

        for (const QByteArray name : {"vx7310_voltage_volts", "vx7310_current_amperes", "vx7310_power_watts",
                                      "vx7310_energy1_kilowatthours", "vx7310_energy2_kilowatthours"}) {
            QVERIFY2(!text.contains(name + "{meter=\"feeder\""), name.constData());
            QVERIFY2(!text.contains(name + "{meter=\"spare\""), name.constData());
        }
        QVERIFY(!text.contains("vx7310_transmitter_output_amperes{meter=\"feeder\""));
        QVERIFY(!text.contains("vx7310_frequency_hertz{meter=\"feeder\""));
        QCOMPARE(metric(text, R"(vx7310_sample_measured{meter="feeder",slave="2",line="/dev/ttyUSB0"})"), 0.0);
        const QByteArray pump = R"(meter="pump",slave="3",line="/dev/ttyUSB0")";
        QVERIFY(std::isnan(metric(text, "vx7310_current_amperes{" + pump + '}')));
        QCOMPARE(metric(text, "vx7310_voltage_volts{" + pump + '}'), 221.5);
        // Never asked, never read: no condition, no alarms, no inputs, no backlog.
        for (const QByteArray name :
             {"vx7310_meter_up", "vx7310_alarm", "vx7310_input_closed", "vx7310_mqtt_backlog_samples",
              "vx7310_sample_timestamp_seconds", "vx7310_meter_info", "vx7310_frequency_hertz"})
            QVERIFY2(!text.contains(name + "{meter=\"spare\""), name.constData());
        QCOMPARE(metric(text, R"(vx7310_requests_total{meter="spare",slave="4",line="/dev/ttyUSB0"})"), 0.0);
        QCOMPARE(promtoolFaults(text), QString());
    }

    // JSON rows hold the export's texts: an empty field is null, an infinity a string.
    void jsonRowsFromTheExportsLine()
    {
        QByteArray json;
        appendSampleJson(&json, "2026-12-24T18:00:05,7,221.5,,1160,Infinity,-Infinity,12,4,3\r\n");
        // The time with its offset from UTC, as MQTT's messages carry it.
        const QByteArray moment = isoMoment(QDateTime(QDate(2026, 12, 24), QTime(18, 0, 5)));
        QVERIFY(moment.startsWith("2026-12-24T18:00:05+") || moment.startsWith("2026-12-24T18:00:05-"));
        QCOMPARE(json, QByteArray(
                           R"({"time":")" + moment +
                           R"(","id":7,"voltage":221.5,"current":null,"power":1160,)"
                           R"("energy1":"Infinity","energy2":"-Infinity","output1":12,"output2":4,"energy_count":3})"));
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        json.clear();
        appendSampleJson(&json, ",9,,,,,,,,\r\n"); // a moment that is no date
        QVERIFY(json.startsWith(R"({"time":null,"id":9,"voltage":null,)"));
    }

    void liveMetrics()
    {
        const HttpReply r = httpGet(port_, "/metrics");
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").startsWith("text/plain; version=0.0.4"));
        const QByteArray a = "{meter=\"a\",slave=\"1\",line=\"" + meter_->linkPath().toUtf8() + "\"}";
        const QByteArray b = "{meter=\"b\",slave=\"2\",line=\"" + meter_->linkPath().toUtf8() + "\"}";
        const double va = metric(r.body, "vx7310_voltage_volts" + a);
        const double vb = metric(r.body, "vx7310_voltage_volts" + b);
        QVERIFY2(va > 220.5 && va < 221.5, r.body.constData());
        QVERIFY2(vb > 221.5 && vb < 222.5, r.body.constData());
        QCOMPARE(metric(r.body, "vx7310_meter_up" + a), 1.0);
        QVERIFY(metric(r.body, "vx7310_samples_stored_total" + a) >= 3);
        QCOMPARE(promtoolFaults(r.body), QString());
        // HEAD: the same head, no body.
        const HttpReply head = httpGet(port_, "/metrics", {}, "HEAD");
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
    }

    void apiMeters()
    {
        const HttpReply r = httpGet(port_, "/api/meters");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.body, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonArray meters = o.value(QLatin1String("meters")).toArray();
        QCOMPARE(meters.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject m = meters[i].toObject();
            QCOMPARE(m.value(QLatin1String("name")).toString(), i == 0 ? QStringLiteral("a") : QStringLiteral("b"));
            QCOMPARE(m.value(QLatin1String("slave")).toInt(), i + 1);
            QCOMPARE(m.value(QLatin1String("condition")).toString(), QStringLiteral("answering"));
            const QJsonObject s = m.value(QLatin1String("sample")).toObject();
            QVERIFY(s.value(QLatin1String("measured")).toBool());
            const double v = s.value(QLatin1String("voltage")).toDouble();
            QVERIFY2(v > 220.5 + i && v < 221.5 + i, r.body.constData());
            // The identity registers by name, the model being input register 201, and
            // the newest cycle's frequency, which the ring does not store.
            QCOMPARE(m.value(QLatin1String("model")).toInt(), 7310);
            QCOMPARE(m.value(QLatin1String("input_201")).toInt(), 7310);
            QCOMPARE(m.value(QLatin1String("holding_1021")).toInt(), 1);
            const double hz = m.value(QLatin1String("frequency")).toDouble();
            QVERIFY2(hz > 49.9 && hz < 50.1, r.body.constData());
            QVERIFY(m.value(QLatin1String("samples_stored")).toInteger() > 0);
            // The logger's local time, as the export writes it, by its clock.
            const QDateTime t = QDateTime::fromString(s.value(QLatin1String("time")).toString(), Qt::ISODate);
            const QDateTime now = QDateTime::fromString(o.value(QLatin1String("now")).toString(), Qt::ISODate);
            QVERIFY(t.isValid() && now.isValid());
            QVERIFY(qAbs(t.secsTo(now)) < 5);
        }
    }

    // The one-meter form serves its meter under its database's name.
    void oneMeterUnderItsDatabasesName()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir here;
        const QString db = here.filePath(QStringLiteral("line4.db"));
        HeadlessProcess one;
        one.start({QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--database"), db,
                   QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
        QVERIFY2(one.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:")),
                 qPrintable(one.lines().join(u'\n')));
        int port = 0;
        static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        for (const QString& line : one.lines())
            if (const auto m = where.match(line); m.hasMatch())
                port = m.captured(1).toInt();
        QVERIFY(port > 0);
        QVERIFY(HeadlessProcess::waitForSamples(db, 3));
        QJsonObject m;
        QTRY_VERIFY_WITH_TIMEOUT(
            (m = QJsonDocument::fromJson(httpGet(port, "/api/meters").body)
                     .object()
                     .value(QLatin1String("meters"))
                     .toArray()
                     .first()
                     .toObject(),
             m.value(QLatin1String("condition")).toString() == QLatin1String("answering") &&
                 m.value(QLatin1String("sample")).toObject().value(QLatin1String("measured")).toBool()),
            10000);
        QCOMPARE(m.value(QLatin1String("name")).toString(), QStringLiteral("line4"));
        QCOMPARE(m.value(QLatin1String("slave")).toInt(), 1);
        const HttpReply metrics = httpGet(port, "/metrics");
        QCOMPARE(metrics.status, 200);
        QVERIFY2(metrics.body.contains("vx7310_voltage_volts{meter=\"line4\""), metrics.body.constData());
        const HttpReply csv = httpGet(port, "/api/samples?meter=line4");
        QCOMPARE(csv.status, 200);
        QVERIFY(csv.body.count('\n') >= 3);
        QCOMPARE(one.terminate(), 0);
    }

    // The CSV is the export's, byte for byte, over the same range; the JSON
    // rows hold the same samples.
    void samplesAsTheExportWritesThem()
    {
        const QList<QVariantList> rows = HeadlessProcess::samples(databaseA());
        QVERIFY(rows.size() >= 3);
        const auto moment = [](const QVariantList& row) {
            return QDateTime(dateFromSerial(row.value(1).toDouble()), timeFromFraction(row.value(2).toDouble()))
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        const QString from = moment(rows.first());
        const QString to = moment(rows.at(rows.size() - 1));
        const QByteArray query =
            "/api/samples?meter=a&from=" + QUrl::toPercentEncoding(from) + "&to=" + QUrl::toPercentEncoding(to);
        const HttpReply csv = httpGet(port_, query);
        QCOMPARE(csv.status, 200);
        QCOMPARE(csv.header("Content-Type"), QByteArray("text/csv; charset=utf-8"));

        const QString file = dir_.filePath(QStringLiteral("export.csv"));
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), kZone);
        exporter.setProcessEnvironment(env);
        exporter.start(binDir() + QStringLiteral("/vx7310"),
                       {QStringLiteral("--export-csv"), file, QStringLiteral("--database"), databaseA(),
                        QStringLiteral("--from"), from, QStringLiteral("--to"), to});
        QVERIFY(exporter.waitForFinished(30000));
        QCOMPARE(exporter.exitCode(), 0);
        QFile exported(file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QByteArray expected = exported.readAll();
        QCOMPARE(csv.body, expected);
        const int lines = int(expected.count("\r\n")) - 1;
        QVERIFY(lines >= rows.size());

        const HttpReply json = httpGet(port_, query, "Accept: application/json\r\n");
        QCOMPARE(json.status, 200);
        QCOMPARE(json.header("Content-Type"), QByteArray("application/json"));
        QJsonParseError error;
        const QJsonArray array = QJsonDocument::fromJson(json.body, &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(array.size(), lines);
        const QJsonObject first = array.first().toObject();
        QCOMPARE(first.value(QLatin1String("time")).toString(), QString(from).replace(u' ', u'T') + "+08:00");
        QCOMPARE(first.value(QLatin1String("id")).toInt(), rows.first().value(0).toInt());
        QCOMPARE(float(first.value(QLatin1String("voltage")).toDouble()), rows.first().value(3).toFloat());

        // The whole ring without a range, streamed in pieces.
        const HttpReply whole = httpGet(port_, "/api/samples?meter=b");
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(whole.body.startsWith("\xEF\xBB\xBF"));
        QVERIFY(whole.body.count("\r\n") >= 4);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("line");
        const QByteArray end = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        QTest::newRow("POST") << "POST /metrics" + end + "Content-Length: 3\r\n\r\nabc" << 405
                              << QByteArray("read-only: GET and HEAD only");
        QTest::newRow("PUT") << "PUT /api/meters" + end + "Content-Length: 0\r\n\r\n"
                             << 405 << QByteArray("read-only: GET and HEAD only");
        QTest::newRow("DELETE") << "DELETE /" + end + "\r\n" << 405 << QByteArray("read-only");
        QTest::newRow("GET with a body") << "GET /metrics" + end + "Content-Length: 5\r\n\r\nhello" << 413
                                         << QByteArray("a request to this logger carries no body");
        QTest::newRow("unknown path") << "GET /etc/passwd" + end + "\r\n" << 404 << QByteArray("no such page");
        QTest::newRow("a path up") << "GET /../web/page.js" + end + "\r\n" << 404 << QByteArray("no such page");
        QTest::newRow("unknown meter") << "GET /api/samples?meter=zz" + end + "\r\n"
                                       << 404 << QByteArray("no such meter on this line");
        QTest::newRow("bad from") << "GET /api/samples?meter=a&from=today" + end + "\r\n"
                                  << 400 << QByteArray("from: not a moment");
        QTest::newRow("no meter") << "GET /api/samples" + end + "\r\n" << 400 << QByteArray("meter=NAME missing");
        // A method is one of HTTP's words exactly: a NUL after GET is no GET.
        const QByteArray nul(1, '\0');
        for (const QByteArray& method : {"GET" + nul, "GET" + nul + "X", QByteArray("GETX"), QByteArray("get")})
            QTest::addRow("method %s", QByteArray(method).replace('\0', "\\0").constData())
                << method + " /metrics" + end + "\r\n"
                << 400 << QByteArray("not an HTTP method");
        // A NUL or control character in the target, as sent or escaped, is
        // refused whole, never cut short (the range alone is served).
        const QByteArray range = "/api/samples?meter=a&from=2027-01-01%2000:00:00&to=2027-01-01%2000:00:01";
        const std::pair<const char*, QByteArray> targets[] = {
            {"%00 in a parameter", range + "%00junk"}, {"a NUL in a parameter", range + nul + "junk"},
            {"%01 in a parameter", range + "%01"},     {"%1F in a parameter", range + "%1F"},
            {"%7f in a parameter", range + "%7f"},     {"a tab in a parameter", range + "\tjunk"},
            {"%00 in the path", "/metrics%00junk"},    {"a NUL in the path", "/metrics" + nul + "junk"},
        };
        for (const auto& [name, target] : targets)
            QTest::newRow(name) << "GET " + target + end + "\r\n"
                                << 400 << QByteArray("a NUL or control character in the address");
        QTest::newRow("the range alone") << "GET " + range + end + "\r\n" << 200 << QByteArray("\xEF\xBB\xBF");
        // Names that begin or end like the logger's own are other names.
        for (const char* host :
             {"attacker.example:80", "localhost.attacker.example", "LOCALHOST.attacker.example:80", "localhostx",
              "localhost:80.attacker.example", "127.0.0.1.attacker.example", "[::1].attacker.example"})
            QTest::addRow("Host %s", host)
                << "GET /metrics HTTP/1.1\r\nHost: " + QByteArray(host) + "\r\nConnection: close\r\n\r\n"
                << 403 << QByteArray("this logger answers on loopback only");
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, line);
        const HttpReply r = httpExchange(port_, request);
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.startsWith(line), r.body.constData());
        QCOMPARE(r.body.count('\n'), 1); // one line
        if (status == 405)
            QCOMPARE(r.header("Allow"), QByteArray("GET, HEAD"));
    }

    // A request of a megabyte, a client that sends nothing and 50 clients at
    // once: each is refused or served, and meanwhile the logger stores its
    // sample every second, each with readings.
    void hostileClientsLeaveTheLoggerAlone()
    {
        const auto newestSecond = [this] {
            const QList<QVariantList> rows = HeadlessProcess::samples(databaseA());
            qint64 newest = 0;
            for (const QVariantList& row : rows)
                newest = std::max(newest, sampleSecond(row));
            return newest;
        };
        const qint64 begin = newestSecond();
        // A client that connects and says nothing holds a connection until
        // the server's idle limit, never the logger.
        const int silent = connectLoopback(port_);
        QVERIFY(silent >= 0);

        const QByteArray mega(1024 * 1024, 'a');
        const HttpReply longUrl = httpExchange(port_, "GET /" + mega + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(longUrl.status == 0 || (longUrl.status >= 400 && longUrl.status < 500),
                 qPrintable(QString::number(longUrl.status)));
        const HttpReply longBody = httpExchange(port_, "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                                           QByteArray::number(mega.size()) + "\r\n\r\n" + mega);
        QVERIFY2(longBody.status == 0 || longBody.status == 405, qPrintable(QString::number(longBody.status)));

        // The page's and Prometheus' requests, and some downloads of the
        // ring: a download beyond the eight at once is told to come back.
        std::atomic<int> served{0}, downloads{0}, busy{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 50; ++i)
            clients.emplace_back([this, i, &served, &downloads, &busy] {
                const QByteArray target = i % 5 == 0 ? "/api/samples?meter=a" : i % 2 ? "/metrics" : "/api/meters";
                const HttpReply r = httpGet(port_, target);
                if (r.status == 200 && !r.body.isEmpty())
                    ++(i % 5 == 0 ? downloads : served);
                else if (i % 5 == 0 && r.status == 503 && r.header("Retry-After") == "5")
                    ++busy;
            });
        for (std::thread& t : clients)
            t.join();
        QCOMPARE(served.load(), 40);
        QVERIFY(downloads.load() >= 8);
        QCOMPARE(downloads.load() + busy.load(), 10);

        // The silent one is let go after 10 s without a byte.
        QByteArray nothing;
        QVERIFY(readToEnd(silent, &nothing, 20000));
        ::close(silent);
        QVERIFY(nothing.isEmpty());
        QCOMPARE(httpGet(port_, "/api/meters").status, 200);

        // Every second of all that has its sample, each with readings.
        const qint64 end = newestSecond();
        QVERIFY2(end - begin >= 10, qPrintable(QStringLiteral("%1 s of samples").arg(end - begin)));
        QList<qint64> seconds;
        for (const QVariantList& row : HeadlessProcess::samples(databaseA())) {
            const qint64 at = sampleSecond(row);
            if (at < begin || at > end)
                continue;
            seconds << at;
            QVERIFY2(!row.value(3).isNull(),
                     qPrintable(QStringLiteral("sample %1 holds no readings").arg(row.value(0).toInt())));
        }
        std::sort(seconds.begin(), seconds.end());
        QCOMPARE(seconds.size(), end - begin + 1);
        for (qsizetype i = 1; i < seconds.size(); ++i)
            QVERIFY2(seconds[i] - seconds[i - 1] == 1,
                     qPrintable(QStringLiteral("a gap of %1 s").arg(seconds[i] - seconds[i - 1])));
        QVERIFY(logger_.isRunning());
    }

    // 64 connections at once, a thread each: while 64 are held, a 65th is
    // not served; once they are let go, it is.
    void sixtyFourConnectionsAtOnce()
    {
        std::vector<int> held;
        const auto release = qScopeGuard([&held] {
            for (const int fd : held)
                ::close(fd);
        });
        const QByteArray request = "GET /api/meters HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < 64; ++i) {
            // Answered and kept open (HTTP/1.1), until the idle limit.
            const int fd = connectLoopback(port_);
            QVERIFY(fd >= 0);
            held.push_back(fd);
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
            QByteArray head;
            QDeadlineTimer deadline(10000);
            while (!head.contains("\r\n\r\n") && !deadline.hasExpired()) {
                pollfd p{fd, POLLIN, 0};
                char buffer[4096];
                if (::poll(&p, 1, 200) == 1) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    QVERIFY2(n > 0, qPrintable(QStringLiteral("connection %1 closed").arg(i + 1)));
                    head.append(buffer, n);
                }
            }
            QVERIFY2(head.startsWith("HTTP/1.1 200"), qPrintable(QStringLiteral("connection %1: ").arg(i + 1) + head));
        }
        QCOMPARE(httpExchange(port_, "GET /api/meters HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 1500)
                     .status,
                 0);
        for (const int fd : held)
            ::close(fd);
        held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(httpGet(port_, "/api/meters").status, 200, 10000);
    }

    // A real Prometheus scrapes the logger, and its query API has the
    // simulated meter's voltage.
    void prometheusScrapesTheLogger()
    {
        QTemporaryDir home;
        const int port = freeLoopbackPort();
        QFile config(home.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
                     "  - job_name: vx7310\n    static_configs:\n      - targets: ['127.0.0.1:" +
                     QByteArray::number(port_) + "']\n");
        config.close();
        QProcess prometheus;
        prometheus.setProcessChannelMode(QProcess::MergedChannels);
        prometheus.setStandardOutputFile(home.filePath(QStringLiteral("prometheus.log")));
        prometheus.start(QStringLiteral("prometheus"),
                         {QStringLiteral("--config.file=") + config.fileName(),
                          QStringLiteral("--storage.tsdb.path=") + home.filePath(QStringLiteral("data")),
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
        QVERIFY(prometheus.waitForStarted(10000));
        const auto stop = qScopeGuard([&prometheus] {
            prometheus.terminate();
            if (!prometheus.waitForFinished(10000)) {
                prometheus.kill();
                prometheus.waitForFinished(5000);
            }
        });
        double voltage = std::nan("");
        QString last;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && std::isnan(voltage) && prometheus.state() == QProcess::Running) {
            const HttpReply r =
                httpGet(port, "/api/v1/query?query=" +
                                  QUrl::toPercentEncoding(QStringLiteral("vx7310_voltage_volts{meter=\"a\"}")));
            last = QString::fromUtf8(r.body);
            const QJsonArray result = QJsonDocument::fromJson(r.body)
                                          .object()
                                          .value(QLatin1String("data"))
                                          .toObject()
                                          .value(QLatin1String("result"))
                                          .toArray();
            if (!result.isEmpty())
                voltage = result.first().toObject().value(QLatin1String("value")).toArray().at(1).toString().toDouble();
            else
                QThread::msleep(250);
        }
        QFile log(home.filePath(QStringLiteral("prometheus.log")));
        log.open(QIODevice::ReadOnly);
        QVERIFY2(voltage > 220.5 && voltage < 221.5, qPrintable(last + u'\n' + QString::fromUtf8(log.readAll())));
    }

    // Headless Chromium loads the page: within 3 s of page time its DOM shows
    // both meters' voltages and the hour's trend, in the logger's time zone.
    // The host's other lines, from the files their loggers leave: this
    // line's own, a crashed logger's and files that are none are left out.
    void otherLinesListed()
    {
        QTemporaryDir folder;
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForFinished(10000));
        const qint64 dead = gone.processId() ? gone.processId() : 999999999;
        const qint64 alive = QCoreApplication::applicationPid();
        const auto file = [&](const QString& name, const QByteArray& text) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        const auto line = [](const char* name, qint64 pid, const char* http) {
            return QStringLiteral(R"({"line": "%1", "device": "/dev/ttyUSB-%1", "pid": %2%3})")
                .arg(QLatin1String(name))
                .arg(pid)
                .arg(*http ? QStringLiteral(R"(, "http": "%1")").arg(QLatin1String(http)) : QString())
                .toUtf8();
        };
        file(QStringLiteral("line2.json"), line("line2", alive, "127.0.0.1:9312"));
        file(QStringLiteral("line1.json"), line("line1", alive, "127.0.0.1:9311"));
        file(QStringLiteral("line3.json"), line("line3", alive, ""));
        file(QStringLiteral("own.json"), line("own", alive, "127.0.0.1:9310"));
        file(QStringLiteral("crashed.json"), line("crashed", dead, "127.0.0.1:9313"));
        file(QStringLiteral("other.json"), line("line9", alive, "127.0.0.1:9314"));
        file(QStringLiteral("broken.json"), "{\"line\": \"broken\", ");
        file(QStringLiteral(".line4.json.77"), line("line4", alive, ""));
        const std::vector<OtherLine> lines = otherLines(folder.path(), QStringLiteral("own"));
        QStringList names;
        for (const OtherLine& l : lines)
            names << l.name + '@' + l.http;
        QCOMPARE(names, (QStringList{"line1@127.0.0.1:9311", "line2@127.0.0.1:9312", "line3@"}));
        const QJsonObject api = QJsonDocument::fromJson(linesJson(QStringLiteral("own"), lines)).object();
        QCOMPARE(api.value(QLatin1String("line")).toString(), QStringLiteral("own"));
        const QJsonArray list = api.value(QLatin1String("lines")).toArray();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).toObject().value(QLatin1String("device")).toString(), QStringLiteral("/dev/ttyUSB-line1"));
        QCOMPARE(list.at(0).toObject().value(QLatin1String("pid")).toInteger(), alive);
        QVERIFY(list.at(2).toObject().value(QLatin1String("http")).isNull());
        QVERIFY(otherLines(folder.filePath(QStringLiteral("missing")), QString()).empty());
    }

    // A second line on the host: each line's /api/lines names the other with
    // the address of its page, the page links to it, and a line that stops
    // is listed no more.
    void otherLinesLinked()
    {
        MeterProcess other({QStringLiteral("--slaves"), QStringLiteral("4")});
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QTemporaryDir folder;
        const QString conf = folder.filePath(QStringLiteral("line9.conf"));
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[line]\ndevice = " + other.linkPath().toUtf8() +
                "\n[meter d]\nslave = 4\n[http]\nlisten = 127.0.0.1:0\n");
        f.close();
        HeadlessProcess second;
        second.setEnvironment(QStringLiteral("VX7310_DATABASE"), folder.filePath(QStringLiteral("x.db")));
        second.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run_.path());
        second.start({QStringLiteral("--config"), conf});
        QVERIFY2(second.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:")),
                 qPrintable(second.lines().join(u'\n')));
        static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        int port = 0;
        for (const QString& line : second.lines())
            if (const auto m = where.match(line); m.hasMatch())
                port = m.captured(1).toInt();
        QVERIFY(port > 0);
        const auto listed = [](int at) {
            QStringList out;
            const QJsonObject o = QJsonDocument::fromJson(httpGet(at, "/api/lines").body).object();
            for (const QJsonValue& v : o.value(QLatin1String("lines")).toArray())
                out << v.toObject().value(QLatin1String("line")).toString() + '@' +
                           v.toObject().value(QLatin1String("http")).toString();
            return o.value(QLatin1String("line")).toString() + ':' + out.join(u',');
        };
        QTRY_COMPARE(listed(port_), QStringLiteral("meter-tty:line9@127.0.0.1:%1").arg(port));
        QCOMPARE(listed(port), QStringLiteral("line9:meter-tty@127.0.0.1:%1").arg(port_));

        QTemporaryDir profile;
        QProcess chromium;
        chromium.start(QStringLiteral("chromium"),
                       {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                        QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile.path(),
                        QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                        QStringLiteral("http://127.0.0.1:%1/").arg(port_)});
        QVERIFY(chromium.waitForFinished(60000));
        const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
        QVERIFY2(dom.contains(QStringLiteral("href=\"http://127.0.0.1:%1/\">line9</a>").arg(port)),
                 qPrintable(dom.left(2000)));

        QCOMPARE(second.terminate(), 0);
        QCOMPARE(listed(port_), QStringLiteral("meter-tty:"));
    }

    // The page is in the logger's language (here English) unless the
    // browser's Accept-Language prefers the other; every mark of the HTML is
    // filled, and the texts page.js says are in the same language.
    void pageLanguage_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("Chinese") << QByteArray("zh-CN") << true;
        QTest::newRow("Chinese first") << QByteArray("zh-CN,zh;q=0.9,en;q=0.8") << true;
        QTest::newRow("English first") << QByteArray("en-US,en;q=0.9,zh;q=0.5") << false;
        QTest::newRow("only the other asked") << QByteArray("fr-FR, zh-TW;q=0.3") << true;
        QTest::newRow("neither asked") << QByteArray("fr, de;q=0.5, *;q=0.1") << false;
        QTest::newRow("the other refused") << QByteArray("zh;q=0, fr") << false;
        QTest::newRow("equal: the logger's") << QByteArray("zh;q=0.5, en;q=0.5") << false;
        QTest::newRow("garbage") << QByteArray(";;,q=,zh;q=x") << false; // a quality that is no number counts as 0
    }
    void pageLanguage()
    {
        QFETCH(QByteArray, accept);
        QFETCH(bool, chinese);
        const HttpReply r = httpGet(port_, "/", accept.isNull() ? QByteArray() : "Accept-Language: " + accept + "\r\n");
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains("{{"));
        QCOMPARE(r.header("Content-Language"), chinese ? QByteArray("zh-CN") : QByteArray("en"));
        QVERIFY(r.header("Vary").contains("Accept-Language"));
        QVERIFY(r.body.contains(chinese ? "<html lang=\"zh-CN\">" : "<html lang=\"en\">"));
        const QString body = QString::fromUtf8(r.body);
        QCOMPARE(body.contains(QStringLiteral("通讯正常")), chinese);
        QCOMPARE(body.contains(QStringLiteral("<legend>真有效值测量</legend>")), chinese);
        QCOMPARE(body.contains(QStringLiteral("<legend>True RMS measurement</legend>")), !chinese);
        // No text of the page in the other language.
        static const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QCOMPARE(body.contains(cjk), chinese);
    }

    void pageInChromium()
    {
        QTemporaryDir profile;
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port_);
        const QStringList common{
            QStringLiteral("--headless"),        QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),     QStringLiteral("--no-first-run"),
            QStringLiteral("--hide-scrollbars"), QStringLiteral("--user-data-dir=") + profile.path()};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), kZone);
        const auto run = [&](const QStringList& arguments, QByteArray* out) {
            QProcess chromium;
            chromium.setProcessEnvironment(env);
            chromium.start(QStringLiteral("chromium"), common + arguments + QStringList{url});
            if (!chromium.waitForFinished(60000)) {
                chromium.kill();
                chromium.waitForFinished(5000);
                return false;
            }
            if (out)
                *out = chromium.readAllStandardOutput();
            return chromium.exitCode() == 0;
        };
        // The browser asks for Chinese (Accept-Language), the logger speaks English.
        const QStringList chinese{QStringLiteral("--lang=zh-CN"), QStringLiteral("--accept-lang=zh-CN")};
        const QStringList english{QStringLiteral("--lang=en-US"), QStringLiteral("--accept-lang=en-US")};
        // Page time: the DOM as it stands after 3 s, however slow the machine.
        QByteArray dom;
        QVERIFY(run(chinese + QStringList{QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom")},
                    &dom));
        static const QRegularExpression field(QStringLiteral("id=\"m-(\\w+)-voltage\"[^>]*>([^<]*)<"));
        QMap<QString, double> shown;
        for (auto i = field.globalMatch(QString::fromUtf8(dom)); i.hasNext();) {
            const auto m = i.next();
            shown[m.captured(1)] = m.captured(2).toDouble();
        }
        QVERIFY2(shown.value(QStringLiteral("a")) > 220.5 && shown.value(QStringLiteral("a")) < 221.5, dom.constData());
        QVERIFY2(shown.value(QStringLiteral("b")) > 221.5 && shown.value(QStringLiteral("b")) < 222.5, dom.constData());
        QVERIFY(dom.contains("通讯正常"));
        QVERIFY(dom.contains("真有效值测量"));
        // The same page in English: what page.js wrote too.
        QByteArray englishDom;
        QVERIFY(run(english + QStringList{QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom")},
                    &englishDom));
        QVERIFY2(englishDom.contains("<html lang=\"en\">") && englishDom.contains("Link OK") &&
                     englishDom.contains("True RMS measurement") && englishDom.contains("Connected to the logger"),
                 englishDom.constData());
        static const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QVERIFY2(!QString::fromUtf8(englishDom).contains(cjk), englishDom.constData());
        // The newest cycle's frequency, which the ring does not store.
        static const QRegularExpression frequency(QStringLiteral("id=\"m-a-frequency\"[^>]*>([^<]*)<"));
        const double hz = frequency.match(QString::fromUtf8(dom)).captured(1).toDouble();
        QVERIFY2(hz > 49.9 && hz < 50.1, dom.constData());
        // The trend holds the stored samples of the hour.
        static const QRegularExpression points(QStringLiteral("data-points=\"(\\d+)\""));
        const auto p = points.match(QString::fromUtf8(dom));
        QVERIFY2(p.hasMatch() && p.captured(1).toInt() >= 3, dom.constData());
        // The clock shows the logger's time.
        static const QRegularExpression clock(QStringLiteral("id=\"clock\"[^>]*>([^<]*)<"));
        const QDateTime shownClock = QDateTime::fromString(clock.match(QString::fromUtf8(dom)).captured(1),
                                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // (The page goes by the local part of the logger's time.)
        const QDateTime loggerClock = QDateTime::fromString(QJsonDocument::fromJson(httpGet(port_, "/api/meters").body)
                                                                .object()
                                                                .value(QLatin1String("now"))
                                                                .toString()
                                                                .left(19),
                                                            Qt::ISODate);
        QVERIFY(shownClock.isValid() && loggerClock.isValid());
        QVERIFY(shownClock.secsTo(loggerClock) >= 0 && shownClock.secsTo(loggerClock) < 60);

        // The screenshots (docs/web.png when VX7310_WEB_SHOT names it), wide
        // and phone-sized, in Chinese, and wide in English (web-en.png).
        const QString shot = qEnvironmentVariableIsSet("VX7310_WEB_SHOT") ? qEnvironmentVariable("VX7310_WEB_SHOT")
                                                                          : profile.filePath(QStringLiteral("web.png"));
        QVERIFY(
            run(chinese + QStringList{QStringLiteral("--virtual-time-budget=5000"),
                                      QStringLiteral("--window-size=1280,900"), QStringLiteral("--screenshot=") + shot},
                nullptr));
        QString phone = shot;
        phone.replace(QLatin1String(".png"), QLatin1String("-phone.png"));
        QVERIFY(run(chinese + QStringList{QStringLiteral("--virtual-time-budget=5000"),
                                          QStringLiteral("--window-size=390,1400"),
                                          QStringLiteral("--screenshot=") + phone},
                    nullptr));
        QString wideEnglish = shot;
        wideEnglish.replace(QLatin1String(".png"), QLatin1String("-en.png"));
        QVERIFY(run(english + QStringList{QStringLiteral("--virtual-time-budget=5000"),
                                          QStringLiteral("--window-size=1280,900"),
                                          QStringLiteral("--screenshot=") + wideEnglish},
                    nullptr));
        for (const QString& name : {shot, phone, wideEnglish}) {
            QFile png(name);
            QVERIFY(png.open(QIODevice::ReadOnly));
            QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));
        }
    }

    // A meter that falls silent: no value lines for it (never a 0 or its last
    // reading), vx7310_meter_up 0, null quantities in /api/meters; the other
    // meter's switch input closed shows as 1.
    void aSilentMeterShowsNoValues()
    {
        QVERIFY(meter_->command(QStringLiteral("@2 silent")));
        QVERIFY(meter_->command(QStringLiteral("@1 input 1 on")));
        const auto restore = qScopeGuard([this] {
            meter_->command(QStringLiteral("@2 normal"));
            meter_->command(QStringLiteral("@1 input 1 off"));
        });
        const QByteArray a = "{meter=\"a\",slave=\"1\",line=\"" + meter_->linkPath().toUtf8() + "\"}";
        const QByteArray b = "{meter=\"b\",slave=\"2\",line=\"" + meter_->linkPath().toUtf8() + "\"}";
        QByteArray text;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            text = httpGet(port_, "/metrics").body;
            if (metric(text, "vx7310_meter_up" + b) == 0 && metric(text, "vx7310_sample_measured" + b) == 0 &&
                metric(text, "vx7310_input_closed" + a.chopped(1) + ",input=\"1\"}") == 1)
                break;
            QThread::msleep(200);
        }
        QCOMPARE(metric(text, "vx7310_meter_up" + b), 0.0);
        QCOMPARE(metric(text, "vx7310_sample_measured" + b), 0.0);
        QCOMPARE(metric(text, "vx7310_input_closed" + a.chopped(1) + ",input=\"1\"}"), 1.0);
        for (const QByteArray name :
             {"vx7310_voltage_volts", "vx7310_current_amperes", "vx7310_power_watts", "vx7310_energy1_kilowatthours",
              "vx7310_energy_accumulations", "vx7310_frequency_hertz"})
            QVERIFY2(std::isnan(metric(text, name + b)), name.constData());
        QVERIFY(!std::isnan(metric(text, "vx7310_voltage_volts" + a)));
        QVERIFY(metric(text, "vx7310_request_failures_total" + b) > 0);
        QCOMPARE(promtoolFaults(text), QString());

        const QJsonArray meters = QJsonDocument::fromJson(httpGet(port_, "/api/meters").body)
                                      .object()
                                      .value(QLatin1String("meters"))
                                      .toArray();
        const QJsonObject silent = meters.at(1).toObject();
        QCOMPARE(silent.value(QLatin1String("condition")).toString(), QStringLiteral("not-answering"));
        const QJsonObject sample = silent.value(QLatin1String("sample")).toObject();
        QCOMPARE(sample.value(QLatin1String("measured")).toBool(), false);
        QVERIFY(sample.value(QLatin1String("voltage")).isNull());
        QVERIFY(silent.value(QLatin1String("frequency")).isNull());
        QVERIFY(meters.at(0).toObject().value(QLatin1String("frequency")).isDouble());
    }
};

QTEST_GUILESS_MAIN(TestWeb)
#include "test_web.moc"
