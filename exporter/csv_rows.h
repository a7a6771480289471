// SPDX-License-Identifier: MIT
#pragma once

// The export's CSV lines in plain C++ (no Qt): the one form of a row, written
// by the window program's export and HTTP download (headless/export_csv.h) and by
// the small export program (vx7310-export).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace csvrows {

// The header line in the texts' language (exporter/export_texts.h): UTF-8
// with a byte-order mark, CRLF line end. The Chinese is the window's
// captions; the English names the units.
std::string header();

// Room enough for any one line (a moment, an id and eight values).
inline constexpr size_t kMaxLine = 256;

// A local date and time to the second; the year as the proleptic Gregorian
// calendar counts it (0 is 1 BC).
struct Civil {
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Days from 1 January 1970 of a date, and back.
int64_t daysFromCivil(int64_t year, int month, int day);
Civil civilFromDays(int64_t days);

// The moment of a date serial (whole days from 30 December 1899) and a day
// fraction, as the program reads them (core/numtext.h: dateFromSerial,
// timeFromFraction): false when either is no date or time (NaN, infinite, a
// serial beyond 3 000 000 days).
bool momentOfSerial(double date, double time, Civil* out);

// The moment as a local time of the system's zone (TZ): its seconds since the
// epoch, false when the clock never shows it (the hour skipped when the
// offset goes forward).
bool localSeconds(const Civil& moment, int64_t* seconds);

// "yyyy-MM-ddTHH:mm:ss" of a local moment, into `out` (19 characters); nothing
// (0) when the clock never shows it or the year lies outside 1..9999.
size_t momentText(const Civil& moment, char* out);

// Writes CSV lines of stored samples: the moment as local time, the id, the
// eight values in their shortest exact form with '.' whatever the locale, an
// empty field for NaN (a reading the file keeps as null), "Infinity" and
// "-Infinity". The moments of one hour are converted to local time once; a
// row is converted alone only in an hour whose offset from UTC changes.
class LineWriter {
public:
    // Writes one line into `out` (kMaxLine bytes at least); returns its length.
    size_t write(char* out, double date, double time, int32_t id, const std::array<float, 8>& values);

private:
    size_t writeMoment(char* out, double date, double time);
    // The hour converted last (days * 24 + hour), and the text of its moments
    // up to the minutes ("yyyy-MM-ddTHH:") when each second of it is a local
    // time of its own (hourPlain_); otherwise each row is converted.
    int64_t hour_ = std::numeric_limits<int64_t>::min();
    bool hourPlain_ = false;
    std::array<char, 14> hourText_{};
};

} // namespace csvrows
