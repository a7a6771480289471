// SPDX-License-Identifier: MIT
#include "web/http_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "core/logger_words.h"
#include "core/program_module.h"
#include "station/line_board.h"
#include "web/archive_request.h"
#include "web/http_daemon.h"
#include "web/http_reply.h"
#include "web/other_lines.h"
#include "web/page_texts.h"
#include "web/sample_request.h"
#include "web/sample_stream.h"
#include "web/web_texts.h"

namespace {

// Answers the logger's read-only HTTP routes. start binds a socket and hands it to the module's
// daemon with two callbacks: early refuses on the headers alone, handle picks the route and builds
// the reply. Both work on one shared Impl, whose pages and files stay unchanged while it serves
// and whose flag and counters are atomic. A sample download goes on after handle has returned, as
// a SampleBody that keeps its place among the kStreams until it is destroyed. The callbacks hold a
// plain pointer to the Impl, so the daemon has to end before it does.
constexpr unsigned kConnections = 64;        // at once; a thread each
constexpr unsigned kIdleSeconds = 10;        // without progress, a connection ends
constexpr size_t kRequestMemory = 32 * 1024; // request line and headers (and the answer's buffer)
constexpr unsigned kPerAddress = 32;         // connections of one client address (not on loopback)
constexpr size_t kThreadStack = 512 * 1024;
// With all 8 downloads running, 56 of the 64 connections are still left for other requests.
constexpr int kStreams = 8;          // /api/samples answers at once
constexpr size_t kArgumentsMax = 15; // of one request

constexpr unsigned kOk = 200, kBadRequest = 400, kForbidden = 403, kNotFound = 404, kMethodNotAllowed = 405,
                   kContentTooLarge = 413, kServiceUnavailable = 503;

struct StaticFile {
    QByteArray body;
    const char* type;
};

} // namespace

struct WebServer::Impl {
    Impl(const LineBoard& b, WebSetup s) : board(b), setup(std::move(s)) {}
    // A reference, not a copy: the board has to outlive the server.
    const LineBoard& board;
    WebSetup setup;
    // Filled by the constructor and not changed afterwards, so replies can point at the bodies
    // without a lock.
    std::map<QByteArray, StaticFile> files;
    QByteArray pages[2]; // "/" in Chinese and in English
    std::unique_ptr<HttpDaemon> daemon;
    ListenAddress bound;
    bool loopback = false;
    std::atomic<bool> stopping{false};
    // Places taken by downloads: samples adds one before it makes a SampleBody, whose destructor
    // gives it back.
    std::atomic<int> streams{0};
    std::atomic<qint64> requests{0}; // answered, refusals included

    // The refusals that need only the headers, or nothing to read on.
    std::optional<HttpReply> early(const QByteArray& method, const HttpRequest& request);
    HttpReply handle(const char* url, const char* method, const HttpRequest& request);
    HttpReply samples(const HttpRequest& request, bool head);
    bool hostAccepted(const HttpRequest& request) const;
};

namespace {

// A sample stream as a reply's body: one download's share of the server's streams.
class SampleBody final : public HttpStream {
public:
    // Takes over a place the caller has already counted in `streams`; it adds none itself.
    SampleBody(WebServer::Impl* server, std::unique_ptr<SampleStream> stream)
        : server_(server), stream_(std::move(stream))
    {
    }
    ~SampleBody() override
    {
        stream_.reset(); // cancels the reading thread and waits for it
        // Only now, with the reading thread ended, is the place free for another download.
        server_->streams.fetch_sub(1);
    }
    qint64 read(char* buffer, size_t max) override { return stream_->read(buffer, max); }
    SampleStream& stream() { return *stream_; }

private:
    WebServer::Impl* server_;
    std::unique_ptr<SampleStream> stream_;
};

bool isIpLiteral(const QByteArray& host)
{
    unsigned char binary[16];
    return ::inet_pton(AF_INET, host.constData(), binary) == 1 || ::inet_pton(AF_INET6, host.constData(), binary) == 1;
}

} // namespace

