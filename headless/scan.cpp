// SPDX-License-Identifier: MIT
#include "headless/scan.h"
#include "core/language.h"
#include "core/logger_words.h"
#include "headless/option_table.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <modbus.h>

#include "headless/headless_options.h"
#include "headless/line_assembly.h"
#include "link/link_line.h"
#include "link/link_rules.h"
#include "link/share_client.h"

namespace {

// Finds the slave addresses that answer on a line by asking each for one register and sorting the
// outcome into the few kinds of Heard. runScan parses the command line, then goes through the line
// settings and, within each, through the addresses; a hit is printed to standard output at once,
// while progress and faults go to stderr. When the line is held by a logger that offers a share,
// scanThroughShare takes over the whole scan. Both ways end in scanSummary, which prints the
// totals and chooses the exit code.
const char* const kBaudTexts[3] = {"4800", "9600", "19200"};
// Indexed by the parity code, as kBaudTexts is by the baud code, so the order must agree with what
// parityForCode and baudForCode return for 0, 1 and 2.
const char* const kParityTexts[3] = {"none", "odd", "even"};

// The identity registers: holding register 1021 (protocol address 1020),
// read first, and input register 201, the model.
constexpr int kModelRegisterAddress = 1020;
// Protocol addresses count from 0, so input register 201 is asked for as 200.
constexpr int kModelNumberAddress = 200;

// Lets a fault be returned in one statement; runScan prints the message to stderr and exits with
// 2.
ScanParse fail(const QString& message)
{
    ScanParse p;
    p.outcome = ScanParse::ExitError;
    p.message = message;
    return p;
}

// Flushed line by line: into a pipe or a file stdout is buffered in blocks, and hits would stay
// unseen during a long scan.
void printOut(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printErr(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// What one read came to.
enum class Heard {
    Answer,    // the register's value
    Exception, // an exception from the device: something answers at the address
    Nothing,   // no answer (a gateway's exceptions 10 and 11 say the same)
    Stray,     // a proper answer from another address (a late one, most likely)
    Wrong,     // a proper frame from the address, but with another function code
    Garbled,   // bytes that are no answer
    Lost,      // the line went away
};
// The order of the tests matters. A line that is gone comes first, so that it is not taken for a
// silent meter, and the gateway codes come before the general exceptions.
Heard heardOf(const LibmodbusLink::Exchange& e)
{
    if (e.lost || e.notOpen)
        return Heard::Lost;
    if (e.rc >= 0)
        return Heard::Answer;
    // libmodbus reports a Modbus exception as MODBUS_ENOBASE plus its code. 10 and 11 come from a
    // gateway that could not reach the device, so they count as silence, just like a timeout.
    if (e.error == ETIMEDOUT || e.error == MODBUS_ENOBASE + 10 || e.error == MODBUS_ENOBASE + 11)
        return Heard::Nothing;
    // Leaves the codes 1 to 9. Code 2, an illegal data address, is a refusal of the register, yet
    // it proves that a device is there.
    if (e.error > MODBUS_ENOBASE && e.error < MODBUS_ENOBASE + 10)
        return Heard::Exception;
    if (e.error == kWrongSlave)
        return Heard::Stray;
    if (e.error == kWrongFunction)
        return Heard::Wrong;
    // What remains, a bad checksum among it, since libmodbus numbers its own errors above the
    // gateway codes.
    return Heard::Garbled;
}

// "1 answer", "3 answers": `one` and `many` are the catalogue's ("Scan").
QString countText(int n, const char* one, const char* many)
{
    // The singular text carries its own 1 and gets no argument; only the plural one has a place
    // for the number.
    return n == 1 ? Catalogue::translate("Scan", one) : Catalogue::translate("Scan", many).arg(n);
}

// The summary line and the exit code, as the scan ends.
int scanSummary(const ScanOptions& o, int found, int stray, int garbled, bool lost, const QString& tried,
                const QElapsedTimer& clock)
{
    const double seconds = double(clock.elapsed()) / 1000.0;
    QString extra;
    // Only counts above zero are mentioned, and each piece brings its own leading comma, so the
    // text can follow the seconds directly: two garbled answers add ", 2 garbled answers", and
    // none add nothing.
    if (stray > 0)
        extra += QStringLiteral(", ") +
                 countText(stray, QT_TRANSLATE_NOOP("Scan", "1 answer"), QT_TRANSLATE_NOOP("Scan", "%1 answers")) +
                 Catalogue::translate("Scan", " from another address than asked (late: try --timeout)");
    if (garbled > 0)
        extra += QStringLiteral(", ") + countText(garbled, QT_TRANSLATE_NOOP("Scan", "1 garbled answer"),
                                                  QT_TRANSLATE_NOOP("Scan", "%1 garbled answers"));
    if (lost)
        extra += Catalogue::translate("Scan", ", the line went away");
    const QString answered = found == 0   ? Catalogue::translate("Scan", "no meter answers")
                             : found == 1 ? Catalogue::translate("Scan", "1 meter answers")
                                          : Catalogue::translate("Scan", "%1 meters answer").arg(found);
    // With two meters found among all addresses this reads, in English, "scan: 2 meters answer
    // (247 addresses at 9600 none, 31.4 s)".
    printOut(Catalogue::translate("Scan", "scan: %1 (%2 %3, %4 s%5)")
                 .arg(answered,
                      countText(int(o.slaves.size()), QT_TRANSLATE_NOOP("Scan", "1 address"),
                                QT_TRANSLATE_NOOP("Scan", "%1 addresses")),
                      tried)
                 .arg(seconds, 0, 'f', 1)
                 .arg(extra));
    // One meter found is a success even when the line went away before the end.
    return found > 0 ? 0 : 1;
}

// A share answers within one meter cycle, the request's own time and the
// line's timeout; this is far beyond that.
constexpr int kShareAnswerMs = 10000;

// The scan of a line our logger holds, through its share: the logger's
// meters are answered from its newest cycles, other addresses go out in the
// line's spare time. Only the logger's own line setting is tried.
int scanThroughShare(const ScanOptions& o, const ShareInfo& share, const LineHolder& holder, const QElapsedTimer& clock)
{
    // The share gives the parity as a letter; a letter other than O and E is shown as none.
    const char* parity = share.parity == 'O' ? "odd" : share.parity == 'E' ? "even" : "none";
    // For display only: the logger holds the line at its own setting, so the scan's --baud,
    // --parity and --timeout have no say on this path.
    const QString setting = QStringLiteral("%1 %2").arg(share.baud).arg(QLatin1String(parity));
    printErr(Catalogue::translate("Scan",
                                  "vx7310: the line %1 is logged by process %2%3 (line %4): scanning through its share")
                 .arg(o.device)
                 .arg(share.pid)
                 .arg(holder.name.isEmpty() ? QString() : QStringLiteral(" ") + holder.name, share.line));
    ShareClient client;
    // Zero means connected; another value is a system error and ends the scan without a summary.
    if (const int error = client.connectUnix(share.socket)) {
        printErr(Catalogue::translate("Scan", "vx7310: cannot reach the share %1: %2")
                     .arg(share.socket, systemErrorText(error)));
        return 1;
    }
    int found = 0;
    int garbled = 0;
    bool lost = false;
    // A gateway's "no answer" (10, 11) is no meter; another exception is one.
    const auto heard = [](const LibmodbusLink::Exchange& e) { return e.lost || e.notOpen ? Heard::Lost : heardOf(e); };
    for (const int slave : o.slaves) {
        const LibmodbusLink::Exchange e = client.exchange(slave, 3, kModelRegisterAddress, 1, 0, kShareAnswerMs);
        const Heard h = heard(e);
        // Leaves the loop but not the function: the summary still counts the meters found so far
        // and says that the line went away.
        if (h == Heard::Lost) {
            lost = true;
            break;
        }
        if (h == Heard::Garbled)
            ++garbled;
        // Only an answer or an exception makes a meter here; for the other outcomes the address
        // gets no line.
        if (h != Heard::Answer && h != Heard::Exception)
            continue;
        ++found;
        QString what;
        if (h == Heard::Exception) {
            what = Catalogue::translate("Scan", ", but refuses the model register (exception %1)")
                       .arg(e.error - MODBUS_ENOBASE);
        } else {
            // The model needs a second read, with function 4 for input registers. If that fails,
            // the value of the first read is shown as the model code, so the meter is listed
            // either way.
            const LibmodbusLink::Exchange number = client.exchange(slave, 4, kModelNumberAddress, 1, 0, kShareAnswerMs);
            // Only noted here: the meter did answer the first read, so its line is printed before
            // the loop ends.
            if (number.lost) {
                lost = true;
            }
            what = heard(number) == Heard::Answer ? Catalogue::translate("Scan", ", model %1").arg(number.regs[0])
                                                  : Catalogue::translate("Scan", ", model code %1").arg(e.regs[0]);
        }
        printOut(Catalogue::translate("Scan", "slave %1: answers at %2%3").arg(slave).arg(setting, what));
        if (lost)
            break;
    }
    return scanSummary(o, found, 0, garbled, lost, Catalogue::translate("Scan", "at %1").arg(setting), clock);
}

} // namespace

bool wantsScan(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        // An exact match made before any real parsing. Behind a "--" the word would be an ordinary
        // argument, so the search stops there.
        if (arguments[i] == QLatin1String("--scan"))
            return true;
    }
    return false;
}

// Marks the addresses in a table and reads it back from 1 to 247, so the result is in rising order
// whatever the order of the text: "10,1-3" gives 1, 2, 3, 10. On the first bad part it returns
// nothing and writes the reason to fault, which must not be null.
std::optional<std::vector<int>> slaveListOf(const QString& text, QString* fault)
{
    // One place more than the highest address, so that an address is its own index; place 0 stays
    // unused. The indexing relies on slaveOf letting through nothing beyond 247.
    std::vector<bool> seen(248, false);
    for (const QString& part : text.split(QLatin1Char(','))) {
        // A single address is treated as a range of one: "5" gives low and high 5, while "1-3" is
        // cut at its first dash into 1 and 3.
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        QString partFault;
        const std::optional<int> low = slaveOf(dash < 0 ? part : part.left(dash), &partFault);
        const std::optional<int> high = dash < 0 ? low : slaveOf(part.mid(dash + 1), &partFault);
        // slaveOf's own reason in partFault is dropped for one that quotes the whole part and
        // mentions ranges.
        if (!low || !high) {
            *fault = Catalogue::translate("Scan", "'%1' is not an address from 1 to 247 or a range of them")
                         .arg(shownValue(part));
            return std::nullopt;
        }
        if (*high < *low) {
            *fault = Catalogue::translate("Scan", "the range '%1' runs backwards").arg(shownValue(part));
            return std::nullopt;
        }
        for (int a = *low; a <= *high; ++a) {
            // Overlapping ranges count as duplicates too: "1-5,3" fails at address 3.
            if (seen[size_t(a)]) {
                *fault = Catalogue::translate("Scan", "address %1 is given twice").arg(a);
                return std::nullopt;
            }
            seen[size_t(a)] = true;
        }
    }
    std::vector<int> list;
    for (int a = 1; a <= 247; ++a)
        if (seen[size_t(a)])
            list.push_back(a);
    return list;
}

// The shortest wait that still lets a prompt meter finish its answer. With characters of 10 bits
// at 9600 baud, 18.5 of them take about 19.3 ms; rounded up to 20 and with the turnaround added,
// that is 40 ms.
int scanTimeoutMs(int baud, char parity)
{
    // The request has 8 bytes: address, function, two for the register, two for the count and two
    // of checksum. The answer has 7: address, function, byte count, two of data and two of
    // checksum. Reading more registers would need a larger number here.
    constexpr double kWireChars = 8 + 3.5 + 7; // request, silence, answer of one register
    constexpr int kTurnaroundMs = 20;
    // Rounded up so that the wait is not shorter than the time on the wire; the fixed part is the
    // meter's time to react.
    return static_cast<int>(std::ceil(kWireChars * characterUs(baud, parity) / 1000.0)) + kTurnaroundMs;
}

// Checks in steps, and the first fault is the one returned: syntax, stray arguments, repeated or
// empty options, the missing device, then the values one by one. Help is answered right after the
// syntax check, so it needs no --device.
ScanParse parseScanCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Catalogue::translate(
        "Scan", "Lists the slave addresses of a line that answer, trying each with one read of holding "
                "register 1021 at a short answer timeout."));
    const QCommandLineOption help = commandLineOption(CommandLine::Scan, u"h");
    const QCommandLineOption scan = commandLineOption(CommandLine::Scan, u"scan");
    const QCommandLineOption device = commandLineOption(CommandLine::Scan, u"device");
    const QCommandLineOption baud = commandLineOption(CommandLine::Scan, u"baud");
    const QCommandLineOption parity = commandLineOption(CommandLine::Scan, u"parity");
    const QCommandLineOption slaves = commandLineOption(CommandLine::Scan, u"slaves");
    const QCommandLineOption timeout = commandLineOption(CommandLine::Scan, u"timeout");
    const QCommandLineOption language = commandLineOption(CommandLine::Scan, u"language");
    for (const QCommandLineOption* o : {&help, &scan, &device, &baud, &parity, &slaves, &timeout, &language})
        parser.addOption(*o);

    if (!parser.parse(arguments))
        return fail(Catalogue::translate("OptionParse", "vx7310: %1 (try --scan --help)").arg(parserError(parser)));
    if (parser.isSet(help)) {
        ScanParse p;
        p.outcome = ScanParse::ExitOk;
        p.message =
            Catalogue::translate("Scan", "Usage: vx7310 --scan --device DEVICE [options]\n") + parserHelp(parser);
        return p;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(Catalogue::translate("Scan", "vx7310: unexpected argument '%1' (try --scan --help)")
                        .arg(shownValue(parser.positionalArguments().first())));
    // Repeats are refused because QCommandLineParser::value would quietly take the last one. The
    // test for empty values lets the code below count on some text wherever an option is set.
    for (const QCommandLineOption* o : {&device, &baud, &parity, &slaves, &timeout, &language}) {
        if (parser.values(*o).size() > 1)
            return fail(Catalogue::translate("Scan", "vx7310: --%1 given more than once").arg(o->names().first()));
        if (parser.isSet(*o) && parser.value(*o).trimmed().isEmpty())
            return fail(Catalogue::translate("Scan", "vx7310: --%1 needs a value").arg(o->names().first()));
    }
    if (!parser.isSet(device))
        return fail(Catalogue::translate("Scan", "vx7310: --scan needs --device DEVICE (try --scan --help)"));

    ScanParse result;
    ScanOptions& o = result.options;
    QString fault;
    if (parser.isSet(language)) {
        o.language = parseLanguage(parser.value(language).trimmed());
        if (!o.language)
            return fail(Catalogue::translate("Scan", "vx7310: bad --language '%1': zh or en")
                            .arg(shownValue(parser.value(language))));
    }
    const std::optional<QString> dev = deviceOf(parser.value(device), &fault);
    if (!dev)
        return fail(Catalogue::translate("OptionParse", "vx7310: bad --%1: %2").arg(QStringLiteral("device"), fault));
    o.device = *dev;

    // Shared by --baud and --parity, with codeOf as the difference between them. An option not
    // given yields the default code, "all" in any letter case yields the three codes, and other
    // text must be accepted by codeOf. On false the reason is in fault, which the caller puts
    // behind its own words.
    const auto allOr = [&](const QCommandLineOption& option, int defaultCode, auto codeOf,
                           std::vector<int>& codes) -> bool {
        if (!parser.isSet(option)) {
            codes = {defaultCode};
            return true;
        }
        const QString text = parser.value(option).trimmed();
        if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            codes = {0, 1, 2};
            return true;
        }
        const std::optional<int> code = codeOf(text, &fault);
        if (!code) {
            // "all" is handled here and not by codeOf, so it is added to the reason.
            fault += Catalogue::translate("Scan", " (or all)");
            return false;
        }
        codes = {*code};
        return true;
    };
    // Code 1 is 9600 and, below, code 0 is no parity: without either option a single setting is
    // tried.
    if (!allOr(baud, 1, baudCodeOf, o.baudCodes))
        return fail(Catalogue::translate("Scan", "vx7310: bad --baud: ") + fault);
    if (!allOr(parity, 0, parityCodeOf, o.parityCodes))
        return fail(Catalogue::translate("Scan", "vx7310: bad --parity: ") + fault);

    if (parser.isSet(slaves)) {
        const std::optional<std::vector<int>> list = slaveListOf(parser.value(slaves).trimmed(), &fault);
        if (!list)
            return fail(Catalogue::translate("Scan", "vx7310: bad --slaves: ") + fault);
        o.slaves = *list;
    } else {
        for (int a = 1; a <= 247; ++a)
            o.slaves.push_back(a);
    }
    // runScan uses timeoutMs only when it is above zero; otherwise it picks the timeout for each
    // setting itself.
    if (parser.isSet(timeout)) {
        const std::optional<int> ms = timeoutOf(parser.value(timeout), &fault);
        if (!ms)
            return fail(Catalogue::translate("Scan", "vx7310: bad --timeout: ") + fault);
        o.timeoutMs = *ms;
    }
    return result;
}

