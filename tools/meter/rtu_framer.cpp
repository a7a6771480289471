// SPDX-License-Identifier: MIT
#include "rtu_framer.h"

// Bytes pile up in one buffer, and each call of next() cuts at most one request off its front, so
// a caller repeats it until it returns nothing. lineQuiet() empties the buffer, whole requests
// included, so next() has to be drained first.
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

void RtuFramer::feed(const uint8_t* data, int length)
{
    buffer_.insert(buffer_.end(), data, data + length);
}

void RtuFramer::lineQuiet()
{
    dropped_ += static_cast<int>(buffer_.size());
    buffer_.clear();
}

std::optional<std::vector<uint8_t>> RtuFramer::next()
{
    while (buffer_.size() >= 2) {
        const uint8_t function = buffer_[1];
        size_t length = 0;
        switch (function) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            length = 8;
            break;
        case 15:
        case 16:
            if (buffer_.size() < 7)
                return std::nullopt;
            // Byte 6 counts the data bytes; seven bytes precede them and two of CRC follow, so a
            // count of 4 makes 13.
            length = 9 + buffer_[6];
            break;
        default:
            length = 4;
            break; // slave, function, CRC: an unknown request without data
        }
        // A false start can wait here too, until more bytes or lineQuiet() come.
        if (buffer_.size() < length)
            return std::nullopt;
        const uint16_t crc = modbusCrc(buffer_.data(), static_cast<int>(length - 2));
        if (buffer_[length - 2] == (crc & 0xFF) && buffer_[length - 1] == (crc >> 8)) {
            std::vector<uint8_t> frame(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
            return frame;
        }
        // Only one byte goes, as a real request may begin inside the rejected ones.
        buffer_.erase(buffer_.begin()); // out of step: try from the next byte
        ++dropped_;
    }
    return std::nullopt;
}
