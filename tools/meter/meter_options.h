// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The command line of vx7310-meter (see main.cpp for what each option does).
struct Options {
    std::string ptyLink;
    std::string device;
    std::string tcp;
    int baud = 9600;
    char parity = 'N';
    int slave = 1;
    bool fixed = false;
    std::string logFile;
    std::string controlFile;
    unsigned seed = 1;
    bool help = false;    // --help: print the help and exit
    bool version = false; // --version: print the version and exit
};

// The usage lines, to stderr after a bad command line.
void usage();
// --help: the usage and what each option does (the manual page says more).
void help();

// A whole decimal number from low to high; false (out untouched) otherwise.
bool parseInt(const char* text, int low, int high, int& out);

// False when an option is unknown, lacks its value or has a bad one, or when
// not exactly one of --pty, --device and --tcp is given (none is needed with
// --help or --version).
bool parseArgs(int argc, char** argv, Options& o);
