// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <utility>

#include "web/http_daemon.h"

// The headers of every answer: its type, no sniffing, no caching, no
// referrer; a page's also its content policy.
void commonHeaders(HttpReply* r, const char* type, bool page = false);
// An answer of `body` with the common headers.
HttpReply bytesReply(unsigned status, QByteArray body, const char* type);
// A refusal: its status and one line of text.
HttpReply refusal(unsigned status, const QString& line,
                  std::initializer_list<std::pair<const char*, const char*>> headers = {});
