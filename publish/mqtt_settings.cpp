// SPDX-License-Identifier: MIT
#include "publish/mqtt_settings.h"
#include "core/logger_words.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads an MQTT URL into a target, finds the password in force and judges settings before they are
// used. A refusal travels as a text in the result, not as an exception, and the first fault found
// ends the check. resolveMqttPassword has takeMqttPasswordVariable clear the variable from the
// environment, then tries the credential, the configuration value and the variable in that order;
// a refused credential or configuration file ends the search. The value taken from the environment
// stays in a static, so later calls still get it. mqttSettingsProblem needs the finished target
// and password, as it weighs one against the other.
extern char** environ;

namespace {

constexpr uint16_t kPlainPort = 1883;
constexpr uint16_t kTlsPort = 8883;

const QString kUrlForm = QStringLiteral("expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...");

// Leaves `target` empty, which is how a caller tells a refusal from a result.
MqttUrlResult urlError(const QString& url, const QString& why)
{
    MqttUrlResult r;
    r.reason = QStringLiteral("%1 (%2)").arg(why, kUrlForm);
    // Both texts go in with one arg() call: with two, the "%2" of an encoded "%2F" in the URL
    // would be taken for the second placeholder.
    r.error = QStringLiteral("bad MQTT URL '%1': %2").arg(maskedMqttUrl(url), r.reason);
    return r;
}

// '+' and '#' are MQTT's wildcards and NUL is forbidden in a topic. '/' is not listed because a
// prefix may have several levels; defaultMqttPrefix treats it separately.
bool topicReserved(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('#') || c == QChar(0);
}

} // namespace

QString maskedMqttUrl(const QString& url)
{
    const int sep = url.indexOf(QStringLiteral("://"));
    const int start = sep < 0 ? 0 : sep + 3;
    int end = url.indexOf(QLatin1Char('/'), start);
    if (end < 0)
        end = int(url.size());
    // The last '@' before the path ends the user part, so in "joe:a@b@host" all of "a@b" is
    // masked.
    const int at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return url;
    const int colon = url.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return url;
    return url.left(colon + 1) + QStringLiteral("***") + url.mid(at);
}

QString MqttTarget::brokerText() const
{
    // A host name or IPv4 address holds no colon, so one marks an IPv6 address, which needs
    // brackets to keep the port apart from its last group.
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
}

QString defaultMqttPrefix(const QString& hostName, const QString& lineName)
{
    // Makes one topic level of a name. A '/' left in would split it in two: "plant/pc" with the
    // line "a+b" gives "vx7310/plant_pc/a_b".
    const auto level = [](const QString& text) {
        QString name = text.trimmed();
        for (QChar& c : name) {
            if (topicReserved(c) || c == QLatin1Char('/'))
                c = QLatin1Char('_');
        }
        return name;
    };
    QString host = level(hostName);
    if (host.isEmpty())
        host = QStringLiteral("unnamed");
    const QString line = level(lineName);
    return QStringLiteral("vx7310/") + host + (line.isEmpty() ? QString() : QLatin1Char('/') + line);
}

MqttUrlResult parseMqttUrl(const QString& url)
{
    return parseMqttUrl(url, QSysInfo::machineHostName());
}

MqttUrlResult parseMqttUrl(const QString& url, const QString& hostName, const QString& lineName)
{
    // The scheme and the "//" are checked here, so that a bare "host:1883" or
    // "mqtt:host" is not taken for something else by the general URL rules.
    const int sep = url.indexOf(QStringLiteral("://"));
    // Position 0 is refused along with "not found": "://host" has an empty scheme.
    if (sep <= 0)
        return urlError(url, QStringLiteral("no mqtt:// or mqtts:// at the start"));
    const QString scheme = url.left(sep).toLower();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        return urlError(url, QStringLiteral("the scheme must be mqtt or mqtts, not '%1'").arg(url.left(sep)));
    for (const QChar c : url) {
        if (c.isSpace() || c.unicode() < 0x20)
            return urlError(url, QStringLiteral("blanks and control characters are not allowed"));
    }

    // The authority (USER@HOST:PORT) as written, for what the general URL
    // rules would pass over in silence: an empty user name or port, a password.
    const QString authority = url.mid(sep + 3).section(QLatin1Char('/'), 0, 0);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        // The colon alone decides, so "joe:@host" with nothing after it is refused too.
        if (userInfo.contains(QLatin1Char(':')))
            return urlError(url, QStringLiteral("a password does not go in the URL: give it in the configuration "
                                                "file or in %1")
                                     .arg(QLatin1String(kMqttPasswordVariable)));
        if (userInfo.isEmpty())
            return urlError(url, QStringLiteral("empty user name"));
    }
    if (authority.endsWith(QLatin1Char(':')))
        return urlError(url, QStringLiteral("empty port"));

    // StrictMode refuses malformed text that QUrl's default mode would try to repair.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return urlError(url, parsed.errorString().isEmpty() ? QStringLiteral("malformed") : parsed.errorString());
    if (parsed.hasQuery() || parsed.hasFragment())
        return urlError(url, QStringLiteral("no '?' or '#' part is allowed"));
    if (parsed.host().isEmpty())
        return urlError(url, QStringLiteral("no host"));

    MqttTarget t;
    t.tls = scheme == QLatin1String("mqtts");
    t.user = parsed.userName(QUrl::FullyDecoded);
    t.host = parsed.host();
    const int port = parsed.port();
    if (port == 0)
        return urlError(url, QStringLiteral("port 0"));
    t.port = port > 0 ? uint16_t(port) : (t.tls ? kTlsPort : kPlainPort);

    // Decoded before it is checked, so that a '+' written as "%2B" is found below as well.
    QString prefix = parsed.path(QUrl::FullyDecoded);
    // Slashes go from both ends, since topic() adds its own: "//a/b/" becomes "a/b", and a lone
    // "/" becomes empty and so selects the default prefix.
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    for (const QChar c : prefix) {
        if (topicReserved(c))
            return urlError(url, QStringLiteral("the prefix may not contain '+', '#' or a NUL character"));
    }
    // Counted in UTF-8 bytes, the form in which a topic is sent: 600 two-byte letters make 1200
    // and are refused.
    if (prefix.toUtf8().size() > 1000)
        return urlError(url, QStringLiteral("the prefix is too long"));
    // The default has not been through the character check above; defaultMqttPrefix replaces the
    // reserved characters itself.
    t.prefix = prefix.isEmpty() ? defaultMqttPrefix(hostName, lineName) : prefix;

    MqttUrlResult r;
    r.target = t;
    return r;
}

