// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/status_board.h"
#include "station/line_owner.h"
#include "station/share_rules.h"

class QSocketNotifier;
class QTimer;

// One meter of a shared line, as LINE.json names it.
struct ShareMeter {
    int slave = 1;
    QString name;
    QString database;
};

// What a line's share serves and where.
struct ShareSetup {
    QString lineName; // LINE: the files are LINE.modbus and LINE.json
    QString device;
    int baud = 9600;
    char parity = 'N';
    std::vector<ShareMeter> meters;
    // The folder of the socket and LINE.json; empty: no socket.
    QString folder;
    // The address of the line's page (ADDRESS:PORT), for the pages of the
    // host's other lines to link to; empty: the line serves none.
    QString http;
    // Modbus TCP: an IPv4 or IPv6 literal and a port (0: a free one); an
    // empty host: none.
    QString tcpHost;
    int tcpPort = 0;
    share::Writes socketWrites = share::Writes::Setup;
    share::Writes tcpWrites = share::Writes::None;
    // The line's spare time a second, beyond the meters' cycles (-1: not
    // known, as behind a gateway). While a meter is due, a foreign request
    // goes after the meter cycle under way if the foreign requests of this
    // second, with it, stay within this; else it waits for the next second.
    // 0: the meters fill the line; one foreign slot after each round of them.
    int spareMs = -1;
    int maxClients = 16;
    // A client silent this long is closed (the tests' seam; users keep 60 s).
    int idleMs = 60000;
};

// The line's share: other masters (the window, a scan, a SCADA) reach the
// line's meters through the logger that owns it, in Modbus TCP framing on a
// UNIX stream socket (mode 0660, the serial device's group) and, when asked
// for, on TCP. What the line polls anyway is answered from each meter's
// newest cycle; every other request waits for its turn between two cycles
// and goes out on the wire (LineGuest). Each client has one request under
// way at a time; its answer goes to it alone, or nowhere once it left.
// Sockets and clients live on the thread that made the share; the line
// thread only runs the queued requests and fills the cache.
class LineShare : public QObject, public LineGuest {
    Q_OBJECT
public:
    LineShare(ShareSetup setup, StatusSink say, QObject* parent = nullptr);
    ~LineShare() override;

    // Opens the socket (and LINE.json beside it) and the TCP listener. A
    // socket already served by a live program is left alone (false, with
    // the reason); the stale one of a program that ended is replaced.
    bool start(QString* fault);
    // The two halves of start(), for a caller that goes on without one of them.
    bool startSocket(QString* fault) { return setup_.folder.isEmpty() || openSocket(fault); }
    bool startTcp(QString* fault) { return setup_.tcpHost.isEmpty() || openTcp(fault); }
    // Takes the line owner's foreign slots; before the owner starts.
    void attach(LineOwner* owner);
    // Closes every connection and removes the socket and LINE.json.
    void close();

    QString socketPath() const;
    QString jsonPath() const;
    int tcpPort() const { return boundTcpPort_; }
    int clients() const { return int(clients_.size()); }

    // LineGuest (the line thread).
    void cycleEnded(const MeterCycle& cycle) override;
    bool waiting() const override { return queued_.load() > 0; }
    bool runBetween(LinkLine& line, bool idle) override;

private:
    struct Client;
    struct Job {
        uint64_t client = 0;
        uint16_t transaction = 0;
        uint8_t unit = 0;
        share::Request request;
    };
    bool openSocket(QString* fault);
    bool openTcp(QString* fault);
    bool writeJson(QString* fault);
    void accept(int listenFd, bool tcp);
    void readable(uint64_t id);
    void handle(Client& client);
    void answer(Client& client, uint16_t transaction, uint8_t unit, const QByteArray& pdu);
    void finishWire(const Job& job, const QByteArray& pdu);
    static QString writeText(const share::Request& request);
    void flush(Client& client);
    void drop(uint64_t id);
    int meterIndex(int slave) const;
    QString meterText(int slave) const;

    ShareSetup setup_;
    StatusSink say_;
    LineOwner* owner_ = nullptr;
    int socketFd_ = -1;
    int tcpFd_ = -1;
    int boundTcpPort_ = 0;
    bool filesMade_ = false;
    uint64_t socketInode_ = 0; // the socket and LINE.json as made, removed only while still ours
    uint64_t jsonInode_ = 0;
    std::unique_ptr<QSocketNotifier> socketNotifier_;
    std::unique_ptr<QSocketNotifier> tcpNotifier_;
    std::map<uint64_t, std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Client>> graveyard_; // dropped, deleted once back in the event loop
    uint64_t nextClient_ = 1;
    bool refusedSaid_ = false; // a client turned away since the last place came free

    // The line thread's side.
    mutable std::mutex mutex_;
    std::vector<share::Cached> cache_;
    std::deque<Job> jobs_;
    std::atomic<size_t> queued_{0};
    int cyclesSinceSlot_ = 0;
    int64_t spentSinceMs_ = 0; // the second whose foreign time is counted (line thread)
    int64_t spentMs_ = 0;      // foreign time on the wire in it
    int silentUnit_ = 0;       // the address of the last foreign request that went unanswered (line thread)
};
