// SPDX-License-Identifier: MIT
#include "headless/headless_options.h"
#include "core/language.h"
#include "core/logger_words.h"
#include "headless/line_databases.h"
#include "headless/option_table.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/link_rules.h"
#include "publish/mqtt_settings.h"
#include "web/listen_address.h"

namespace {

// The words of the options and the configuration are checked by plain scans
// (a pattern engine would be loaded only for these few checks).
bool isDigit(QChar c)
{
    // Only the ASCII digits pass, where QChar::isDigit() would also take those of other scripts.
    // The number checks below rest on this: what they hand to toInt() is plain 0-9, with no sign.
    return c >= u'0' && c <= u'9';
}
// ASCII alone, so an accented letter ends a word just as a blank does. The hyphen is not among
// these; meterNameOk() and lineNameOf() admit it themselves.
bool isWordChar(QChar c) // A-Z a-z 0-9 _
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool isBlank(QChar c) // the blanks of ASCII
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}
// 1 to `most` characters, each one that `allowed` admits.
bool allOf(QStringView t, qsizetype most, bool (*allowed)(QChar))
{
    // The test for empty text comes first because std::all_of is true of an empty range. The limit
    // on the length also keeps later conversions in range: three or six digits cannot overflow an
    // int.
    return !t.isEmpty() && t.size() <= most && std::all_of(t.begin(), t.end(), allowed);
}
// Where the run of word characters (or of blanks) that starts at `from` ends.
qsizetype wordEnd(QStringView t, qsizetype from)
{
    // Without a word character at `from`, the answer is `from` itself; callers tell a missing word
    // by that. `from` may equal the size of the text, and nothing is read past its end.
    while (from < t.size() && isWordChar(t[from]))
        ++from;
    return from;
}
qsizetype blanksEnd(QStringView t, qsizetype from)
{
    while (from < t.size() && isBlank(t[from]))
        ++from;
    return from;
}

// "[word]" or "[word name]" (blanks allowed inside the brackets, none in the
// word, no "]" before the last): the word and the name (empty when none).
std::optional<std::pair<QString, QString>> sectionOf(QStringView line)
{
    // The size is tested before front() and back(), which must not be called on an empty view.
    // Three characters are the least a section can have, so "[]" is refused here.
    if (line.size() < 3 || line.front() != u'[' || line.back() != u']')
        return std::nullopt;
    const QStringView inner = line.mid(1, line.size() - 2);
    if (inner.contains(u']'))
        return std::nullopt;
    const qsizetype wordStart = blanksEnd(inner, 0);
    const qsizetype end = wordEnd(inner, wordStart);
    // The word must not be empty and must end at a blank or at the bracket. For "[meter-a]" the
    // scan stops at the "-", which is neither, so the line is no section; in "[meter a]" it stops
    // at the blank and "a" becomes the name.
    if (end == wordStart || (end < inner.size() && !isBlank(inner[end])))
        return std::nullopt;
    QStringView name = inner.mid(end);
    while (!name.isEmpty() && isBlank(name.front()))
        name = name.mid(1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    // Both parts are copied into strings, since the views point into the caller's line and would
    // not outlive it.
    return std::pair{inner.mid(wordStart, end - wordStart).toString(), name.toString()};
}

// "key = value" (a key of word characters; blanks around the "="): the key
// and the value as it stands after the blanks.
std::optional<std::pair<QString, QString>> keyValueOf(QStringView line)
{
    // For "baud = 9600" the key ends at 4, the "=" stands at 5 and the value starts at 7. Only the
    // first "=" divides the line, so a value may hold more of them. With nothing after the "=",
    // the value is empty and the caller decides whether that will do.
    const qsizetype end = wordEnd(line, 0);
    const qsizetype equals = blanksEnd(line, end);
    if (end == 0 || equals >= line.size() || line[equals] != u'=')
        return std::nullopt;
    return std::pair{line.left(end).toString(), line.mid(blanksEnd(line, equals + 1)).toString()};
}

} // namespace

// The speed is compared as text, so "09600" is refused. The result is a code from 0 to 2, which
// assemblySetupFor() turns back into a speed with baudForCode(). `fault` must point to a string:
// it is written on failure and left alone on success, as in the other readers of values here.
std::optional<int> baudCodeOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("4800"))
        return 0;
    if (t == QLatin1String("9600"))
        return 1;
    if (t == QLatin1String("19200"))
        return 2;
    *fault = Catalogue::translate("HeadlessOptions", "'%1' is not 4800, 9600 or 19200").arg(shownValue(text));
    return std::nullopt;
}

// Case does not matter: "Even" gives 2 just as "even" does. The codes follow the order none, odd,
// even, and parityForCode() is given them later.
std::optional<int> parityCodeOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        return 0;
    if (t == QLatin1String("odd"))
        return 1;
    if (t == QLatin1String("even"))
        return 2;
    *fault = Catalogue::translate("HeadlessOptions", "'%1' is not none, odd or even").arg(shownValue(text));
    return std::nullopt;
}

std::optional<int> slaveOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    // Text that is not one to three digits becomes 0, which the range below refuses, so one
    // message serves both faults. "007" is 7, while "+7", "0x7" and "1000" are refused.
    const int n = allOf(t, 3, isDigit) ? t.toInt() : 0;
    if (n < 1 || n > 247) {
        *fault =
            Catalogue::translate("HeadlessOptions", "'%1' is not a slave address from 1 to 247").arg(shownValue(text));
        return std::nullopt;
    }
    return n;
}

namespace {

// A whole number of milliseconds from `low` to `high`, or the fault.
std::optional<int> millisecondsOf(const QString& text, int low, int high, QString* fault)
{
    const QString t = text.trimmed();
    // The mark for unusable text is -1 here and not 0, because 0 ms is a valid delay. Six digits
    // leave room for leading zeros: "000500" is 500, while a seventh digit is refused whatever its
    // value.
    const int n = allOf(t, 6, isDigit) ? t.toInt() : -1;
    if (n < low || n > high) {
        *fault = Catalogue::translate("HeadlessOptions", "'%1' is not a time from %2 to %3 ms")
                     .arg(shownValue(text), QString::number(low), QString::number(high));
        return std::nullopt;
    }
    return n;
}

} // namespace

std::optional<int> timeoutOf(const QString& text, QString* fault)
{
    return millisecondsOf(text, 10, 10000, fault);
}

