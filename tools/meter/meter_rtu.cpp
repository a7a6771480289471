// SPDX-License-Identifier: MIT
#include "meter_rtu.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <modbus.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "meter.h"
#include "meter_console.h"
#include "meter_stop.h"
#include "rtu_framer.h"

namespace {
// The line served: the meter's end of a pseudo-terminal, or a serial device.
struct RtuLine {
    int masterFd = -1;
    int slaveFd = -1;
    modbus_t* ctx = nullptr;
    std::string path; // the device the program opens
};

bool openPty(const Options& o, RtuLine& line)
{
    char name[256] = {};
    if (openpty(&line.masterFd, &line.slaveFd, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "vx7310-meter: openpty: %s\n", std::strerror(errno));
        return false;
    }
    termios tio{};
    tcgetattr(line.slaveFd, &tio);
    cfmakeraw(&tio);
    tcsetattr(line.slaveFd, TCSANOW, &tio);
    line.path = name;
    struct stat st {};
    if (lstat(o.ptyLink.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(o.ptyLink.c_str());
    if (symlink(name, o.ptyLink.c_str()) != 0) {
        std::fprintf(stderr, "vx7310-meter: symlink %s: %s\n", o.ptyLink.c_str(), std::strerror(errno));
        return false;
    }
    // The slave end stays open for the meter's whole life, so the other
    // side never sees a hang-up when the program closes and reopens it.
    line.ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    modbus_set_socket(line.ctx, line.masterFd);
    return true;
}

bool openDevice(const Options& o, RtuLine& line)
{
    line.ctx = modbus_new_rtu(o.device.c_str(), o.baud, o.parity, 8, 1);
    if (!line.ctx || modbus_connect(line.ctx) != 0) {
        std::fprintf(stderr, "vx7310-meter: cannot open %s: %s\n", o.device.c_str(), modbus_strerror(errno));
        return false;
    }
    line.path = o.device;
    return true;
}

void closeLine(const Options& o, RtuLine& line)
{
    if (!o.ptyLink.empty()) {
        char target[256] = {};
        const ssize_t n = readlink(o.ptyLink.c_str(), target, sizeof target - 1);
        if (n > 0 && line.path == std::string(target, static_cast<size_t>(n)))
            unlink(o.ptyLink.c_str());
        modbus_set_socket(line.ctx, -1);
        modbus_free(line.ctx);
        close(line.masterFd);
        close(line.slaveFd);
    } else {
        modbus_close(line.ctx);
        modbus_free(line.ctx);
    }
}

// The speed constant of a baud rate; B0 for a rate without one.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Whether the master's end of the pseudo-terminal is set to the meter's baud
// rate and parity. A pseudo-terminal carries bytes whatever its settings, but
// it keeps most of the settings the master made (its master side reads them):
// a meter at another speed or parity than the master's would hear only noise,
// so it answers nothing then. Only with --pty and --baud or --parity given.
// The pseudo-terminal clears PARENB itself, so a parity shows as the master's
// parity check (INPCK, which a Modbus master sets with a parity) or PARENB,
// odd or even by PARODD.
bool masterMatches(const Options& o, int fd)
{
    if (o.ptyLink.empty() || !o.lineSettingsGiven)
        return true;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return true;
    const speed_t speed = speedOf(o.baud);
    if (speed != B0 && cfgetispeed(&tio) != speed)
        return false;
    const bool withParity = (tio.c_cflag & PARENB) || (tio.c_iflag & INPCK);
    const char parity = !withParity ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    return parity == o.parity;
}

// Serves the requests for the addresses served (and broadcasts, done but not
// answered) until the meter is told to stop or the device goes away. Requests
// for other addresses get no answer, as on a real line.
void serveRtu(Meter& meter, const Options& o, modbus_t* ctx, ControlFile& control)
{
    const int fd = modbus_get_socket(ctx);
    RtuFramer framer;
    // When the first byte of the frame being received came in.
    auto frameStart = std::chrono::steady_clock::now();
    auto serveFrames = [&] {
        while (auto frame = framer.next()) {
            const int slave = (*frame)[0];
            if ((slave == 0 || meter.serves(slave)) && masterMatches(o, fd))
                meter.serve(ctx, frame->data(), static_cast<int>(frame->size()), slave, frameStart);
            frameStart = std::chrono::steady_clock::now(); // what is left came in after it
        }
    };
    // A gap of more than a few characters ends a frame; at least 5 ms.
    const int quietMs = std::max(5, 40000 / o.baud);
    while (keepServing()) {
        control.poll();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready == 0) {
            framer.lineQuiet();
            continue;
        }
        if (ready < 0) {
            if (errno != EINTR)
                usleep(10000);
            continue;
        }
        uint8_t bytes[512];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) {
            if (!o.device.empty() && n < 0 && (errno == EIO || errno == ENODEV || errno == EBADF))
                break; // the device went away
            usleep(10000);
            continue;
        }
        if (framer.empty())
            frameStart = std::chrono::steady_clock::now();
        framer.feed(bytes, static_cast<int>(n));
        serveFrames();
        // Wait for the rest of a frame only as long as the line keeps coming.
        pollfd more{fd, POLLIN, 0};
        if (::poll(&more, 1, quietMs) == 0) {
            serveFrames();
            framer.lineQuiet();
        }
    }
}
} // namespace

int runRtu(const Options& o)
{
    RtuLine line;
    if (!(o.ptyLink.empty() ? openDevice(o, line) : openPty(o, line)))
        return 1;
    modbus_set_slave(line.ctx, o.slaves.front());

    Meter meter(o);
    printLine(line.path);
    startConsole(meter);
    ControlFile control(meter, o.controlFile);
    serveRtu(meter, o, line.ctx, control);
    closeLine(o, line);
    exitServed();
}
