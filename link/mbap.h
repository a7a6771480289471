// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Modbus TCP framing (the MBAP header before each PDU), as the line's share
// speaks it on its UNIX socket and on TCP: transaction id (2 bytes, echoed),
// protocol id (2 bytes, always 0), length (2 bytes: the unit id and the PDU),
// unit id (the slave address). Pure rules, no I/O.
namespace mbap {

constexpr int kHeaderBytes = 7;
// The longest PDU (function code and data): 253 bytes.
constexpr int kMaxPdu = 253;

// Gateway exceptions, as a share answers for the line behind it.
constexpr int kIllegalFunction = 0x01;
constexpr int kIllegalAddress = 0x02;
constexpr int kIllegalValue = 0x03;
constexpr int kPathUnavailable = 0x0A;
constexpr int kTargetNoAnswer = 0x0B;

struct Frame {
    uint16_t transaction = 0;
    uint8_t unit = 0;
    QByteArray pdu; // function code first
};

enum class Cut {
    Incomplete, // more bytes are needed
    Complete,   // one frame, `used` bytes long
    Bad,        // a protocol id other than 0, or a length out of 2..254: the connection ends
};
// Cuts the first frame from `data`.
Cut cutFrame(const char* data, size_t size, Frame* frame, size_t* used);

// A frame as sent: header and PDU.
QByteArray frameBytes(uint16_t transaction, uint8_t unit, const QByteArray& pdu);
// The PDU of an exception answer to `function`.
QByteArray exceptionPdu(int function, int code);

} // namespace mbap