// Returns 0 when a meter answered or help was shown, 1 when none answered or the line could not be
// opened, 2 for a bad command line, and a refusal's own code when the line is not given to us.
int runScan(const QStringList& arguments)
{
    const ScanParse parsed = parseScanCommandLine(arguments);
    if (parsed.outcome == ScanParse::ExitOk) {
        std::fputs(parsed.message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.outcome == ScanParse::ExitError) {
        printErr(parsed.message);
        return 2;
    }
    const ScanOptions& o = parsed.options;
    const bool gateway = isTcpDevice(o.device);

    // The line settings to try: a gateway has none of its own.
    struct Setting {
        int baud;
        char parity;
        QString text;
    };
    std::vector<Setting> settings;
    if (gateway) {
        // The speed and parity are nominal: they are passed to open and set the quiet time below,
        // while the text shown to the user is the device.
        settings.push_back({9600, 'N', o.device});
    } else {
        // Every chosen speed with every chosen parity, the parity changing fastest. With "all" for
        // both that makes 9 settings, and over 247 addresses 2223 first reads.
        for (const int b : o.baudCodes)
            for (const int p : o.parityCodes)
                settings.push_back(
                    {baudForCode(b), parityForCode(p),
                     QStringLiteral("%1 %2").arg(QLatin1String(kBaudTexts[b]), QLatin1String(kParityTexts[p]))});
    }

    // Started before the line is opened and handed on to scanThroughShare, so the seconds in the
    // summary cover the whole scan either way.
    QElapsedTimer clock;
    clock.start();
    LinkLine line;
    // The meters that answered, each counted once however many settings it
    // answered at (a pseudo-terminal has no speed: every setting reaches it).
    std::vector<bool> answeredAt(248, false);
    int stray = 0;
    int garbled = 0;
    bool lost = false;
    for (const Setting& s : settings) {
        if (settings.size() > 1)
            printErr(Catalogue::translate("Scan", "vx7310: scanning at %1").arg(s.text));
        // Set up anew for each setting, as the times depend on the length of a character. With 10
        // bits each, four characters take 8.3 ms at 4800, so settleMs is 9; at 19200 they take 2.1
        // ms, and the floor of 5 applies.
        LineTiming timing;
        // A gateway waits for the serial line behind it: its fitted timeout.
        timing.responseMs = o.timeoutMs > 0 ? o.timeoutMs : gateway ? 0 : scanTimeoutMs(s.baud, s.parity);
        // After no answer, a short quiet: an answer that comes later than
        // the timeout still shows, as a stray answer to the next request.
        timing.settleMs = std::max(5, static_cast<int>(std::ceil(4 * characterUs(s.baud, s.parity) / 1000.0)));
        // Taken as a logger takes it: held by our own logger, it is scanned
        // through that logger's share.
        const LineTake take = takeLine(
            o.device, [&](LineHolder* holder) { return line.open(o.device, s.baud, s.parity, holder, timing); },
            LoggerWord::NotScanned);
        // Returns from inside the loop over the settings: the logger fixes the line's setting, so
        // the remaining ones are not tried.
        if (take.share) {
            line.close();
            return scanThroughShare(o, *take.share, take.holder, clock);
        }
        // The refusal brings both its text and its exit code, and they are passed on unchanged.
        if (take.refusal) {
            printErr(take.refusal->line);
            return take.refusal->exitCode;
        }
        // Ends the whole scan, not just this setting, and without a summary line.
        if (take.outcome == LineTake::Outcome::Down) {
            printErr(Catalogue::translate("Scan", "vx7310: cannot open %1: %2").arg(o.device, take.why));
            return 1;
        }
        for (const int slave : o.slaves) {
            const LibmodbusLink::Exchange e = line.exchange(slave, 3, kModelRegisterAddress, 1, 0);
            const Heard heard = heardOf(e);
            // Leaves only the loop over the addresses; the test behind it ends the loop over the
            // settings too, and the summary still reports what was found.
            if (heard == Heard::Lost) {
                lost = true;
                break;
            }
            // A stray answer marks neither the address asked nor the one that sent it. It is only
            // counted, and the summary then suggests a longer --timeout.
            if (heard == Heard::Stray)
                ++stray;
            if (heard == Heard::Garbled)
                ++garbled;
            // A refusal or a reply with another function code still proves that a device is at the
            // address; silence, strays and garbled bytes do not.
            if (heard != Heard::Answer && heard != Heard::Exception && heard != Heard::Wrong)
                continue;
            answeredAt[size_t(slave)] = true;
            QString what;
            if (heard == Heard::Exception) {
                what = Catalogue::translate("Scan", ", but refuses holding register 1021 (%1)")
                           .arg(linkFailureText(e.error));
            } else if (heard == Heard::Wrong) {
                what = Catalogue::translate("Scan", ", but not as asked (%1)").arg(linkFailureText(e.error));
            } else {
                // Asked only after a proper first answer. Its outcome merely chooses the wording,
                // and a failure here goes into none of the counts.
                const LibmodbusLink::Exchange number = line.exchange(slave, 4, kModelNumberAddress, 1, 0);
                const QString holding = Catalogue::translate("Scan", "holding register 1021 = %1").arg(e.regs[0]);
                what = heardOf(number) == Heard::Answer
                           ? Catalogue::translate("Scan", ", model %1, %2").arg(number.regs[0]).arg(holding)
                           : Catalogue::translate("Scan", ", %1 (no model: input register 201 not read)").arg(holding);
            }
            // Printed for each setting that gets an answer, so one meter may have several lines,
            // while answeredAt keeps it to one in the total.
            printOut(Catalogue::translate("Scan", "slave %1: answers at %2%3").arg(slave).arg(s.text, what));
        }
        if (lost)
            break;
    }
    line.close();

    const int found = int(std::count(answeredAt.begin(), answeredAt.end(), true));
    // A single setting is named in the summary, or the device for a gateway; several are only
    // counted, as in "at 9 line settings".
    const QString tried = settings.size() == 1
                              ? Catalogue::translate("Scan", "at %1").arg(settings.front().text)
                              : Catalogue::translate("Scan", "at %1 line settings").arg(settings.size());
    return scanSummary(o, found, stray, garbled, lost, tried, clock);
}
