// SPDX-License-Identifier: MIT
#include "station/line_share.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/language.h"
#include "core/logger_words.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "link/mbap.h"

namespace {
// What is read of a client beyond the request under way: a few frames.
constexpr qsizetype kReadAheadBytes = 4096;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString errnoText(int error)
{
    return systemErrorText(error);
}

QByteArray pathBytes(const QString& path)
{
    return QFile::encodeName(path);
}

// A UNIX socket address for `path`; false when the path is too long for one.
bool unixAddress(const QByteArray& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Whether a program listens on the socket at `path`.
bool socketLive(const QByteArray& path)
{
    sockaddr_un address;
    if (!unixAddress(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    // A full backlog (EAGAIN) is a live one too.
    return rc == 0 || error == EAGAIN || error == EINPROGRESS;
}

const char* parityName(char parity)
{
    return parity == 'O' ? "odd" : parity == 'E' ? "even" : "none";
}

uint64_t inodeOf(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}
} // namespace

struct LineShare::Client {
    uint64_t id = 0;
    int fd = -1;
    bool tcp = false;
    share::Writes writes = share::Writes::None;
    QString who;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    std::unique_ptr<QTimer> idle;
    QByteArray in;
    QByteArray out;
    bool busy = false; // a request of its own is under way on the line
    bool dead = false; // dropped: nothing more is read or answered
    ~Client()
    {
        reader.reset();
        writer.reset();
        idle.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

LineShare::LineShare(ShareSetup setup, StatusSink say, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), say_(std::move(say)), cache_(setup_.meters.size())
{
}

LineShare::~LineShare()
{
    close();
}

QString LineShare::socketPath() const
{
    return setup_.folder.isEmpty() ? QString()
                                   : QDir(setup_.folder).filePath(setup_.lineName + QStringLiteral(".modbus"));
}

QString LineShare::jsonPath() const
{
    return setup_.folder.isEmpty() ? QString()
                                   : QDir(setup_.folder).filePath(setup_.lineName + QStringLiteral(".json"));
}

bool LineShare::start(QString* fault)
{
    if (!setup_.folder.isEmpty() && !openSocket(fault))
        return false;
    if (!setup_.tcpHost.isEmpty() && !openTcp(fault)) {
        close();
        return false;
    }
    return true;
}

void LineShare::attach(LineOwner* owner)
{
    owner_ = owner;
    owner->setGuest(this);
}

bool LineShare::openSocket(QString* fault)
{
    const QByteArray folder = pathBytes(setup_.folder);
    // The folder: made if missing, and ours alone to write (nobody else can
    // put a file of theirs in place of ours).
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        *fault = Catalogue::translate("LineShare", "cannot make %1: %2").arg(setup_.folder, errnoText(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        *fault = Catalogue::translate("LineShare", "%1 is not a folder of this user's that only it may write")
                     .arg(setup_.folder);
        return false;
    }
    const QByteArray path = pathBytes(socketPath());
    const QByteArray temporary =
        pathBytes(QDir(setup_.folder).filePath(QStringLiteral(".%1.modbus.%2").arg(setup_.lineName).arg(::getpid())));
    sockaddr_un address;
    if (!unixAddress(path, &address) || !unixAddress(temporary, &address)) {
        *fault = Catalogue::translate("LineShare", "the socket's path %1 is too long").arg(socketPath());
        return false;
    }
    ::unlink(temporary.constData()); // our own, left by a run with our pid
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *fault = Catalogue::translate("LineShare", "no socket: %1").arg(errnoText(errno));
        return false;
    }
    const auto failed = [&](const QString& text) {
        ::close(fd);
        ::unlink(temporary.constData());
        *fault = text;
        return false;
    };
    // Bound under a name of its own, given its mode and group, and only then
    // put in place: nobody reaches it before its mode says who may.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failed(Catalogue::translate("LineShare", "cannot bind %1: %2").arg(socketPath(), errnoText(errno)));
    if (::chmod(temporary.constData(), 0660) != 0)
        return failed(
            Catalogue::translate("LineShare", "cannot set the mode of %1: %2").arg(socketPath(), errnoText(errno)));
    // Whoever may open the device may use the share: its group.
    struct stat device {};
    if (!isTcpDevice(setup_.device) && ::stat(pathBytes(setup_.device).constData(), &device) == 0 &&
        ::fchownat(AT_FDCWD, temporary.constData(), uid_t(-1), device.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        say_(Catalogue::translate("LineShare", "share: the socket keeps this program's group, not the group of %1 (%2)")
                 .arg(setup_.device, errnoText(errno)),
             StatusLevel::Warning);
    if (::listen(fd, 16) != 0)
        return failed(Catalogue::translate("LineShare", "cannot listen on %1: %2").arg(socketPath(), errnoText(errno)));
    struct stat old {};
    if (::lstat(path.constData(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode))
            return failed(
                Catalogue::translate("LineShare", "%1 is there and is not a socket; left alone").arg(socketPath()));
        if (socketLive(path))
            return failed(
                Catalogue::translate("LineShare", "%1 is served by another program; left alone").arg(socketPath()));
        // A logger that ended without removing it: replaced below.
    }
    if (::rename(temporary.constData(), path.constData()) != 0)
        return failed(Catalogue::translate("LineShare", "cannot put the socket in place as %1: %2")
                          .arg(socketPath(), errnoText(errno)));
    socketFd_ = fd;
    filesMade_ = true;
    socketInode_ = inodeOf(path);
    if (!writeJson(fault)) {
        close();
        return false;
    }
    socketNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(socketNotifier_.get(), &QSocketNotifier::activated, this, [this] { accept(socketFd_, false); });
    return true;
}

bool LineShare::openTcp(QString* fault)
{
    const bool v6 = setup_.tcpHost.contains(u':');
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *fault = Catalogue::translate("LineShare", "no socket: %1").arg(errnoText(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    const QByteArray host = setup_.tcpHost.toLatin1();
    bool parsed = false;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(setup_.tcpPort));
        parsed = ::inet_pton(AF_INET6, host.constData(), &a->sin6_addr) == 1;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(setup_.tcpPort));
        parsed = ::inet_pton(AF_INET, host.constData(), &a->sin_addr) == 1;
        length = sizeof *a;
    }
    const QString where = v6 ? QStringLiteral("[%1]:%2").arg(setup_.tcpHost).arg(setup_.tcpPort)
                             : QStringLiteral("%1:%2").arg(setup_.tcpHost).arg(setup_.tcpPort);
    if (!parsed || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
        *fault = Catalogue::translate("LineShare", "cannot listen on %1: %2")
                     .arg(where, parsed ? errnoText(errno) : Catalogue::translate("LineShare", "not an address"));
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    boundTcpPort_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    tcpFd_ = fd;
    tcpNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(tcpNotifier_.get(), &QSocketNotifier::activated, this, [this] { accept(tcpFd_, true); });
    return true;
}

bool LineShare::writeJson(QString* fault)
{
    QJsonArray meters;
    for (const ShareMeter& m : setup_.meters)
        meters.append(QJsonObject{{QStringLiteral("slave"), m.slave},
                                  {QStringLiteral("name"), m.name},
                                  {QStringLiteral("database"), m.database}});
    QJsonObject top{{QStringLiteral("line"), setup_.lineName},
                    {QStringLiteral("device"), setup_.device},
                    {QStringLiteral("baud"), setup_.baud},
                    {QStringLiteral("parity"), QLatin1String(parityName(setup_.parity))},
                    {QStringLiteral("pid"), qint64(::getpid())},
                    {QStringLiteral("socket"), socketPath()},
                    {QStringLiteral("meters"), meters}};
    if (!setup_.http.isEmpty())
        top.insert(QStringLiteral("http"), setup_.http);
    const QByteArray text = QJsonDocument(top).toJson(QJsonDocument::Indented);
    const QByteArray path = pathBytes(jsonPath());
    const QByteArray temporary =
        pathBytes(QDir(setup_.folder).filePath(QStringLiteral(".%1.json.%2").arg(setup_.lineName).arg(::getpid())));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *fault = Catalogue::translate("LineShare", "cannot write %1: %2").arg(jsonPath(), errnoText(errno));
        return false;
    }
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    const int error = errno;
    ::close(fd);
    // Renamed into place: a reader finds the old file or the new one, whole.
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        *fault = Catalogue::translate("LineShare", "cannot write %1: %2")
                     .arg(jsonPath(), errnoText(written ? errno : error));
        ::unlink(temporary.constData());
        return false;
    }
    jsonInode_ = inodeOf(path);
    return true;
}

void LineShare::close()
{
    socketNotifier_.reset();
    tcpNotifier_.reset();
    clients_.clear();
    graveyard_.clear();
    if (socketFd_ >= 0)
        ::close(socketFd_);
    if (tcpFd_ >= 0)
        ::close(tcpFd_);
    socketFd_ = tcpFd_ = -1;
    if (filesMade_) {
        // Only files that are still ours: a later logger's stay.
        const QByteArray json = pathBytes(jsonPath());
        if (jsonInode_ != 0 && inodeOf(json) == jsonInode_)
            ::unlink(json.constData());
        const QByteArray socket = pathBytes(socketPath());
        if (socketInode_ != 0 && inodeOf(socket) == socketInode_)
            ::unlink(socket.constData());
        filesMade_ = false;
    }
}

void LineShare::accept(int listenFd, bool tcp)
{
    while (true) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN: none left (or a client that left before it was taken)
        if (int(clients_.size()) >= setup_.maxClients) {
            // Said once until a place is free again: a program that keeps
            // trying does not fill the journal.
            if (!refusedSaid_)
                say_(Catalogue::translate("LineShare", "share: a client refused: %1 are connected already")
                         .arg(setup_.maxClients),
                     StatusLevel::Warning);
            refusedSaid_ = true;
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = nextClient_++;
        c->fd = fd;
        c->tcp = tcp;
        c->writes = tcp ? setup_.tcpWrites : setup_.socketWrites;
        if (tcp) {
            char text[INET6_ADDRSTRLEN] = {};
            int port = 0;
            if (peer.ss_family == AF_INET6) {
                const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
                ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
                port = ntohs(a->sin6_port);
                c->who = QStringLiteral("[%1]:%2").arg(QLatin1String(text)).arg(port);
            } else {
                const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
                ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
                port = ntohs(a->sin_port);
                c->who = QStringLiteral("%1:%2").arg(QLatin1String(text)).arg(port);
            }
        } else {
            ucred cred{};
            socklen_t credLength = sizeof cred;
            c->who = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) == 0
                         ? Catalogue::translate("LineShare", "uid %1 pid %2").arg(cred.uid).arg(cred.pid)
                         : Catalogue::translate("LineShare", "a socket peer");
        }
        const uint64_t id = c->id;
        c->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(c->reader.get(), &QSocketNotifier::activated, this, [this, id] { readable(id); });
        c->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        c->writer->setEnabled(false);
        connect(c->writer.get(), &QSocketNotifier::activated, this, [this, id] {
            const auto it = clients_.find(id);
            if (it != clients_.end())
                flush(*it->second);
        });
        c->idle = std::make_unique<QTimer>();
        c->idle->setSingleShot(true);
        connect(c->idle.get(), &QTimer::timeout, this, [this, id] {
            const auto it = clients_.find(id);
            if (it == clients_.end())
                return;
            if (it->second->busy) // waiting for the line is not silence
                it->second->idle->start(setup_.idleMs);
            else
                drop(id);
        });
        c->idle->start(setup_.idleMs);
        clients_.emplace(id, std::move(c));
    }
}

void LineShare::readable(uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = *it->second;
    char buffer[4096];
    const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop(id);
        return;
    }
    if (n < 0)
        return;
    // Only whole requests count as the client's activity: one that sends a
    // byte now and then but never a request is silent all the same.
    c.in.append(buffer, n);
    if (c.in.size() >= kReadAheadBytes)
        c.reader->setEnabled(false); // read on once its answers are out
    handle(c);
}

void LineShare::handle(Client& c)
{
    // One request at a time: the next is read once the answer is out.
    while (!c.dead && !c.busy && c.out.isEmpty()) {
        mbap::Frame frame;
        size_t used = 0;
        const mbap::Cut cut = mbap::cutFrame(c.in.constData(), size_t(c.in.size()), &frame, &used);
        if (cut == mbap::Cut::Incomplete)
            break; // (a frame is at most 260 bytes: never more than the read-ahead)
        if (cut == mbap::Cut::Bad) {
            say_(Catalogue::translate("LineShare", "share: %1 sent a frame with a wrong length or protocol id: closed")
                     .arg(c.who),
                 StatusLevel::Warning);
            drop(c.id);
            return;
        }
        c.in.remove(0, qsizetype(used));
        c.idle->start(setup_.idleMs);
        share::Request request;
        int exception = 0;
        const share::Parsed parsed = share::parseRequest(frame.pdu, &request, &exception);
        if (parsed == share::Parsed::Garbage) {
            say_(Catalogue::translate("LineShare", "share: %1 sent a frame with a wrong length: closed").arg(c.who),
                 StatusLevel::Warning);
            drop(c.id);
            return;
        }
        if (parsed == share::Parsed::Exception) {
            answer(c, frame.transaction, frame.unit, mbap::exceptionPdu(request.function, exception));
            continue;
        }
        if (frame.unit < 1 || frame.unit > 247) {
            // Broadcasts and a gateway's own unit ids: no one meter is meant.
            answer(c, frame.transaction, frame.unit, mbap::exceptionPdu(request.function, mbap::kPathUnavailable));
            continue;
        }
        if (const int refused = share::writeRefusal(request, c.writes)) {
            say_(Catalogue::translate("LineShare", "share: write by %1 to %2, %3: refused (exception %4: %5)")
                     .arg(c.who, meterText(frame.unit), writeText(request))
                     .arg(refused)
                     .arg(refused == mbap::kIllegalFunction
                              ? Catalogue::translate("LineShare", "this share takes no writes")
                              : Catalogue::translate("LineShare", "only registers 1 to 27 are written")),
                 StatusLevel::Warning);
            answer(c, frame.transaction, frame.unit, mbap::exceptionPdu(request.function, refused));
            continue;
        }
        const int meter = meterIndex(frame.unit);
        if (meter >= 0 && share::routeOf(request) == share::Route::Cached) {
            share::Cached cached;
            {
                std::lock_guard lock(mutex_);
                cached = cache_[size_t(meter)];
            }
            if (const std::optional<QByteArray> pdu = share::cachedAnswer(request, cached, nowMs())) {
                answer(c, frame.transaction, frame.unit, *pdu);
                continue;
            }
        }
        // On the wire, in its turn between two cycles. The client is still
        // read meanwhile (so that its leaving is seen), up to a few frames.
        c.busy = true;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(Job{c.id, frame.transaction, frame.unit, std::move(request)});
            ++queued_;
        }
        if (owner_)
            owner_->wake();
    }
}

void LineShare::answer(Client& c, uint16_t transaction, uint8_t unit, const QByteArray& pdu)
{
    c.out += mbap::frameBytes(transaction, unit, pdu);
    flush(c);
}

void LineShare::flush(Client& c)
{
    if (c.dead)
        return;
    while (!c.out.isEmpty()) {
        const ssize_t n = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A client that does not read its answers is not read either.
            c.writer->setEnabled(true);
            c.reader->setEnabled(false);
            return;
        }
        if (n <= 0) {
            drop(c.id);
            return;
        }
        c.out.remove(0, qsizetype(n));
    }
    c.writer->setEnabled(false);
    c.idle->start(setup_.idleMs);
    if (!c.busy && !c.dead) {
        c.reader->setEnabled(true);
        if (!c.in.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, id = c.id] {
                    const auto it = clients_.find(id);
                    if (it != clients_.end())
                        handle(*it->second);
                },
                Qt::QueuedConnection);
    }
}

