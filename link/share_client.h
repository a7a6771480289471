// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/libmodbus_link.h"

// What a logger's LINE.json says of the line it shares.
struct ShareInfo {
    QString line;   // the line's name
    QString device; // as the logger opened it
    int baud = 9600;
    char parity = 'N';
    qint64 pid = 0;
    QString socket; // LINE.modbus
    struct Meter {
        int slave = 1;
        QString name;
        QString database;
    };
    std::vector<Meter> meters;
};

// Reads a LINE.json; nothing when it is not one.
std::optional<ShareInfo> parseShareInfo(const QByteArray& json);

// The folders where loggers put their shares: the service's runtime folder
// (/run/vx7310) and vx7310/ in the user's runtime folder.
QStringList shareFolders();

// The share of the logger that holds `device`: a LINE.json in one of the
// share folders (or `folders`) naming the same device file, written by a
// process that is alive (and is `holderPid`, when known).
std::optional<ShareInfo> findLineShare(const QString& device, qint64 holderPid = 0,
                                       const QStringList& folders = shareFolders());

// A master's end of a line's share: one request at a time, each waited for
// up to a deadline (blocking; for programs without an event loop to keep).
class ShareClient {
public:
    ShareClient() = default;
    ~ShareClient();
    ShareClient(const ShareClient&) = delete;
    ShareClient& operator=(const ShareClient&) = delete;

    // 0, or the errno of the failure.
    int connectUnix(const QString& path);
    int connectTcp(const QString& host, int port);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // One request's PDU to `unit`: the answer's PDU, or nothing with the
    // errno (ETIMEDOUT, ECONNRESET, EPROTO for an answer that is not to this
    // request) in *error. After a failure the connection is closed.
    std::optional<QByteArray> request(uint8_t unit, const QByteArray& pdu, int timeoutMs, int* error);
    // The same as the link makes it: function 1, 2, 3, 4 (at most 16 points)
    // or 6; an exception answer is MODBUS_ENOBASE + its code; a lost share is
    // notOpen and lost.
    LibmodbusLink::Exchange exchange(int slave, int function, int address, int count, int value, int timeoutMs);

private:
    int fd_ = -1;
    uint16_t transaction_ = 0;
};
