// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Who listens on a TCP port of this host: for the one line of a server that
// cannot have its address. Looked up only then, from /proc: the listening
// sockets of the port in /proc/net/tcp and tcp6, and the process that has
// one of them open among its descriptors (/proc/PID/fd). A process of
// another user, or one that is not dumpable, does not show its descriptors:
// then nobody is found.
struct PortHolder {
    int pid = 0;
    QString program;       // the command's name (/proc/PID/comm)
    QStringList arguments; // its command line, the program's own name first
};

// The inodes of the sockets listening on `port` in the text of
// /proc/net/tcp or /proc/net/tcp6 (state 0A), any local address.
std::vector<uint64_t> listeningInodesIn(const QByteArray& procNetTcp, int port);

// The first process found that holds a socket listening on `port`.
std::optional<PortHolder> findPortHolder(int port);
