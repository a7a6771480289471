// SPDX-License-Identifier: MIT
#include "link/share_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "link/mbap.h"

namespace {
// Steady time, so that setting the wall clock neither stretches nor cuts a deadline.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool processAlive(qint64 pid)
{
    // Signal 0 only probes. EPERM means the process exists but belongs to another user; a pid of 0
    // or less would address a process group, so it is ruled out first.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Resolves symbolic links, so that two names of one device compare equal. The canonical path is
// empty for a file that does not exist; then the cleaned path has to do.
QString sameFile(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}
} // namespace

std::optional<ShareInfo> parseShareInfo(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    ShareInfo s;
    s.line = o.value(QStringLiteral("line")).toString();
    s.device = o.value(QStringLiteral("device")).toString();
    s.baud = o.value(QStringLiteral("baud")).toInt(9600);
    const QString parity = o.value(QStringLiteral("parity")).toString();
    // A parity that is missing or unknown counts as none.
    s.parity = parity == QLatin1String("odd") ? 'O' : parity == QLatin1String("even") ? 'E' : 'N';
    s.pid = qint64(o.value(QStringLiteral("pid")).toDouble());
    s.socket = o.value(QStringLiteral("socket")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("meters")).toArray()) {
        const QJsonObject m = v.toObject();
        s.meters.push_back({m.value(QStringLiteral("slave")).toInt(), m.value(QStringLiteral("name")).toString(),
                            m.value(QStringLiteral("database")).toString()});
    }
    // Without device, socket and pid a share can be neither matched nor reached; the other fields
    // may be missing and keep their defaults.
    if (s.device.isEmpty() || s.socket.isEmpty() || s.pid <= 0)
        return std::nullopt;
    return s;
}

QStringList shareFolders()
{
    QStringList folders;
    // The variable may list several folders separated by colons; the first is taken.
    const QString service = qEnvironmentVariable("RUNTIME_DIRECTORY").section(u':', 0, 0);
    if (!service.isEmpty())
        folders << service;
    folders << QStringLiteral("/run/vx7310");
    const QString user = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!user.isEmpty())
        folders << QDir(user).filePath(QStringLiteral("vx7310"));
    // The service's own folder may be /run/vx7310 itself. The first occurrence stays, so the order
    // of search is kept.
    folders.removeDuplicates();
    return folders;
}

std::optional<ShareInfo> findLineShare(const QString& device, qint64 holderPid, const QStringList& folders)
{
    const QString wanted = sameFile(device);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            // Bounds what a stray large file can cost; the read below has the same limit.
            if (file.size() > 65536 || !file.open(QIODevice::ReadOnly))
                continue;
            const std::optional<ShareInfo> info = parseShareInfo(file.read(65536));
            // A file left behind by a logger that has ended still parses, so its pid must be that
            // of a living process.
            if (!info || sameFile(info->device) != wanted || !processAlive(info->pid))
                continue;
            if (holderPid > 0 && info->pid != holderPid)
                continue;
            return info;
        }
    }
    return std::nullopt;
}

ShareClient::~ShareClient()
{
    close();
}

void ShareClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int ShareClient::connectUnix(const QString& path)
{
    close();
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The longest path accepted is one byte shorter than sun_path, which leaves the terminating
    // zero of the cleared structure in place.
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept before close(), which may change errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

// Takes numeric addresses only, since inet_pton() resolves no names. A colon in the host marks it
// as IPv6.
int ShareClient::connectTcp(const QString& host, int port)
{
    close();
    const QByteArray h = host.toLatin1();
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    if (host.contains(u':')) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        if (::inet_pton(AF_INET6, h.constData(), &a->sin6_addr) != 1)
            return EINVAL;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        if (::inet_pton(AF_INET, h.constData(), &a->sin_addr) != 1)
            return EINVAL;
        length = sizeof *a;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Requests are small and each waits for its answer, so they are sent without Nagle's delay. A
    // failure to set this costs speed only and is ignored.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    return 0;
}

// Needs a pdu of at least one byte, as its function code is compared with the answer's. The time
// limit starts once the request is sent and covers the whole answer, so bytes that trickle in do
// not extend it.
std::optional<QByteArray> ShareClient::request(uint8_t unit, const QByteArray& pdu, int timeoutMs, int* error)
{
    const auto failed = [this, error](int code) -> std::optional<QByteArray> {
        *error = code;
        // After a failure an answer may still be on its way; closing keeps it from being read as
        // the answer to the next request.
        close();
        return std::nullopt;
    };
    if (fd_ < 0)
        return failed(ENOTCONN);
    // Wraps from 65535 to 0, which is harmless with one request under way at a time.
    const uint16_t transaction = ++transaction_;
    const QByteArray frame = mbap::frameBytes(transaction, unit, pdu);
    // send() may take only part of the frame, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into EPIPE instead of a SIGPIPE that could end the process.
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(fd_, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed(errno ? errno : EPIPE);
        sent += n;
    }
    const long long deadline = nowMs() + timeoutMs;
    QByteArray in;
    while (true) {
        mbap::Frame answer;
        size_t used = 0;
        // Tried afresh on all bytes gathered so far, as an answer may arrive in several pieces.
        const mbap::Cut cut = mbap::cutFrame(in.constData(), size_t(in.size()), &answer, &used);
        if (cut == mbap::Cut::Bad)
            return failed(EPROTO);
        if (cut == mbap::Cut::Complete) {
            // The mask drops the exception bit: 0x83 & 0x7F is 3, so an exception to function 3
            // passes here and is left to the caller.
            if (answer.transaction != transaction || answer.unit != unit || answer.pdu.isEmpty() ||
                (static_cast<unsigned char>(answer.pdu[0]) & 0x7F) != static_cast<unsigned char>(pdu[0]))
                return failed(EPROTO);
            return answer.pdu;
        }
        const long long left = deadline - nowMs();
        if (left <= 0)
            return failed(ETIMEDOUT);
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that ran out goes back to the top, where the deadline check ends the wait.
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes mean that the peer closed the connection in order; errno says nothing then.
        if (n <= 0)
            return failed(n == 0 ? ECONNRESET : errno);
        in.append(buffer, n);
    }
}

// Builds a five-byte PDU of function, address and one word, passes it through request() and
// unpacks the answer.
LibmodbusLink::Exchange ShareClient::exchange(int slave, int function, int address, int count, int value, int timeoutMs)
{
    LibmodbusLink::Exchange e;
    if (count < 1 || count > 16) {
        e.error = EINVAL;
        return e;
    }
    QByteArray pdu;
    // The last word is the value for a write and the number of points for a read.
    const int word = function == MODBUS_FC_WRITE_SINGLE_REGISTER ? value : count;
    pdu.append(char(function)).append(char(address >> 8)).append(char(address & 0xFF));
    pdu.append(char((word >> 8) & 0xFF)).append(char(word & 0xFF));
    int error = 0;
    const std::optional<QByteArray> answer = request(uint8_t(slave), pdu, timeoutMs, &error);
    if (!answer) {
        e.error = error;
        // A timeout or an answer out of place is not reported as a lost share, although request()
        // has closed the connection in these cases too.
        e.notOpen = e.lost = error != ETIMEDOUT && error != EPROTO;
        return e;
    }
    const auto byte = [&answer](int i) { return int(static_cast<unsigned char>(answer->at(i))); };
    if (byte(0) & 0x80) {
        // An exception answer without its code byte cannot be named more closely.
        e.error = answer->size() >= 2 ? MODBUS_ENOBASE + byte(1) : EMBBADEXC;
        return e;
    }
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        // Function and byte count come before the data: 10 points need 2 + 2 = 4 bytes.
        if (answer->size() != 2 + (count + 7) / 8) {
            e.error = EMBBADDATA;
            return e;
        }
        for (int i = 0; i < count; ++i)
            e.bits[i] = uint8_t((byte(2 + i / 8) >> (i % 8)) & 1);
        e.rc = count;
        return e;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        if (answer->size() != 2 + 2 * count) {
            e.error = EMBBADDATA;
            return e;
        }
        // Registers come high byte first: register 1 is bytes 4 and 5.
        for (int i = 0; i < count; ++i)
            e.regs[i] = uint16_t((byte(2 + 2 * i) << 8) | byte(3 + 2 * i));
        e.rc = count;
        return e;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        if (answer->size() != 5) {
            e.error = EMBBADDATA;
            return e;
        }
        e.rc = 1;
        return e;
    default:
        e.error = EINVAL;
        return e;
    }
}
