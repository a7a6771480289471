// SPDX-License-Identifier: MIT
#include "web/http_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "station/line_board.h"
#include "web/sample_request.h"
#include "web/sample_stream.h"
#include "web/web_texts.h"

Q_LOGGING_CATEGORY(lcHttp, "vx7310.http", QtWarningMsg)

// The page's files, compiled into the library (web/web.qrc).
static void initWebResources()
{
    Q_INIT_RESOURCE(web);
}

namespace {

constexpr unsigned kConnections = 64;        // at once; a thread each
constexpr unsigned kIdleSeconds = 10;        // without progress, a connection ends
constexpr size_t kRequestMemory = 32 * 1024; // request line and headers (and the answer's buffer)
constexpr unsigned kPerAddress = 32;         // connections of one client address (not on loopback)
constexpr size_t kThreadStack = 512 * 1024;
constexpr int kStreams = 8; // /api/samples answers at once

struct StaticFile {
    QByteArray body;
    const char* type;
};

// A sample stream as a response's reader owns it.
struct StreamResponse {
    WebServer::Impl* server;
    std::unique_ptr<SampleStream> stream;
};

void logMhd(void*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    qCDebug(lcHttp, "%s", text);
}

} // namespace

struct WebServer::Impl {
    Impl(const LineBoard& b, WebSetup s) : board(b), setup(std::move(s)) {}
    const LineBoard& board;
    WebSetup setup;
    std::map<QByteArray, StaticFile> files;
    MHD_Daemon* daemon = nullptr;
    ListenAddress bound;
    bool loopback = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> streams{0};
    std::atomic<qint64> requests{0}; // answered, refusals included

    // The refusals that need only the headers, or MHD_YES to read on.
    MHD_Result early(MHD_Connection* c, const char* method);
    MHD_Result handle(MHD_Connection* c, const char* url, const char* method);
    MHD_Result samples(MHD_Connection* c, bool head);
    bool hostAccepted(MHD_Connection* c) const;
};

namespace {

void addHeader(MHD_Response* r, const char* name, const char* value)
{
    MHD_add_response_header(r, name, value);
}

// The headers of every answer: its type, no sniffing, no caching, no referrer.
void commonHeaders(MHD_Response* r, const char* type, bool page = false)
{
    addHeader(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    addHeader(r, "X-Content-Type-Options", "nosniff");
    addHeader(r, "Referrer-Policy", "no-referrer");
    addHeader(r, MHD_HTTP_HEADER_CACHE_CONTROL, page ? "no-cache" : "no-store");
    if (page) {
        // The page loads nothing but its own files and asks nothing but the logger.
        addHeader(r, "Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        addHeader(r, "X-Frame-Options", "DENY");
    }
}

MHD_Result queue(MHD_Connection* c, unsigned status, MHD_Response* r)
{
    if (!r)
        return MHD_NO;
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result sendBytes(MHD_Connection* c, unsigned status, const QByteArray& body, const char* type)
{
    MHD_Response* r = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    commonHeaders(r, type);
    return queue(c, status, r);
}

// A refusal: its status and one line of text.
MHD_Result refuse(MHD_Connection* c, unsigned status, const QString& line,
                  std::initializer_list<std::pair<const char*, const char*>> headers = {})
{
    const QByteArray body = line.toUtf8() + '\n';
    MHD_Response* r = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    commonHeaders(r, "text/plain; charset=utf-8");
    for (const auto& [name, value] : headers)
        addHeader(r, name, value);
    return queue(c, status, r);
}

MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* arguments = static_cast<std::vector<std::pair<QString, QString>>*>(cls);
    arguments->emplace_back(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
    return arguments->size() < 16 ? MHD_YES : MHD_NO;
}

ssize_t readStream(void* cls, uint64_t, char* buffer, size_t max)
{
    auto* s = static_cast<StreamResponse*>(cls);
    const qint64 n = s->stream->read(buffer, max);
    if (n > 0)
        return ssize_t(n);
    return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
}

ssize_t readNothing(void*, uint64_t, char*, size_t)
{
    return MHD_CONTENT_READER_END_OF_STREAM;
}

void freeStream(void* cls)
{
    auto* s = static_cast<StreamResponse*>(cls);
    s->stream.reset(); // cancels the reading thread and waits for it
    s->server->streams.fetch_sub(1);
    delete s;
}

bool isIpLiteral(const QByteArray& host)
{
    unsigned char binary[16];
    return ::inet_pton(AF_INET, host.constData(), binary) == 1 || ::inet_pton(AF_INET6, host.constData(), binary) == 1;
}

MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                  size_t* uploadSize, void** state)
{
    auto* server = static_cast<WebServer::Impl*>(cls);
    static int seen;
    if (!*state) {
        // The headers are in. What is refused for its method or its body is
        // answered now, before any body is read (the connection then closes);
        // the rest once the request is complete, so that the connection is
        // kept for the next.
        *state = &seen;
        return server->early(c, method);
    }
    if (*uploadSize != 0) {
        *uploadSize = 0; // a body without a length given: dropped
        return MHD_YES;
    }
    return server->handle(c, url, method);
}

} // namespace

bool WebServer::Impl::hostAccepted(MHD_Connection* c) const
{
    // On loopback, only requests that name the logger by an address or as
    // localhost: a page elsewhere that has a name of its own resolve to
    // 127.0.0.1 cannot read the logger through the visitor's browser.
    if (!loopback)
        return true;
    const char* given = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (!given)
        return true; // HTTP/1.0 without Host
    QByteArray host(given);
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        return end > 0 && isIpLiteral(host.mid(1, end - 1));
    }
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0)
        host.truncate(colon);
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || isIpLiteral(host);
}

