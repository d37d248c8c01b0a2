#pragma once
// Start-up of the bar, its main settings, the companion program and the fatal-error routine.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QString>
#include <memory>

// What the start-up steps leave to do.
enum class StartMode {
    End,        // nothing to show: the program ends (missing settings-mode file)
    Settings,   // settings mode: only the environment options window, modal
    Normal      // Korrith and the Mirelle watch started: the bar window is to be shown
};

// The start procedure; returns the process exit code (0). Runs the event loop itself when
// the bar window is shown; in settings mode it returns when the environment options window
// closes.
int Main();
// Every step of Main but the windows and the Mirelle program, in their order: title,
// single-instance refusal, command line, program-wide values, main settings, layout file, Access
// path, clinic record, options store, output-history check, and in a normal start Korrith. May
// end the program (plat::EndProgram). Main itself shows the bar window after the Access path and
// runs the steps from the clinic record on right after the window's first paint.
StartMode Rtn_StartUp();
// Runs what a normal start has left until the bar window's first paint (the clinic record, the
// options store, the output-history check, Korrith and the Mirelle program), unless it has run
// already. The bar window calls it before its first tick, press or environment options window,
// so that nothing of the window runs before the start is complete.
void Rtn_FinishStartUp();
// True once that is done (false while it runs, a box of it open among others).
bool StartUpComplete();

// Lumora.ini in the bar's folder.
QString Rtn_BarSettingsFile();
// Fills gSetting from Lumora.ini and the Mirelle program's settings file. An integer key that
// is not a 16-bit number ends the bar through the fatal-error routine in a normal start; in
// settings mode it reads as its empty value, so the settings window can open and rewrite it.
void Rtn_ReadBarSettings();
// Reads the installation's settings of the bar that no window shows (gDbPassword).
void Rtn_ReadInstallSettings();
void Rtn_StartLinkProgram();
// Mode 0 stops Korrith; 1 asks, stops Korrith, force-quits Access and ends the bar; 2 asks and
// force-quits Access. Returns 6 (Yes), 7 (No) or 0 when nothing was asked.
short Rtn_EndDynamics(short mode);
// gAccessPath := the Access program's path, or "" when it is not installed.
void Rtn_GetAccessPath();
// Shows the error, rolls back and closes the connection when one is given, ends the program.
[[noreturn]] void Rtn_ErrorRollbackEnd(const plat::Error& e, std::unique_ptr<plat::jet::Connection>* cn = nullptr);