void LineShare::drop(uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    // Gone from the count at once; its notifiers (one of which may be
    // calling us now) go once control is back in the event loop.
    it->second->dead = true;
    it->second->reader->setEnabled(false);
    it->second->writer->setEnabled(false);
    it->second->idle->stop();
    graveyard_.push_back(std::move(it->second));
    clients_.erase(it);
    refusedSaid_ = false;
    {
        // Its request, if it still waits for its turn, is not made.
        std::lock_guard lock(mutex_);
        const auto before = jobs_.size();
        std::erase_if(jobs_, [id](const Job& j) { return j.client == id; });
        queued_ -= before - jobs_.size();
    }
    QMetaObject::invokeMethod(
        this, [this] { graveyard_.clear(); }, Qt::QueuedConnection);
}

int LineShare::meterIndex(int slave) const
{
    for (size_t i = 0; i < setup_.meters.size(); ++i)
        if (setup_.meters[i].slave == slave)
            return int(i);
    return -1;
}

QString LineShare::meterText(int slave) const
{
    const int i = meterIndex(slave);
    if (i < 0)
        return Catalogue::translate("LineShare", "slave %1 (not a meter of the line)").arg(slave);
    const QString& name = setup_.meters[size_t(i)].name;
    return name.isEmpty() ? Catalogue::translate("LineShare", "slave %1").arg(slave)
                          : Catalogue::translate("LineShare", "meter %1 (slave %2)").arg(name).arg(slave);
}

