// SPDX-License-Identifier: MIT
// The energy archive's figures:
//  - folding a full ring (65 500 samples) into a new archive: wall seconds and
//    the resident memory of the process that folds (peak, and its growth
//    during the fold), each run in a fresh child process; target 0.5 s, 20 MB;
//  - the minute's fold of a running logger (60 new samples);
//  - a year of hourly rows reported (read, summed and written as CSV), in
//    process and as the program `vx7310 --report hourly` (which also looks
//    for samples to fold first); target 0.2 s;
//  - the size of an archive with 90 days of minutes and 10 years of hours.
//
//   bench_archive [RUNS]
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/numtext.h"
#include "logging/energy_archive.h"
#include "logging/sample_db.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::array<float, 8> valuesAt(int k)
{
    const float v = 220.0f + float(k % 17) * 0.5f;
    const float i = 5.0f + float(k % 5) * 0.25f;
    return {v,
            i,
            v * i,
            1000.0f + float(k) * 0.01f,
            50.0f + float(k) * 0.0005f,
            4.0f + float(k % 16),
            20.0f - float(k % 16),
            float(k)};
}

// A full ring of one sample a second, ending now; `extra` more seconds after it.
void writeRing(const QString& path, int samples, int32_t firstId, qint64 firstSecond)
{
    SampleDb db(QStringLiteral("bench"));
    db.open(path);
    db.beginWrite();
    int32_t id = firstId - 1;
    for (int k = 0; k < samples; ++k) {
        id = id >= SampleDb::kRingSize ? 1 : id + 1;
        const QDateTime t = QDateTime::fromSecsSinceEpoch(firstSecond + k);
        db.storeSample(id, dateSerial(t.date()), dayFraction(t.time()), valuesAt(k));
    }
    db.writeVoid(id, 1);
    db.commitWrite();
}

struct ChildFigures {
    double seconds = 0;
    double peakMiB = 0, growthMiB = 0;
    bool ok = false;
};

// The fold in a child of its own: what it takes, as the kernel counts it.
ChildFigures foldInChild(const QString& ring, const QString& archive)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The peak from here on (the bench's own setup left out).
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long before = statusKb("VmRSS:");
        const auto start = Clock::now();
        FoldResult r;
        QString why;
        const bool ok = foldArchive(ring, archive, &r, &why) && r.folded == SampleDb::kRingSize;
        ChildFigures f;
        f.seconds = secondsSince(start);
        f.peakMiB = double(statusKb("VmHWM:")) / 1024.0;
        f.growthMiB = double(statusKb("VmHWM:") - before) / 1024.0;
        f.ok = ok;
        if (!ok)
            std::fprintf(stderr, "fold failed: %s\n", qPrintable(why));
        const ssize_t n = ::write(pipeFds[1], &f, sizeof f);
        ::_exit(n == ssize_t(sizeof f) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    ChildFigures f;
    const ssize_t n = ::read(pipeFds[0], &f, sizeof f);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (n != ssize_t(sizeof f))
        return {};
    return f;
}

void removeArchive(const QString& archive)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(archive + QLatin1String(suffix));
}

