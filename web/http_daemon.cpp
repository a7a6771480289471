// SPDX-License-Identifier: MIT
// The module vx7310-http.so: the HTTP daemon on libmicrohttpd.
#include "web/http_daemon.h"

#include <QLoggingCategory>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>

namespace {

// Runs libmicrohttpd with a thread per connection and turns its callbacks into calls of the two
// handlers it was given. Daemon::answer wraps the connection in a Request, asks the early handler
// first and the other one when the request is complete, and queue turns the resulting HttpReply
// into an MHD response. Handlers run on the connection threads, several at once, so they must
// synchronise what they share.
Q_LOGGING_CATEGORY(lcHttpDaemon, "vx7310.http", QtWarningMsg)

void logMhd(void*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // The category starts at warning level, so these lines appear only when the logging rules
    // enable its debug output.
    qCDebug(lcHttpDaemon, "%s", text);
}

// A byte that has no place in a request's target: a NUL or another control byte.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A control byte in `n` bytes of a target as sent, or %-escaped there.
bool holdsControl(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (isControl(static_cast<unsigned char>(s[i])))
            return true;
        if (s[i] == '%' && i + 2 < n) {
            const int high = hexValue(s[i + 1]);
            const int low = hexValue(s[i + 2]);
            if (high >= 0 && low >= 0 && isControl(static_cast<unsigned char>(high * 16 + low)))
                return true;
        }
    }
    return false;
}

// libmicrohttpd parses the request line in place and hands its parts on as
// C strings, which a NUL would cut short. Before it parses, the target is
// looked at as sent (the URI log callback: 0-terminated where the space
// before the version was, or at a NUL in it), so that the handler can tell
// the method and the target whole.
struct RawRequest {
    size_t length = 0;        // of the target as looked at
    bool control = false;     // a control byte in it, as sent or %-escaped
    bool headersSeen = false; // the handler has had the request once
};

void* rawRequest(void*, const char* target, MHD_Connection*)
{
    auto* r = new RawRequest;
    r->length = std::strlen(target);
    r->control = holdsControl(target, r->length);
    return r;
}

void requestDone(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    delete static_cast<RawRequest*>(*state);
    *state = nullptr;
}

// The parts of a request line (method, target, version) lie one after the
// other where it was read, the space after each part replaced by a NUL
// (further blanks left as they are); the target is decoded in place, from
// its first byte. A pointer past another by at most this much is taken as
// the next part.
constexpr uintptr_t kPartGap = 64;

// The method as sent: the bytes from the line's start to the target, less
// the NUL that stands for the space and any blanks after it. A NUL in the
// method shows here (its C string is shorter). Empty when the parts do not
// lie as they should.
QByteArray rawMethod(const char* method, const char* target)
{
    const uintptr_t from = reinterpret_cast<uintptr_t>(method);
    const uintptr_t to = reinterpret_cast<uintptr_t>(target);
    if (!method || !target || to <= from || to - from > kPartGap)
        return {};
    QByteArray bytes(method, qsizetype(to - from));
    while (bytes.endsWith(' '))
        bytes.chop(1);
    if (!bytes.endsWith('\0'))
        return {};
    bytes.chop(1);
    return bytes;
}

// Whether the target (from `target`, as long as it was looked at before
// parsing) reached the version: only the NUL that stands for the space and
// blanks lie between. A NUL in the target as sent ended it early, and the
// rest of it lies there.
bool targetWhole(const char* target, const RawRequest& r, const char* version)
{
    const uintptr_t end = reinterpret_cast<uintptr_t>(target) + r.length;
    const uintptr_t next = reinterpret_cast<uintptr_t>(version);
    if (!target || !version || next <= end || next - end > kPartGap)
        return false;
    int nuls = 0;
    for (const char* p = target + r.length; p != version; ++p) {
        if (*p == '\0')
            ++nuls;
        else if (*p != ' ')
            return false;
    }
    return nuls == 1;
}

class Request final : public HttpRequest {
public:
    Request(MHD_Connection* c, bool controlInTarget) : c_(c), controlInTarget_(controlInTarget) {}
    std::optional<QByteArray> header(const char* name) const override
    {
        const char* value = MHD_lookup_connection_value(c_, MHD_HEADER_KIND, name);
        if (!value)
            return std::nullopt;
        return QByteArray(value);
    }
    std::vector<std::pair<QString, QString>> arguments(size_t max, bool* more) const override
    {
        Collected collected{{}, max, false};
        MHD_get_connection_values_n(c_, MHD_GET_ARGUMENT_KIND, &collect, &collected);
        if (more)
            *more = collected.more;
        return std::move(collected.found);
    }
    bool controlInTarget() const override { return controlInTarget_; }

private:
    struct Collected {
        std::vector<std::pair<QString, QString>> found;
        size_t max;
        bool more;
    };
    static MHD_Result collect(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                              size_t valueSize)
    {
        auto* c = static_cast<Collected*>(cls);
        if (c->found.size() >= c->max) {
            c->more = true;
            return MHD_NO;
        }
        c->found.emplace_back(QString::fromUtf8(key, qsizetype(keySize)),
                              value ? QString::fromUtf8(value, qsizetype(valueSize)) : QString());
        return MHD_YES;
    }
    MHD_Connection* c_;
    bool controlInTarget_;
};

