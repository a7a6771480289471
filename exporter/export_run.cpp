// SPDX-License-Identifier: MIT
#include "exporter/export_run.h"
#include "exporter/export_texts.h"
#include "exporter/target_file.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace exporter {

namespace {

void fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", text(QT_TRANSLATE_NOOP("Export", "vx7310: %1"), {message}).c_str());
}

// Where the lines go: the target file, or standard output through its stream
// (as the window program writes it, the last flush not checked).
class Output {
public:
    explicit Output(TargetFile* file) : file_(file) {}
    bool write(const char* data, size_t size)
    {
        if (file_)
            return file_->write(data, size);
        return std::fwrite(data, 1, size, stdout) == size;
    }

private:
    TargetFile* file_;
};

// What the sample database's file is, as the window program's check finds it
// (logging/sqlite_file.h), in the words of its messages; empty for a file
// that starts as an SQLite database.
std::string fileProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return text(QT_TRANSLATE_NOOP("Export", "no such file"));
    if (!S_ISREG(info.st_mode))
        return text(QT_TRANSLATE_NOOP("Export", "not a readable file"));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text(QT_TRANSLATE_NOOP("Export", "not a readable file"));
    char head[16];
    ssize_t n = 0;
    while ((n = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (n != ssize_t(sizeof head) || std::memcmp(head, magic, sizeof magic) != 0)
        return text(QT_TRANSLATE_NOOP("Export", "not a sample database"));
    return {};
}

std::string quotedIdentifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

// A field as the window program's SQL driver hands it on (a 64-bit integer,
// a double or null) and converts it exactly: false for a text or a blob,
// which the window program is left to read where nothing has gone out yet.
bool isNumberOrNull(sqlite3_stmt* s, int column)
{
    const int type = sqlite3_column_type(s, column);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_NULL;
}

// The bytes of a text or blob field without the blanks around them.
std::string_view trimmedField(sqlite3_stmt* s, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(s, column));
    std::string_view text(data ? data : "", size_t(sqlite3_column_bytes(s, column)));
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A text as the window program's texts read a number from it (Qt's
// toInt, toDouble, toFloat): the whole of it a number in C's form, "inf" or
// "nan", else 0. (A text that looks like a number is already one in the file:
// the columns' types convert it when it is stored.)
std::optional<double> textNumber(std::string_view text, bool integer)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (!integer && digits.size() == 3) {
        const auto lower = [](char c) { return char(c | 0x20); };
        const std::string word{lower(digits[0]), lower(digits[1]), lower(digits[2])};
        if (word == "inf")
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        if (word == "nan")
            return std::numeric_limits<double>::quiet_NaN();
    }
    size_t at = 0, whole = 0, fraction = 0;
    while (at < digits.size() && digits[at] >= '0' && digits[at] <= '9')
        ++at, ++whole;
    if (!integer && at < digits.size() && digits[at] == '.') {
        ++at;
        while (at < digits.size() && digits[at] >= '0' && digits[at] <= '9')
            ++at, ++fraction;
    }
    if (whole + fraction == 0)
        return std::nullopt;
    if (!integer && at < digits.size() && (digits[at] == 'e' || digits[at] == 'E')) {
        size_t e = at + 1;
        if (e < digits.size() && (digits[e] == '-' || digits[e] == '+'))
            ++e;
        const size_t start = e;
        while (e < digits.size() && digits[e] >= '0' && digits[e] <= '9')
            ++e;
        if (e == start)
            return std::nullopt;
        at = e;
    }
    if (at != digits.size())
        return std::nullopt;
    // Whatever the locale: '.' is the decimal point.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string number(text);
    return c ? ::strtod_l(number.c_str(), nullptr, c) : std::strtod(number.c_str(), nullptr);
}