MHD_Result WebServer::Impl::early(MHD_Connection* c, const char* method)
{
    ++requests;
    if (std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0 && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return refuse(c, MHD_HTTP_METHOD_NOT_ALLOWED, QStringLiteral("read-only: GET and HEAD only"),
                      {{MHD_HTTP_HEADER_ALLOW, "GET, HEAD"}});
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if ((length && std::strcmp(length, "0") != 0) ||
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return refuse(c, MHD_HTTP_CONTENT_TOO_LARGE, QStringLiteral("a request to this logger carries no body"));
    return MHD_YES;
}

MHD_Result WebServer::Impl::handle(MHD_Connection* c, const char* url, const char* method)
{
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!hostAccepted(c))
        return refuse(c, MHD_HTTP_FORBIDDEN,
                      QStringLiteral("this logger answers on loopback only to its address or localhost"));

    const QByteArray path(url);
    if (path == "/metrics") {
        MHD_Response* r = nullptr;
        QByteArray body = metricsText(board.meters(), setup.version);
        body += "# HELP vx7310_http_requests_total HTTP requests to the logger since it started.\n"
                "# TYPE vx7310_http_requests_total counter\n"
                "vx7310_http_requests_total ";
        body += QByteArray::number(requests.load());
        body += '\n';
        r = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                            MHD_RESPMEM_MUST_COPY);
        if (!r)
            return MHD_NO;
        commonHeaders(r, "text/plain; version=0.0.4; charset=utf-8");
        return queue(c, MHD_HTTP_OK, r);
    }
    if (path == "/api/meters")
        return sendBytes(c, MHD_HTTP_OK, metersJson(board.meters(), appClock().now(), setup.version),
                         "application/json");
    if (path == "/api/samples")
        return samples(c, head);
    if (const auto f = files.find(path); f != files.end()) {
        MHD_Response* r = MHD_create_response_from_buffer(
            size_t(f->second.body.size()), const_cast<char*>(f->second.body.constData()), MHD_RESPMEM_PERSISTENT);
        if (!r)
            return MHD_NO;
        commonHeaders(r, f->second.type, true);
        return queue(c, MHD_HTTP_OK, r);
    }
    return refuse(c, MHD_HTTP_NOT_FOUND,
                  QStringLiteral("no such page (/, /metrics, /api/meters, /api/samples?meter=NAME)"));
}

