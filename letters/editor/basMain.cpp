/*
 * Holds the editor's shared state in one LetterState reached through gL(), and drives the start.
 * The start checks for a single instance, reads Zudodidaduze.ini and the optional server file
 * beside the letter database, and checks that this database exists. It then links the Dynamics
 * tables from the server database named in Lumora.ini and shows the editor window. The file also
 * opens connections to the letter database and owns both ends of error handling: Rtn_ErrorEnd
 * shows the error and ends the program, and Rtn_WriteFailed shows a cause the person can act on.
 */
#include "letters/editor/basMain.h"

#include "platform/QuitWhenShown.h"
#include <QApplication>
#include <QWidget>

#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basDbcn.h"
#include "letters/editor/frmZudodidaduze.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Value.h"

#include <QCoreApplication>
#include <cmath>

namespace letters {

namespace {

LetterState& Instance() {
    // Created on first use, so every caller of gL() shares one object.
    static LetterState state;
    return state;
}

QString S(const char* s) { return QString::fromUtf8(s); }

plat::Error StdError(long number) { return plat::Error(number, plat::StandardErrorText(number)); }

short OptionValue(const QString& file, const char* key) { return ToShort(Rtn_GetIni(file, S("Option"), S(key))); }

// Whether the letter database holds a table definition of exactly that name.
bool HasTableDef(const plat::jet::Connection& db, const QString& name) {
    for (const plat::jet::TableInfo& t : db.Tables())
        if (t.name == name) return true;
    return false;
}

// The start-up failure: both messages, then the program ends.
[[noreturn]] void LinkFailure(const QString& table) {
    const QString& title = gL().gMsgTitle;
    plat::MsgBox(S("ダイナミクスのテーブル【") + table + S("】が見つかりませんでした。"), plat::vbExclamation, title);
    plat::MsgBox(S("一度システムを終了しますので再設定を行って下さい。"), plat::vbInformation, title);
    plat::EndProgram(0);
}

} // namespace

LetterState& gL() { return Instance(); }

void ResetLetterState() { Instance() = LetterState(); }

const QStringList& StartUpTables() {
    // The first table is also the one named when the server database is missing.
    static const QStringList tables{S("医師リスト"), S("基本診療料リスト"), S("受診基本診療")};
    return tables;
}

QString Rtn_LetterSettingsFile() { return plat::AppPath() + S("\\Zudodidaduze.ini"); }

QString Rtn_ServerOptionFile() {
    const QString& db = gL().gSystemDB;
    // With no letter database configured there is no server file, and DataShift reads as 0.
    if (db.isEmpty()) return QString();
    return plat::WinJoin(plat::WinParent(db), S("Zudodidaduze-Server.ini"));
}

QString Rtn_BarSettingsFile() { return plat::WinNormalize(plat::AppPath() + S("\\..\\Toravel\\Lumora.ini")); }

short ToShort(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    double v = 0;
    // Empty text is 0. Text that is no number raises the type-mismatch error, and a value outside
    // the short range raises the overflow error.
    if (!plat::ParseNumberText(t, &v) || !std::isfinite(v)) throw StdError(plat::err::TypeMismatch);
    // 2.5 gives 2 and 3.5 gives 4; 32767.4 rounds to 32767 and passes, while 32767.5 rounds to
    // 32768 and overflows.
    const double r = std::nearbyint(v);   // banker's rounding, as CInt
    if (r < -32768 || r > 32767) throw StdError(plat::err::Overflow);
    return static_cast<short>(r);
}

void Rtn_ReadLetterSettings() {
    LetterState& s = gL();
    try {
        const QString ini = Rtn_LetterSettingsFile();
        s.gMsgTitle = Rtn_GetIni(ini, S("System"), S("Title"));
        common::g().gAppTitle = s.gMsgTitle;
        s.gSystemDB = Rtn_GetIni(ini, S("System"), S("SystemDB"));
        LetterOptions& o = s.gLetterOptions;
        o.Elasticity = OptionValue(ini, "Elasticity");
        o.DoctorIndex = OptionValue(ini, "DoctorIndex");
        o.Suffix = OptionValue(ini, "Suffix");
        o.NameOnly = OptionValue(ini, "NameOnly");
        o.ButtonTop = OptionValue(ini, "ButtonTop");
        o.Honorific = OptionValue(ini, "Honorific");
        // gSystemDB must already be read here, because Rtn_ServerOptionFile builds its path from
        // it.
        const QString server = Rtn_ServerOptionFile();
        o.DataShift = server.isEmpty() ? 0 : OptionValue(server, "DataShift");
        // What the installation sets and no window shows.
        s.gInstall.SecondLayoutCode = Rtn_GetIni(ini, S("Install"), S("SecondLayoutCode"));
        s.gInstall.ReplyTemplateCode = Rtn_GetIni(ini, S("Install"), S("ReplyTemplateCode"));
        s.gInstall.ChartNumberCellCode = Rtn_GetIni(ini, S("Install"), S("ChartNumberCellCode"));
        s.gInstall.LogoCode = Rtn_GetIni(ini, S("Install"), S("LogoCode"));
    } catch (const plat::Error& e) {
        // A bad number in any option ends the program through the fatal-error box.
        Rtn_ErrorEnd(e);
    }
}

bool Rtn_CheckSystemDb() {
    const QString& db = gL().gSystemDB;
    if (db.isEmpty()) return false;
    return plat::FileExists(db);
}

void Rtn_LinkDynamicsTables() {
    try {
        const QString serverDb = Rtn_GetIni(Rtn_BarSettingsFile(), S("System"), S("ServerDB"));
        // LinkFailure does not return, so the linking below runs only with an existing server
        // database.
        if (serverDb.isEmpty() || !plat::FileExists(serverDb)) LinkFailure(StartUpTables().first());
        const QString connect = S("MS Access;") + S("DATABASE=") + serverDb + S(";");

        plat::jet::Connection db;
        db.OpenPath(gL().gSystemDB);
        for (const QString& table : StartUpTables()) {
            // Tables already defined are left alone; only missing ones get a link to the table of
            // the same name in the server database.
            if (HasTableDef(db, table)) continue;
            try {
                db.CreateLink(table, connect, table);
            } catch (const plat::Error&) {
                // Another workstation may have linked it meanwhile.
                if (!HasTableDef(db, table)) {
                    db.Close();
                    LinkFailure(table);
                }
            }
        }
        db.Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

bool Rtn_SystemDbOpen(std::unique_ptr<plat::jet::Connection>& cn) {
    // A new connection object is made even when opening fails, so the caller then holds an
    // unopened connection, which OpenOrEnd closes.
    cn = std::make_unique<plat::jet::Connection>();
    try {
        cn->Open(S("Provider=Microsoft.Jet.OLEDB.4.0;") + S("Data Source=") + gL().gSystemDB + S(";"));
        return true;
    } catch (const plat::Error&) {
        return false;
    }
}

void Rtn_ErrorEnd(const plat::Error& e) {
    plat::MsgBox(S("予期せぬエラーが発生しました。製作会社に連絡をして下さい。") + S("\n\n(") + QString::number(e.number()) +
                     S(") ") + e.text(),
                 plat::vbExclamation, gL().gMsgTitle);
    // Exit code 1 marks the fatal end, while the start-up refusals end with 0.
    plat::EndProgram(1);
}

bool Rtn_WriteFailed(const plat::Error& e, const QString& action, bool inputKept) {
    const QString cause = Rtn_WriteFailureCause(e);
    // An error without a named cause shows nothing and returns false, leaving the caller to decide
    // whether it is fatal.
    if (cause.isEmpty()) return false;
    QString text = action + S("できませんでした。") + S("\n") + cause;
    // A busy database adds the advice to try again later.
    if (Rtn_IsBusyError(e)) text += S("\n") + S("しばらくしてから、もう一度") + action + S("して下さい。");
    if (inputKept) text += S("\n\n") + S("入力した内容はそのまま残っています。");
    plat::MsgBox(text, plat::vbExclamation, gL().gMsgTitle);
    return true;
}

void Rtn_WriteFailedOrEnd(const plat::Error& e, const QString& action, bool inputKept) {
    if (!Rtn_WriteFailed(e, action, inputKept)) Rtn_ErrorEnd(e);
}

void Rtn_StartChecks() {
    // Set before any other step, so the common fatal hook already points at Rtn_ErrorEnd while the
    // settings are read.
    common::g().fatal = [](const plat::Error& e) { Rtn_ErrorEnd(e); };
    // 1. One letter program per user.
    if (!plat::AcquireSingleInstance(S("Zudodidaduze"))) {
        plat::Beep();
        plat::MsgBoxUntitled(S("当システムは既に起動されています。"), plat::vbExclamation);
        plat::EndProgram(0);
    }
    // 2.-3. Settings and the letter database.
    Rtn_ReadLetterSettings();
    // This runs after the settings read, since the path comes from its SystemDB entry.
    if (!Rtn_CheckSystemDb()) {
        plat::MsgBox(S("システムデータベースが見つかりません。") + S("\n") + S("先にシステム設定を行って下さい。"),
                     plat::vbExclamation, gL().gMsgTitle);
        plat::EndProgram(0);
    }
}

bool Rtn_StartUp() {
    Rtn_StartChecks();
    // 4. The tables the editor needs at start.
    Rtn_LinkDynamicsTables();
    // 5. The chart number to show first, as given.
    gL().gStartKarteNo = plat::CommandLine();
    // Every failure ends the program inside the steps, so reaching this line always returns true.
    return true;
}

int Main() {
    Rtn_StartChecks();
    // The links are made, and the letter database read, once the window has been painted, in
    // the start's order: the window shows sooner, and a failure's boxes come over it. A clinic
    // that the installation names for the second layout is known only from the clinic record,
    // so there the window is laid out after both.
    const bool dataAfterPaint = gL().gInstall.SecondLayoutCode.isEmpty();
    if (!dataAfterPaint) Rtn_LinkDynamicsTables();
    gL().gStartKarteNo = plat::CommandLine();
    try {
        ShowEditorWindow(dataAfterPaint ? std::function<void()>(Rtn_LinkDynamicsTables) : std::function<void()>());
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    // For timing the start as a whole process: the program ends once the editor is painted.
    if (qEnvironmentVariableIsSet("LUMORA_QUIT_WHEN_SHOWN"))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmZudodidaduze")) plat::QuitWhenShown(w);
    // Without an application object there is no event loop to run, and 0 is returned.
    return QCoreApplication::instance() ? QCoreApplication::exec() : 0;
}

} // namespace letters
