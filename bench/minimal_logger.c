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
 *   minimal_logger DEVICE BAUD DATABASE [SLAVE]     (parity none, 8 data bits, 1 stop bit)
 *
 * Runs until SIGTERM or SIGINT. Exit status: 0 stopped, 1 the line or the
 * database could not be opened, 2 a bad command line. */
#define _GNU_SOURCE
#include <errno.h>
#include <modbus.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: minimal_logger DEVICE BAUD DATABASE [SLAVE]\n");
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
    if (openDatabase(argv[3], &db, &insert) != 0) {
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
            storeSample(db, insert, tick.tv_sec, values, measured);
            measured = 0;
        }
        if (ask(ctx, 4, 0, 16, regs, NULL) == 0) {
            for (int i = 0; i < 8; ++i)
                values[i] = decodeFloat(regs[2 * i], regs[2 * i + 1]);
            measured = 1;
            if (ask(ctx, 4, 16, 16, regs, NULL) == 0 && ask(ctx, 2, 0, 2, NULL, bits) == 0)
                ask(ctx, 1, 0, 2, NULL, bits);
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
    sqlite3_close(db);
    return 0;
}
