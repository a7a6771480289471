// SPDX-License-Identifier: MIT
#include "exporter/export_command.h"

#include "exporter/export_texts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace exporter {

namespace {

// Turns the program's arguments into an ExportCommand and words the moments that an export's
// messages name. Parsing is all or nothing: parseExportCommand splits argv into option values, has
// parseMoment check the range's ends, takes the database from the environment if none was given,
// and returns nothing at the first doubt, so that main hands over the untouched arguments. A
// moment travels as whole seconds counted from the day below, the measure the range is compared
// in; serialSecondsText turns such seconds back into a date and time.
constexpr int64_t kSerialEpoch = -25569; // 30 December 1899 in days from 1970

// Needs a month of 1 to 12, as it indexes the table directly; parseMoment tests the month before
// calling. February has 29 days in 2000 but 28 in 1900.
int monthLength(int64_t year, int month)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// The caller makes sure that `text` reaches to at + count. Signs and blanks are refused, and
// *value is set only on success.
bool digits(std::string_view text, size_t at, size_t count, int* value)
{
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// A path the window program would take as it is: absolute, without empty,
// "." or ".." parts and without a slash at the end.
bool isCleanAbsolute(std::string_view path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    // "/a/b" yields "a", then "b", and ends with `at` one past the size; "/a//b" fails on its
    // empty middle part.
    size_t at = 1;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return isUtf8(path);
}

} // namespace

bool isUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // 0xC0 and 0xC1 are left out above because they could only start overlong two-byte
            // forms; the later check therefore covers just the longer ones.
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, so a sequence cut off by the end of the
        // text stops here, before anything is read past it.
        if (i + more >= text.size())
            return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

namespace {

// The day's first (From) or last (To) second that the clock shows, into the
// time of *day; false for a day the clock skips whole.
bool shownSecondOfDay(csvrows::Civil* day, RangeEnd end)
{
    const auto at = [day](int s) {
        csvrows::Civil c = *day;
        c.hour = s / 3600;
        c.minute = s / 60 % 60;
        c.second = s % 60;
        return c;
    };
    const auto shown = [&](int s) {
        int64_t utc = 0;
        // The bounds come first, so a search that runs off the day ends as "not shown". Only the
        // answer counts here; the seconds are dropped.
        return s >= 0 && s < 86400 && csvrows::localSeconds(at(s), &utc);
    };
    const int step = end == RangeEnd::From ? 1 : -1;
    int s = end == RangeEnd::From ? 0 : 86399;
    if (!shown(s)) {
        // Minute by minute past the time skipped, then back second by second
        // to where it ends (offsets have changed at odd seconds).
        int minute = s;
        do
            minute += 60 * step;
        while (minute >= 0 && minute < 86400 && !shown(minute));
        if (minute < 0 || minute >= 86400)
            return false;
        s = minute;
        // Stops short of the last minute probed, already known to be hidden. If the clock skips
        // from 00:00:00 to 00:20:30, the probes for From pass 00:20:00 and hit 00:21:00, and this
        // walks back to 00:20:30.
        while (s - step != minute - 60 * step && shown(s - step))
            s -= step;
    }
    *day = at(s);
    return true;
}

} // namespace

std::optional<Moment> parseMoment(std::string_view text, RangeEnd end)
{
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // yyyy-MM-dd HH:mm:ss or yyyy-MM-dd, every field with all its digits.
    const bool dateAlone = text.size() == 10;
    // The length is tested first, which makes the fixed positions below valid to read.
    if ((!dateAlone && text.size() != 19) || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    if (!dateAlone && (text[10] != ' ' || text[13] != ':' || text[16] != ':'))
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, &year) || !digits(text, 5, 2, &month) || !digits(text, 8, 2, &day))
        return std::nullopt;
    if (!dateAlone && (!digits(text, 11, 2, &hour) || !digits(text, 14, 2, &minute) || !digits(text, 17, 2, &second)))
        return std::nullopt;
    // The month's range has to be tested before monthLength is called. A second of 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthLength(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    Moment m;
    m.civil = csvrows::Civil{year, month, day, hour, minute, second};
    int64_t utc = 0;
    // A date alone gets its time filled in here, before the serial is computed from it; a full
    // moment is only checked and stays as typed.
    if (dateAlone ? !shownSecondOfDay(&m.civil, end) : !csvrows::localSeconds(m.civil, &utc))
        return std::nullopt;
    // As the window program counts it: date serial plus day fraction, in
    // seconds to the nearest.
    const double serial = double(csvrows::daysFromCivil(year, month, day) - kSerialEpoch) +
                          double(m.civil.hour * 3600 + m.civil.minute * 60 + m.civil.second) / 86400.0;
    // Rounding removes the error of the day fraction, as the export's SQL does with ROUND for each
    // row. Noon on 1 January 1970 is serial 25569.5, or 2209204800 seconds.
    m.serialSeconds = int64_t(std::llround(serial * 86400.0));
    return m;
}

