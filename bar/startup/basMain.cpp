#include "bar/startup/basMain.h"

#include "bar/settings/frmEnv.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/basMirelle.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRead.h"
#include "bar/startup/basToolKey.h"
#include "bar/startup/frmLinkbar.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basDbcn.h"
#include "platform/AfterFirstPaint.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Process.h"
#include "platform/QuitWhenShown.h"
#include "platform/SharedLocks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QString kBarTitle = QStringLiteral("ルモラ");

QString BarFile(const QString& name) { return plat::AppPath() + QLatin1Char('\\') + name; }

// The usual numeric conversion of a settings value to a 16-bit integer: a decimal fraction is
// rounded to the even neighbour at .5; anything that is no number is a type mismatch, a number
// beyond 16 bits an overflow.
short ToShort(const QString& text) {
    double d = 0;
    if (!plat::ParseNumberText(text, &d)) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    const double r = std::nearbyint(d);   // round half to even (default rounding mode)
    if (!std::isfinite(r) || r < std::numeric_limits<short>::min() || r > std::numeric_limits<short>::max())
        throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
    return static_cast<short>(r);
}

// Reads Lumora.ini key by key, from one read of the file. In settings mode (lenient) a value that
// is no 16-bit number reads as the key's empty value, so that the settings window can still open
// and rewrite it.
class SettingsReader {
public:
    SettingsReader(const QString& file, bool lenient) : file_(file), lenient_(lenient) {}

    // A read value is at most 254 bytes, as Rtn_GetIni reads it.
    QString Text(const QString& section, const QString& key) const { return file_.Get(section, key, QString(), 255); }

    short Int(const QString& section, const QString& key, short emptyValue = 0) const {
        const QString v = Text(section, key);
        if (v.isEmpty()) return emptyValue;
        if (!lenient_) return ToShort(v);
        try {
            return ToShort(v);
        } catch (const plat::Error&) {
            return emptyValue;
        }
    }

private:
    plat::ProfileReader file_;
    bool lenient_;
};

const QString kSystem = QStringLiteral("System");

} // namespace

QString Rtn_BarSettingsFile() { return BarFile(QStringLiteral("Lumora.ini")); }