int32_t intOf(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const std::optional<double> v = textNumber(trimmedField(s, column), true);
        return v && *v >= -2147483648.0 && *v <= 2147483647.0 ? int32_t(*v) : 0;
    }
    case SQLITE_INTEGER:
        return int32_t(uint32_t(uint64_t(sqlite3_column_int64(s, column)))); // the low 32 bits
    case SQLITE_FLOAT: {
        // Rounded half away from zero to 64 bits, then the low 32 bits; a
        // double beyond 64 bits gives 0.
        const double d = sqlite3_column_double(s, column);
        if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18)
            return 0;
        const int64_t r = d >= 0 ? int64_t(d + 0.5) : int64_t(d - 0.5);
        return int32_t(uint32_t(uint64_t(r)));
    }
    default:
        return 0;
    }
}

double doubleOf(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(s, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return textNumber(trimmedField(s, column), false).value_or(0);
    default:
        return 0;
    }
}

float floatOf(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return float(sqlite3_column_int64(s, column));
    case SQLITE_FLOAT:
        return float(sqlite3_column_double(s, column));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // Beyond the range of a float: an infinity; below it: 0.
        const double d = textNumber(trimmedField(s, column), false).value_or(0);
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return d != 0 && float(d) == 0 ? 0.0f : float(d);
    }
    default:
        // The file keeps a NaN reading as a null field: it comes back as NaN.
        return std::numeric_limits<float>::quiet_NaN();
    }
}

class Connection {
public:
    ~Connection()
    {
        if (statement)
            sqlite3_finalize(statement);
        if (db)
            sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string dateColumn, timeColumn; // quoted identifiers
};

// The statement of the window program's export (logging/sample_export.cpp),
// prepared and bound; false where SQLite refuses any step of it, or with
// *notSamples when the table lacks the eleven columns.
bool prepareRead(Connection* c, const std::string& path, const ExportCommand& command, bool* notSamples)
{
    if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(c->db, 2000);
    // One pass in the order of the moment index: a small page cache does.
    if (sqlite3_exec(c->db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(c->db, "PRAGMA table_info(\"pv_data\")", -1, &info, nullptr) != SQLITE_OK)
        return false;
    int rc = 0;
    while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(info, 1);
        const std::string text = name ? reinterpret_cast<const char*>(name) : "";
        if (!isUtf8(text)) {
            sqlite3_finalize(info);
            return false;
        }
        columns.push_back(text);
    }
    sqlite3_finalize(info);
    if (rc != SQLITE_DONE)
        return false;
    if (columns.size() < 11) {
        *notSamples = true;
        return false;
    }
    std::string selected[11];
    for (int i = 0; i < 11; ++i)
        selected[i] = quotedIdentifier(columns[size_t(i)]);
    c->dateColumn = selected[1];
    c->timeColumn = selected[2];
    std::string sql = "SELECT ";
    for (int i = 0; i < 11; ++i)
        sql += (i ? "," : "") + selected[i];
    sql += " FROM \"pv_data\"";
    const bool range = command.from || command.to;
    if (range)
        sql += " WHERE CAST(ROUND((" + selected[1] + " + " + selected[2] + ") * 86400.0) AS INTEGER) BETWEEN ? AND ?";
    sql += " ORDER BY " + selected[1] + ", " + selected[2] + ", " + selected[0];
    if (sqlite3_prepare_v2(c->db, sql.c_str(), -1, &c->statement, nullptr) != SQLITE_OK)
        return false;
    if (range) {
        const int64_t from = command.from ? command.from->serialSeconds : std::numeric_limits<int64_t>::min();
        const int64_t to = command.to ? command.to->serialSeconds : std::numeric_limits<int64_t>::max();
        if (sqlite3_bind_int64(c->statement, 1, from) != SQLITE_OK ||
            sqlite3_bind_int64(c->statement, 2, to) != SQLITE_OK)
            return false;
    }
    return true;
}

// The first and last moments the file holds, in the range's measure (nothing
// when no row has one); false where SQLite refuses.
bool readSpan(Connection* c, std::optional<MomentSpan>* span)
{
    const std::string moment = "CAST(ROUND((" + c->dateColumn + " + " + c->timeColumn + ") * 86400.0) AS INTEGER)";
    const std::string sql = "SELECT MIN(" + moment + "), MAX(" + moment + ") FROM \"pv_data\"";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c->db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok && sqlite3_column_type(s, 0) == SQLITE_INTEGER && sqlite3_column_type(s, 1) == SQLITE_INTEGER)
        *span = MomentSpan{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
    sqlite3_finalize(s);
    return ok;
}

} // namespace

