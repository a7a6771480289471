// SPDX-License-Identifier: MIT
#include "station/line_budget.h"

#include "core/logger_words.h"

#include <cmath>

namespace linebudget {

// Works out in wire time what polling meters costs a serial line, and words the results for the
// log. lineBudget turns the time of one cycle into a Budget, which budgetText, foreignSpareMs and
// shareBudgetText then read. foreignSlotMs separately bounds one foreign request, and the caller
// passes its result to shareBudgetText. Nothing here keeps state.
double cycleWireUs(int baud, char parity, int delayUs)
{
    const double charUs = characterUs(baud, parity);
    const double turnaroundUs = 3.5 * charUs;
    // kCycleChars is 118: 32 of requests, 74 of block answers, 12 of bit answers.
    return kCycleChars * charUs + kRequestsPerCycle * (double(delayUs) + turnaroundUs);
}

Budget lineBudget(int baud, char parity, const LineTiming& timing, int meters)
{
    Budget b;
    const double us = cycleWireUs(baud, parity, requestDelayUs(baud, parity, timing));
    b.cycleMs = us / 1000.0;
    b.metersPerSecond = int(std::floor(1e6 / us));
    b.meters = meters;
    b.fits = meters <= b.metersPerSecond;
    // The unrounded rate is shared out: at 152 ms a cycle, 10 meters get 6.58 / 10 = 0.66 samples
    // a second each.
    b.samplesPerSecond = b.fits || meters <= 0 ? 1.0 : 1e6 / us / meters;
    return b;
}

QString parityWord(char parity)
{
    // Any character but 'O' and 'E', lower case included, reads as none.
    return loggerWord(parity == 'O'   ? LoggerWord::ParityOdd
                      : parity == 'E' ? LoggerWord::ParityEven
                                      : LoggerWord::ParityNone);
}

QString budgetText(const QString& device, int baud, char parity, const Budget& b)
{
    const int cycleMs = int(std::lround(b.cycleMs));
    QString text = b.metersPerSecond == 1
                       ? loggerWord(LoggerWord::BudgetOne).arg(device).arg(baud).arg(parityWord(parity)).arg(cycleMs)
                       : loggerWord(LoggerWord::BudgetMany)
                             .arg(device)
                             .arg(baud)
                             .arg(parityWord(parity))
                             .arg(cycleMs)
                             .arg(b.metersPerSecond);
    // The rate is shown inverted, as seconds between samples: 0.66 gives 1.5.
    if (!b.fits)
        text +=
            loggerWord(LoggerWord::BudgetNotFit).arg(b.meters).arg(QString::number(1.0 / b.samplesPerSecond, 'f', 1));
    return text;
}

double foreignSlotMs(int baud, char parity, const LineTiming& timing)
{
    const double charUs = characterUs(baud, parity);
    const double delayUs = requestDelayUs(baud, parity, timing);
    const double responseUs = timing.responseMs > 0 ? timing.responseMs * 1000.0 : timeoutsFor(baud, parity).responseUs;
    // 125 registers: an 8-character request, a 255-character answer.
    const double longestUs = delayUs + (8 + 255 + 3.5) * charUs;
    // The request is 255 characters long; responseUs counts twice, for the timeout and the quiet
    // after it.
    const double silentUs = delayUs + (9 + 2 * 123) * charUs + 2 * responseUs; // 123 registers written
    return std::max(longestUs, silentUs) / 1000.0;
}

int foreignSpareMs(const Budget& b)
{
    if (!b.fits)
        return 0;
    // Four meters at 152 ms leave 392 ms, so 352 are offered.
    return int(std::floor(0.9 * std::max(0.0, 1000.0 - b.meters * b.cycleMs)));
}

QString shareBudgetText(const Budget& b, double slotMs)
{
    if (b.fits)
        return loggerWord(LoggerWord::ShareSpare).arg(foreignSpareMs(b));
    return loggerWord(LoggerWord::ShareFull).arg(QString::number(slotMs / 1000.0, 'f', 2));
}

QString probeText(int dead, int64_t roundMs)
{
    if (dead <= 0)
        return loggerWord(LoggerWord::ProbeNone);
    // Rounds to the nearest second: 44600 ms gives 45.
    const qint64 s = (roundMs + 500) / 1000;
    if (dead == 1)
        return loggerWord(LoggerWord::ProbeOne).arg(s);
    return loggerWord(LoggerWord::ProbeMany).arg(dead).arg(s);
}

} // namespace linebudget