bool WebServer::Impl::hostAccepted(const HttpRequest& request) const
{
    // On loopback, only requests that name the logger by an address or as
    // localhost: a page elsewhere that has a name of its own resolve to
    // 127.0.0.1 cannot read the logger through the visitor's browser.
    if (!loopback)
        return true;
    const std::optional<QByteArray> given = request.header("Host");
    if (!given)
        return true; // HTTP/1.0 without Host
    // HOST or [IPv6], then nothing or ":PORT".
    QByteArray host = *given;
    QByteArray port;
    const bool bracketed = host.startsWith('[');
    // In [::1]:8080 the end is 4, which gives the host ::1 and the port :8080. In localhost:8080
    // it is 9. With no colon it is -1 and the host stays whole. An IPv6 address without brackets
    // is cut at its first colon, and the second one then fails the port check.
    const qsizetype end = bracketed ? host.indexOf(']') : host.indexOf(':');
    if (bracketed && end < 0)
        return false;
    if (end >= 0) {
        port = host.mid(bracketed ? end + 1 : end);
        host = bracketed ? host.mid(1, end - 1) : host.left(end);
    }
    // A colon and one to five digits. A lone colon is refused, and so is text straight after the
    // bracket, as in [::1]x.
    if (!port.isEmpty() && (port.size() < 2 || port.size() > 6 || port[0] != ':' ||
                            !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return false;
    // Brackets are for addresses only, so [localhost] is refused.
    if (bracketed)
        return isIpLiteral(host);
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || isIpLiteral(host);
}

std::optional<HttpReply> WebServer::Impl::early(const QByteArray& method, const HttpRequest& request)
{
    // Counted here and not in handle, so that early refusals count too and a request that goes on
    // counts once. A /metrics request includes itself: as the first one it reports 1.
    ++requests;
    // Methods are case-sensitive in HTTP, so "get" ends as a 400, not as a GET.
    if (method != "HEAD" && method != "GET") {
        // A method of HTTP's own is refused as not allowed here; anything
        // else (another word, a NUL in it) is no method at all.
        static const QByteArray kMethods[] = {"POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
        if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
            return refusal(kBadRequest, QStringLiteral("not an HTTP method (this logger answers GET and HEAD)"));
        return refusal(kMethodNotAllowed, QStringLiteral("read-only: GET and HEAD only"), {{"Allow", "GET, HEAD"}});
    }
    if (request.controlInTarget())
        return refusal(kBadRequest, QStringLiteral("a NUL or control character in the address"));
    // The length is compared as bytes, not parsed: "0" passes, while "5" and even "00" are
    // refused. Any Transfer-Encoding is refused, whatever its value.
    const std::optional<QByteArray> length = request.header("Content-Length");
    if ((length && *length != "0") || request.header("Transfer-Encoding"))
        return refusal(kContentTooLarge, QStringLiteral("a request to this logger carries no body"));
    return std::nullopt;
}

HttpReply WebServer::Impl::handle(const char* url, const char* method, const HttpRequest& request)
{
    // Only samples treats HEAD differently; the other routes build the same reply as for GET.
    const bool head = std::strcmp(method, "HEAD") == 0;
    // Checked before any route is looked at, so it covers the page and /metrics as well as the
    // samples.
    if (!hostAccepted(request))
        return refusal(kForbidden, QStringLiteral("this logger answers on loopback only to its address or localhost"));

    // Routes match whole and by case, so /metrics/ ends in the 404. The copy would stop at a NUL,
    // but early has refused those already.
    const QByteArray path(url);
    if (path == "/metrics") {
        QByteArray body = metricsText(board.meters(), setup.version);
        body += "# HELP vx7310_http_requests_total HTTP requests to the logger since it started.\n"
                "# TYPE vx7310_http_requests_total counter\n"
                "vx7310_http_requests_total ";
        body += QByteArray::number(requests.load());
        body += '\n';
        return bytesReply(kOk, std::move(body), "text/plain; version=0.0.4; charset=utf-8");
    }
    if (path == "/api/meters")
        return bytesReply(kOk, metersJson(board.meters(), appClock().now(), setup.version), "application/json");
    if (path == "/api/samples")
        return samples(request, head);
    if (path == "/api/lines")
        return bytesReply(kOk, linesJson(setup.lineName, otherLines(setup.linesFolder, setup.lineName)),
                          "application/json");
    if (path == "/api/archive") {
        bool tooMany = false;
        const auto arguments = request.arguments(kArgumentsMax, &tooMany);
        // Fifteen arguments pass; a sixteenth refuses the request, rather than have it answered
        // from part of what was asked.
        if (tooMany)
            return refusal(kBadRequest, QStringLiteral("too many parameters (known: meter, period, from, to)"));
        const std::optional<QByteArray> accept = request.header("Accept");
        return archiveReply(arguments, board.meters(), accept && acceptsJson(QString::fromLatin1(*accept)));
    }
    if (path == "/") {
        // The page in the logger's language, or in the other when the
        // browser prefers it.
        const std::optional<QByteArray> accept = request.header("Accept-Language");
        const Language language = pageLanguage(accept ? QByteArrayView(*accept) : QByteArrayView(), setup.language);
        HttpReply r;
        // Points into the Impl, which holds both pages until the daemon is gone, so nothing is
        // copied per request.
        r.staticBody = &pages[language == Language::English ? 1 : 0];
        commonHeaders(&r, "text/html; charset=utf-8", true);
        r.headers.emplace_back("Content-Language", language == Language::English ? "en" : "zh-CN");
        // The same address has two possible bodies; this tells caches to keep them apart by the
        // request's language header.
        r.headers.emplace_back("Vary", "Accept-Language");
        return r;
    }
    // A lookup among the routes the constructor entered. The path never opens a file, so one with
    // ../ in it just finds nothing.
    if (const auto f = files.find(path); f != files.end()) {
        HttpReply r;
        r.staticBody = &f->second.body;
        commonHeaders(&r, f->second.type, true);
        return r;
    }
    return refusal(kNotFound,
                   QStringLiteral("no such page (/, /metrics, /api/meters, /api/lines, /api/samples?meter=NAME)"));
}

HttpReply WebServer::Impl::samples(const HttpRequest& request, bool head)
{
    bool tooMany = false;
    const std::vector<std::pair<QString, QString>> arguments = request.arguments(kArgumentsMax, &tooMany);
    if (tooMany)
        return refusal(kBadRequest, QStringLiteral("too many parameters (known: meter, from, to)"));
    // One copy serves the whole request: parsed.meter is an index into `names`, which has this
    // vector's order. A second call to board.meters() need not give the same list.
    const std::vector<MeterView> meters = board.meters();
    std::vector<QString> names;
    for (const MeterView& m : meters)
        names.push_back(m.name);
    const SampleRequest parsed = parseSampleRequest(arguments, names);
    if (parsed.status != 200)
        return refusal(unsigned(parsed.status), parsed.message);
    const MeterView& meter = meters[parsed.meter];
    const std::optional<QByteArray> accept = request.header("Accept");
    const bool json = accept && acceptsJson(QString::fromLatin1(*accept));
    const char* type = json ? "application/json" : "text/csv; charset=utf-8";
    const QByteArray disposition = "inline; filename=\"" + meter.name.toUtf8() + (json ? ".json\"" : ".csv\"");
    HttpReply r;
    r.streamed = true;
    commonHeaders(&r, type);
    r.headers.emplace_back("Content-Disposition", disposition);
    // Returned before a place is taken, so HEAD gets its headers even while all downloads are
    // busy.
    if (head)
        return r; // the headers of the download, an empty body
    // fetch_add returns the count before the addition: with 7 running it gives 7 and this is the
    // eighth; with 8 it gives 8 and the place is handed back. Testing first and adding later would
    // let two threads take the last place.
    if (streams.fetch_add(1) >= kStreams) {
        streams.fetch_sub(1);
        return refusal(kServiceUnavailable,
                       QStringLiteral("busy: %1 sample downloads at once; try again").arg(kStreams),
                       {{"Retry-After", "5"}});
    }
    SampleStream::Form form;
    if (json) {
        form.head = "[\n";
        // The writer, line buffer and offset cache live in the lambda from row to row, one set per
        // download, so downloads share none of them.
        form.row = [rows = setup.csvRows(), line = QByteArray(),
                    offsets = UtcOffsetCache()](QByteArray* out, const StoredSample& s, bool first) mutable {
            if (!first)
                *out += ",\n";
            // rows appends, so without this each JSON row would also carry the lines before it.
            line.clear();
            rows(&line, s);
            appendSampleJson(out, line, &offsets);
        };
        // The comma goes before each row but the first, so none is left dangling here. Head and
        // tail alone still make a valid empty array.
        form.tail = "\n]\n";
    } else {
        form.head = setup.csvHeader();
        form.row = [rows = setup.csvRows()](QByteArray* out, const StoredSample& s, bool) { rows(out, s); };
    }
    // From here the SampleBody answers for the place counted above; no later path may subtract it
    // again.
    auto body = std::make_unique<SampleBody>(
        this, std::make_unique<SampleStream>(meter.database, parsed.from, parsed.to, std::move(form), &stopping));
    QString error;
    // Waited for while the status can still be chosen: once a 200 is on its way, a database that
    // cannot be read could no longer become a 503.
    if (!body->stream().waitForStart(&error)) {
        body.reset();
        return refusal(kServiceUnavailable,
                       QStringLiteral("cannot read the samples of meter %1: %2").arg(meter.name, error));
    }
    r.stream = std::move(body);
    return r;
}

WebServer::WebServer(const LineBoard& board, WebSetup setup) : d_(std::make_unique<Impl>(board, std::move(setup)))
{
    // The page's files (web/web.qrc) come with the HTTP module, so that a run
    // that serves nothing does not hold them: they are there once it is loaded
    // (a module that cannot be loaded is reported when the server starts).
    programModuleEntry(kHttpModuleName, kHttpDaemonFactoryName);
    const std::pair<const char*, StaticFile> files[] = {
        {"/", {QByteArray(), "text/html; charset=utf-8"}},
        {"/page.css", {QByteArray(), "text/css; charset=utf-8"}},
        {"/page.js", {QByteArray(), "text/javascript; charset=utf-8"}},
        {"/chart.js", {QByteArray(), "text/javascript; charset=utf-8"}},
    };
    for (const auto& [route, file] : files) {
        // "/" stands for index.html; the other routes drop their slash, so /page.js is read from
        // :/web/page.js.
        const QString name = QStringLiteral(":/web/") +
                             (std::strcmp(route, "/") == 0 ? QStringLiteral("index.html") : QString(route + 1));
        QFile f(name);
        StaticFile loaded = file;
        if (f.open(QIODevice::ReadOnly))
            loaded.body = f.readAll();
        if (std::strcmp(route, "/") == 0) {
            // Both languages are made once here, so a request only picks one of two finished
            // pages.
            d_->pages[0] = pageHtml(loaded.body, Language::Chinese);
            d_->pages[1] = pageHtml(loaded.body, Language::English);
        } else {
            d_->files.emplace(route, loaded);
        }
    }
}

WebServer::~WebServer()
{
    // Connection threads use the Impl through a plain pointer, so they must have ended before d_
    // is destroyed.
    stop();
}

ListenAddress WebServer::address() const
{
    return d_->bound;
}

bool WebServer::start(QString* error, int* errorCode)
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
            *error = systemErrorText(e);
        if (errorCode)
            *errorCode = e;
        return false;
    };
    // The socket is made and bound here, so that a refusal has its reason.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    // Lets a restarted logger bind again while connections of the last run linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, int(kConnections)) != 0) {
        // Kept before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    sockaddr_storage actual{};
    socklen_t actualSize = sizeof actual;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actualSize);
    d_->bound = a;
    // With port 0 in the setup the system has picked one, and only getsockname tells which.
    d_->bound.port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in*>(&actual)->sin_port);

    // An earlier stop leaves this true, and the sample streams of a new start would be handed it
    // that way.
    d_->stopping = false;
    HttpDaemonSetup setup;
    setup.listenSocket = fd;
    setup.ipv6 = v6;
    setup.loopback = d_->loopback;
    setup.connections = kConnections;
    setup.idleSeconds = kIdleSeconds;
    setup.requestMemory = kRequestMemory;
    // Local clients mostly share one address, so a limit per address would only lower the total
    // there. Elsewhere one address gets at most 32 of the 64 connections.
    setup.perAddress = d_->loopback ? 0u : kPerAddress;
    setup.threadStack = kThreadStack;
    Impl* const server = d_.get();
    HttpHandlers handlers;
    handlers.early = [server](const QByteArray& method, const HttpRequest& r) { return server->early(method, r); };
    handlers.answer = [server](const char* url, const char* method, const HttpRequest& r) {
        return server->handle(url, method, r);
    };
    QString problem;
    d_->daemon = startHttpDaemon(setup, std::move(handlers), &problem);
    // Without a daemon the socket is still ours to close. *errorCode stays untouched, since this
    // is not a socket error.
    if (!d_->daemon) {
        ::close(fd);
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

void WebServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!d_->daemon)
        return;
    // Set before the daemon is stopped: that call waits for the connection threads, and their
    // sample streams watch this flag.
    d_->stopping = true;
    d_->daemon->stop();
    d_->daemon.reset();
}

std::unique_ptr<HttpDaemon> startHttpDaemon(const HttpDaemonSetup& setup, HttpHandlers handlers, QString* error)
{
    const ProgramModule module = programModuleEntry(kHttpModuleName, kHttpDaemonFactoryName);
    if (!module.entry) {
        if (error)
            *error = QStringLiteral("HTTP support cannot be loaded: %1").arg(module.problem);
        return nullptr;
    }
    // The cast is unchecked, so the module's function must have exactly the HttpDaemonFactory
    // signature. A null result becomes an empty pointer, which start takes as a failure.
    return std::unique_ptr<HttpDaemon>(
        reinterpret_cast<HttpDaemonFactory>(module.entry)(setup, std::move(handlers), error));
}
