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
};

void usage();

// A whole decimal number from low to high; false (out untouched) otherwise.
bool parseInt(const char* text, int low, int high, int& out);

// False when an option is unknown, lacks its value or has a bad one, or when
// not exactly one of --pty, --device and --tcp is given.
bool parseArgs(int argc, char** argv, Options& o);
