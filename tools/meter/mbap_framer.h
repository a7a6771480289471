// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Cuts the bytes coming in on a Modbus TCP connection into request frames:
// the 7-byte MBAP header (transaction id, protocol id 0, length, unit id)
// and the PDU the length announces. A header with another protocol id or an
// impossible length means the stream is out of step; the caller then closes
// the connection (TCP has no frame gaps to resynchronise on).
class MbapFramer {
public:
    void feed(const uint8_t* data, int length);
    // The next complete frame (header and PDU), if there is one.
    std::optional<std::vector<uint8_t>> next();
    bool broken() const { return broken_; }

    static constexpr int kHeaderLength = 7;

private:
    std::vector<uint8_t> buffer_;
    bool broken_ = false;
};
