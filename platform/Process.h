#pragma once
// Starting, waiting for and ending programs, in the form the original platform gave:
// a start returns a handle (a nonzero number owned by this layer), which can be waited on
// with a limit, terminated and closed. An executable in the mapped tree (a file with the
// execute bit, whatever its name, e.g. "Korrith.exe") is started directly; its parameter
// text reaches a program of ours whole (see CommandLine()). Any other file or URL goes to
// the desktop's opener (xdg-open, or LUMORA_OPENER).
#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

// Show commands of the original.
enum ShowCmd : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWMINNOACTIVE = 7 };

// ShellExecuteEx with SEE_MASK_NOCLOSEPROCESS: the handle of the started process, 0 when
// nothing was started (missing file, no opener).
long ShellExecute(const QString& winFile, const QString& parameters = QString(), int show = SW_SHOWNORMAL);
// Shell/WinExec-style start of a command line: program path (Windows form, may be quoted),
// then the parameter text. Returns the handle, 0 on failure.
long StartCommandLine(const QString& commandLine, int show = SW_SHOWNORMAL);
// Splits a program text as the Windows shell reads a command line: a program in double quotes,
// else the longest part ending before a blank (or the whole text) that names an existing file,
// so that a path with blanks needs no quotes; when none does, the text up to the first blank. What follows the program (its own arguments) comes back as
// written, without the blanks in front.
struct ProgramText {
    QString program;
    QString arguments;
};
ProgramText SplitProgramText(const QString& text);
// "cmd /c start /high /affinity <mask> <program> <parameters>": high priority, bound to the
// processors of mask. Returns the handle, 0 on failure.
long StartHighPriority(const QString& winProgram, const QString& parameters, unsigned affinityMask);

constexpr unsigned WAIT_OBJECT_0 = 0;
constexpr unsigned WAIT_TIMEOUT = 258;
constexpr unsigned WAIT_FAILED = 0xFFFFFFFF;
constexpr unsigned INFINITE_WAIT = 0xFFFFFFFF;
// WaitForSingleObject on a process handle.
unsigned WaitForProcess(long handle, unsigned milliseconds);
// OpenProcess(PROCESS_TERMINATE, pid): a handle for a running process id, 0 when none.
long OpenProcess(long pid);
long ProcessIdOf(long handle);              // 0 when unknown
bool TerminateProcess(long handle, unsigned exitCode = 0);
bool CloseHandle(long handle);
bool IsProcessRunning(long handle);

// taskkill /F /IM <image>: ends every process whose image name (the file name it was started
// as, compared without regard to case) matches. Returns how many were ended.
int KillByImageName(const QString& imageName);
// Whether a process of that image name runs.
bool IsImageRunning(const QString& imageName);
// A handle of a running process of that image name, 0 when none runs.
long OpenImageProcess(const QString& imageName);
// Whether the process of the handle still runs from a file of that image name: one look at that
// process, no scan of the others.
bool IsProcessOfImage(long handle, const QString& imageName);

// Sleep(ms). Tests install a hook so no real time passes.
void Sleep(unsigned milliseconds);
void SetSleepHook(std::function<void(unsigned)> hook);

// Lets pending window events run (DoEvents).
void DoEvents();

// Runs work that waits on another program (a print command, the office process) on a thread of
// its own, while the calling thread, when it is the one that runs the windows, keeps them painted:
// the busy pointer shows, and no key, click or close reaches a window until the work is done
// (they are dropped, not kept for later). An exception of the work is thrown here. Elsewhere
// (no windows, another thread) the work simply runs here.
void RunBesideWindows(const std::function<void()>& work);

// The program's own command line, as the original's Command$ gives it: the parameter text a
// start of this layer passed (LUMORA_COMMAND_LINE), else the arguments joined by blanks.
QString CommandLine();
void InitCommandLine(int argc, char** argv);

// Single-instance guard per user and program name: true for the first instance; the guard
// lasts as long as the process.
bool AcquireSingleInstance(const QString& programName);

// Tests replace the desktop opener (used for non-executable files and URLs): it gets the
// local path or URL and the parameters, and returns a handle or 0.
void SetDocumentOpener(std::function<long(const QString& target, const QString& parameters)> opener);
// Whether a test has replaced the desktop opener (files to show then go to it alone).
bool DocumentOpenerReplaced();

// Access/Excel/Word automation stand-ins report whether the program exists on this machine.
// Office programs: the path of soffice when installed, "" when not.
QString OfficeProgram();
// The installed Access program (Windows path of MSACCESS.EXE in an "Office<n>" folder of the
// Office installation, the newest first); "" when Access is not installed. Database files
// (.mdb, .mde, .accdb) opened through the shell go to it, as the file association does.
QString AccessProgram();

} // namespace plat
