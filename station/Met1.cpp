// SPDX-License-Identifier: MIT
#include "station/Met1.h"

#include <algorithm>

#include "core/meter_tables.h"
#include "link/modbus_link.h"

namespace {
using Op = LinkRequest::Op;
// The requests of a cycle, in their order.
enum CycleRequest { kFirstBlock, kSecondBlock, kModel, kHolding1021, kInput1, kInput2, kCoil1, kCoil2, kRequests };
// The entries must stand in the order of CycleRequest, because cycleAnswered picks each answer by
// that enum's index: a[kModel] answers the third entry, input register 201. A new request needs
// its place in both.
const std::vector<LinkRequest>& cycleRequests()
{
    static const std::vector<LinkRequest> requests{
        {Op::Floats8, 1},
        {Op::Floats8, 17},
        {Op::InputRegister, 201},
        {Op::HoldingRegister, 1021},
        {Op::Input, 1},
        {Op::Input, 2},
        {Op::Coil, 1},
        {Op::Coil, 2},
    };
    return requests;
}
} // namespace

Met1::Met1(MeterTables& readings, LinkSource link, QObject* parent)
    : QObject(parent), readings_(readings), link_(std::move(link))
{
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &Met1::pollCycle);
}

Met1::~Met1()
{
    // The callback handed to submit() holds `this`, so the job is ended before the members it uses
    // are destroyed.
    cycle_.cancel();
}

void Met1::pollCycle()
{
    // A tick that comes while a cycle is in flight is dropped.
    if (inCycle_)
        return;
    inCycle_ = true;
    LinkBatch batch;
    // Port and slave are taken from the tables at each cycle, so a change to them counts from the
    // next batch.
    batch.port = readings_.LinkParams[LinkPort];
    batch.slave = readings_.LinkParams[LinkSlave];
    batch.requests = cycleRequests();
    cycle_ = link_().submit(std::move(batch), this, [this](const std::vector<LinkAnswer>& answers, bool overtaken) {
        cycleAnswered(answers, overtaken);
    });
}

void Met1::cycleAnswered(const std::vector<LinkAnswer>& a, bool overtaken)
{
    inCycle_ = false;
    // The size check also keeps every index below within the answers.
    if (!overtaken && a.size() == kRequests) {
        MeterTables& s = readings_;
        // A block that was not read leaves its live values as they were.
        const bool measured = a[kFirstBlock].result >= 0;
        if (measured)
            std::copy(a[kFirstBlock].floats.begin(), a[kFirstBlock].floats.end(), &s.LiveValues[0]);
        // Copied even after a failed read, so SampleValues then repeats the previous values; only
        // quantityReads tells that nothing new came.
        for (int i = 0; i < 8; ++i)
            s.SampleValues[i] = s.LiveValues[i];
        if (measured)
            ++s.quantityReads;
        // Set on failure too: LiveValues[8] keeps its old number, and this flag alone marks it as
        // stale.
        s.frequencyRead = a[kSecondBlock].result >= 0;
        if (s.frequencyRead)
            std::copy(a[kSecondBlock].floats.begin(), a[kSecondBlock].floats.end(), &s.LiveValues[8]);
        for (int i = 8; i < 16; ++i)
            s.SampleValues[i] = s.LiveValues[i];
        // The result is stored unchecked, so a failed read puts its negative result here;
        // identityRegister turns it away later. A float holds every 16-bit register value exactly.
        s.LiveValues[25] = static_cast<float>(a[kModel].result);
        s.LiveValues[21] = static_cast<float>(a[kHolding1021].result);
        s.InputStates[0] = a[kInput1].result;
        s.InputStates[1] = a[kInput2].result;
        s.CoilStates[0] = a[kCoil1].result;
        s.CoilStates[1] = a[kCoil2].result;
    }
    // Sent for an overtaken cycle as well, and after inCycle_ is cleared, so a slot called
    // directly can start the next cycle.
    emit cycleEnded();
}
