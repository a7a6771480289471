// SPDX-License-Identifier: MIT
#include "exporter/csv_rows.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "exporter/export_texts.h"

namespace csvrows {

std::string header()
{
    return "\xEF\xBB\xBF" +
           exporter::text(QT_TRANSLATE_NOOP("Export", "time,id,voltage (V),current (A),power (W),energy 1 (kWh),"
                                                      "energy 2 (kWh),output 1 (mA),output 2 (mA),energy count")) +
           "\r\n";
}

namespace {
// 30 December 1899, day 0 of the date serials, in days from 1 January 1970.
constexpr int64_t kSerialEpoch = -25569;

void twoDigits(char* out, int n)
{
    out[0] = char('0' + n / 10);
    out[1] = char('0' + n % 10);
}
} // namespace

// The days of a proleptic Gregorian date, counted in eras of 400 years.
int64_t daysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Civil civilFromDays(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

bool momentOfSerial(double date, double time, Civil* out)
{
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6 || !std::isfinite(time))
        return false;
    Civil c = civilFromDays(kSerialEpoch + int64_t(std::floor(date)));
    const double fraction = time - std::floor(time);
    // To the nearest second, a half to the even one (the default rounding mode).
    const int64_t seconds = int64_t(std::nearbyint(fraction * 86400.0)) % 86400;
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    *out = c;
    return true;
}

bool localSeconds(const Civil& moment, int64_t* seconds)
{
    if (moment.year < -100000 || moment.year > 100000)
        return false;
    std::tm tm{};
    tm.tm_year = int(moment.year - 1900);
    tm.tm_mon = moment.month - 1;
    tm.tm_mday = moment.day;
    tm.tm_hour = moment.hour;
    tm.tm_min = moment.minute;
    tm.tm_sec = moment.second;
    tm.tm_isdst = -1; // the zone's rules decide
    const std::time_t t = std::mktime(&tm);
    std::tm back{};
    if (!::localtime_r(&t, &back))
        return false;
    // A moment in the hour the clocks skip comes back moved: the clock never
    // shows it.
    if (back.tm_year != int(moment.year - 1900) || back.tm_mon != moment.month - 1 || back.tm_mday != moment.day ||
        back.tm_hour != moment.hour || back.tm_min != moment.minute || back.tm_sec != moment.second)
        return false;
    *seconds = int64_t(t);
    return true;
}

size_t momentText(const Civil& moment, char* out)
{
    int64_t seconds = 0;
    if (moment.year < 1 || moment.year > 9999 || !localSeconds(moment, &seconds))
        return 0;
    const int y = int(moment.year);
    twoDigits(out, y / 100);
    twoDigits(out + 2, y % 100);
    out[4] = '-';
    twoDigits(out + 5, moment.month);
    out[7] = '-';
    twoDigits(out + 8, moment.day);
    out[10] = 'T';
    twoDigits(out + 11, moment.hour);
    out[13] = ':';
    twoDigits(out + 14, moment.minute);
    out[16] = ':';
    twoDigits(out + 17, moment.second);
    return 19;
}

size_t LineWriter::writeMoment(char* out, double date, double time)
{
    Civil c;
    if (!momentOfSerial(date, time, &c))
        return 0;
    const int64_t hour = (kSerialEpoch + int64_t(std::floor(date))) * 24 + c.hour;
    if (hour != hour_) {
        // The hour's first and last second as local times: when both are
        // shown on the clock and an hour apart, no change of offset lies
        // between them, and every second of the hour is written as it is.
        hour_ = hour;
        Civil first = c;
        first.minute = first.second = 0;
        Civil last = c;
        last.minute = last.second = 59;
        char text[19];
        int64_t a = 0, b = 0;
        hourPlain_ =
            momentText(first, text) == 19 && localSeconds(last, &b) && localSeconds(first, &a) && b - a == 3599;
        if (hourPlain_)
            std::memcpy(hourText_.data(), text, hourText_.size());
    }
    if (!hourPlain_)
        return momentText(c, out);
    std::memcpy(out, hourText_.data(), hourText_.size());
    twoDigits(out + 14, c.minute);
    out[16] = ':';
    twoDigits(out + 17, c.second);
    return 19;
}

size_t LineWriter::write(char* out, double date, double time, int32_t id, const std::array<float, 8>& values)
{
    char* p = out + writeMoment(out, date, time);
    *p++ = ',';
    p = std::to_chars(p, out + kMaxLine, id).ptr;
    for (float v : values) {
        *p++ = ',';
        // A NaN reading was never a number: its field stays empty.
        if (std::isnan(v))
            continue;
        if (std::isinf(v)) {
            const std::string_view word = v > 0 ? "Infinity" : "-Infinity";
            std::memcpy(p, word.data(), word.size());
            p += word.size();
        } else {
            p = std::to_chars(p, out + kMaxLine, v).ptr;
        }
    }
    *p++ = '\r';
    *p++ = '\n';
    return size_t(p - out);
}

} // namespace csvrows
