/*
 * Turns a press of a bar button into the action of its tool key. Rtn_ExecuteButton refreshes the
 * patient through the bar hooks and reads the pressed button's key; index -20 always means
 * "S-2-20". Unless the key is exempt, the installed check must pass; the key's action is then
 * looked up in a table built once. Actions read the open patient from gBar().gPatient and the
 * options from gBar().gSetting, and find the barcode panel's controls by object name under the
 * top-level window "frmLinkbar". A plat::Error thrown by an action ends in the dispatcher's catch,
 * which reports it as a tool not installed unless the key starts with "S-0-".
 */
#include "bar/startup/basButton.h"

#include "bar/bridges/basFree.h"
#include "bar/bridges/basHanei.h"
#include "bar/bridges/frmPDReflect.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/BarWindowHooks.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRead.h"
#include "bar/startup/basRenkei.h"
#include "bar/startup/basToolKey.h"
#include "bar/startup/frmLinkbar.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Value.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace {

const QString kNotInstalled = QStringLiteral("ソフトウェアがインストールされていません。");
const QString kSetFileFirst = QStringLiteral("ルモラ設定画面からファイルを設定して下さい。");

QString Title() { return common::g().gAppTitle; }

void Warn(const QString& text) { plat::MsgBox(text, plat::vbExclamation, Title()); }
void Inform(const QString& text) { plat::MsgBox(text, plat::vbInformation, Title()); }

// Every failure an action raises goes through here, so it reaches Rtn_ExecuteButton's catch with
// the standard text of its number.
[[noreturn]] void Raise(long number) { throw plat::Error(number, plat::StandardErrorText(number)); }

PatientRecord& Patient() { return gBar().gPatient; }
QString Chart() { return Patient()[PatientRecord::KarteNo]; }
QString ChartBranch() { return Patient()[PatientRecord::KarteNoBranch]; }

// With no hooks (no bar window) this counts as no patient open, so every patient-bound action then
// shows or acts as for no patient.
bool NoPatient() {
    BarWindowHooks* hooks = BarHooks();
    return hooks == nullptr || hooks->NoPatient();
}

void ShowNoPatient() {
    Inform(QStringLiteral("診療入力ページが開かれていません。") + QLatin1Char('\n') +
           QStringLiteral("先にダイナミクスが開いているかどうか確認して下さい。"));
}

// Starts a tool program that nobody waits for and lets go of its handle.
void StartDirect(const QString& program, const QString& arguments, int show = plat::SW_SHOWNORMAL) {
    // The handle is closed at once, so nobody waits for the tool or learns whether it ended.
    Rtn_Process().closeHandle(Rtn_StartProgram(program, arguments, show));
}

void ShellOpen(const QString& file, const QString& parameters = QString()) {
    // A zero result is neither closed nor reported, so a shell start that fails ends the press
    // without a message.
    const long h = Rtn_Process().shellExecute(file, parameters);
    if (h != 0) Rtn_Process().closeHandle(h);
}

// The keys that run without the installed check: functions of the bar itself and of the
// clinic's own configuration.
bool IsExempt(const QString& key) {
    // Built once on the first call; the F-2a to F-2i and F-3a to F-3j keys are the same ones
    // BuildActions gives to UserProgram and UserFile.
    static const QStringList exempt = [] {
        QStringList l{QStringLiteral("Set"),      QStringLiteral("F-1"),        QStringLiteral("F-1b"),
                      QStringLiteral("F-4"),      QStringLiteral("Dyna"),       QStringLiteral("Dyna-End"),
                      QStringLiteral("Dyna-e21"), QStringLiteral("Link-Start"), QStringLiteral("Link-End"),
                      QStringLiteral("F-1-7"),    QStringLiteral("F-1-30")};
        for (char c = 'a'; c <= 'i'; ++c) l << QStringLiteral("F-2") + QLatin1Char(c);
        for (char c = 'a'; c <= 'j'; ++c) l << QStringLiteral("F-3") + QLatin1Char(c);
        return l;
    }();
    return exempt.contains(key);
}

// --- The barcode panel of the bar window ----------------------------------------------------

QWidget* BarWindow() {
    // Searched on each call and never cached, so a bar window unloaded and shown again by
    // LayoutEditor is found anew.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmLinkbar")) return w;
    return nullptr;
}

