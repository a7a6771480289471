// SPDX-License-Identifier: MIT
// vx7310-meter: a simulated single-phase panel meter, a real Modbus RTU slave
// (or a meter behind an Ethernet gateway, as a Modbus TCP server).
//
//   vx7310-meter --pty LINK [--slave N] [--fixed] [--log FILE] [--control FILE] [--seed N]
//   vx7310-meter --device PATH [--baud 9600] [--parity N|E|O] [--slave N] ...
//   vx7310-meter --tcp HOST:PORT [--slave N] ...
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
// Commands, one a line, on stdin or appended to the --control file:
//   silent RATE             no answer to that share of requests
//   exception RATE [CODE]   exception answers (default code 4, device failure)
//   late RATE MS            answers MS milliseconds late
//   garbage RATE            random bytes instead of answers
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
// Each command read from stdin is answered on stdout with "ok" or "error TEXT".
//
// --log FILE gets one line per request addressed to this slave:
//   "FC NUMBER COUNT OUTCOME [VALUE]" (appended) with the 1-based register, coil or input
//   number, OUTCOME one of ok, late, silent, garbage, exN (exception N sent),
//   and for writes of one register the value asked for.

#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mbap_framer.h"
#include "meter_faults.h"
#include "meter_model.h"
#include "rtu_framer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
std::atomic<bool> quitCommand{false};

void onSignal(int)
{
    stopRequested = 1;
}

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

// Everything the server thread and the command readers share, under one lock.
class Meter {
public:
    Meter(const Options& o) : model_(o.fixed, o.slave), rng_(o.seed), start_(std::chrono::steady_clock::now())
    {
        if (!o.logFile.empty())
            log_ = std::fopen(o.logFile.c_str(), "a"); // a restarted meter goes on with the same log
    }
    ~Meter()
    {
        if (log_)
            std::fclose(log_);
    }

    // Runs one command; the answer line ("ok ..." or "error ...").
    std::string command(const std::string& line);

    // Serves one request already received in `req`.
    void serve(modbus_t* ctx, const uint8_t* req, int length);

private:
    void logLine(int fc, int number, int count, const std::string& outcome, long value = -1);
    int checkRead(int fc, int number, int count) const;
    void fillMapping(int fc, int number, int count);

    std::mutex mutex_;
    MeterModel model_;
    MeterFaults faults_;
    std::mt19937 rng_;
    std::chrono::steady_clock::time_point start_;
    FILE* log_ = nullptr;
    long requests_ = 0;
    long writes_ = 0;
    std::map<std::pair<int, int>, long> perPoint_; // (function, first number) -> requests
    modbus_mapping_t* mapping_ = modbus_mapping_new(2, 2, MeterModel::kExtraHolding, MeterModel::kModelRegister);
};

