// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// One stored sample as the export reads it.
struct StoredSample {
    int32_t id = 0;
    double date = 0;               // date serial
    double time = 0;               // day fraction
    std::array<float, 8> values{}; // NaN for a null field (a NaN reading)
};

// Reads the stored samples of the sample database at `path` in chronological
// order (across the wrap of the id ring), optionally only those whose moment
// (date serial + day fraction) lies within [from, to], and hands each to
// `sink` (which returns false to stop). Opens its own connection and only
// reads: the file is never created or changed, and one statement gives a
// consistent snapshot while the logger goes on writing.
// Returns false with a reason in *error when the file cannot be read.
bool readStoredSamples(const QString& path, std::optional<double> from, std::optional<double> to,
                       const std::function<bool(const StoredSample&)>& sink, QString* error);

// The first and last moments the sample database at `path` holds, as whole
// seconds of date serial plus day fraction (the measure readStoredSamples
// compares its range in); nothing in *span when no row has a moment. Returns
// false with a reason in *error when the file cannot be read.
struct StoredSpan {
    qint64 first = 0, last = 0;
};
bool readStoredSpan(const QString& path, std::optional<StoredSpan>* span, QString* error);
