// SPDX-License-Identifier: MIT
#include "link/link_rules.h"

#include "core/language.h"
#include "core/logger_words.h"
#include "link/device_access.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <modbus.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void encodeFloat(float value, uint16_t& high, uint16_t& low)
{
    uint32_t bits = 0;
    // memcpy takes the bit pattern as it is; a cast would convert the number or break the aliasing
    // rules. 1.0f has the bits 0x3F800000, so high becomes 0x3F80 and low 0x0000.
    std::memcpy(&bits, &value, sizeof bits);
    high = static_cast<uint16_t>(bits >> 16);
    low = static_cast<uint16_t>(bits & 0xFFFFu);
}

// The inverse of encodeFloat(): the same two words give back the same bits. Nothing is checked, so
// words that form a NaN or an infinity come out as such.
float decodeFloat(uint16_t high, uint16_t low)
{
    // The high word is widened before the shift because a uint16_t would be promoted to signed
    // int, which overflows for negative floats: 0xBF80 and 0x0000 must give 0xBF800000, which is
    // -1.0f.
    const uint32_t bits = (static_cast<uint32_t>(high) << 16) | low;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Ports count from 1 and ttyUSB devices from 0, so port 1 without a mapping is /dev/ttyUSB0. A
// mapped name wins over that rule, but a port below 1 gives an empty string even if the mapping
// has an entry for it.
QString deviceForPortNumber(int port, const QMap<int, QString>& mapping)
{
    if (port < 1)
        return {};
    const auto it = mapping.constFind(port);
    if (it != mapping.constEnd())
        return *it;
    return QStringLiteral("/dev/ttyUSB%1").arg(port - 1);
}

// 0 means an unknown code. Callers have to test for it, because the timing functions below take a
// baud of 0 as 9600 and would hide the mistake.
int baudForCode(int code)
{
    switch (code) {
    case 0:
        return 4800;
    case 1:
        return 9600;
    case 2:
        return 19200;
    default:
        return 0;
    }
}

// The failure value is the character with code 0, not the digit '0'. The timing functions count a
// parity bit for everything except 'N', this value included.
char parityForCode(int code)
{
    switch (code) {
    case 0:
        return 'N';
    case 1:
        return 'O';
    case 2:
        return 'E';
    default:
        return 0;
    }
}

// The response timeout covers the request, the longest expected answer, the meter's own delay and
// a margin. At 9600 baud without parity a character takes about 1042 µs, so 45 characters take
// about 47 ms and the whole comes to about 157 ms.
LinkTimeouts timeoutsFor(int baud, char parity)
{
    if (baud <= 0)
        baud = 9600;
    // Start bit, eight data bits, parity bit if there is one, stop bit: 10 bits for 'N', 11
    // otherwise. characterUs() repeats this sum, so the two have to be changed together.
    const int bitsPerChar = 1 + 8 + (parity == 'N' ? 0 : 1) + 1;
    const double charUs = bitsPerChar * 1e6 / baud;
    constexpr int kRequestChars = 8;
    // Slave address, function and byte count, then two bytes per register, then the CRC: 37
    // characters for sixteen registers.
    constexpr int kLongestAnswerChars = 3 + 2 * 16 + 2; // sixteen registers
    constexpr int kMeterDelayUs = 60000;
    constexpr int kMarginUs = 50000;      // USB adapter latency and scheduling
    constexpr int kUsbChunkGapUs = 20000; // USB adapters deliver in chunks
    LinkTimeouts t;
    t.responseUs = static_cast<int>((kRequestChars + kLongestAnswerChars) * charUs) + kMeterDelayUs + kMarginUs;
    // The longest gap allowed inside an answer. The chunk gap dominates: at 9600 baud without
    // parity, four characters add only about 4 ms to its 20 ms.
    t.byteUs = static_cast<int>(4 * charUs) + kUsbChunkGapUs;
    return t;
}

double characterUs(int baud, char parity)
{
    if (baud <= 0)
        baud = 9600;
    return (1 + 8 + (parity == 'N' ? 0 : 1) + 1) * 1e6 / baud;
}

// A delay of 0 ms is a real setting and means no silence; only a negative one selects the fitted
// value. That is 3.5 character times, rounded up so that it is never shorter, and at least 2 ms.
// At 9600 baud without parity it is 3646 µs; at 19200 the computed 1823 µs is raised to 2000.
int requestDelayUs(int baud, char parity, const LineTiming& timing)
{
    if (timing.delayMs >= 0)
        return timing.delayMs * 1000;
    return std::max(2000, static_cast<int>(std::ceil(3.5 * characterUs(baud, parity))));
}

bool isTcpDevice(const QString& device)
{
    return device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

std::optional<TcpAddress> parseTcpAddress(const QString& device)
{
    if (!isTcpDevice(device))
        return std::nullopt;
    QString rest = device.mid(6);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    TcpAddress a;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // For "[::1]:502" the bracket closes at index 4, so the three characters from index 1 are
        // the host and ":502" is left for the port.
        a.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = after.mid(1);
            // A colon with nothing after it is refused instead of being read as the default port.
            if (portText.isEmpty())
                return std::nullopt;
        }
        if (!a.host.contains(QLatin1Char(':')))
            return std::nullopt; // brackets are for IPv6 addresses only
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
                return std::nullopt; // an IPv6 address needs brackets
            a.host = rest.left(colon);
            portText = rest.mid(colon + 1);
            if (portText.isEmpty())
                return std::nullopt;
        } else {
            a.host = rest;
        }
    }
    if (a.host.isEmpty())
        return std::nullopt;
    // Refuses what belongs to a longer URL, such as a path or a user name before '@', as well as
    // stray brackets and spaces, which would otherwise end up in the host name.
    for (const QChar c : a.host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
            c == QLatin1Char('@'))
            return std::nullopt;
    if (!portText.isEmpty()) {
        // Five digits are at most 99999, so toInt() below cannot overflow and the range check sees
        // the true number. Leading zeros are fine within that length: "00502" is port 502.
        if (portText.size() > 5)
            return std::nullopt;
        // Checked by hand because toInt() would also take a sign or surrounding spaces.
        for (const QChar c : portText)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        a.port = portText.toInt();
        if (a.port < 1 || a.port > 65535)
            return std::nullopt;
    }
    return a;
}

