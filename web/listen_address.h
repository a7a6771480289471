// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

// Where the HTTP server listens: an IP address and a port.
struct ListenAddress {
    QString host; // an IPv4 or IPv6 literal ("127.0.0.1", "::")
    int port = 0; // 1..65535; 0: a free port the system picks (the start-up line says which)
    bool ipv6() const { return host.contains(u':'); }
    // "127.0.0.1:8080", "[::1]:8080": as a URL writes it.
    QString text() const;
};

// Reads `[http] listen` or `--http`: "PORT" or ":PORT" (loopback only,
// 127.0.0.1), "ADDRESS:PORT" with an IPv4 address, "[ADDRESS]:PORT" with an
// IPv6 one, "localhost:PORT" for 127.0.0.1. Any address other than loopback
// must be written out ("0.0.0.0:8080" for every interface); host names are
// refused (an address the logger binds must not depend on a name service).
// Returns the address, or nothing with the fault in *fault (the value shown
// only by the caller).
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* fault);