ssize_t readStream(void* cls, uint64_t, char* buffer, size_t max)
{
    const qint64 n = static_cast<HttpStream*>(cls)->read(buffer, max);
    if (n > 0)
        return ssize_t(n);
    // The end needs its own code: a plain 0 would tell MHD that no data is ready yet.
    return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
}

ssize_t readNothing(void*, uint64_t, char*, size_t)
{
    return MHD_CONTENT_READER_END_OF_STREAM;
}

void freeStream(void* cls)
{
    delete static_cast<HttpStream*>(cls);
}

MHD_Result queue(MHD_Connection* c, HttpReply reply)
{
    if (reply.drop)
        return MHD_NO;
    MHD_Response* r = nullptr;
    if (reply.streamed) {
        // The raw pointer now passes to MHD, which calls freeStream when the response is
        // destroyed. Only if no response was made must the stream be deleted here.
        if (HttpStream* stream = reply.stream.release()) {
            r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, reply.streamBlock, &readStream, stream,
                                                  &freeStream);
            if (!r)
                delete stream;
        } else {
            r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, &readNothing, nullptr, nullptr);
        }
    } else if (reply.staticBody) {
        r = MHD_create_response_from_buffer(size_t(reply.staticBody->size()),
                                            const_cast<char*>(reply.staticBody->constData()), MHD_RESPMEM_PERSISTENT);
    } else {
        // Copied because `reply` dies when this function returns, while MHD sends the body later.
        r = MHD_create_response_from_buffer(size_t(reply.body.size()), const_cast<char*>(reply.body.constData()),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (!r)
        return MHD_NO;
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(r, name.constData(), value.constData());
    const MHD_Result ok = MHD_queue_response(c, reply.status, r);
    // Gives up this function's reference only; a queued response holds its own until it is sent.
    // If queueing failed, this frees the response and its stream.
    MHD_destroy_response(r);
    return ok;
}

class Daemon final : public HttpDaemon {
public:
    explicit Daemon(HttpHandlers handlers) : handlers_(std::move(handlers)) {}
    ~Daemon() override { stop(); }

    bool start(const HttpDaemonSetup& s)
    {
        unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC |
                         MHD_USE_ERROR_LOG;
        if (s.ipv6)
            flags |= MHD_USE_IPv6;
        daemon_ =
            MHD_start_daemon(flags, 0, nullptr, nullptr, &answer, this, MHD_OPTION_LISTEN_SOCKET, s.listenSocket,
                             MHD_OPTION_CONNECTION_LIMIT, s.connections, MHD_OPTION_CONNECTION_TIMEOUT, s.idleSeconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, s.requestMemory, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                             s.perAddress, MHD_OPTION_THREAD_STACK_SIZE, s.threadStack, MHD_OPTION_EXTERNAL_LOGGER,
                             &logMhd, nullptr, MHD_OPTION_URI_LOG_CALLBACK, &rawRequest, nullptr,
                             MHD_OPTION_NOTIFY_COMPLETED, &requestDone, nullptr, MHD_OPTION_END);
        return daemon_ != nullptr;
    }

    void stop() override
    {
        if (daemon_)
            MHD_stop_daemon(daemon_);
        // Null marks the daemon as stopped, so the destructor does nothing more after an explicit
        // stop.
        daemon_ = nullptr;
    }

private:
    static MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                             const char*, size_t* uploadSize, void** state)
    {
        auto* self = static_cast<Daemon*>(cls);
        auto* raw = static_cast<RawRequest*>(*state);
        if (!raw)
            return MHD_NO; // never looked at before parsing: not answered
        const Request request(c, raw->control || !targetWhole(url, *raw, version));
        if (!raw->headersSeen) {
            // The headers are in. What is refused for its method, its target
            // or its body is answered now, before any body is read (the
            // connection then closes); the rest once the request is
            // complete, so that the connection is kept for the next.
            raw->headersSeen = true;
            if (std::optional<HttpReply> refusal = self->handlers_.early(rawMethod(method, url), request))
                return queue(c, std::move(*refusal));
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            *uploadSize = 0; // a body without a length given: dropped
            return MHD_YES;
        }
        return queue(c, self->handlers_.answer(url, method, request));
    }

    HttpHandlers handlers_;
    MHD_Daemon* daemon_ = nullptr;
};

} // namespace

// C linkage and default visibility keep this name findable by the string in
// kHttpDaemonFactoryName; rename both together. The caller takes ownership of the returned daemon.
extern "C" __attribute__((visibility("default"))) HttpDaemon* vx7310_http_daemon(const HttpDaemonSetup& setup,
                                                                                 HttpHandlers handlers, QString* error)
{
    auto daemon = std::make_unique<Daemon>(std::move(handlers));
    if (!daemon->start(setup)) {
        if (error)
            *error = QStringLiteral("the HTTP server did not start");
        return nullptr;
    }
    return daemon.release();
}
