// SPDX-License-Identifier: MIT
// CPU use of the whole program while it polls the simulated meter, logs and
// redraws the trend: the real windows (splash, main window, poller, logger, real
// link) run for a while in this process, "打开" is pressed as a user would, and
// the process's CPU time is compared with the wall time. The meter runs in its
// own process and is not counted.
//
//   build/bin/bench_program_cpu [SECONDS] [--mqtt] [--paints]   (default 60; QT_QPA_PLATFORM as you like)
//
// With --mqtt the program also publishes every stored sample to a mosquitto
// broker that the benchmark starts on a loopback port (the broker's own CPU
// is not counted; nothing subscribes in this process). With --paints it also
// prints, for each widget that was painted while it ran, how many paint events
// it had per second and how many pixels they covered.
#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QPaintEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "app/frmSplash.h"
#include "app/startup.h"
#include "core/meter_tables.h"
#include "fixtures/meter_process.h"
#include "fixtures/mqtt_broker.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

namespace {
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
// Counts the paint events of every widget (by its name, or its class where it
// has none) and the pixels of their regions, while `counting` is set.
class PaintCounter : public QObject {
public:
    bool counting = false;
    struct Count {
        qint64 events = 0;
        qint64 pixels = 0;
    };
    QMap<QString, Count> counts;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (counting && event->type() == QEvent::Paint && watched->isWidgetType()) {
            Count& c = counts[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                              : watched->objectName()];
            ++c.events;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                c.pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
    void print(double seconds) const
    {
        std::vector<std::pair<QString, Count>> rows(counts.keyValueBegin(), counts.keyValueEnd());
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.second.pixels > b.second.pixels; });
        std::printf("paint events per second, and pixels per second, by widget:\n");
        for (const auto& [name, c] : rows)
            std::printf("  %-16s %6.2f /s %9.0f px/s\n", qPrintable(name), double(c.events) / seconds,
                        double(c.pixels) / seconds);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    bool mqtt = false;
    bool paints = false;
    for (int i = 2; i < argc; ++i) {
        mqtt = mqtt || QByteArray(argv[i]) == "--mqtt";
        paints = paints || QByteArray(argv[i]) == "--paints";
    }
    PaintCounter paintCounter;
    if (paints)
        app.installEventFilter(&paintCounter);
    installFontSubstitutions();

    MeterProcess meter;
    if (!meter.start()) {
        std::fprintf(stderr, "the simulated meter did not start: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    appOptions().ports[1] = meter.linkPath();
    appOptions().database = dir.filePath(QStringLiteral("samples.db"));
    MqttBroker broker;
    if (mqtt) {
        if (!broker.start(MqttBroker::Options{})) {
            std::fprintf(stderr, "the broker did not start: %s\n", qPrintable(broker.errorString()));
            return 1;
        }
        appOptions().mqttUrl = QStringLiteral("mqtt://127.0.0.1:%1/bench").arg(broker.port());
    }

    // The windows make their meter's real link themselves (on port 1, the simulated meter).
    ssqx::setExitHook([] {});
    auto* splash = new frmSplash;
    splash->show();

    // Wait for the main window, then press "打开" and let everything run.
    QElapsedTimer wall;
    double cpuStart = 0;
    QTimer::singleShot(2500, [&] {
        ssqx* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<ssqx*>(w))
                main = m;
        if (!main) {
            std::fprintf(stderr, "the main window did not come up\n");
            QCoreApplication::exit(1);
            return;
        }
        main->Command(9)->click();
        wall.start();
        cpuStart = cpuSeconds();
        paintCounter.counting = true;
        QTimer::singleShot(seconds * 1000, [&, main] {
            const double cpu = cpuSeconds() - cpuStart;
            const double elapsed = double(wall.elapsed()) / 1000.0;
            std::printf(
                "program CPU over %.1f s with the link open, polling, logging and redrawing%s: %.2f %% of one core"
                " (%.3f s CPU); last voltage read %.2f V\n",
                elapsed, mqtt ? " and publishing" : "", 100.0 * cpu / elapsed, cpu,
                double(main->meter().readings.SampleValues[0]));
            if (paints)
                paintCounter.print(elapsed);
            QCoreApplication::exit(0);
        });
    });
    const int rc = app.exec();
    // The program's own end skips every destructor; the simulated meter is not
    // the program's and must not outlive the benchmark.
    meter.stop();
    broker.stop();
    std::fflush(nullptr);
    std::_Exit(rc);
}
