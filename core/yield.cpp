// SPDX-License-Identifier: MIT
#include "core/yield.h"

#include <QCoreApplication>

namespace {
// Each yield runs an optional hook from one shared slot, which setYieldHook overwrites, and then
// lets Qt process the events that are pending.
std::function<void()>& hookSlot()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void yieldEvents()
{
    if (auto& hook = hookSlot()) {
        auto h = hook; // a hook may remove itself
        h();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void setYieldHook(std::function<void()> hook)
{
    hookSlot() = std::move(hook);
}