// Rows straight into an archive made by a fold of an empty ring: `minutes`
// minute rows and `hours` hour rows ending at `end`, every column filled as
// a measured period fills it (the frequency left NULL, as the ring has none).
bool fillArchive(const QString& archive, qint64 end, int minutes, int hours)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(archive).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    for (const auto& [table, count, step] : {std::tuple{"minutes", minutes, 60}, std::tuple{"hours", hours, 3600}}) {
        const std::string sql =
            std::string("INSERT INTO ") + table +
            " VALUES (?1, 3600, ?2, ?2, ?2, 220.5, 229.123456789, 240.25, ?2, 5.125, 6.0987654321, 7.5, ?2, "
            "1130.5, 1398.76543210987, 1801.25, 0, NULL, NULL, NULL, ?2, 4.0, 11.987654321, 20.0, ?2, 4.0, "
            "12.0123456789, 20.0, ?2, 123456.78125, 123457.15625, 0.375, 0, ?2, 6543.21875, 6543.25, 0.03125, 0)";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            ok = false;
            break;
        }
        const qint64 last = end - end % step;
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_int64(s, 1, last - qint64(count - 1 - i) * step);
            sqlite3_bind_int(s, 2, step);
            ok = ok && sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString ring = dir.filePath(QStringLiteral("ring.db"));
    const QString archive = archivePathFor(ring);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    writeRing(ring, SampleDb::kRingSize, 1, now - SampleDb::kRingSize);

    // A full ring into a new archive, each time in a fresh process.
    std::vector<double> seconds, peaks, growths;
    for (int i = 0; i < runs; ++i) {
        removeArchive(archive);
        const ChildFigures f = foldInChild(ring, archive);
        if (!f.ok) {
            std::fprintf(stderr, "the fold of a full ring failed\n");
            return 1;
        }
        seconds.push_back(f.seconds);
        peaks.push_back(f.peakMiB);
        growths.push_back(f.growthMiB);
    }
    const double foldSeconds = median(seconds);
    const double foldPeak = *std::max_element(peaks.begin(), peaks.end());
    std::printf("fold of a full ring (65500 samples): %.3f s median of %d (target 0.5 s)\n", foldSeconds, runs);
    std::printf("  resident while folding: peak %.1f MiB of the whole process, %.1f MiB grown during the fold "
                "(target 20 MB)\n",
                foldPeak, *std::max_element(growths.begin(), growths.end()));

    // The minute's fold: 60 new samples on top of a folded full ring.
    {
        std::vector<double> minute;
        int32_t last = SampleDb::kRingSize;
        qint64 next = now;
        for (int i = 0; i < runs; ++i) {
            writeRing(ring, 60, last + 1, next);
            last = (last + 60 - 1) % SampleDb::kRingSize + 1;
            next += 60;
            const auto start = Clock::now();
            FoldResult r;
            QString why;
            if (!foldArchive(ring, archive, &r, &why) || r.folded != 60) {
                std::fprintf(stderr, "the minute's fold failed: %s (%lld)\n", qPrintable(why), qlonglong(r.folded));
                return 1;
            }
            minute.push_back(secondsSince(start));
        }
        std::printf("the minute's fold (60 new samples): %.2f ms median\n", median(minute) * 1000);
    }

    // A year of hourly rows, reported.
    const QString yearRing = dir.filePath(QStringLiteral("year.db"));
    const QString yearArchive = archivePathFor(yearRing);
    writeRing(yearRing, 0, 1, now);
    if (!foldArchive(yearRing, yearArchive, nullptr, nullptr) || !fillArchive(yearArchive, now, 0, 366 * 24)) {
        std::fprintf(stderr, "cannot make the year's archive\n");
        return 1;
    }
    const QDate to = QDateTime::fromSecsSinceEpoch(now).date();
    const QDate from = to.addDays(-364);
    std::vector<double> report;
    size_t rowCount = 0;
    qsizetype bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        std::vector<ArchivePeriodRow> rows;
        QString why;
        if (!readArchivePeriods(yearArchive, ArchivePeriod::Hour, from, to, &rows, &why)) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(why));
            return 1;
        }
        QByteArray text = archiveCsvHeader();
        for (const ArchivePeriodRow& r : rows)
            appendArchiveCsv(&text, r);
        report.push_back(secondsSince(start));
        rowCount = rows.size();
        bytes = text.size();
    }
    std::printf(
        "a year of hourly rows reported (%zu rows, %lld bytes of CSV): %.3f s median in process (target 0.2 s)\n",
        rowCount, qlonglong(bytes), median(report));
    {
        std::vector<double> program;
        const QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/vx7310");
        for (int i = 0; i < runs; ++i) {
            QProcess p;
            p.setStandardOutputFile(dir.filePath(QStringLiteral("year.csv")));
            const auto start = Clock::now();
            p.start(launcher, {QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--database"),
                               yearRing, QStringLiteral("--from"), from.toString(Qt::ISODate), QStringLiteral("--to"),
                               to.toString(Qt::ISODate)});
            if (!p.waitForFinished(60000) || p.exitCode() != 0) {
                std::fprintf(stderr, "vx7310 --report failed: %s\n", p.readAllStandardError().constData());
                return 1;
            }
            program.push_back(secondsSince(start));
        }
        std::printf("  the same as the program vx7310 --report hourly (launcher, start, fold, report): %.3f s median\n",
                    median(program));
    }

    // The size of 90 days of minutes and 10 years of hours.
    const QString sizeRing = dir.filePath(QStringLiteral("size.db"));
    const QString sizeArchive = archivePathFor(sizeRing);
    writeRing(sizeRing, 0, 1, now);
    if (!foldArchive(sizeRing, sizeArchive, nullptr, nullptr) ||
        !fillArchive(sizeArchive, now, 90 * 24 * 60, 3653 * 24)) {
        std::fprintf(stderr, "cannot make the archive for its size\n");
        return 1;
    }
    {
        // Everything in the file itself (the write-ahead log checkpointed).
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(sizeArchive).constData(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const double mib = double(QFileInfo(sizeArchive).size()) / (1024.0 * 1024.0);
    std::printf("archive with 90 days of minutes (129600 rows) and 10 years of hours (87672 rows): %.1f MiB "
                "(%.0f bytes a row)\n",
                mib, double(QFileInfo(sizeArchive).size()) / (129600.0 + 87672.0));

    const bool met = foldSeconds <= 0.5 && foldPeak <= 20.0 && median(report) <= 0.2;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
