// SPDX-License-Identifier: MIT
// The history export of a full ring (65 500 rows) against the SQLite shell's
// CSV of the same rows, whole processes in turn (export, shell, export, ...)
// on the same processor: user, system and wall seconds and peak resident
// memory (ru_maxrss) of each, medians, and the export's ratio to the shell
// pair by pair. `vx7310 --export-csv` is the launcher handing over to the
// export without Qt; the window program's own export (vx7310-window
// --export-csv, what vx7310 ran before) runs in the same turns for comparison.
//
//   bench_export [RUNS] [--cpu N] [--zone TZ]
//
// --cpu N runs both on processor N only; --zone TZ runs both with TZ set.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/trend_db.h"

namespace {

struct Figures {
    double user = 0, system = 0, wall = 0;
    double peakMiB = 0;
    int exitCode = -1;
};

// Runs `argv` with its standard output to `outPath`; the figures of the
// finished process as the kernel accounts them.
Figures runOnce(const std::vector<std::string>& argv, const std::string& outPath)
{
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        if (!out)
            ::_exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0)
        return f;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    f.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    f.peakMiB = double(usage.ru_maxrss) / 1024.0;
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 11;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cpu" && i + 1 < argc) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(std::atoi(argv[++i]), &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0)
                std::perror("sched_setaffinity");
        } else if (a == "--zone" && i + 1 < argc) {
            ::setenv("TZ", argv[++i], 1);
        } else if (std::atoi(a.c_str()) > 0) {
            runs = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr, "usage: bench_export [RUNS] [--cpu N] [--zone TZ]\n");
            return 2;
        }
    }

    TrendDbFile db;
    // Ids 101..65500, then 1..100: the ring has come round.
    if (!db.ok() || !db.fillHistory(100, 65500, QDateTime(QDate(2026, 12, 24), QTime(12, 0, 0)))) {
        std::fprintf(stderr, "could not make the full ring\n");
        return 1;
    }
    QTemporaryDir out;
    const std::string database = QFile::encodeName(db.path()).toStdString();
    const std::string exportOut = QFile::encodeName(out.filePath(QStringLiteral("export.csv"))).toStdString();
    const std::string windowOut = QFile::encodeName(out.filePath(QStringLiteral("window.csv"))).toStdString();
    const std::string shellOut = QFile::encodeName(out.filePath(QStringLiteral("shell.csv"))).toStdString();
    const std::vector<std::string> exportCommand{QFile::encodeName(binDir() + QStringLiteral("/vx7310")).toStdString(),
                                                 "--export-csv", "-", "--database", database};
    const std::vector<std::string> windowCommand{
        QFile::encodeName(binDir() + QStringLiteral("/vx7310-window")).toStdString(), "--export-csv", "-", "--database",
        database};
    const std::vector<std::string> shellCommand{"sqlite3", "-csv", database,
                                                "SELECT * FROM \"pv_data\" ORDER BY \"w_date\", \"w_time\", \"w_id\""};

    std::vector<Figures> a, b, w;
    for (int i = 0; i <= runs; ++i) { // the first turn warms the file cache and is not counted
        const Figures fa = runOnce(exportCommand, exportOut);
        const Figures fb = runOnce(shellCommand, shellOut);
        const Figures fw = runOnce(windowCommand, windowOut);
        if (fa.exitCode != 0 || fb.exitCode != 0 || fw.exitCode != 0) {
            std::fprintf(stderr, "a run failed: export %d, sqlite3 %d, window program %d\n", fa.exitCode, fb.exitCode,
                         fw.exitCode);
            return 1;
        }
        if (i > 0) {
            a.push_back(fa);
            b.push_back(fb);
            w.push_back(fw);
        }
    }
    auto column = [](const std::vector<Figures>& v, double Figures::*field) {
        std::vector<double> out;
        for (const Figures& f : v)
            out.push_back(f.*field);
        return out;
    };
    auto ratio = [&](const std::vector<Figures>& x, double Figures::*field) {
        std::vector<double> out;
        for (size_t i = 0; i < x.size(); ++i)
            out.push_back(b[i].*field > 0 ? x[i].*field / (b[i].*field) : 0);
        return median(out);
    };
    // Both exports wrote the same bytes.
    QFile exported(QFile::decodeName(exportOut.c_str()));
    QFile windowExported(QFile::decodeName(windowOut.c_str()));
    const QByteArray csv = exported.open(QIODevice::ReadOnly) ? exported.readAll() : QByteArray();
    if (!windowExported.open(QIODevice::ReadOnly) || windowExported.readAll() != csv) {
        std::fprintf(stderr, "the two exports differ\n");
        return 1;
    }
    const qsizetype lines = csv.count('\n');
    std::printf("full ring (%lld lines with the header), %d runs each in turn; medians\n",
                static_cast<long long>(lines), runs);
    std::printf("%-26s %10s %10s %10s %10s\n", "", "user s", "sys s", "wall s", "peak MiB");
    for (const auto& [name, v] : {std::pair{"vx7310 --export-csv", &a}, std::pair{"sqlite3 -csv", &b},
                                  std::pair{"vx7310-window --export-csv", &w}})
        std::printf("%-26s %10.3f %10.3f %10.3f %10.1f\n", name, median(column(*v, &Figures::user)),
                    median(column(*v, &Figures::system)), median(column(*v, &Figures::wall)),
                    median(column(*v, &Figures::peakMiB)));
    for (const auto& [name, v] : {std::pair{"export / shell", &a}, std::pair{"window program / shell", &w}})
        std::printf("%-26s %10.2f %10.2f %10.2f %10.2f\n", name, ratio(*v, &Figures::user), ratio(*v, &Figures::system),
                    ratio(*v, &Figures::wall), ratio(*v, &Figures::peakMiB));
    return 0;
}
