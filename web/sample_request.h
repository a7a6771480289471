// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The parameters of /api/samples?meter=NAME&from=...&to=..., checked.
struct SampleRequest {
    int status = 200;           // 200, or 400 (bad parameters) or 404 (no such meter)
    QString message;            // the one line of a refusal
    size_t meter = 0;           // index into the line's meters
    std::optional<double> from; // moment (date serial + day fraction), the first included
    std::optional<double> to;   // the last included
};

// `arguments` as the query string gives them (decoded, in order, a key that
// appears twice twice). meter is required and names one of `meterNames`
// (compared without case, as the names are told apart); from and to are
// optional moments of the logger's local time, "YYYY-MM-DD HH:MM:SS" or
// "YYYY-MM-DDTHH:MM:SS", from not after to. Any other key is refused, and
// a message never repeats what the client sent.
SampleRequest parseSampleRequest(const std::vector<std::pair<QString, QString>>& arguments,
                                 const std::vector<QString>& meterNames);

// Whether an Accept header asks for JSON: one of its media ranges is
// application/json with a quality above 0.
bool acceptsJson(const QString& accept);
