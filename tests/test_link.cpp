// SPDX-License-Identifier: MIT
// The serial link: its pure rules, and LibmodbusLink against the simulated meter on
// a pseudo-terminal; the line's timing against a slave that notes when requests come.
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <limits>
#include <modbus.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "core/language.h"
#include "core/status_board.h"
#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "link/rtu_frame.h"
#include "tools/meter/meter_fixed_values.h"

namespace {
// Microseconds on the monotonic clock: a single value means nothing by itself, but the difference
// of two is a true duration even when the system time is changed meanwhile.
long long steadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A slave of the test's own on a pseudo-terminal that notes, on the steady
// clock, when each request began to arrive and when its answer went out
// (taken before the write, so never later than the master saw the answer).
// It answers every request of functions 1 to 4 and 6 at any address.
class TimedSlave {
public:
    // The silence before request i is log[i].arrivedUs minus log[i - 1].answeredUs. Because
    // answeredUs is taken a little early, that difference can come out too long but not too short,
    // so a master that keeps its delay does not fail by the slave's own slowness.
    struct Request {
        long long arrivedUs = 0;
        long long answeredUs = 0;
    };

    // When no pseudo-terminal can be had, path_ stays empty and no thread starts. A constructor
    // cannot fail a test by itself, so the test has to check path() before it opens the line.
    TimedSlave()
    {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        // Raw mode before the first byte: a terminal in its default mode would echo, translate
        // line ends and act on control characters, which would spoil binary frames.
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        path_ = QString::fromLocal8Bit(name);
        // Started last, since serve() reads master_ at once.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag, then the join, then the closes. serve() looks at the flag at
    // least after each poll of 20 ms, so the join is short; closing first would leave the thread
    // polling a descriptor that is closed or already given to something else.
    ~TimedSlave()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    // The object owns two descriptors and a thread that holds its address, so a copy would close
    // them twice and leave the thread with the wrong object.
    TimedSlave(const TimedSlave&) = delete;
    TimedSlave& operator=(const TimedSlave&) = delete;

    QString path() const { return path_; }
    std::vector<Request> requests() const
    {
        // The log is copied under the lock, so the caller gets a snapshot that the serving thread
        // can no longer change.
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    // Gathers bytes until a whole request is there, notes its times, and writes an answer of the
    // right form with zeros as its data. It relies on a master that sends its next request after
    // the answer to the last one, since the buffer is emptied as a whole.
    void serve()
    {
        std::vector<uint8_t> in;
        long long arrivedUs = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The 20 ms limit bounds how long a set stop_ goes unseen while the line is quiet.
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            // Stamped with the first piece of a request and left alone for later pieces: a request
            // read as 3 and then 5 bytes counts as arrived at the 3.
            if (in.empty())
                arrivedUs = steadyUs();
            uint8_t chunk[64];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            in.insert(in.end(), chunk, chunk + n);
            // A request of functions 1 to 4 and 6 is eight bytes long: slave, function, two of
            // address, two of count or value, and two of CRC.
            if (in.size() < 8)
                continue;
            std::vector<uint8_t> answer{in[0], in[1]};
            // High byte first, as Modbus sends its 16-bit fields. For function 6 these bytes are
            // the value written, and count goes unused.
            const int count = (in[4] << 8) | in[5];
            // A write is answered by repeating its first six bytes. A read gets slave, function,
            // byte count and data: sixteen registers make 3 + 32 = 35 bytes, two coils make 3 + (2
            // + 7) / 8 = 4. The resize keeps the first two bytes and sets the rest to zero.
            if (in[1] == MODBUS_FC_WRITE_SINGLE_REGISTER)
                answer.assign(in.begin(), in.begin() + 6);
            else
                answer.resize(3 + size_t(in[1] <= 2 ? (count + 7) / 8 : 2 * count), 0);
            if (in[1] != MODBUS_FC_WRITE_SINGLE_REGISTER)
                answer[2] = uint8_t(answer.size() - 3);
            // Taken when the answer is complete, as it covers every byte before it; RTU sends it
            // low byte first, unlike the other 16-bit fields.
            const uint16_t crc = modbusCrc(answer.data(), int(answer.size()));
            answer.push_back(uint8_t(crc & 0xFF));
            answer.push_back(uint8_t(crc >> 8));
            in.clear();
            const long long answeredUs = steadyUs();
            {
                // Logged before the write: once the master has its last answer, the entry for it
                // is already there, and a test may call requests() without waiting. The lock is
                // released before the write, so a slow write does not hold up a reader.
                std::lock_guard lock(mutex_);
                log_.push_back({arrivedUs, answeredUs});
            }
            if (::write(master_, answer.data(), answer.size()) != ssize_t(answer.size()))
                return;
        }
    }

    int master_ = -1;
    int slave_ = -1; // kept open: the master sees no hang-up while the line is closed
    QString path_;
    // Set by the destructor's thread and read by the serving one, hence atomic.
    std::atomic<bool> stop_ = false;
    // Mutable so that requests() can lock it although it is const.
    mutable std::mutex mutex_;
    std::vector<Request> log_;
    std::thread thread_;
};
// What checkRtuAnswer made of an answer: "ok:" and the points (the bits of
// functions 1 and 2, the first register of 3 and 4, the count of a write), or
// the failure in a few words.
QString answerOutcome(const RtuAnswer& a, int function, int count)
{
    if (a.rc >= 0) {
        // A right answer gives as many points as were asked, or 1 for a write. Another number
        // becomes a text that no row expects, so the comparison fails and shows it.
        if (a.rc != (function == 6 ? 1 : count))
            return QStringLiteral("ok, but %1 points").arg(a.rc);
        // The loop runs for functions 1 and 2 alone. Bits come lowest first within a byte: data 02
        // for two coils reads "01".
        QString points;
        for (int i = 0; function <= 2 && i < count; ++i)
            points += QLatin1Char(a.bits[i] ? '1' : '0');
        return QStringLiteral("ok:") + (function <= 2 ? points : QString::number(function == 6 ? a.rc : a.regs[0]));
    }
    if (a.error == kWrongFunction)
        return QStringLiteral("wrong function");
    if (a.error == kWrongSlave)
        return QStringLiteral("slave %1").arg(a.answeredBy);
    // libmodbus numbers exceptions as MODBUS_ENOBASE plus their code and puts its own errors,
    // EMBBADCRC first, right after code 11. The upper bound keeps those out of the exceptions.
    if (a.error > MODBUS_ENOBASE && a.error <= MODBUS_ENOBASE + 11)
        return QStringLiteral("exception %1").arg(a.error - MODBUS_ENOBASE);
    if (a.error == EMBBADEXC)
        return QStringLiteral("bad exception");
    if (a.error == EMBBADDATA)
        return QStringLiteral("bad form");
    if (a.error == EMBBADCRC)
        return QStringLiteral("bad CRC");
    return QStringLiteral("error %1").arg(a.error);
}
} // namespace

// Qt Test calls each private slot as a test, with init() before every one and before every data
// row; a slot ending in _data supplies the rows of its namesake. The first tests check pure
// functions for texts, timeouts and frames. The later ones run LibmodbusLink against a meter in a
// process of its own, and check three things against each other: what a call returns, what the
// status board says, and what the meter logged as received.
class TestLink : public QObject {
    Q_OBJECT

