// SPDX-License-Identifier: MIT
#include "core/logger_words.h"

#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "core/language.h"

namespace {
// In the order of LoggerWord; the catalogue's context "LoggerWord".
constexpr const char* kWords[] = {
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310 %1 logs %2 on %3: %4"),
    QT_TRANSLATE_NOOP("LoggerWord", "1 meter"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 meters"),
    QT_TRANSLATE_NOOP("LoggerWord", "slave %1, database %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "line %1: opened"),
    QT_TRANSLATE_NOOP("LoggerWord", "line %1: not open (%2); trying again every second"),
    QT_TRANSLATE_NOOP("LoggerWord", "line %1: lost (%2); trying again every second"),
    QT_TRANSLATE_NOOP("LoggerWord", "line %1: back"),
    QT_TRANSLATE_NOOP("LoggerWord", "line %1: a meter not answering is tried in turn with the others not answering, in "
                                    "the line's spare time and at "
                                    "most a tenth of it beyond (each at most every %2 s)"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 received: logging stopped"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 received: logging stopped; last sample %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "database working again: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: %1%2 is being logged by another program%3; not started"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: the line %1 is in use by another program%2; %3"),
    QT_TRANSLATE_NOOP("LoggerWord", "not started"),
    QT_TRANSLATE_NOOP("LoggerWord", "not scanned"),
    QT_TRANSLATE_NOOP("LoggerWord", "HTTP: listening on http://%1/ (/metrics, /api/meters, /api/samples, /api/lines)"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: no signalfd: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", " (process %1)"),
    QT_TRANSLATE_NOOP("LoggerWord", " (process %1 %2)"),
    QT_TRANSLATE_NOOP("LoggerWord", " (meter %1)"),
    QT_TRANSLATE_NOOP("LoggerWord", "no such device"),
    QT_TRANSLATE_NOOP("LoggerWord", "permission denied"),
    QT_TRANSLATE_NOOP("LoggerWord", "host not found"),
    QT_TRANSLATE_NOOP("LoggerWord", "closed"),
    QT_TRANSLATE_NOOP("LoggerWord", "database cannot be opened: %1%2"),
    QT_TRANSLATE_NOOP("LoggerWord", "database is read-only: sample not stored"),
    QT_TRANSLATE_NOOP("LoggerWord", "not a sample database: %1 (left as it is)"),
    QT_TRANSLATE_NOOP("LoggerWord", "not a database file: %1 (left as it is)"),
    QT_TRANSLATE_NOOP("LoggerWord", "database damaged: %1 (left as it is)"),
    QT_TRANSLATE_NOOP("LoggerWord", "database locked by another program"),
    QT_TRANSLATE_NOOP("LoggerWord", "database write failed: sample not stored"),
    QT_TRANSLATE_NOOP("LoggerWord", "lock file deleted or replaced, locked again: %1"),
    QT_TRANSLATE_NOOP(
        "LoggerWord",
        "lock file %1 was replaced by another file (%2); the database itself is still locked by this program, logging "
        "goes on"),
    QT_TRANSLATE_NOOP("LoggerWord", "database file deleted or replaced, the new file locked: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "database file %1 cannot be locked (%2); not logging for now"),
    QT_TRANSLATE_NOOP("LoggerWord", "another program took over the database %1; this program stops logging"),
    QT_TRANSLATE_NOOP("LoggerWord", "energy archive not updated: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "energy archive updated again: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 (slave %2)"),
    QT_TRANSLATE_NOOP("LoggerWord", "slave %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "answering"),
    QT_TRANSLATE_NOOP("LoggerWord", "not answering (%1)"),
    QT_TRANSLATE_NOOP("LoggerWord", "no answer yet"),
    QT_TRANSLATE_NOOP("LoggerWord", "answering again after %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "still not answering after %1 (%2)"),
    QT_TRANSLATE_NOOP("LoggerWord", "values in %1 of %2 s"),
    QT_TRANSLATE_NOOP("LoggerWord", ": %1 %2 failed (%3)"),
    QT_TRANSLATE_NOOP("LoggerWord", "cycle"),
    QT_TRANSLATE_NOOP("LoggerWord", "cycles"),
    QT_TRANSLATE_NOOP("LoggerWord", "no answer"),
    QT_TRANSLATE_NOOP("LoggerWord", "garbled"),
    QT_TRANSLATE_NOOP("LoggerWord", "from another slave"),
    QT_TRANSLATE_NOOP("LoggerWord", "exception"),
    QT_TRANSLATE_NOOP("LoggerWord", "other"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1:%2: %3"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1: %2"),
    QT_TRANSLATE_NOOP("LoggerWord", ": "),
    QT_TRANSLATE_NOOP("LoggerWord", ", "),
    QT_TRANSLATE_NOOP("LoggerWord", "none"),
    QT_TRANSLATE_NOOP("LoggerWord", "odd"),
    QT_TRANSLATE_NOOP("LoggerWord", "even"),
    QT_TRANSLATE_NOOP("LoggerWord",
                      "line %1 at %2 %3: one meter's cycle takes %4 ms on the wire, 1 meter fits in a second"),
    QT_TRANSLATE_NOOP("LoggerWord",
                      "line %1 at %2 %3: one meter's cycle takes %4 ms on the wire, %5 meters fit in a second"),
    QT_TRANSLATE_NOOP("LoggerWord", "; should all %1 meters configured answer, they do not fit: each gets a sample "
                                    "every %2 s, the other samples hold no values"),
    QT_TRANSLATE_NOOP("LoggerWord",
                      "share: the line has %1 ms a second to spare for foreign requests: each waits at most one meter "
                      "cycle for its turn, and beyond %1 ms in a second for the next second"),
    QT_TRANSLATE_NOOP("LoggerWord", "share: the meters fill the line, no time to spare: foreign requests get one slot "
                                    "after each round of the meters, and each slot costs the meters up to %1 s"),
    QT_TRANSLATE_NOOP("LoggerWord", "no meter left not answering"),
    QT_TRANSLATE_NOOP("LoggerWord", "1 meter not answering: tried every %1 s"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 meters not answering: each tried every %2 s"),
    QT_TRANSLATE_NOOP("LoggerWord", "share: no socket: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set"),
    QT_TRANSLATE_NOOP("LoggerWord", "share: no socket: %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "share: line %1 on %2 (%3)"),
    QT_TRANSLATE_NOOP("LoggerWord", "share: Modbus TCP on %1 (%2)"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: cannot serve Modbus TCP: %1; not started"),
    QT_TRANSLATE_NOOP("LoggerWord", "writes to registers 1 to 27 taken"),
    QT_TRANSLATE_NOOP("LoggerWord", "no writes"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: the line %1 may not be opened (group %2, mode %3): the service's device "
                                    "list leaves it out; add %4 in a drop-in; %5"),
    QT_TRANSLATE_NOOP(
        "LoggerWord",
        "vx7310: no permission to open the line %1 (group %2, mode %3): %4; the service also needs %5; %6"),
    QT_TRANSLATE_NOOP("LoggerWord", "DeviceAllow= for its driver (/proc/devices)"),
    QT_TRANSLATE_NOOP("LoggerWord", "this user"),
    QT_TRANSLATE_NOOP("LoggerWord", "the user %1"),
    QT_TRANSLATE_NOOP("LoggerWord",
                      "it belongs to root alone; a udev rule gives it to the serial ports' group (dialout)"),
    QT_TRANSLATE_NOOP("LoggerWord", "group %1 may not read and write it; a udev rule gives it MODE=0660"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 is in group %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 joined group %2 after this session began; log in again"),
    QT_TRANSLATE_NOOP("LoggerWord",
                      "%1 is not in group %2 (usermod -aG %2, or SupplementaryGroups=%2 for the service)"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: cannot lock the database %1%2: its folder does not exist; not started"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: cannot lock the database%1: %2; not started"),
    QT_TRANSLATE_NOOP("LoggerWord", " of meter %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "another program"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1, pid %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "in use by %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "vx7310: cannot serve HTTP on %1: %2; not started"),
    QT_TRANSLATE_NOOP("LoggerWord", "mqtt: connecting to %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "mqtt: connected to %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "mqtt: cannot connect to %1: %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "mqtt: stopped"),
    QT_TRANSLATE_NOOP("LoggerWord", "; backlog of 1 sample"),
    QT_TRANSLATE_NOOP("LoggerWord", "; backlog of %1 samples"),
    QT_TRANSLATE_NOOP("LoggerWord", "; position unknown (%1): sending all %2 stored, oldest first"),
    QT_TRANSLATE_NOOP("LoggerWord", "; first run: %1 stored before it not sent, starting after the newest"),
    QT_TRANSLATE_NOOP("LoggerWord", "; 1 sample overwritten before it could be sent"),
    QT_TRANSLATE_NOOP("LoggerWord", "; %1 samples overwritten before they could be sent"),
    QT_TRANSLATE_NOOP("LoggerWord", "; 1 id without a stored sample skipped"),
    QT_TRANSLATE_NOOP("LoggerWord", "; %1 ids without a stored sample skipped"),
    QT_TRANSLATE_NOOP("LoggerWord", "1 sample"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 samples"),
    QT_TRANSLATE_NOOP("LoggerWord", "MQTT connecting to %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "MQTT connected to %1"),
    QT_TRANSLATE_NOOP("LoggerWord", "MQTT cannot connect to %1: %2"),
    QT_TRANSLATE_NOOP("LoggerWord", "MQTT stopped"),
    QT_TRANSLATE_NOOP("LoggerWord", ", %1 samples waiting"),
    QT_TRANSLATE_NOOP("LoggerWord", ", position unknown (%1): all %2 samples sent again from the oldest"),
    QT_TRANSLATE_NOOP("LoggerWord", ", first run: the %1 samples stored before it are not sent"),
    QT_TRANSLATE_NOOP("LoggerWord", ", %1 samples overwritten before they were sent"),
    QT_TRANSLATE_NOOP("LoggerWord", ", %1 ids without a stored sample"),
    QT_TRANSLATE_NOOP("LoggerWord", "%1 (%2)"),
    QT_TRANSLATE_NOOP("LoggerWord", "unknown host"),
    QT_TRANSLATE_NOOP("LoggerWord", "connection refused"),
    QT_TRANSLATE_NOOP("LoggerWord", "network unreachable"),
    QT_TRANSLATE_NOOP("LoggerWord", "the broker does not answer"),
    QT_TRANSLATE_NOOP("LoggerWord", "user name or password refused"),
    QT_TRANSLATE_NOOP("LoggerWord", "not authorised"),
    QT_TRANSLATE_NOOP("LoggerWord", "TLS failed"),
    QT_TRANSLATE_NOOP("LoggerWord", "connection lost"),
    QT_TRANSLATE_NOOP("LoggerWord", "error"),
};
// Only the number of entries is checked here, not their order. A LoggerWord added without its
// text, or a text without its word, stops the build, and so does a comma forgotten between two
// entries, because the compiler then joins the two literals into one and the count drops by one.
// Two entries swapped still compile, and each word would then print the other's text, so a new
// entry has to go at the same position here as in the enum.
static_assert(std::size(kWords) == size_t(LoggerWord::kCount), "one entry for each LoggerWord");
} // namespace

// Looks the word up by its position in kWords and translates it at the moment of the call. Nothing
// is cached, so a call after a later useLanguage() already gives the new language. The result
// still holds its %1, %2 markers, which the caller has to fill. Singular and plural forms are
// separate entries ("1 meter" and "%1 meters"), so the choice between them also falls to the
// caller.
QString loggerWord(LoggerWord word)
{
    // The enum value is used directly as the index: 0 is the start-up line "vx7310 %1 logs %2 on
    // %3: %4", 1 is "1 meter", 2 is "%1 meters". Since size_t has no sign, a negative value would
    // become a very large index, and the single comparison below covers both ends of the range.
    const size_t i = size_t(word);
    // LoggerWord::kCount is equal to the size of the table, so it fails this test and gives a null
    // QString, as does any value beyond it. The context passed here must be the same string as in
    // the QT_TRANSLATE_NOOP entries, because a catalogue finds a text by context and source
    // together. With another context no translation would be found, and Catalogue::translate()
    // would hand back the English source.
    return i < std::size(kWords) ? Catalogue::translate("LoggerWord", kWords[i]) : QString();
}

namespace {
// Pairs an error number with the English message expected for it. The messages have to stand in
// the source as marked literals, because Qt's tools collect texts for translation from the source
// code and cannot see what strerror() returns at run time.
struct SystemError {
    // An errno value, written in the table by its macro, since the number behind a name such as
    // ELOOP or EADDRINUSE can differ between platforms.
    int error;
    // Serves both as the text compared with strerror()'s answer and as the key for the catalogue,
    // so it has to match the library's wording to the letter, capitals included. Changing it here
    // alone ends the match with both. It points to a string literal, so nothing has to be freed.
    const char* text; // the C library's, the catalogue's source
};
// The order of the rows does not matter, as the search compares the number of each row in turn. An
// error missing here is still reported, only in the C library's own words. A new row also needs
// its entry in the translation catalogues; until it has one, the English text is shown.
const SystemError kSystemErrors[] = {
    {ENOENT, QT_TRANSLATE_NOOP("SystemError", "No such file or directory")},
    {EACCES, QT_TRANSLATE_NOOP("SystemError", "Permission denied")},
    {EPERM, QT_TRANSLATE_NOOP("SystemError", "Operation not permitted")},
    {EISDIR, QT_TRANSLATE_NOOP("SystemError", "Is a directory")},
    {ENOTDIR, QT_TRANSLATE_NOOP("SystemError", "Not a directory")},
    {ELOOP, QT_TRANSLATE_NOOP("SystemError", "Too many levels of symbolic links")},
    {ENOSPC, QT_TRANSLATE_NOOP("SystemError", "No space left on device")},
    {EROFS, QT_TRANSLATE_NOOP("SystemError", "Read-only file system")},
    {EEXIST, QT_TRANSLATE_NOOP("SystemError", "File exists")},
    {EBUSY, QT_TRANSLATE_NOOP("SystemError", "Device or resource busy")},
    {EIO, QT_TRANSLATE_NOOP("SystemError", "Input/output error")},
    {ENXIO, QT_TRANSLATE_NOOP("SystemError", "No such device or address")},
    {ENODEV, QT_TRANSLATE_NOOP("SystemError", "No such device")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("SystemError", "File name too long")},
    {EMFILE, QT_TRANSLATE_NOOP("SystemError", "Too many open files")},
    {ECONNREFUSED, QT_TRANSLATE_NOOP("SystemError", "Connection refused")},
    {EADDRINUSE, QT_TRANSLATE_NOOP("SystemError", "Address already in use")},
    {EADDRNOTAVAIL, QT_TRANSLATE_NOOP("SystemError", "Cannot assign requested address")},
    {ETIMEDOUT, QT_TRANSLATE_NOOP("SystemError", "Connection timed out")},
    {EHOSTUNREACH, QT_TRANSLATE_NOOP("SystemError", "No route to host")},
    {ENETUNREACH, QT_TRANSLATE_NOOP("SystemError", "Network is unreachable")},
};
} // namespace

// Turns an errno value into a message in the language of the process where it can, and otherwise
// into whatever the C library says. With ENOENT, strerror() answers "No such file or directory" in
// the C locale; the row for ENOENT holds the same text, so its translation is returned. The caller
// passes the number in, so errno should be copied right after the failing call, before another
// call can change it.
QString systemErrorText(int error)
{
    // The text belongs to the C library: it must not be freed, and a later strerror() call may
    // overwrite it, so it is only used within this function and leaves it as a QString copy. Its
    // language follows the locale of the process, which can differ from the language chosen with
    // useLanguage().
    const char* said = std::strerror(error);
    // A row counts only when both its number and its wording agree. The number alone would not
    // show that the library means the same message: under a locale with translated messages, or
    // with a C library that words the error differently, the strings differ, no row matches, and
    // the library's own text is kept. The cheap number test comes first, so strcmp() runs only for
    // a row with the right number.
    for (const SystemError& e : kSystemErrors)
        if (e.error == error && std::strcmp(said, e.text) == 0)
            return Catalogue::translate("SystemError", e.text);
    // Reached for a number without a row, and for a listed one whose wording differs. The text is
    // decoded with the local 8-bit encoding because strerror() may answer in the locale's language
    // with characters outside ASCII, unlike the plain English literals of the table.
    return QString::fromLocal8Bit(said);
}
