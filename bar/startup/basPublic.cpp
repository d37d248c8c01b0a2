/*
 * One function-local BarState; ResetBarState overwrites it with a default-built one.
 */
#include "bar/startup/basPublic.h"

namespace {
BarState* state() {
    static BarState s;
    return &s;
}
}

BarState& gBar() { return *state(); }
void ResetBarState() { *state() = BarState{}; }
