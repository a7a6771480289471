// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Lets pending events of the whole program run (timer ticks, clicks, repaints).
// Used by the poll cycle and the configuration read-back between their steps.
void yieldEvents();

// Tests: runs `hook` inside every yield instead of (before) processing events.
// Pass an empty function to remove it.
void setYieldHook(std::function<void()> hook);
