#pragma once

#include <QMap>
#include <QString>
#include <cstdint>

// Pure rules of the serial link: number forms, the port map, timeouts and the
// status texts. No I/O here.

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
    BadAnswer,      // an answer with a bad CRC or the wrong form
    InvalidSlave,   // slave address outside 0..247, nothing sent
    Lost,           // the device went away; reopened when it is back
};

struct LinkStatus {
    LinkCondition condition = LinkCondition::Closed;
    int port = 0;
    QString device;
    int slave = 0;
    int errorCode = 0;
    int failures = 0; // failed exchanges since the port was opened
};

// The status field text of a link status, in Chinese, short enough for about
// 500 pixels at 9 pt (long device names are shortened at the front).
QString linkStatusText(const LinkStatus& status);
// Whether the status is an error the operator must act on (otherwise it is
// information or all is well).
bool linkStatusIsError(const LinkStatus& status);
// A device path shortened to at most `maxChars` characters, keeping its end.
QString shortDevice(const QString& device, int maxChars = 28);
