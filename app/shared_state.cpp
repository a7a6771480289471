// SPDX-License-Identifier: MIT
#include "app/shared_state.h"

// Every caller shares one SharedState, built at the first call.
SharedState& shared()
{
    static SharedState state;
    return state;
}
