#pragma once
// The office program of a session: one LibreOffice process kept running for the whole session of
// a program, so that a print costs a conversion and not the start of an office program.
//
// It is reached through a small helper (officeserver.py beside the executable, or the file named
// by LUMORA_OFFICE_HELPER) that the system's python3 runs with the UNO bridge (python3-uno). The
// helper starts the office process on the first request with a profile folder of its own (never
// a person's own office profile) and its own pipe, starts it again when it has died, and ends it
// when this program ends: its input is this process's end of a socket, so it sees the end of the
// program however the program ends. On a machine with a display the office process can also
// show a file in a window of its own (maximised on request); such a window stays until the user
// closes it, and the office process ends with it.
//
// Where the helper cannot run (no python3-uno, no helper file) a conversion falls back to one
// cold "soffice --headless --convert-to pdf" of its own.
#include <QString>

namespace plat::office {

// Converts a local office file to a PDF at pdfPath through the session's office process. The
// PDF appears whole or not at all. Error 1004 with the reason ("印刷できません。…") when there is
// no office program or the conversion fails.
void ConvertThroughServer(const QString& localFile, const QString& pdfPath);
// Shows a local office file in a window of the session's office process, maximised when asked.
// False when the server cannot show it here (no display, no helper, a file the office program
// refused), so the caller hands the file to the desktop instead.
bool ShowThroughServer(const QString& localFile, bool maximize);
// Maximises the window of a file shown by ShowThroughServer; nothing when it is not shown there.
void MaximizeThroughServer(const QString& localFile);
// Whether a server is running for this process (tests, benchmarks).
bool ServerRunning();
// The process id of the session's office helper, 0 when none runs (tests).
long ServerProcessId();
// Ends the session's office process now (also done at the end of the program).
void StopServer();

} // namespace plat::office
