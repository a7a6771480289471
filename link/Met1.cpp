#include "link/Met1.h"

#include "app/windows.h"

Met1::Met1(QObject* parent) : QObject(parent)
{
    Timer1.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &Met1::PollCycle);
    windows().poller = this;
}

Met1::~Met1()
{
    if (windows().poller == this)
        windows().poller = nullptr;
}

void Met1::PollCycle()
{
    // The poll cycle comes with the link.
}
