// SPDX-License-Identifier: MIT
#include "core/shared_state.h"

// Holds the one process-wide SharedState, created zeroed on the first call.
SharedState& shared()
{
    static SharedState state;
    return state;
}
