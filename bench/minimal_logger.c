/* SPDX-License-Identifier: MIT */
/* The least a logger of one meter can be, as the yardstick of bench_line:
 * plain C on libmodbus and SQLite's C API, no event loop, no threads. It
 * asks the meter what the headless logger asks it, twice a second (the two
 * blocks of sixteen input registers, the two switch inputs in one request,
 * the two alarm coils in one), and stores one sample a second, at each whole
 * second, into a table of the database file (WAL, synchronous NORMAL, as the
 * program's sample database). A sample holds values only when a block read
 * succeeded since the sample before; otherwise its values are NULL.
 *
 *   minimal_logger [--ring] DEVICE BAUD DATABASE [SLAVE]   (parity none, 8 data bits, 1 stop bit)
 *
 * With --ring it does what the program's logger does beyond that, still in
 * plain C: the sample database's own file (the ring of 65500 rows in table
 * pv_data with its two indexes, the ring's end in sl_void, each sample's read
 * of the end, its row and the new end in one transaction, local date and time
 * of day as the program stores them), and the silence of 3.5 characters (at
 * least 2 ms) before each request that follows another.
 *
 * Once the database and the line are open it says READY=1 on $NOTIFY_SOCKET,
 * when that is set, as the program does once its files are open (the
 * yardstick of bench_start).
 *
 * Runs until SIGTERM or SIGINT. Exit status: 0 stopped, 1 the line or the
 * database could not be opened, 2 a bad command line. */
#define _GNU_SOURCE
#include <errno.h>
#include <modbus.h>
#include <signal.h>
#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stopRequested;

static void onStopSignal(int signo)
{
    (void)signo;
    stopRequested = 1;
}

/* A whole number in [low, high] from `text`; -1 when it is not one. */
static long numberIn(const char* text, long low, long high)
{
    char* end = NULL;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return -1;
    return value;
}