QString tcpAddressText(const TcpAddress& address)
{
    const QString host =
        address.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address.host) : address.host;
    return QStringLiteral("%1:%2").arg(host).arg(address.port);
}

// Fixed, since the speed behind the gateway is not known here: 60 + 100 + 240 = 400 ms for an
// answer. The serial leg follows from the 45 characters of timeoutsFor(), which take about 94 ms
// at 4800 baud with 10 bits each.
LinkTimeouts tcpTimeouts()
{
    constexpr int kMeterDelayUs = 60000;
    constexpr int kSerialLegUs = 100000; // request and longest answer at 4800 baud behind the gateway
    constexpr int kMarginUs = 240000;    // gateway turnaround, network, scheduling
    LinkTimeouts t;
    t.responseUs = kMeterDelayUs + kSerialLegUs + kMarginUs;
    t.byteUs = 100000;
    return t;
}

// Keeps the end of the name, where devices of one kind differ. The ellipsis counts towards
// maxChars: with 8, "/dev/ttyUSB0" becomes "…ttyUSB0".
QString shortDevice(const QString& device, int maxChars)
{
    if (device.size() <= maxChars)
        return device;
    return QStringLiteral("…") + device.right(maxChars - 1);
}

// Why this process may not open `device`, and what helps: the device's own
// group as the system names it, and whether the user must join it, is in it
// already but not yet in this session, or is in it and the device is closed
// to its group; or the service's device list (DeviceAllow=), which refuses
// with EPERM once the file's permissions have let the open through.
static QString permissionText(int error, const QString& device)
{
    const QString plain = Catalogue::translate("LinkText", "权限不足");
    if (error == EPERM)
        return plain + Catalogue::translate("LinkText", "：设备不在服务允许之列（DeviceAllow=）");
    const DeviceAccess access = deviceAccessOf(device);
    // A device that cannot be looked at: the group Debian gives serial ports.
    if (!access.exists)
        return plain + Catalogue::translate("LinkText", "，请将用户加入 dialout 组");
    // Has to come before the membership tests, whose advice would otherwise be to join the root
    // group.
    if (access.gid == 0)
        return plain + Catalogue::translate("LinkText", "：设备只属 root，请用 udev 规则把它交给串口所用的组");
    if (access.groupInSession) {
        // Both group bits are needed, as the line is read and written. Mode 0640 lacks the write
        // bit and is shown as "0640", in octal and padded to four digits.
        if ((access.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
            return plain + Catalogue::translate("LinkText", "：%1 组对设备无读写权限（权限 %2）")
                               .arg(access.group)
                               .arg(access.mode & 0777, 4, 8, QLatin1Char('0'));
        // Group and mode would both let the open through, so no advice is given beyond the plain
        // refusal.
        return plain;
    }
    // Asked only after the session's own groups: a login keeps the groups it started with, so a
    // user added since then has to log in again.
    if (access.groupOfUser)
        return plain + Catalogue::translate("LinkText", "：用户已在 %1 组，重新登录后生效").arg(access.group);
    return plain + Catalogue::translate("LinkText", "，请将用户加入 %1 组").arg(access.group);
}

static QString openErrorText(int error, const QString& device)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Catalogue::translate("LinkText", "设备不存在");
    case EACCES:
    case EPERM:
        return permissionText(error, device);
    case EBUSY:
        return Catalogue::translate("LinkText", "设备忙");
    case ENOTTY:
        return Catalogue::translate("LinkText", "不是串口设备");
    default:
        return Catalogue::translate("LinkText", "错误 %1").arg(systemErrorText(error));
    }
}

