// SPDX-License-Identifier: MIT
// A publisher in a process of its own, for the tests that kill it and start
// it again: mqtt_child DATABASE URL. It prints one line per condition change
// on standard error, as the headless logger does, and stops cleanly when a
// line "quit" arrives on standard input.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "publish/mqtt_publisher.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: mqtt_child DATABASE URL\n");
        return 2;
    }
    const MqttUrlResult url = parseMqttUrl(args[2]);
    if (!url.target) {
        std::fprintf(stderr, "vx7310: %s\n", url.error.toLocal8Bit().constData());
        return 2;
    }
    MqttSettings s;
    s.target = *url.target;
    s.databasePath = args[1];
    s.retryMinMs = 200;
    s.retryMaxMs = 1000;
    s.pollIntervalMs = 100;
    s.keepAliveSeconds = 5;
    MqttPublisher publisher(s);
    QObject::connect(&publisher, &MqttPublisher::conditionChanged, [](const MqttCondition& c) {
        std::fprintf(stderr, "vx7310: %s\n", c.logLine().toLocal8Bit().constData());
        std::fflush(stderr);
    });
    QObject::connect(&publisher, &MqttPublisher::stopped, &app, &QCoreApplication::quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
        if (n <= 0 || QByteArray(line, int(n)).startsWith("quit")) {
            input.setEnabled(false);
            publisher.stop();
        }
    });
    publisher.start();
    return app.exec();
}
