// SPDX-License-Identifier: MIT
// /usr/bin/vx7310: hands the command line on, in the same process, to the
// program that serves it, as the window program would decide (the scan
// first, then the logger, then the export): --scan, --headless and the
// energy report (--report) go to the logger's own program vx7310-logger, the export (--export-csv) to
// vx7310-export, which needs neither Qt nor a window system, and everything
// else to the window program vx7310-window. The first two come with the
// logger's package alone; the window program with the package that holds the
// window. This program maps nothing but the C library: what a process maps
// before its exec stays in its peak memory.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exporter/export_texts.h"
#include "exporter/hand_over.h"

namespace {

// The launcher's lines in the catalogue's words: the language of --language
// (the last before a "--"), else the environment's.
bool english = false;

const char* words(const char* source)
{
    return exporter::catalogueWords(source, english);
}

bool englishOf(int argc, char** argv)
{
    bool wanted = exporter::environmentWantsEnglish();
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc)
            value = argv[++i];
        else if (std::strncmp(argv[i], "--language=", 11) == 0)
            value = argv[i] + 11;
        if (value && std::strcmp(value, "en") == 0)
            wanted = true;
        else if (value && std::strcmp(value, "zh") == 0)
            wanted = false;
    }
    return wanted;
}
// `option` to the letter (or with "=VALUE" where `withValue`) before a "--"
// that ends the options.
bool hasOption(int argc, char** argv, const char* option, bool withValue = false)
{
    const size_t n = std::strlen(option);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || (withValue && argv[i][n] == '=')))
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
    english = englishOf(argc, argv);
    // The logger's commands.
    if (hasOption(argc, argv, "--scan") || hasOption(argc, argv, "--headless") ||
        hasOption(argc, argv, "--report", true)) {
        exporter::execProgram("vx7310-logger", argv);
        // Should the logger's program be missing, the window program serves
        // both as well.
        const int lost = errno;
        exporter::execProgram("vx7310-window", argv);
        std::fprintf(stderr, words(QT_TRANSLATE_NOOP("Export", "vx7310: cannot start vx7310-logger: %s\n")),
                     std::strerror(lost));
        return 127;
    }
    if (wantsExport(argc, argv))
        exporter::execProgram("vx7310-export", argv);
    exporter::execProgram("vx7310-window", argv);
    if (errno == ENOENT)
        std::fputs(
            words(QT_TRANSLATE_NOOP("Export", "vx7310: the window program is not installed (Debian package vx7310); "
                                              "without it vx7310 --headless, --scan, --report and --export-csv "
                                              "work\n")),
            stderr);
    else
        std::fprintf(stderr, words(QT_TRANSLATE_NOOP("Export", "vx7310: cannot start vx7310-window: %s\n")),
                     std::strerror(errno));
    return 127;
}