std::optional<QString> secretFileProblem(const QString& path)
{
    // stat() follows a symbolic link, so the mode judged is that of the file the link leads to.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int e = errno;
        return QStringLiteral("%1: %2, so its MQTT password is not used").arg(path, systemErrorText(e));
    }
    // Mode 0640 passes and 0644 is refused; the group's read bit is not looked at.
    if (info.st_mode & S_IROTH)
        return QStringLiteral("%1 holds the MQTT password and can be read by every user: "
                              "make it readable by its owner and group only (chmod o-r)")
            .arg(path);
    return std::nullopt;
}

namespace {

// The bounds of the process's initial environment block (the strings
// /proc/PID/environ shows), from /proc/self/stat: fields 50 and 51.
bool initialEnvironmentBlock(quintptr* start, quintptr* end)
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name (field 2) stands in parentheses and may hold blanks.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skips ") " after the last parenthesis, as the name may hold one itself: "12 (a) b) S 1"
    // gives "S" as fields[0].
    const QList<QByteArray> fields = text.mid(close + 2).trimmed().split(' ');
    // fields[0] is field 3.
    constexpr int kEnvStart = 50 - 3;
    constexpr int kEnvEnd = 51 - 3;
    // The highest index used is 48, so at least 49 entries are needed.
    if (fields.size() <= kEnvEnd)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    *start = quintptr(fields[kEnvStart].toULongLong(&ok1));
    *end = quintptr(fields[kEnvEnd].toULongLong(&ok2));
    // Bounds that are equal, such as two zeros, count as a failure, and the caller then overwrites
    // nothing.
    return ok1 && ok2 && *start < *end;
}

// A credential file as systemd hands it over, or the fault in *error.
std::optional<QString> readCredential(const QString& path, QString* error)
{
    // Sets *error, which may not be null, and gives the empty result, so a refusal is a single
    // return.
    const auto fault = [&](const QString& why) {
        *error = QStringLiteral("the credential %1 (%2): %3").arg(QLatin1String(kMqttPasswordCredential), path, why);
        return std::nullopt;
    };
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return fault(e == ELOOP ? QStringLiteral("a symbolic link, not used") : systemErrorText(e));
    }
    // The buffer below holds one byte more than this limit, so a file that is too large shows
    // itself without being read to its end.
    constexpr qsizetype kLargest = 4096;
    QByteArray bytes;
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file examined is the very one that is
    // read. O_NONBLOCK above keeps open() from waiting on a FIFO until this test can refuse it.
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        char buffer[kLargest + 1];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buffer, n);
            if (bytes.size() > kLargest)
                break;
        }
        // explicit_bzero, because the compiler may drop a plain memset of a buffer that is not
        // used again.
        explicit_bzero(buffer, sizeof buffer);
    }
    ::close(fd);
    if (!regular)
        return fault(QStringLiteral("not a regular file"));
    if (bytes.size() > kLargest)
        return fault(QStringLiteral("larger than 4 KiB"));
    // A file written with echo ends in a line end that is not part of the password.
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    // Tested after the line end is dropped, so a file holding just a line feed is empty too.
    if (bytes.isEmpty())
        return fault(QStringLiteral("empty"));
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts a replacement character in place of invalid bytes, so encoding the text again
    // then gives different bytes. The comparison has to come before `bytes` is overwritten.
    const bool utf8 = text.toUtf8() == bytes;
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    if (!utf8)
        return fault(QStringLiteral("not UTF-8 text"));
    // One line end was dropped above, so a second one is caught here: "pw" with two line feeds is
    // refused.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return fault(QStringLiteral("holds a control character"));
    }
    return text;
}

} // namespace

