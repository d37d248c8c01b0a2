#pragma once
// "End the program at once": no window's closing handling runs and nothing is saved on the
// way out. Tests replace the handler with one that throws ProgramEnded.
#include <functional>
#include <stdexcept>

namespace plat {

struct ProgramEnded : std::runtime_error {
    explicit ProgramEnded(int c) : std::runtime_error("program ended"), code(c) {}
    int code;
};

using EndHandler = std::function<void(int code)>;

// Ends the process at once (the handler, when set, must not return; if it does, the process ends).
[[noreturn]] void EndProgram(int code = 0);
// Replaces the handler; an empty function restores the real end. Returns the previous one.
EndHandler SetEndHandler(EndHandler h);

} // namespace plat
