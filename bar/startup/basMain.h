#pragma once
// Start-up of the bar, its main settings, the companion program and the fatal-error routine.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <memory>

// The start procedure; returns the process exit code (0). Runs the event loop itself when
// the bar window or the settings-mode window is shown.
int Main();
void Rtn_ReadBarSettings();
void Rtn_StartLinkProgram();
short Rtn_EndDynamics(short mode);
void Rtn_GetAccessPath();
// Shows the error, rolls back and closes the connection when one is given, ends the program.
[[noreturn]] void Rtn_ErrorRollbackEnd(const plat::Error& e, std::unique_ptr<plat::jet::Connection>* cn = nullptr);
