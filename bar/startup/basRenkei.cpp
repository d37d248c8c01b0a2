/*
 * Starts the tools linked to the bar for the current patient and keeps track of the programs it
 * started. A static slot table maps a tool key and sub-code to a process slot from 181 to 250 and
 * to program and argument patterns. Rtn_ToolLaunch looks up a row, expands the {field}
 * placeholders of its patterns from gBar().gPatient, the options and the tool-program table, ends
 * the program already held in that slot and starts the new one there. Every process call goes
 * through a replaceable ProcessApi: tests swap single calls in with SetProcessApi and restore the
 * platform ones with ResetProcessApi. Image import, free drawing, capture and the recovery action
 * use the same services.
 */
#include "bar/startup/basRenkei.h"

#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Value.h"

#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// Launch failures of keys with this prefix are shown in a message box instead of going to
// Rtn_ErrorRollbackEnd.
const QString kS0 = QStringLiteral("S-0-");
const QString kNone = QStringLiteral("(None)");
// Used whenever gSystemFolder is still empty.
const QString kDefaultRoot = QStringLiteral("c:\\vek\\");

// --- Installation data of the tool family -------------------------------------------------

// The program of each key in its tool's folder. The folder is the one the key-to-folder table
// gives folderKey; keys without a folder there name their folder themselves.
struct ToolProgram {
    const char* key;
    const char* folderKey;   // "" when folder names the folder
    const char* folder;
    const char* program;
};

// Searched linearly by exact key. Keys may share a folder key or a program: S-2-3b uses S-2-3a's
// folder, and S-2-5b uses S-2-5a's.
constexpr ToolProgram kToolPrograms[] = {
    {"F-1-3", "F-1-3", "", "PregnancyHistory.exe"},
    {"F-1-6a", "F-1-6a", "", "WaitingStatus.exe"},
    {"F-1-6b", "F-1-6b", "", "WaitingStatusSetup.exe"},
    {"F-1-8", "F-1-8", "", "Guidance.exe"},
    {"F-1-19", "F-1-19a", "", "FrontDesk.exe"},
    {"F-1-32", "F-1-32", "", "PrescriptionViewer.exe"},
    {"F-1-36", "F-1-36", "", "Zudodidaduze.exe"},
    {"F-1-37", "F-1-37", "", "Certificate.exe"},
    {"F-1-38", "F-1-38", "", "DynamicsStartList.exe"},
    {"F-1-39", "F-1-39", "", "FamilyViewing.exe"},
    {"F-1-40", "F-1-40", "", "StockManagement.exe"},
    {"F-1-95", "F-1-95", "", "DiagnosisSwitch.exe"},
    {"F-1-97", "F-1-97", "", "KarteViewer.exe"},
    {"F-1-98", "F-1-98", "", "Mirelle.exe"},
    {"S-2-1a", "S-2-1a", "", "SchemaDrawing.exe"},
    {"S-2-1b", "S-2-1b", "", "SchemaList.exe"},
    {"S-2-3a", "S-2-3a", "", "ConsultationCard.exe"},
    {"S-2-3b", "S-2-3a", "", "ConsultationCard.exe"},
    {"S-2-4", "S-2-4", "", "CheckInNumber.exe"},
    {"S-2-5a", "S-2-5a", "", "MeasurementWatcher.exe"},
    {"S-2-5b", "S-2-5a", "", "MeasurementWatcher.exe"},
    {"S-2-5c", "S-2-5c", "", "MeasurementImporter.exe"},
    {"S-2-7", "S-2-7", "", "FluReservation.exe"},
    {"S-2-8", "S-2-8", "", "Reservation.exe"},
    {"S-2-14a", "S-2-14a", "", "CardReader.exe"},
    {"S-2-14b", "S-2-14b", "", "CardGallery.exe"},
    {"S-2-18", "S-2-18a", "", "RehabPlan.exe"},
    {"S-2-18c", "S-2-18c", "", "RehabFindings.exe"},
    {"S-2-20", "S-2-20", "", "BarcodeCheckIn.exe"},
    {"S-2-20a", "S-2-20a", "", "BarcodeLabel.exe"},
    {"S-2-21", "S-2-21", "", "DocumentManagement.exe"},
    {"S-2-30", "S-2-30", "", "MedicationGraph.exe"},
    {"S-2-31", "S-2-31", "", "FindingsSchema.exe"},
    {"S-2-32", "S-2-32", "", "DiagnosisMemo.exe"},
    {"S-2-33", "S-2-33", "", "LabelPrinting.exe"},
    {"S-3-7a", "S-3-7a", "", "PaymentMachine.exe"},
    {"S-3-7b", "S-3-7b", "", "PaymentMachineInpatient.exe"},
    {"S-3-7c", "S-3-7c", "", "PaymentMachine.exe"},
    {"S-3-9a", "S-3-9a", "", "FingerAuth.exe"},
    {"S-3-9b", "S-3-9b", "", "FingerAuthEnd.exe"},
    {"S-3-9c", "S-3-9c", "", "FingerAuthRegister.exe"},
    {"S-0-207", "", "PatientDisplay", "PatientDisplay.exe"},
    {"S-0-209", "", "MainDiagnosisCheck", "MainDiagnosisCheck.exe"},
};

