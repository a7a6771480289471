// SPDX-License-Identifier: MIT
// The publisher over TLS against Debian's mosquitto broker on loopback, with
// certificates this test makes with the openssl command: each refusal names
// its cause (expired, not yet valid, host name mismatch, unknown authority),
// a good certificate gets through, and a closed mqtts port is "connection
// refused" at once, as with mqtt://.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>

#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"

namespace {

// A test authority, a second one nobody trusts, and broker certificates
// signed by them with the validity and the names a case asks for.
class TestCertificates {
public:
    // Must succeed before issue() is called: it leaves both authorities' keys and certificates,
    // the broker's key and one signing request in the folder. The && chain stops at the first
    // failed step, so *error holds that step's message.
    bool make(QString* error)
    {
        if (!dir_.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        // The request is made once and every later certificate is signed from it, so they all
        // match the single key that key() returns. It carries no alternative names or dates;
        // issue() adds those when signing.
        return authority(QStringLiteral("ca"), error) && authority(QStringLiteral("stranger"), error) &&
               run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    key(), QStringLiteral("-out"), path(QStringLiteral("broker.csr")), QStringLiteral("-subj"),
                    QStringLiteral("/CN=vx7310 test broker")},
                   error);
    }

    // A certificate for the broker's key: signed by `signer` ("ca" or
    // "stranger"), valid from `start` to `end` (openssl's YYYYMMDDHHMMSSZ),
    // for the names in `altNames` (e.g. "IP:127.0.0.1").
    QString issue(const QString& name, const QString& signer, const QString& start, const QString& end,
                  const QString& altNames, QString* error)
    {
        // Each certificate gets a folder of its own, so the bookkeeping files of one signing never
        // mix with another's. A failed mkpath shows up just below, when the files cannot be
        // opened.
        const QString folder = path(name);
        QDir().mkpath(folder);
        // Opened only to create it: openssl ca wants its database file to exist, and an empty one
        // means nothing has been issued yet.
        QFile index(folder + QStringLiteral("/index.txt"));
        QFile serial(folder + QStringLiteral("/serial"));
        QFile config(folder + QStringLiteral("/ca.cnf"));
        if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly) ||
            !config.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write in ") + folder;
            return QString();
        }
        serial.write("01\n");
        config.write("[ca]\ndefault_ca = test\n[test]\ndatabase = " + QFile::encodeName(folder) +
                     "/index.txt\nnew_certs_dir = " + QFile::encodeName(folder) +
                     "\nserial = " + QFile::encodeName(folder) +
                     "/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                     "[any]\ncommonName = supplied\n[names]\nsubjectAltName = " +
                     altNames.toUtf8() + "\n");
        // QFile buffers its writes, so the files must be closed before openssl reads them;
        // otherwise it could find an empty serial or configuration.
        index.close();
        serial.close();
        config.close();
        const QString out = folder + QStringLiteral("/broker.crt");
        // The ca command takes explicit start and end dates, so a validity that lies wholly in the
        // past or the future can be signed. Without -batch it would stop to ask for confirmation
        // and run into the time limit of run().
        if (!run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"), QStringLiteral("-config"),
                  config.fileName(), QStringLiteral("-cert"), path(signer + QStringLiteral(".crt")),
                  QStringLiteral("-keyfile"), path(signer + QStringLiteral(".key")), QStringLiteral("-in"),
                  path(QStringLiteral("broker.csr")), QStringLiteral("-out"), out, QStringLiteral("-startdate"), start,
                  QStringLiteral("-enddate"), end, QStringLiteral("-extensions"), QStringLiteral("names")},
                 error))
            return QString();
        return out;
    }

    QString key() const { return path(QStringLiteral("broker.key")); }
    QString authorityFile() const { return path(QStringLiteral("ca.crt")); }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Makes a self-signed certificate and its key as <name>.crt and <name>.key, the file names
    // issue() builds from its signer argument.
    bool authority(const QString& name, QString* error)
    {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), path(name + QStringLiteral(".key")),
                    QStringLiteral("-out"), path(name + QStringLiteral(".crt")), QStringLiteral("-days"),
                    QStringLiteral("3650"), QStringLiteral("-subj"), QStringLiteral("/CN=vx7310 test ") + name},
                   error);
    }

    // Blocks until openssl ends. args must not be empty, as its first entry, the subcommand, names
    // the failed step in the message.
    bool run(const QStringList& args, QString* error)
    {
        QProcess p;
        // openssl reports its errors on stderr; merging the channels gets them into the message
        // read by readAll().
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForStarted(10000) || !p.waitForFinished(30000) || p.exitCode() != 0) {
            *error = QStringLiteral("openssl %1 failed: %2").arg(args.first(), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    // Removes the folder with all keys and certificates when this object goes, so the paths handed
    // out are good only as long as it lives.
    QTemporaryDir dir_;
};

// A long connection timeout: a refusal must not wait for it.
constexpr int kConnectTimeoutMs = 10000;

} // namespace

class TestMqttTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedCertificateNamesItsCause_data();
    void refusedCertificateNamesItsCause();
    void goodCertificateGetsThrough();
    void closedTlsPortRefusedAtOnce();

private:
    // Filled once by initTestCase() and shared; each case then issues its certificate under a name
    // of its own.
    TestCertificates certs_;
    QTemporaryDir dbDir_;
};

void TestMqttTls::initTestCase()
{
    // When this check fails in initTestCase(), Qt Test runs none of the test functions, so they
    // can rely on the authorities being there.
    QString error;
    QVERIFY2(certs_.make(&error), qPrintable(error));
}

void TestMqttTls::refusedCertificateNamesItsCause_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("detail"); // the whole cause, exactly

    // The publisher connects by address, so a matching certificate needs an IP entry. Each row
    // spoils just one thing, date, name or signer, so that only one cause can be reported.
    const QString ip = QStringLiteral("IP:127.0.0.1");
    QTest::newRow("expired") << "ca"
                             << "20200101000000Z"
                             << "20200201000000Z" << ip
                             << "the broker's certificate has expired (valid until 2020-02-01 00:00 UTC)";
    QTest::newRow("not yet valid") << "ca"
                                   << "20400101000000Z"
                                   << "20410101000000Z" << ip
                                   << "the broker's certificate is not yet valid (valid from 2040-01-01 00:00 UTC)";
    QTest::newRow("wrong name") << "ca"
                                << "20200101000000Z"
                                << "20400101000000Z"
                                << "DNS:broker.example, IP:10.9.8.7"
                                << "host name mismatch: the broker's certificate is not for 127.0.0.1";
    // CAFILE is a placeholder: the test puts the real path of the authority file there before
    // comparing.
    QTest::newRow("unknown authority") << "stranger"
                                       << "20200101000000Z"
                                       << "20400101000000Z" << ip
                                       << "unknown authority: the broker's certificate is signed by none of the "
                                          "authorities in CAFILE";
}

void TestMqttTls::refusedCertificateNamesItsCause()
{
    QFETCH(QString, signer);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, names);
    QFETCH(QString, detail);
    QString error;
    // The row's tag becomes the folder name, e.g. "not yet valid" gives "not-yet-valid", so tags
    // must stay distinct.
    const QString cert = certs_.issue(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '-'),
                                      signer, start, end, names, &error);
    QVERIFY2(!cert.isEmpty(), qPrintable(error));
    MqttBroker broker;
    MqttBroker::Options o;
    o.tls = true;
    o.tlsCertFile = cert;
    o.tlsKeyFile = certs_.key();
    QVERIFY2(broker.start(o), qPrintable(broker.errorString()));

    MqttSettings s = quickMqttSettings(QStringLiteral("mqtts://127.0.0.1:%1/t").arg(broker.tlsPort()),
                                       dbDir_.filePath(QStringLiteral("Redarur.db")), kConnectTimeoutMs);
    // The publisher is given the "ca" authority in every row, also where "stranger" signed; that
    // mismatch is what the last row tests.
    s.caFile = certs_.authorityFile();
    MqttPublisher p(s);
    p.start();
    // The state changes while the event loop runs, so this polls it instead of reading it once
    // after start().
    QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::CannotConnect, 10000);
    QCOMPARE(p.condition().failure, MqttCondition::Failure::Tls);
    detail.replace(QLatin1String("CAFILE"), s.caFile);
    QCOMPARE(p.condition().detail, detail);
    QCOMPARE(p.condition().logLine(),
             QStringLiteral("mqtt: cannot connect to 127.0.0.1:%1: TLS failed (%2)").arg(broker.tlsPort()).arg(detail));
    QVERIFY2(p.condition().statusText().contains(detail), qPrintable(p.condition().statusText()));
}

