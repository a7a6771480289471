// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include "link/modbus_link.h"

struct MeterTables;

// poller: the hidden window that owns the 500 ms poll timer and runs the poll cycle.
class Met1 : public QObject {
    Q_OBJECT
public:
    // The cycle fills `readings` (the station's tables; the windows' are their
    // WindowStation's) through the link `link` gives at each request.
    Met1(MeterTables& readings, LinkSource link, QObject* parent = nullptr);
    ~Met1() override;

    // The 500 ms timer; disabled at creation, enabled by "打开", disabled by "关闭".
    QTimer Timer1;

    // One poll cycle: the eight requests with their copies and yields.
    // A call while a cycle is in progress returns at once (cycles never nest).
    void pollCycle();
    bool cycleInProgress() const { return inCycle_; }

private:
    MeterTables& readings_;
    LinkSource link_;
    bool inCycle_ = false;
};
