#pragma once
// The office program of a desktop session: one LibreOffice process kept running for the session
// and shared by the bar and the letter program, so that a print costs a conversion and not the
// start of an office program.
//
// It is run by a small server (officeserver.py beside the executable, or the file named by
// LUMORA_OFFICE_HELPER) that the system's python3 runs with the UNO bridge (python3-uno). Every
// program of the session reaches it through one Unix socket in the user's runtime folder, named
// after the X display and the drive tree (LUMORA_ROOT), so that two desktops, or two clinic
// trees, never share one. The first program that finds none answering starts it (detached, in a
// session of its own); each program keeps its connection for as long as it runs. The server ends
// the office process, removes its profile folder and ends when the last of those programs has
// ended, however it ended, and no office window of it is open any more: so with the desktop
// session, whose end takes the programs with it.
//
// The office process has a profile folder of its own (never a person's own office profile, so a
// person's own LibreOffice is neither reached nor changed) and its interface in Japanese. The
// programs ask for it right after their window's first paint (WarmUpAfterFirstPaint); it then
// starts at low priority, so that it is ready before a first print without slowing either
// program's start. On a machine with a display it also shows files in windows of its own.
//
// Working copies (a workbook shown before it was saved, a sheet being printed) lie in folders
// c:\Windows\Temp\Lumora\<pid>-<n>\ of the program that made them. A print removes its own at
// once; a shown copy's folder is removed when its window closes; the rest go at the program's
// end, and folders of programs that are gone are removed at the next start of either program.
// The server's office profile (with the office's own temporary files) lies beside them as
// <server pid>-office and is removed the same way once the server and its office have gone.
//
// A server that stops answering (stopped, or accepting on its socket without answering) is told
// from a slow conversion by its greeting and by the word it sends each second while it works on a
// request: one silent for a few seconds is ended and replaced. A conversion the server has not
// finished after a few seconds gets a cold conversion beside it, and the first to finish prints.
//
// Where the server cannot run (no python3-uno, no server file) a conversion falls back to one
// cold "soffice --headless --convert-to pdf" of its own.
#include <QString>

namespace plat::office {

// Converts a local office file to a PDF at pdfPath through the session's office process. The
// PDF appears whole or not at all. Error 1004 with the reason ("印刷できません。…") when there is
// no office program or the conversion fails.
void ConvertThroughServer(const QString& localFile, const QString& pdfPath);
// Shows a local office file in a window of the session's office process, maximised when asked.
// workingFolder (a local folder, or empty) is the working folder of a copy: the server removes it
// when the window closes. False when the server cannot show it here (no display, no server, a
// file the office program refused), so the caller hands the file to the desktop instead.
bool ShowThroughServer(const QString& localFile, bool maximize, const QString& workingFolder = QString());
// Maximises the window of a file shown by ShowThroughServer; nothing when it is not shown there.
void MaximizeThroughServer(const QString& localFile);

// Once the first window of the program has been painted: removes the working folders that
// programs which are gone left behind, and has the session's office process started (or reached)
// in the background. keepForSession (the bar, which runs all day): a server that dies or is
// ended as stuck is started again at once, at low priority, so that a print never finds the
// office cold. For a program's main(), before its window is made.
void WarmUpAfterFirstPaint(bool keepForSession = false);
// The same now (tests, benchmarks); returns at once.
void WarmUp(bool keepForSession = false);

// A new working folder c:\Windows\Temp\Lumora\<pid>-<n> (Windows path; "" when it cannot be made).
QString NewWorkingFolder();
// Removes a working folder made by NewWorkingFolder.
void RemoveWorkingFolder(const QString& winFolder);
// Removes this program's working folders but those an office window of the server still shows.
void RemoveOwnWorkingFolders();
// Removes the working folders of programs that are gone (none of a running program, none shown
// by a running server).
void RemoveLeftWorkingFolders();

// Whether this program is connected to the session's server (tests, benchmarks).
bool ServerRunning();
// The process id of the session's server, 0 when this program reaches none (tests).
long ServerProcessId();
// The socket of this session's server ("" where there is no folder for it).
QString ServerSocketPath();
// Lets go of the session's server now (also done at the end of the program). When no other
// program uses it and no window of it is open, it ends: this waits for that end.
void StopServer();

} // namespace plat::office
