// SPDX-License-Identifier: MIT
// From exec to READY: how long a start of the logger of one meter takes until
// it tells the service manager it is ready (READY=1 on $NOTIFY_SOCKET, sent
// once its line and files are open), for
//   vx7310 --headless ...   the launcher, which hands the run to the logger,
//   vx7310-logger ...       the logger's own program started directly,
//   minimal_logger          bench/minimal_logger.c, plain C on libmodbus and
//                           SQLite (plain, and with --ring: the program's file),
// each against the simulated meter at 19200 baud on a pseudo-terminal: on its
// own database, made by a first start that is not counted, on a new one each
// time (the first start of a service), and on a full ring (the start of a
// service that has logged for a day). The clock runs from
// just before the process is spawned to the datagram's arrival; the runs take
// turns, and each is stopped (SIGTERM) and reaped before the next begins.
// Goal: the program at most 1.5 x the C logger's median. Each start's
// resident memory is read at its READY=1 too. With --against DIR the
// vx7310-logger of another build (DIR, its bin folder) takes its turns as
// well: an A/B of two trees in one run.
//
//   build/bin/bench_start [RUNS] [--against DIR]        (RUNS default 30)
#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/meter_process.h"

extern char** environ;

namespace {
constexpr int kBaud = 19200;

struct Subject {
    std::string label;
    std::vector<std::string> argv; // the database's path last
    // The times of the starts on each kind of file (Files), and the
    // resident memory at READY=1 (MiB).
    std::array<std::vector<double>, 3> ms;
    std::array<std::vector<double>, 3> rssMiB;
};

// The files a start finds: its own small database (made by a start before),
// a new one each time (a service's first start), or a full ring.
enum Files { There, Fresh, Full };
const char* const kFilesText[3] = {"its database there (a few samples)", "each on a new database",
                                   "its database a full ring (65500 samples)"};

// The database of `s` made a full ring: the program's and the C logger's
// with --ring keep the program's tables, the plain C logger its own table.
bool fillRing(const Subject& s)
{
    const QString path = QString::fromStdString(s.argv.back());
    const bool plain = std::find(s.argv.begin(), s.argv.end(), "--ring") == s.argv.end() &&
                       s.argv.front().find("minimal_logger") != std::string::npos;
    const QString rows =
        plain ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65500) "
                               "INSERT INTO samples (moment, voltage) SELECT 1767225600 + i, 230.0 FROM n")
              : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT (SELECT count(*) FROM pv_data) + 1 UNION ALL "
                               "SELECT i + 1 FROM n WHERE i < 65500) INSERT INTO pv_data SELECT i, 46023.0, "
                               "i / 86400.0, 230.0, 1.0, 230.0, 10.0, 0.0, 0.0, 0.0, 0.0 FROM n");
    QStringList statements{rows};
    if (!plain)
        statements << QStringLiteral("UPDATE sl_void SET last_id = 65500, last_id_again = 65500");
    statements << QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
    return rawExec(path, statements);
}

// The service manager's end: a datagram socket at `path`.
int notifySocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "bench_start: no notify socket at %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return fd;
}

// Milliseconds from spawning `s` to its READY=1 on `fd`; negative when it
// did not come within 10 s. The process is stopped and reaped either way.
// With `database`, on that file in place of the subject's own.
// Resident memory of `pid` in MiB (VmRSS), or -1.
double residentMiB(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(f);
    return kb < 0 ? -1 : kb / 1024.0;
}