namespace {

void ReadBarSettings() {
    BarState& b = gBar();
    BarSettings s;
    const SettingsReader r(Rtn_BarSettingsFile(), !b.gSetModeFile.isEmpty());

    s.ClientDB = r.Text(kSystem, QStringLiteral("ClientDB"));
    s.ServerDB = r.Text(kSystem, QStringLiteral("ServerDB"));
    s.CSS = r.Int(kSystem, QStringLiteral("CSS"));
    s.SingleCore = r.Int(kSystem, QStringLiteral("SingleCore"));
    s.NotWindowTop = r.Int(kSystem, QStringLiteral("NotWindowTop"));
    s.IOS = r.Int(kSystem, QStringLiteral("IOS"));
    s.CheckUp = r.Int(kSystem, QStringLiteral("CheckUp"));
    s.DataReflection = r.Int(kSystem, QStringLiteral("DataReflection"), 1);
    s.CROrderTab = r.Int(kSystem, QStringLiteral("CROrderTab"));
    s.FilingFolder = r.Text(QStringLiteral("F-1"), QStringLiteral("Folder"));
    s.FilingSourceFolder = r.Text(QStringLiteral("F-1"), QStringLiteral("Folder2"));
    for (int i = 1; i <= 9; ++i) {
        s.UserProgram[i] = r.Text(QStringLiteral("F-2"), QStringLiteral("File") + QString::number(i));
        s.UserProgramPassChart[i] = r.Int(QStringLiteral("F-2"), QStringLiteral("FileFlg") + QString::number(i));
    }
    for (int i = 1; i <= 10; ++i)
        s.UserFile[i] = r.Text(QStringLiteral("F-3"), QStringLiteral("File") + QString::number(i));
    s.OptimizeSingleCore = r.Int(QStringLiteral("F-4"), QStringLiteral("SingleCore"));
    s.ExamGuideMaximize = r.Int(QStringLiteral("F-1-7"), QStringLiteral("Maximize"));
    for (int i = 1; i <= 5; ++i)
        s.DrugCode[i] = r.Text(QStringLiteral("F-1-30"), QStringLiteral("MCode") + QString::number(i));
    s.AddressListFolder = r.Text(QStringLiteral("F-1-31"), QStringLiteral("Folder"));
    s.Fcr3FileKind = r.Int(QStringLiteral("S-0-223"), QStringLiteral("File"));
    s.Fcr3BirthFormat = r.Int(QStringLiteral("S-0-223"), QStringLiteral("Format"));
    s.PromechOption[1] = r.Int(QStringLiteral("S-0-206"), QStringLiteral("Check"));
    s.PromechOption[2] = r.Int(QStringLiteral("S-0-206"), QStringLiteral("Check2"));
    s.PromechOption[3] = r.Int(QStringLiteral("S-0-206"), QStringLiteral("Check3"));
    s.CaptureSet[1] = r.Text(QStringLiteral("S-0-259"), QStringLiteral("m1"));
    s.CaptureSet[2] = r.Text(QStringLiteral("S-0-259"), QStringLiteral("m2"));
    s.EcgNonClose = r.Int(QStringLiteral("S-0-210"), QStringLiteral("NonClose"));
    s.CrPattern = r.Int(QStringLiteral("S-0-216"), QStringLiteral("Pattern"));
    s.Fcr2Pattern = r.Int(QStringLiteral("S-0-222"), QStringLiteral("Pattern"));
    s.BarcodeVisit = r.Int(QStringLiteral("S-2-20"), QStringLiteral("Check1"));
    s.BarcodeCheckIn = r.Int(QStringLiteral("S-2-20"), QStringLiteral("Check2"));
    s.AfterReflectProgram = r.Text(QStringLiteral("S-0-208"), QStringLiteral("File"));

    // The Mirelle program's folder lies beside the bar's own.
    const QString noticeIni = plat::AppPath() + QStringLiteral("\\..\\") + Rtn_ToolFolderName(QStringLiteral("F-1-98")) +
                              QStringLiteral("\\Mirelle.ini");
    s.NoticeBarDB = Rtn_GetIni(noticeIni, kSystem, QStringLiteral("SystemDB"));

    b.gSetting = s;
}

} // namespace

