// SPDX-License-Identifier: MIT
#include "web/port_holder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// Finds the process that listens on a port by matching socket inodes. findPortHolder collects them
// from the IPv4 and IPv6 tables through listeningInodesIn, turns each into the text a descriptor's
// link would show, and then compares the links of each process with these. readProcFile gives
// empty bytes for a file it cannot open, so a missing table or a process that ends meanwhile just
// adds nothing. The processes are walked only when some socket listens on the port.
QByteArray readProcFile(const QString& path)
{
    QFile f(path);
    // /proc files report a size of 0: read until the end.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

std::vector<uint64_t> listeningInodesIn(const QByteArray& procNetTcp, int port)
{
    std::vector<uint64_t> inodes;
    const QList<QByteArray> lines = procNetTcp.split('\n');
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The columns are padded with a varying number of spaces; simplified leaves single ones,
        // so the state is field 3 and the inode field 9. The empty piece after the last line feed
        // fails the size test.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A")
            continue;
        const QByteArray& local = fields[1];
        const int colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        // The port is hexadecimal: "0100007F:1F90" is port 8080.
        const int localPort = local.mid(colon + 1).toInt(&ok, 16);
        if (!ok || localPort != port)
            continue;
        const uint64_t inode = fields[9].toULongLong(&ok);
        if (ok && inode != 0)
            inodes.push_back(inode);
    }
    return inodes;
}

std::optional<PortHolder> findPortHolder(int port)
{
    if (port <= 0 || port > 65535)
        return std::nullopt;
    std::vector<QByteArray> targets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        for (const uint64_t inode : listeningInodesIn(readProcFile(QString::fromLatin1(table)), port))
            targets.push_back("socket:[" + QByteArray::number(qulonglong(inode)) + ']');
    if (targets.empty())
        return std::nullopt;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    char target[64];
    for (const QString& name : pids) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok || pid <= 0 || pid == int(::getpid()))
            continue;
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
        // System is needed: a descriptor's link to a socket leads to no regular file, and Files
        // alone would leave it out.
        const QStringList fds = QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            const QByteArray link = QFile::encodeName(fdFolder + u'/' + fd);
            // readlink writes no terminating zero, so the length it returns bounds the text. A
            // link cut at 63 bytes cannot match by mistake, as a target has at most 29.
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QByteArray found(target, int(n));
            if (std::find(targets.begin(), targets.end(), found) == targets.end())
                continue;
            PortHolder h;
            h.pid = pid;
            h.program = QString::fromLocal8Bit(readProcFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
            // The arguments are separated by zero bytes, with one after the last; the empty piece
            // this leaves is dropped.
            for (const QByteArray& a : readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
                if (!a.isEmpty())
                    h.arguments << QString::fromLocal8Bit(a);
            return h;
        }
    }
    return std::nullopt;
}
