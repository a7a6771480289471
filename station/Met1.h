// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "link/modbus_link.h"

struct MeterTables;

// poller: the hidden window that owns the 500 ms poll timer and runs the poll cycle.
class Met1 : public QObject {
    Q_OBJECT
public:
    // The cycle fills `readings` (the station's tables; the windows' are their
    // WindowStation's) through the link `link` gives at each cycle.
    Met1(MeterTables& readings, LinkSource link, QObject* parent = nullptr);
    ~Met1() override;

    // The 500 ms timer; disabled at creation, enabled by "打开", disabled by "关闭".
    QTimer Timer1;

    // One poll cycle: the eight requests, handed to the link as one batch
    // (the real link runs it whole on its line's thread); the answers go
    // into the tables together, in this object's thread, once all are in.
    // A call while a cycle is in flight returns at once (cycles never nest).
    void pollCycle();
    bool cycleInProgress() const { return inCycle_; }

signals:
    // A cycle ended: its answers are in the tables, or it was overtaken by a
    // close or an open of the port and none was used.
    void cycleEnded();

private:
    void cycleAnswered(const std::vector<LinkAnswer>& answers, bool overtaken);

    MeterTables& readings_;
    LinkSource link_;
    bool inCycle_ = false;
    LinkJob cycle_; // the cycle in flight, ended when the poller goes
};