// A fixed path, independent of the system folder.
const QString kCaptureProgram = QStringLiteral("C:\\vek\\Capture\\VideoCapture.exe");
const QString kImageImportIni = QStringLiteral("ImageImport.ini");
const QString kImageFilingToolIni = QStringLiteral("ImageFiling.ini");
const QString kImageFilingDbFile = QStringLiteral("ImageFiling.mdb");
const QString kHealthCheckWindowIni = QStringLiteral("HealthCheckWindow.ini");
// The health-check administration tool's program; the recovery action ends it by this name.
const QString kHealthCheckProgram = QStringLiteral("DynL0032.exe");

// The first entry whose key matches exactly, case included, or null.
const ToolProgram* FindProgram(const QString& key) {
    for (const ToolProgram& p : kToolPrograms)
        if (key == QLatin1String(p.key)) return &p;
    return nullptr;
}

QString SystemRoot() {
    const QString& sys = gBar().gSystemFolder;
    return sys.isEmpty() ? kDefaultRoot : sys;
}

// --- The slot table -------------------------------------------------------------------------

std::vector<LaunchSlot> BuildTable() {
    // Each row holds key, sub-code, slot, program pattern and argument pattern, and braces name
    // the fields that Expand fills at launch. Sub-code "*" matches any sub-code, and slot 0 marks
    // the PACS hand-over, which starts nothing.
    auto row = [](const char* key, const char* sub, int slot, const char* program, const char* args) {
        return LaunchSlot{QString::fromUtf8(key), QString::fromUtf8(sub), slot, QString::fromUtf8(program),
                          QString::fromUtf8(args)};
    };
    // Slots repeat across rows: S-2-18 sub-codes 1 and 2 share 195, and S-0-201 and S-0-201a share
    // 201. Starting one of them therefore ends the program the other put in that slot.
    return {
        row("S-2-7", "", 193, "{tool}", " {chart}"),
        row("S-2-8", "", 194, "{tool}", " {chart}"),
        row("S-2-18", "1", 195, "{tool}", " {branch0},{sub}"),
        row("S-2-18", "2", 195, "{tool}", " {branch0},{sub}"),
        row("S-2-21", "", 196, "{tool}", ""),
        row("S-2-30", "", 197, "{tool}", " {chart}"),
        row("S-2-31", "", 198, "{tool}", " {chart}"),
        row("S-2-32", "", 199, "{tool}", " {chart}"),
        row("S-0-201", "", 201, "{opt:pAExeInspect}", " /{chart}"),
        row("S-0-201a", "", 201, "{opt:pAExeInspect}", " /{chart}/G00001"),
        row("S-0-202", "", 202, "{opt:pAExeReservation}", " {chart}"),
        row("S-0-203", "*", 203, "{viewer:1}", " {chart}"),
        row("S-0-203b", "*", 204, "{viewer:2}", " {chart}"),
        row("S-0-203c", "*", 205, "{viewer:3}", " {chart}"),
        row("S-0-209", "", 209, "{tool}", ""),
        row("S-0-210", "1", 210, "{opt:pAExeEDiogram}", " {chart}"),
        row("S-0-210", "2", 211, "{opt:pAExeEDiogram}", " {chart}"),
        row("S-0-210", "3", 215, "{opt:pAExeEDiogram3}", " -i {chart}"),
        row("S-0-216", "", 216, "{web:CR}", "{query:CR}"),
        row("S-0-217", "1", 217, "{opt:pAExePACS_Vek}", " {opt:pAExePACS_IE} {chart}"),
        row("S-0-217", "2", 224, "{web:PACS}", "{query:PACS2}"),
        row("S-0-217", "3", 229, "{web:PACS}", "{query:PACS3}"),
        row("S-0-217", "T", 0, "", ""),
        row("S-0-221", "", 221, "{opt:pAExeEPhalograph}", ""),
        row("S-0-250", "1", 250, "{opt:pAExeOrder}", " {chart}"),
        row("S-0-250", "2", 249, "{opt:pAExeOrder}", "{ios}"),
        row("S-0-250", "3", 248, "{opt:pAExeOrder}", " Label_{chart}"),
    };
}

const LaunchSlot* FindSlot(const QString& key, const QString& sub) {
    for (const LaunchSlot& s : Rtn_LaunchTable())
        if (s.key == key && (s.sub == QLatin1String("*") || s.sub == sub)) return &s;
    return nullptr;
}

// Throws a plat::Error carrying the number and its standard text; it never returns.
[[noreturn]] void Raise(long number) { throw plat::Error(number, plat::StandardErrorText(number)); }