// Kept apart from openErrorText() because the same number reads differently for a connection:
// EINVAL is worded as a malformed address. kHostNotFound is the link's own code and has no system
// text.
static QString connectErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return Catalogue::translate("LinkText", "连接被拒绝");
    case ENETUNREACH:
    case ENETDOWN:
        return Catalogue::translate("LinkText", "网络不可达");
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return Catalogue::translate("LinkText", "主机不可达");
    case ETIMEDOUT:
        return Catalogue::translate("LinkText", "连接超时");
    case kHostNotFound:
        return Catalogue::translate("LinkText", "找不到主机");
    case EINVAL:
        return Catalogue::translate("LinkText", "地址无效，应为 tcp://主机:端口");
    case ECONNRESET:
        return Catalogue::translate("LinkText", "连接被重置");
    default:
        return Catalogue::translate("LinkText", "错误 %1").arg(systemErrorText(error));
    }
}

// "网关HOST:PORT" for a tcp:// device.
static QString gatewayText(const QString& device)
{
    // An address that does not parse is shown as it was typed, less the prefix, so the operator
    // can see what is wrong with it.
    const auto address = parseTcpAddress(device);
    return Catalogue::translate("LinkText", "网关") + shortDevice(address ? tcpAddressText(*address) : device.mid(6));
}

namespace {
// The standard exception codes and their meanings: the logger's words and
// the window's (each a catalogue entry).
struct ExceptionMeaning {
    int code;
    const char* english;
    const char* chinese;
};
// The macros only mark the texts for the catalogue; translation happens at use, with the same
// contexts, "ModbusException" and "LinkText". Codes 7 and 9 have no entry and are reported by
// number alone.
constexpr ExceptionMeaning kExceptionMeanings[] = {
    {1, QT_TRANSLATE_NOOP("ModbusException", "illegal function"), QT_TRANSLATE_NOOP("LinkText", "非法功能")},
    {2, QT_TRANSLATE_NOOP("ModbusException", "illegal data address"), QT_TRANSLATE_NOOP("LinkText", "非法数据地址")},
    {3, QT_TRANSLATE_NOOP("ModbusException", "illegal data value"), QT_TRANSLATE_NOOP("LinkText", "非法数据值")},
    {4, QT_TRANSLATE_NOOP("ModbusException", "server device failure"), QT_TRANSLATE_NOOP("LinkText", "从站设备故障")},
    {5, QT_TRANSLATE_NOOP("ModbusException", "acknowledge"), QT_TRANSLATE_NOOP("LinkText", "已确认")},
    {6, QT_TRANSLATE_NOOP("ModbusException", "server device busy"), QT_TRANSLATE_NOOP("LinkText", "从站设备忙")},
    {8, QT_TRANSLATE_NOOP("ModbusException", "memory parity error"), QT_TRANSLATE_NOOP("LinkText", "存储奇偶校验错")},
    {10, QT_TRANSLATE_NOOP("ModbusException", "gateway path unavailable"),
     QT_TRANSLATE_NOOP("LinkText", "网关路径不可用")},
    {11, QT_TRANSLATE_NOOP("ModbusException", "gateway target device failed to respond"),
     QT_TRANSLATE_NOOP("LinkText", "网关目标设备无响应")},
};

const ExceptionMeaning* exceptionMeaning(int code)
{
    for (const ExceptionMeaning& m : kExceptionMeanings)
        if (m.code == code)
            return &m;
    return nullptr;
}
} // namespace

