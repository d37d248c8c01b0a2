/*
 * Holds the registered bar window's hooks in one file-local pointer, cleared with nullptr.
 */
#include "bar/startup/BarWindowHooks.h"

namespace {
BarWindowHooks* gHooks = nullptr;
}

void SetBarWindowHooks(BarWindowHooks* hooks) { gHooks = hooks; }
BarWindowHooks* BarHooks() { return gHooks; }
