// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/language.h"

// `vx7310 --scan --device DEV [--baud B|all] [--parity P|all] [--slaves LIST]
// [--timeout MS]`: which addresses of a line answer, and at which line
// settings. Each address gets one read of holding register 1021 at a short
// answer timeout; an address that answers gets one more read, of the model
// (input register 201).

// What a scan tries.
struct ScanOptions {
    QString device;                   // serial device, or tcp://HOST:PORT (unit ids)
    std::vector<int> baudCodes;       // 0 = 4800, 1 = 9600, 2 = 19200; ascending
    std::vector<int> parityCodes;     // 0 none, 1 odd, 2 even; in that order
    std::vector<int> slaves;          // ascending, without repeats
    int timeoutMs = 0;                // the answer timeout; 0: scanTimeoutMs of each setting
    std::optional<Language> language; // --language; none: languageFromEnvironment()
};

// Result of parsing a scan command line.
struct ScanParse {
    enum Outcome { Run, ExitOk, ExitError } outcome = Run;
    QString message; // ExitOk: the help for stdout; ExitError: one line for stderr
    ScanOptions options;
};

// Whether the command line asks for a scan: --scan among the options (before any "--").
bool wantsScan(const QStringList& arguments);

// Parses the scan's command line (arguments[0] is the program). Defaults: 9600,
// none, addresses 1-247. Unknown options, options given twice and bad values
// are errors.
ScanParse parseScanCommandLine(const QStringList& arguments);

// Addresses and ranges of addresses from 1 to 247 separated by commas ("1-247",
// "1,2,5", "1-3,7"), ascending; nothing with the fault in *fault when a part
// is not an address or a range of them, a range runs backwards or an address
// is given twice.
std::optional<std::vector<int>> slaveListOf(const QString& text, QString* fault);

// The answer timeout of a scan at `baud` and `parity`, in ms: the request, the
// silence that ends it and the answer of one register on the wire (18.5
// characters), and 20 ms for the meter's turnaround and a USB adapter's
// latency. A meter whose answer delay is set long answers too late for it:
// --timeout then.
int scanTimeoutMs(int baud, char parity);

// Runs the scan: one line on stdout per address that answers ("slave 3:
// answers at 9600 none, model 7310, holding register 1021 = 1"), a summary line, and on stderr the
// setting being tried when there are several. Returns the exit code: 0 at
// least one address answered, 1 none did (or the line could not be opened),
// 2 a bad command line, 3 another program holds the line, 4 the device is
// there but may not be opened (the same refusals as a logger's start:
// takeLine, headless/line_assembly.h).
int runScan(const QStringList& arguments);
