#pragma once
// A test that needs a tool of an X desktop (Tk's wish, …) skips where the tool is missing, except
// where LUMORA_REQUIRE_X11_TOOLS is set (scripts/test-x11 sets it): there it fails, so that a run
// meant to exercise the X server cannot pass without having done so.
#include <QtGlobal>

#include <gtest/gtest.h>

#define LUMORA_SKIP_WITHOUT_X11_TOOL(why)                                                      \
    do {                                                                                     \
        if (qEnvironmentVariableIsSet("LUMORA_REQUIRE_X11_TOOLS")) FAIL() << (why) << " (required here)"; \
        GTEST_SKIP() << (why);                                                               \
    } while (0)
