// SPDX-License-Identifier: MIT
// The module vx7310-http.so: the HTTP daemon on libmicrohttpd.
#include "web/http_daemon.h"

#include <QLoggingCategory>
#include <cstdarg>
#include <cstdio>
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

// Lives on the stack for one call of Daemon::answer and only borrows the connection, so a handler
// must not keep a reference to it.
class Request final : public HttpRequest {
public:
    explicit Request(MHD_Connection* c) : c_(c) {}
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
        MHD_get_connection_values(c_, MHD_GET_ARGUMENT_KIND, &collect, &collected);
        if (more)
            *more = collected.more;
        return std::move(collected.found);
    }

private:
    struct Collected {
        std::vector<std::pair<QString, QString>> found;
        size_t max;
        bool more;
    };
    // MHD calls this once per argument until it returns MHD_NO. With a limit of 15, a sixteenth
    // argument is not stored but sets `more`; exactly 15 leave it false.
    static MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto* c = static_cast<Collected*>(cls);
        if (c->found.size() >= c->max) {
            c->more = true;
            return MHD_NO;
        }
        // An argument without "=", as in "?meter", comes with a null value and is kept with an
        // empty one.
        c->found.emplace_back(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
        return MHD_YES;
    }
    MHD_Connection* c_;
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
        // The options are variadic, so the compiler does not convert them: each HttpDaemonSetup
        // field must keep the exact type MHD reads for its option. The port argument 0 has no
        // effect, as a listening socket is given.
        daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &answer, this, MHD_OPTION_LISTEN_SOCKET, s.listenSocket,
                                   MHD_OPTION_CONNECTION_LIMIT, s.connections, MHD_OPTION_CONNECTION_TIMEOUT,
                                   s.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, s.requestMemory,
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, s.perAddress, MHD_OPTION_THREAD_STACK_SIZE,
                                   s.threadStack, MHD_OPTION_EXTERNAL_LOGGER, &logMhd, nullptr, MHD_OPTION_END);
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
    static MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char*, size_t* uploadSize, void** state)
    {
        auto* self = static_cast<Daemon*>(cls);
        // Only its address is used, as a non-null mark that the first call for a request has been
        // made. Its value is not read or written, so the threads can share it.
        static int seen;
        const Request request(c);
        if (!*state) {
            // The headers are in. What is refused for its method or its body
            // is answered now, before any body is read (the connection then
            // closes); the rest once the request is complete, so that the
            // connection is kept for the next.
            *state = &seen;
            if (std::optional<HttpReply> refusal = self->handlers_.early(method, request))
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
