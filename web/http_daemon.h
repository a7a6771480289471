// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The HTTP protocol under the logger's server: connections, threads, limits,
// requests and replies. It lives in a module of its own, vx7310-http.so (with
// libmicrohttpd and what that brings: GnuTLS and more), which is loaded only
// when a run serves HTTP. The routes and what they answer are the server's
// (web/http_server.*); the daemon knows none of them.

// What a request's handler may ask of the request.
class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    // The value of a header, nothing when the request has none.
    virtual std::optional<QByteArray> header(const char* name) const = 0;
    // The URL's arguments in their order, at most `max`; *more says whether
    // there were more. Each whole, a NUL in it included.
    virtual std::vector<std::pair<QString, QString>> arguments(size_t max, bool* more) const = 0;
    // Whether the target (path and query) holds a NUL or another control
    // byte, as sent or %-escaped (true also when the target cannot be told whole).
    virtual bool controlInTarget() const = 0;
};

// The body of a streamed reply, read as the client takes it, on the
// connection's thread; destroyed when the reply is done with (sent, or the
// client gone).
class HttpStream {
public:
    virtual ~HttpStream() = default;
    // Up to `max` bytes into `buffer`: their number, 0 at the end, -1 on failure.
    virtual qint64 read(char* buffer, size_t max) = 0;
};

struct HttpReply {
    unsigned status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;                        // sent as it is (copied)
    const QByteArray* staticBody = nullptr; // or this, which outlives the daemon (not copied)
    bool streamed = false;                  // or a body of unknown length from `stream` (none: an empty one)
    std::unique_ptr<HttpStream> stream;
    size_t streamBlock = 32 * 1024;
    bool drop = false; // no reply: the connection is closed
};

struct HttpHandlers {
    // Once the headers are in: a reply to give at once, before any body is
    // read (a refusal; the connection then closes), or nothing to go on.
    // `method` is every byte the request line has before the target (a NUL
    // included; empty when that cannot be told).
    std::function<std::optional<HttpReply>(const QByteArray& method, const HttpRequest&)> early;
    // Once the request is complete.
    std::function<HttpReply(const char* url, const char* method, const HttpRequest&)> answer;
};

struct HttpDaemonSetup {
    int listenSocket = -1; // bound and listening; the daemon owns it from a successful start on
    bool ipv6 = false;
    bool loopback = false;     // the socket is on a loopback address
    unsigned connections = 64; // at once; a thread each
    unsigned idleSeconds = 10; // without progress, a connection ends
    size_t requestMemory = 0;  // request line and headers (and the answer's buffer)
    unsigned perAddress = 0;   // connections of one client address; 0: no limit
    size_t threadStack = 0;    // of each connection's thread
};

class HttpDaemon {
public:
    virtual ~HttpDaemon() = default;
    // Closes the listening socket and every connection; waits for the threads.
    virtual void stop() = 0;
};

// Starts serving `setup.listenSocket`; nothing, with the reason in *error,
// when the module cannot be loaded or the daemon does not start (the caller
// then still owns the socket).
std::unique_ptr<HttpDaemon> startHttpDaemon(const HttpDaemonSetup& setup, HttpHandlers handlers, QString* error);

// The module's one entry point, looked up by name.
using HttpDaemonFactory = HttpDaemon* (*)(const HttpDaemonSetup& setup, HttpHandlers handlers, QString* error);
inline constexpr const char* kHttpDaemonFactoryName = "vx7310_http_daemon";
inline constexpr const char* kHttpModuleName = "vx7310-http.so";
