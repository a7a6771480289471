// SPDX-License-Identifier: MIT
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The command line of vx7310-meter (see main.cpp for what each option does).
struct Options {
    std::string ptyLink;
    std::string device;
    std::string tcp;
    int baud = 9600;
    char parity = 'N';
    bool lineSettingsGiven = false; // --baud or --parity: with --pty, the master must use them
    std::vector<int> slaves{1};     // the addresses served, ascending; one: --slave (or none given)
    bool line = false;              // --slaves: several meters on one line, each address its own voltage
    bool wire = false;              // --wire: answers take the time of the serial line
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

// The pieces one after the other. Appended one by one: GCC 12 at -O3 warns
// falsely (-Wrestrict, its bug 105329) about "text" + std::string temporaries.
std::string joined(std::initializer_list<std::string_view> pieces);

// A list of slave addresses such as "1,2,5" or "1-3,7" (1 to 247), ascending
// and without repeats in `out`; false (with the reason in `error`) when a
// part is not a number, out of range, a reversed range or given twice.
bool parseSlaveList(const std::string& text, std::vector<int>& out, std::string& error);

// A whole decimal number from low to high; false (out untouched) otherwise.
bool parseInt(const char* text, int low, int high, int& out);

// False when an option is unknown, lacks its value or has a bad one, or when
// not exactly one of --pty, --device and --tcp is given (none is needed with
// --help or --version), or both --slave and --slaves.
bool parseArgs(int argc, char** argv, Options& o);