bool parseFloatValue(const std::string& text, float& out)
{
    if (text == "nan") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (text == "inf" || text == "-inf") {
        out = text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    char* end = nullptr;
    if (text.rfind("0x", 0) == 0) {
        const unsigned long bits = std::strtoul(text.c_str() + 2, &end, 16);
        if (end == text.c_str() + 2 || *end != '\0' || bits > 0xFFFFFFFFul)
            return false;
        const uint32_t b = static_cast<uint32_t>(bits);
        std::memcpy(&out, &b, sizeof out);
        return true;
    }
    out = std::strtof(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

std::string Meter::command(const std::string& line)
{
    std::lock_guard lock(mutex_);
    std::string error;
    if (applyFaultCommand(line, faults_, error))
        return error.empty() ? "ok" : "error " + error;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty())
        return "ok";
    if (word == "input") {
        int n = 0;
        std::string state;
        if (!(in >> n >> state) || n < 1 || n > 2 || (state != "on" && state != "off"))
            return "error usage: input 1|2 on|off";
        model_.setInput(n, state == "on");
        return "ok";
    }
    if (word == "float") {
        int k = -1;
        std::string text;
        float value = 0.0f;
        if (!(in >> k >> text) || k < 0 || k >= MeterModel::kFloatCount || !parseFloatValue(text, value))
            return "error usage: float 0..15 VALUE";
        model_.pinFloat(k, value);
        return "ok";
    }
    if (word == "release") {
        int k = -1;
        if (!(in >> k) || k < 0 || k >= MeterModel::kFloatCount)
            return "error usage: release 0..15";
        model_.releaseFloat(k);
        return "ok";
    }
    if (word == "holding") {
        int n = 0;
        int v = 0;
        if (!(in >> n >> v) || n < 1 || n > MeterModel::kSetupCount || v < 0 || v > 65535)
            return "error usage: holding 1..32 0..65535";
        model_.forceHolding(n, static_cast<uint16_t>(v));
        return "ok";
    }
    if (word == "stats") {
        std::string out = "stats requests=" + std::to_string(requests_) + " writes=" + std::to_string(writes_);
        for (const auto& [point, count] : perPoint_)
            out += " " + std::to_string(point.first) + ":" + std::to_string(point.second) + "=" + std::to_string(count);
        return out;
    }
    if (word == "quit") {
        quitCommand = true;
        return "ok";
    }
    return "error unknown command " + word;
}

void Meter::logLine(int fc, int number, int count, const std::string& outcome, long value)
{
    if (!log_)
        return;
    if (value >= 0)
        std::fprintf(log_, "%d %d %d %s %ld\n", fc, number, count, outcome.c_str(), value);
    else
        std::fprintf(log_, "%d %d %d %s\n", fc, number, count, outcome.c_str());
    std::fflush(log_);
}

// 0 when every point of the read exists, else the exception code.
int Meter::checkRead(int fc, int number, int count) const
{
    const int maxCount = (fc == 1 || fc == 2) ? 2000 : 125;
    if (count < 1 || count > maxCount)
        return 3;
    for (int n = number; n < number + count; ++n) {
        bool exists = false;
        switch (fc) {
        case 1:
            exists = model_.coil(n).has_value();
            break;
        case 2:
            exists = model_.input(n).has_value();
            break;
        case 3:
            exists = model_.holdingRegister(n).has_value();
            break;
        case 4:
            exists = model_.inputRegister(n).has_value();
            break;
        default:
            break;
        }
        if (!exists)
            return 2;
    }
    return 0;
}

void Meter::fillMapping(int fc, int number, int count)
{
    for (int n = number; n < number + count; ++n) {
        switch (fc) {
        case 1:
            mapping_->tab_bits[n - 1] = model_.coil(n).value_or(false) ? 1 : 0;
            break;
        case 2:
            mapping_->tab_input_bits[n - 1] = model_.input(n).value_or(false) ? 1 : 0;
            break;
        case 3:
            mapping_->tab_registers[n - 1] = model_.holdingRegister(n).value_or(0);
            break;
        case 4:
            mapping_->tab_input_registers[n - 1] = model_.inputRegister(n).value_or(0);
            break;
        default:
            break;
        }
    }
}

void Meter::serve(modbus_t* ctx, const uint8_t* req, int length)
{
    const int offset = modbus_get_header_length(ctx);
    if (length < offset + 5)
        return;
    const int fc = req[offset];
    const int address = (req[offset + 1] << 8) | req[offset + 2];
    const int word = (req[offset + 3] << 8) | req[offset + 4];
    const int number = address + 1;

    int delayMs = 0;
    MeterFaults::Outcome outcome;
    std::string garbage;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        ++perPoint_[{fc, number}];
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        model_.advanceTo(seconds);
        outcome = faults_.draw(rng_);
        const bool isWrite = fc == 5 || fc == 6 || fc == 15 || fc == 16;
        if (isWrite)
            ++writes_;
        const int count = (fc == 5 || fc == 6) ? 1 : word;
        const long value = fc == 6 ? word : -1;

        switch (outcome) {
        case MeterFaults::Outcome::Silent:
            logLine(fc, number, count, "silent", value);
            return;
        case MeterFaults::Outcome::Exception:
            logLine(fc, number, count, "ex" + std::to_string(faults_.exceptionCode), value);
            modbus_reply_exception(ctx, req, static_cast<unsigned>(faults_.exceptionCode));
            return;
        case MeterFaults::Outcome::Garbage: {
            logLine(fc, number, count, "garbage", value);
            std::uniform_int_distribution<int> len(3, 12);
            std::uniform_int_distribution<int> byte(0, 255);
            const int n = len(rng_);
            for (int i = 0; i < n; ++i)
                garbage.push_back(static_cast<char>(byte(rng_)));
            break;
        }
        case MeterFaults::Outcome::Late:
        case MeterFaults::Outcome::Normal:
            break;
        }
        delayMs = model_.answerDelayMs() + (outcome == MeterFaults::Outcome::Late ? faults_.lateMs : 0);
        const std::string ok = outcome == MeterFaults::Outcome::Late ? "late" : "ok";

        if (garbage.empty()) {
            int exception = 0;
            if (fc >= 1 && fc <= 4) {
                exception = checkRead(fc, number, count);
                if (exception == 0)
                    fillMapping(fc, number, count);
            } else if (fc == 6) {
                exception = model_.checkWrite(number, static_cast<uint16_t>(word));
                if (exception == 0)
                    model_.writeHolding(number, static_cast<uint16_t>(word));
            } else if (fc == 16) {
                if (length < offset + 6 + 2 * word || word < 1 || word > 123)
                    exception = 3;
                for (int i = 0; exception == 0 && i < word; ++i) {
                    const uint16_t v = static_cast<uint16_t>((req[offset + 6 + 2 * i] << 8) | req[offset + 7 + 2 * i]);
                    exception = model_.checkWrite(number + i, v);
                }
                for (int i = 0; exception == 0 && i < word; ++i) {
                    const uint16_t v = static_cast<uint16_t>((req[offset + 6 + 2 * i] << 8) | req[offset + 7 + 2 * i]);
                    model_.writeHolding(number + i, v);
                }
            } else if (fc == 5 || fc == 15) {
                exception = 2; // the coils are driven by the alarm set-up, not written
            } else {
                exception = 1;
            }
            logLine(fc, number, count, exception ? "ex" + std::to_string(exception) : ok, value);
            if (exception) {
                if (delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                modbus_reply_exception(ctx, req, static_cast<unsigned>(exception));
                return;
            }
            if (fc == 6 || fc == 16) // the mapping mirrors what was stored; modbus_reply writes it
                for (int i = 0; i < count && number - 1 + i < static_cast<int>(MeterModel::kExtraHolding); ++i)
                    mapping_->tab_registers[number - 1 + i] = model_.holdingRegister(number + i).value_or(0);
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            modbus_reply(ctx, req, length, mapping_);
            return;
        }
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const ssize_t written = write(modbus_get_socket(ctx), garbage.data(), garbage.size());
    (void)written;
}

std::mutex outMutex;
void printLine(const std::string& line)
{
    std::lock_guard lock(outMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Closing the TCP clients on command: a command reader asks, the server loop
// closes them and counts the request done. The wake pipe ends the loop's wait.
std::atomic<long> dropsAsked{0};
std::atomic<long> dropsDone{0};
int wakeWriteFd = -1;
bool servingTcp = false;

bool isDropCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string word, more;
    in >> word;
    return word == "drop" && !(in >> more);
}

void askDrop()
{
    ++dropsAsked;
    const char x = 'x';
    const ssize_t n = write(wakeWriteFd, &x, 1);
    (void)n;
}

void readStdin(Meter& meter)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (isDropCommand(line)) {
            if (!servingTcp) {
                printLine("error drop needs --tcp");
                continue;
            }
            askDrop();
            const long wanted = dropsAsked.load();
            for (int i = 0; i < 1000 && dropsDone.load() < wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            printLine(dropsDone.load() >= wanted ? "ok" : "error drop not done");
            continue;
        }
        printLine(meter.command(line));
    }
    // End of stdin: the meter goes on serving.
}

// Starts the console reader; it must not take the termination signals.
void startConsole(Meter& meter)
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::thread console(readStdin, std::ref(meter));
    console.detach();
    pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
}

// Commands already in the control file belong to an earlier run: where new ones start.
std::streamoff controlFileEnd(const Options& o)
{
    if (o.controlFile.empty())
        return 0;
    std::ifstream existing(o.controlFile, std::ios::ate);
    return existing ? std::streamoff(existing.tellg()) : 0;
}

// Runs the commands appended to the control file since the last look.
void pollControlFile(Meter& meter, const std::string& path, std::streamoff& consumed)
{
    std::ifstream in(path);
    if (!in)
        return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < consumed)
        consumed = 0; // file replaced or truncated
    in.seekg(consumed);
    std::string line;
    while (true) {
        const std::streamoff at = in.tellg();
        if (!std::getline(in, line) || in.eof()) { // only complete lines
            consumed = at < 0 ? consumed : at;
            break;
        }
        if (isDropCommand(line)) {
            if (servingTcp)
                ++dropsAsked; // this is the server thread: done before its next wait
            continue;
        }
        meter.command(line);
    }
}

// "HOST:PORT" into host (empty: every address) and port; false when malformed.
bool splitHostPort(const std::string& text, std::string& host, std::string& port)
{
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int p = 0;
    return parseInt(port.c_str(), 0, 65535, p);
}

// Listens on HOST:PORT; the socket, or -1 with a message on stderr. `bound`
// gets "tcp://ADDRESS:PORT" of the address actually bound.
int listenTcp(const std::string& text, std::string& bound)
{
    std::string host, port;
    if (!splitHostPort(text, host, port)) {
        std::fprintf(stderr, "vx7310-meter: --tcp needs HOST:PORT, not %s\n", text.c_str());
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        std::fprintf(stderr, "vx7310-meter: %s: %s\n", text.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        const int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        // A meter restarted on the same port must not wait for old connections to time out.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && listen(s, 8) == 0) {
            fd = s;
        } else {
            error = errno;
            close(s);
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        std::fprintf(stderr, "vx7310-meter: cannot listen on %s: %s\n", text.c_str(), std::strerror(error));
        return -1;
    }
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    char h[NI_MAXHOST] = {};
    char p[NI_MAXSERV] = {};
    getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, h, sizeof h, p, sizeof p, NI_NUMERICHOST | NI_NUMERICSERV);
    const std::string shown = std::strchr(h, ':') ? "[" + std::string(h) + "]" : std::string(h);
    bound = "tcp://" + shown + ":" + p;
    return fd;
}

// One connected client of the TCP server.
struct TcpClient {
    int fd = -1;
    modbus_t* ctx = nullptr; // a TCP context around fd, for building the answers
    MbapFramer framer;
};

void closeClient(TcpClient& c)
{
    modbus_set_socket(c.ctx, -1);
    modbus_free(c.ctx);
    close(c.fd);
}

// Serves Modbus TCP on `listenFd` until the meter is told to stop.
void serveTcp(Meter& meter, const Options& o, int listenFd, int wakeReadFd, std::streamoff& controlConsumed)
{
    constexpr size_t kMaxClients = 8;
    std::vector<TcpClient> clients;
    auto lastControl = std::chrono::steady_clock::now();
    while (!stopRequested && !quitCommand) {
        if (!o.controlFile.empty() && std::chrono::steady_clock::now() - lastControl > std::chrono::milliseconds(100)) {
            pollControlFile(meter, o.controlFile, controlConsumed);
            lastControl = std::chrono::steady_clock::now();
        }
        const long asked = dropsAsked.load();
        if (dropsDone.load() < asked) {
            for (TcpClient& c : clients)
                closeClient(c);
            clients.clear();
            dropsDone = asked;
        }
        std::vector<pollfd> fds{{wakeReadFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (const TcpClient& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 100);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char scrap[64];
            const ssize_t n = read(wakeReadFd, scrap, sizeof scrap);
            (void)n;
        }
        std::vector<size_t> gone;
        for (size_t k = 0; k < clients.size(); ++k) {
            if (!(fds[k + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            TcpClient& c = clients[k];
            uint8_t bytes[512];
            const ssize_t n = recv(c.fd, bytes, sizeof bytes, 0);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                gone.push_back(k);
                continue;
            }
            c.framer.feed(bytes, static_cast<int>(n));
            while (auto frame = c.framer.next()) {
                const int unit = (*frame)[MbapFramer::kHeaderLength - 1];
                if (unit == o.slave || unit == 255)
                    meter.serve(c.ctx, frame->data(), static_cast<int>(frame->size()));
                else if (unit != 0)
                    modbus_reply_exception(c.ctx, frame->data(), MODBUS_EXCEPTION_GATEWAY_TARGET);
            }
            if (c.framer.broken())
                gone.push_back(k);
        }
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            closeClient(clients[*it]);
            clients.erase(clients.begin() + static_cast<long>(*it));
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (clients.size() >= kMaxClients) {
                    close(fd);
                } else {
                    TcpClient c;
                    c.fd = fd;
                    c.ctx = modbus_new_tcp("127.0.0.1", 502); // the address is not used: the socket is set
                    modbus_set_socket(c.ctx, fd);
                    modbus_set_slave(c.ctx, o.slave);
                    clients.push_back(std::move(c));
                }
            }
        }
    }
    for (TcpClient& c : clients)
        closeClient(c);
    close(listenFd);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseArgs(argc, argv, o)) {
        usage();
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a blocking select returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!o.tcp.empty()) {
        std::string bound;
        const int listenFd = listenTcp(o.tcp, bound);
        if (listenFd < 0)
            return 1;
        int wake[2] = {-1, -1};
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::fprintf(stderr, "vx7310-meter: pipe: %s\n", std::strerror(errno));
            return 1;
        }
        wakeWriteFd = wake[1];
        servingTcp = true;
        Meter meter(o);
        printLine(bound);
        startConsole(meter);
        std::streamoff controlConsumed = controlFileEnd(o);
        serveTcp(meter, o, listenFd, wake[0], controlConsumed);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }

    int masterFd = -1;
    int slaveFd = -1;
    modbus_t* ctx = nullptr;
    std::string ptyPath;
    if (!o.ptyLink.empty()) {
        char name[256] = {};
        if (openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "vx7310-meter: openpty: %s\n", std::strerror(errno));
            return 1;
        }
        termios tio{};
        tcgetattr(slaveFd, &tio);
        cfmakeraw(&tio);
        tcsetattr(slaveFd, TCSANOW, &tio);
        ptyPath = name;
        struct stat st {};
        if (lstat(o.ptyLink.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(o.ptyLink.c_str());
        if (symlink(name, o.ptyLink.c_str()) != 0) {
            std::fprintf(stderr, "vx7310-meter: symlink %s: %s\n", o.ptyLink.c_str(), std::strerror(errno));
            return 1;
        }
        // The slave end stays open for the meter's whole life, so the other
        // side never sees a hang-up when the program closes and reopens it.
        ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
        modbus_set_socket(ctx, masterFd);
    } else {
        ctx = modbus_new_rtu(o.device.c_str(), o.baud, o.parity, 8, 1);
        if (!ctx || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "vx7310-meter: cannot open %s: %s\n", o.device.c_str(), modbus_strerror(errno));
            return 1;
        }
        ptyPath = o.device;
    }
    modbus_set_slave(ctx, o.slave);

    Meter meter(o);
    printLine(ptyPath);

    startConsole(meter);
    std::streamoff controlConsumed = controlFileEnd(o);
    auto lastControl = std::chrono::steady_clock::now();
    const int fd = modbus_get_socket(ctx);
    RtuFramer framer;
    // A gap of more than a few characters ends a frame; at least 5 ms.
    const int quietMs = std::max(5, 40000 / o.baud);
    while (!stopRequested && !quitCommand) {
        if (!o.controlFile.empty() && std::chrono::steady_clock::now() - lastControl > std::chrono::milliseconds(100)) {
            pollControlFile(meter, o.controlFile, controlConsumed);
            lastControl = std::chrono::steady_clock::now();
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready == 0) {
            framer.lineQuiet();
            continue;
        }
        if (ready < 0) {
            if (errno != EINTR)
                usleep(10000);
            continue;
        }
        uint8_t bytes[512];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) {
            if (!o.device.empty() && n < 0 && (errno == EIO || errno == ENODEV || errno == EBADF))
                break; // the device went away
            usleep(10000);
            continue;
        }
        framer.feed(bytes, static_cast<int>(n));
        while (auto frame = framer.next()) {
            const int slave = (*frame)[0];
            if (slave == o.slave || slave == 0) // 0: broadcast, done but not answered
                meter.serve(ctx, frame->data(), static_cast<int>(frame->size()));
        }
        // Wait for the rest of a frame only as long as the line keeps coming.
        pollfd more{fd, POLLIN, 0};
        if (::poll(&more, 1, quietMs) == 0) {
            while (auto frame = framer.next()) {
                const int slave = (*frame)[0];
                if (slave == o.slave || slave == 0)
                    meter.serve(ctx, frame->data(), static_cast<int>(frame->size()));
            }
            framer.lineQuiet();
        }
    }

    if (!o.ptyLink.empty()) {
        char target[256] = {};
        const ssize_t n = readlink(o.ptyLink.c_str(), target, sizeof target - 1);
        if (n > 0 && ptyPath == std::string(target, static_cast<size_t>(n)))
            unlink(o.ptyLink.c_str());
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        close(masterFd);
        close(slaveFd);
    } else {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    std::fflush(stdout); // not fflush(NULL): the console thread holds stdin's lock
    std::fflush(stderr);
    _exit(0);
}