void Rtn_ReadBarSettings() {
    try {
        ReadBarSettings();
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

void Rtn_ReadInstallSettings() {
    // Section "Install" of Lumora.ini holds what the installation sets and no window shows.
    gBar().gDbPassword = Rtn_GetIni(Rtn_BarSettingsFile(), QStringLiteral("Install"), QStringLiteral("DatabasePassword"));
}

namespace {

// Steps 1 to 9 of the start: what the bar window needs before it can be shown. End when the
// program ends at once; otherwise settings mode or a normal start.
StartMode StartUpToTheWindow() {
    BarState& b = gBar();
    common::Globals& g = common::g();
    g.fatal = [](const plat::Error& e) { Rtn_ErrorRollbackEnd(e); };
    try {
        // 1. The caption of every box.
        g.gAppTitle = kBarTitle;

        // 2. One bar per user.
        if (!plat::AcquireSingleInstance(QStringLiteral("Lumora"))) {
            plat::Beep();
            plat::MsgBox(QStringLiteral("当システムは既に起動されています。"), plat::vbExclamation, g.gAppTitle);
            plat::EndProgram(0);
        }

        // 3. The command line: "/set/<client database>" selects settings mode.
        b.gSetModeFile.clear();
        const QString cmd = plat::CommandLine();
        if (!cmd.isEmpty()) {
            const QStringList fields = (cmd + QStringLiteral("///")).split(QLatin1Char('/'));
            if (fields.at(1) == QLatin1String("set")) {
                b.gSetModeFile = fields.at(2);
                if (Rtn_Dir(b.gSetModeFile).isEmpty()) {
                    plat::MsgBox(QStringLiteral("指定したファイルが見つかりません。") + QLatin1Char('\n') + b.gSetModeFile,
                                 plat::vbExclamation, g.gAppTitle);
                    return StartMode::End;
                }
            }
        }

        // 4.-6. Program-wide values.
        g.gComputerName = Rtn_GetComputerName();
        g.gWindowFile = QStringLiteral("RVWindow_@.ini");
        b.gMyDocuments = Rtn_GetSpecialFolder(1) + QLatin1Char('\\');

        // 7.-8. Main settings and layout file.
        Rtn_ReadBarSettings();
        Rtn_ReadInstallSettings();
        Rtn_InitLayoutFile();

        // 9. The Access program for the single-processor start.
        b.gAccessPath.clear();
        if (b.gSetting.SingleCore == 1) Rtn_GetAccessPath();
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    return b.gSetModeFile.isEmpty() ? StartMode::Normal : StartMode::Settings;
}

// Steps 10 to 12: the clinic record, the options store and the output-history check. Each
// handles its own failures; the check may end the program.
void ReadClinicAndOptions() {
    BarState& b = gBar();
    Rtn_LoadClinicInfo();
    // Settings mode always reaches the environment options window: before the first set-up there
    // may be neither an options database nor a client database to make it from, and then the
    // store stays empty instead of ending the bar.
    if (b.gSetModeFile.isEmpty() || plat::FileExists(Rtn_EnvDbFile()) || plat::FileExists(b.gSetting.ClientDB))
        Rtn_EnvLoad();
    else
        b.gEnvOptions.assign(1, EnvOption{});
    Rtn_CheckFinDbs();
    plat::WarnLocalOnlyLocks(b.gSetting.ServerDB, common::g().gAppTitle);
}

} // namespace

StartMode Rtn_StartUp() {
    const StartMode mode = StartUpToTheWindow();
    if (mode == StartMode::End) return mode;
    ReadClinicAndOptions();
    if (mode == StartMode::Settings) return mode;
    // 14. Normal start: the companion program.
    Rtn_StartLinkProgram();
    return StartMode::Normal;
}

namespace {

// For timing the start-up as a whole process (LUMORA_QUIT_WHEN_SHOWN set): the program ends as
// soon as the bar window has been painted for the first time.
void QuitWhenBarPainted() {
    if (!qEnvironmentVariableIsSet("LUMORA_QUIT_WHEN_SHOWN")) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmLinkbar")) plat::QuitWhenShown(w);
    }
}

frmLinkbar* BarWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* bar = qobject_cast<frmLinkbar*>(w)) return bar;
    return nullptr;
}

// What a normal start leaves until the bar window has been painted.
std::function<void()>& PendingStartUp() {
    static std::function<void()> pending;
    return pending;
}

// Steps 10 to 14 of a normal start but the window: the clinic record, the options store, the
// output-history check, Korrith, and the Mirelle program with its check conditions. None of them
// shows anything in the window, so they run right after its first paint, in their own order; a
// failure box that ends the program then comes over the shown window. The Mirelle watch starts
// here, as the window's load starts it when the bar is shown again later.
void FinishNormalStart() {
    ReadClinicAndOptions();
    Rtn_StartLinkProgram();
    Rtn_StartNoticeBar(true);
    frmLinkbar* shown = BarWindow();
    if (shown != nullptr && shown->Loaded() && gBar().gNoticeBarActive && !shown->timTimer3().isActive())
        shown->timTimer3().start(3000);
}

} // namespace

namespace {
bool& StartUpRunning() {
    static bool running = false;
    return running;
}
} // namespace