std::string serialSecondsText(int64_t seconds)
{
    // Rounds down for negative seconds too, so that `rest` stays within 0 to 86399: -1 gives day
    // -1 and rest 86399, which is 1899-12-29 23:59:59.
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t rest = seconds - days * 86400;
    const csvrows::Civil c = csvrows::civilFromDays(days + kSerialEpoch);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year), c.month, c.day,
                  int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    return text;
}

std::string emptyRangeLine(const std::optional<Moment>& from, const std::optional<Moment>& to,
                           const std::string& database, const std::optional<MomentSpan>& span)
{
    // Stays empty without --from and --to; the line then starts with the database.
    std::string range;
    if (from && to)
        range = text(QT_TRANSLATE_NOOP("Export", "no samples between %1 and %2; "),
                     {serialSecondsText(from->serialSeconds), serialSecondsText(to->serialSeconds)});
    else if (from)
        range = text(QT_TRANSLATE_NOOP("Export", "no samples from %1 on; "), {serialSecondsText(from->serialSeconds)});
    else if (to)
        range = text(QT_TRANSLATE_NOOP("Export", "no samples up to %1; "), {serialSecondsText(to->serialSeconds)});
    if (span)
        return range + text(QT_TRANSLATE_NOOP("Export", "%1 holds %2 to %3"),
                            {database, serialSecondsText(span->first), serialSecondsText(span->last)});
    return range + text(QT_TRANSLATE_NOOP("Export", "%1 holds no samples"), {database});
}

std::optional<std::string> defaultDatabasePath()
{
    // $XDG_DATA_HOME/vx7310, else $HOME/.local/share/vx7310.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // An empty variable counts as unset, but a set one that is not a clean absolute path ends in
    // nothing below instead of falling back to HOME.
    if (dataHome && *dataHome) {
        folder = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        // HOME is checked before the suffix is added: an empty one would otherwise become
        // "/.local/share" and pass the check below.
        if (!home || !isCleanAbsolute(home))
            return std::nullopt;
        folder = std::string(home) + "/.local/share";
    }
    if (!isCleanAbsolute(folder))
        return std::nullopt;
    return folder + "/vx7310/Redarur.db";
}

std::optional<ExportCommand> parseExportCommand(int argc, const char* const* argv)
{
    ExportCommand command;
    bool haveTarget = false, haveDatabase = false;
    // Views into argv, parsed only after the loop.
    std::optional<std::string_view> from, to;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!a.starts_with("--"))
            return std::nullopt;
        std::string_view name = a.substr(2);
        std::string_view value;
        // Splits at the first '=', so a value may hold more of them. This form also lets a value
        // start with '-', which the two-argument form refuses except for "-" itself.
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (i + 1 >= argc)
                return std::nullopt;
            value = argv[++i];
            // A value that looks like an option is the window program's to judge.
            if (value.starts_with('-') && value != "-")
                return std::nullopt;
        }
        if (value.empty() || !isUtf8(value))
            return std::nullopt;
        // A repeated option fails its flag and falls through to the last branch, like an unknown
        // name.
        if (name == "export-csv" && !haveTarget) {
            haveTarget = true;
            command.target = value;
        } else if (name == "database" && !haveDatabase) {
            haveDatabase = true;
            command.database = value;
        } else if (name == "from" && !from) {
            from = value;
        } else if (name == "to" && !to) {
            to = value;
        } else {
            return std::nullopt;
        }
    }
    // back() needs a target that is not empty, which the check in the loop ensures once haveTarget
    // is set.
    if (!haveTarget || command.target.back() == '/')
        return std::nullopt;
    if (from && !(command.from = parseMoment(*from, RangeEnd::From)))
        return std::nullopt;
    if (to && !(command.to = parseMoment(*to, RangeEnd::To)))
        return std::nullopt;
    // The environment matters only without --database, so an unusual one cannot hold up a command
    // that names its file.
    if (!haveDatabase) {
        const std::optional<std::string> path = defaultDatabasePath();
        if (!path)
            return std::nullopt;
        command.database = *path;
    }
    // The order of the two ends is not checked here; runExport refuses a --from later than --to.
    return command;
}

} // namespace exporter
