// SPDX-License-Identifier: MIT
#include "station/line_budget.h"

#include <cmath>

namespace linebudget {

double cycleWireUs(int baud, char parity, int delayUs)
{
    const double charUs = characterUs(baud, parity);
    const double turnaroundUs = 3.5 * charUs;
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
    b.samplesPerSecond = b.fits || meters <= 0 ? 1.0 : 1e6 / us / meters;
    return b;
}

QString budgetText(const QString& device, int baud, char parity, const Budget& b)
{
    const char* parityName = parity == 'O' ? "odd" : parity == 'E' ? "even" : "none";
    QString text = QStringLiteral("line %1 at %2 %3: one meter's cycle takes %4 ms on the wire, %5 %6 in a second")
                       .arg(device)
                       .arg(baud)
                       .arg(QLatin1String(parityName))
                       .arg(int(std::lround(b.cycleMs)))
                       .arg(b.metersPerSecond)
                       .arg(b.metersPerSecond == 1 ? QStringLiteral("meter fits") : QStringLiteral("meters fit"));
    if (!b.fits)
        text += QStringLiteral("; should all %1 meters configured answer, they do not fit: each gets a sample every "
                               "%2 s, the other samples hold no values")
                    .arg(b.meters)
                    .arg(QString::number(1.0 / b.samplesPerSecond, 'f', 1));
    return text;
}

double foreignSlotMs(int baud, char parity, const LineTiming& timing)
{
    const double charUs = characterUs(baud, parity);
    const double delayUs = requestDelayUs(baud, parity, timing);
    const double responseUs = timing.responseMs > 0 ? timing.responseMs * 1000.0 : timeoutsFor(baud, parity).responseUs;
    // 125 registers: an 8-character request, a 255-character answer.
    const double longestUs = delayUs + (8 + 255 + 3.5) * charUs;
    const double silentUs = delayUs + (9 + 2 * 123) * charUs + 2 * responseUs; // 123 registers written
    return std::max(longestUs, silentUs) / 1000.0;
}

int foreignSpareMs(const Budget& b)
{
    if (!b.fits)
        return 0;
    return int(std::floor(0.9 * std::max(0.0, 1000.0 - b.meters * b.cycleMs)));
}

QString shareBudgetText(const Budget& b, double slotMs)
{
    if (b.fits)
        return QStringLiteral("share: the line has %1 ms a second to spare for foreign requests: each waits at most "
                              "one meter cycle for its turn, and beyond %1 ms in a second for the next second")
            .arg(foreignSpareMs(b));
    return QStringLiteral("share: the meters fill the line, no time to spare: foreign requests get one slot after "
                          "each round of the meters, and each slot costs the meters up to %1 s")
        .arg(QString::number(slotMs / 1000.0, 'f', 2));
}

QString probeText(int dead, int64_t roundMs)
{
    if (dead <= 0)
        return QStringLiteral("no meter left not answering");
    const qint64 s = (roundMs + 500) / 1000;
    if (dead == 1)
        return QStringLiteral("1 meter not answering: tried every %1 s").arg(s);
    return QStringLiteral("%1 meters not answering: each tried every %2 s").arg(dead).arg(s);
}

} // namespace linebudget