// Zero passes here, while timeoutOf() starts at 10 ms.
std::optional<int> delayOf(const QString& text, QString* fault)
{
    return millisecondsOf(text, 0, 1000, fault);
}

// Serves for the name of a line as well as of a meter. Neither "/" nor "." can occur, so a file
// name made from such a name stays a single name in its folder. Whether two names are the same is
// left to the callers, which compare them without case.
bool meterNameOk(const QString& name)
{
    return allOf(name, 32, [](QChar c) { return isWordChar(c) || c == u'-'; });
}

// The answer depends on what is filled in at the time of the call: the line's given name, else the
// configuration file's, else the device's. A caller that wants default database paths from it must
// therefore have set those fields first.
QString lineNameOf(const HeadlessOptions& options)
{
    if (!options.lineName.isEmpty())
        return options.lineName;
    QString name =
        !options.config.isEmpty() ? QFileInfo(options.config).completeBaseName() : QFileInfo(options.device).fileName();
    for (QChar& c : name)
        if (!(isWordChar(c) || c == u'-'))
            c = u'_';
    // After the loop each character is ASCII, so cutting at 32 cannot split a surrogate pair. The
    // name is empty when, for instance, the device's path ends in "/"; "line" then stands in, so a
    // derived name also passes meterNameOk().
    name.truncate(32);
    return name.isEmpty() ? QStringLiteral("line") : name;
}

std::optional<QString> deviceOf(const QString& text, QString* fault)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *fault = Catalogue::translate("HeadlessOptions", "no device given");
        return std::nullopt;
    }
    // Asked before the test for a slash below, which a TCP address would pass without having been
    // parsed.
    if (isTcpDevice(t)) {
        if (!parseTcpAddress(t)) {
            *fault = Catalogue::translate("HeadlessOptions", "'%1' is not tcp://HOST:PORT").arg(shownValue(text));
            return std::nullopt;
        }
        return t;
    }
    // A NUL would end the name early once it is passed on as a C string, and a line break does not
    // belong in a name that is shown in one-line messages.
    if (t.contains(QChar(0)) || t.contains(QLatin1Char('\n'))) {
        *fault = Catalogue::translate("HeadlessOptions", "'%1' is not a device name").arg(shownValue(text));
        return std::nullopt;
    }
    // Any slash makes the text a path, taken as written: "./ttyS0" stays relative. Nothing here
    // asks whether the device exists; that shows when it is opened.
    if (t.contains(QLatin1Char('/')))
        return t;
    // A bare name: a tty of /dev, or one of the stable names of /dev/serial/by-id.
    if (t.startsWith(QLatin1String("tty")))
        return QStringLiteral("/dev/") + t;
    return QStringLiteral("/dev/serial/by-id/") + t;
}

namespace {

// A configuration file is a few lines; anything far larger is not one.
constexpr qsizetype kLargestConfigFile = 64 * 1024;

// Builds the whole message with the program's, the file's and the line's parts around `what`.
// readConfig() returns it as its result, where any text that is not empty means failure. `line`
// counts from 1.
QString configLine(const QString& path, int line, const QString& what)
{
    return loggerWord(LoggerWord::ProgramLine)
        .arg(loggerWord(LoggerWord::FileLine).arg(QDir::toNativeSeparators(path), QString::number(line), what));
}

// For a fault of the file as a whole, such as one that cannot be read, where there is no line to
// name.
QString configFault(const QString& path, const QString& what)
{
    return loggerWord(LoggerWord::ProgramLine)
        .arg(loggerWord(LoggerWord::FileFault).arg(QDir::toNativeSeparators(path), what));
}

// A control character in a value (a tab aside): never what a user meant.
bool holdsControl(const QString& value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\t'))
            continue;
        // These are the ASCII controls, DEL and the second control range from 0x80 to 0x9f. A
        // carriage return at the end of a line never gets here, as the line is trimmed first; one
        // in the middle of a value does and is refused.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return true;
    }
    return false;
}

// A value without the comment that may follow it: from a ";" or "#" at its
// start or after a blank, outside of double quotes, to the end of the line.
QString withoutComment(const QString& value)
{
    // For "9600 ; note" the ";" at index 5 follows a blank, so "9600 " is left and the caller
    // trims it. "a;b" stays whole, as no blank comes before the ";". The quotes themselves are
    // kept, and after an opening quote without a partner the rest of the value is taken as quoted.
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char(';') || c == QLatin1Char('#')) &&
                 (i == 0 || value.at(i - 1) == QLatin1Char(' ') || value.at(i - 1) == QLatin1Char('\t')))
            return value.left(i);
    }
    return value;
}

