#pragma once
// Values both programs' shared modules read, set by each program's start-up.
#include "platform/Error.h"

#include <QString>
#include <functional>

namespace common {

struct Globals {
    QString gAppTitle;        // caption of the program's message boxes
    QString gWindowFile;      // window placement file name pattern ("RVWindow_@.ini")
    QString gComputerName;
    // The running program's fatal-error routine (the bar's Rtn_ErrorRollbackEnd with no
    // connection, the letter program's own): shows the error and ends the program.
    std::function<void(const plat::Error&)> fatal;
};

Globals& g();
void ResetGlobals();

// Hands an unexpected error to the program's fatal-error routine; never returns.
[[noreturn]] void Fatal(const plat::Error& e);

} // namespace common