QString Env(const QString& key) { return Rtn_GetEnv(key, 0); }

// CBool of an option's text: "True"/"False" in any case, or a number (nonzero is True).
bool ReadBool(const QString& text) {
    // Blanks around the text are ignored: " true " and "2" read as true, "0" as false, and "yes"
    // raises a type mismatch.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    double d = 0;
    if (!plat::ParseNumberText(t, &d)) Raise(plat::err::TypeMismatch);
    return d != 0;
}

// A numeric setting as a number: empty reads as 0 (Rtn_NullToZero), anything else must be a
// number.
double ReadNumber(const QString& text) {
    const plat::Value v = Rtn_NullToZero(plat::Value(text));
    if (v.isNumber()) return v.toDouble();
    double d = 0;
    // After the empty case, any text that is not a number, such as "abc", raises a type mismatch.
    if (!plat::ParseNumberText(v.toString(), &d)) Raise(plat::err::TypeMismatch);
    return d;
}

// CInt of a numeric setting: the whole 16-bit value it rounds to.
short ReadShort(const QString& text) {
    // Rounds half to even and then checks the range: "1.5" gives 2, "2.5" gives 2, and "40000"
    // raises overflow.
    const double r = std::nearbyint(ReadNumber(text));
    if (r < std::numeric_limits<short>::min() || r > std::numeric_limits<short>::max()) Raise(plat::err::Overflow);
    return static_cast<short>(r);
}

// The visit date in the form given; a text that is no date stays as it is.
QString FormatVisitDate(const QString& jdate, const QString& qtFormat) {
    QDateTime d;
    // The date is reformatted only when ParseDateText accepts it; otherwise the raw text goes into
    // the query unchanged.
    if (plat::ParseDateText(jdate, &d)) return d.toString(qtFormat);
    return jdate;
}

// A value of a URL query, percent-encoded; the characters of keep stay as they are.
QString Encode(const QString& value, const QByteArray& keep = QByteArray()) {
    // Everything except unreserved ASCII and the bytes of keep is percent-encoded as UTF-8: "a
    // b/c" with keep "/" becomes "a%20b/c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, keep));
}

// pWebBrowser read as a number: 1 chooses the tool family's own browser.
bool FamilyBrowser() { return ReadShort(Env(QStringLiteral("pWebBrowser"))) == 1; }

// The image viewer's program for instance 1 to 3: pAExeImageViewer with the viewer's folder
// (a whole path segment) replaced by the instance's folder.
QString ViewerProgram(int instance) {
    const QString path = Env(QStringLiteral("pAExeImageViewer"));
    // Instance 1 uses the option as written.
    if (instance == 1) return path;
    // Any instance other than 1 or 2 takes S-0-203c's folder.
    const QString target =
        Rtn_ToolFolderName(instance == 2 ? QStringLiteral("S-0-203b") : QStringLiteral("S-0-203c"));
    // Splits on backslashes. The first segment equal, ignoring case, to the first viewer's folder
    // or to the shared folder is replaced: with folders V1 and V2, c:\vek\V1\ImageViewer.exe
    // becomes c:\vek\V2\ImageViewer.exe for instance 2.
    QStringList parts = path.split(QLatin1Char('\\'));
    const QString first = Rtn_ToolFolderName(QStringLiteral("S-0-203"));
    const QString shared = Rtn_ImageViewerSharedFolder();
    // Every segment but the file name may be the viewer's folder.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].compare(first, Qt::CaseInsensitive) == 0 || parts[i].compare(shared, Qt::CaseInsensitive) == 0) {
            parts[i] = target;
            // Only the first match is replaced, and a path with no match comes back unchanged.
            break;
        }
    }
    return parts.join(QLatin1Char('\\'));
}

// The sources of a pattern's fields: the launch's key and sub-code, and a pointer to the patient
// record, which has to outlive the expansion.
struct Fields {
    QString key, sub;
    const PatientRecord* p = nullptr;
    QString chart() const { return (*p)[PatientRecord::KarteNo]; }
    QString branch() const { return (*p)[PatientRecord::KarteNoBranch]; }
};

