#include "platform/AppExit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace plat {

namespace {
EndHandler& Handler() {
    static EndHandler h;
    return h;
}
} // namespace

void EndProgram(int code) {
    if (EndHandler h = Handler()) h(code);
    // No window closes and no destructor runs: only the C streams are flushed.
    std::fflush(nullptr);
    std::_Exit(code);
}

EndHandler SetEndHandler(EndHandler h) {
    return std::exchange(Handler(), std::move(h));
}

} // namespace plat
