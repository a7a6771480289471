// SPDX-License-Identifier: MIT
#include "core/logger_words.h"

#include <array>

namespace {
// In the order of LoggerWord.
constexpr std::array<const char*, size_t(LoggerWord::kCount)> kWords = {
    "vx7310 %1 logs %2 on %3: %4",
    "1 meter",
    "%1 meters",
    "slave %1, database %2",
    "line %1: opened",
    "line %1: not open (%2); trying again every second",
    "line %1: lost (%2); trying again every second",
    "line %1: back",
    "line %1: a meter not answering is tried in turn with the others not answering, in the line's spare time and at "
    "most a tenth of it beyond (each at most every %2 s)",
    "%1 received: logging stopped",
    "%1 received: logging stopped; last sample %2",
    "database working again: %1",
    "vx7310: %1%2 is being logged by another program%3; not started",
    "vx7310: the line %1 is in use by another program%2; %3",
    "not started",
    "not scanned",
    "HTTP: listening on http://%1/ (/metrics, /api/meters, /api/samples, /api/lines)",
    "vx7310: no signalfd: %1",
    " (process %1)",
    " (process %1 %2)",
    " (meter %1)",
    "no such device",
    "permission denied",
    "host not found",
    "closed",
    "database cannot be opened: %1%2",
    "database is read-only: sample not stored",
    "not a sample database: %1 (left as it is)",
    "not a database file: %1 (left as it is)",
    "database damaged: %1 (left as it is)",
    "database locked by another program",
    "database write failed: sample not stored",
    "lock file deleted or replaced, locked again: %1",
    "lock file %1 was replaced by another file (%2); the database itself is still locked by this program, logging "
    "goes on",
    "database file deleted or replaced, the new file locked: %1",
    "database file %1 cannot be locked (%2); not logging for now",
    "another program took over the database %1; this program stops logging",
    "energy archive not updated: %1",
    "energy archive updated again: %1",
    "%1 (slave %2)",
    "slave %1",
    "answering",
    "not answering (%1)",
    "no answer yet",
    "answering again after %1",
    "still not answering after %1 (%2)",
    "values in %1 of %2 s",
    ": %1 %2 failed (%3)",
    "cycle",
    "cycles",
    "no answer",
    "garbled",
    "from another slave",
    "exception",
    "other",
};
} // namespace

QString loggerWord(LoggerWord word)
{
    const size_t i = size_t(word);
    return i < kWords.size() ? QString::fromUtf8(kWords[i]) : QString();
}
