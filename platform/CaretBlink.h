#pragma once
// The text caret of the program's boxes blinks while a person works and then stands still, as
// desktops let it (a blinking caret repaints its box twice a second for as long as the window is
// active, all day in a window that keeps its focus in a box).
class QCoreApplication;

namespace plat {

// After idleMs without a key, a click or a focus change anywhere in the program, every caret
// stops blinking and stays shown; the next such event lets it blink again. Installed once; a
// later call only changes idleMs.
void StopCaretBlinkWhenIdle(QCoreApplication* app, int idleMs = 10000);

// Whether the carets blink now (false once they stand still).
bool CaretBlinking();

} // namespace plat