void Rtn_FinishStartUp() {
    std::function<void()> work = std::move(PendingStartUp());
    PendingStartUp() = nullptr;
    if (!work) return;
    StartUpRunning() = true;
    struct Done {
        ~Done() { StartUpRunning() = false; }
    } done;
    work();
}

bool StartUpComplete() { return !PendingStartUp() && !StartUpRunning(); }

int Main() {
    // The font lookup runs beside the start-up steps: the window is built after them.
    PrepareBarFonts();
    switch (StartUpToTheWindow()) {
    case StartMode::End:
        return 0;
    case StartMode::Settings:
        ReadClinicAndOptions();
        ShowEnvOptionsModal();
        return 0;
    case StartMode::Normal:
        PendingStartUp() = FinishNormalStart;
        ShowBarWindow();
        if (frmLinkbar* bar = BarWindow()) {
            // Within two seconds at the latest, should the desktop not expose the window.
            plat::AfterFirstPaint(bar, Rtn_FinishStartUp, 2000);
        } else {
            Rtn_FinishStartUp();
        }
        QuitWhenBarPainted();
        return QCoreApplication::instance() ? QCoreApplication::exec() : 0;
    }
    return 0;
}

void Rtn_StartLinkProgram() {
    try {
        const long h = plat::ShellExecute(BarFile(QStringLiteral("Korrith.exe")), QString(), plat::SW_SHOWNORMAL);
        if (h == 0) throw plat::Error(plat::err::FileNotFound, plat::StandardErrorText(plat::err::FileNotFound));
        plat::CloseHandle(h);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

short Rtn_EndDynamics(short mode) {
    short answer = 0;
    try {
        if (mode == 1 || mode == 2) {
            answer = static_cast<short>(plat::MsgBox(
                QStringLiteral("ダイナミクスを強制終了します。よろしいですか。") + QLatin1Char('\n') +
                    QStringLiteral("（念のために診療入力画面は閉じてスタート画面を表示しておいて") + QLatin1Char('\n') +
                    QStringLiteral("　下さい。）"),
                plat::vbInformation | plat::vbYesNo, common::g().gAppTitle));
            if (answer == plat::vbNo) return plat::vbNo;
            plat::DoEvents();
        }
        if (mode == 0 || mode == 1) {
            const long h = plat::StartCommandLine(BarFile(QStringLiteral("Korrith.exe")) + QStringLiteral(" end"), plat::SW_SHOWNORMAL);
            if (h == 0) throw plat::Error(plat::err::FileNotFound, plat::StandardErrorText(plat::err::FileNotFound));
            plat::CloseHandle(h);
        }
        if (mode == 1 || mode == 2) {
            // "taskkill /F /IM MSACCESS.EXE": every Access process, Dynamics among them.
            plat::KillByImageName(QStringLiteral("MSACCESS.EXE"));
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    if (mode == 1) plat::EndProgram(0);
    return answer;
}

void Rtn_GetAccessPath() {
    // The Access program's own folder followed by "MSACCESS.EXE"; empty when Access is not
    // installed. Nothing is reported.
    gBar().gAccessPath = plat::AccessProgram();
}

void Rtn_ErrorRollbackEnd(const plat::Error& e, std::unique_ptr<plat::jet::Connection>* cn) {
    plat::MsgBox(QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。") + QStringLiteral("\n\n(") +
                     QString::number(e.number()) + QStringLiteral(") ") + plat::StandardErrorText(e.number()),
                 plat::vbExclamation, common::g().gAppTitle);
    if (cn == nullptr || !*cn) plat::EndProgram(1);
    if ((*cn)->State() != plat::jet::adStateClosed) {
        try {
            (*cn)->RollbackTrans();
        } catch (const plat::Error&) {
            // A connection without a pending transaction: nothing to undo.
        }
    }
    Rtn_DbClose(*cn);
    cn->reset();
    plat::EndProgram(1);
}
