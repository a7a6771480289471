// SPDX-License-Identifier: MIT
#include "web/http_reply.h"

// Builds the replies that the server's routes return. A refusal is a bytesReply with one line of
// text, and bytesReply takes its standard headers from commonHeaders. Headers are only appended,
// so a caller that adds a name already there leaves it in the list twice.
void commonHeaders(HttpReply* r, const char* type, bool page)
{
    r->headers.emplace_back("Content-Type", type);
    r->headers.emplace_back("X-Content-Type-Options", "nosniff");
    r->headers.emplace_back("Referrer-Policy", "no-referrer");
    r->headers.emplace_back("Cache-Control", page ? "no-cache" : "no-store");
    if (page) {
        // The page loads nothing but its own files and asks nothing but the logger.
        r->headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        r->headers.emplace_back("X-Frame-Options", "DENY");
    }
}

HttpReply bytesReply(unsigned status, QByteArray body, const char* type)
{
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    commonHeaders(&r, type);
    return r;
}

// The extra headers follow the four common ones: {"Allow", "GET, HEAD"} becomes the fifth. The
// newline is added here, so `line` comes without one.
HttpReply refusal(unsigned status, const QString& line,
                  std::initializer_list<std::pair<const char*, const char*>> headers)
{
    HttpReply r = bytesReply(status, line.toUtf8() + '\n', "text/plain; charset=utf-8");
    for (const auto& [name, value] : headers)
        r.headers.emplace_back(name, value);
    return r;
}
