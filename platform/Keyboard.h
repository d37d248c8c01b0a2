#pragma once
// Simulated key strokes (keybd_event): the virtual key, scan code, flags (2 = key up) and extra
// information. On this platform no window reads them; a recorder set by tests sees each one.
#include <functional>

namespace plat {

constexpr int VK_SHIFT = 16;
constexpr int KEYEVENTF_KEYUP = 2;

struct KeyEvent {
    int vk = 0;
    int scan = 0;
    int flags = 0;
    int extra = 0;
};

void KeybdEvent(int vk, int scan, int flags, int extra);
// Sees every simulated key stroke until reset with an empty function.
void SetKeyEventRecorder(std::function<void(const KeyEvent&)> recorder);

} // namespace plat
