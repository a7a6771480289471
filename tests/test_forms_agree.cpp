// SPDX-License-Identifier: MIT
// The two forms of the logger, the one-meter form and a line of one named
// meter, in turn against one simulated meter and one broker: the model, the
// words and the type of every field agree in MQTT (state and live), /metrics
// and /api/meters, and each form says its lines in one language.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "fixtures/headless_process.h"
#include "fixtures/http_client.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"

namespace {

QString typeOf(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Every key of an object (nested objects as "outer.inner") with its type.
QMap<QString, QString> shapeOf(const QJsonObject& o, const QString& prefix = QString())
{
    QMap<QString, QString> shape;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = prefix + it.key();
        if (it.value().isObject())
            shape.insert(shapeOf(it.value().toObject(), key + u'.'));
        else
            shape.insert(key, typeOf(it.value()));
    }
    return shape;
}

// The metric families that have a sample line for the meter, and the
// labels of its vx7310_meter_info beyond the meter's own.
struct MetricsSeen {
    QSet<QString> families;
    QString identity;
};

MetricsSeen metricsOf(const QByteArray& text, const QString& meter)
{
    MetricsSeen seen;
    static const QRegularExpression sample(
        QStringLiteral("^(vx7310_\\w+)\\{meter=\"([^\"]*)\",slave=\"1\",line=\"[^\"]*\"(.*)\\} "));
    for (const QByteArray& line : text.split('\n')) {
        const auto m = sample.match(QString::fromUtf8(line));
        if (!m.hasMatch() || m.captured(2) != meter)
            continue;
        seen.families.insert(m.captured(1));
        if (m.captured(1) == QLatin1String("vx7310_meter_info"))
            seen.identity = m.captured(3);
    }
    return seen;
}

} // namespace

class TestFormsAgree : public QObject {
    Q_OBJECT

    struct Seen {
        QJsonObject state;
        QJsonObject live;
        QJsonObject meter; // its object in /api/meters
        MetricsSeen metrics;
        QStringList said; // its stderr
    };

    MqttBroker broker_;
    std::unique_ptr<MeterProcess> meter_;
    QTemporaryDir dir_;

    // Runs one form until its meter is fully known everywhere, then stops it.
    bool run(bool line, Seen* seen)
    {
        const QString prefix = line ? QStringLiteral("line") : QStringLiteral("one");
        const QString topic = line ? prefix + QStringLiteral("/m/") : prefix + u'/';
        const QString db = dir_.filePath(prefix + QStringLiteral(".db"));
        MqttSubscriber sub;
        if (!sub.start(broker_.port(), prefix + QStringLiteral("/#")))
            return false;
        HeadlessProcess logger;
        logger.setEnvironment(QStringLiteral("VX7310_DATABASE"), db);
        QStringList arguments{
            QStringLiteral("--device"), meter_->linkPath(),
            QStringLiteral("--mqtt"),   QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker_.port()).arg(prefix),
            QStringLiteral("--http"),   QStringLiteral("127.0.0.1:0")};
        arguments << (line ? QStringList{QStringLiteral("--meter"), QStringLiteral("m=1")}
                           : QStringList{QStringLiteral("--database"), db});
        logger.start(arguments);
        if (!logger.waitForLine(QStringLiteral("HTTP: listening on http://127.0.0.1:"))) {
            qWarning() << logger.lines();
            return false;
        }
        int port = 0;
        static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        for (const QString& l : logger.lines())
            if (const auto m = where.match(l); m.hasMatch())
                port = m.captured(1).toInt();
        const auto object = [](const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); };
        // Known everywhere: the meter answers, its identity registers were
        // read, and a live sample and the API carry the newest cycle's frequency.
        const bool known = QTest::qWaitFor(
            [&] {
                seen->state = object(sub.last(topic + QStringLiteral("state")));
                seen->live = object(sub.last(topic + QStringLiteral("live")));
                seen->meter = QJsonDocument::fromJson(httpGet(port, "/api/meters").body)
                                  .object()
                                  .value(QLatin1String("meters"))
                                  .toArray()
                                  .first()
                                  .toObject();
                return seen->state.value(QLatin1String("link")) == QLatin1String("answering") &&
                       seen->state.value(QLatin1String("holding_1021")).isDouble() &&
                       seen->live.value(QLatin1String("frequency")).isDouble() &&
                       seen->meter.value(QLatin1String("frequency")).isDouble() &&
                       seen->meter.value(QLatin1String("holding_1021")).isDouble() &&
                       seen->meter.value(QLatin1String("mqtt_backlog")).isDouble();
            },
            30000);
        seen->metrics = metricsOf(httpGet(port, "/metrics").body, seen->meter.value(QLatin1String("name")).toString());
        const int ended = logger.terminate();
        seen->said = logger.lines();
        if (!known || ended != 0) {
            qWarning() << "state" << seen->state << "live" << seen->live << "api" << seen->meter << logger.lines();
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(broker_.start(MqttBroker::Options{}), qPrintable(broker_.errorString()));
        meter_ = std::make_unique<MeterProcess>(QStringList{QStringLiteral("--fixed")});
        QVERIFY2(meter_->start(), qPrintable(meter_->errorString()));
    }

    void bothFormsSayTheSame()
    {
        Seen one, line;
        QVERIFY(run(false, &one));
        QVERIFY(run(true, &line));

        // The model is input register 201 in every place, both registers by name beside it.
        for (const Seen* s : {&one, &line}) {
            for (const QJsonObject* o : {&s->state, &s->meter}) {
                QCOMPARE(o->value(QLatin1String("model")).toInt(), 7310);
                QCOMPARE(o->value(QLatin1String("input_201")).toInt(), 7310);
                QCOMPARE(o->value(QLatin1String("holding_1021")).toInt(), 1);
            }
            QCOMPARE(s->metrics.identity, QStringLiteral(R"(,model="7310",input_201="7310",holding_1021="1")"));
            QCOMPARE(s->meter.value(QLatin1String("condition")).toString(), QStringLiteral("answering"));
            // Times with their offset from UTC.
            static const QRegularExpression moment(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
            QVERIFY2(moment.match(s->live.value(QLatin1String("time")).toString()).hasMatch(),
                     qPrintable(s->live.value(QLatin1String("time")).toString()));
            const QString sampleTime =
                s->meter.value(QLatin1String("sample")).toObject().value(QLatin1String("time")).toString();
            QVERIFY2(moment.match(sampleTime).hasMatch(), qPrintable(sampleTime));
            const double hz = s->live.value(QLatin1String("frequency")).toDouble();
            QVERIFY2(hz > 49.9 && hz < 50.1, qPrintable(QString::number(hz)));
            QCOMPARE(s->meter.value(QLatin1String("frequency")).toDouble(), hz);
            QVERIFY(s->metrics.families.contains(QStringLiteral("vx7310_frequency_hertz")));
            // The journal in one language, the logger's (English) words.
            for (const QString& l : s->said)
                for (const QChar c : l)
                    QVERIFY2(c.unicode() < 128, qPrintable(l));
        }
        // The same fields with the same types in both forms.
        QCOMPARE(shapeOf(line.state), shapeOf(one.state));
        QCOMPARE(shapeOf(line.live), shapeOf(one.live));
        QCOMPARE(shapeOf(line.meter), shapeOf(one.meter));
        QCOMPARE(line.metrics.families, one.metrics.families);
    }
};

QTEST_GUILESS_MAIN(TestFormsAgree)
#include "test_forms_agree.moc"