double startOnce(const Subject& s, int fd, const std::vector<std::string>& env, const std::string& database = {},
                 double* rssMiB = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : s.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    if (!database.empty())
        args.back() = const_cast<char*>(database.c_str());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    } // nothing left from a run before

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto begin = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        std::fprintf(stderr, "bench_start: cannot start %s: %s\n", args[0], std::strerror(spawned));
        return -1;
    }
    double ms = -1;
    const auto deadline = begin + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
        if (n <= 0)
            continue;
        buffer[n] = '\0';
        if (std::strstr(buffer, "READY=1")) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            if (rssMiB)
                *rssMiB = residentMiB(pid);
            break;
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ms;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 30;
    std::string against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against = argv[++i];
        else
            runs = std::max(3, std::atoi(argv[i]));
    }

    MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1"), QStringLiteral("--baud"),
                        QString::number(kBaud), QStringLiteral("--fixed")});
    if (!meter.start()) {
        std::fprintf(stderr, "the simulated meter did not start: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string bin = binDir().toStdString();
    const std::string device = meter.linkPath().toStdString();
    const std::string baud = std::to_string(kBaud);
    std::vector<Subject> subjects{
        {"vx7310 --headless (the launcher)",
         {bin + "/vx7310", "--headless", "--device", device, "--baud", baud, "--database", folder + "/launcher.db"},
         {},
         {}},
        {"vx7310-logger",
         {bin + "/vx7310-logger", "--device", device, "--baud", baud, "--database", folder + "/logger.db"},
         {},
         {}},
        {"minimal_logger (C)", {bin + "/minimal_logger", device, baud, folder + "/minimal.db"}, {}, {}},
        {"minimal_logger --ring (C)", {bin + "/minimal_logger", "--ring", device, baud, folder + "/ring.db"}, {}, {}},
    };
    if (!against.empty())
        subjects.push_back(
            {"vx7310-logger of --against",
             {against + "/vx7310-logger", "--device", device, "--baud", baud, "--database", folder + "/against.db"},
             {},
             {}});

    const std::string socketPath = folder + "/notify";
    const int fd = notifySocket(socketPath);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("NOTIFY_SOCKET=" + socketPath);
    env.push_back("XDG_RUNTIME_DIR=" + folder); // no share folder of the machine's own

    // The files made by a first start each, not counted.
    for (const Subject& s : subjects)
        if (startOnce(s, fd, env) < 0) {
            std::fprintf(stderr, "bench_start: %s sent no READY=1\n", s.label.c_str());
            return 1;
        }
    const auto startAll = [&](Files files) {
        for (int r = 0; r < runs; ++r)
            for (size_t k = 0; k < subjects.size(); ++k) {
                Subject& s = subjects[(k + size_t(r)) % subjects.size()]; // each takes every place in turn
                const std::string fresh = folder + "/fresh-" + std::to_string(r) + "-" + std::to_string(k) + ".db";
                double rss = -1;
                const double ms = startOnce(s, fd, env, files == Fresh ? fresh : std::string(), &rss);
                if (ms >= 0)
                    s.ms[files].push_back(ms);
                if (rss >= 0)
                    s.rssMiB[files].push_back(rss);
            }
    };
    startAll(There);
    startAll(Fresh);
    for (const Subject& s : subjects)
        if (!fillRing(s)) {
            std::fprintf(stderr, "bench_start: %s not filled\n", s.argv.back().c_str());
            return 1;
        }
    startAll(Full);
    ::close(fd);

    for (const Files files : {There, Fresh, Full}) {
        const double yardstick = median(subjects[2].ms[files]);
        std::printf("exec to READY=1, %d runs each, one meter at %d baud on a pseudo-terminal, %s\n"
                    "  %-34s %8s %8s %8s %9s %s\n",
                    runs, kBaud, kFilesText[files], "program", "median", "min", "max", "resident",
                    "x the C logger's median");
        for (const Subject& s : subjects) {
            const std::vector<double>& ms = s.ms[files];
            if (ms.empty()) {
                std::printf("  %-34s no READY=1\n", s.label.c_str());
                continue;
            }
            const double m = median(ms);
            const bool program = s.label.rfind("minimal", 0) != 0;
            std::printf("  %-34s %5.1f ms %5.1f ms %5.1f ms %5.1f MiB %5.2f x%s\n", s.label.c_str(), m,
                        *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                        median(s.rssMiB[files]), yardstick > 0 ? m / yardstick : 0.0,
                        !program               ? ""
                        : m <= 1.5 * yardstick ? " (goal <= 1.5 x: met)"
                                               : " (goal <= 1.5 x: NOT met)");
        }
    }
    return 0;
}
