// SPDX-License-Identifier: MIT
#include "headless/service_notify.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/language.h"
#include "core/logger_words.h"

// Reports the program's state to the service manager, one datagram per message. The constructor
// reads the socket name and the watchdog interval once, and notify() does the sending for the two
// classes built on it. LoggingWatchdog restarts one clock per sample and one per poll cycle, and
// its timer sends a keep-alive while both are recent. ServiceStatus turns a summary into text and
// sends it when it differs from the last. Both keep a reference to the notifier, which must
// outlive them.
ServiceNotifier::ServiceNotifier()
{
    const QByteArray socketName = qgetenv("NOTIFY_SOCKET");
    const QByteArray usec = qgetenv("WATCHDOG_USEC");
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");

    sockaddr_un probe{};
    const bool named = socketName.startsWith('/') || socketName.startsWith('@');
    // The size limit keeps the memcpy in notify() inside sun_path. Returning here leaves the
    // descriptor at -1 and the interval at 0, so the watchdog is off too.
    if (!named || socketName.size() < 2 || size_t(socketName.size()) > sizeof probe.sun_path)
        return;
    address_ = socketName;
    if (address_.startsWith('@'))
        address_[0] = '\0';
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;

    bool ok = false;
    const qint64 interval = usec.toLongLong(&ok);
    bool ours = true;
    if (!pid.isEmpty())
        ours = pid.toLongLong() == qint64(::getpid());
    if (ok && interval > 0 && ours)
        watchdogUsec_ = interval;
}

ServiceNotifier::~ServiceNotifier()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ServiceNotifier::notify(const QByteArray& state) const
{
    if (fd_ < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed, so the byte after a path is already the NUL that the length
    // counts. With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 = 9 and "@ab" gives 2 + 3 = 5.
    std::memcpy(address.sun_path, address_.constData(), size_t(address_.size()));
    // An abstract name is as long as it is; a path ends in a NUL.
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address_.size()) + (address_.startsWith('\0') ? 0 : 1));
    for (;;) {
        // With MSG_DONTWAIT a full receive queue fails the send instead of blocking the caller;
        // only an interrupted call is repeated.
        const ssize_t n = ::sendto(fd_, state.constData(), size_t(state.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&address), length);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(state.size());
    }
}

LoggingWatchdog::LoggingWatchdog(const ServiceNotifier& service, QObject* parent) : QObject(parent), service_(service)
{
    if (!enabled())
        return;
    // For 30000000 µs: interval 30000 ms, recent 15000 ms, timer 7500 ms. The floor of 4 keeps the
    // timer at 1 ms or more, since a 0 ms timer would fire on every pass of the event loop.
    const qint64 intervalMs = std::max<qint64>(service_.watchdogUsec() / 1000, 4);
    recentMs_ = std::max<qint64>(intervalMs / 2, 3000);
    timer_.setInterval(int(std::min<qint64>(intervalMs / 4, 60000)));
    connect(&timer_, &QTimer::timeout, this, &LoggingWatchdog::check);
    timer_.start();
}

void LoggingWatchdog::sampleTaken()
{
    lastSample_.start();
}

void LoggingWatchdog::cycleCompleted()
{
    lastCycle_.start();
}

void LoggingWatchdog::check()
{
    if (!enabled())
        return;
    // A clock that was never started is not valid, so no keep-alive goes out before the first
    // sample and the first cycle.
    const auto recent = [this](const QElapsedTimer& t) { return t.isValid() && t.elapsed() <= recentMs_; };
    if (recent(lastSample_) && recent(lastCycle_))
        service_.notify(QByteArrayLiteral("WATCHDOG=1"));
}

QString serviceStatusText(const ServiceSummary& s)
{
    QStringList parts;
    if (!s.lineDown.isEmpty())
        parts << Catalogue::translate("ServiceNotify", "line down (%1)").arg(s.lineDown);
    if (s.meters == 1)
        parts << (s.answering > 0 ? Catalogue::translate("ServiceNotify", "meter answering")
                                  : Catalogue::translate("ServiceNotify", "meter not answering"));
    else if (s.meters > 1)
        parts << Catalogue::translate("ServiceNotify", "%1 of %2 meters answering").arg(s.answering).arg(s.meters);
    if (s.published > 0) {
        // The broker's trouble is told only when no meter is connected: 1 of 3 gives the count
        // alone.
        if (s.connected >= s.published)
            parts << Catalogue::translate("ServiceNotify", "MQTT connected");
        else if (s.connected > 0)
            parts << Catalogue::translate("ServiceNotify", "MQTT %1 of %2 connected").arg(s.connected).arg(s.published);
        else if (s.brokerTrouble.isEmpty())
            parts << Catalogue::translate("ServiceNotify", "MQTT connecting");
        else
            parts << Catalogue::translate("ServiceNotify", "MQTT not connected (%1)").arg(s.brokerTrouble);
    }
    if (s.unusableFiles == 1)
        parts << Catalogue::translate("ServiceNotify", "1 database unusable");
    else if (s.unusableFiles > 1)
        parts << Catalogue::translate("ServiceNotify", "%1 databases unusable").arg(s.unusableFiles);
    if (!s.http.isEmpty())
        parts << QStringLiteral("HTTP %1").arg(s.http);
    return parts.join(loggerWord(LoggerWord::ListSeparator));
}

void ServiceStatus::update(const ServiceSummary& summary)
{
    const QString text = serviceStatusText(summary);
    if (text == sent_)
        return;
    sent_ = text;
    // One line: nothing in it may end the assignment early.
    QByteArray line = text.toUtf8();
    line.replace('\n', ' ');
    service_.notify("STATUS=" + line);
}
