// SPDX-License-Identifier: MIT
#include "meter_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
const char kUsage[] = "usage: vx7310-meter (--pty LINK | --device PATH [--baud B] [--parity N|E|O] | --tcp HOST:PORT)\n"
                      "                    [--slave N] [--fixed] [--log FILE] [--control FILE] [--seed N]\n"
                      "       vx7310-meter --help | --version\n";

const char kHelp[] = "\n"
                     "A simulated VX7310 meter: a Modbus RTU slave on a pseudo-terminal or a serial\n"
                     "device, or a Modbus TCP server as a meter behind a gateway.\n"
                     "\n"
                     "  --pty LINK        open a pseudo-terminal, make LINK a symbolic link to it and\n"
                     "                    print its device path as the first line of stdout\n"
                     "  --device PATH     answer on the serial device PATH\n"
                     "  --baud B          baud rate of --device, 1200 to 115200 (default 9600)\n"
                     "  --parity N|E|O    parity of --device: none, even or odd (default N)\n"
                     "  --tcp HOST:PORT   listen for Modbus TCP on HOST:PORT (PORT 0: a free port;\n"
                     "                    HOST empty: every address; IPv6 in brackets) and print\n"
                     "                    tcp://ADDRESS:PORT as the first line of stdout\n"
                     "  --slave N         the meter's address (unit id), 1 to 247 (default 1)\n"
                     "  --fixed           fixed measured values instead of slowly changing ones\n"
                     "  --log FILE        append one line per request: FC NUMBER COUNT OUTCOME [VALUE]\n"
                     "  --control FILE    read commands appended to FILE, as from stdin\n"
                     "  --seed N          seed of the random faults (default 1)\n"
                     "  --help            show this help and exit\n"
                     "  --version         show the version and exit\n"
                     "\n"
                     "Commands, one a line, on stdin or appended to the --control file:\n"
                     "  silent RATE, exception RATE [CODE], late RATE MS, garbage RATE, normal,\n"
                     "  input N on|off, float K VALUE, release K, holding N VALUE, stats, drop, quit\n"
                     "\n"
                     "Runs until SIGTERM, SIGINT or the command quit. Exit status: 0 stopped,\n"
                     "1 the device, pseudo-terminal or address could not be opened, 2 a bad\n"
                     "command line.\n";
} // namespace

void usage()
{
    std::fputs(kUsage, stderr);
}

void help()
{
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
}

bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool parseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--pty" && value(v)) {
            o.ptyLink = v;
        } else if (a == "--device" && value(v)) {
            o.device = v;
        } else if (a == "--tcp" && value(v)) {
            o.tcp = v;
        } else if (a == "--baud" && value(v)) {
            if (!parseInt(v, 1200, 115200, o.baud))
                return false;
        } else if (a == "--parity" && value(v)) {
            if (std::strlen(v) != 1 || std::strchr("NEO", v[0]) == nullptr)
                return false;
            o.parity = v[0];
        } else if (a == "--slave" && value(v)) {
            if (!parseInt(v, 1, 247, o.slave))
                return false;
        } else if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--fixed") {
            o.fixed = true;
        } else if (a == "--log" && value(v)) {
            o.logFile = v;
        } else if (a == "--control" && value(v)) {
            o.controlFile = v;
        } else if (a == "--seed" && value(v)) {
            int s = 0;
            if (!parseInt(v, 0, std::numeric_limits<int>::max(), s))
                return false;
            o.seed = static_cast<unsigned>(s);
        } else {
            return false;
        }
    }
    const int modes = !o.ptyLink.empty() + !o.device.empty() + !o.tcp.empty();
    return modes == 1 || o.help || o.version;
}