void holdSecret()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<QByteArray> takeMqttPasswordVariable()
{
    static std::optional<QByteArray> taken;
    // With the '=' included, a longer variable name that merely begins the same does not match.
    const QByteArray name = QByteArray(kMqttPasswordVariable) + '=';
    // An environment block can hold the same name more than once. The pointers are gathered before
    // unsetenv drops them, so that each copy can be overwritten.
    QList<char*> entries;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, name.constData(), size_t(name.size())) == 0)
            entries << *e;
    }
    // Nothing there now: the value from an earlier call, or nothing if there was none. A variable
    // set again later replaces the kept value.
    if (entries.isEmpty())
        return taken;
    holdSecret();
    // A deep copy, made before the bytes are overwritten. The first entry is the one getenv would
    // have given.
    taken = QByteArray(entries.first() + name.size());
    // unsetenv drops the entries from the environment, but their bytes stay
    // where they were: those of the initial block are what /proc/PID/environ
    // shows (and what a child's copy would start from). They are overwritten.
    qunsetenv(kMqttPasswordVariable);
    quintptr start = 0;
    quintptr end = 0;
    if (initialEnvironmentBlock(&start, &end)) {
        for (char* entry : entries) {
            const quintptr at = quintptr(entry);
            // Entries outside the initial block, such as those setenv makes, are left alone. The
            // length is capped so that the overwriting cannot run past the end of the block.
            if (at >= start && at < end)
                explicit_bzero(entry, std::min(std::strlen(entry), size_t(end - at)));
        }
    }
    return taken;
}

MqttPasswordResult resolveMqttPassword(const QString& configPath, const std::optional<QString>& configValue)
{
    MqttPasswordResult r;
    // Taken out of the environment whichever source is used.
    const std::optional<QByteArray> variable = takeMqttPasswordVariable();
    // The caller has already read this value into memory, so it counts as a secret even when the
    // credential wins.
    if (configValue)
        holdSecret();

    const QString directory = qEnvironmentVariable(kCredentialsDirectoryVariable);
    if (!directory.isEmpty()) {
        const QString path = directory + QLatin1Char('/') + QLatin1String(kMqttPasswordCredential);
        struct stat info {};
        // lstat() finds a symbolic link itself, even one that leads nowhere, so readCredential
        // gets to refuse it instead of the search passing on to the next source.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            holdSecret();
            QString error;
            // Success or fault, the search ends here: a broken credential is reported, not covered
            // up by another password.
            r.password = readCredential(path, &error);
            r.error = error;
            return r;
        }
    }
    if (configValue) {
        // A refused file ends the search as well, without falling back to the variable.
        if (const auto problem = secretFileProblem(configPath)) {
            r.error = *problem;
            return r;
        }
        r.password = *configValue;
        return r;
    }
    if (variable && !variable->isEmpty())
        r.password = QString::fromUtf8(*variable);
    return r;
}

std::optional<QString> mqttSettingsProblem(const MqttSettings& s)
{
    // Tests whether a password is present, not what it holds. MQTT 3.1.1 does not allow a password
    // without a user name.
    if (s.password && s.target.user.isEmpty())
        return QStringLiteral("an MQTT password needs a user name in the URL (mqtt://USER@HOST)");
    if (!s.caFile.isEmpty()) {
        if (!s.target.tls)
            return QStringLiteral("an MQTT certificate authority file needs an mqtts:// URL");
        const QFileInfo info(s.caFile);
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("MQTT certificate authority file %1 cannot be read").arg(s.caFile);
    }
    // The protocol carries the keep-alive in 16 bits, hence the upper bound.
    if (s.keepAliveSeconds < 5 || s.keepAliveSeconds > 65535)
        return QStringLiteral("MQTT keep-alive must be 5 to 65535 seconds");
    // Packet identifiers are 16 bits and never 0, so at most 65535 messages can be awaiting
    // acknowledgement at once.
    if (s.maxInFlight < 1 || s.maxInFlight > 65535)
        return QStringLiteral("MQTT in-flight limit must be 1 to 65535");
    return std::nullopt;
}

std::optional<QString> discoveryPrefixProblem(const QString& prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("no prefix given");
    if (prefix.size() > 100)
        return QStringLiteral("longer than 100 characters");
    for (const QChar c : prefix) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#'))
            return QStringLiteral("'+' and '#' are not allowed in a topic");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a control character is not allowed in a topic");
    }
    // Refuses "/a", "a/" and "a//b", each of which has a level with no name.
    if (prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')) ||
        prefix.contains(QLatin1String("//")))
        return QStringLiteral("a topic level may not be empty");
    return std::nullopt;
}