// Empty for a code that is not in the table; linkFailureText() relies on that to leave out the
// meaning.
QString modbusExceptionMeaning(int code)
{
    const ExceptionMeaning* m = exceptionMeaning(code);
    return m ? Catalogue::translate("ModbusException", m->english) : QString();
}

// Expects errno-style numbers: system errors, libmodbus errors and the link's own codes.
// answeredBy matters only for kWrongSlave.
QString linkFailureText(int error, int answeredBy)
{
    if (error == kWrongSlave)
        return Catalogue::translate("LinkFailure", "an answer came from slave %1").arg(answeredBy);
    if (error == kWrongFunction)
        return Catalogue::translate("LinkFailure", "wrong function in answer");
    if (error == ETIMEDOUT)
        return Catalogue::translate("LinkFailure", "no answer");
    if (error == EMBBADCRC)
        return Catalogue::translate("LinkFailure", "garbled answers");
    if (error == EMBBADDATA || error == EMBBADEXC)
        return Catalogue::translate("LinkFailure", "answers of the wrong form");
    // libmodbus reports an exception as MODBUS_ENOBASE plus its code, so MODBUS_ENOBASE + 2
    // becomes "exception 2: illegal data address". Both bounds are exclusive, which leaves
    // libmodbus's own errors, numbered from the upper bound on, to the other branches.
    if (error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
        const int code = error - MODBUS_ENOBASE;
        const QString meaning = modbusExceptionMeaning(code);
        return meaning.isEmpty() ? Catalogue::translate("LinkFailure", "exception %1").arg(code)
                                 : Catalogue::translate("LinkFailure", "exception %1: %2").arg(code).arg(meaning);
    }
    return QString::fromLocal8Bit(modbus_strerror(error));
}

// "（进程 PID NAME）" for a known holder of the line, else empty.
static QString holderText(const LinkStatus& s)
{
    if (s.holderPid <= 0)
        return {};
    if (s.holderName.isEmpty())
        return Catalogue::translate("LinkText", "（进程 %1）").arg(s.holderPid);
    return Catalogue::translate("LinkText", "（进程 %1 %2）").arg(s.holderPid).arg(s.holderName.left(32));
}

