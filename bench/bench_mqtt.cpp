// SPDX-License-Identifier: MIT
// The MQTT publisher on a loopback mosquitto broker: latency from a sample
// stored to its arrival at a subscriber; a backlog of a whole ring (65 500
// samples) delivered, with the caller's event loop watched for blocks; the
// CPU the process spends while one sample a second goes out; the time from a
// broker's return after an outage to the first sample delivered to a
// subscriber, with the plant's back-off.
// Run by hand: build/bin/bench_mqtt [SECONDS_OF_LIVE_CPU (default 20) [OUTAGES (default 3)]]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mosquitto.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/mqtt_broker.h"
#include "logging/sample_db.h"
#include "publish/mqtt_publisher.h"
#include "publish/outbox.h"

namespace {

const QString kPrefix = QStringLiteral("bench/meter");
const QString kSampleTopic = kPrefix + QStringLiteral("/sample");

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done` or the deadline, while a 1 ms timer notes
// the longest gap between its ticks (the longest block of the loop).
double runWatched(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worst = std::max(worst, now - last);
        last = now;
    });
    ticker.start();
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the ticker wakes it

    return double(worst) / 1e6;
}

MqttSettings settingsFor(uint16_t port, const QString& database)
{
    MqttSettings s;
    s.target = *parseMqttUrl(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port).arg(kPrefix)).target;
    s.databasePath = database;
    s.retryMinMs = 100;
    s.retryMaxMs = 500;
    return s;
}

int idOf(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("id")).toInt();
}

// Ids 1..65500 with moments one second apart, the last id 65500: a ring as
// full as it gets, none of it sent yet (cursor at 0).
bool makeFullRing(const QString& path)
{
    {
        SampleDb db(QStringLiteral("make"));
        if (!db.open(path))
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("BEGIN"));
            q.prepare(QStringLiteral("INSERT INTO pv_data VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
            for (int id = 1; ok && id <= kSampleRingSize; ++id) {
                const auto v = valuesFor(id);
                q.bindValue(0, id);
                q.bindValue(1, 46000.0 + id / 86400);
                q.bindValue(2, (id % 86400) / 86400.0);
                for (int i = 0; i < 8; ++i)
                    q.bindValue(3 + i, double(v[size_t(i)]));
                ok = q.exec();
            }
            ok = ok && q.exec(QStringLiteral("UPDATE sl_void SET last_id=65500, last_id_again=65500")) &&
                 q.exec(QStringLiteral("COMMIT"));
            if (!ok)
                std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    QString error;
    return ok && writeOutboxCursor(outboxCursorPath(path), OutboxCursor{}, &error);
}

// A subscriber with a lasting session that tries to reconnect every few
// milliseconds on a thread of its own, so that it is back with the broker at
// once and the broker holds what is published for it meanwhile: the first
// arrival after an outage is then the publisher's, not the subscriber's.
class EagerSubscriber {
public:
    EagerSubscriber(uint16_t port, const QByteArray& topic) : topic_(topic)
    {
        mosq_ = mosquitto_new(("bench-eager-" + QByteArray::number(::getpid())).constData(), false, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<EagerSubscriber*>(self)->topic_.constData(), 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<EagerSubscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* e = static_cast<EagerSubscriber*>(self);
            const int id = idOf(QByteArray(static_cast<const char*>(m->payload), m->payloadlen));
            int seen = e->newestId_;
            while (id > seen && !e->newestId_.compare_exchange_weak(seen, id)) {
            }
            int64_t none = 0;
            if (id > e->after_)
                e->firstNs_.compare_exchange_strong(none, steadyNs());
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 10);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (mosquitto_loop(mosq_, 5, 1) != MOSQ_ERR_SUCCESS) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    mosquitto_reconnect(mosq_);
                }
            }
        });
    }
    ~EagerSubscriber()
    {
        stop_ = true;
        thread_.join();
        mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
    }
    bool subscribed() const { return subscribed_; }
    // From now on firstNs() is the arrival of the first sample with an id after `id`.
    void watchAfter(int id)
    {
        after_ = id;
        firstNs_ = 0;
    }
    int64_t firstNs() const { return firstNs_; }
    int newestId() const { return newestId_; }

private:
    QByteArray topic_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> subscribed_{false};
    std::atomic<int64_t> firstNs_{0};
    std::atomic<int> after_{1 << 30};
    std::atomic<int> newestId_{0};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int liveSeconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    const int outages = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    MqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    MqttSubscriber sub;
    if (!sub.start(broker.port(), kSampleTopic)) {
        std::fprintf(stderr, "subscriber did not start\n");
        return 1;
    }

    // 1. Latency, one sample every 20 ms.
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("latency.db"));
        SampleDb writer(QStringLiteral("writer"));
        writer.open(path);
        MqttPublisher p(settingsFor(broker.port(), path));
        p.start();
        runWatched([&] { return p.condition().state == MqttCondition::State::Connected; }, 10000);
        constexpr int kSamples = 300;
        std::map<int, int64_t> storedAt;
        for (int id = 1; id <= kSamples; ++id) {
            const QDateTime t = QDateTime(QDate(2026, 12, 23), QTime(12, 0)).addSecs(id);
            writer.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id));
            writer.writeVoid(id, 12);
            storedAt[id] = steadyNs();
            p.sampleStored();
            runWatched([] { return false; }, 20);
        }
        runWatched([&] { return sub.count() >= kSamples; }, 10000);
        std::vector<double> ms;
        for (const MqttMessage& m : sub.messages()) {
            const int id = idOf(m.payload);
            if (storedAt.count(id))
                ms.push_back(double(m.arrivedNs - storedAt[id]) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::fprintf(stderr, "no sample arrived\n");
            return 1;
        }
        std::printf("latency stored -> subscriber over %zu samples: median %.2f ms, 95%% %.2f ms, max %.2f ms "
                    "(target: median <= 50 ms)\n",
                    ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
        sub.clear();
    }

    // 2. A whole ring as backlog.
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ring.db"));
        if (!makeFullRing(path)) {
            std::fprintf(stderr, "cannot make the full ring\n");
            return 1;
        }
        MqttPublisher p(settingsFor(broker.port(), path));
        QElapsedTimer t;
        t.start();
        p.start();
        const double worstBlock = runWatched([&] { return sub.count() >= kSampleRingSize; }, 120000);
        const double seconds = double(t.elapsed()) / 1000.0;
        const QList<MqttMessage> got = sub.messages();
        bool ordered = true;
        for (int i = 0; i < got.size(); ++i)
            ordered = ordered && idOf(got[i].payload) == i + 1;
        std::printf("backlog of %d samples: %lld arrived in %.1f s (%s), longest event-loop block %.1f ms "
                    "(targets: <= 30 s, <= 16 ms)\n",
                    kSampleRingSize, static_cast<long long>(got.size()), seconds,
                    ordered ? "oldest first, each once" : "NOT in order", worstBlock);
        sub.clear();
    }

    // 3. CPU while one sample a second goes out (the process: publisher,
    // database reads, and the subscriber of this benchmark).
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("live.db"));
        SampleDb writer(QStringLiteral("writer-live"));
        writer.open(path);
        MqttPublisher p(settingsFor(broker.port(), path));
        p.start();
        runWatched([&] { return p.condition().state == MqttCondition::State::Connected; }, 10000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (int id = 1; id <= liveSeconds; ++id) {
            const QDateTime t = QDateTime(QDate(2026, 12, 23), QTime(12, 0)).addSecs(id);
            writer.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id));
            writer.writeVoid(id, 12);
            p.sampleStored();
            // Waits without the 1 ms ticker, which would cost more than what is measured.
            QEventLoop idle;
            QTimer::singleShot(1000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        const double cpu = cpuSeconds() - cpu0;
        std::printf("CPU with one sample a second for %d s: %.3f %% of one core (whole process; target <= 1 %%)\n",
                    liveSeconds, 100.0 * cpu / (double(wall.elapsed()) / 1000.0));
    }

    // 4. The broker away for 20 s while a sample a second is stored (the
    // plant's back-off: 1 s doubled up to 15 s), then back: the time from its
    // start to the first sample delivered.
    {
        MqttBroker away;
        if (!away.start()) {
            std::fprintf(stderr, "broker: %s\n", qPrintable(away.errorString()));
            return 1;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("outage.db"));
        SampleDb writer(QStringLiteral("writer-outage"));
        writer.open(path);
        MqttSettings s;
        s.target = *parseMqttUrl(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(away.port()).arg(kPrefix)).target;
        s.databasePath = path;
        MqttPublisher p(s);
        p.start();
        EagerSubscriber eager(away.port(), kSampleTopic.toUtf8());
        runWatched([&] { return p.condition().state == MqttCondition::State::Connected && eager.subscribed(); }, 10000);
        int id = 0;
        auto storeOne = [&] {
            ++id;
            const QDateTime t = QDateTime(QDate(2026, 12, 23), QTime(12, 0)).addSecs(id);
            writer.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesFor(id));
            writer.writeVoid(id, 12);
            p.sampleStored();
        };
        std::vector<double> ms;
        for (int round = 0; round < outages; ++round) {
            // Everything of the round before has arrived: nothing of it is
            // held for the subscriber to arrive after the next start.
            storeOne();
            runWatched([&] { return eager.newestId() == id; }, 30000);
            eager.watchAfter(id);
            away.stop();
            for (int second = 0; second < 20; ++second) {
                storeOne();
                runWatched([] { return false; }, 1000);
            }
            // From the broker's start: its own start-up (some 10 ms) is counted too.
            const int64_t back = steadyNs();
            if (!away.start()) {
                std::fprintf(stderr, "broker: %s\n", qPrintable(away.errorString()));
                return 1;
            }
            runWatched([&] { return eager.firstNs() != 0; }, 30000);
            if (eager.firstNs() == 0) {
                std::fprintf(stderr, "no sample arrived within 30 s of the broker's return\n");
                return 1;
            }
            ms.push_back(double(eager.firstNs() - back) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("broker started after a 20 s outage -> first sample delivered, over %zu outages: min %.0f ms, "
                    "median %.0f ms, max %.0f ms (target: <= 2000 ms)\n",
                    ms.size(), ms.front(), ms[ms.size() / 2], ms.back());
    }
    return 0;
}