QString WebQuery(const QString& kind, const Fields& f) {
    QString url, query;
    if (kind == QLatin1String("CR")) {
        url = Env(QStringLiteral("pAURLCR"));
        // The viewer expects the configured user and password in the query; every value is
        // percent-encoded so that none of them can change the URL or the command line.
        query = QStringLiteral("?USER=") + Encode(Env(QStringLiteral("pAUserCR"))) + QStringLiteral("&PASSWORD=") +
                Encode(Env(QStringLiteral("pAPassCR"))) + QStringLiteral("&ID=") + Encode(f.chart()) +
                QStringLiteral("&DATE=") + Encode(FormatVisitDate((*f.p)[PatientRecord::JDate], QStringLiteral("yyyyMMdd"))) +
                QStringLiteral("&MODALITY=CR");
    } else {
        url = Env(QStringLiteral("pAURLPACS"));
        // The chart number and the visit date come from the patient file: encoded, so that no
        // quote or blank in them can end the URL on the command line ("/" of the date stays).
        if (kind == QLatin1String("PACS2"))
            query = QStringLiteral("?PatientID=") + Encode(f.chart()) + QStringLiteral("&StudyDate=") +
                    Encode(FormatVisitDate((*f.p)[PatientRecord::JDate], QStringLiteral("yyyy/MM/dd")), "/");
        else
            query = QStringLiteral("?Patient-ID=") + Encode(f.chart());
    }
    // With the family browser the URL follows a blank unquoted; otherwise the URL and query are
    // wrapped in double quotes after the blank.
    if (FamilyBrowser()) return QLatin1Char(' ') + url + query;
    return QStringLiteral(" \"") + url + query + QLatin1Char('"');
}

QString Field(const QString& name, const Fields& f) {
    // A field name is a head plus an optional argument after the first colon: "opt:pAExeOrder"
    // gives head opt and argument pAExeOrder.
    const int colon = name.indexOf(QLatin1Char(':'));
    const QString head = colon < 0 ? name : name.left(colon);
    const QString arg = colon < 0 ? QString() : name.mid(colon + 1);
    // Gives the program path of the launch's key from the tool-program table; it is empty for keys
    // the table lacks.
    if (head == QLatin1String("tool")) return Rtn_ToolProgramPath(f.key);
    if (head == QLatin1String("opt")) return Env(arg);
    if (head == QLatin1String("viewer")) return ViewerProgram(arg.toInt());
    // pWebBrowser chooses between the two browser options, and any argument other than CR picks
    // the PACS pair.
    if (head == QLatin1String("web")) {
        const bool family = FamilyBrowser();
        if (arg == QLatin1String("CR"))
            return Env(family ? QStringLiteral("pAExeCR_Vek") : QStringLiteral("pAExeCR_IE"));
        return Env(family ? QStringLiteral("pAExePACS_Vek") : QStringLiteral("pAExePACS_IE"));
    }
    if (head == QLatin1String("query")) return WebQuery(arg, f);
    if (head == QLatin1String("chart")) return f.chart();
    if (head == QLatin1String("branch")) return f.branch();
    // Puts 0 in place of an empty branch: for S-2-18 with sub-code "1", branch "" gives " 0,1".
    if (head == QLatin1String("branch0")) return f.branch().isEmpty() ? QStringLiteral("0") : f.branch();
    if (head == QLatin1String("sub")) return f.sub;
    if (head == QLatin1String("ios")) {
        // With IOS set to 1, chart 123 gives " IOS_123"; any other value gives " IOS2_123,"
        // followed by the branch.
        if (gBar().gSetting.IOS == 1) return QStringLiteral(" IOS_") + f.chart();
        return QStringLiteral(" IOS2_") + f.chart() + QLatin1Char(',') + f.branch();
    }
    // An unknown field name raises invalid call, which ends the launch before anything is started.
    Raise(plat::err::InvalidCall);
}

