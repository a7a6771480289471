// SPDX-License-Identifier: MIT
#include "app/windows.h"

// Hands every caller the same record, built on the first call.
Windows& windows()
{
    static Windows w;
    return w;
}
