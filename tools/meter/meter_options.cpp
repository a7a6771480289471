// SPDX-License-Identifier: MIT
#include "meter_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {
// Shared by usage() and help(), so a new option has to be added here as well as in kHelp and
// parseArgs().
const char kUsage[] = "usage: vx7310-meter (--pty LINK | --device PATH | --tcp HOST:PORT) [--baud B] [--parity N|E|O]\n"
                      "                    [--slave N | --slaves LIST] [--wire] [--fixed] [--log FILE]\n"
                      "                    [--control FILE] [--seed N]\n"
                      "       vx7310-meter --help | --version\n";

// Starts with a newline because help() prints it straight after kUsage. The defaults and ranges
// quoted here are plain text, repeated from Options and parseArgs(), and have to be changed
// together with them.
const char kHelp[] = "\n"
                     "A simulated VX7310 meter: a Modbus RTU slave on a pseudo-terminal or a serial\n"
                     "device, or a Modbus TCP server as a meter behind a gateway.\n"
                     "\n"
                     "  --pty LINK        open a pseudo-terminal, make LINK a symbolic link to it and\n"
                     "                    print its device path as the first line of stdout\n"
                     "  --device PATH     answer on the serial device PATH\n"
                     "  --baud B          baud rate of the line, 1200 to 115200 (default 9600)\n"
                     "  --parity N|E|O    parity of the line: none, even or odd (default N); with\n"
                     "                    --pty, --baud or --parity given, only a master set to\n"
                     "                    them is answered\n"
                     "  --tcp HOST:PORT   listen for Modbus TCP on HOST:PORT (PORT 0: a free port;\n"
                     "                    HOST empty: every address; IPv6 in brackets) and print\n"
                     "                    tcp://ADDRESS:PORT as the first line of stdout\n"
                     "  --slave N         the meter's address (unit id), 1 to 247 (default 1)\n"
                     "  --slaves LIST     several meters on the line, one per address of LIST (e.g.\n"
                     "                    1,2,5 or 1-3,7), each with its own values and set-up; the\n"
                     "                    meter at address N reads 220+N volts\n"
                     "  --wire            answer only once the request and the answer would have\n"
                     "                    crossed a serial line at --baud and --parity\n"
                     "  --fixed           fixed measured values instead of slowly changing ones\n"
                     "  --log FILE        append one line per request: FC NUMBER COUNT OUTCOME [VALUE]\n"
                     "  --control FILE    read commands appended to FILE, as from stdin\n"
                     "  --seed N          seed of the random faults (default 1)\n"
                     "  --help            show this help and exit\n"
                     "  --version         show the version and exit\n"
                     "\n"
                     "Commands, one a line, on stdin or appended to the --control file:\n"
                     "  silent [RATE], exception [RATE [CODE]], late RATE MS, garbage [RATE],\n"
                     "  wrongslave [RATE [ADDRESS]], wrongfunction [RATE], normal, input N on|off,\n"
                     "  float K VALUE, release K, holding N VALUE, stats, drop, quit; \"@LIST\n"
                     "  COMMAND\" gives a command to the meters at the addresses of LIST only\n"
                     "  (e.g. @2 silent)\n"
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

// Also the number check behind parseSlaveList(). strtol skips leading blanks and takes a sign, so
// " 5" and "+5" pass here; a caller that wants digits only must check for that itself.
bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    // The cast loses nothing: v already lies between two ints.
    out = static_cast<int>(v);
    return true;
}

// The pieces are only views. Temporaries passed in, such as part.substr(0, 20), live until the end
// of the calling expression, and the result is a copy of its own.
std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (const std::string_view piece : pieces)
        out += piece;
    return out;
}