QWidget* BarControl(const char* name) {
    QWidget* bar = BarWindow();
    // A missing window or control gives nullptr, so BarcodeText then returns "" and ClearBarcode
    // does nothing.
    return bar ? bar->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

QString BarcodeText() {
    QWidget* box = BarControl("txt2_20_bpcode");
    return box ? box->property("text").toString() : QString();
}

void ClearBarcode() {
    if (QWidget* box = BarControl("txt2_20_bpcode")) box->setProperty("text", QString());
}

// The doctor number chosen in the doctor list; "" for its first (empty) entry or none.
QString ChosenDoctor() {
    auto* list = qobject_cast<QComboBox*>(BarControl("cbo2_20_Doctor"));
    // Index 0 is the empty entry and -1 means no entry; both give "". Otherwise the item data
    // becomes the number, e.g. data 12 gives "12".
    if (!list || list->currentIndex() <= 0) return QString();
    return QString::number(list->itemData(list->currentIndex()).toLongLong());
}

// --- Fixed functions --------------------------------------------------------------------------

void LayoutEditor() {
    // The window object stays; only its unloading and loading run. The hooks are fetched again
    // after the editor, so nothing of a window that went away in between is touched.
    if (BarWindowHooks* hooks = BarHooks()) hooks->UnloadBar();
    // Pending events are processed between the unload, the modal editor and the reload, so each
    // step runs after the previous one's events.
    plat::DoEvents();
    ShowLayoutEditorModal();
    plat::DoEvents();
    if (BarWindowHooks* hooks = BarHooks())
        hooks->ShowBar();
    else
        ShowBarWindow();
}

void StartDynamics() {
    const BarState& b = gBar();
    const QString& client = b.gSetting.ClientDB;
    if (client.isEmpty() || !plat::FileExists(client)) {
        Warn(QStringLiteral("ダイナミクスのクライアントファイルが見つかりませんでした。"));
        return;
    }
    // The high-priority start needs SingleCore set to 1 and an existing access path; in every
    // other case the client file is opened through the shell.
    if (b.gSetting.SingleCore == 1 && !b.gAccessPath.isEmpty() && plat::FileExists(b.gAccessPath)) {
        // High priority on the first processor only.
        const long h = Rtn_Process().startHighPriority(b.gAccessPath, Rtn_DQuote(plat::Value(client)), 1);
        // A zero handle raises FileNotFound, which the dispatcher reports as a tool not installed.
        if (h == 0) Raise(plat::err::FileNotFound);
        Rtn_Process().closeHandle(h);
        return;
    }
    ShellOpen(client);
}

void StartOldDynamics() {
    const QString file = gBar().gSystemFolder + QStringLiteral("21eダイナ\\DYNA_cnt_21e.mdb");
    if (plat::FileExists(file))
        ShellOpen(file);
    else
        Warn(QStringLiteral("旧ダイナミクスのクライアントファイルが見つかりませんでした。"));
}

// --- User-configured functions ---------------------------------------------------------------

void FilingFolder(bool source) {
    const BarSettings& s = gBar().gSetting;
    const QString base = source ? s.FilingSourceFolder : s.FilingFolder;
    const QString what = source ? QStringLiteral("ファイリング元") : QStringLiteral("ファイリング先");
    if (base.isEmpty()) {
        Warn(what + QStringLiteral("のフォルダが指定されていません。"));
        return;
    }
    if (!plat::FolderExists(base)) {
        Warn(what + QStringLiteral("のフォルダが見つかりませんでした。"));
        return;
    }
    QString folder = base;
    // The destination gets a subfolder per chart number while a patient is open, joined without a
    // separator: base "D:\F\" and chart "1234" give "D:\F\1234". A folder that cannot be created
    // raises PathNotFound.
    if (!source && !NoPatient()) {
        folder = base + Chart();
        if (!plat::FolderExists(folder) && !plat::CreateFolder(folder)) Raise(plat::err::PathNotFound);
    }
    const long h = Rtn_Process().openFolder(folder, plat::SW_SHOWNORMAL);
    if (h == 0) Raise(plat::err::FileNotFound);
    Rtn_Process().closeHandle(h);
}

// Maps the key's last letter to a number from 1: "F-2a" gives 1, "F-3c" gives 3, "F-1-19i" gives
// 9. These keys never reach index 0 of the option arrays.
int LetterNumber(const QString& key) { return key.back().unicode() - 'a' + 1; }

void UserProgram(const QString& key) {
    const BarSettings& s = gBar().gSetting;
    const int n = LetterNumber(key);
    const QString program = s.UserProgram[static_cast<size_t>(n)];
    if (program.isEmpty()) {
        Warn(kSetFileFirst);
        return;
    }
    // The chart number follows a space only when the option for this slot is 1, e.g. " 1234";
    // otherwise the program gets no arguments.
    const QString args = s.UserProgramPassChart[static_cast<size_t>(n)] == 1 ? QLatin1Char(' ') + Chart() : QString();
    StartDirect(program, args);
}

void UserFile(const QString& key) {
    const QString file = gBar().gSetting.UserFile[static_cast<size_t>(LetterNumber(key))];
    if (file.isEmpty()) {
        Warn(kSetFileFirst);
        return;
    }
    ShellOpen(file);
}

// --- Tools started directly -------------------------------------------------------------------

struct DirectStart {
    const char* key;
    const char* programKey;   // whose tool program is started
    const char* arguments;    // {branch}: chart number with its branch digit; {clinic}: gClinicCode
};

// The key and its program key are the same in each entry but one: "S-2-3b" starts the program of
// "S-2-3a" with " uketuke". The table has static storage, so the references BuildActions captures
// stay valid.
constexpr DirectStart kDirectStarts[] = {
    {"F-1-3", "F-1-3", ""},           {"F-1-6a", "F-1-6a", ""},        {"F-1-6b", "F-1-6b", ""},
    {"F-1-32", "F-1-32", ""},         {"F-1-38", "F-1-38", ""},        {"F-1-39", "F-1-39", ""},
    {"F-1-40", "F-1-40", ""},         {"F-1-95", "F-1-95", ""},        {"F-1-98", "F-1-98", ""},
    {"S-2-1b", "S-2-1b", ""},         {"S-2-3a", "S-2-3a", ""},        {"S-2-5a", "S-2-5a", ""},
    {"S-2-5c", "S-2-5c", ""},         {"S-2-14a", "S-2-14a", ""},      {"S-2-14b", "S-2-14b", ""},
    {"S-2-18c", "S-2-18c", ""},       {"S-2-33", "S-2-33", ""},        {"S-3-7a", "S-3-7a", ""},
    {"S-3-7b", "S-3-7b", ""},         {"S-3-7c", "S-3-7c", ""},        {"S-3-9a", "S-3-9a", ""},
    {"S-3-9c", "S-3-9c", ""},         {"S-0-207", "S-0-207", ""},
    {"F-1-8", "F-1-8", " {branch}"},  {"F-1-36", "F-1-36", " {branch}"}, {"F-1-37", "F-1-37", " {branch}"},
    {"S-2-1a", "S-2-1a", " {clinic}"}, {"S-2-3b", "S-2-3a", " uketuke"},
};

void RunDirect(const DirectStart& d) {
    // E.g. " {branch}" with branch "12345" becomes " 12345"; an entry with "" is passed on
    // unchanged.
    QString args = QString::fromUtf8(d.arguments);
    // One field per form, filled last, so a value is never read as a field.
    if (args.contains(QLatin1String("{branch}")))
        args.replace(QLatin1String("{branch}"), ChartBranch());
    else if (args.contains(QLatin1String("{clinic}")))
        args.replace(QLatin1String("{clinic}"), gBar().gClinicCode);
    StartDirect(Rtn_ToolProgramPath(QString::fromUtf8(d.programKey)), args);
}

void StopMeasurementWatcher() {
    const QString program = Rtn_ToolProgramPath(QStringLiteral("S-2-5a"));
    // Without the program file nothing is ended. Processes are ended by the program's file name,
    // since no handle of the watcher is kept.
    if (!plat::FileExists(program)) return;
    Rtn_Process().killByImageName(plat::WinFileName(program));
}

void KarteViewer(const QString& key) {
    // The key is written before the viewer starts, with a second's pause between the two.
    Rtn_WriteKarteViewerNo(key);
    plat::Sleep(1000);
    StartDirect(Rtn_ToolProgramPath(QStringLiteral("F-1-97")), QString());
}

void EndFingerAuth() {
    // The finger authentication tool starts only when ending the program answers vbYes; any other
    // answer ends the press.
    if (Rtn_EndDynamics(2) != plat::vbYes) return;
    plat::Sleep(1000);
    StartDirect(Rtn_ToolProgramPath(QStringLiteral("S-3-9b")), QString());
}

void CheckInNumber() {
    if (NoPatient()) {
        ShowNoPatient();
        return;
    }
    const plat::Value branch(ChartBranch());
    bool ok = false;
    // A branch that is not an integer raises TypeMismatch. A reception lookup of -999 means the
    // patient is not registered; e.g. reception 7, chart "1234" gives " 7,1234,<name>".
    const long long number = branch.toLongLong(&ok);
    if (!ok) Raise(plat::err::TypeMismatch);
    const short reception = Rtn_ReadReceptionNo(static_cast<long>(number));
    if (reception == -999) {
        Inform(QStringLiteral("この患者は受付に登録されていません。"));
        return;
    }
    StartDirect(Rtn_ToolProgramPath(QStringLiteral("S-2-4")),
                QLatin1Char(' ') + QString::number(reception) + QLatin1Char(',') + Chart() + QLatin1Char(',') +
                    Patient()[PatientRecord::Name]);
}

void BarcodeLabel() {
    if (NoPatient()) {
        ShowNoPatient();
        return;
    }
    StartDirect(Rtn_ToolProgramPath(QStringLiteral("S-2-20a")), QString());
}

// The front-desk tool, desks 1 to 9, each in its own launch slot 181 to 189.
void FrontDesk(const QString& key) {
    const int desk = LetterNumber(key);
    // Desk n uses slot 180+n, so desk 1 uses slot 181. The desk's running tool is ended first, and
    // after half a second and pending events it is started again with " n".
    Rtn_EndSlot(180 + desk);
    plat::Sleep(500);
    plat::DoEvents();
    Rtn_StartInSlot(180 + desk, Rtn_ToolProgramPath(QStringLiteral("F-1-19")), QLatin1Char(' ') + QString::number(desk));
}

// --- Shell starts with arguments --------------------------------------------------------------

void HealthCheck() {
    const PatientRecord& p = Patient();
    const short checkUp = gBar().gSetting.CheckUp;
    const bool open = !NoPatient();
    const QString sep = QStringLiteral(",");
    QString folder, params;
    // CheckUp 1 gives " @0250,<chart>", 2 gives " @0400,<chart>,<date>"; any other value uses the
    // health-check folder and " @0400_2" with seven patient fields. With no patient open, params
    // stays empty and the program starts without a patient.
    if (checkUp == 1 || checkUp == 2) {
        folder = Rtn_ToolFolderName(QStringLiteral("S-0-201"));
        if (open) {
            params = checkUp == 1 ? QStringLiteral(" @0250,") + p[PatientRecord::KarteNo]
                                  : QStringLiteral(" @0400,") + p[PatientRecord::KarteNo] + sep + p[PatientRecord::JDate];
        }
    } else {
        folder = Rtn_HealthCheckFolder();
        if (open) {
            params = QStringLiteral(" @0400_2,") + p[PatientRecord::KarteNo];
            for (int slot : {PatientRecord::JDate, PatientRecord::Name, PatientRecord::Kana, PatientRecord::Sex,
                             PatientRecord::Birth, PatientRecord::Postal, PatientRecord::Address})
                params += sep + p[slot];
        }
    }
    // An empty system folder falls back to the fixed root, which ends in a separator as the joined
    // folder needs.
    const QString root = gBar().gSystemFolder.isEmpty() ? QStringLiteral("c:\\vek\\") : gBar().gSystemFolder;
    ShellOpen(root + folder + QLatin1Char('\\') + Rtn_HealthCheckProgram(), params);
}

void BarcodeCheckIn() {
    if (NoPatient()) {
        ShowNoPatient();
        return;
    }
    const BarSettings& s = gBar().gSetting;
    // The tool gets barcode, visit option, check-in option and doctor, e.g. "A123,1,0,12", or
    // "A123,1,0," when no doctor is chosen.
    const QString params = BarcodeText() + QLatin1Char(',') + QString::number(s.BarcodeVisit) + QLatin1Char(',') +
                           QString::number(s.BarcodeCheckIn) + QLatin1Char(',') + ChosenDoctor();
    ProcessApi& api = Rtn_Process();
    const long h = api.shellExecute(Rtn_ToolProgramPath(QStringLiteral("S-2-20")), params);
    if (h != 0) {
        // The wait is bounded by waitLimit. The barcode box is cleared only after it, and also
        // when the start failed.
        api.waitForProcess(h, api.waitLimit);
        api.closeHandle(h);
    }
    ClearBarcode();
}

// --- Data bridges, orders and utilities ---------------------------------------------------------

void ExamGuide() {
    const QString templ = gBar().gSystemFolder + Rtn_ToolFolderName(QStringLiteral("F-1-7")) + QStringLiteral("\\検査のご案内.xls");
    if (!plat::FileExists(templ)) {
        Warn(kNotInstalled + QStringLiteral("\n\n"));
        return;
    }
    Rtn_ExamGuideExport(templ);
}

void OutputOne() {
    BarState& b = gBar();
    // The list is read from index 1: two entries with the open patient in the second.
    b.gOutPatients.assign(2, PatientRecord{});
    b.gOutPatients[1] = b.gPatient;
}

void PatientCard() {
    if (NoPatient()) {
        Inform(QStringLiteral("患者が指定されていません。"));
        return;
    }
    OutputOne();
    Rtn_PatientOutput(9);
}

void PatientOutput() {
    OutputOne();
    Rtn_PatientOutput(1);
    const QString after = gBar().gSetting.AfterReflectProgram;
    // The option may carry the program's own arguments: the program part must exist.
    if (!after.isEmpty() && plat::FileExists(plat::SplitProgramText(after).program))
        StartDirect(after, QString(), plat::SW_HIDE);
}

void Order(void (*order)()) {
    // The order routines are handed the patient through gOutPatient, so it is set from the open
    // patient before each call.
    gBar().gOutPatient = gBar().gPatient;
    order();
}

// --- The table of keys --------------------------------------------------------------------------

using Action = std::function<void(const QString& key)>;

QHash<QString, Action> BuildActions() {
    QHash<QString, Action> a;
    // QHash::insert replaces an earlier entry of the same key, so of two entries for one key the
    // later one holds. fixed wraps an action that ignores the key.
    auto add = [&a](const QString& key, Action act) { a.insert(key, std::move(act)); };
    auto fixed = [&add](const char* key, std::function<void()> f) {
        add(QString::fromLatin1(key), [f](const QString&) { f(); });
    };

    fixed("Set", LayoutEditor);
    fixed("Dyna", StartDynamics);
    fixed("Dyna-End", [] { Rtn_EndDynamics(1); });
    fixed("Link-End", [] { Rtn_EndDynamics(0); });
    fixed("Link-Start", Rtn_StartLinkProgram);
    fixed("Dyna-e21", StartOldDynamics);

    fixed("F-1", [] { FilingFolder(false); });
    fixed("F-1b", [] { FilingFolder(true); });
    for (char c = 'a'; c <= 'i'; ++c) add(QStringLiteral("F-2") + QLatin1Char(c), UserProgram);
    for (char c = 'a'; c <= 'j'; ++c) add(QStringLiteral("F-3") + QLatin1Char(c), UserFile);

    // d refers into the static kDirectStarts, so each captured reference outlives the table of
    // actions.
    for (const DirectStart& d : kDirectStarts) add(QString::fromUtf8(d.key), [&d](const QString&) { RunDirect(d); });
    fixed("S-2-5b", StopMeasurementWatcher);
    add(QStringLiteral("F-1-97"), KarteViewer);
    fixed("S-3-9b", EndFingerAuth);
    fixed("S-2-4", CheckInNumber);
    fixed("S-2-20a", BarcodeLabel);
    for (char c = 'a'; c <= 'i'; ++c) add(QStringLiteral("F-1-19") + QLatin1Char(c), FrontDesk);

    fixed("S-2-12", HealthCheck);
    fixed("S-2-20", BarcodeCheckIn);

    // Keys handed to the launcher: key, then the launcher's key and sub-code.
    const char* const launches[][3] = {
        {"S-2-7", "S-2-7", ""},       {"S-2-8", "S-2-8", ""},         {"S-2-21", "S-2-21", ""},
        {"S-2-30", "S-2-30", ""},     {"S-2-31", "S-2-31", ""},       {"S-2-32", "S-2-32", ""},
        {"S-0-201", "S-0-201", ""},   {"S-0-201a", "S-0-201a", ""},   {"S-0-202", "S-0-202", ""},
        {"S-0-203", "S-0-203", ""},   {"S-0-203b", "S-0-203b", ""},   {"S-0-203c", "S-0-203c", ""},
        {"S-0-209", "S-0-209", ""},   {"S-0-216", "S-0-216", ""},     {"S-0-221", "S-0-221", ""},
        {"S-2-18a", "S-2-18", "1"},   {"S-2-18b", "S-2-18", "2"},     {"S-0-210", "S-0-210", "1"},
        {"S-0-211", "S-0-210", "2"},  {"S-0-215", "S-0-210", "3"},    {"S-0-217", "S-0-217", "T"},
        {"S-0-217a", "S-0-217", "1"}, {"S-0-224", "S-0-217", "2"},    {"S-0-229", "S-0-217", "3"},
        {"S-0-250", "S-0-250", "2"},  {"S-0-250a", "S-0-250", "1"},   {"S-0-250b", "S-0-250", "3"},
    };
    // launches is local, so its key and sub-code are copied into each lambda as QStrings.
    for (const auto& l : launches) {
        const QString key = QString::fromLatin1(l[1]);
        const QString sub = QString::fromLatin1(l[2]);
        add(QString::fromLatin1(l[0]), [key, sub](const QString&) { Rtn_ToolLaunch(key, sub); });
    }

    fixed("F-1-96", Rtn_ResetLinkedTools);
    fixed("S-0-204", [] { Rtn_FreeDrawing(QString()); });
    fixed("S-0-259a", [] { Rtn_CaptureRun(1); });
    fixed("S-0-259b", [] { Rtn_CaptureRun(2); });

    fixed("F-1-7", ExamGuide);
    fixed("F-1-30", Rtn_PrescriptionCount);
    fixed("F-1-31", Rtn_AddressListExport);
    fixed("F-4", Rtn_DynamicsOptimize);
    fixed("S-0-206", PatientCard);
    fixed("S-0-208", PatientOutput);
    fixed("S-0-219", [] { Order(Rtn_FCROrder); });
    fixed("S-0-220", [] { Order(Rtn_FCROrder); });
    fixed("S-0-225", [] { Order(Rtn_CXDIOrder); });
    fixed("S-0-226", [] { Order(Rtn_NewCR1Order); });
    fixed("S-0-227", [] { Order(Rtn_NewCR1Order); });
    fixed("S-0-231", [] { Order(Rtn_NewCR2Order); });
    fixed("S-0-260", ShowPDReflectModal);

    // Keys without an action.
    for (const char* key : {"S-0-212", "S-0-213", "S-0-252"}) fixed(key, [] {});
    return a;
}

const QHash<QString, Action>& Actions() {
    // Built on the first press and kept for the rest of the program.
    static const QHash<QString, Action> actions = BuildActions();
    return actions;
}

} // namespace

void Rtn_ExecuteButton(int index) {
    BarWindowHooks* hooks = BarHooks();
    // The patient is refreshed before the key is read, so every action sees the current patient.
    if (hooks) hooks->RefreshPatient();

    QString key;
    if (index == -20)
        key = QStringLiteral("S-2-20");
    else if ((hooks = BarHooks()) != nullptr)
        key = hooks->ButtonKey(index);

    // Keys outside the exempt list need Rtn_GetToolFolder(key, true) to succeed; otherwise nothing
    // runs.
    if (!IsExempt(key) && !Rtn_GetToolFolder(key, true)) return;

    const auto it = Actions().constFind(key);
    // A key with no action, or the empty key when no hooks exist, ends the press without a
    // message.
    if (it == Actions().constEnd()) return;
    try {
        (*it)(key);
    } catch (const plat::Error& e) {
        // Devices and bar functions end the press without a word; a tool that cannot be started
        // is reported as not installed.
        if (key.startsWith(QLatin1String("S-0-"))) return;
        Warn(kNotInstalled + QStringLiteral("\n\n") + e.text());
    }
}