int runExport(const ExportCommand& command)
{
    if (command.from && command.to && command.from->serialSeconds > command.to->serialSeconds) {
        fail(text(QT_TRANSLATE_NOOP("Export", "--from is later than --to")));
        return 2;
    }
    struct stat info {};
    if (::stat(command.database.c_str(), &info) != 0) {
        fail(text(QT_TRANSLATE_NOOP("Export", "no sample database at %1"), {command.database}));
        return 1;
    }
    const bool toStdout = command.target == "-";
    TargetFile file(command.target);
    if (!toStdout) {
        std::string error;
        if (!file.open(&error)) {
            fail(error);
            return 1;
        }
    }
    Output out(toStdout ? nullptr : &file);
    const auto readFailure = [&command](const std::string& why) {
        return text(QT_TRANSLATE_NOOP("Export", "cannot read the sample database %1: %2"), {command.database, why});
    };

    // Until the first row is read nothing goes out: a failure SQLite words
    // is the window program's to tell.
    if (const std::string problem = fileProblem(command.database); !problem.empty()) {
        file.cancel();
        fail(readFailure(problem));
        return 1;
    }
    Connection c;
    bool notSamples = false;
    if (!prepareRead(&c, command.database, command, &notSamples)) {
        if (!notSamples) {
            file.cancel();
            return kHandOver;
        }
        file.cancel();
        fail(readFailure(text(QT_TRANSLATE_NOOP("Export", "not a sample database"))));
        return 1;
    }
    int rc = sqlite3_step(c.statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        file.cancel();
        return kHandOver;
    }
    if (rc == SQLITE_DONE) {
        // Nothing in the range: no file (one there stays as it is), and what
        // the database holds instead.
        file.cancel();
        std::optional<MomentSpan> span;
        if (!readSpan(&c, &span))
            return kHandOver;
        fail(emptyRangeLine(command.from, command.to, command.database, span));
        return 1;
    }

    // The rows go out as they are read, in blocks of about 64 KiB.
    constexpr size_t kBlock = 64 * 1024;
    std::vector<char> block(kBlock + csvrows::kMaxLine);
    const std::string header = csvrows::header();
    std::memcpy(block.data(), header.data(), header.size());
    size_t used = header.size();
    bool anyOut = false; // a block has gone out
    bool writeOk = true;
    csvrows::LineWriter lines;
    std::array<float, 8> values{};
    for (; rc == SQLITE_ROW && writeOk; rc = sqlite3_step(c.statement)) {
        sqlite3_stmt* s = c.statement;
        bool plain = true;
        for (int i = 0; i < 11 && plain; ++i)
            plain = isNumberOrNull(s, i);
        if (!plain && (!toStdout || !anyOut)) {
            // A text or a blob where a number belongs: the window program
            // converts it its own way.
            file.cancel();
            return kHandOver;
        }
        const int32_t id = intOf(s, 0);
        const double date = doubleOf(s, 1);
        const double time = doubleOf(s, 2);
        for (int i = 0; i < 8; ++i)
            values[size_t(i)] = floatOf(s, 3 + i);
        used += lines.write(block.data() + used, date, time, id, values);
        if (used >= kBlock) {
            writeOk = out.write(block.data(), used);
            used = 0;
            anyOut = true;
        }
    }
    if (writeOk && used > 0)
        writeOk = out.write(block.data(), used);
    if (writeOk && rc != SQLITE_DONE) {
        if (!toStdout) {
            // Nothing has reached the target: the window program reads again
            // and words the failure.
            file.cancel();
            return kHandOver;
        }
        fail(readFailure(sqlite3_errmsg(c.db)));
        return 1;
    }
    if (!writeOk || (!toStdout && !file.commit())) {
        file.cancel();
        fail(text(QT_TRANSLATE_NOOP("Export", "writing %1 failed"), {command.target}));
        return 1;
    }
    if (toStdout)
        std::fflush(stdout);
    return 0;
}

} // namespace exporter
