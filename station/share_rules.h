// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/link_transport.h"

// The rules of the line's share, without I/O: which requests it takes, which
// it answers from the meters' newest cycles and which go out on the wire, and
// the answers it builds.
namespace share {

// The polled points: input registers 1..32 (protocol addresses 0..31), the
// two switch inputs, the two alarm coils and the model register (holding
// register 1021).
constexpr int kPolledInputRegisters = 32;
constexpr int kPolledBits = 2;
constexpr int kModelAddress = 1020;
// The set-up registers a share may write: holding registers 1..27.
constexpr int kSetupRegisters = 27;
// A cycle older than this answers nothing.
constexpr int64_t kFreshMs = 1000;

// Whether a share takes writes: none, or those of the set-up registers.
enum class Writes { None, Setup };

// A request as the share reads it from its PDU.
struct Request {
    int function = 0;
    int address = 0;
    int count = 0;
    std::vector<uint16_t> values; // functions 6 and 16
    bool isWrite() const { return function == 6 || function == 16; }
};

enum class Parsed {
    Ok,
    Garbage,   // the PDU's length does not fit its function: the connection ends
    Exception, // answered with the exception in *exception
};
// Reads a PDU. Functions 1, 2, 3, 4, 6 and 16 are taken; any other gets
// exception 01 (as do 5 and 15: the coils are the meter's alarms, not the
// master's to set); a count out of its range exception 03.
Parsed parseRequest(const QByteArray& pdu, Request* request, int* exception);

// Whether a write is refused: 0, or the exception (01: the share takes no
// writes; 02: a register outside 1..27).
int writeRefusal(const Request& request, Writes writes);

// What a meter's newest cycle left for the share to answer from.
struct Cached {
    bool known = false;  // a cycle has ended
    int64_t endedMs = 0; // when (steady clock)
    bool quantities = false;
    bool extra = false;
    bool bitsRead = false;
    std::array<uint16_t, kPolledInputRegisters> registers{};
    std::array<bool, 2> inputs{};
    std::array<bool, 2> coils{};
    // The model register as the line read it last (once a minute).
    std::optional<uint16_t> model;
};

// How a request to one of the line's meters is answered.
enum class Route { Cached, Wire };
Route routeOf(const Request& request);

// The answer from the cache: the PDU, or exception 0B when the newest cycle
// is older than kFreshMs or did not read what is asked. A model register not
// read yet gives nothing (it goes on the wire).
std::optional<QByteArray> cachedAnswer(const Request& request, const Cached& cached, int64_t nowMs);

// The PDU answering `request` with what the wire gave: the points, the
// meter's own exception, or 0B (no answer, a garbled one, another address's)
// and 0A (the line is not open).
QByteArray wireAnswer(const Request& request, const WideAnswer& answer, bool lineDown);

// The time a request and its answer take on a serial line at `baud` and
// `parity`: the silence before it, its characters, the meter's turnaround
// and the answer's characters.
double wireMs(const Request& request, int baud, char parity);

// A request as the link makes it.
WideRequest wideRequestOf(const Request& request);

// The two registers of a float as the meter sends them (high word first),
// the inverse of decodeFloat.
std::array<uint16_t, 2> encodeFloat(float value);

} // namespace share
