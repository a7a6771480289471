// SPDX-License-Identifier: MIT
#include "link/mbap.h"

namespace mbap {

// Cuts Modbus TCP frames out of received bytes and builds the bytes of outgoing ones. The cutter
// writes its outputs only for a complete frame, so the caller can keep the bytes and try again
// with more.
Cut cutFrame(const char* data, size_t size, Frame* frame, size_t* used)
{
    if (size < 6)
        return Cut::Incomplete;
    const auto byte = [data](size_t i) { return unsigned(static_cast<unsigned char>(data[i])); };
    const unsigned protocol = (byte(2) << 8) | byte(3);
    const unsigned length = (byte(4) << 8) | byte(5);
    if (protocol != 0 || length < 2 || length > unsigned(kMaxPdu) + 1)
        return Cut::Bad;
    // The length field counts the unit id and the PDU but not the six bytes before them: length 6
    // makes 12 bytes in all, with a PDU of 5.
    const size_t total = 6 + length;
    if (size < total)
        return Cut::Incomplete;
    frame->transaction = static_cast<uint16_t>((byte(0) << 8) | byte(1));
    frame->unit = static_cast<uint8_t>(byte(6));
    frame->pdu = QByteArray(data + kHeaderBytes, qsizetype(length - 1));
    *used = total;
    return Cut::Complete;
}

QByteArray frameBytes(uint16_t transaction, uint8_t unit, const QByteArray& pdu)
{
    QByteArray out;
    out.reserve(kHeaderBytes + pdu.size());
    const int length = int(pdu.size()) + 1;
    out.append(char(transaction >> 8)).append(char(transaction & 0xFF));
    out.append('\0').append('\0');
    out.append(char(length >> 8)).append(char(length & 0xFF));
    out.append(char(unit));
    out.append(pdu);
    return out;
}

QByteArray exceptionPdu(int function, int code)
{
    QByteArray pdu;
    // The high bit marks an exception: function 3 is answered as 0x83.
    pdu.append(char((function | 0x80) & 0xFF)).append(char(code));
    return pdu;
}

} // namespace mbap
