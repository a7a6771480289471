// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Cuts the bytes coming in on the line into Modbus RTU request frames. The
// length of a frame follows from its function code; a frame whose CRC does not
// match is dropped byte by byte until the stream lines up again, and bytes left
// over when the line falls quiet are dropped. Requests for every slave come out;
// the caller filters them.
class RtuFramer {
public:
    void feed(const uint8_t* data, int length);
    // The next complete request (slave, function, data, CRC), if there is one.
    std::optional<std::vector<uint8_t>> next();
    // The line was quiet for longer than a frame gap: a partial frame is noise.
    void lineQuiet();
    int droppedBytes() const { return dropped_; }
    // No byte of a frame is waiting.
    bool empty() const { return buffer_.empty(); }

private:
    std::vector<uint8_t> buffer_;
    int dropped_ = 0;
};

// Modbus CRC-16 of `length` bytes (low byte is sent first).
uint16_t modbusCrc(const uint8_t* data, int length);