QString LineShare::writeText(const share::Request& r)
{
    QStringList values;
    for (const uint16_t v : r.values)
        values << QString::number(v);
    if (r.count == 1)
        return Catalogue::translate("LineShare", "register %1 = %2").arg(r.address + 1).arg(values.value(0));
    return Catalogue::translate("LineShare", "registers %1..%2 = %3")
        .arg(r.address + 1)
        .arg(r.address + r.count)
        .arg(values.join(u','));
}

void LineShare::finishWire(const Job& job, const QByteArray& pdu)
{
    const auto it = clients_.find(job.client);
    if (job.request.isWrite()) {
        const bool refused = !pdu.isEmpty() && (static_cast<unsigned char>(pdu[0]) & 0x80);
        const int code = refused && pdu.size() > 1 ? static_cast<unsigned char>(pdu[1]) : 0;
        const QString result = !refused ? QStringLiteral("done")
                               : code == mbap::kTargetNoAnswer
                                   ? Catalogue::translate("LineShare", "no answer (exception 11)")
                               : code == mbap::kPathUnavailable
                                   ? Catalogue::translate("LineShare", "the line is down (exception 10)")
                                   : Catalogue::translate("LineShare", "the meter refused it (exception %1)").arg(code);
        say_(Catalogue::translate("LineShare", "share: write by %1 to %2, %3: %4%5")
                 .arg(it != clients_.end() ? it->second->who : Catalogue::translate("LineShare", "a client"),
                      meterText(job.unit), writeText(job.request), result,
                      it == clients_.end() ? Catalogue::translate("LineShare", " (the client had left)") : QString()),
             refused ? StatusLevel::Warning : StatusLevel::Info);
    }
    if (it == clients_.end())
        return; // the client left: the answer goes to nobody else
    Client& c = *it->second;
    c.busy = false;
    answer(c, job.transaction, job.unit, pdu);
}

