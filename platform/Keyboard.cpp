/*
 * Passes each simulated key stroke to the recorder that tests set, if any; with no recorder set, a
 * stroke goes nowhere.
 */
#include "platform/Keyboard.h"

#include <utility>

namespace plat {

namespace {
std::function<void(const KeyEvent&)>& Recorder() {
    static std::function<void(const KeyEvent&)> r;
    return r;
}
} // namespace

void KeybdEvent(int vk, int scan, int flags, int extra) {
    if (Recorder()) Recorder()(KeyEvent{vk, scan, flags, extra});
}

void SetKeyEventRecorder(std::function<void(const KeyEvent&)> recorder) { Recorder() = std::move(recorder); }

} // namespace plat