MHD_Result WebServer::Impl::samples(MHD_Connection* c, bool head)
{
    std::vector<std::pair<QString, QString>> arguments;
    if (MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &collectArgument, &arguments) > 15)
        return refuse(c, MHD_HTTP_BAD_REQUEST, QStringLiteral("too many parameters (known: meter, from, to)"));
    const std::vector<MeterView> meters = board.meters();
    std::vector<QString> names;
    for (const MeterView& m : meters)
        names.push_back(m.name);
    const SampleRequest request = parseSampleRequest(arguments, names);
    if (request.status != 200)
        return refuse(c, request.status, request.message);
    const MeterView& meter = meters[request.meter];
    const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
    const bool json = accept && acceptsJson(QString::fromLatin1(accept));
    const char* type = json ? "application/json" : "text/csv; charset=utf-8";
    const QByteArray disposition = "inline; filename=\"" + meter.name.toUtf8() + (json ? ".json\"" : ".csv\"");
    if (head) {
        MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, &readNothing, nullptr, nullptr);
        if (!r)
            return MHD_NO;
        commonHeaders(r, type);
        addHeader(r, "Content-Disposition", disposition.constData());
        return queue(c, MHD_HTTP_OK, r);
    }
    if (streams.fetch_add(1) >= kStreams) {
        streams.fetch_sub(1);
        return refuse(c, MHD_HTTP_SERVICE_UNAVAILABLE,
                      QStringLiteral("busy: %1 sample downloads at once; try again").arg(kStreams),
                      {{MHD_HTTP_HEADER_RETRY_AFTER, "5"}});
    }
    SampleStream::Form form;
    if (json) {
        form.head = "[\n";
        form.row = [rows = setup.csvRows(), line = QByteArray()](QByteArray* out, const StoredSample& s,
                                                                 bool first) mutable {
            if (!first)
                *out += ",\n";
            line.clear();
            rows(&line, s);
            appendSampleJson(out, line);
        };
        form.tail = "\n]\n";
    } else {
        form.head = setup.csvHeader();
        form.row = [rows = setup.csvRows()](QByteArray* out, const StoredSample& s, bool) { rows(out, s); };
    }
    auto* response = new StreamResponse{
        this, std::make_unique<SampleStream>(meter.database, request.from, request.to, std::move(form), &stopping)};
    QString error;
    if (!response->stream->waitForStart(&error)) {
        freeStream(response);
        return refuse(c, MHD_HTTP_SERVICE_UNAVAILABLE,
                      QStringLiteral("cannot read the samples of meter %1: %2").arg(meter.name, error));
    }
    MHD_Response* r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, &readStream, response, &freeStream);
    if (!r) {
        freeStream(response);
        return MHD_NO;
    }
    commonHeaders(r, type);
    addHeader(r, "Content-Disposition", disposition.constData());
    return queue(c, MHD_HTTP_OK, r);
}

WebServer::WebServer(const LineBoard& board, WebSetup setup) : d_(std::make_unique<Impl>(board, std::move(setup)))
{
    initWebResources();
    const std::pair<const char*, StaticFile> files[] = {
        {"/", {QByteArray(), "text/html; charset=utf-8"}},
        {"/page.css", {QByteArray(), "text/css; charset=utf-8"}},
        {"/page.js", {QByteArray(), "text/javascript; charset=utf-8"}},
        {"/chart.js", {QByteArray(), "text/javascript; charset=utf-8"}},
    };
    for (const auto& [route, file] : files) {
        const QString name = QStringLiteral(":/web/") +
                             (std::strcmp(route, "/") == 0 ? QStringLiteral("index.html") : QString(route + 1));
        QFile f(name);
        StaticFile loaded = file;
        if (f.open(QIODevice::ReadOnly))
            loaded.body = f.readAll();
        d_->files.emplace(route, loaded);
    }
}

WebServer::~WebServer()
{
    stop();
}

ListenAddress WebServer::address() const
{
    return d_->bound;
}

bool WebServer::start(QString* error)
{
    const ListenAddress& a = d_->setup.listen;
    const bool v6 = a.ipv6();
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
        in->sin6_family = AF_INET6;
        in->sin6_port = htons(uint16_t(a.port));
        ::inet_pton(AF_INET6, a.host.toLatin1().constData(), &in->sin6_addr);
        size = sizeof *in;
        d_->loopback = IN6_IS_ADDR_LOOPBACK(&in->sin6_addr);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(a.port));
        ::inet_pton(AF_INET, a.host.toLatin1().constData(), &in->sin_addr);
        size = sizeof *in;
        d_->loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    const auto fail = [&](int e) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    };
    // The socket is made and bound here, so that a refusal has its reason.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, int(kConnections)) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    sockaddr_storage actual{};
    socklen_t actualSize = sizeof actual;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actualSize);
    d_->bound = a;
    d_->bound.port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in*>(&actual)->sin_port);

    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC |
                     MHD_USE_ERROR_LOG;
    if (v6)
        flags |= MHD_USE_IPv6;
    d_->stopping = false;
    d_->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &answer, d_.get(), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        kConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, d_->loopback ? 0u : kPerAddress, MHD_OPTION_THREAD_STACK_SIZE, kThreadStack,
        MHD_OPTION_EXTERNAL_LOGGER, &logMhd, nullptr, MHD_OPTION_END);
    if (!d_->daemon) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("the HTTP server did not start");
        return false;
    }
    return true;
}

void WebServer::stop()
{
    if (!d_->daemon)
        return;
    d_->stopping = true;
    MHD_stop_daemon(d_->daemon);
    d_->daemon = nullptr;
}
