// SPDX-License-Identifier: MIT
#include "mbap_framer.h"

void MbapFramer::feed(const uint8_t* data, int length)
{
    if (!broken_)
        buffer_.insert(buffer_.end(), data, data + length);
}

std::optional<std::vector<uint8_t>> MbapFramer::next()
{
    if (broken_ || buffer_.size() < static_cast<size_t>(kHeaderLength))
        return std::nullopt;
    const int protocol = (buffer_[2] << 8) | buffer_[3];
    const int length = (buffer_[4] << 8) | buffer_[5]; // unit id and PDU
    // The longest PDU is 253 bytes; a request has at least a function code.
    if (protocol != 0 || length < 2 || length > 254) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    const size_t total = 6 + static_cast<size_t>(length);
    if (buffer_.size() < total)
        return std::nullopt;
    std::vector<uint8_t> frame(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(total));
    return frame;
}