void LineShare::cycleEnded(const MeterCycle& cycle)
{
    if (cycle.meter < 0 || size_t(cycle.meter) >= cache_.size())
        return;
    std::lock_guard lock(mutex_);
    share::Cached& c = cache_[size_t(cycle.meter)];
    c.known = true;
    c.endedMs = nowMs();
    c.quantities = cycle.quantities();
    c.extra = cycle.extra();
    c.bitsRead = cycle.bitsRead();
    for (size_t i = 0; i < cycle.values.size(); ++i) {
        const std::array<uint16_t, 2> words = share::encodeFloat(cycle.values[i]);
        c.registers[2 * i] = words[0];
        c.registers[2 * i + 1] = words[1];
    }
    c.inputs = cycle.inputs;
    c.coils = cycle.coils;
    // (The cycle's `model` is input register 201, which goes on the wire.)
    if (cycle.holding1021)
        c.model = uint16_t(*cycle.holding1021);
    ++cyclesSinceSlot_;
}

bool LineShare::runBetween(LinkLine& line, bool idle)
{
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty())
            return false;
        // No meter due: at once. Otherwise after the meter cycle under way,
        // within the line's spare time of this second; on a line the meters
        // fill, one after each round of them.
        const int64_t now = nowMs();
        // Each second gives the spare time again; what a slow request took
        // beyond it is owed from the next seconds.
        if (now - spentSinceMs_ >= 10000) {
            spentSinceMs_ = now;
            spentMs_ = 0;
        }
        while (now - spentSinceMs_ >= 1000) {
            spentSinceMs_ += 1000;
            spentMs_ = std::max<int64_t>(0, spentMs_ - std::max(0, setup_.spareMs));
        }
        if (!idle) {
            const double ms = share::wireMs(jobs_.front().request, setup_.baud, setup_.parity);
            const bool turn = setup_.spareMs < 0    ? cyclesSinceSlot_ >= 1
                              : setup_.spareMs == 0 ? cyclesSinceSlot_ >= std::max<int>(1, int(setup_.meters.size()))
                                                    : cyclesSinceSlot_ >= 1 && double(spentMs_) + ms <= setup_.spareMs;
            if (!turn)
                return false;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
        --queued_;
        cyclesSinceSlot_ = 0;
    }
    WideAnswer a;
    const int64_t began = nowMs();
    // A late answer must never pass for another request's answer. From a
    // meter of the line it could pass for one of its own cycle's: after a
    // foreign request to it went unanswered, the line stays quiet for a whole
    // answer timeout. From another address it could pass only for the next
    // request to that address (any other request sees another address and
    // refuses it): that one waits for the quiet before it.
    LinkLine::Quiet quiet;
    quiet.afterTimeout = meterIndex(job.unit) >= 0;
    quiet.before = job.unit == silentUnit_;
    const LibmodbusLink::Exchange e = line.wideOnLine(job.unit, share::wideRequestOf(job.request), &a, quiet);
    const bool silent = e.rc < 0 && e.error == ETIMEDOUT;
    if (silent)
        silentUnit_ = job.unit;
    else if (job.unit == silentUnit_)
        silentUnit_ = 0;
    {
        std::lock_guard lock(mutex_);
        // The quiet kept after it is the line's time too.
        if (!idle)
            spentMs_ += (nowMs() - began) * (silent && quiet.afterTimeout ? 2 : 1);
    }
    QByteArray pdu = share::wireAnswer(job.request, a, e.notOpen);
    QMetaObject::invokeMethod(
        this, [this, job = std::move(job), pdu = std::move(pdu)] { finishWire(job, pdu); }, Qt::QueuedConnection);
    return true;
}
