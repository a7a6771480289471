// SPDX-License-Identifier: MIT
// The cost of the headless logger's HTTP server, on a line of two simulated
// meters whose first meter's ring is full (65500 samples):
//  1. the logger's CPU (all its threads, from /proc/PID/stat) without HTTP,
//     then with --http, the page open in headless Chromium (a fetch a second)
//     and a scrape of /metrics every 5 s; goal: at most 0.2 % of a core more;
//  2. /api/samples for the whole ring, as CSV and as JSON: the time to the
//     first byte and the rows per second, against `vx7310 --export-csv`.
// Chromium's own CPU and the meter's are not counted.
//
//   build/bin/bench_http [SECONDS]       (each CPU phase; default 60)
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/numtext.h"
#include "core/sample_ring.h"
#include "fixtures/db_fixtures.h"
#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "fixtures/meter_process.h"
#include "logging/sample_db.h"

namespace {

// CPU seconds of process `pid` and all its threads, those ended included.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    // NaN carries through the later arithmetic, so an unreadable process prints as nan and not as
    // zero load.
    if (!f.open(QIODevice::ReadOnly))
        return std::nan("");
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The counts are in clock ticks. At the usual 100 a second, one tick over a 60 s phase is
    // about 0.017 % of a core, which bounds the resolution of the result.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // The cut text starts at the third field, so the 14th and 15th are at indexes 11 and 12.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// A full ring in `path`: 65500 samples, one a second, up to a second ago.
bool fillRing(const QString& path)
{
    {
        // Opened only to have the tables made, and closed again before the raw SQL writes to the
        // file.
        SampleDb db(QStringLiteral("bench"));
        if (!db.open(path))
            return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Counts seconds from day zero of the date serial, so that dividing by 86400 gives back the
    // stored day number.
    const qint64 last = qint64(dateSerial(now.date())) * 86400 + now.time().msecsSinceStartOfDay() / 1000 - 1;
    // Both ends are included: i = 1 lands on first and i = 65500 on last.
    const qint64 first = last - kSampleRingSize + 1;
    // The integer quotient is the day and the remainder over 86400.0 the fraction of it: second
    // 45000 * 86400 + 43200 is stored as 45000 and 0.5. The first arg fills %1, the second both
    // places of %2.
    const QString insert =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO pv_data SELECT i, (%2 + i - 1) / 86400, ((%2 + i - 1) % 86400) / 86400.0, "
                       "221 + 0.2 * sin(i / 17.0), 5 + 0.4 * sin(i / 23.0), 1100 + 80 * sin(i / 23.0), "
                       "1234.5 + i / 3600.0, 678.25 + i / 7200.0, 12 + sin(i / 17.0), 8, i / 36 FROM n")
            .arg(kSampleRingSize)
            .arg(first);
    // The old rows go first because the insert uses ids from 1 up. The newest sample has the
    // highest id, so last_id is the ring size and this ring has not come round.
    return rawExec(path, {QStringLiteral("DELETE FROM pv_data"), QStringLiteral("BEGIN"), insert,
                          QStringLiteral("UPDATE sl_void SET last_id = %1, last_id_again = %1").arg(kSampleRingSize),
                          QStringLiteral("COMMIT")});
}

// Times stay at -1 when the connection fails. Rows are counted as newlines in the body, so a
// header line counts as well.
struct Fetch {
    double firstByteMs = -1;
    double totalMs = -1;
    qint64 bytes = 0;
    qint64 rows = 0;
    QByteArray body; // when kept
};

// One GET over HTTP/1.0 (the body unchunked), timed.
Fetch fetch(int port, const QByteArray& target, const QByteArray& headers = {}, bool keep = false)
{
    Fetch f;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    // Started before connect, so both times include setting up the connection.
    clock.start();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return f;
    }
    // The request asks for no persistent connection, so the server's close marks the end of the
    // body and no length has to be parsed.
    const QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 16);
    QByteArray head;
    bool inBody = false;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero is the server's close and a negative value an error; both end the loop and keep
        // what has been counted.
        if (n <= 0)
            break;
        // This is the first byte of the response head, not of the body.
        if (f.firstByteMs < 0)
            f.firstByteMs = double(clock.nsecsElapsed()) / 1e6;
        const char* data = buffer.data();
        qsizetype size = n;
        // The head may arrive in several pieces, so it is collected until the blank line shows up.
        // Whatever follows that line in the same piece is already body: after "\r\n\r\na\nb\n" it
        // counts 4 bytes and 2 rows.
        if (!inBody) {
            head.append(data, size);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            inBody = true;
            const QByteArray rest = head.mid(end + 4);
            if (keep)
                f.body += rest;
            f.bytes += rest.size();
            f.rows += rest.count('\n');
            // This piece has been counted; going on below would count it a second time, head
            // included.
            continue;
        }
        // Without keep the body is only counted, so a whole ring does not pile up in memory while
        // it is being timed.
        if (keep)
            f.body.append(data, size);
        f.bytes += size;
        f.rows += std::count(data, data + size, '\n');
    }
    f.totalMs = double(clock.nsecsElapsed()) / 1e6;
    ::close(fd);
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The
    // callers here pass 5 or 3 values.
    return v.empty() ? std::nan("") : v[v.size() / 2];
}