// Fills the fields of a pattern in one pass: a filled-in value is never read as a pattern.
QString Expand(const QString& pattern, const Fields& f) {
    QString out;
    int i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == QLatin1Char('{')) {
            // A "{" with no later "}" raises invalid call. Braces do not nest: "{a{b}" names the
            // field "a{b", which then fails as unknown.
            const int close = pattern.indexOf(QLatin1Char('}'), i);
            if (close < 0) Raise(plat::err::InvalidCall);
            out += Field(pattern.mid(i + 1, close - i - 1), f);
            i = close + 1;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

int SlotIndex(int slot) {
    // Slots 181..250 map to indexes 0..69. Anything outside raises error 9, for example slot 251
    // or the PACS slot 0.
    const int index = slot - 181;
    if (index < 0 || index >= static_cast<int>(gBar().gProcessIds.size())) Raise(9);
    return index;
}

// The import parameters: "1" alone, or pImgPara1 .. pImgPara9 up to the first empty one.
QStringList ImportParameters() {
    // Starts with the default "1". A non-empty pImgPara1 replaces it and later values are
    // appended, but the first empty one ends the list: with Para1 "a", Para2 "" and Para3 "c" the
    // list is just ["a"].
    QStringList list{QStringLiteral("1")};
    for (int n = 1; n <= 9; ++n) {
        const QString v = Env(QStringLiteral("pImgPara") + QString::number(n));
        if (v.isEmpty()) break;
        if (n == 1)
            list[0] = v;
        else
            list << v;
    }
    return list;
}

// Waits for a shell start and lets go of its handle; nothing to wait for when it did not start.
void AwaitStart(long handle) {
    if (handle == 0) return;
    // Waits up to api.waitLimit, then closes the handle whether or not the process has ended.
    ProcessApi& api = Rtn_Process();
    api.waitForProcess(handle, api.waitLimit);
    api.closeHandle(handle);
}

void ReleaseStart(long handle) {
    // Lets go of the handle without waiting, for starts that the bar does not track.
    if (handle != 0) Rtn_Process().closeHandle(handle);
}

void PacsHandOver(const Fields& f) {
    // pAFolderPACS is used as a plain prefix, so it has to end with its separator.
    const QString tmp = Env(QStringLiteral("pAFolderPACS")) + QStringLiteral("ConnectInfo.tmp");
    // The chart number is written under the .tmp name and only then renamed, so the file shows up
    // under its .inpatient name once it is complete.
    if (!plat::WriteTextLines(tmp, QStringList{f.chart()})) Raise(plat::err::PathNotFound);
    // Drops the four characters ".tmp": ConnectInfo.tmp becomes ConnectInfo.inpatient.
    const QString done = tmp.left(tmp.size() - 4) + QStringLiteral(".inpatient");
    // A failed rename raises file-exists when the target is already there, and file-not-found
    // otherwise.
    if (!plat::MoveFile(tmp, done)) Raise(plat::PathExists(done) ? plat::err::FileExists : plat::err::FileNotFound);
}

ProcessApi PlatformApi() {
    ProcessApi api;
    api.startCommandLine = [](const QString& cmd, int show) { return plat::StartCommandLine(cmd, show); };
    api.shellExecute = [](const QString& file, const QString& params) {
        return Rtn_ShellExecute(file, plat::Value(params));
    };
    api.startHighPriority = [](const QString& program, const QString& params, unsigned mask) {
        return plat::StartHighPriority(program, params, mask);
    };
    api.waitForProcess = [](long h, unsigned ms) { return plat::WaitForProcess(h, ms); };
    api.terminateProcess = [](long h, unsigned code) { return plat::TerminateProcess(h, code); };
    api.closeHandle = [](long h) { return plat::CloseHandle(h); };
    api.processIdOf = [](long h) { return plat::ProcessIdOf(h); };
    api.killByImageName = [](const QString& image) { return plat::KillByImageName(image); };
    // The desktop's file manager takes the place of "explorer": a folder given to the shell
    // opens there.
    api.openFolder = [](const QString& folder, int show) { return plat::ShellExecute(folder, QString(), show); };
    api.now = [] { return QDateTime::currentDateTime(); };
    return api;
}

// Built once on first use. SetProcessApi and ResetProcessApi overwrite this same object, so
// references taken from Rtn_Process see the change.
ProcessApi& CurrentApi() {
    static ProcessApi api = PlatformApi();
    return api;
}

} // namespace

// --- Process services -------------------------------------------------------------------------

ProcessApi& Rtn_Process() { return CurrentApi(); }

void SetProcessApi(const ProcessApi& api) {
    // Members left empty in api are filled from a fresh platform set, so a test can replace only
    // now or shellExecute, for example. Members that are not functions are taken from api as
    // given.
    const ProcessApi base = PlatformApi();
    ProcessApi merged = api;
    if (!merged.startCommandLine) merged.startCommandLine = base.startCommandLine;
    if (!merged.shellExecute) merged.shellExecute = base.shellExecute;
    if (!merged.startHighPriority) merged.startHighPriority = base.startHighPriority;
    if (!merged.waitForProcess) merged.waitForProcess = base.waitForProcess;
    if (!merged.terminateProcess) merged.terminateProcess = base.terminateProcess;
    if (!merged.closeHandle) merged.closeHandle = base.closeHandle;
    if (!merged.processIdOf) merged.processIdOf = base.processIdOf;
    if (!merged.killByImageName) merged.killByImageName = base.killByImageName;
    if (!merged.openFolder) merged.openFolder = base.openFolder;
    if (!merged.now) merged.now = base.now;
    CurrentApi() = merged;
}

void ResetProcessApi() { CurrentApi() = PlatformApi(); }

// --- Tables -----------------------------------------------------------------------------------

const std::vector<LaunchSlot>& Rtn_LaunchTable() {
    // Built on the first call and kept for the process; FindSlot returns pointers into it.
    static const std::vector<LaunchSlot> table = BuildTable();
    return table;
}

QString Rtn_ToolProgramPath(const QString& key) {
    const ToolProgram* p = FindProgram(key);
    // Keys that the table lacks give an empty path.
    if (!p) return QString();
    // Keys with a folder key get their folder from the key-to-folder table; the others use the
    // literal folder, so S-0-207 gives the root plus PatientDisplay\PatientDisplay.exe.
    const QString folder = *p->folderKey ? Rtn_ToolFolderName(QString::fromUtf8(p->folderKey)) : QString::fromUtf8(p->folder);
    return SystemRoot() + folder + QLatin1Char('\\') + QString::fromUtf8(p->program);
}

QString Rtn_ToolProgramName(const QString& key) {
    const ToolProgram* p = FindProgram(key);
    return p ? QString::fromUtf8(p->program) : QString();
}

