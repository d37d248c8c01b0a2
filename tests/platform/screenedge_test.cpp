// The free area while the bar is hidden: the strip it withdrew is given back at once, before the
// window manager reports it, up to what other programs' panels leave free.
#include "platform/ScreenEdge.h"

#include <gtest/gtest.h>

namespace {

TEST(HiddenBarStrip, TheWithdrawnStripIsGivenBackUpToOtherPanels) {
    const QRect screen(0, 0, 1280, 800);
    const QRect unknown;
    struct Case {
        const char* what;
        QRect area;          // as the window manager reports it
        QMargins strip;      // as the bar declared it
        QRect barFrame;
        QRect others;        // the free area before the bar declared its strip
        QRect expected;
    };
    const Case cases[] = {
        {"top strip, not yet taken out", QRect(0, 308, 1280, 492), QMargins(0, 308, 0, 0), QRect(0, 20, 1280, 288), screen, screen},
        {"left strip, not yet taken out", QRect(308, 0, 972, 800), QMargins(308, 0, 0, 0), QRect(0, 40, 308, 700), screen, screen},
        {"right strip", QRect(0, 0, 1100, 800), QMargins(0, 0, 180, 0), QRect(1100, 0, 180, 800), screen, screen},
        {"bottom strip", QRect(0, 0, 1280, 700), QMargins(0, 0, 0, 100), QRect(10, 700, 900, 100), screen, screen},
        {"the window manager took it out already", screen, QMargins(0, 308, 0, 0), QRect(0, 0, 1280, 308), screen, screen},
        // Another program's panel between the screen's edge and the bar stays out.
        {"a panel before the bar", QRect(0, 308, 1280, 492), QMargins(0, 308, 0, 0), QRect(0, 30, 1280, 278), QRect(0, 27, 1280, 773),
         QRect(0, 27, 1280, 773)},
        {"a panel before the bar, taken out", QRect(0, 27, 1280, 773), QMargins(0, 308, 0, 0), QRect(0, 30, 1280, 278),
         QRect(0, 27, 1280, 773), QRect(0, 27, 1280, 773)},
        // Not knowing the others' area, up to where the bar's frame began.
        {"others not known", QRect(0, 308, 1280, 492), QMargins(0, 308, 0, 0), QRect(0, 20, 1280, 288), unknown, QRect(0, 20, 1280, 780)},
        // Another program's strip reaching further in than the bar's stays.
        {"a wider strip of another program", QRect(400, 0, 880, 800), QMargins(308, 0, 0, 0), QRect(0, 0, 308, 800), screen,
         QRect(400, 0, 880, 800)},
        // A frame reaching beyond the screen gives back no more than the screen.
        {"a frame beyond the screen", QRect(0, 0, 1100, 800), QMargins(0, 0, 180, 0), QRect(1100, 0, 400, 800), unknown, screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::WithHiddenBarStrip(c.area, c.strip, c.barFrame, c.others, screen, screen), c.expected);
    }
}

} // namespace