// Works in three stages: a meter reached through a logger's share, then a gateway, then the
// wording common to all lines. The first two return only where their text differs and let other
// conditions fall through. What errorCode holds depends on the condition: an error number for
// OpenFailed, the bare exception code for Exception, the answering address for WrongSlave.
QString linkStatusText(const LinkStatus& s)
{
    const bool tcp = isTcpDevice(s.device);
    const QString where = tcp ? gatewayText(s.device)
                              : Catalogue::translate("LinkText", "端口%1(%2)").arg(s.port).arg(shortDevice(s.device));
    const QString failed = Catalogue::translate("LinkText", "，失败%1次").arg(s.failures);
    if (!s.shareLine.isEmpty()) {
        // The meter reached through the share of our logger that holds the line.
        const QString via = Catalogue::translate("LinkText", "端口%1经记录程序访问").arg(s.port);
        // Name and share line go into one arg() call, which fills both places in a single pass.
        // With two calls, a "%3" inside a process name would be taken for the place of the share
        // line.
        const QString who = s.holderName.isEmpty()
                                ? Catalogue::translate("LinkText", "（进程 %1，%2）").arg(s.holderPid).arg(s.shareLine)
                                : Catalogue::translate("LinkText", "（进程 %1 %2，%3）")
                                      .arg(s.holderPid)
                                      .arg(s.holderName.left(32), s.shareLine);
        switch (s.condition) {
        case LinkCondition::Opened:
            return via + who;
        case LinkCondition::Answering:
            return s.failures > 0 ? via + who + Catalogue::translate("LinkText", "，累计失败%1次").arg(s.failures)
                                  : via + who;
        case LinkCondition::Lost:
            // errorCode: 0 when the logger has ended, else why its share went.
            return via +
                   (s.errorCode == 0
                        ? Catalogue::translate("LinkText", "的线路已断开（记录程序已结束），按“打开”直接使用端口")
                        : Catalogue::translate("LinkText", "的线路已断开（记录程序断开了共享），请重新打开")) +
                   failed;
        default:
            break; // the meter's own conditions read as on a line of our own
        }
    }
    if (tcp) {
        switch (s.condition) {
        case LinkCondition::OpenFailed:
            return where + Catalogue::translate("LinkText", "无法连接：") + connectErrorText(s.errorCode);
        case LinkCondition::Opened:
            return where + Catalogue::translate("LinkText", "已连接，等待应答");
        case LinkCondition::Lost:
            return where + Catalogue::translate("LinkText", "连接已断开，正在重新连接") + failed;
        case LinkCondition::Answering:
            // Only a connection that was set up again gets its own text; otherwise the common one
            // below serves. Three failures and two reconnects give "通讯正常（累计失败3次，重新连接2次）".
            if (s.reconnects > 0) {
                QString notes = Catalogue::translate("LinkText", "重新连接%1次").arg(s.reconnects);
                if (s.failures > 0)
                    notes = Catalogue::translate("LinkText", "累计失败%1次，").arg(s.failures) + notes;
                return Catalogue::translate("LinkText", "通讯正常（") + notes + Catalogue::translate("LinkText", "）");
            }
            break;
        default:
            break;
        }
    }
    switch (s.condition) {
    case LinkCondition::Closed:
        return Catalogue::translate("LinkText", "端口已关闭");
    case LinkCondition::InvalidPort:
        return Catalogue::translate("LinkText", "端口%1无效，请选择 1～20").arg(s.port);
    case LinkCondition::InvalidSetting:
        return Catalogue::translate("LinkText", "端口%1未打开：波特率或校验方式无效").arg(s.port);
    case LinkCondition::OpenFailed:
        return where + Catalogue::translate("LinkText", "未打开：") + openErrorText(s.errorCode, s.device);
    case LinkCondition::Opened:
        return where + Catalogue::translate("LinkText", "已打开，等待应答");
    case LinkCondition::Answering:
        return s.failures > 0 ? Catalogue::translate("LinkText", "通讯正常") +
                                    Catalogue::translate("LinkText", "（累计失败%1次）").arg(s.failures)
                              : Catalogue::translate("LinkText", "通讯正常");
    case LinkCondition::NoAnswer:
        return Catalogue::translate("LinkText", "从站%1无应答").arg(s.slave) + failed;
    case LinkCondition::Exception:
        // The two codes a gateway answers for the meter behind it.
        if (s.errorCode == 10)
            return Catalogue::translate("LinkText", "网关无通往从站%1的路径").arg(s.slave) + failed;
        if (s.errorCode == 11)
            return Catalogue::translate("LinkText", "从站%1无应答(网关报告)").arg(s.slave) + failed;
        // errorCode is the bare code here, without the MODBUS_ENOBASE that linkFailureText()
        // expects. A code missing from the table falls to the text with the number alone.
        if (const ExceptionMeaning* m = exceptionMeaning(s.errorCode))
            return Catalogue::translate("LinkText", "从站%1应答异常(代码%2：%3)")
                       .arg(s.slave)
                       .arg(s.errorCode)
                       .arg(Catalogue::translate("LinkText", m->chinese)) +
                   failed;
        return Catalogue::translate("LinkText", "从站%1应答异常(代码%2)").arg(s.slave).arg(s.errorCode) + failed;
    case LinkCondition::BadAnswer:
        if (s.errorCode == kWrongFunction)
            return Catalogue::translate("LinkText", "从站%1应答有误(功能码不符)").arg(s.slave) + failed;
        if (s.errorCode == EMBBADDATA || s.errorCode == EMBBADEXC)
            return Catalogue::translate("LinkText", "从站%1应答有误(格式不符)").arg(s.slave) + failed;
        // Every code not singled out above is worded as a checksum error, so a new kind of bad
        // answer needs its own test before this line.
        return Catalogue::translate("LinkText", "从站%1应答有误(校验错)").arg(s.slave) + failed;
    case LinkCondition::InvalidSlave:
        return Catalogue::translate("LinkText", "模块地址%1无效(1～247)").arg(s.slave);
    case LinkCondition::Lost:
        return where + Catalogue::translate("LinkText", "已断开，等待重新接入") + failed;
    case LinkCondition::InUse:
        return where + Catalogue::translate("LinkText", "被其他程序占用") + holderText(s);
    case LinkCondition::WrongSlave:
        return Catalogue::translate("LinkText", "从站%1应答地址不符(来自地址%2)").arg(s.slave).arg(s.errorCode) +
               failed;
    }
    return {};
}

// Failures counted while the meter is answering do not make an error. A condition not listed here
// counts as one, so a new harmless condition has to be added to the cases.
bool linkStatusIsError(const LinkStatus& s)
{
    switch (s.condition) {
    case LinkCondition::Closed:
    case LinkCondition::Opened:
    case LinkCondition::Answering:
        return false;
    default:
        return true;
    }
}
