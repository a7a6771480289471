// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "core/language.h"
#include "logging/sample_export.h"
#include "web/listen_address.h"

class LineBoard;

// What the server needs from the program above it.
struct WebSetup {
    ListenAddress listen;
    QString version;
    // The export's CSV (the program's --export-csv form): the header line,
    // and a writer of its lines for each download (it appends a sample's line
    // to the bytes given; one writer sees the samples of one download in order).
    using CsvRows = std::function<void(QByteArray* out, const StoredSample&)>;
    std::function<QByteArray()> csvHeader;
    std::function<CsvRows()> csvRows;
    // The line's name, and the folder where this host's line loggers leave
    // their LINE.json (the runtime folder); empty: no other lines are listed.
    QString lineName;
    QString linesFolder;
    // The language of the page unless a browser's Accept-Language prefers
    // the other (web/page_texts.h): the logger's.
    Language language = currentLanguage();
};

// The headless logger's HTTP server (libmicrohttpd): read-only, GET and HEAD
// on fixed routes, on threads of its own (one per connection, at most 64
// connections, 32 KiB of request each, 10 s without progress ends one), so
// that no client can delay the line or the logger:
//   /metrics            Prometheus text format
//   /api/meters         JSON: every meter's condition, counts and newest sample
//   /api/lines          JSON: this line's name and the host's other lines
//                       with the addresses of their pages (web/other_lines.h)
//   /api/samples        ?meter=NAME[&from=...][&to=...]: the export's CSV,
//                       or JSON rows with Accept: application/json, streamed
//   /, /page.js, /page.css, /chart.js   the page of the line (Qt resources),
//                       in the language of web/page_texts.h
// It reads the meters from `board` (thread-safe copies) and each meter's
// samples from its database file over connections of its own.
class WebServer {
public:
    WebServer(const LineBoard& board, WebSetup setup);
    ~WebServer(); // stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address and starts serving; false with the reason in *error
    // ("address already in use") and, when it was the socket's, its errno in
    // *errorCode (EADDRINUSE: another program listens there).
    bool start(QString* error, int* errorCode = nullptr);
    // The address as bound (with the port the system chose for port 0).
    ListenAddress address() const;
    // Closes the listening socket and every connection; waits for the threads.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};