void TestMqttTls::goodCertificateGetsThrough()
{
    QString error;
    const QString cert =
        certs_.issue(QStringLiteral("good"), QStringLiteral("ca"), QStringLiteral("20200101000000Z"),
                     QStringLiteral("20400101000000Z"), QStringLiteral("DNS:localhost, IP:127.0.0.1"), &error);
    QVERIFY2(!cert.isEmpty(), qPrintable(error));
    MqttBroker broker;
    MqttBroker::Options o;
    o.tls = true;
    o.tlsCertFile = cert;
    o.tlsKeyFile = certs_.key();
    QVERIFY2(broker.start(o), qPrintable(broker.errorString()));
    // Subscribes before any publisher starts, so the first sample is counted too. The topic is the
    // "/t" of the publisher's URL with "/sample" added.
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), QStringLiteral("t/sample")));

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("Redarur.db"));
    SampleDb db(QStringLiteral("test-writer"));
    QVERIFY(db.open(database));
    // By name (localhost) and by address: the certificate carries both.
    for (const QString& host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        MqttSettings s = quickMqttSettings(QStringLiteral("mqtts://%1:%2/t").arg(host).arg(broker.tlsPort()), database,
                                           kConnectTimeoutMs);
        s.caFile = certs_.authorityFile();
        // Lives for one pass only, so the second host gets a new connection with its own
        // certificate check.
        MqttPublisher p(s);
        p.start();
        QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::Connected, 10000);
        // The subscriber's count runs on over both passes and is compared with the id, so ids must
        // go 1, 2: the first pass waits for one message, the second for two.
        const int32_t id = nextSampleId(db.readLastSampleId().value_or(0));
        QVERIFY(db.storeSample(id, dateSerial(QDate(2026, 12, 23)), dayFraction(QTime(16, 0, id)), valuesFor(id)));
        QVERIFY(db.writeVoid(id, 12));
        // Called only after the sample is in the database, the same file the publisher was given
        // in its settings.
        p.sampleStored();
        QTRY_COMPARE_WITH_TIMEOUT(sub.count(), int(id), 10000);
    }
}

void TestMqttTls::closedTlsPortRefusedAtOnce()
{
    const uint16_t port = freeLoopbackPort(); // nothing listens there
    // Both schemes must give the same failure and log line: the TCP connection is refused before
    // any TLS handshake begins, so the failure is Refused and not Tls.
    for (const QString& scheme : {QStringLiteral("mqtts"), QStringLiteral("mqtt")}) {
        MqttSettings s = quickMqttSettings(QStringLiteral("%1://127.0.0.1:%2/t").arg(scheme).arg(port),
                                           dbDir_.filePath(QStringLiteral("Redarur.db")), kConnectTimeoutMs);
        s.caFile = scheme == QLatin1String("mqtts") ? certs_.authorityFile() : QString();
        QElapsedTimer t;
        t.start();
        MqttPublisher p(s);
        p.start();
        QTRY_COMPARE_WITH_TIMEOUT(p.condition().state, MqttCondition::State::CannotConnect, 10000);
        // A refusal that sat out the connection timeout would take about 10000 ms; the 3000 ms
        // limit tells the two apart and leaves room for a slow machine.
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(p.condition().failure, MqttCondition::Failure::Refused);
        QCOMPARE(p.condition().logLine(),
                 QStringLiteral("mqtt: cannot connect to 127.0.0.1:%1: connection refused").arg(port));
    }
}

int main(int argc, char** argv)
{
    // Set before anything asks for local time. The zone is eight hours ahead of UTC, so an expiry
    // wrongly given in local time would read 08:00 instead of the expected 00:00 UTC.
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestMqttTls t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_mqtt_tls.moc"