    // Opens port 1 mapped to the meter's link.
    static bool openOn(LibmodbusLink& link, const MeterProcess& meter)
    {
        // The device is looked up when the port opens, so the mapping has to be set before that
        // call but may come after the link is constructed.
        appOptions().ports[1] = meter.linkPath();
        return link.OpenPort_Modbus(1, 1, 0) == 0;
    }

private slots:
    void init()
    {
        // Options and board are shared by the whole program. Without this, a port mapping or a
        // status text left by one test would reach the next.
        appOptions() = AppOptions{};
        testBoard().resetForTest();
    }

    void floatsTravelHighWordFirstBitForBit_data()
    {
        // The rows carry bit patterns and not floats, because passing a signalling NaN about as a
        // float may turn it into a quiet one.
        QTest::addColumn<uint32_t>("bits");
        QTest::newRow("220.5") << 0x435C8000u;
        QTest::newRow("-0") << 0x80000000u;
        QTest::newRow("NaN payload") << 0x7FC01234u;
        QTest::newRow("signalling NaN") << 0x7F800001u;
        QTest::newRow("-inf") << 0xFF800000u;
        QTest::newRow("denormal") << 0x00000001u;
    }
    void floatsTravelHighWordFirstBitForBit()
    {
        QFETCH(uint32_t, bits);
        float f = 0;
        // memcpy moves the bits without converting the number. 220.5 is 0x435C8000, so the high
        // word must come out as 0x435C and the low one as 0x8000.
        std::memcpy(&f, &bits, 4);
        uint16_t high = 0, low = 0;
        encodeFloat(f, high, low);
        QCOMPARE(high, static_cast<uint16_t>(bits >> 16));
        QCOMPARE(low, static_cast<uint16_t>(bits & 0xFFFF));
        const float back = decodeFloat(high, low);
        // Compared as bytes: by value a NaN differs from itself, and -0 equals 0, so == would fail
        // on the one and miss a lost sign on the other.
        QCOMPARE(std::memcmp(&back, &bits, 4), 0);
    }