// Splits the text at commas, reads each part as an address or a range, and marks the addresses in
// a table that gives the sorted list at the end. "7,1-3" marks 7, then 1, 2 and 3, and yields 1,
// 2, 3, 7. `out` is assigned only on success, so a bad list leaves it alone.
bool parseSlaveList(const std::string& text, std::vector<int>& out, std::string& error)
{
    // Indexed by the address itself: 248 entries make 247 a valid index, and entry 0 stays unused.
    std::vector<bool> seen(248, false);
    std::vector<int> list;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        // An empty text or a comma at the end gives an empty part, which parseInt() rejects below,
        // so "1," is an error.
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t dash = part.find('-');
        int low = 0;
        int high = 0;
        // Only the first dash splits. "1-3-5" leaves "3-5" as the upper end and "-5" leaves an
        // empty lower end; parseInt() refuses both.
        const bool ok = dash == std::string::npos ? parseInt(part.c_str(), 1, 247, low)
                                                  : parseInt(part.substr(0, dash).c_str(), 1, 247, low) &&
                                                        parseInt(part.substr(dash + 1).c_str(), 1, 247, high);
        // A single address is a range of one, so the checks and the loop below serve both forms.
        if (dash == std::string::npos)
            high = low;
        // Refuses the blanks and plus signs that parseInt() lets through.
        const bool plain = part.find_first_not_of("0123456789-") == std::string::npos;
        if (!ok || !plain) {
            // Quotes at most 20 characters, to keep the message short for a long bad part.
            error = joined({"\"", part.substr(0, 20), "\" is not an address from 1 to 247 or a range of them"});
            return false;
        }
        if (high < low) {
            error = joined({"the range ", part, " goes backwards"});
            return false;
        }
        for (int a = low; a <= high; ++a) {
            // Overlapping ranges count as repeats too: "1-3,2" fails at address 2.
            if (seen[size_t(a)]) {
                error = joined({"address ", std::to_string(a), " is given twice"});
                return false;
            }
            seen[size_t(a)] = true;
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    // Walking the table in order makes the list ascending whatever order was typed;
    // Meter::firstSlave() thus gives the lowest address.
    for (int a = 1; a <= 247; ++a)
        if (seen[size_t(a)])
            list.push_back(a);
    out = std::move(list);
    return true;
}

// Handles the arguments from left to right, writing into `o` as it goes, so after a false return
// `o` may hold the options that came before the bad one. When --baud, --parity or another plain
// option is repeated, the last one wins.
bool parseArgs(int argc, char** argv, Options& o)
{
    bool slaveGiven = false; // --slave or --slaves, at most one of them once
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value and moves `i` past it, whatever it looks like, even
        // another option. In the chain below it runs only after the name has matched; when no
        // argument is left, the branch is not taken and the final else rejects the option.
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
            o.lineSettingsGiven = true;
        } else if (a == "--parity" && value(v)) {
            // The length check has to come first: strchr also finds the terminating null, so an
            // empty value would otherwise count as a match.
            if (std::strlen(v) != 1 || std::strchr("NEO", v[0]) == nullptr)
                return false;
            o.parity = v[0];
            o.lineSettingsGiven = true;
        } else if (a == "--slave" && value(v)) {
            int slave = 0;
            if (slaveGiven || !parseInt(v, 1, 247, slave))
                return false;
            o.slaves = {slave};
            slaveGiven = true;
        } else if (a == "--slaves" && value(v)) {
            std::string error;
            // slaveGiven is tested first, so a second address option fails without touching the
            // list. `error` is then empty and no reason is printed.
            if (slaveGiven || !parseSlaveList(v, o.slaves, error)) {
                if (!error.empty())
                    std::fprintf(stderr, "vx7310-meter: --slaves: %s\n", error.c_str());
                return false;
            }
            // Set even when LIST holds a single address: "--slaves 5" gives a meter at 225 V,
            // "--slave 5" one at 220 V.
            o.line = true;
            slaveGiven = true;
        } else if (a == "--wire") {
            o.wire = true;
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
            // Parsed as an int from 0 up, so the conversion to unsigned keeps the value.
            if (!parseInt(v, 0, std::numeric_limits<int>::max(), s))
                return false;
            o.seed = static_cast<unsigned>(s);
        } else {
            return false;
        }
    }
    // Each non-empty string counts as 1, so an empty value, as in --tcp "", is the same as not
    // giving the option. --help and --version lift only this check; a bad option anywhere on the
    // line has already returned false.
    const int modes = !o.ptyLink.empty() + !o.device.empty() + !o.tcp.empty();
    return modes == 1 || o.help || o.version;
}
