// SPDX-License-Identifier: MIT
// The line's share: its rules (which requests it takes, answers from the
// cache, refused writes), the share server on a line of three simulated meters
// with pymodbus as a third-party master over Modbus TCP and raw clients on the
// socket (garbage, too many clients, silence, late answers), its files, and
// the logger program sharing its line with a scan.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "headless/headless_options.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "link/mbap.h"
#include "link/share_client.h"
#include "station/line_owner.h"
#include "station/line_share.h"
#include "station/share_rules.h"

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (const int v : list)
        b.append(char(v & 0xFF));
    return b;
}

QByteArray readPdu(int function, int address, int count)
{
    return bytes({function, address >> 8, address, count >> 8, count});
}

QByteArray writePdu(int address, int value)
{
    return bytes({6, address >> 8, address, value >> 8, value});
}

// A client of the share on a non-blocking socket, read while the test's
// event loop runs (the share answers on this thread).
class RawClient {
public:
    explicit RawClient(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), size_t(std::min<qsizetype>(p.size(), sizeof a.sun_path - 1)));
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const QByteArray& data)
    {
        QCOMPARE(::send(fd_, data.constData(), size_t(data.size()), MSG_NOSIGNAL), ssize_t(data.size()));
    }
    // Sends what the socket takes now; the bytes taken.
    qsizetype trySend(const QByteArray& data)
    {
        const ssize_t n = ::send(fd_, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n < 0 ? 0 : qsizetype(n);
    }
    void request(uint8_t unit, const QByteArray& pdu, uint16_t transaction = 7)
    {
        send(mbap::frameBytes(transaction, unit, pdu));
    }
    // Reads what came; whether the share closed the connection.
    bool closed()
    {
        pump();
        return closed_;
    }
    // The next answer, once it came (the event loop runs meanwhile).
    std::optional<mbap::Frame> answer(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            pump();
            mbap::Frame f;
            size_t used = 0;
            if (mbap::cutFrame(in_.constData(), size_t(in_.size()), &f, &used) == mbap::Cut::Complete) {
                in_.remove(0, qsizetype(used));
                return f;
            }
            if (closed_)
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return std::nullopt;
    }

private:
    void pump()
    {
        char b[512];
        while (true) {
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n > 0) {
                in_.append(b, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                closed_ = true;
            return;
        }
    }
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    QByteArray in_;
};

// The exception code of an answer, 0 for a proper one.
int exceptionOf(const mbap::Frame& f)
{
    return (static_cast<unsigned char>(f.pdu[0]) & 0x80) ? static_cast<unsigned char>(f.pdu[1]) : 0;
}

// The registers of a proper answer to function 3 or 4.
QList<int> registersOf(const mbap::Frame& f)
{
    QList<int> regs;
    for (int i = 2; i + 1 < f.pdu.size(); i += 2)
        regs << ((int(static_cast<unsigned char>(f.pdu[i])) << 8) | static_cast<unsigned char>(f.pdu[i + 1]));
    return regs;
}

// Three simulated meters (slaves 1, 2, 3, fixed values: slave N reads 220+N
// volts) on a pseudo-terminal, a line owner serving them and its share on a
// socket in a temporary folder and on a free loopback port.
struct Rig {
    MeterProcess meter{{QStringLiteral("--fixed"), QStringLiteral("--slaves"), QStringLiteral("1,2,3")}};
    QTemporaryDir dir;
    std::unique_ptr<LineOwner> owner;
    std::unique_ptr<LineShare> share;
    QStringList said;
    std::vector<int> slaves{1, 2, 3}; // the line's meters (the simulated ones are 1, 2, 3 in any case)

    bool start(const std::function<void(ShareSetup&)>& tweak = {})
    {
        if (!meter.start())
            return false;
        LineSettings line;
        line.device = meter.linkPath();
        owner = std::make_unique<LineOwner>(line, slaves);
        if (owner->open() != 0)
            return false;
        ShareSetup s;
        s.lineName = QStringLiteral("line1");
        s.device = meter.linkPath();
        for (const int slave : slaves) { // meter a at 1, b at 2, c at 3
            const QString name(QChar(u'a' + slave - 1));
            s.meters.push_back({slave, name, dir.filePath(name + QStringLiteral(".db"))});
        }
        s.folder = dir.filePath(QStringLiteral("run"));
        s.tcpHost = QStringLiteral("127.0.0.1");
        s.tcpPort = 0;
        if (tweak)
            tweak(s);
        share = std::make_unique<LineShare>(s, [this](const QString& line, StatusLevel) { said << line; });
        QString fault;
        if (!share->start(&fault)) {
            qWarning() << fault;
            return false;
        }
        share->attach(owner.get());
        owner->start();
        // Every meter has had a cycle: slave 3's voltage comes from the cache.
        RawClient c(share->socketPath());
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            for (const int slave : slaves) {
                c.request(uint8_t(slave), readPdu(4, 0, 2));
                const std::optional<mbap::Frame> f = c.answer();
                if (!f || exceptionOf(*f) != 0)
                    break;
                if (slave == slaves.back())
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    ~Rig()
    {
        if (owner)
            owner->stop();
        share.reset();
    }
    int countSaid(const QString& part) const
    {
        int n = 0;
        for (const QString& l : said)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
};

// pymodbus against the share's TCP port: one output line per request.
QStringList pymodbus(int port, const QStringList& requests)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VX7310_SOURCE_DIR "/tests/fixtures/pymodbus_master.py"), QString::number(port)} +
                requests);
    QSignalSpy finished(&p, &QProcess::finished);
    if (!finished.wait(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {QStringLiteral("did not end")};
    }
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (!err.isEmpty())
        lines << QStringLiteral("stderr: ") + err;
    return lines;
}

// The float of two registers in an "ok HIGH LOW" line.
float floatOf(const QString& okLine)
{
    const QStringList parts = okLine.split(u' ');
    if (parts.size() < 3)
        return -1;
    return decodeFloat(uint16_t(parts[1].toInt()), uint16_t(parts[2].toInt()));
}
} // namespace

