// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// The service manager's notification socket, for a program that systemd runs
// as a Type=notify service: "READY=1" once it works, "WATCHDOG=1" keep-alives,
// "STOPPING=1" at its end. The protocol is one datagram on the Unix socket
// named by $NOTIFY_SOCKET (a path, or "@NAME" in the abstract namespace); it
// is spoken here directly rather than through libsystemd. Outside a service
// (no $NOTIFY_SOCKET) every call does nothing.
class ServiceNotifier {
public:
    // Takes NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID out of the
    // environment, so that nothing the program starts inherits them. Call it
    // before any thread is started.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool active() const { return fd_ >= 0; }
    // Sends `state` ("READY=1", several assignments separated by '\n');
    // false without a socket or when the datagram could not be sent. Never waits.
    bool notify(const QByteArray& state) const;
    // The watchdog's interval in microseconds (WatchdogSec=), 0 without one
    // or when it is meant for another process (WATCHDOG_PID).
    qint64 watchdogUsec() const { return watchdogUsec_; }

private:
    int fd_ = -1;
    QByteArray address_; // sockaddr_un path, a leading NUL for the abstract namespace
    qint64 watchdogUsec_ = 0;
};

// The watchdog's keep-alive, driven by the logging itself: "WATCHDOG=1" goes
// out only while the logger has taken its turn for a sample and the poller
// has completed a cycle lately ("lately": half the watchdog interval, at
// least 3 s). A poll cycle that never ends, a database call that hangs or a
// stopped event loop all end the keep-alives, and systemd restarts the
// service once the interval has passed without one. A sample that could not
// be stored (a full disk) is no hang: a restart would not mend it, and the
// logger goes on trying every second and says so.
class LoggingWatchdog : public QObject {
    Q_OBJECT
public:
    explicit LoggingWatchdog(const ServiceNotifier& service, QObject* parent = nullptr);

    bool enabled() const { return service_.watchdogUsec() > 0; }
    // What the keep-alive looks at.
    void sampleTaken();
    void cycleCompleted();
    // The timer's job (a quarter of the interval): a keep-alive when both are recent.
    void check();
    // Ends the keep-alives (the program is stopping).
    void stop() { timer_.stop(); }

private:
    const ServiceNotifier& service_;
    QTimer timer_;
    qint64 recentMs_ = 0;
    QElapsedTimer lastSample_;
    QElapsedTimer lastCycle_;
};

// What a running logger is at, in the one line `systemctl status` shows.
struct ServiceSummary {
    int meters = 0;
    int answering = 0;
    QString lineDown;      // why the line is not open ("no such device"); empty while it is
    int published = 0;     // meters published over MQTT (0: no MQTT)
    int connected = 0;     // of them, those connected to the broker
    QString brokerTrouble; // why one is not connected ("connection refused"), when known
    int unusableFiles = 0; // databases that take no sample now
    QString http;          // the address served ("127.0.0.1:9310"), empty without HTTP
};

// "3 of 3 meters answering, MQTT connected, HTTP 127.0.0.1:9310": the
// meters (the line first when it is down), the broker, the files when one
// is unusable, the HTTP server; a part the run does not have is left out.
QString serviceStatusText(const ServiceSummary& summary);

// STATUS= for the service manager, sent whenever the summary's text changes
// (and only then: an update with the same text sends nothing).
class ServiceStatus {
public:
    explicit ServiceStatus(const ServiceNotifier& service) : service_(service) {}
    void update(const ServiceSummary& summary);
    QString text() const { return sent_; }

private:
    const ServiceNotifier& service_;
    QString sent_;
};
