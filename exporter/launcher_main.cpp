// SPDX-License-Identifier: MIT
// /usr/bin/vx7310: hands the command line on, in the same process, to the
// program that serves it. The export (--export-csv) goes to vx7310-export,
// which needs neither Qt nor a window system; the logger (--headless), the
// scan (--scan) and the energy report (--report) straight to vx7310-logger,
// which needs no window system either; everything else to the window program vx7310-window. This program
// maps nothing but the C library: what a process maps before its exec stays
// in its peak memory.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exporter/hand_over.h"

namespace {
// --headless, --scan or --report (also --report=...), as the programs
// themselves look for them, before a "--" that ends the options.
bool wantsLogger(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return false;
        if (std::strcmp(a, "--headless") == 0 || std::strcmp(a, "--scan") == 0)
            return true;
        if (std::strncmp(a, "--report", 8) == 0 && (a[8] == '\0' || a[8] == '='))
            return true;
    }
    return false;
}

// --export-csv (or -export-csv, as the window program also reads it) before
// a "--" that ends the options.
bool wantsExport(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return false;
        if (a[0] == '-' && a[1] == '-')
            ++a;
        if (std::strncmp(a, "-export-csv", 11) == 0 && (a[11] == '\0' || a[11] == '='))
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    if (wantsExport(argc, argv))
        exporter::execProgram("vx7310-export", argv);
    // (Should the logger's program be missing, the window program serves
    // them as well.)
    if (wantsLogger(argc, argv))
        exporter::execProgram("vx7310-logger", argv);
    exporter::execProgram("vx7310-window", argv);
    std::fprintf(stderr, "vx7310: cannot start vx7310-window: %s\n", std::strerror(errno));
    return 127;
}
