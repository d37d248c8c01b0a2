#pragma once
// The tool launcher: tracked starts of the add-on tools and device viewers in launch slots
// 181 to 250, the image-import runs, free drawing, capture and the recovery action of linked
// tools. Also the starting of programs that the button dispatcher shares with it.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// How the launcher and the dispatcher reach the operating system. Every member defaults to the
// platform layer; tests replace single members to see what would be started and to answer
// waits without real time passing (plat::SetSleepHook covers the sleeps).
struct ProcessApi {
    // A command line (quoted program path, then the parameter text) started as a process in
    // the window style given: its handle, 0 when nothing was started.
    std::function<long(const QString& commandLine, int show)> startCommandLine;
    // Shell start with verb "open" in a normal window: the handle, 0 when nothing was started.
    std::function<long(const QString& file, const QString& parameters)> shellExecute;
    // High priority, bound to the processors of the mask, hidden window: the handle or 0.
    std::function<long(const QString& program, const QString& parameters, unsigned mask)> startHighPriority;
    std::function<unsigned(long handle, unsigned milliseconds)> waitForProcess;
    std::function<bool(long handle, unsigned exitCode)> terminateProcess;
    std::function<bool(long handle)> closeHandle;
    std::function<long(long handle)> processIdOf;
    // "taskkill /F /IM <image>".
    std::function<int(const QString& imageName)> killByImageName;
    // Opens a folder in the desktop's file manager ("explorer" and the folder): handle or 0.
    std::function<long(const QString& folder, int show)> openFolder;
    // The clock of the drawing file names.
    std::function<QDateTime()> now;
    // The limit of every wait for a started tool.
    unsigned waitLimit = 100000000;
};

// The process services in use.
ProcessApi& Rtn_Process();
// Installs an api; members left empty keep the platform's.
void SetProcessApi(const ProcessApi& api);
void ResetProcessApi();

// One row of the launcher's slot table: what key and sub-code start, in which slot.
// Program and argument patterns are texts with fields in braces, filled at the start:
//   program:   {tool}            the tool program of the key (ToolProgramPath)
//              {opt:NAME}        the option NAME of the options store
//              {viewer:N}        the image viewer's program of instance N (1 to 3)
//              {web:CR} {web:PACS}  the web viewer that pWebBrowser chooses
//   arguments: {chart}           chart number without the branch digit
//              {branch0}         chart number with it, "0" when empty
//              {branch}          chart number with it
//              {sub}             the sub-code
//              {opt:NAME}        an option of the options store
//              {ios}             the IOS form of the order tool
//              {query:CR} {query:PACS2} {query:PACS3}  a web viewer's URL and query
struct LaunchSlot {
    QString key;
    QString sub;        // "*" matches any sub-code
    int slot = 0;       // 0: no slot (the PACS hand-over file)
    QString program;
    QString arguments;
};
const std::vector<LaunchSlot>& Rtn_LaunchTable();

// Path of the program of a tool key under the system folder ("" for a key with no program of
// the tool family). Keys of one tool that share a program give the same path.
QString Rtn_ToolProgramPath(const QString& key);
// The file name part of a tool program (for ending it by image name).
QString Rtn_ToolProgramName(const QString& key);

// A program option as it goes to the front of a command line: the program between double quotes
// (so that a path with blanks names one program), then the option's own arguments as written.
QString Rtn_QuoteProgram(const QString& program);
// Starts a command line in the window style given; raises plat::Error 53 when nothing started.
long Rtn_StartProgram(const QString& program, const QString& arguments, int show);

// Ends the earlier start of a launch slot (181 to 250): terminates its process and closes its
// handle when its process id is not 0; failures are ignored. Raises plat::Error 9 for a slot
// outside the tables.
void Rtn_EndSlot(int slot);
// Starts the command line in a normal, focused window and keeps its process id and handle in
// the slot's entries. Raises plat::Error on a start that fails or a slot outside the tables.
void Rtn_StartInSlot(int slot, const QString& program, const QString& arguments);

// The tracked launch of key and sub-code by the slot table.
void Rtn_ToolLaunch(const QString& key, const QString& subCode);
// The image-import program once per configured parameter, each run awaited.
void Rtn_ImageImportRun();
// Free drawing: the drawing program (option optionName, pAExeFreeDrawing when empty), then the
// renaming of the new drawing files, then the import or the image viewer.
void Rtn_FreeDrawing(const QString& optionName);
// Capture with capture set 1 or 2 of Lumora.ini section S-0-259.
void Rtn_CaptureRun(int setNumber);
// Ends hung programs of the health-check administration tool and the image viewer and clears
// their leftovers; always ends with "処理が完了しました。".
void Rtn_ResetLinkedTools();

// Installation data of the tool family that other modules need.
QString Rtn_CaptureProgramPath();          // the capture program on drive C
QString Rtn_ImageImportDefaultIni();       // the import tool's default settings-file name
QString Rtn_ImageFilingToolIni();          // the image viewer's settings file name in its folder
QString Rtn_ImageFilingDbName();           // the image database's file name
QStringList Rtn_ImageViewerPrograms();     // the image viewer's four programs
QString Rtn_HealthCheckWindowIni();        // the health-check tool's window settings file name
QString Rtn_HealthCheckProgram();          // the health-check tools' program file name