QString Rtn_CaptureProgramPath() { return kCaptureProgram; }
QString Rtn_ImageImportDefaultIni() { return kImageImportIni; }
QString Rtn_ImageFilingToolIni() { return kImageFilingToolIni; }
QString Rtn_ImageFilingDbName() { return kImageFilingDbFile; }
QString Rtn_HealthCheckWindowIni() { return kHealthCheckWindowIni; }
QString Rtn_HealthCheckProgram() { return kHealthCheckProgram; }
// The viewer family's programs, which the recovery action ends by image name.
QStringList Rtn_ImageViewerPrograms() {
    return {QStringLiteral("ImageViewer.exe"), QStringLiteral("ImageImport.exe"), QStringLiteral("DicomReceiver.exe"),
            QStringLiteral("DicomSender.exe")};
}

// --- Starting -----------------------------------------------------------------------------------

QString Rtn_QuoteProgram(const QString& program) {
    // An option may carry the program's own arguments ("c:\tools\rsv.exe /k"): only the program
    // is quoted, its arguments stay as written and ours follow them.
    const plat::ProgramText split = plat::SplitProgramText(program);
    // When nothing names a program the result is empty, and Rtn_StartProgram raises file not found
    // for it.
    if (split.program.isEmpty()) return QString();
    // No part of an unquoted text names a program: the whole text stays the program's name, so
    // that nothing else is started and the failure names the whole option.
    if (!program.trimmed().startsWith(QLatin1Char('"')) && !plat::FileExists(split.program))
        return QLatin1Char('"') + program.trimmed() + QLatin1Char('"');
    // Reached when the text began with a quote or its program part exists: the program alone is
    // quoted, and the option's own arguments follow after one blank.
    QString line = QLatin1Char('"') + split.program + QLatin1Char('"');
    if (!split.arguments.isEmpty()) line += QLatin1Char(' ') + split.arguments;
    return line;
}

long Rtn_StartProgram(const QString& program, const QString& arguments, int show) {
    const QString line = Rtn_QuoteProgram(program);
    if (line.isEmpty()) Raise(plat::err::FileNotFound);
    // arguments are appended exactly as given, so each argument pattern supplies its own leading
    // blank.
    const long h = Rtn_Process().startCommandLine(line + arguments, show);
    // A zero handle means the start failed: it raises file not found, and the slot stays as it
    // was.
    if (h == 0) Raise(plat::err::FileNotFound);
    return h;
}

void Rtn_EndSlot(int slot) {
    BarState& b = gBar();
    const int i = SlotIndex(slot);
    // An empty slot has nothing to end, and its handle is not looked at.
    if (b.gProcessIds[i] == 0) return;
    ProcessApi& api = Rtn_Process();
    try {
        // Terminate and close are tried separately, so a failure of the first still lets the
        // handle be closed.
        api.terminateProcess(b.gProcessHandles[i], 0);
    } catch (const plat::Error&) {
        // The earlier program may be gone already.
    }
    try {
        api.closeHandle(b.gProcessHandles[i]);
    } catch (const plat::Error&) {
    }
    // The handle is closed: the slot keeps nothing that could be ended or closed twice.
    b.gProcessIds[i] = 0;
    b.gProcessHandles[i] = 0;
}

void Rtn_StartInSlot(int slot, const QString& program, const QString& arguments) {
    BarState& b = gBar();
    const int i = SlotIndex(slot);
    // Rtn_StartProgram raises before anything is stored, so a failed start leaves the slot as
    // Rtn_EndSlot cleared it.
    const long h = Rtn_StartProgram(program, arguments, plat::SW_SHOWNORMAL);
    b.gProcessIds[i] = Rtn_Process().processIdOf(h);
    b.gProcessHandles[i] = h;
}

// --- The tracked launch -----------------------------------------------------------------------

void Rtn_ToolLaunch(const QString& key, const QString& subCode) {
    try {
        // An unlisted key or sub-code raises invalid call and goes to the error handling below.
        const LaunchSlot* row = FindSlot(key, subCode);
        if (!row) Raise(plat::err::InvalidCall);
        const Fields f{key, subCode, &gBar().gPatient};
        // Slot 0 is the PACS hand-over row: a file is written and no program is started.
        if (row->slot == 0) {
            PacsHandOver(f);
            return;
        }
        // Both patterns are expanded, and the slot checked, before the running program is ended,
        // so a bad field or option leaves the earlier program running.
        const QString program = Expand(row->program, f);
        const QString arguments = Expand(row->arguments, f);
        const int index = SlotIndex(row->slot);

        if (row->program.startsWith(QLatin1String("{viewer:"))) {
            // Viewer rows import images first unless the sub-code reads as false. An empty
            // sub-code counts as true, and a sub-code that is neither boolean nor number raises a
            // type mismatch.
            if (subCode.isEmpty() || ReadBool(subCode)) Rtn_ImageImportRun();
        }
        if (key == QLatin1String("S-0-210") && gBar().gSetting.EcgNonClose == 1) {
            // The earlier viewer stays open beside the new one.
            gBar().gProcessIds[index] = 0;
        }
        Rtn_EndSlot(row->slot);
        if (key == QLatin1String("S-0-221"))
            Rtn_WriteIni(Env(QStringLiteral("pAIniEPhalograph")), QStringLiteral("SearchItem"), QStringLiteral("ID"), f.chart());
        plat::Sleep(500);
        plat::DoEvents();
        Rtn_StartInSlot(row->slot, program, arguments);
    } catch (const plat::Error& e) {
        // Failures of S-0- keys show the error text and return; failures of other keys go to
        // Rtn_ErrorRollbackEnd.
        if (key.startsWith(kS0)) {
            plat::MsgBox(e.text(), plat::vbExclamation, common::g().gAppTitle);
            return;
        }
        Rtn_ErrorRollbackEnd(e);
    }
}

