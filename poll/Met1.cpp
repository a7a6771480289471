// SPDX-License-Identifier: MIT
#include "poll/Met1.h"

#include <QPointer>

#include "core/meter_tables.h"
#include "core/yield.h"
#include "link/modbus_link.h"

Met1::Met1(MeterTables& readings, LinkSource link, QObject* parent)
    : QObject(parent), readings_(readings), link_(std::move(link))
{
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &Met1::pollCycle);
}

Met1::~Met1() = default;

void Met1::pollCycle()
{
    // A tick that comes while a cycle waits in a yield or an exchange is dropped.
    if (inCycle_)
        return;
    inCycle_ = true;
    const QPointer<Met1> self(this);
    MeterTables& s = readings_;
    // Port and slave are read afresh for every request: an "打开" during a
    // yield changes them for the requests that follow.
    const auto port = [&s] { return s.LinkParams[LinkPort]; };
    const auto slave = [&s] { return s.LinkParams[LinkSlave]; };
    // The poller may be destroyed by an event handled while a request waits or
    // the cycle yields; it is not touched afterwards.
    const auto gone = [&self] { return self.isNull(); };
    // After a request: false when the poller is gone. With a yield after it,
    // the same check follows the yield too.
    const auto settle = [&](bool yieldAfter) {
        if (gone())
            return false;
        if (!yieldAfter)
            return true;
        yieldEvents();
        return !gone();
    };

    const bool measured = link_().Get_3X_DR8(port(), slave(), 1, &s.LiveValues[0]) >= 0.0f;
    for (int i = 0; i < 8; ++i)
        s.SampleValues[i] = s.LiveValues[i];
    // Counted with the copy, before the yield: a logger tick in the yield
    // then stores these values as measured.
    if (measured)
        ++s.quantityReads;
    if (!settle(true))
        return;

    s.frequencyRead = link_().Get_3X_DR8(port(), slave(), 17, &s.LiveValues[8]) >= 0.0f;
    for (int i = 8; i < 16; ++i)
        s.SampleValues[i] = s.LiveValues[i];
    if (!settle(true))
        return;

    s.LiveValues[25] = static_cast<float>(link_().Get_3X_D1(port(), slave(), 201));
    if (!settle(true))
        return;

    s.LiveValues[21] = static_cast<float>(link_().Get_4X_D1(port(), slave(), 1021));
    if (!settle(false))
        return;

    for (int n = 1; n <= 2; ++n) {
        s.InputStates[n - 1] = link_().Get_1X_Bit1(port(), slave(), n);
        if (!settle(true))
            return;
    }
    for (int n = 1; n <= 2; ++n) {
        s.CoilStates[n - 1] = link_().Get_0X_Bit1(port(), slave(), n);
        if (!settle(true))
            return;
    }
    inCycle_ = false;
}
