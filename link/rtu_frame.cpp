// SPDX-License-Identifier: MIT
#include "link/rtu_frame.h"

#include <modbus.h>

#include "link/link_rules.h"

// Measures, checks and decodes answers to Modbus RTU requests. checkRtuAnswer() takes the frame as
// received: for a length of 0 or less it measures the frame itself and checks the CRC, to tell
// another slave's answer from noise; for a positive length it relies on the CRC having been
// checked. The function code is compared first, then byte count and length, and points are
// unpacked only after that, so a failed answer carries none.
uint16_t modbusCrc(const uint8_t* data, int length)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// A read answer carries its byte count in frame[2]: two registers give 2 + 1 + 4 + 2 = 9. An
// exception has the high bit set in its function code, matches none of the cases and measures 2 +
// 1 + 0 + 2 = 5.
int answerFrameLength(const uint8_t* frame)
{
    const int function = frame[1];
    int meta = 1;
    if (function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
        function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
        meta = 4;
    else if (function == MODBUS_FC_MASK_WRITE_REGISTER)
        meta = 6;
    int data = 0;
    if (meta == 1 && (function <= MODBUS_FC_READ_INPUT_REGISTERS || function == MODBUS_FC_REPORT_SLAVE_ID ||
                      function == MODBUS_FC_WRITE_AND_READ_REGISTERS))
        data = frame[2];
    return 2 + meta + data + 2;
}

namespace {
RtuAnswer failed(int error)
{
    RtuAnswer a;
    a.error = error;
    return a;
}

bool crcRight(const uint8_t* frame, int length)
{
    const uint16_t crc = modbusCrc(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}
} // namespace

RtuAnswer checkRtuAnswer(const RtuRequest& r, const uint8_t* frame, int received)
{
    if (received <= 0) {
        // Not for our slave: an answer from another address, or garbage.
        const int length = answerFrameLength(frame);
        if (!crcRight(frame, length))
            return failed(EMBBADCRC);
        RtuAnswer a = failed(kWrongSlave);
        a.answeredBy = frame[0];
        return a;
    }
    const int length = received;
    if (length < 5)
        return failed(EMBBADDATA);
    const int function = frame[1];
    // Function 3 refused with code 2 arrives as 0x83, 2 and becomes MODBUS_ENOBASE + 2.
    if (function == (r.function | 0x80)) {
        const int code = frame[2];
        if (length != 5 || code < 1 || code >= MODBUS_EXCEPTION_MAX)
            return failed(EMBBADEXC);
        return failed(MODBUS_ENOBASE + code);
    }
    if (function != r.function)
        return failed(kWrongFunction); // a proper frame, but not an answer to this request
    // Keeps the loops below within the 16 elements of bits and regs.
    if (r.count < 1 || r.count > 16)
        return failed(EMBBADDATA);
    RtuAnswer a;
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS: {
        const int bytes = (r.count + 7) / 8;
        if (frame[2] != bytes || length != 3 + bytes + 2)
            return failed(EMBBADDATA);
        // Points are packed lowest bit first: point 9 is bit 1 of frame[4].
        for (int i = 0; i < r.count; ++i)
            a.bits[i] = (frame[3 + i / 8] >> (i % 8)) & 1;
        a.rc = r.count;
        return a;
    }
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        if (frame[2] != 2 * r.count || length != 3 + 2 * r.count + 2)
            return failed(EMBBADDATA);
        for (int i = 0; i < r.count; ++i)
            a.regs[i] = static_cast<uint16_t>((frame[3 + 2 * i] << 8) | frame[4 + 2 * i]);
        a.rc = r.count;
        return a;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        // A write is answered by an echo, so address and value must match the request.
        if (length != 8 || ((frame[2] << 8) | frame[3]) != r.address || ((frame[4] << 8) | frame[5]) != r.value)
            return failed(EMBBADDATA);
        a.rc = 1;
        return a;
    default:
        return failed(EMBBADDATA);
    }
}
