// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

// Pure rules of the link: number forms, the port map, timeouts, gateway
// addresses and the status texts. No I/O here.

// A float as two registers, high word first: the upper 16 bits of the IEEE
// value go to the first register. Bit patterns (NaN payloads too) pass unchanged.
void encodeFloat(float value, uint16_t& high, uint16_t& low);
float decodeFloat(uint16_t high, uint16_t low);

// Device of port number `port` (1-based): the --port mapping if there is one,
// otherwise /dev/ttyUSB<port-1>. Empty for a port number below 1.
QString deviceForPortNumber(int port, const QMap<int, QString>& mapping);

// Baud rate of a baud code (0 = 4800, 1 = 9600, 2 = 19200), 0 for another code.
int baudForCode(int code);
// Parity letter of a parity code (0 'N', 1 'O', 2 'E'), 0 for another code.
char parityForCode(int code);

// Timeouts fitted to the line: the response timeout covers the request, the
// longest answer of the poll cycle (sixteen registers), the meter's largest
// answer delay (60 ms) and a margin for USB adapters and scheduling; the byte
// timeout the gap allowed inside an answer.
struct LinkTimeouts {
    int responseUs = 0;
    int byteUs = 0;
};
LinkTimeouts timeoutsFor(int baud, char parity);

// Timing that the owner of a line may set in place of the fitted defaults.
struct LineTiming {
    int responseMs = 0; // the answer timeout; 0: fitted to baud and parity (timeoutsFor)
    int delayMs = -1;   // silence on the line before each request; -1: 3.5 characters, at least 2 ms
    int settleMs = -1;  // quiet awaited after a request that got no proper answer; -1: the answer timeout
};
// The silence before each request, in microseconds, for a serial line (none for a gateway).
int requestDelayUs(int baud, char parity, const LineTiming& timing);
// Microseconds one character takes on the wire: start bit, 8 data bits, the
// parity bit if any, one stop bit.
double characterUs(int baud, char parity);

// A port whose device is "tcp://HOST[:PORT]" is a Modbus TCP connection to an
// Ethernet gateway (or a meter with a network interface). HOST is a name, an
// IPv4 address or an IPv6 address in brackets; PORT defaults to 502.
struct TcpAddress {
    QString host; // without brackets
    int port = 502;
};
bool isTcpDevice(const QString& device);
// The address of a tcp:// device; nullopt when it is not one or is malformed.
std::optional<TcpAddress> parseTcpAddress(const QString& device);
// "HOST:PORT", an IPv6 host in brackets.
QString tcpAddressText(const TcpAddress& address);

// Timeouts for a gateway: the answer may cross a serial line behind it (the
// meter's 60 ms delay and up to 100 ms of characters at 4800 baud) plus the
// gateway's own turnaround and the network; a TCP answer may come in several
// segments, hence the longer byte timeout.
LinkTimeouts tcpTimeouts();
// Longest wait for a connection to be set up (all addresses of a name together).
constexpr int kTcpConnectMs = 2000;
// Error code of a host name that cannot be resolved (beyond the errno range).
constexpr int kHostNotFound = 0x7001;
// Error code of a serial line that another program holds (its lock, or its
// exclusive open), beyond the errno range.
constexpr int kLineInUse = 0x7002;
// Error code of an answer with a right checksum that came from another slave
// address than the request's (beyond the errno range).
constexpr int kWrongSlave = 0x7003;
// Error code of an answer with a right checksum, from the request's slave,
// that carries another function code than the request's (beyond the errno range).
constexpr int kWrongFunction = 0x7004;

// The standard meaning of a Modbus exception code ("illegal data address"),
// empty for a code that has none.
QString modbusExceptionMeaning(int code);
// Why a request failed, in a few English words: "no answer", "exception 2:
// illegal data address", "wrong function in answer", "garbled answers", "an
// answer came from slave 6" (`answeredBy` for kWrongSlave); other errors in
// libmodbus's words.
QString linkFailureText(int error, int answeredBy = 0);

// What the last exchange or open attempt came to, for the status field.
enum class LinkCondition {
    Closed,         // never opened or closed by the operator
    InvalidPort,    // port number below 1
    InvalidSetting, // baud or parity code out of range
    OpenFailed,     // the device could not be opened (errorCode = errno)
    Opened,         // opened, no exchange yet
    Answering,      // the last exchange succeeded
    NoAnswer,       // the last exchange timed out
    Exception,      // the meter answered with an exception (errorCode = its code)
    BadAnswer,      // an answer with a bad CRC or the wrong form (errorCode = the error:
                    // EMBBADCRC, kWrongFunction, EMBBADDATA...)
    InvalidSlave,   // slave address outside 0..247, nothing sent
    Lost,           // the device went away; reopened when it is back
    InUse,          // another program holds the serial line (holderPid, holderName if known)
    WrongSlave,     // a proper answer, but from another slave address (errorCode = that address)
};

struct LinkStatus {
    LinkCondition condition = LinkCondition::Closed;
    int port = 0;
    QString device;
    int slave = 0;
    int errorCode = 0;
    int requests = 0;   // exchanges asked for since the port was opened
    int failures = 0;   // failed exchanges since the port was opened
    int reconnects = 0; // times the line came back by itself since the port was opened
    int holderPid = 0;  // InUse: the process holding the line, 0 when unknown
    QString holderName; // InUse: its command name, empty when unknown
    // Through the share of our logger that holds the line: the line's name
    // (holderPid and holderName are the logger's); empty on a line of our own.
    QString shareLine;
    bool operator==(const LinkStatus&) const = default;
};

// The status field text of a link status, in Chinese, short enough for about
// 500 pixels at 9 pt (long device names are shortened at the front).
QString linkStatusText(const LinkStatus& status);
// Whether the status is an error the operator must act on (otherwise it is
// information or all is well).
bool linkStatusIsError(const LinkStatus& status);
// A device path shortened to at most `maxChars` characters, keeping its end.
QString shortDevice(const QString& device, int maxChars = 28);