// What kind of file other than a regular one stands at a path, for messages.
QString notAFileText(mode_t mode)
{
    if (S_ISDIR(mode))
        return Catalogue::translate("HeadlessOptions", "is a folder, not a configuration file");
    if (S_ISFIFO(mode))
        return Catalogue::translate("HeadlessOptions", "is a FIFO, not a configuration file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Catalogue::translate("HeadlessOptions", "is a device, not a configuration file");
    if (S_ISSOCK(mode))
        return Catalogue::translate("HeadlessOptions", "is a socket, not a configuration file");
    return Catalogue::translate("HeadlessOptions", "is not a regular file, not a configuration file");
}

// The bytes of the configuration file at `path`, or the fault in *fault. Only
// a regular file is read: it is opened without blocking (a FIFO or a device
// in its place never holds the program up) and examined before reading. A
// symbolic link to a configuration file is followed, as is usual under /etc;
// the file's content never appears in a message, whatever it links to.
std::optional<QByteArray> readConfigBytes(const QString& path, QString* fault)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal at this path from becoming the program's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile. For a regular file
    // O_NONBLOCK changes nothing in the reads below.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because the stat() below and the building of the message may change errno.
        const int error = errno;
        struct stat info {};
        // Opening a socket file fails with ENXIO, whose system text would tell the user little, so
        // the path is looked at by name to say what stands there. A folder can be opened for
        // reading and is found by the fstat() below instead.
        if (error == ENXIO && ::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            *fault = configFault(path, notAFileText(info.st_mode));
        else
            *fault = configFault(path, Catalogue::translate("HeadlessOptions", "cannot read the configuration file: %1")
                                           .arg(systemErrorText(error)));
        return std::nullopt;
    }
    // Closes the descriptor on each way out from here on; the returns below rely on it and must
    // not close it themselves.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the file examined is the one that is
    // read, even if another is put at the path in between.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        *fault = configFault(path, Catalogue::translate("HeadlessOptions", "cannot read the configuration file: %1")
                                       .arg(systemErrorText(error)));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *fault = configFault(path, notAFileText(info.st_mode));
        return std::nullopt;
    }
    const QString tooLarge = Catalogue::translate("HeadlessOptions", "not a configuration file (larger than 64 KiB)");
    // A first test that saves reading a large file. Exactly 64 KiB is still accepted. The size
    // told here may be out of date or, as under /proc, be 0, so the loop below counts for itself.
    if (info.st_size > kLargestConfigFile) {
        *fault = configFault(path, tooLarge);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives during the read is no fault of the file; the read is simply made
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            *fault = configFault(path, Catalogue::translate("HeadlessOptions", "cannot read the configuration file: %1")
                                           .arg(systemErrorText(error)));
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The limit is tested after each block, so at most one buffer of 4096 bytes beyond 64 KiB
        // is ever held in memory.
        bytes.append(buffer, n);
        // A file that grows while it is read.
        if (bytes.size() > kLargestConfigFile) {
            *fault = configFault(path, tooLarge);
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace

// Makes a value fit for a one-line message: it is cut first and then escaped, so that it can
// neither break the line nor reorder it. It hides nothing, so secrets must be kept out by the
// caller.
QString shownValue(const QString& value)
{
    // Counted in UTF-16 units before escaping. Forty control characters therefore show as 160
    // characters, each being four such as "\x0a", and the ellipsis comes on top.
    constexpr qsizetype kLongest = 40;
    QString cut = value;
    bool shortened = false;
    if (cut.size() > kLongest) {
        // Never half of a surrogate pair.
        cut.truncate(cut.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest);
        shortened = true;
    }
    QString shown;
    shown.reserve(cut.size() + 8);
    for (const QChar c : cut) {
        const char16_t u = c.unicode();
        const QChar::Category category = c.category();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph)
            // Direction marks and the like would rearrange the line around them.
            shown += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (shortened)
        shown += QStringLiteral("…");
    return shown;
}

namespace {

// Only marked for translation here and translated where it is put into a message, as the language
// may not be settled when constants are made. It tells in words what meterNameOk() checks, so the
// two must change together.
constexpr char kMeterNameRule[] = QT_TRANSLATE_NOOP("HeadlessOptions", "1 to 32 of a-z, A-Z, 0-9, - and _");

// Two database files are one when their absolute, cleaned paths are.
QString databaseKey(const QString& path)
{
    // Works on the text of the path alone: "." and ".." and doubled slashes go, and the file need
    // not exist yet. "a/../x.db" and "x.db" give the same key.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A named meter of the file, with the lines that gave it, for messages.
struct FileMeter {
    MeterOptions meter;
    // In each of these, 0 means that the file did not give it. readConfig() finds a missing slave
    // by that, and tells a database that was written from one filled in by default.
    int sectionLine = 0;
    int slaveLine = 0;
    int databaseLine = 0;
    QString databaseGiven; // as written
};

// What of the file's form the command line must know.
struct ConfigShape {
    // These are noted while reading, since some faults can only be judged once the command line is
    // known as well: a [line] without meters, or a missing device. They let such a fault still be
    // reported at its line in the file.
    int lineSection = 0;     // the line of [line], 0 for none
    int oneMeterSection = 0; // the line of [meter], 0 for none
    int meterSection = 0;    // the line of the first [meter NAME], 0 for none
    QString meterName;       // its name
    int shareSection = 0;    // the line of [share], 0 for none
    // Set at the very end of readConfig(), after the meters have passed their checks.
    bool namedMeters = false;
};

// A database file given in the configuration that is a folder: what is wrong, else empty.
QString folderFault(const QString& absolutePath, const QString& given)
{
    // A path where nothing stands is no fault, since a database may still have to be made.
    if (!QFileInfo(absolutePath).isDir())
        return {};
    return Catalogue::translate("HeadlessOptions", "'%1' is a folder, not a database file").arg(shownValue(given));
}

// Returns an empty string on success, else the message for the first fault. The values go into
// `options` as the lines are read, so after a fault some may already be changed. Named meters are
// gathered apart and checked against each other at the end, because their default databases depend
// on the line's name, which may come later in the file than they do.
QString readConfig(const QString& path, HeadlessOptions* options, const QString& defaultFolder, ConfigShape* shape)
{
    QString fault;
    std::optional<QByteArray> read = readConfigBytes(path, &fault);
    if (!read)
        return fault;
    QByteArray bytes = std::move(*read);
    // A byte-order mark, as some editors write, is not part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // The keys of each kind of section; "meter NAME" stands for the named ones.
    const QHash<QString, QStringList> known{
        {QStringLiteral("meter"),
         {QStringLiteral("device"), QStringLiteral("baud"), QStringLiteral("parity"), QStringLiteral("slave")}},
        {QStringLiteral("meter NAME"), {QStringLiteral("slave"), QStringLiteral("database")}},
        {QStringLiteral("line"),
         {QStringLiteral("device"), QStringLiteral("baud"), QStringLiteral("parity"), QStringLiteral("timeout"),
          QStringLiteral("delay"), QStringLiteral("name")}},
        {QStringLiteral("share"), {QStringLiteral("socket"), QStringLiteral("listen"), QStringLiteral("writes")}},
        {QStringLiteral("database"), {QStringLiteral("file")}},
        {QStringLiteral("mqtt"),
         {QStringLiteral("url"), QStringLiteral("ca"), QStringLiteral("password"), QStringLiteral("discovery")}},
        {QStringLiteral("http"), {QStringLiteral("listen")}},
        {QStringLiteral("logger"), {QStringLiteral("language")}}};
    // Relative database names are taken from the folder of the configuration file and not from the
    // working folder, so the file means the same wherever the program is started.
    const QString configFolder = QFileInfo(path).absolutePath();

    QString kind;  // the kind of the current section: a key of `known`, empty before the first
    QString shown; // the current section as messages show it: "meter incomer"
    // Sections seen (named meters by their name without case) and the line of each.
    QHash<QString, int> sections;
    QStringList seen;         // section/key pairs given
    int oneMeterLine = 0;     // [meter]
    // The line numbers here serve as flags too: lines count from 1, so 0 means not seen. At most
    // one of this and the next is ever set, as each form of section refuses the other.
    int namedLine = 0;        // the first [line] or [meter NAME]
    // Set by the key and not by the section, so a [database] section without a file may stand
    // beside [line].
    int databaseFileLine = 0; // [database] file
    std::vector<FileMeter> meters;
    const QString sameLine =
        Catalogue::translate("HeadlessOptions", "a named meter's database is database = in its own section");

    // Messages name the file, the line and the key, and show a value only
    // through shownValue (never the password's): a line's text never appears,
    // whatever file the path leads to.
    const QList<QByteArray> lines = bytes.split('\n');
    // The bytes are split before they are decoded. A line feed byte never occurs inside a longer
    // UTF-8 sequence, so this cuts no character in two, and text that is not UTF-8 can be reported
    // with its own line.
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        // A byte-order mark further down stays in its line (and makes it a bad one).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = utf8(lines[i]);
        if (utf8.hasError())
            return configLine(path, number, Catalogue::translate("HeadlessOptions", "not UTF-8 text"));
        // Also takes off the carriage return of a file with CRLF line ends.
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // A section stands alone on its line. With a comment after its "]" it is not recognised
        // here and fails as a key line further down.
        if (const auto section = sectionOf(line)) {
            const QString word = section->first.toLower();
            const QString name = section->second;
            // The table's key "meter NAME" cannot be reached from the file by this test: the word
            // is in lower case and holds no blank.
            if (!known.contains(word))
                return configLine(
                    path, number,
                    Catalogue::translate(
                        "HeadlessOptions",
                        "unknown section [%1] (known: [line], [meter NAME], [meter], [database], [mqtt], [http], "
                        "[share], [logger])")
                        .arg(shownValue(section->first)));
            if (!name.isEmpty() && word != QLatin1String("meter"))
                return configLine(path, number,
                                  Catalogue::translate("HeadlessOptions", "[%1] takes no name").arg(word));
            if (!name.isEmpty() && !meterNameOk(name))
                return configLine(path, number,
                                  Catalogue::translate("HeadlessOptions", "[meter %1]: not a meter name (%2)")
                                      .arg(shownValue(name), Catalogue::translate("HeadlessOptions", kMeterNameRule)));
            // The name alone tells the two kinds apart: "[meter]" is the one meter with its own
            // device, "[meter pump]" a meter on the line that [line] describes.
            const bool named = !name.isEmpty();
            kind = named ? QStringLiteral("meter NAME") : word;
            shown = named ? word + u' ' + name : word;
            // "[meter Pump]" and "[Meter PUMP]" both give "meter pump" and so count as the same
            // section. Messages use `shown`, which keeps the name as it was written.
            const QString id = named ? word + u' ' + name.toLower() : word;
            if (sections.contains(id))
                return configLine(
                    path, number,
                    Catalogue::translate("HeadlessOptions", "[%1]: section given twice (first on line %2%3)")
                        .arg(shown)
                        .arg(sections.value(id))
                        .arg(named ? Catalogue::translate("HeadlessOptions", "; names are compared without case")
                                   : QString()));
            sections.insert(id, number);
            if (kind == QLatin1String("meter")) {
                // The one-meter and the named form exclude each other whichever comes first. This
                // handles [meter] coming second; the branch for [line] and [meter NAME] handles
                // the other order.
                if (namedLine)
                    return configLine(path, number,
                                      Catalogue::translate("HeadlessOptions",
                                                           "[meter]: the one-meter section does not go with [line] and "
                                                           "[meter NAME] (line %1)")
                                          .arg(namedLine));
                oneMeterLine = number;
                shape->oneMeterSection = number;
            } else if (kind == QLatin1String("share")) {
                shape->shareSection = number;
            } else if (kind == QLatin1String("line") || named) {
                if (oneMeterLine)
                    return configLine(
                        path, number,
                        Catalogue::translate("HeadlessOptions",
                                             "[%1]: does not go with the one-meter [meter] section (line %2)")
                            .arg(shown)
                            .arg(oneMeterLine));
                // The counterpart for the other order is at the "file" key, which tests namedLine.
                // Both are needed, since sections may stand in any order.
                if (databaseFileLine)
                    return configLine(
                        path, number,
                        Catalogue::translate("HeadlessOptions", "[%1]: does not go with [database] file (line %2): %3")
                            .arg(shown)
                            .arg(databaseFileLine)
                            .arg(sameLine));
                // Keeps the first such line, which is the one that later messages point to.
                if (!namedLine)
                    namedLine = number;
                if (kind == QLatin1String("line"))
                    shape->lineSection = number;
                if (named && !shape->meterSection) {
                    shape->meterSection = number;
                    shape->meterName = name;
                }
                if (named) {
                    FileMeter meter;
                    meter.meter.name = name;
                    meter.sectionLine = number;
                    // The new meter goes to the end of the list, where the keys that follow find
                    // it with back() until the next section begins.
                    meters.push_back(meter);
                }
            }
            continue;
        }
        const auto keyValue = keyValueOf(line);
        if (!keyValue)
            return configLine(
                path, number,
                Catalogue::translate("OptionParse", "not a \"key = value\" line, a [section] or a comment"));
        // Keys are compared without case, like the section words: "Baud" is "baud".
        const QString key = keyValue->first.toLower();
        // A comment may follow a value after a blank ("baud = 9600 ; the
        // meter's"); the password alone is taken whole to the end of its line.
        QString value = keyValue->second;
        if (!(kind == QLatin1String("mqtt") && key == QLatin1String("password")))
            value = withoutComment(value);
        // The password is trimmed and loses one pair of outer quotes like any other value. One
        // that itself begins and ends with a quote needs a second pair: ""x"" gives "x" with its
        // quotes. A single quote character alone is left as it is.
        value = value.trimmed();
        // A value may stand in double quotes (to keep blanks at its ends).
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Comes before the lookup in `known`, which has no entry for an empty kind and would call
        // each key unknown.
        if (kind.isEmpty())
            return configLine(path, number,
                              Catalogue::translate("HeadlessOptions", "key %1 outside of a section")
                                  .arg(shownValue(keyValue->first)));
        // The key goes through shownValue() because it has not been checked yet and may be of any
        // length.
        const QString item = QStringLiteral("[%1] %2").arg(shown, shownValue(key));
        if (!known.value(kind).contains(key)) {
            QString hint;
            if (kind == QLatin1String("meter NAME") &&
                QStringList{QStringLiteral("device"), QStringLiteral("baud"), QStringLiteral("parity")}.contains(key))
                hint = Catalogue::translate("HeadlessOptions", " (the line's device, baud and parity go in [line])");
            return configLine(path, number, item + Catalogue::translate("HeadlessOptions", ": unknown key") + hint);
        }
        // A named meter's pair holds its name, as in "meter pump/slave", so each meter can have
        // its own slave; other sections use their kind, as in "http/listen". A repeated key is
        // refused rather than letting the last one win.
        const QString pair = (kind == QLatin1String("meter NAME") ? shown.toLower() : kind) + u'/' + key;
        if (seen.contains(pair))
            return configLine(path, number, item + Catalogue::translate("HeadlessOptions", ": given twice"));
        seen << pair;
        // The message leaves the value out altogether, since this test is also made for the
        // password.
        if (holdsControl(value))
            return configLine(path, number,
                              item + Catalogue::translate("HeadlessOptions", ": the value holds a control character"));
        const auto bad = [&](const QString& what) {
            return configLine(path, number, item + QStringLiteral(": ") + what);
        };

        // The order of these branches matters. Sections that share key names with others are taken
        // first by their kind; the later branches look at the key alone. So "slave" further down
        // can only be that of [meter], and "listen" only that of [http].
        if (kind == QLatin1String("share")) {
            if (key == QLatin1String("socket")) {
                if (value != QLatin1String("on") && value != QLatin1String("off"))
                    return bad(Catalogue::translate("HeadlessOptions", "'%1': on or off").arg(shownValue(value)));
                // The two words are compared exactly, so "ON" has already been refused and
                // anything that reaches this line is "on" or "off".
                options->share.socket = value == QLatin1String("on");
            } else if (key == QLatin1String("writes")) {
                if (value != QLatin1String("none") && value != QLatin1String("setup"))
                    return bad(Catalogue::translate("HeadlessOptions", "'%1': none or setup").arg(shownValue(value)));
                options->share.writesSetup = value == QLatin1String("setup");
            } else { // listen
                // The parsed address is not kept: the call serves to find a fault while the line
                // is known, and the text is what is stored.
                if (!parseListenAddress(value, &fault))
                    return bad(QStringLiteral("'%1': %2").arg(shownValue(value), fault));
                options->share.listen = value.trimmed();
            }
        } else if (kind == QLatin1String("logger")) { // language
            options->language = parseLanguage(value);
            if (!options->language)
                return bad(Catalogue::translate("HeadlessOptions", "'%1': zh or en").arg(shownValue(value)));
        } else if (kind == QLatin1String("line") && key == QLatin1String("name")) {
            if (!meterNameOk(value))
                return bad(Catalogue::translate("HeadlessOptions", "'%1': not a line name (%2)")
                               .arg(shownValue(value), Catalogue::translate("HeadlessOptions", kMeterNameRule)));
            options->lineName = value;
        } else if (kind == QLatin1String("meter NAME")) {
            // There is an entry at the back, because the section line that set this kind also
            // added its meter.
            FileMeter& meter = meters.back();
            if (key == QLatin1String("slave")) {
                const auto slave = slaveOf(value, &fault);
                if (!slave)
                    return bad(fault);
                meter.meter.slave = *slave;
                meter.slaveLine = number;
            } else { // database
                if (value.isEmpty())
                    return bad(Catalogue::translate("HeadlessOptions", "no file name given"));
                // "pump.db" in /etc/vx7310/hall.conf becomes /etc/vx7310/pump.db, while an
                // absolute name stays where it points. A meter without this key gets its path in
                // the data folder instead, further down.
                meter.meter.database = QDir::cleanPath(QDir(configFolder).absoluteFilePath(value));
                if (const QString folder = folderFault(meter.meter.database, value); !folder.isEmpty())
                    return bad(folder);
                meter.databaseLine = number;
                meter.databaseGiven = value;
            }
        } else if (key == QLatin1String("device")) {
            const auto device = deviceOf(value, &fault);
            if (!device)
                return bad(fault);
            // [line] and [meter] both store their device, baud and parity in the same fields. They
            // cannot overwrite each other, as the two sections are never accepted in one file.
            options->device = *device;
        } else if (key == QLatin1String("baud")) {
            const auto code = baudCodeOf(value, &fault);
            if (!code)
                return bad(fault);
            options->baudCode = *code;
        } else if (key == QLatin1String("parity")) {
            const auto code = parityCodeOf(value, &fault);
            if (!code)
                return bad(fault);
            options->parityCode = *code;
        } else if (key == QLatin1String("timeout")) {
            const auto ms = timeoutOf(value, &fault);
            if (!ms)
                return bad(fault);
            options->timeoutMs = *ms;
        } else if (key == QLatin1String("delay")) {
            const auto ms = delayOf(value, &fault);
            if (!ms)
                return bad(fault);
            options->delayMs = *ms;
        } else if (key == QLatin1String("slave")) {
            const auto slave = slaveOf(value, &fault);
            if (!slave)
                return bad(fault);
            options->slave = *slave;
        } else if (key == QLatin1String("file")) {
            if (namedLine)
                return bad(
                    Catalogue::translate("HeadlessOptions", "does not go with [line] and [meter NAME] (line %1): %2")
                        .arg(namedLine)
                        .arg(sameLine));
            if (value.isEmpty())
                return bad(Catalogue::translate("HeadlessOptions", "no file name given"));
            // Made absolute while the configuration's folder is at hand; later code would take a
            // relative name from the working folder.
            options->database = QDir(configFolder).absoluteFilePath(value);
            if (const QString folder = folderFault(options->database, value); !folder.isEmpty())
                return bad(folder);
            databaseFileLine = number;
        } else if (key == QLatin1String("url")) {
            // Checked here, so that a bad URL is named with its line.
            const MqttUrlResult url = parseMqttUrl(value, QStringLiteral("-"));
            // The URL passes through maskedMqttUrl() before it is shown, because shownValue()
            // itself only shortens and escapes.
            if (!url.target)
                return bad(QStringLiteral("'%1': %2").arg(shownValue(maskedMqttUrl(value)), url.reason));
            options->mqtt.url = value;
        } else if (key == QLatin1String("ca")) {
            if (value.isEmpty())
                return bad(Catalogue::translate("HeadlessOptions", "no file name given"));
            // Kept as written; unlike a database name, it is not joined to the configuration's
            // folder here.
            options->mqtt.ca = value;
        } else if (key == QLatin1String("password")) {
            // Stored without any check of its content, so an empty password is accepted. No
            // message here ever carries it.
            options->mqtt.password = value;
        } else if (key == QLatin1String("discovery")) {
            // "off" is a word of its own and not a prefix, so it skips the check of topic
            // prefixes. It must be in lower case; "Off" would be checked as a prefix.
            if (value != QLatin1String("off")) {
                if (const auto problem = discoveryPrefixProblem(value))
                    return bad(Catalogue::translate("HeadlessOptions", "'%1': %2 (a topic prefix, or off)")
                                   .arg(shownValue(value), *problem));
            }
            options->mqtt.discovery = value;
        } else if (key == QLatin1String("listen")) {
            if (!parseListenAddress(value, &fault))
                return bad(QStringLiteral("'%1': %2").arg(shownValue(value), fault));
            options->http.listen = value.trimmed();
        }
    }

    // Waits for the end of the file, because [share] may stand before the [meter NAME] sections it
    // needs.
    if (shape->shareSection && meters.empty())
        return configLine(
            path, shape->shareSection,
            Catalogue::translate("HeadlessOptions",
                                 "[share]: a share is of a line of named meters ([line] and [meter NAME])"));
    // A [line] without meters is no fault yet: --meter may still give them.
    // parseHeadlessCommandLine() reports it if it does not.
    if (meters.empty())
        return QString();
    // The named meters: each has its own address and its own database, by
    // default in the line's folder.
    HeadlessOptions named = *options;
    // lineNameOf() falls back to the name of the configuration file, which the caller need not
    // have set in `options`. It is set in a copy, so the caller's own field stays as it was.
    named.config = path;
    const QString line = lineNameOf(named);
    for (size_t i = 0; i < meters.size(); ++i) {
        FileMeter& meter = meters[i];
        const QString section = QStringLiteral("[meter %1]").arg(meter.meter.name);
        if (!meter.slaveLine)
            return configLine(path, meter.sectionLine,
                              section +
                                  Catalogue::translate("HeadlessOptions",
                                                       " slave: missing (each meter on the line needs its address)"));
        // With no default folder the database stays empty, and the comparison below passes over
        // it.
        if (meter.meter.database.isEmpty() && !defaultFolder.isEmpty())
            meter.meter.database = lineMeterDatabase(defaultFolder, line, meter.meter.name);
        // Compares each meter with the ones before it, so each pair is seen once and the later
        // meter is the one reported. The earlier ones already have their default databases at this
        // point.
        for (size_t j = 0; j < i; ++j) {
            const FileMeter& other = meters[j];
            const QString otherSection =
                QStringLiteral("[meter %1] (line %2)").arg(other.meter.name).arg(other.sectionLine);
            // Two meters with one address would both answer the same request on the shared line.
            if (other.meter.slave == meter.meter.slave)
                return configLine(path, meter.slaveLine,
                                  section +
                                      Catalogue::translate("HeadlessOptions", " slave: %1 is also the slave of %2")
                                          .arg(meter.meter.slave)
                                          .arg(otherSection));
            if (meter.meter.database.isEmpty() || other.meter.database.isEmpty() ||
                databaseKey(meter.meter.database) != databaseKey(other.meter.database))
                continue;
            // Two defaults never meet (the names differ), so one of them was written.
            if (meter.databaseLine)
                return configLine(
                    path, meter.databaseLine,
                    section + Catalogue::translate("HeadlessOptions", " database: '%1' is also the database of %2")
                                  .arg(shownValue(meter.databaseGiven), otherSection));
            // Here the later meter has its default path, and the earlier one was given just that
            // path. With the line "hall", for example, [meter a] may name hall/b.db in the data
            // folder while [meter b] gives no database. The message goes to the line that was
            // written, as the other meter has none to point to.
            return configLine(
                path, other.databaseLine,
                Catalogue::translate("HeadlessOptions",
                                     "[meter %1] database: '%2' is also the database of [meter %3] (line %4)")
                    .arg(other.meter.name, shownValue(other.databaseGiven), meter.meter.name,
                         QString::number(meter.sectionLine)));
        }
    }
    // Reached only when the meters have passed all checks, so after a fault the caller's list is
    // untouched.
    options->meters.clear();
    for (const FileMeter& meter : meters)
        options->meters.push_back(meter.meter);
    shape->namedMeters = true;
    return QString();
}

} // namespace

// Reads the file by itself and drops what was noted about its form. Faults that depend on the
// command line, such as a missing device or a [line] without meters, are therefore not reported
// here. An empty result means success.
QString readHeadlessConfig(const QString& path, HeadlessOptions* options, const QString& defaultFolder)
{
    ConfigShape shape;
    return readConfig(path, options, defaultFolder, &shape);
}

// Works in a fixed order: the form of the command line, the configuration file, the options that
// override it, and last what is missing from both together. The first fault ends it with ExitError
// and a finished message. Nothing is printed here; the caller gets the text in the result.
HeadlessParse parseHeadlessCommandLine(const QStringList& arguments, const QString& defaultDatabase,
                                       const QString& environmentDatabase)
{
    HeadlessParse result;
    // Returns a copy of `result` as filled so far, so a failed parse still carries the data folder
    // and the options read up to then.
    const auto fail = [&result](const QString& message) {
        result.outcome = HeadlessParse::ExitError;
        result.message = message;
        return result;
    };
    const QString fallbackDatabase = environmentDatabase.isEmpty() ? defaultDatabase : environmentDatabase;
    // From "/var/lib/vx7310/line.db" this takes "/var/lib/vx7310". The default databases of named
    // meters go below it, so setting the environment's database moves them as well.
    const QString defaultFolder = QDir::cleanPath(QFileInfo(fallbackDatabase).absolutePath());
    result.dataFolder = defaultFolder;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        Catalogue::translate("HeadlessOptions",
                             "VX7310 meter logger without a window: polls the meters of one line twice a second and "
                             "stores one sample a second of each into its sample database, until SIGTERM or SIGINT.\n"
                             "Exit codes: 0 stopped by a signal, 2 bad command line or configuration file, "
                             "3 the database is logged (or the line held) by another program, 4 the line's device "
                             "may not be opened.\n"
                             "Without --database and [database] file, the database is $%1 if set, else %2; a named "
                             "meter's is LINE/NAME.db in that folder (LINE: [line] name, else the configuration file's "
                             "base name, else the device's name).")
            .arg(QLatin1String(kDatabaseEnvironment), defaultDatabase));
    const QCommandLineOption help = commandLineOption(CommandLine::Headless, u"help");
    const QCommandLineOption headless = commandLineOption(CommandLine::Headless, u"headless");
    const QCommandLineOption device = commandLineOption(CommandLine::Headless, u"device");
    const QCommandLineOption baud = commandLineOption(CommandLine::Headless, u"baud");
    const QCommandLineOption parity = commandLineOption(CommandLine::Headless, u"parity");
    const QCommandLineOption timeout = commandLineOption(CommandLine::Headless, u"timeout");
    const QCommandLineOption delay = commandLineOption(CommandLine::Headless, u"delay");
    const QCommandLineOption slave = commandLineOption(CommandLine::Headless, u"slave");
    const QCommandLineOption meter = commandLineOption(CommandLine::Headless, u"meter");
    const QCommandLineOption database = commandLineOption(CommandLine::Headless, u"database");
    const QCommandLineOption config = commandLineOption(CommandLine::Headless, u"config");
    const QCommandLineOption mqtt = commandLineOption(CommandLine::Headless, u"mqtt");
    const QCommandLineOption mqttCa = commandLineOption(CommandLine::Headless, u"mqtt-ca");
    const QCommandLineOption http = commandLineOption(CommandLine::Headless, u"http");
    const QCommandLineOption language = commandLineOption(CommandLine::Headless, u"language");
    for (const QCommandLineOption* o : {&help, &headless, &device, &baud, &parity, &timeout, &delay, &slave, &meter,
                                        &database, &config, &mqtt, &mqttCa, &http, &language})
        parser.addOption(*o);

    // parse() only reports a fault, where process() would print it and end the program; this way
    // the caller decides what happens.
    if (!parser.parse(arguments))
        return fail(Catalogue::translate("OptionParse", "vx7310: %1 (try --headless --help)").arg(parserError(parser)));
    // Answered before the remaining checks, so help is given even beside a wrong value or with no
    // device. An option that the parser does not know is still refused first.
    if (parser.isSet(help)) {
        result.outcome = HeadlessParse::ExitOk;
        result.message =
            Catalogue::translate("HeadlessOptions", "Usage: vx7310 --headless --device DEVICE [options]\n") +
            parserHelp(parser);
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(Catalogue::translate("HeadlessOptions", "vx7310: unexpected argument '%1' (try --headless --help)")
                        .arg(shownValue(parser.positionalArguments().first())));
    // --meter is left out of this list because it may be given once for each meter. For the others
    // a second value would win silently, as value() returns the last one.
    for (const QCommandLineOption* o :
         {&device, &baud, &parity, &timeout, &delay, &slave, &database, &config, &mqtt, &mqttCa, &http, &language}) {
        if (parser.values(*o).size() > 1)
            return fail(
                Catalogue::translate("HeadlessOptions", "vx7310: --%1 given more than once").arg(o->names().first()));
        // Catches an empty or blank value, as in --device "" from an unset shell variable, which
        // the parser itself accepts.
        if (parser.isSet(*o) && parser.value(*o).trimmed().isEmpty())
            return fail(Catalogue::translate("OptionParse", "vx7310: --%1 needs a value").arg(o->names().first()));
    }
    if (parser.isSet(slave) && parser.isSet(meter))
        return fail(Catalogue::translate("HeadlessOptions",
                                         "vx7310: --slave does not go with --meter (give each meter as NAME=SLAVE)"));

    // A reference into the result, so what is written below is also what `fail` and the final
    // return hand back.
    HeadlessOptions& options = result.options;
    // The configuration file first; what the command line says then overrides it.
    ConfigShape shape;
    if (parser.isSet(config)) {
        options.config = parser.value(config);
        const QString fault = readConfig(options.config, &options, defaultFolder, &shape);
        if (!fault.isEmpty())
            return fail(fault);
    }
    QString fault;
    const auto badValue = [](const QString& option, const QString& why) {
        return Catalogue::translate("OptionParse", "vx7310: bad --%1: %2").arg(option, why);
    };
    if (parser.isSet(language)) {
        options.language = parseLanguage(parser.value(language).trimmed());
        if (!options.language)
            return fail(Catalogue::translate("HeadlessOptions", "vx7310: bad --language '%1': zh or en")
                            .arg(shownValue(parser.value(language))));
    }
    // The device must be settled before the meters below, since lineNameOf() may take the line's
    // name from it and so the path of their databases.
    if (parser.isSet(device)) {
        const auto d = deviceOf(parser.value(device), &fault);
        if (!d)
            return fail(badValue(QStringLiteral("device"), fault));
        options.device = *d;
    }
    // The checks are the same functions that read the file, so both places accept the same values;
    // only the text around the fault differs.
    if (parser.isSet(baud)) {
        const auto code = baudCodeOf(parser.value(baud), &fault);
        if (!code)
            return fail(badValue(QStringLiteral("baud"), fault));
        options.baudCode = *code;
    }
    if (parser.isSet(parity)) {
        const auto code = parityCodeOf(parser.value(parity), &fault);
        if (!code)
            return fail(badValue(QStringLiteral("parity"), fault));
        options.parityCode = *code;
    }
    if (parser.isSet(timeout)) {
        const auto ms = timeoutOf(parser.value(timeout), &fault);
        if (!ms)
            return fail(badValue(QStringLiteral("timeout"), fault));
        options.timeoutMs = *ms;
    }
    if (parser.isSet(delay)) {
        const auto ms = delayOf(parser.value(delay), &fault);
        if (!ms)
            return fail(badValue(QStringLiteral("delay"), fault));
        options.delayMs = *ms;
    }
    if (parser.isSet(slave)) {
        const auto n = slaveOf(parser.value(slave), &fault);
        if (!n)
            return fail(badValue(QStringLiteral("slave"), fault));
        options.slave = *n;
    }
    // The command line's meters replace the file's.
    if (parser.isSet(meter)) {
        // Built apart and swapped in once complete. A meter given here takes nothing from a file
        // section of the same name: its database is the default one even if the section names
        // another.
        std::vector<MeterOptions> meters;
        for (const QString& given : parser.values(meter)) {
            const QString text = given.trimmed();
            const qsizetype equals = text.indexOf(u'=');
            const QString shown = shownValue(text);
            if (equals < 0)
                return fail(
                    Catalogue::translate("HeadlessOptions", "vx7310: bad --meter '%1': not NAME=SLAVE").arg(shown));
            MeterOptions m;
            // For "pump = 5" the name is "pump", and slaveOf() trims the " 5" that is left after
            // the first "=".
            m.name = text.left(equals).trimmed();
            if (!meterNameOk(m.name))
                return fail(
                    Catalogue::translate("HeadlessOptions", "vx7310: bad --meter '%1': '%2' is not a meter name (%3)")
                        .arg(shown, shownValue(m.name), Catalogue::translate("HeadlessOptions", kMeterNameRule)));
            const auto n = slaveOf(text.mid(equals + 1), &fault);
            if (!n)
                return fail(Catalogue::translate("OptionParse", "vx7310: bad --meter '%1': %2").arg(shown, fault));
            m.slave = *n;
            // With the device /dev/ttyUSB0, no configuration file and the data folder
            // /var/lib/vx7310, "pump=5" stores into /var/lib/vx7310/ttyUSB0/pump.db.
            m.database = lineMeterDatabase(defaultFolder, lineNameOf(options), m.name);
            for (const MeterOptions& other : meters) {
                // Names that differ also give different default databases, so the paths need no
                // comparison here as they do in the file.
                if (other.name.compare(m.name, Qt::CaseInsensitive) == 0)
                    return fail(Catalogue::translate("HeadlessOptions",
                                                     "vx7310: bad --meter '%1': meter %2 is given twice (names are "
                                                     "compared without case)")
                                    .arg(shown, other.name));
                if (other.slave == m.slave)
                    return fail(Catalogue::translate("HeadlessOptions",
                                                     "vx7310: bad --meter '%1': %2 is also the slave of meter %3")
                                    .arg(shown, QString::number(m.slave), other.name));
            }
            meters.push_back(m);
        }
        options.meters = std::move(meters);
    } else if (shape.namedMeters && parser.isSet(slave)) {
        // Together with --meter, --slave has been refused further up. What is left is a single
        // address for a file that already gives one to each meter.
        return fail(Catalogue::translate("HeadlessOptions",
                                         "vx7310: --slave does not go with the [meter NAME] sections of %1 (give "
                                         "--meter NAME=SLAVE)")
                        .arg(QDir::toNativeSeparators(options.config)));
    }
    // Decided from the final list, whether its meters come from the file or from --meter. It must
    // be taken before the one-meter case below puts its own nameless entry into that list.
    const bool named = !options.meters.empty();
    if (!named && shape.lineSection)
        return fail(configLine(options.config, shape.lineSection,
                               Catalogue::translate("HeadlessOptions",
                                                    "[line]: no meter on the line: add [meter NAME] sections or give "
                                                    "--meter NAME=SLAVE")));
    if (named && parser.isSet(database)) {
        if (options.meters.size() > 1)
            return fail(Catalogue::translate("HeadlessOptions",
                                             "vx7310: --database does not go with several meters: each has its own "
                                             "(database = in its [meter NAME] section, else NAME.db)"));
        // A line with a single named meter may still be given its database here. The name is taken
        // from the working folder, unlike one in the configuration file.
        options.meters.front().database = QDir::cleanPath(QFileInfo(parser.value(database)).absoluteFilePath());
    }
    // Left as given, possibly relative; assemblySetupFor() makes it absolute.
    if (!named && parser.isSet(database))
        options.database = parser.value(database);
    // Only the URL and the CA file can be overridden. The file's password and discovery prefix
    // stay in force, also with another URL.
    if (parser.isSet(mqtt))
        options.mqtt.url = parser.value(mqtt);
    if (parser.isSet(mqttCa))
        options.mqtt.ca = parser.value(mqttCa);
    if (parser.isSet(http)) {
        if (!parseListenAddress(parser.value(http), &fault))
            return fail(Catalogue::translate("OptionParse", "vx7310: bad --http '%1': %2")
                            .arg(shownValue(parser.value(http)), fault));
        options.http.listen = parser.value(http).trimmed();
    }
    // Both forms are filled in either case. Named meters lend their first one to the single
    // fields, and the one meter becomes a list of one with an empty name, so code that walks the
    // list needs no second case.
    if (named) {
        options.slave = options.meters.front().slave;
        options.database = options.meters.front().database;
    } else {
        // The order is --database, then [database] file, then the environment's database or the
        // default. The earlier ones are already in the field, so only an empty one is filled.
        if (options.database.isEmpty())
            options.database = fallbackDatabase;
        options.meters = {MeterOptions{QString(), options.slave, options.database}};
    }
    // Asked last, as the device may come from the file or from the command line.
    if (options.device.isEmpty()) {
        // A file that holds the line's or the meter's section lacks that
        // section's device: said at the section.
        const QString missing =
            Catalogue::translate("HeadlessOptions", " device: missing (the serial device or tcp://HOST:PORT, or give "
                                                    "--device DEVICE)");
        if (shape.lineSection)
            return fail(configLine(options.config, shape.lineSection, QStringLiteral("[line]") + missing));
        if (shape.oneMeterSection)
            return fail(configLine(options.config, shape.oneMeterSection, QStringLiteral("[meter]") + missing));
        // Meant for a file with named meters but no [line]. If --meter has replaced those meters,
        // the sections no longer count, and the general message below fits better.
        if (shape.meterSection && !parser.isSet(meter))
            return fail(
                configLine(options.config, shape.meterSection,
                           Catalogue::translate("HeadlessOptions",
                                                "[meter %1]: no [line] section with the line's device (add [line] "
                                                "device = DEVICE, or give --device DEVICE)")
                               .arg(shape.meterName)));
        return fail(Catalogue::translate("HeadlessOptions",
                                         "vx7310: --headless needs --device DEVICE (or device in [line] or [meter] of "
                                         "--config FILE)"));
    }
    // The outcome has not been set on this path and keeps the value that HeadlessParse starts
    // with.
    return result;
}