class TestShare : public QObject {
    Q_OBJECT
private slots:
    // How a PDU is read: taken, garbage (the connection ends) or an exception.
    void parsesRequests_data()
    {
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("outcome"); // share::Parsed
        QTest::addColumn<int>("exception");
        const int ok = int(share::Parsed::Ok), garbage = int(share::Parsed::Garbage),
                  refused = int(share::Parsed::Exception);
        QTest::newRow("read input registers") << readPdu(4, 0, 16) << ok << 0;
        QTest::newRow("125 holding registers") << readPdu(3, 0, 125) << ok << 0;
        QTest::newRow("126 registers") << readPdu(3, 0, 126) << refused << 3;
        QTest::newRow("no register") << readPdu(4, 0, 0) << refused << 3;
        QTest::newRow("2000 coils") << readPdu(1, 0, 2000) << ok << 0;
        QTest::newRow("beyond the address space") << readPdu(3, 0xFFFF, 2) << refused << 2;
        QTest::newRow("read cut short") << bytes({3, 0, 0, 0}) << garbage << 0;
        QTest::newRow("read too long") << bytes({3, 0, 0, 0, 1, 0}) << garbage << 0;
        QTest::newRow("write one") << writePdu(4, 2) << ok << 0;
        QTest::newRow("write many") << bytes({16, 0, 0, 0, 2, 4, 0, 1, 0, 2}) << ok << 0;
        QTest::newRow("write many, byte count wrong") << bytes({16, 0, 0, 0, 2, 3, 0, 1, 0}) << refused << 3;
        QTest::newRow("write many, cut short") << bytes({16, 0, 0, 0, 2, 4, 0, 1}) << garbage << 0;
        QTest::newRow("write a coil") << bytes({5, 0, 0, 0xFF, 0}) << refused << 1;
        QTest::newRow("diagnostics") << bytes({8, 0, 0, 0, 0}) << refused << 1;
        QTest::newRow("empty") << QByteArray() << garbage << 0;
    }
    void parsesRequests()
    {
        QFETCH(QByteArray, pdu);
        QFETCH(int, outcome);
        QFETCH(int, exception);
        share::Request r;
        int code = 0;
        QCOMPARE(int(share::parseRequest(pdu, &r, &code)), outcome);
        if (outcome == int(share::Parsed::Exception))
            QCOMPARE(code, exception);
    }

