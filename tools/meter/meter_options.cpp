// SPDX-License-Identifier: MIT
#include "meter_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

void usage()
{
    std::fprintf(stderr,
                 "usage: vx7310-meter (--pty LINK | --device PATH [--baud B] [--parity N|E|O] | --tcp HOST:PORT)\n"
                 "                    [--slave N] [--fixed] [--log FILE] [--control FILE] [--seed N]\n");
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
    return modes == 1;
}
