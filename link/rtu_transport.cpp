// SPDX-License-Identifier: MIT
#include "link/rtu_transport.h"

#include <cerrno>
#include <modbus.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/log_categories.h"

namespace {
// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143).
bool isPseudoTerminal(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
}
} // namespace

RtuTransport::RtuTransport(QString device, int baud, char parity)
    : device_(std::move(device)), baud_(baud), parity_(parity)
{
}

RtuTransport::~RtuTransport()
{
    unlock();
}

LinkTimeouts RtuTransport::fittedTimeouts() const
{
    return timeoutsFor(baud_, parity_);
}

void RtuTransport::unlock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_); // the flock goes with the last descriptor of its open file
    lockFd_ = -1;
}

int RtuTransport::connect(modbus_t*& ctx)
{
    unlock();
    holder_ = {};
    // The lock first: a program that is refused must not change the line
    // settings of the one that holds the line.
    const int locked = lockSerialLine(device_, &lockFd_, &holder_);
    if (locked != 0) {
        qCDebug(lcLink) << "open" << device_ << "failed:" << (locked == kLineInUse ? "in use" : modbus_strerror(locked))
                        << holder_.pid << holder_.name;
        return locked;
    }
    const QByteArray path = device_.toLocal8Bit();
    modbus_t* c = modbus_new_rtu(path.constData(), baud_, parity_, 8, 1);
    if (!c) {
        const int error = errno ? errno : EINVAL;
        unlock();
        return error;
    }
    setUpContext(c, timeouts());
    if (modbus_connect(c) != 0) {
        const int error = errno;
        modbus_free(c);
        unlock();
        qCDebug(lcLink) << "open" << device_ << "failed:" << modbus_strerror(error);
        return error ? error : EIO;
    }
    // Further opens fail with EBUSY (except for root): programs that do not
    // look at the lock cannot mix their requests into ours either. Not on a
    // pseudo-terminal: its flag outlives us while the other side stays open
    // (a virtual serial port, a simulator), so after a crash nobody could
    // open it again; the flock alone guards it, and the kernel lets that go
    // with the process.
    exclusive_ = !isPseudoTerminal(modbus_get_socket(c));
    if (exclusive_ && ::ioctl(modbus_get_socket(c), TIOCEXCL) != 0)
        qCDebug(lcLink) << "TIOCEXCL" << device_ << "failed:" << modbus_strerror(errno);
    // No RS-485 mode ioctl: USB adapters and pseudo-terminals refuse it, and the
    // adapters switch direction themselves.
    modbus_flush(c);
    ctx = c;
    qCDebug(lcLink) << "opened" << device_ << baud_ << parity_;
    return 0;
}

void RtuTransport::disconnect(modbus_t* ctx)
{
    // The exclusive flag belongs to the device, not to our descriptor: left
    // set, it would refuse our own reopen (as a user other than root).
    if (exclusive_)
        ::ioctl(modbus_get_socket(ctx), TIOCNXCL);
    modbus_close(ctx);
    unlock();
}

RtuAnswer RtuTransport::request(modbus_t* ctx, const RtuRequest& r)
{
    RtuAnswer failed;
    if (r.count < 1 || r.count > 16 || r.function < MODBUS_FC_READ_COILS ||
        r.function > MODBUS_FC_WRITE_SINGLE_REGISTER || r.function == MODBUS_FC_WRITE_SINGLE_COIL) {
        failed.error = EINVAL;
        return failed;
    }
    const uint16_t word = static_cast<uint16_t>(r.function == MODBUS_FC_WRITE_SINGLE_REGISTER ? r.value : r.count);
    uint8_t raw[6] = {static_cast<uint8_t>(r.slave),        static_cast<uint8_t>(r.function),
                      static_cast<uint8_t>(r.address >> 8), static_cast<uint8_t>(r.address & 0xFF),
                      static_cast<uint8_t>(word >> 8),      static_cast<uint8_t>(word & 0xFF)};
    errno = 0;
    if (modbus_send_raw_request(ctx, raw, sizeof raw) < 0) {
        failed.error = errno ? errno : EIO;
        return failed;
    }
    // Room for the longest frame the receiver may take in.
    uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH + 8] = {};
    errno = 0;
    const int received = modbus_receive_confirmation(ctx, frame);
    if (received < 0) {
        failed.error = errno ? errno : EIO;
        return failed;
    }
    const RtuAnswer a = checkRtuAnswer(r, frame, received);
    if (a.rc < 0)
        qCDebug(lcLink) << "answer" << (a.error == kWrongSlave ? "from slave" : "") << a.answeredBy
                        << "refused:" << linkFailureText(a.error, a.answeredBy);
    return a;
}