/* A float as two registers, high word first. */
static float decodeFloat(uint16_t high, uint16_t low)
{
    const uint32_t bits = ((uint32_t)high << 16) | low;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* One request; 0 when it was answered. After a failure the line is flushed,
 * so that a late answer is not taken for the next one. */
static int ask(modbus_t* ctx, int function, int address, int count, uint16_t* regs, uint8_t* bits)
{
    int rc = -1;
    if (function == 4)
        rc = modbus_read_input_registers(ctx, address, count, regs);
    else if (function == 2)
        rc = modbus_read_input_bits(ctx, address, count, bits);
    else if (function == 1)
        rc = modbus_read_bits(ctx, address, count, bits);
    if (rc == count)
        return 0;
    modbus_flush(ctx);
    return -1;
}

static int openDatabase(const char* path, sqlite3** db, sqlite3_stmt** insert)
{
    static const char* const kSetUp = "PRAGMA journal_mode=WAL;"
                                      "PRAGMA synchronous=NORMAL;"
                                      "CREATE TABLE IF NOT EXISTS samples ("
                                      " id INTEGER PRIMARY KEY, moment INTEGER NOT NULL,"
                                      " voltage REAL, current REAL, power REAL, energy1 REAL,"
                                      " energy2 REAL, output1 REAL, output2 REAL, energy_count REAL);";
    if (sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
        fprintf(stderr, "minimal_logger: cannot open %s: %s\n", path, sqlite3_errmsg(*db));
        return -1;
    }
    char* error = NULL;
    if (sqlite3_exec(*db, kSetUp, NULL, NULL, &error) != SQLITE_OK) {
        fprintf(stderr, "minimal_logger: %s: %s\n", path, error ? error : "set-up failed");
        sqlite3_free(error);
        return -1;
    }
    if (sqlite3_prepare_v2(*db,
                           "INSERT INTO samples (moment, voltage, current, power, energy1, energy2, output1,"
                           " output2, energy_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, insert, NULL) != SQLITE_OK) {
        fprintf(stderr, "minimal_logger: %s: %s\n", path, sqlite3_errmsg(*db));
        return -1;
    }
    return 0;
}

/* The program's sample file: its tables, indexes and the ring's statements. */
struct Ring {
    sqlite3_stmt* begin;
    sqlite3_stmt* last;
    sqlite3_stmt* update;
    sqlite3_stmt* insert;
    sqlite3_stmt* pointer;
    sqlite3_stmt* commit;
};

static int openRing(const char* path, sqlite3** db, struct Ring* r)
{
    static const char* const kSetUp =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS pv_data (w_id INTEGER, w_date REAL, w_time REAL, voltage REAL, current REAL,"
        " power REAL, energy1 REAL, energy2 REAL, output1 REAL, output2 REAL, energy_count REAL);"
        "CREATE TABLE IF NOT EXISTS sl_void (last_id INTEGER, last_id_again INTEGER, month INTEGER);"
        "INSERT INTO sl_void SELECT 0, 0, 1 WHERE NOT EXISTS (SELECT 1 FROM sl_void);"
        "CREATE INDEX IF NOT EXISTS pv_data_by_id ON pv_data (w_id);"
        "CREATE INDEX IF NOT EXISTS pv_data_by_moment ON pv_data (w_date, w_time);";
    static const char* const kStatements[6] = {
        "BEGIN IMMEDIATE",
        "SELECT last_id FROM sl_void LIMIT 1",
        ("UPDATE pv_data SET w_date=?2, w_time=?3, voltage=?4, current=?5, power=?6, energy1=?7, energy2=?8,"
         " output1=?9, output2=?10, energy_count=?11"
         " WHERE rowid=(SELECT rowid FROM pv_data WHERE w_id=?1 ORDER BY rowid LIMIT 1)"),
        "INSERT INTO pv_data VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        ("UPDATE sl_void SET last_id=?1, last_id_again=?1, month=?2"
         " WHERE rowid=(SELECT rowid FROM sl_void ORDER BY rowid LIMIT 1)"),
        "COMMIT",
    };
    sqlite3_stmt** targets[6] = {&r->begin, &r->last, &r->update, &r->insert, &r->pointer, &r->commit};
    if (sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK ||
        sqlite3_exec(*db, kSetUp, NULL, NULL, NULL) != SQLITE_OK) {
        fprintf(stderr, "minimal_logger: cannot open %s: %s\n", path, sqlite3_errmsg(*db));
        return -1;
    }
    for (int i = 0; i < 6; ++i) {
        if (sqlite3_prepare_v3(*db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, targets[i], NULL) != SQLITE_OK) {
            fprintf(stderr, "minimal_logger: %s: %s\n", path, sqlite3_errmsg(*db));
            return -1;
        }
    }
    return 0;
}

static int stepped(sqlite3_stmt* s)
{
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
}

/* One sample into the ring: the next id after the stored end (65500 comes
 * round to 1), the row updated in place or appended, the new end. */
static void storeRingSample(sqlite3* db, const struct Ring* r, time_t moment, const float* values, int measured)
{
    struct tm local;
    localtime_r(&moment, &local);
    /* Days since 1899-12-30, and the fraction of the day. */
    const long days = (long)((moment + local.tm_gmtoff) / 86400) + 25569;
    const double date = (double)days;
    const double time = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    stepped(r->begin);
    long last = 0;
    if (sqlite3_step(r->last) == SQLITE_ROW)
        last = (long)sqlite3_column_int64(r->last, 0);
    sqlite3_reset(r->last);
    const int id = last >= 65500 || last < 0 ? 1 : (int)last + 1;
    sqlite3_stmt* row[2] = {r->update, r->insert};
    for (int k = 0; k < 2; ++k) {
        sqlite3_bind_int(row[k], 1, id);
        sqlite3_bind_double(row[k], 2, date);
        sqlite3_bind_double(row[k], 3, time);
        for (int i = 0; i < 8; ++i) {
            if (measured)
                sqlite3_bind_double(row[k], 4 + i, (double)values[i]);
            else
                sqlite3_bind_null(row[k], 4 + i);
        }
    }
    if (stepped(r->update) == SQLITE_DONE && sqlite3_changes(db) == 0)
        stepped(r->insert);
    sqlite3_bind_int(r->pointer, 1, id);
    sqlite3_bind_int(r->pointer, 2, local.tm_mon + 1);
    stepped(r->pointer);
    if (stepped(r->commit) != SQLITE_DONE)
        fprintf(stderr, "minimal_logger: sample not stored: %s\n", sqlite3_errmsg(db));
}

/* The silence before a request that follows another: 3.5 characters of 10
 * bits, at least 2 ms. */
static void keepSilence(long baud)
{
    long us = (long)(3.5 * 10.0 * 1e6 / (double)baud);
    if (us < 2000)
        us = 2000;
    const struct timespec gap = {0, us * 1000L};
    nanosleep(&gap, NULL);
}

/* The tick half a second after `tick`. */
static void nextTick(struct timespec* tick)
{
    tick->tv_nsec += 500000000L;
    if (tick->tv_nsec >= 1000000000L) {
        tick->tv_nsec -= 1000000000L;
        tick->tv_sec += 1;
    }
}

/* Stores one sample: the eight values, or NULL for each when none was read. */
static void storeSample(sqlite3* db, sqlite3_stmt* insert, time_t moment, const float* values, int measured)
{
    sqlite3_bind_int64(insert, 1, (sqlite3_int64)moment);
    for (int i = 0; i < 8; ++i) {
        if (measured)
            sqlite3_bind_double(insert, 2 + i, (double)values[i]);
        else
            sqlite3_bind_null(insert, 2 + i);
    }
    if (sqlite3_step(insert) != SQLITE_DONE)
        fprintf(stderr, "minimal_logger: sample not stored: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(insert);
}

/* READY=1 on the service manager's socket ($NOTIFY_SOCKET: a path, or an
 * abstract name after '@'), when there is one. */
static void notifyReady(void)
{
    const char* path = getenv("NOTIFY_SOCKET");
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    if (!path || !*path || strlen(path) >= sizeof a.sun_path)
        return;
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path, strlen(path));
    if (a.sun_path[0] == '@')
        a.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    static const char kReady[] = "READY=1";
    const socklen_t size = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + strlen(path));
    if (sendto(fd, kReady, sizeof kReady - 1, 0, (const struct sockaddr*)&a, size) < 0)
        fprintf(stderr, "minimal_logger: READY=1 not sent: %s\n", strerror(errno));
    close(fd);
}

int main(int argc, char** argv)
{
    const int ring = argc > 1 && strcmp(argv[1], "--ring") == 0;
    if (ring) {
        --argc;
        ++argv;
    }
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: minimal_logger [--ring] DEVICE BAUD DATABASE [SLAVE]\n");
        return 2;
    }
    const long baud = numberIn(argv[2], 1200, 115200);
    const long slave = argc > 4 ? numberIn(argv[4], 1, 247) : 1;
    if (baud < 0 || slave < 0) {
        fprintf(stderr, "minimal_logger: BAUD 1200 to 115200, SLAVE 1 to 247\n");
        return 2;
    }

    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = onStopSignal; /* no SA_RESTART: a sleep ends at once */
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, NULL);
    sigaction(SIGINT, &stop, NULL);

    sqlite3* db = NULL;
    sqlite3_stmt* insert = NULL;
    struct Ring r;
    memset(&r, 0, sizeof r);
    if (ring ? openRing(argv[3], &db, &r) != 0 : openDatabase(argv[3], &db, &insert) != 0) {
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return 1;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], (int)baud, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, (int)slave) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "minimal_logger: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        if (ctx)
            modbus_free(ctx);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return 1;
    }
    /* The answer's time on the wire, the meter's delay and a margin. */
    modbus_set_response_timeout(ctx, 0, 200000);
    notifyReady();

    float values[8] = {0};
    int measured = 0;
    uint16_t regs[16];
    uint8_t bits[2];
    /* Ticks at each whole and half second of the system clock; a sample at
     * each whole one, then a cycle at every tick. */
    struct timespec tick;
    clock_gettime(CLOCK_REALTIME, &tick);
    tick.tv_sec += 1;
    tick.tv_nsec = 0;
    while (!stopRequested) {
        if (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &tick, NULL) != 0)
            continue; /* a signal: the loop looks at stopRequested */
        if (tick.tv_nsec == 0) {
            if (ring)
                storeRingSample(db, &r, tick.tv_sec, values, measured);
            else
                storeSample(db, insert, tick.tv_sec, values, measured);
            measured = 0;
        }
        if (ask(ctx, 4, 0, 16, regs, NULL) == 0) {
            for (int i = 0; i < 8; ++i)
                values[i] = decodeFloat(regs[2 * i], regs[2 * i + 1]);
            measured = 1;
            int answered = 1;
            const int next[3][3] = {{4, 16, 16}, {2, 0, 2}, {1, 0, 2}};
            for (int k = 0; k < 3 && answered; ++k) {
                if (ring)
                    keepSilence(baud);
                answered =
                    ask(ctx, next[k][0], next[k][1], next[k][2], k == 0 ? regs : NULL, k == 0 ? NULL : bits) == 0;
            }
        }
        /* A half tick missed by a slow line is skipped; a whole second
         * never is (its sample comes late rather than not at all). */
        nextTick(&tick);
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (tick.tv_nsec != 0 &&
            (tick.tv_sec < now.tv_sec || (tick.tv_sec == now.tv_sec && tick.tv_nsec <= now.tv_nsec)))
            nextTick(&tick);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    sqlite3_finalize(insert);
    sqlite3_stmt* ringStatements[6] = {r.begin, r.last, r.update, r.insert, r.pointer, r.commit};
    for (int i = 0; i < 6; ++i)
        sqlite3_finalize(ringStatements[i]);
    sqlite3_close(db);
    return 0;
}