    void portMapAndSettings()
    {
        // An unmapped port n stands for /dev/ttyUSB(n-1), so port 20 gives ttyUSB19. A mapping
        // wins over that: port 3 would otherwise be ttyUSB2. Ports below 1 have no device, and
        // unknown codes give 0 or '\0', which the caller has to treat as a refusal.
        QMap<int, QString> map{{3, QStringLiteral("/dev/serial/by-id/usb-x")}};
        QCOMPARE(deviceForPortNumber(1, map), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(deviceForPortNumber(3, map), QStringLiteral("/dev/serial/by-id/usb-x"));
        QCOMPARE(deviceForPortNumber(20, map), QStringLiteral("/dev/ttyUSB19"));
        QVERIFY(deviceForPortNumber(0, map).isEmpty());
        QVERIFY(deviceForPortNumber(-4, map).isEmpty());
        QCOMPARE(baudForCode(0), 4800);
        QCOMPARE(baudForCode(2), 19200);
        QCOMPARE(baudForCode(3), 0);
        QCOMPARE(parityForCode(1), 'O');
        QCOMPARE(parityForCode(2), 'E');
        QCOMPARE(parityForCode(-1), '\0');
    }

    void timeoutsCoverTheLongestAnswerAndTheMeterDelay_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::newRow("4800 even") << 4800 << 'E';
        QTest::newRow("9600 none") << 9600 << 'N';
        QTest::newRow("19200 odd") << 19200 << 'O';
    }
    void timeoutsCoverTheLongestAnswerAndTheMeterDelay()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        const LinkTimeouts t = timeoutsFor(baud, parity);
        // A character is a start bit, eight data bits and a stop bit, with one more for parity. At
        // 9600 without parity it takes about 1042 us, so 45 of them and the 60 ms make about 106.9
        // ms, and the timeout has to lie between that and 206.9 ms.
        const double charUs = (parity == 'N' ? 10.0 : 11.0) * 1e6 / baud;
        // request (8) + answer of sixteen registers (37) + 60 ms delay
        QVERIFY(t.responseUs > 45 * charUs + 60000);
        QVERIFY(t.responseUs < 45 * charUs + 60000 + 100000); // but not much more
        // A silence of 3.5 characters marks the end of an RTU frame. A shorter limit between bytes
        // could give up on a frame that is still coming.
        QVERIFY(t.byteUs > 3.5 * charUs);
        // slower lines wait longer
        QVERIFY(timeoutsFor(4800, 'E').responseUs > timeoutsFor(19200, 'N').responseUs);
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("condition");
        // What the number means depends on the condition: an errno for OpenFailed, the bare
        // exception code for Exception, and a libmodbus or link error for BadAnswer.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed") << int(LinkCondition::Closed) << 0 << QStringLiteral("端口已关闭");
        QTest::newRow("not found") << int(LinkCondition::OpenFailed) << ENOENT
                                   << QStringLiteral("端口1(/dev/ttyUSB0)未打开：设备不存在");
        QTest::newRow("permission") << int(LinkCondition::OpenFailed) << EACCES
                                    << QStringLiteral("端口1(/dev/ttyUSB0)未打开：权限不足，请将用户加入 dialout 组");
        QTest::newRow("busy") << int(LinkCondition::OpenFailed) << EBUSY
                              << QStringLiteral("端口1(/dev/ttyUSB0)未打开：设备忙");
        QTest::newRow("answering") << int(LinkCondition::Answering) << 0 << QStringLiteral("通讯正常（累计失败3次）");
        QTest::newRow("no answer") << int(LinkCondition::NoAnswer) << 0 << QStringLiteral("从站1无应答，失败3次");
        QTest::newRow("lost") << int(LinkCondition::Lost) << 0
                              << QStringLiteral("端口1(/dev/ttyUSB0)已断开，等待重新接入，失败3次");
        QTest::newRow("exception 2") << int(LinkCondition::Exception) << 2
                                     << QStringLiteral("从站1应答异常(代码2：非法数据地址)，失败3次");
        QTest::newRow("exception 7, no meaning")
            << int(LinkCondition::Exception) << 7 << QStringLiteral("从站1应答异常(代码7)，失败3次");
        QTest::newRow("bad CRC") << int(LinkCondition::BadAnswer) << int(EMBBADCRC)
                                 << QStringLiteral("从站1应答有误(校验错)，失败3次");
        QTest::newRow("wrong function") << int(LinkCondition::BadAnswer) << kWrongFunction
                                        << QStringLiteral("从站1应答有误(功能码不符)，失败3次");
        QTest::newRow("wrong form") << int(LinkCondition::BadAnswer) << int(EMBBADDATA)
                                    << QStringLiteral("从站1应答有误(格式不符)，失败3次");
    }
    void statusTexts()
    {
        QFETCH(int, condition);
        QFETCH(int, error);
        QFETCH(QString, text);
        // The same port, device, slave and three failures go into every row, so what differs
        // between the expected texts comes from the condition and the error alone. The holder's
        // fields stay at their defaults, unlike in shareStatusTexts.
        LinkStatus s;
        s.condition = static_cast<LinkCondition>(condition);
        s.port = 1;
        s.device = QStringLiteral("/dev/ttyUSB0");
        s.slave = 1;
        s.errorCode = error;
        s.failures = 3;
        QCOMPARE(linkStatusText(s), text);
    }

