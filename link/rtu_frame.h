// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Pure rules of Modbus RTU answers, for the requests the link makes (function
// 1, 2, 3, 4 reads and function 6 writes). No I/O here.

// CRC-16 of Modbus RTU over `length` bytes (sent low byte first).
uint16_t modbusCrc(const uint8_t* data, int length);

// The length of the answer frame that begins at `frame`, as the reader of
// answers measures it from its function code and byte count: slave,
// function, the rest, two CRC bytes. At least 5.
int answerFrameLength(const uint8_t* frame);

// What one request asked for.
struct RtuRequest {
    int slave = 1;
    int function = 3;
    int address = 0; // 0-based protocol address
    int count = 1;   // points read (1 for a write)
    int value = 0;   // function 6: the value written
};

// The outcome of checking an answer.
struct RtuAnswer {
    int rc = -1;         // points read (1 for a write), < 0 failed
    int error = 0;       // a failure's code: an exception (MODBUS_ENOBASE + code), a libmodbus
                         // error (EMBBADCRC, EMBBADDATA, EMBBADEXC), kWrongSlave or kWrongFunction
    int answeredBy = 0;  // kWrongSlave: the address the answer came from
    uint16_t regs[16]{}; // functions 3 and 4
    uint8_t bits[16]{};  // functions 1 and 2, one point a byte
};

// Checks an answer as the receiver gave it: `received` > 0 is the length of a
// frame for the request's slave whose CRC has been checked; 0 is a frame that
// came from another slave address, whose CRC is still unchecked (its length
// is answerFrameLength). A frame from another address with a right CRC is
// kWrongSlave; with a wrong one, garbage (EMBBADCRC). A frame of the slave
// with another function code than the request's (an exception answer to
// another function included) is kWrongFunction. At most 16 points are read.
RtuAnswer checkRtuAnswer(const RtuRequest& request, const uint8_t* frame, int received);
