// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/sample_ring.h"

// The sample ring as the publisher's outbox: ring rules and the durable cursor
// (the newest sample the broker has acknowledged, with everything before it).

// Number of ids after `from` up to and including `to` along the ring
// (0 .. 65499). `from` 0 stands before the first id of a new ring: 0 .. 65500.
constexpr int32_t ringDistance(int32_t from, int32_t to)
{
    if (to < 1 || to > kSampleRingSize)
        return 0;
    if (from < 1 || from > kSampleRingSize)
        return to;
    return (to - from + kSampleRingSize) % kSampleRingSize;
}

// The id `n` places after `id` along the ring (id 0 counts as the place before 1).
constexpr int32_t ringAdvance(int32_t id, int32_t n)
{
    const int64_t base = (id < 1 || id > kSampleRingSize) ? 0 : id;
    return int32_t((base - 1 + n) % kSampleRingSize + kSampleRingSize) % kSampleRingSize + 1;
}

// The newest acknowledged sample: its id and its stored moment (date serial
// and day fraction, exactly as the file holds them). Id 0: nothing was ever
// stored before the cursor was made (a new ring).
struct OutboxCursor {
    int32_t id = 0;
    double date = 0;
    double time = 0;
    bool operator==(const OutboxCursor&) const = default;
};

// The cursor's file beside the database: "<database>.mqtt-cursor".
QString outboxCursorPath(const QString& databasePath);

// Reads the cursor; nothing when the file is missing (`error` stays empty), or
// when it cannot be used (`error` then says why in a few words, naming the
// file: empty, cut short, not a cursor file, too large, not a regular file, a
// symbolic link, unreadable). The file is opened without following a symbolic
// link and without waiting on a FIFO.
std::optional<OutboxCursor> readOutboxCursor(const QString& path, QString* error);

// Replaces the cursor file as one step: a temporary file of a name of its own
// beside it (never one that exists, never through a symbolic link) is written
// and flushed to the disk, then renamed over it, and the folder is flushed. A
// kill or a power cut at any moment leaves either the old or the new cursor.
// Only POSIX calls, so that it may run anywhere (a test kills a forked writer).
bool writeOutboxCursor(const QString& path, const OutboxCursor& cursor, QString* error);

// Whether `fileName` (a name without folder) is one of the temporary files
// writeOutboxCursor makes for the cursor named `cursorFileName`.
bool isOutboxCursorTemporary(const QString& cursorFileName, const QString& fileName);

// Removes what writers killed between making their temporary file and
// renaming it left beside the cursor (links themselves, never what they name).
// Returns how many went.
int removeStaleCursorTemporaries(const QString& path);

// Samples the ring overwrote before they were sent, when the cursor's own row
// has been overwritten: the ids handed out after the cursor up to `lastId`,
// less the 65500 the ring still holds. The ids alone cannot tell how many whole
// laps went by; one lap is assumed, so this is the least number lost.
constexpr int32_t overwrittenSamples(int32_t cursorId, int32_t lastId)
{
    return ringDistance(cursorId, lastId);
}