// --- Image import, free drawing, capture --------------------------------------------------------

void Rtn_ImageImportRun() {
    try {
        const QString program = Env(QStringLiteral("pAExeImageImport"));
        // If no import program is configured, or its file is missing, the function returns
        // quietly.
        if (program.isEmpty() || !plat::FileExists(program)) return;
        for (const QString& parameter : ImportParameters()) {
            // Runs once for each parameter, in order, each start waited for before the next one
            // begins; a start that gives no handle is not waited for.
            AwaitStart(Rtn_Process().shellExecute(program, parameter));
            plat::DoEvents();
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

void Rtn_FreeDrawing(const QString& optionName) {
    try {
        ProcessApi& api = Rtn_Process();
        const QString folder = Env(QStringLiteral("pAPathFreeDrawing"));
        // An empty option name uses pAExeFreeDrawing. The value "(None)" skips drawing and opens
        // the first image viewer at the end instead of importing.
        const QString drawing = Env(optionName.isEmpty() ? QStringLiteral("pAExeFreeDrawing") : optionName);
        // pFootSwitch has to read as a boolean or a number; other text raises a type mismatch
        // before anything is opened.
        const bool footSwitch = ReadBool(Env(QStringLiteral("pFootSwitch")));

        if (footSwitch) {
            // The folder is opened without waiting for it, and the pause follows.
            ReleaseStart(api.openFolder(folder, 4 /* normal window without focus */));
            plat::Sleep(500);
        }
        // The drawing program is waited for, so the renaming below sees the files it saved.
        if (drawing != kNone) AwaitStart(api.shellExecute(drawing, QString()));

        plat::DoEvents();
        const QString chart = gBar().gPatient[PatientRecord::KarteNo];
        const QString prefix = Env(QStringLiteral("pFileFDPrefix"));
        // Endings are split on commas as written, without trimming, so ".jpg, .png" leaves a blank
        // before .png.
        const QStringList endings = Env(QStringLiteral("pFileFDExtension")).split(QLatin1Char(','));

        // The listing is taken once, so a file that got its new name is not matched again.
        const QStringList names = plat::ListDir(folder + QLatin1Char('*'), true, false);
        // Counts renamed files across all endings, so the third match becomes ..._003_fd plus its
        // ending.
        int counter = 0;
        for (const QString& name : names) {
            // The prefix and the endings are matched with case.
            if (!name.startsWith(prefix)) continue;
            for (const QString& ending : endings) {
                if (!name.endsWith(ending)) continue;
                ++counter;
                // The target is the chart number, the current time to the second, the three-digit
                // counter and _fd before the ending: 123_<yyyyMMddHHmmss>_001_fd.png.
                const QString target = folder + chart + QLatin1Char('_') + api.now().toString(QStringLiteral("yyyyMMddHHmmss")) +
                                       QLatin1Char('_') + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0')) +
                                       QStringLiteral("_fd") + ending;
                // A name that is already taken raises file-exists and stops the remaining renames,
                // and files renamed so far keep their new names.
                if (!plat::MoveFile(folder + name, target))
                    Raise(plat::PathExists(target) ? plat::err::FileExists : plat::err::FileNotFound);
                // Only the first matching ending of a name is used; the loop then moves on to the
                // next file.
                break;
            }
        }

        // With a drawing program the images are imported; with "(None)" the first image viewer is
        // launched instead.
        if (drawing != kNone)
            Rtn_ImageImportRun();
        else
            Rtn_ToolLaunch(QStringLiteral("S-0-203"), QString());
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

void Rtn_CaptureRun(int setNumber) {
    try {
        ProcessApi& api = Rtn_Process();
        // Only capture sets 1 and 2 exist, and any other number raises error 9.
        if (setNumber != 1 && setNumber != 2) Raise(9);
        const QString drawing = Env(QStringLiteral("pAExeFreeDrawing"));
        const QString importer = Env(QStringLiteral("pAExeImageImport"));
        const QString chart = gBar().gPatient[PatientRecord::KarteNo];
        const QString name = gBar().gPatient[PatientRecord::Name];

        const QStringList set = gBar().gSetting.CaptureSet[static_cast<size_t>(setNumber)].split(QLatin1Char(','));
        // A set needs at least four comma-separated parts: a group ID, a category ID, and two
        // values that are passed on to the drawing program.
        if (set.size() < 4) Raise(9);
        const short groupId = ReadShort(set[0]);
        const short categoryId = ReadShort(set[1]);

        // Group 0 leaves the import settings alone; any other value writes the group and category
        // into Section1 of each import settings file.
        if (groupId != 0) {
            const QString importFolder = plat::WinParent(importer);
            for (const QString& entry : ImportParameters()) {
                const QStringList parts = entry.split(QLatin1Char(','));
                // The second comma part of an import parameter names its settings file beside the
                // import program, with ImageImport.ini as the default: "1,Cap.ini" writes Cap.ini,
                // and "1" writes ImageImport.ini.
                const QString iniName = parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : kImageImportIni;
                const QString ini = importFolder + QLatin1Char('\\') + iniName;
                Rtn_WriteIni(ini, QStringLiteral("Section1"), QStringLiteral("GroupID"), QString::number(groupId));
                Rtn_WriteIni(ini, QStringLiteral("Section1"), QStringLiteral("CategoryID"), QString::number(categoryId));
            }
        }

        // Neither program is waited for; the capture program and the drawing program run side by
        // side.
        ReleaseStart(api.shellExecute(kCaptureProgram, QStringLiteral("/mAgicTV")));
        // The drawing program receives chart,name,third part,fourth part of the set.
        ReleaseStart(api.shellExecute(drawing, chart + QLatin1Char(',') + name + QLatin1Char(',') + set[2] +
                                                   QLatin1Char(',') + set[3]));
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

// --- Recovery of linked tools -------------------------------------------------------------------

void Rtn_ResetLinkedTools() {
    ProcessApi& api = Rtn_Process();
    // Each statement goes on after a failure of the one before.
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (const plat::Error&) {
        }
    };

    QString healthFolder;
    bool health = false;
    // A failed folder lookup counts as no health-check tool, and its window settings are then left
    // alone.
    attempt([&] { health = Rtn_GetToolFolder(QStringLiteral("S-0-201"), false, &healthFolder); });
    if (health) {
        attempt([&] { api.killByImageName(kHealthCheckProgram); });
        const QString ini = healthFolder + QLatin1Char('\\') + kHealthCheckWindowIni;
        const QString chartSection = QStringLiteral("DynL0032 frmChart");
        const QString gridSection = QStringLiteral("DynL0032 frmGrid");
        // Both forms get window state 0 and fixed positions.
        Rtn_WriteIni(ini, chartSection, QStringLiteral("WindowState"), QStringLiteral("0"));
        Rtn_WriteIni(ini, chartSection, QStringLiteral("WinLeft"), QStringLiteral("270"));
        Rtn_WriteIni(ini, chartSection, QStringLiteral("WinTop"), QStringLiteral("615"));
        Rtn_WriteIni(ini, gridSection, QStringLiteral("WindowState"), QStringLiteral("0"));
        Rtn_WriteIni(ini, gridSection, QStringLiteral("WinLeft"), QStringLiteral("300"));
        Rtn_WriteIni(ini, gridSection, QStringLiteral("WinTop"), QStringLiteral("630"));
    }

    QString viewerFolder;
    bool viewer = false;
    attempt([&] { viewer = Rtn_GetToolFolder(QStringLiteral("S-0-203"), false, &viewerFolder); });
    if (viewer) {
        // Each viewer-family program is ended by image name in its own attempt, so one failure
        // does not stop the rest.
        for (const QString& program : Rtn_ImageViewerPrograms())
            attempt([&] { api.killByImageName(program); });
        // The database path comes from the image filing tool's settings beside the viewer, and
        // DBPath is used as a plain prefix of the file name.
        const QString dbPath =
            Rtn_GetIni(viewerFolder + QLatin1Char('\\') + kImageFilingToolIni, QStringLiteral("Connection"), QStringLiteral("DBPath"));
        plat::DoEvents();
        std::unique_ptr<plat::jet::Connection> cn;
        attempt([&] {
            // All rows of tblLock are deleted, and only when the open succeeded.
            if (Rtn_DbOpenByKind(cn, ::kImageFilingDb, dbPath + kImageFilingDbFile, gBar().gDbPassword))
                cn->Execute(QStringLiteral("Delete * From tblLock"));
        });
        // Runs outside the attempt, whether or not the delete ran.
        Rtn_DbClose(cn);
    }

    // The completion message is shown whatever the steps above did.
    plat::MsgBox(QStringLiteral("処理が完了しました。"), plat::vbInformation, common::g().gAppTitle);
}
