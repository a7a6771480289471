// SPDX-License-Identifier: MIT
// vx7310-meter: a simulated single-phase panel meter, a real Modbus RTU slave
// (or a meter behind an Ethernet gateway, as a Modbus TCP server).
//
//   vx7310-meter --pty LINK [--slave N | --slaves LIST] [--wire] [--fixed] [--log FILE] [--control FILE] [--seed N]
//   vx7310-meter --device PATH [--baud 9600] [--parity N|E|O] [--slave N | --slaves LIST] ...
//   vx7310-meter --tcp HOST:PORT [--slave N | --slaves LIST] ...
//   vx7310-meter --help | --version
//
// --pty opens a pseudo-terminal, makes LINK a symbolic link to its device and
// prints the device path as the first line of stdout. --tcp listens on HOST:PORT
// (PORT 0: a free port; HOST empty: every address; an IPv6 address in brackets)
// and prints "tcp://ADDRESS:PORT" with the port actually bound as the first
// line. Requests with the unit id of --slave (or 255) are answered, other unit
// ids get exception 11 (no answer from the target, as a gateway reports it),
// unit id 0 (broadcast) is ignored. Several clients may be connected at once. The meter runs until
// SIGTERM or SIGINT (or the command "quit"); the end of stdin does not stop it.
//
// --slaves LIST (e.g. 1,2,5 or 1-3,7) puts several meters on the one line, one
// per address, each with its own readings, set-up, coils, inputs and faults;
// the meter at address N reads 220+N volts (exactly with --fixed, otherwise
// within 0.25 V). Requests to other addresses get no answer (over TCP:
// exception 11; unit id 255 goes to the first address of the list).
//
// --wire holds each answer until the request and the answer would have crossed
// the serial line at --baud and --parity (10 bits a character, 11 with parity,
// and the 3.5-character silence after the request), so that a pty, which has no
// speed of its own, shows a real line's limit.
//
// With --pty, --baud or --parity given makes the meter answer only while the
// program's end of the pseudo-terminal is set to that speed and parity (the
// pty keeps the settings made on it); at other settings it answers nothing,
// as a real meter at another speed hears only noise.
//
// Commands, one a line, on stdin or appended to the --control file; a left-out
// RATE is 1 (every request):
//   silent [RATE]           no answer to that share of requests
//   exception [RATE [CODE]] exception answers (default code 4, device failure)
//   late RATE MS            answers MS milliseconds late
//   garbage [RATE]          random bytes instead of answers
//   wrongslave [RATE [A]]   proper answers, but from address A (default: own + 1)
//   wrongfunction [RATE]    proper answers, but with another function code (3 for
//                           4, 4 for 3, 2 for 1, 1 for 2, 3 for a write)
//   normal                  all faults off
//   input N on|off          switch input N (1, 2)
//   float K VALUE           pins float K (0..15, input registers 2K+1, 2K+2) to
//                           VALUE (a number, nan, inf, -inf or 0xBITS)
//   release K               float K follows the simulation again
//   holding N VALUE         sets holding register N without the limit check
//   stats                   prints "stats requests=N writes=N" and then, for
//                           every function and first number asked for,
//                           "FC:NUMBER=COUNT" (e.g. "4:1=20 6:2=2")
//   drop                    (--tcp) closes every client connection; the meter
//                           goes on listening. Answered once they are closed.
//   quit                    ends the meter
//   @LIST COMMAND           (before any command but drop and quit) the meters at
//                           the addresses of LIST only: "@2 silent", "@1,5 late 1 200",
//                           "@2 stats" (that meter's counts); without it a command
//                           is for every meter
// Each command read from stdin is answered on stdout with "ok" or "error TEXT".
//
// --log FILE gets one line per request addressed to a meter served:
//   "FC NUMBER COUNT OUTCOME [VALUE]" (appended) with the 1-based register, coil or input
//   number, OUTCOME one of ok, late, silent, garbage, wrongslave, wrongfunction, exN (exception N sent),
//   and for writes of one register the value asked for; with --slaves the line
//   ends with " @ADDRESS", the meter that took it.

#include <cstdio>

#include "meter_options.h"
#include "meter_rtu.h"
#include "meter_stop.h"
#include "meter_tcp.h"

int main(int argc, char** argv)
{
    Options o;
    if (!parseArgs(argc, argv, o)) {
        usage();
        return 2;
    }
    if (o.help) {
        help();
        return 0;
    }
    if (o.version) {
        std::printf("vx7310-meter %s\n", VX7310_VERSION);
        return 0;
    }

    catchStopSignals();
    return o.tcp.empty() ? runRtu(o) : runTcp(o);
}