    // Writes: none at all, or the set-up registers 1 to 27 (addresses 0..26).
    void refusesWrites_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("setup");
        QTest::addColumn<int>("refusal");
        QTest::newRow("writes off") << 6 << 0 << 1 << false << 1;
        QTest::newRow("register 1") << 6 << 0 << 1 << true << 0;
        QTest::newRow("register 27") << 6 << 26 << 1 << true << 0;
        QTest::newRow("register 28") << 6 << 27 << 1 << true << 2;
        QTest::newRow("registers 25..27") << 16 << 24 << 3 << true << 0;
        QTest::newRow("registers 26..28") << 16 << 25 << 3 << true << 2;
        QTest::newRow("many, writes off") << 16 << 0 << 2 << false << 1;
        QTest::newRow("a read is no write") << 3 << 100 << 1 << false << 0;
    }
    void refusesWrites()
    {
        QFETCH(int, function);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(bool, setup);
        QFETCH(int, refusal);
        share::Request r;
        r.function = function;
        r.address = address;
        r.count = count;
        r.values.assign(size_t(count), 1);
        QCOMPARE(share::writeRefusal(r, setup ? share::Writes::Setup : share::Writes::None), refusal);
    }

    // What the cache answers: the polled points of a fresh cycle that read
    // them; 0B for an old cycle or a part it did not read; the model register
    // as last read; everything else goes on the wire.
    void answersFromTheCache()
    {
        share::Cached c;
        c.known = true;
        c.endedMs = 10000;
        c.quantities = true;
        c.extra = false; // the second block failed
        c.bitsRead = true;
        for (int i = 0; i < 32; ++i)
            c.registers[size_t(i)] = uint16_t(100 + i);
        c.coils = {true, false};
        c.model = 7310;
        const auto ask = [&](int function, int address, int count, int64_t now) -> std::optional<QByteArray> {
            share::Request r;
            r.function = function;
            r.address = address;
            r.count = count;
            if (share::routeOf(r) != share::Route::Cached)
                return QByteArrayLiteral("not cached");
            return share::cachedAnswer(r, c, now);
        };
        QCOMPARE(*ask(4, 2, 2, 11000), bytes({4, 4, 0, 102, 0, 103}));
        QCOMPARE(*ask(4, 14, 4, 11000), mbap::exceptionPdu(4, 0x0B)); // reaches into the unread block
        QCOMPARE(*ask(4, 0, 2, 11001), mbap::exceptionPdu(4, 0x0B));  // more than a second old
        QCOMPARE(*ask(1, 0, 2, 10500), bytes({1, 1, 1}));
        QCOMPARE(*ask(3, 1020, 1, 10500), bytes({3, 2, 7310 >> 8, 7310 & 0xFF}));
        c.model.reset();
        QVERIFY(!ask(3, 1020, 1, 10500)); // not read yet: on the wire
        c.known = false;
        QCOMPARE(*ask(2, 0, 1, 10500), mbap::exceptionPdu(2, 0x0B));
        for (const QByteArray& wire : {readPdu(4, 200, 1), readPdu(4, 30, 3), readPdu(3, 0, 1), readPdu(1, 1, 2)}) {
            share::Request r;
            int code = 0;
            QCOMPARE(share::parseRequest(wire, &r, &code), share::Parsed::Ok);
            QCOMPARE(int(share::routeOf(r)), int(share::Route::Wire));
        }
        // The cache holds the floats as the meter sent them.
        const std::array<uint16_t, 2> w = share::encodeFloat(221.25f);
        QCOMPARE(decodeFloat(w[0], w[1]), 221.25f);
    }

    // MBAP: a wrong protocol id or length ends the connection.
    void cutsFrames()
    {
        mbap::Frame f;
        size_t used = 0;
        const QByteArray good = mbap::frameBytes(0x1234, 2, readPdu(4, 0, 2));
        QCOMPARE(mbap::cutFrame(good.constData(), size_t(good.size()), &f, &used), mbap::Cut::Complete);
        QCOMPARE(used, size_t(good.size()));
        QCOMPARE(f.transaction, uint16_t(0x1234));
        QCOMPARE(f.unit, uint8_t(2));
        QCOMPARE(mbap::cutFrame(good.constData(), size_t(good.size() - 1), &f, &used), mbap::Cut::Incomplete);
        QByteArray protocol = good;
        protocol[3] = 1;
        QCOMPARE(mbap::cutFrame(protocol.constData(), size_t(protocol.size()), &f, &used), mbap::Cut::Bad);
        for (const int length : {0, 1, 255, 0xFFFF}) {
            QByteArray bad = good;
            bad[4] = char(length >> 8);
            bad[5] = char(length & 0xFF);
            QCOMPARE(mbap::cutFrame(bad.constData(), size_t(bad.size()), &f, &used), mbap::Cut::Bad);
        }
    }

    // When a foreign request gets the line: at once when no meter is due;
    // else after a meter's cycle within the line's spare time of the second,
    // and on a line the meters fill after a whole round of them.
    void foreignTurns_data()
    {
        QTest::addColumn<int>("spareMs");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<int>("cyclesBefore"); // cycles that end before it gets its turn; -1: none while meters are due
        QTest::newRow("no meter due") << 200 << true << 0;
        QTest::newRow("after a cycle") << 200 << false << 1;
        QTest::newRow("spare time not known") << -1 << false << 1;
        QTest::newRow("more than the spare time") << 5 << false << -1;
        QTest::newRow("line full: after a round") << 0 << false << 3;
        QTest::newRow("line full, no meter due") << 0 << true << 0;
    }
    void foreignTurns()
    {
        QFETCH(int, spareMs);
        QFETCH(bool, idle);
        QFETCH(int, cyclesBefore);
        QTemporaryDir dir;
        ShareSetup s;
        s.lineName = QStringLiteral("turns");
        s.device = QStringLiteral("/dev/null");
        s.meters = {{1, QStringLiteral("a"), {}}, {2, QStringLiteral("b"), {}}, {3, QStringLiteral("c"), {}}};
        s.folder = dir.filePath(QStringLiteral("run"));
        s.spareMs = spareMs;
        LineShare share(s, [](const QString&, StatusLevel) {});
        QString fault;
        QVERIFY2(share.start(&fault), qPrintable(fault));
        RawClient c(share.socketPath());
        c.request(2, readPdu(3, 0, 1));
        QTRY_VERIFY(share.waiting());
        LinkLine line; // not open: the request is answered 0A at once
        MeterCycle cycle;
        for (int i = 0; i < (cyclesBefore < 0 ? 6 : cyclesBefore); ++i) {
            QVERIFY(!share.runBetween(line, idle));
            cycle.meter = i % 3;
            share.cycleEnded(cycle);
        }
        QVERIFY(share.runBetween(line, cyclesBefore < 0 || idle));
        QVERIFY(!share.waiting());
        const std::optional<mbap::Frame> f = c.answer();
        QVERIFY(f);
        QCOMPARE(exceptionOf(*f), 0x0A);
    }

    // A client that leaves while its request waits for its turn: the
    // request is not made.
    void leftClientsRequestIsNotMade()
    {
        QTemporaryDir dir;
        ShareSetup s;
        s.lineName = QStringLiteral("left");
        s.device = QStringLiteral("/dev/null");
        s.meters = {{1, QStringLiteral("a"), {}}};
        s.folder = dir.filePath(QStringLiteral("run"));
        LineShare share(s, [](const QString&, StatusLevel) {});
        QString fault;
        QVERIFY2(share.start(&fault), qPrintable(fault));
        {
            RawClient c(share.socketPath());
            c.request(1, writePdu(4, 2));
            QTRY_VERIFY(share.waiting());
        }
        QTRY_VERIFY(!share.waiting());
        LinkLine line;
        QVERIFY(!share.runBetween(line, true));
    }

    // A third-party master over Modbus TCP: each meter's own values from the
    // cache (no wire time: the meters see only their cycles), holding
    // registers and input 201 on the wire, a unit id nobody has, writes
    // refused on TCP by default.
    void thirdPartyMasterReadsThroughTheShare()
    {
        Rig rig;
        QVERIFY(rig.start());
        const QStringList lines = pymodbus(
            rig.share->tcpPort(), {"in:1:0:2", "in:2:0:2", "in:3:0:2", "in:2:16:16", "coil:2:0:2", "disc:3:0:2",
                                   "hold:2:0:3", "in:2:200:1", "in:9:0:2", "w6:2:4:2", "hold:2:1020:1"});
        QCOMPARE(lines.size(), 11);
        QCOMPARE(floatOf(lines[0]), 221.0f);
        QCOMPARE(floatOf(lines[1]), 222.0f);
        QCOMPARE(floatOf(lines[2]), 223.0f);
        QVERIFY2(lines[3].startsWith(u"ok ") && lines[3].split(u' ').size() == 17, qPrintable(lines[3]));
        QCOMPARE(lines[4], QStringLiteral("ok 0 0"));
        QCOMPARE(lines[5], QStringLiteral("ok 0 0"));
        QVERIFY2(lines[6].startsWith(u"ok ") && lines[6].split(u' ').size() == 4, qPrintable(lines[6]));
        QCOMPARE(lines[7], QStringLiteral("ok 7310"));
        QCOMPARE(lines[8], QStringLiteral("ex 11")); // no meter at 9
        QCOMPARE(lines[9], QStringLiteral("ex 1"));  // TCP takes no writes unless told
        QCOMPARE(lines[10], QStringLiteral("ok 1")); // the model register (holding 1021), from the cache
        // The meter heard the holding and model-number reads, no read of two
        // input registers (cached) and no write.
        QTRY_VERIFY_WITH_TIMEOUT(rig.meter.logLines().contains(QStringLiteral("4 201 1 ok @2")), 10000);
        const QStringList log = rig.meter.logLines();
        QVERIFY(log.contains(QStringLiteral("3 1 3 ok @2")));
        for (const QString& l : log) {
            QVERIFY2(!l.startsWith(u"4 1 2 ") && !l.startsWith(u"6 "), qPrintable(l));
        }
        QCOMPARE(rig.countSaid(QStringLiteral("share: write by 127.0.0.1:")), 1);
        QCOMPARE(rig.countSaid(QStringLiteral("register 5 = 2: refused (exception 1")), 1);
    }

    // writes = setup: functions 6 and 16 to registers 1 to 27 reach the
    // meter, others are refused with exception 02; every write is one line.
    void writesTakenWithSetup()
    {
        Rig rig;
        QVERIFY(rig.start([](ShareSetup& s) { s.tcpWrites = share::Writes::Setup; }));
        const QStringList lines =
            pymodbus(rig.share->tcpPort(), {"w6:2:4:2", "hold:2:4:1", "w6:2:27:5", "w16:3:24:5/1/0", "w16:3:25:1/1/1"});
        QCOMPARE(lines, QStringList({"ok", "ok 2", "ex 2", "ok", "ex 2"}));
        const QStringList log = rig.meter.logLines();
        QVERIFY2(log.contains(QStringLiteral("6 5 1 ok 2 @2")), qPrintable(log.join(u'\n')));
        bool many = false;
        for (const QString& l : log)
            many = many || (l.startsWith(u"16 25 3 ") && l.endsWith(u"@3"));
        QVERIFY2(many, qPrintable(log.join(u'\n')));
        QCOMPARE(rig.countSaid(QStringLiteral("share: write by 127.0.0.1:")), 4);
        QCOMPARE(rig.countSaid(QStringLiteral("meter b (slave 2), register 5 = 2: done")), 1);
        QCOMPARE(rig.countSaid(QStringLiteral("meter c (slave 3), registers 25..27 = 5,1,0: done")), 1);
        QCOMPARE(rig.countSaid(QStringLiteral("register 28 = 5: refused (exception 2")), 1);
        // The socket's peer is named by its credentials.
        RawClient c(rig.share->socketPath());
        c.request(1, writePdu(3, 1));
        const std::optional<mbap::Frame> f = c.answer();
        QVERIFY(f);
        QCOMPARE(exceptionOf(*f), 0);
        QTRY_COMPARE(
            rig.countSaid(QStringLiteral("share: write by uid %1 pid %2 to meter a (slave 1), register 4 = 1: done")
                              .arg(::getuid())
                              .arg(::getpid())),
            1);
    }

    // A meter that stops answering: 0B from the cache, never its old values;
    // back once it answers again.
    void silentMeterGivesNoAnswer()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.meter.command(QStringLiteral("@2 silent")));
        RawClient c(rig.share->socketPath());
        const auto ask = [&c](uint8_t slave) {
            c.request(slave, readPdu(4, 0, 2));
            const std::optional<mbap::Frame> f = c.answer();
            return f ? exceptionOf(*f) : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(ask(2), 0x0B, 10000);
        QCOMPARE(ask(1), 0);
        c.request(2, readPdu(3, 0, 1)); // on the wire: no answer either
        const std::optional<mbap::Frame> wire = c.answer();
        QVERIFY(wire);
        QCOMPARE(exceptionOf(*wire), 0x0B);
        QVERIFY(rig.meter.command(QStringLiteral("normal")));
        QTRY_COMPARE_WITH_TIMEOUT(ask(2), 0, 15000);
    }

    // An answer that comes after the line's timeout goes to nobody: the next
    // client, asking the same slave the same kind of request, gets its own
    // registers; for a meter of the line and for an address that is not.
    void lateAnswerGoesToNobodyElse_data()
    {
        QTest::addColumn<bool>("meterOfTheLine");
        QTest::newRow("a meter of the line") << true;
        QTest::newRow("another address") << false;
    }
    void lateAnswerGoesToNobodyElse()
    {
        QFETCH(bool, meterOfTheLine);
        Rig rig;
        if (!meterOfTheLine)
            rig.slaves = {1}; // the line mostly idle: nothing between the two requests
        QVERIFY(rig.start());
        for (int n = 1; n <= 6; ++n)
            QVERIFY(rig.meter.command(QStringLiteral("@2 holding %1 %2").arg(n).arg(1000 + n)));
        RawClient a(rig.share->socketPath());
        RawClient b(rig.share->socketPath());
        QVERIFY(rig.meter.command(QStringLiteral("@2 late 1 300")));
        a.request(2, readPdu(3, 0, 3), 1);
        const std::optional<mbap::Frame> first = a.answer();
        QVERIFY(first);
        QCOMPARE(exceptionOf(*first), 0x0B);
        // The second request goes out while the first one's answer is still
        // on its way: it gets no answer in time either, never that one.
        b.request(2, readPdu(3, 3, 3), 2);
        const std::optional<mbap::Frame> second = b.answer();
        QVERIFY(second);
        QCOMPARE(second->transaction, uint16_t(2));
        QVERIFY2(exceptionOf(*second) == 0x0B || registersOf(*second) == QList<int>({1004, 1005, 1006}),
                 qPrintable(QString::fromLatin1(second->pdu.toHex(' '))));
        QVERIFY(rig.meter.command(QStringLiteral("normal")));
        b.request(2, readPdu(3, 3, 3), 3);
        const std::optional<mbap::Frame> third = b.answer();
        QVERIFY(third);
        QCOMPARE(exceptionOf(*third), 0);
        QCOMPARE(registersOf(*third), QList<int>({1004, 1005, 1006}));
        QVERIFY(!a.answer(500)); // nothing more for the first client
    }

    // Bad clients: a wrong protocol id or length closes the connection, an
    // unsupported function gets 01 and the connection stays, a 17th client
    // is turned away, a silent one is closed; the meters go on meanwhile.
    void badClients()
    {
        Rig rig;
        QVERIFY(rig.start([](ShareSetup& s) { s.idleMs = 400; }));
        const QString path = rig.share->socketPath();
        {
            RawClient c(path);
            c.send(bytes({0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 2})); // protocol id 1
            QTRY_VERIFY(c.closed());
        }
        {
            RawClient c(path);
            c.send(bytes({0, 1, 0, 0, 0, 0, 1})); // length 0
            QTRY_VERIFY(c.closed());
        }
        {
            RawClient c(path);
            c.send(bytes({0, 1, 0, 0, 0, 4, 1, 4, 0, 0})); // a read of 3 bytes
            QTRY_VERIFY(c.closed());
        }
        {
            RawClient c(path);
            c.request(1, bytes({43, 14, 1, 0}));
            std::optional<mbap::Frame> f = c.answer();
            QVERIFY(f);
            QCOMPARE(f->pdu, mbap::exceptionPdu(43, 1));
            c.request(1, readPdu(4, 0, 2));
            f = c.answer();
            QVERIFY(f);
            QCOMPARE(exceptionOf(*f), 0);
        }
        {
            // A client that sends and sends but reads no answer: it is no
            // longer read, and the others are served meanwhile.
            RawClient flood(path);
            const QByteArray frame = mbap::frameBytes(1, 1, readPdu(4, 0, 32));
            QByteArray burst;
            for (int i = 0; i < 400; ++i)
                burst += frame;
            int refused = 0;
            for (int round = 0; round < 200 && refused < 20; ++round) {
                if (flood.trySend(burst) < burst.size())
                    ++refused;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            QVERIFY(refused >= 20); // the share stopped taking its requests
            RawClient other(path);
            other.request(2, readPdu(4, 0, 2));
            const std::optional<mbap::Frame> f = other.answer();
            QVERIFY(f);
            QCOMPARE(exceptionOf(*f), 0);
        }
        QTRY_COMPARE(rig.share->clients(), 0);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 16; ++i) {
            clients.push_back(std::make_unique<RawClient>(path));
            QVERIFY(clients.back()->connected());
        }
        QTRY_COMPARE(rig.share->clients(), 16);
        for (int i = 0; i < 3; ++i) {
            RawClient seventeenth(path);
            QTRY_VERIFY(seventeenth.closed());
        }
        QCOMPARE(rig.countSaid(QStringLiteral("a client refused: 16 are connected already")), 1);
        // One that sends a byte now and then but never a whole request is silent too.
        clients.front()->send(bytes({0}));
        // The sixteen are silent: closed after the idle time, the meters served all along.
        for (auto& c : clients)
            QTRY_VERIFY_WITH_TIMEOUT(c->closed(), 5000);
        QCOMPARE(rig.share->clients(), 0);
        RawClient after(path);
        after.request(3, readPdu(4, 0, 2));
        const std::optional<mbap::Frame> f = after.answer();
        QVERIFY(f);
        QCOMPARE(exceptionOf(*f), 0);
    }

    // The socket: mode 0660 with the device's group, LINE.json beside it,
    // both gone at the end; a stale socket is replaced, a live one is not.
    void socketFiles()
    {
        Rig rig;
        QVERIFY(rig.start());
        struct stat socket {};
        struct stat device {};
        QCOMPARE(::lstat(QFile::encodeName(rig.share->socketPath()).constData(), &socket), 0);
        QCOMPARE(::stat(QFile::encodeName(rig.meter.linkPath()).constData(), &device), 0);
        QVERIFY(S_ISSOCK(socket.st_mode));
        QCOMPARE(socket.st_mode & 07777, mode_t(0660));
        if (::geteuid() == 0)
            QCOMPARE(socket.st_gid, device.st_gid);
        QFile json(rig.share->jsonPath());
        QVERIFY(json.open(QIODevice::ReadOnly));
        const std::optional<ShareInfo> info = parseShareInfo(json.readAll());
        QVERIFY(info);
        QCOMPARE(info->device, rig.meter.linkPath());
        QCOMPARE(info->pid, qint64(::getpid()));
        QCOMPARE(info->socket, rig.share->socketPath());
        QCOMPARE(int(info->meters.size()), 3);
        QCOMPARE(info->meters[1].slave, 2);
        QCOMPARE(info->meters[1].name, QStringLiteral("b"));
        const std::optional<ShareInfo> found =
            findLineShare(rig.meter.linkPath(), 0, {rig.dir.filePath(QStringLiteral("run"))});
        QVERIFY(found);
        QCOMPARE(found->socket, rig.share->socketPath());

        // A second share of the same name while this one lives: refused.
        ShareSetup second;
        second.lineName = QStringLiteral("line1");
        second.device = rig.meter.linkPath();
        second.folder = rig.dir.filePath(QStringLiteral("run"));
        {
            LineShare other(second, [](const QString&, StatusLevel) {});
            QString fault;
            QVERIFY(!other.start(&fault));
            QVERIFY2(fault.contains(QStringLiteral("served by another program")), qPrintable(fault));
        }
        QVERIFY(QFile::exists(rig.share->socketPath())); // the refused one removed nothing of ours
        rig.share->close();
        QVERIFY(!QFile::exists(rig.share->socketPath()));
        QVERIFY(!QFile::exists(rig.share->jsonPath()));

        // The socket of a logger that ended without removing it: replaced.
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(rig.share->socketPath());
            std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
            ::close(fd);
        }
        LineShare fresh(second, [](const QString&, StatusLevel) {});
        QString fault;
        QVERIFY2(fresh.start(&fault), qPrintable(fault));
        QVERIFY(RawClient(fresh.socketPath()).connected());
    }

    // [share] and [line] name in the configuration file; every fault names
    // the file, the line and the key.
    void shareKeys_data()
    {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("fault"); // empty: read
        QTest::newRow("defaults") << ""
                                  << "";
        QTest::newRow("all keys") << "[share]\nsocket = off\nlisten = 1502\nwrites = setup\n"
                                  << "";
        QTest::newRow("bad socket") << "[share]\nsocket = yes\n"
                                    << ":10: [share] socket: 'yes': on or off";
        QTest::newRow("bad writes") << "[share]\nwrites = all\n"
                                    << ":10: [share] writes: 'all': none or setup";
        QTest::newRow("bad listen") << "[share]\nlisten = somewhere\n"
                                    << ":10: [share] listen: 'somewhere'";
        QTest::newRow("unknown key") << "[share]\nport = 3\n"
                                     << ":10: [share] port: unknown key";
        QTest::newRow("bad name") << "name = a b\n"
                                  << ":9: [line] name: 'a b': not a line name";
        QTest::newRow("named") << "name = hall-2\n"
                               << "";
    }
    void shareKeys()
    {
        QFETCH(QString, share);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plant.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // [line] goes last, so that "name =" may follow it.
        f.write(("[meter a]\nslave = 1\n[meter b]\nslave = 2\n\n[line]\ndevice = /dev/ttyUSB0\n\n" + share).toUtf8());
        f.close();
        HeadlessOptions o;
        o.config = path;
        const QString message = readHeadlessConfig(path, &o, dir.path());
        if (fault.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(lineNameOf(o), share.startsWith(u"name") ? QStringLiteral("hall-2") : QStringLiteral("plant"));
            if (share.startsWith(u"[share]")) {
                QVERIFY(!o.share.socket);
                QCOMPARE(o.share.listen, QStringLiteral("1502"));
                QCOMPARE(o.share.writesSetup, std::optional<bool>(true));
            } else {
                QVERIFY(o.share.socket);
                QVERIFY(!o.share.writesSetup);
            }
        } else {
            QVERIFY2(message.contains(path + fault), qPrintable(message));
        }
    }

    // A Modbus TCP port that is taken refuses the start: exit 2, and the
    // share's files and the databases are not left behind.
    void takenPortRefusesTheStart()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(taken, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        QCOMPARE(::listen(taken, 1), 0);
        socklen_t length = sizeof a;
        ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
        QTemporaryDir dir;
        const QString run = dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        const QString config = dir.filePath(QStringLiteral("line1.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[line]\ndevice = %1\n[meter a]\nslave = 1\ndatabase = a.db\n[share]\nlisten = %2\n")
                    .arg(meter.linkPath())
                    .arg(ntohs(a.sin_port))
                    .toUtf8());
        f.close();
        HeadlessProcess logger;
        logger.setProgram(binDir() + QStringLiteral("/vx7310-logger"));
        logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run);
        logger.start({QStringLiteral("--config"), config});
        QCOMPARE(logger.waitForExit(), 2);
        ::close(taken);
        QVERIFY(logger.waitForLine(
            QStringLiteral("cannot serve Modbus TCP: cannot listen on 127.0.0.1:%1").arg(ntohs(a.sin_port))));
        QVERIFY(!QFile::exists(run + QStringLiteral("/vx7310/line1.modbus")));
        QVERIFY(!QFile::exists(run + QStringLiteral("/vx7310/line1.json")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a.db"))));
    }

    // socket = off: no socket and no LINE.json; Modbus TCP goes on.
    void socketOff()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString run = dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        const QString config = dir.filePath(QStringLiteral("line1.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[line]\ndevice = %1\n[meter a]\nslave = 1\ndatabase = a.db\n[share]\nsocket = off\n"
                               "listen = 0\n")
                    .arg(meter.linkPath())
                    .toUtf8());
        f.close();
        HeadlessProcess logger;
        logger.setProgram(binDir() + QStringLiteral("/vx7310-logger"));
        logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run);
        logger.start({QStringLiteral("--config"), config});
        QVERIFY(logger.waitForLine(QStringLiteral("share: Modbus TCP on 127.0.0.1:")));
        QVERIFY(HeadlessProcess::waitForSamples(dir.filePath(QStringLiteral("a.db")), 1));
        QVERIFY(!QFileInfo::exists(run + QStringLiteral("/vx7310")));
        QCOMPARE(logger.countLines(QStringLiteral("share: line ")), 0);
        QCOMPARE(logger.terminate(), 0);
    }

    // The logger program shares its line: its meters keep their samples
    // with values, the scan goes through the share, the files go at the end.
    void loggerSharesItsLine()
    {
        MeterProcess meter({QStringLiteral("--fixed"), QStringLiteral("--slaves"), QStringLiteral("1,2,3")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QTemporaryDir dir;
        const QString run = dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString config = dir.filePath(QStringLiteral("line1.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[line]\ndevice = %1\n[meter a]\nslave = 1\ndatabase = a.db\n[meter b]\nslave = 2\n"
                               "database = b.db\n[meter c]\nslave = 3\ndatabase = c.db\n[share]\nlisten = 0\n")
                    .arg(meter.linkPath())
                    .toUtf8());
        f.close();
        HeadlessProcess logger;
        logger.setProgram(binDir() + QStringLiteral("/vx7310-logger"));
        logger.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), run);
        logger.start({QStringLiteral("--config"), config});
        QVERIFY(logger.waitForLine(QStringLiteral("share: line line1 on %1/vx7310/line1.modbus").arg(run)));
        QVERIFY(logger.waitForLine(QStringLiteral("share: the line has ")));
        QVERIFY(logger.waitForLine(QStringLiteral("share: Modbus TCP on 127.0.0.1:")));
        QVERIFY(HeadlessProcess::waitForSamples(dir.filePath(QStringLiteral("c.db")), 2));

        QProcess scan;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        scan.setProcessEnvironment(env);
        scan.start(binDir() + QStringLiteral("/vx7310-logger"),
                   {QStringLiteral("--scan"), QStringLiteral("--device"), meter.linkPath(), QStringLiteral("--slaves"),
                    QStringLiteral("1-5")});
        QVERIFY(scan.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(scan.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(scan.readAllStandardError());
        QCOMPARE(scan.exitCode(), 0);
        QVERIFY2(err.contains(QStringLiteral("scanning through its share")), qPrintable(err));
        for (int slave = 1; slave <= 3; ++slave)
            QVERIFY2(out.contains(QStringLiteral("slave %1: answers at 9600 none, model 7310").arg(slave)),
                     qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("scan: 3 meters answer (5 addresses at 9600 none")), qPrintable(out));

        // Every meter kept a sample with values each second meanwhile.
        const QString a = dir.filePath(QStringLiteral("a.db"));
        const int before = HeadlessProcess::lastId(a);
        QVERIFY(HeadlessProcess::waitForSamples(a, before + 2));
        for (const QVariantList& row : HeadlessProcess::samples(a))
            QVERIFY(!row.value(3).isNull() || row.value(0).toInt() <= 1);

        // A client connected as the logger stops finds its connection closed.
        RawClient connected(run + QStringLiteral("/vx7310/line1.modbus"));
        QVERIFY(connected.connected());
        connected.request(1, readPdu(4, 0, 2));
        const std::optional<mbap::Frame> answer = connected.answer();
        QVERIFY(answer);
        QCOMPARE(exceptionOf(*answer), 0);
        QCOMPARE(logger.terminate(), 0);
        QTRY_VERIFY(connected.closed());
        QVERIFY(!QFile::exists(run + QStringLiteral("/vx7310/line1.modbus")));
        QVERIFY(!QFile::exists(run + QStringLiteral("/vx7310/line1.json")));
    }
};

QTEST_GUILESS_MAIN(TestShare)
#include "test_share.moc"