// The logger's CPU in % of one core over `seconds`, after a warm-up of 5 s,
// calling `during` once a second.
double cpuPercent(const HeadlessProcess& logger, int seconds, const std::function<void(int)>& during)
{
    // Keeps the cost of starting up out of the measured span.
    QThread::sleep(5);
    const double before = cpuSeconds(logger.pid());
    QElapsedTimer clock;
    clock.start();
    for (int s = 0; s < seconds; ++s) {
        during(s);
        // Sleeps to the next full second since the start rather than for a fixed second, so the
        // time spent in during does not add up. If it takes 300 ms in the first round, the sleep
        // is 700 ms; after an overrun there is none.
        const qint64 next = qint64(s + 1) * 1000 - clock.elapsed();
        if (next > 0)
            QThread::msleep(ulong(next));
    }
    const double used = cpuSeconds(logger.pid()) - before;
    // Divides by the time really elapsed, so an overrun does not distort the share: 0.12 s of CPU
    // in 60 s is 0.2 %.
    return 100.0 * used / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and so gives the minimum of 10 s.
    const int seconds = argc > 1 ? std::max(10, atoi(argv[1])) : 60;

    MeterProcess meter({QStringLiteral("--slaves"), QStringLiteral("1,2")});
    if (!meter.start()) {
        std::fprintf(stderr, "the simulated meter did not start: %s\n", qPrintable(meter.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    // Named for meter a of the line below and placed in the same folder as line.db.
    const QString ring = dir.filePath(QStringLiteral("a.db"));
    if (!fillRing(ring)) {
        std::fprintf(stderr, "could not fill the ring %s\n", qPrintable(ring));
        return 1;
    }
    // With exec the shell is replaced instead of waiting as a parent, so the pid that is measured
    // and terminated is the logger's own.
    const QString prefix = QStringLiteral("exec env VX7310_DATABASE='%1'").arg(dir.filePath(QStringLiteral("line.db")));
    const QStringList line{QStringLiteral("--device"), meter.linkPath(),          QStringLiteral("--meter"),
                           QStringLiteral("a=1"),      QStringLiteral("--meter"), QStringLiteral("b=2")};

    // 1. Without HTTP.
    double without = 0;
    {
        // The scope ends this logger before the second one starts on the same device and files.
        HeadlessProcess logger;
        logger.startThroughShell(prefix, line);
        // Meter b is the second on the line; measuring starts only once it answers.
        if (!logger.waitForLine(QStringLiteral("b (slave 2): answering"))) {
            std::fprintf(stderr, "the logger did not start:\n%s\n", qPrintable(logger.lines().join(u'\n')));
            return 1;
        }
        // The empty callback keeps the same pacing as the phase with HTTP, so the two figures
        // compare.
        without = cpuPercent(logger, seconds, [](int) {});
        logger.terminate();
    }

    // 2. With HTTP, the page open and a scrape every 5 s.
    HeadlessProcess logger;
    // Port 0 lets the system pick a free port; the real one is read from the logger's output
    // below.
    logger.startThroughShell(prefix, line + QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
    if (!logger.waitForLine(QStringLiteral("HTTP: listening on"))) {
        std::fprintf(stderr, "the logger did not start:\n%s\n", qPrintable(logger.lines().join(u'\n')));
        return 1;
    }
    int port = 0;
    static const QRegularExpression where(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    for (const QString& l : logger.lines())
        if (const auto m = where.match(l); m.hasMatch())
            port = m.captured(1).toInt();
    // A fresh profile, so no state of an earlier browser session plays a part.
    QTemporaryDir profile;
    QProcess chromium;
    chromium.setStandardOutputFile(QProcess::nullDevice());
    chromium.setStandardErrorFile(QProcess::nullDevice());
    chromium.start(QStringLiteral("chromium"),
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"), QStringLiteral("--remote-debugging-port=0"),
                    QStringLiteral("--user-data-dir=") + profile.path(),
                    QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    // Shows only that the process runs, not that the page has loaded; the warm-up in cpuPercent
    // leaves time for that.
    if (!chromium.waitForStarted(10000)) {
        std::fprintf(stderr, "chromium did not start\n");
        return 1;
    }
    // The requests the server answered, from its own counter.
    const auto requests = [port] {
        const QByteArray metrics = fetch(port, "/metrics", {}, true).body;
        // The leading newline ties the match to the start of a line, so the # HELP and # TYPE
        // lines that name the metric are passed over.
        static const QByteArray needle = "\nvx7310_http_requests_total ";
        const qsizetype at = metrics.indexOf(needle);
        return at < 0 ? -1.0 : metrics.mid(at + needle.size()).split('\n').first().toDouble();
    };
    int scrapes = 0;
    double firstCount = -1;
    const double with = cpuPercent(logger, seconds, [&](int s) {
        // Read inside the first round, after the warm-up, so requests the page made before that
        // are left out.
        if (s == 0)
            firstCount = requests();
        // Rounds 0, 5, 10 and so on: 12 scrapes in 60 s. One with an empty body is not counted.
        if (s % 5 == 0 && fetch(port, "/metrics").bytes > 0)
            ++scrapes;
    });
    // Takes out this program's own requests. The difference of two counter reads contains one of
    // those reads, hence the 1: from 10 to 83 with 12 scrapes leaves 60 for the page.
    const double answered = requests() - firstCount - scrapes - 1;
    const bool pageOpen = chromium.state() == QProcess::Running;
    // The browser must be gone before the ring is fetched, or its requests would compete with the
    // timed ones.
    chromium.terminate();
    if (!chromium.waitForFinished(10000))
        chromium.kill();

    std::printf("logger CPU over %d s, %% of one core (two meters, a sample a second each):\n", seconds);
    std::printf("  without HTTP                                   %.3f %%\n", without);
    std::printf("  with HTTP, page open%s (%.0f requests of its own), %d scrapes of /metrics   %.3f %%\n",
                pageOpen ? "" : " (chromium ended!)", answered, scrapes, with);
    std::printf("  above the logger without HTTP                  %+.3f %% (goal at most +0.2 %%)\n", with - without);

    // 3. The whole ring: time to the first byte and rows per second.
    std::printf("\n/api/samples of a whole ring (%d samples), 5 runs each, median:\n", kSampleRingSize);
    // Only the Accept header differs between the two; without it the answer is labelled CSV.
    for (const auto& [name, headers] :
         {std::pair<const char*, QByteArray>{"CSV ", {}}, {"JSON", "Accept: application/json\r\n"}}) {
        std::vector<double> first, total, rows;
        for (int i = 0; i < 5; ++i) {
            const Fetch f = fetch(port, "/api/samples?meter=a", headers);
            first.push_back(f.firstByteMs);
            total.push_back(f.totalMs);
            rows.push_back(double(f.rows));
        }
        const double r = median(rows);
        // The rate uses the whole time, including the wait for the first byte.
        std::printf("  %s: first byte %.1f ms, whole %.0f ms, %.0f lines, %.0f rows/s\n", name, median(first),
                    median(total), r, r / (median(total) / 1000.0));
    }
    std::vector<double> exportMs;
    qint64 exportedLines = 0;
    for (int i = 0; i < 3; ++i) {
        const QString out = dir.filePath(QStringLiteral("export.csv"));
        QElapsedTimer clock;
        clock.start();
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets a Qt program start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        exporter.setProcessEnvironment(env);
        exporter.start(binDir() + QStringLiteral("/vx7310"),
                       {QStringLiteral("--export-csv"), out, QStringLiteral("--database"), ring});
        exporter.waitForFinished(120000);
        // Taken before the file is read back, so counting its lines is not part of the export
        // time.
        exportMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        QFile f(out);
        if (f.open(QIODevice::ReadOnly))
            exportedLines = f.readAll().count('\n');
    }
    // For example, 65501 lines in 250 ms come to 262004 rows/s. The line count is that of the last
    // run whose file could be read.
    std::printf("  vx7310 --export-csv (a process of its own, start-up included): whole %.0f ms, %lld lines, "
                "%.0f rows/s\n",
                median(exportMs), static_cast<long long>(exportedLines),
                double(exportedLines) / (median(exportMs) / 1000.0));
    // Stopped only now because it served the fetches above.
    logger.terminate();
    return 0;
}