    // Through the share of our logger: the status names the logger and its
    // line; the meter's own conditions read as on a line of the window's own.
    void shareStatusTexts_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<int>("error");
        // Here the failures vary by row, since with 0 the texts for an opened and an answering
        // line leave the count out.
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("text");
        const QString via = QStringLiteral("端口1经记录程序访问（进程 4321 vx7310-logger，line1）");
        QTest::newRow("opened") << int(LinkCondition::Opened) << 0 << 0 << via;
        QTest::newRow("answering") << int(LinkCondition::Answering) << 0 << 0 << via;
        QTest::newRow("answering after failures")
            << int(LinkCondition::Answering) << 0 << 2 << via + QStringLiteral("，累计失败2次");
        // Exception 11 is a gateway's report that the device behind it did not respond. It is
        // therefore worded as a silent slave, and not as an exception with a code as in the row
        // after it.
        QTest::newRow("meter silent behind the share")
            << int(LinkCondition::Exception) << 11 << 2 << QStringLiteral("从站2无应答(网关报告)，失败2次");
        QTest::newRow("write refused") << int(LinkCondition::Exception) << 2 << 1
                                       << QStringLiteral("从站2应答异常(代码2：非法数据地址)，失败1次");
        QTest::newRow("logger ended")
            << int(LinkCondition::Lost) << 0 << 3
            << QStringLiteral("端口1经记录程序访问的线路已断开（记录程序已结束），按“打开”直接使用端口，失败3次");
        QTest::newRow("share closed, logger alive")
            << int(LinkCondition::Lost) << int(ECONNRESET) << 3
            << QStringLiteral("端口1经记录程序访问的线路已断开（记录程序断开了共享），请重新打开，失败3次");
    }
    void shareStatusTexts()
    {
        QFETCH(int, condition);
        QFETCH(int, error);
        QFETCH(int, failures);
        QFETCH(QString, text);
        LinkStatus s;
        s.condition = static_cast<LinkCondition>(condition);
        s.port = 1;
        s.device = QStringLiteral("/dev/ttyUSB0");
        s.slave = 2;
        s.errorCode = error;
        s.failures = failures;
        // These three fields tell linkStatusText that the port is reached through a logger. The
        // device is set too, yet no expected text shows it.
        s.holderPid = 4321;
        s.holderName = QStringLiteral("vx7310-logger");
        s.shareLine = QStringLiteral("line1");
        QCOMPARE(linkStatusText(s), text);
    }

    // The cause of a failed request as the line's journal and the scan say it.
    void failureTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("timeout") << ETIMEDOUT << "no answer";
        QTest::newRow("wrong function") << kWrongFunction << "wrong function in answer";
        QTest::newRow("another slave") << kWrongSlave << "an answer came from slave 6";
        QTest::newRow("bad CRC") << int(EMBBADCRC) << "garbled answers";
        QTest::newRow("wrong form") << int(EMBBADDATA) << "answers of the wrong form";
        // Indexed by the exception code, with entry 0 as a filler. A null at 7 and 9 means the
        // code is expected alone, without words after it.
        const char* const meanings[] = {nullptr,
                                        "illegal function",
                                        "illegal data address",
                                        "illegal data value",
                                        "server device failure",
                                        "acknowledge",
                                        "server device busy",
                                        nullptr,
                                        "memory parity error",
                                        nullptr,
                                        "gateway path unavailable",
                                        "gateway target device failed to respond"};
        // The error is MODBUS_ENOBASE + code here, whereas a LinkStatus holds the bare code:
        // exception 2 is MODBUS_ENOBASE + 2 in this table and 2 in statusTexts.
        for (int code = 1; code <= 11; ++code)
            QTest::addRow("exception %d", code)
                << int(MODBUS_ENOBASE + code)
                << (meanings[code] ? QStringLiteral("exception %1: %2").arg(code).arg(QLatin1String(meanings[code]))
                                   : QStringLiteral("exception %1").arg(code));
    }
    // The logger's words (its English).
    void failureTexts()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        // The language is shared by the program and is put back before the comparison, because a
        // failing QCOMPARE returns at once and would leave the later tests in English.
        const Language before = currentLanguage();
        useLanguage(Language::English, {QStringLiteral("logger")});
        // The 6 is the slave that answered; it appears in the text for kWrongSlave alone.
        const QString said = linkFailureText(error, 6);
        useLanguage(before, {QStringLiteral("logger"), QStringLiteral("window")});
        QCOMPARE(said, text);
    }

    // An answer frame as the receiver hands it over, checked against the
    // request: `frame` in hex without its CRC; `received` the length the
    // receiver gives (-1: the whole frame with its CRC; 0: a frame of another
    // address, whose CRC is checked here); `crc` whether the CRC is right.
    void answerFrames_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<QString>("outcome"); // ok:FIRST-POINT, or the failure
        // Right answers, each function.
        QTest::newRow("fc4 two registers") << 4 << 2 << "01 04 04 43 5C 80 00" << -1 << true << "ok:17244";
        QTest::newRow("fc3 one register") << 3 << 1 << "01 03 02 1C 8E" << -1 << true << "ok:7310";
        // Ten inputs fill two bytes, lowest bit first: 01 sets the first and 02 sets the second
        // bit of the next byte, which is the tenth input.
        QTest::newRow("fc2 ten inputs") << 2 << 10 << "01 02 02 01 02" << -1 << true << "ok:1000000001";
        QTest::newRow("fc1 two coils") << 1 << 2 << "01 01 01 02" << -1 << true << "ok:01";
        QTest::newRow("fc6 echo") << 6 << 1 << "01 06 00 01 10 E1" << -1 << true << "ok:1";
        // Another function: wrong, whatever its form.
        QTest::newRow("fc3 answer to fc4") << 4 << 1 << "01 03 02 1C 8E" << -1 << true << "wrong function";
        QTest::newRow("fc4 answer to fc3") << 3 << 1 << "01 04 02 1C 8E" << -1 << true << "wrong function";
        QTest::newRow("fc2 answer to fc1") << 1 << 2 << "01 02 01 02" << -1 << true << "wrong function";
        // An exception repeats the function with its top bit set. 83 therefore belongs to function
        // 3, while a request of function 4 could be refused by 84 alone.
        QTest::newRow("exception of fc3 to fc4") << 4 << 1 << "01 83 02" << -1 << true << "wrong function";
        // Exceptions: the code, in range.
        QTest::newRow("exception 2") << 4 << 16 << "01 84 02" << -1 << true << "exception 2";
        QTest::newRow("exception 11") << 3 << 1 << "01 83 0B" << -1 << true << "exception 11";
        QTest::newRow("exception 0") << 4 << 1 << "01 84 00" << -1 << true << "bad exception";
        QTest::newRow("exception 12") << 4 << 1 << "01 84 0C" << -1 << true << "bad exception";
        QTest::newRow("exception, a byte too many") << 4 << 1 << "01 84 02 00" << -1 << true << "bad exception";
        // The form.
        QTest::newRow("byte count short") << 4 << 2 << "01 04 02 43 5C 80 00" << -1 << true << "bad form";
        // The CRC is right and the byte count fits the one register asked for, but three data
        // bytes follow a count of 2. The length has to be checked as well.
        QTest::newRow("frame longer than its count") << 3 << 1 << "01 03 02 1C 8E 00" << -1 << true << "bad form";
        QTest::newRow("fewer registers than asked") << 4 << 2 << "01 04 02 43 5C" << -1 << true << "bad form";
        QTest::newRow("fc6 echo of another value") << 6 << 1 << "01 06 00 01 10 E2" << -1 << true << "bad form";
        QTest::newRow("fc6 echo of another address") << 6 << 1 << "01 06 00 02 10 E1" << -1 << true << "bad form";
        // Four bytes in all: the two shown and the CRC appended to them.
        QTest::newRow("short frame") << 3 << 1 << "01 03" << 4 << true << "bad form";
        QTest::newRow("more than 16 points asked") << 3 << 17 << "01 03 02 1C 8E" << -1 << true << "bad form";
        // Another address: stray with a right CRC, garbage with a wrong one.
        QTest::newRow("another slave") << 3 << 1 << "06 03 02 1C 8E" << 0 << true << "slave 6";
        QTest::newRow("another slave, bad CRC") << 3 << 1 << "06 03 02 1C 8E" << 0 << false << "bad CRC";
    }
    void answerFrames()
    {
        QFETCH(int, function);
        QFETCH(int, count);
        QFETCH(QString, frame);
        QFETCH(int, received);
        QFETCH(bool, crc);
        QFETCH(QString, outcome);
        QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        const uint16_t sum = modbusCrc(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
        // Low byte first, as on the wire. For a wrong CRC the high byte is XORed with 0x55, which
        // changes it whatever it was, so such a frame can never match by chance.
        bytes.append(char(sum & 0xFF)).append(char((sum >> 8) ^ (crc ? 0 : 0x55)));
        bytes.append(256, '\0'); // the receiver's buffer beyond the frame
        RtuRequest r;
        r.function = function;
        r.count = count;
        // Address 1 and value 4321 (10 E1 in hex) are what an echo of function 6 must repeat; the
        // two rows with 00 02 and 10 E2 each break one of them.
        r.address = 1;
        r.value = 4321;
        // The 256 bytes of padding are taken off again: a frame of 5 bytes has a length of 7 with
        // its CRC.
        const int length = received < 0 ? int(bytes.size()) - 256 : received;
        const RtuAnswer a = checkRtuAnswer(r, reinterpret_cast<const uint8_t*>(bytes.constData()), length);
        QCOMPARE(answerOutcome(a, function, count), outcome);
    }

    void longDeviceNamesAreShortenedAtTheFront()
    {
        const QString id = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // The end is kept because that is where the names of two similar adapters differ, in the
        // serial number and the port.
        const QString shortened = shortDevice(id);
        QCOMPARE(shortened.size(), 28);
        QVERIFY(shortened.endsWith(QStringLiteral("A50285BI-if00-port0")));
        QCOMPARE(shortDevice(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    }

    void openFailsOnAMissingDevice()
    {
        QTemporaryDir dir;
        // A name inside a fresh temporary directory is sure not to exist, whatever devices the
        // machine has.
        appOptions().ports[2] = dir.filePath(QStringLiteral("nothing"));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QCOMPARE(link.OpenPort_Modbus(2, 1, 0), -ENOENT);
        QVERIFY(testBoard().linkText().endsWith(QStringLiteral("未打开：设备不存在")));
        QCOMPARE(testBoard().linkLevel(), StatusBoard::Level::Error);
        // With no port open, a block read must leave the caller's buffer as it was, a bit reads 0,
        // and a write reports that it was not made.
        float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        link.Get_3X_DR8(2, 1, 1, buf);
        QCOMPARE(buf[7], 8.0f);
        QCOMPARE(link.Get_0X_Bit1(2, 1, 1), 0);
        QCOMPARE(link.Set_4X_D1(2, 1, 2, 100), ModbusLink::kNotWritten);
        QCOMPARE(link.OpenPort_Modbus(1, 7, 0), -EINVAL); // no such baud code
    }

    void writesAndBlockReads()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 5000), 0);
        // outside the meter's limits: refused with exception 3, reported -8888
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 12001), ModbusLink::kNotWritten);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("应答异常(代码3：非法数据值)")));
        // cannot be held in 16 bits: not sent at all
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 70000), ModbusLink::kNotWritten);
        QCOMPARE(link.Set_4X_D1(1, 1, 15, -5), ModbusLink::kNotWritten); // sent as 65531, refused
        int32_t regs[8] = {};
        // The block starts at register 1, so regs[1] is register 2, written above: it shows 5000
        // and neither of the refused values.
        QCOMPARE(link.Get_4X_D8(1, 1, 1, regs), 0);
        QCOMPARE(regs[1], 5000);
        QCOMPARE(regs[6], 1);
        // Five writes and reads were tried after the first one, if the two refused before or by
        // the meter are counted, but the log holds four lines in total: 70000 is missing from it,
        // which proves that it never left the link.
        QVERIFY(meter.waitForLogLines(4));
        const QStringList log = meter.logLines();
        QCOMPARE(log.mid(0, 4), (QStringList{QStringLiteral("6 2 1 ok 5000"), QStringLiteral("6 2 1 ex3 12001"),
                                             QStringLiteral("6 15 1 ex3 65531"), QStringLiteral("3 1 8 ok")}));
    }

    // A batch: its requests in turn, answered once, later, in the caller's
    // event loop, each as its operation would answer and each accounted.
    void aBatchIsAnsweredOnceAsItsOperationsWouldBe()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        using Op = LinkRequest::Op;
        // The batch names port 1 and slave 1 once for its six operations. In the two writes the
        // fields after the address are the value and the flag for one repeat.
        LinkBatch batch{1,
                        1,
                        {{Op::Floats8, 1},
                         {Op::InputRegister, 0},             // no such register: not sent
                         {Op::WriteHolding, 2, 12001, true}, // refused, sent once more
                         {Op::WriteHolding, 2, 5000, true},
                         {Op::Holdings8, 1},
                         {Op::HoldingRegister, 1021}}};
        QObject receiver;
        std::vector<LinkAnswer> got;
        int calls = 0;
        bool overtaken = true;
        link.submit(batch, &receiver, [&](const std::vector<LinkAnswer>& answers, bool o) {
            got = answers;
            overtaken = o;
            ++calls;
        });
        // Nothing is delivered from inside submit(). The callback needs the event loop, which
        // first runs in the QTRY below, so a caller can finish its own work before the answer
        // comes.
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!overtaken);
        QCOMPARE(int(got.size()), 6);
        QCOMPARE(got[0].result, 0);
        QCOMPARE(got[0].floats[0], kMeterFixedFloats[0]);
        QCOMPARE(got[0].floats[7], kMeterFixedFloats[7]);
        QCOMPARE(got[1].result, 0);
        QCOMPARE(got[2].result, ModbusLink::kNotWritten);
        // Each answer keeps the condition of its own operation: this one still says Exception
        // although later requests have succeeded.
        QCOMPARE(got[2].condition, LinkCondition::Exception);
        QCOMPARE(got[3].result, 0);
        QCOMPARE(got[4].result, 0);
        QCOMPARE(got[4].registers[1], 5000);
        QCOMPARE(got[5].result, 1);
        QCOMPARE(got[5].condition, LinkCondition::Answering);
        // Six requests for six operations is a coincidence: register 0 was not sent and the
        // refused write went out twice. Both of its tries count as failures, hence 2.
        QCOMPARE(link.status().requests, 6);
        QCOMPARE(link.status().failures, 2);
        QVERIFY(meter.waitForLogLines(6));
        QCOMPARE(meter.logLines(), (QStringList{QStringLiteral("4 1 16 ok"), QStringLiteral("6 2 1 ex3 12001"),
                                                QStringLiteral("6 2 1 ex3 12001"), QStringLiteral("6 2 1 ok 5000"),
                                                QStringLiteral("3 1 8 ok"), QStringLiteral("3 1021 1 ok")}));

        // A receiver gone before the answer: the batch is made and accounted,
        // nothing is delivered.
        auto gone = std::make_unique<QObject>();
        // Slave 300 lies outside 1 to 247, so its text on the board is the sign that the batch has
        // been dealt with. Waiting for that text first gives meaning to the check that calls is
        // still 1.
        link.submit({1, 300, {{Op::InputRegister, 201}}}, gone.get(),
                    [&](const std::vector<LinkAnswer>&, bool) { ++calls; });
        gone.reset();
        QTRY_COMPARE(testBoard().linkText(), QStringLiteral("模块地址300无效(1～247)"));
        QCOMPARE(calls, 1);
    }

    void oneLineAtATimeAndNoRequestToAnImpossibleSlave()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        QCOMPARE(link.Get_3X_D1(1, 300, 201), 0); // no such slave address: nothing sent
        QCOMPARE(testBoard().linkText(), QStringLiteral("模块地址300无效(1～247)"));
        // Opening port 2 closes the line of port 1.
        appOptions().ports[2] = meter.linkPath();
        QCOMPARE(link.OpenPort_Modbus(2, 1, 0), 0);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310); // port 1: last value, nothing sent
        QCOMPARE(link.ClosePort_Modbus(1), -1);    // not the open port: left open
        QCOMPARE(link.Get_4X_D1(2, 1, 1021), 1);
        // The log is the proof for the calls above: of four reads, the one to slave 300 and the
        // one on the closed port 1 left no trace at the meter.
        QCOMPARE(meter.logLines(), (QStringList{QStringLiteral("4 201 1 ok"), QStringLiteral("3 1021 1 ok")}));
    }

    void failedReadsKeepTheLastGoodValues()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("input 1 on")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_1X_Bit1(1, 1, 1), 1);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        // From here the meter receives requests but does not answer, so what the reads return
        // comes from the values kept by the link.
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        QCOMPARE(link.Get_1X_Bit1(1, 1, 1), 1);
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        QCOMPARE(link.Get_0X_Bit1(1, 1, 1), 0); // never read: 0, not an alarm
        int32_t regs[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        // A block read reports its failure by -1 and leaves the caller's array alone, whereas the
        // single reads have no such sign and fall back on the last good value.
        QCOMPARE(link.Get_4X_D8(1, 1, 1, regs), -1);
        QCOMPARE(regs[0], 9);
        QCOMPARE(link.Set_4X_D1(1, 1, 2, 100), ModbusLink::kNotWritten);
        // Three single reads, one block read and one write were made in the silence, and each
        // counts once.
        QCOMPARE(link.status().failures, 5);
        // a point of the meter that does not exist answers exception 2
        QVERIFY(meter.command(QStringLiteral("normal")));
        QCOMPARE(link.Get_4X_D1(1, 1, 500), 0);
        QVERIFY(testBoard().linkText().contains(QStringLiteral("代码2")));
    }

    void theEventLoopRunsWhileTheMeterIsSilent()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        bool ran = false;
        // No event loop runs in this test itself, so the timer can fire only if the blocking read
        // handles events while it waits.
        QTimer::singleShot(0, this, [&] { ran = true; });
        float buf[8] = {};
        link.Get_3X_DR8(1, 1, 1, buf);
        QVERIFY(ran); // handled while the call waited for its timeout
    }

    // Told to quit while a call waits (the window closing on a silent meter):
    // that call and the cycle's next ones still wait for their timeouts, and
    // sleep meanwhile instead of spinning on an event loop that returns at once.
    void aQuitDuringAWaitIsWaitedOutAsleep()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("silent 1")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        // Counts the processor time of the calling thread alone. Waiting asleep adds almost
        // nothing to it, while a spinning loop would add about as much as the wall clock shows.
        const auto threadCpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        QElapsedTimer wall;
        double cpuAtQuit = 0;
        qint64 wallAtQuit = 0;
        double cpuAfterQuit = -1;
        qint64 wallAfterQuit = 0;
        float first = 0;
        int32_t second = -1;
        // The calls have to be made inside exec() for the exit to matter. The inner timer fires 20
        // ms into the first read and asks the loop to quit; the second read then starts when the
        // quit has already been given.
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(20, this, [&] {
                cpuAtQuit = threadCpuMs();
                wallAtQuit = wall.elapsed();
                QCoreApplication::exit(0);
            });
            wall.start();
            float buf[8] = {};
            first = link.Get_3X_DR8(1, 1, 1, buf);
            second = link.Get_3X_D1(1, 1, 201);
            cpuAfterQuit = threadCpuMs() - cpuAtQuit;
            wallAfterQuit = wall.elapsed() - wallAtQuit;
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(first, -1.0f);
        QCOMPARE(second, 0);
        QCOMPARE(link.status().failures, 2);
        // The second read begins after the quit, so at least one whole timeout must pass from then
        // on; less would mean that a wait was cut short.
        QVERIFY2(wallAfterQuit >= timeoutsFor(9600, 'N').responseUs / 1000, qPrintable(QString::number(wallAfterQuit)));
        // cpuAfterQuit starts at -1, so a value of 0 or more also shows that the timer's function
        // ran to its end.
        QVERIFY2(cpuAfterQuit >= 0 && cpuAfterQuit < 0.25 * double(wallAfterQuit),
                 qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpuAfterQuit).arg(wallAfterQuit)));
    }

    void aCallMadeDuringAWaitGoesOutAfterIt()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("late 1 40"))); // every answer takes a while
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        int inner = -1;
        // Fires while the read below is waiting, so this call is made from within that wait.
        QTimer::singleShot(0, this, [&] { inner = link.Get_3X_D1(1, 1, 201); });
        float buf[8] = {};
        link.Get_3X_DR8(1, 1, 17, buf);
        QCOMPARE(buf[0], 50.0f);
        QTRY_COMPARE(inner, 7310);
        QVERIFY(meter.waitForLogLines(2));
        // The order at the meter is what counts: the sixteen registers from 17 first, then
        // register 201. Two requests on the line at once would spoil both answers.
        QCOMPARE(meter.logLines().mid(0, 2),
                 (QStringList{QStringLiteral("4 17 16 late"), QStringLiteral("4 201 1 late")}));
    }

    // A close made while a request waits is the last word of the link: the
    // answer that comes meanwhile is neither said nor used.
    void aCloseDuringAWaitIsTheLastWord()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("late 1 40"))); // every answer takes a while
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        // The close is carried out by the event loop that runs inside the read below, 40 ms or so
        // before the answer arrives.
        QTimer::singleShot(0, this, [&] { link.ClosePort_Modbus(1); });
        float buf[8] = {};
        QCOMPARE(link.Get_3X_DR8(1, 1, 17, buf), -1.0f);
        QCOMPARE(buf[0], 0.0f);
        QCOMPARE(link.condition(), LinkCondition::Closed);
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        QVERIFY(meter.waitForLogLines(1)); // the request did go out
    }

    void anAnswerThatComesTooLateIsNotTakenForTheNextOne()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        // Later than the timeout: every answer arrives while the link would
        // already be waiting for the next request of the same form.
        QVERIFY(meter.command(QStringLiteral("late 1 250")));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        // Blocks 1 and 17 take turns. Their answers have the same function and length and an RTU
        // frame does not name the address read, so the frame alone cannot tell them apart; a late
        // one taken for the next would show up as a value other than -1.
        for (int i = 0; i < 8; ++i) {
            float buf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            link.Get_3X_DR8(1, 1, i % 2 ? 17 : 1, buf);
            QCOMPARE(buf[0], -1.0f); // failed, untouched: neither block's values
        }
        QCOMPARE(link.status().failures, 8);
    }

    void aMeterDelayUpToSixtyMillisecondsIsWaitedFor()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        QVERIFY(meter.command(QStringLiteral("holding 25 60"))); // the meter's communication delay
        // 60 and 20 ms make 80 ms, still under the 106.9 ms that the timeout exceeds at 9600
        // without parity.
        QVERIFY(meter.command(QStringLiteral("late 1 20")));     // and the pty is not a wire
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        float buf[8] = {};
        for (int i = 0; i < 3; ++i)
            link.Get_3X_DR8(1, 1, 1, buf);
        QCOMPARE(buf[0], 220.5f);
        QCOMPARE(link.status().failures, 0);
    }

    // Before every request the line is silent for its delay after the
    // exchange before it: also within a cycle that the line's owner runs on
    // the line thread, with no hand-off between its requests.
    void eachRequestWaitsForTheLinesSilence_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<int>("delayMs"); // -1: fitted to the line
        QTest::addColumn<bool>("oneCycle");
        QTest::newRow("9600 8N1, one cycle") << 9600 << 'N' << -1 << true;
        QTest::newRow("4800 8E1, one cycle") << 4800 << 'E' << -1 << true;
        QTest::newRow("19200 8N1, 2 ms at least, one cycle") << 19200 << 'N' << -1 << true;
        QTest::newRow("12 ms set, one cycle") << 9600 << 'N' << 12 << true;
        QTest::newRow("9600 8N1, a hand-off per request") << 9600 << 'N' << -1 << false;
    }
    void eachRequestWaitsForTheLinesSilence()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(int, delayMs);
        QFETCH(bool, oneCycle);
        // Declared before the line, as is the promise, so that the line is destroyed first, while
        // the slave's terminal still exists.
        TimedSlave peer;
        QVERIFY(!peer.path().isEmpty());
        std::promise<int> cycle;
        LinkLine line;
        LineTiming timing;
        timing.delayMs = delayMs;
        QCOMPARE(line.open(peer.path(), baud, parity, nullptr, timing), 0);
        // A meter's cycle and the next meter's: blocks, set-up, inputs, coils.
        const int functions[] = {4, 4, 3, 2, 1, 4, 4, 3, 6, 4};
        constexpr int kRequests = int(std::size(functions));
        // The first five requests go to slave 1 and the other five to slave 2, so the silence is
        // also checked where the slave changes. exchangeOnLine is for code that already runs on
        // the line thread; exchange hands each request over to it.
        auto request = [&](int i, bool onLine) {
            const int f = functions[i];
            const int count = f == 4 ? 16 : f == 3 ? 8 : 2;
            const LibmodbusLink::Exchange e =
                onLine ? line.exchangeOnLine(1 + i / 5, f, 0, count, 100) : line.exchange(1 + i / 5, f, 0, count, 100);
            return e.rc >= 0 ? 1 : 0;
        };
        int answered = 0;
        if (oneCycle) {
            line.post([&] {
                int n = 0;
                for (int i = 0; i < kRequests; ++i)
                    n += request(i, true);
                cycle.set_value(n);
            });
            // The promise keeps its value until it is asked for, so it does no harm if the cycle
            // ends before the future is taken.
            std::future<int> done = cycle.get_future();
            // A limit far above what ten exchanges need: a line thread that hangs fails the test
            // and does not block it for good.
            QVERIFY(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
            answered = done.get();
        } else {
            for (int i = 0; i < kRequests; ++i)
                answered += request(i, false);
        }
        QCOMPARE(answered, kRequests);
        const std::vector<TimedSlave::Request> log = peer.requests();
        // Exactly as many as were made: a request sent twice would add an entry and shift the
        // pairs compared below.
        QCOMPARE(int(log.size()), kRequests);
        const long long owedUs = requestDelayUs(baud, parity, timing);
        // Starts at 1, as the first request has no exchange before it. An answer noted at 100000
        // us and a request at 105000 us make a silence of 5000 us, which must reach what
        // requestDelayUs gives for the same line and timing.
        for (size_t i = 1; i < log.size(); ++i) {
            const long long silenceUs = log[i].arrivedUs - log[i - 1].answeredUs;
            QVERIFY2(silenceUs >= owedUs,
                     qPrintable(
                         QStringLiteral("request %1: %2 us of silence, %3 us owed").arg(i).arg(silenceUs).arg(owedUs)));
        }
    }

    void anUnpluggedLineComesBackByItself()
    {
        MeterProcess meter({QStringLiteral("--fixed")});
        QVERIFY2(meter.start(), qPrintable(meter.errorString()));
        LibmodbusLink link(programLinkSetup(testBoard()));
        QVERIFY(openOn(link, meter));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        meter.stop(); // the device disappears
        // The read still returns 7310, the last good value, so the loss shows on the board and not
        // in the number.
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310);
        QVERIFY2(testBoard().linkText().contains(QStringLiteral("已断开")), qPrintable(testBoard().linkText()));
        QVERIFY(meter.start()); // plugged in again under the same name
        // A value other than the 220.5 the meter starts with, so that reading 231.5 proves a fresh
        // answer from the restarted meter.
        QVERIFY(meter.command(QStringLiteral("float 0 231.5")));
        float buf[8] = {};
        // The comma makes every try a new read followed by the comparison. Reopening may take
        // several tries, and no call to open the port is made here.
        QTRY_VERIFY_WITH_TIMEOUT((link.Get_3X_DR8(1, 1, 1, buf), buf[0] == 231.5f), 10000);
        QVERIFY(testBoard().linkText().startsWith(QStringLiteral("通讯正常")));
        link.ClosePort_Modbus(1);
        QCOMPARE(testBoard().linkText(), QStringLiteral("端口已关闭"));
        QCOMPARE(link.Get_3X_D1(1, 1, 201), 7310); // closed: nothing sent, last value
    }
};

// Runs the tests under a QCoreApplication: timers and the event loop work, and no display is
// needed.
QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
