/*
 * Builds the environment-options dialog at fixed pixel places and connects each check box and
 * radio group so that a change writes its key at once through Rtn_WriteSetting, updating gSetting.
 * On the first show, Form_Load fills the controls from gBar with mLoading set, so most handlers
 * write nothing while loading; the CSS and SingleCore boxes are the exceptions. The four command
 * buttons show the release notes, browse for the client file, run the set-up and reset the saved
 * window places. While the set-up runs, mSetupRunning keeps the window open and its buttons
 * disabled. The set-up steps can be replaced through SetEnvSetupSteps.
 */
#include "bar/settings/frmEnv.h"

#include "bar/bridges/basHanei.h"
#include "bar/settings/FormKit.h"
#include "bar/settings/basSetting.h"
#include "bar/setup/basFileSet.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/FileWriter.h"
#include "platform/Profile.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWindow>
#include <QButtonGroup>
#include <QCloseEvent>

using formkit::Indexed;
using formkit::Make;
using formkit::Place;

namespace {

// A function-local static holds the replaceable set-up steps; an empty member means the built-in
// function runs instead.
EnvSetupSteps& Steps() {
    static EnvSetupSteps s;
    return s;
}

// Button i sits at x + step * i with id i in one button group owned by parent, so only one of them
// is checked at a time. captions must hold at least N entries.
template <size_t N>
void MakeGroup(QWidget* parent, const char* name, QRadioButton* (&buttons)[N], const QStringList& captions, int x, int y,
               int step) {
    auto* group = new QButtonGroup(parent);
    for (size_t i = 0; i < N; ++i) {
        const int index = static_cast<int>(i);
        buttons[i] = Make<QRadioButton>(parent, Indexed(name, index), captions.at(index));
        Place(buttons[i], x + step * index, y);
        group->addButton(buttons[i], index);
    }
}

// A stored value outside the group selects no button.
template <size_t N>
void SelectIndex(QRadioButton* (&buttons)[N], short value) {
    if (value >= 0 && static_cast<size_t>(value) < N) buttons[value]->setChecked(true);
}

// A group with nothing checked reads as 0, the first choice.
template <size_t N>
short FirstSelected(QRadioButton* (&buttons)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (buttons[i]->isChecked()) return static_cast<short>(i);
    return 0;
}

// The label takes its size hint; it is named only when a name is given.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, const QString& name = QString()) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    Place(l, x, y);
    return l;
}

} // namespace

// The steps given replace the current ones for every later window.
void SetEnvSetupSteps(EnvSetupSteps steps) { Steps() = std::move(steps); }

// The window lives on the stack; exec returns once it has closed.
void ShowEnvOptionsModal() {
    frmEnv w;
    w.exec();
}

frmEnv::frmEnv(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEnv"));
    setWindowTitle(QStringLiteral(" 環境設定"));
    // A fixed tool window: a title and a close box only, no minimise or maximise, not in the task
    // bar; above the bar, which stays on top itself.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    // The designer's size in twips, turned into pixels, fixes the window; the group widths below
    // derive from it.
    setFixedSize(plat::TwipsToPixels(9750), plat::TwipsToPixels(10965));
    BuildControls();
    ConnectHandlers();
    // Key preview: every control's keys pass the window first.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void frmEnv::BuildControls() {
    const int groupWidth = width() - 20;

    // The client database and the set-up.
    picGroup[0] = formkit::Panel(this, Indexed("picGroup", 0), 10, 8, groupWidth, 150);
    QWidget* g0 = picGroup[0];
    lblThing[0] = Label(g0, QStringLiteral("ダイナミクスのクライアントファイル　（DYNA_cnt.mdb等）"), 8, 6, Indexed("lblThing", 0));
    txtClientDB = formkit::PlainBox(g0, QStringLiteral("txtClientDB"));
    Place(txtClientDB, 8, 30, 440, 26);
    cmdProcess[1] = Make<QPushButton>(g0, Indexed("cmdProcess", 1), QStringLiteral("参照"));
    Place(cmdProcess[1], 456, 29, 76, 28);
    cmdProcess[2] = Make<QPushButton>(g0, Indexed("cmdProcess", 2), QStringLiteral("設定"));
    Place(cmdProcess[2], 540, 29, 76, 28);
    chkCSS = Make<QCheckBox>(g0, QStringLiteral("chkCSS"), QStringLiteral("ダイナミクスのデータとの結び付けを行わない"));
    Place(chkCSS, 8, 70);
    Label(g0, QStringLiteral("（設定ボタンを押す前にチェックして下さい）"), 330, 72);
    Label(g0, QStringLiteral("（特殊な場合のみチェックします）"), 330, 92);
    chkSingleCore = Make<QCheckBox>(g0, QStringLiteral("chkSingleCore"), QStringLiteral("シングルコアで起動する"));
    Place(chkSingleCore, 8, 118);
    Label(g0, QStringLiteral("（設定ボタンを押さなくても保存されます）"), 330, 120);

    picGroup[2] = formkit::Panel(this, Indexed("picGroup", 2), 10, 162, groupWidth, 32);
    chkNotWindowTop = Make<QCheckBox>(picGroup[2], QStringLiteral("chkNotWindowTop"), QStringLiteral("システムを最前面で表示しない"));
    Place(chkNotWindowTop, 8, 4);

    // The device options of the extended edition.
    picEnv = formkit::Panel(this, QStringLiteral("picEnv"), 10, 200, groupWidth, 372);
    QWidget* e = picEnv;
    chkDataReflection = Make<QCheckBox>(e, QStringLiteral("chkDataReflection"), QStringLiteral("患者データ反映を自動的に行う"));
    Place(chkDataReflection, 8, 6);
    for (int i = 0; i < 2; ++i) {
        linBorder[i] = Make<QFrame>(e, Indexed("linBorder", i));
        linBorder[i]->setFrameShape(QFrame::NoFrame);
        linBorder[i]->setAutoFillBackground(true);
        QPalette p = linBorder[i]->palette();
        p.setColor(QPalette::Window, QColor(255, 128, 0));
        linBorder[i]->setPalette(p);
        linBorder[i]->setGeometry(4, i == 0 ? 36 : 104, groupWidth - 8, 2);
    }
    chkIOS = Make<QCheckBox>(e, QStringLiteral("chkIOS"), QStringLiteral("院内検査入力が開かない時"));
    Place(chkIOS, 8, 46);
    Label(e, QStringLiteral("健診（他システム組込み版）"), 8, 76, QStringLiteral("lblCheckUp"));
    MakeGroup(e, "optCheckUp", optCheckUp, {QStringLiteral("否"), QStringLiteral("1"), QStringLiteral("2")}, 200, 74, 70);
    Label(e, QStringLiteral("コニカミノルタCR （216）"), 8, 116);
    MakeGroup(e, "opt216Pattern", opt216Pattern,
              {QStringLiteral("1 （yyyy.mm.dd）"), QStringLiteral("2"), QStringLiteral("1 （yyyy/mm/dd）")}, 200, 114, 140);
    Label(e, QStringLiteral("コニカミノルタCR （222）"), 8, 144);
    MakeGroup(e, "opt222Pattern", opt222Pattern,
              {QStringLiteral("1 （yyyy.mm.dd）"), QStringLiteral("2（csv）"), QStringLiteral("1 （yyyymmdd）")}, 200, 142, 140);
    Label(e, QStringLiteral("コニカミノルタCR （223）"), 8, 174);
    Label(e, QStringLiteral("連携ファイル名"), 30, 198);
    MakeGroup(e, "opt223File", opt223File, {QStringLiteral("inpatientファイル"), QStringLiteral("csvファイル")}, 200, 196, 140);
    Label(e, QStringLiteral("生年月日フォーマット"), 30, 224);
    MakeGroup(e, "opt223Format", opt223Format,
              {QStringLiteral("yyyymmdd"), QStringLiteral("yyyy/mm/dd"), QStringLiteral("yyyy-mm-dd"), QStringLiteral("yyyy.mm.dd")},
              200, 222, 104);
    Label(e, QStringLiteral("プロメック （206）"), 8, 256);
    const QString captions206[3] = {QStringLiteral("カルテ番号の後ろに保険種別（0）を付与しない"),
                                    QStringLiteral("生年月日はyyyy.mm.ddで出力する"),
                                    QStringLiteral("新患の場合は自動で診察券を出力する")};
    for (int i = 0; i < 3; ++i) {
        chk206[i] = Make<QCheckBox>(e, Indexed("chk206", i), captions206[i]);
        Place(chk206[i], 200, 254 + 26 * i);
    }
    // The device panel stays hidden unless Form_Load finds company "C000".
    picEnv->setVisible(false);

    // The reset of the windows' places.
    picGroup[1] = formkit::Panel(this, Indexed("picGroup", 1), 10, 590, groupWidth, 40);
    lblThing[1] = Label(picGroup[1], QStringLiteral("画面位置、サイズの初期化"), 8, 10, Indexed("lblThing", 1));
    cmdProcess[3] = Make<QPushButton>(picGroup[1], Indexed("cmdProcess", 3), QStringLiteral("初期化"));
    Place(cmdProcess[3], 200, 5, 90, 28);

    cmdProcess[0] = Make<QPushButton>(this, Indexed("cmdProcess", 0), QStringLiteral("リリースノート"));
    Place(cmdProcess[0], 18, height() - 44, 130, 30);
    cmdClose = Make<QPushButton>(this, QStringLiteral("cmdClose"), QStringLiteral("閉じる"));
    Place(cmdClose, width() - 118, height() - 44, 100, 30);
    // No button becomes the dialog's default, so Enter never presses one and the filter's move to
    // the next control applies.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
}

void frmEnv::ConnectHandlers() {
    // The handlers keep references to fields of gSetting and write into them directly.
    BarSettings& s = gBar().gSetting;
    const QString sys = QStringLiteral("System");
    // chkCSS and chkSingleCore write also while the window loads.
    connect(chkCSS, &QCheckBox::toggled, this, [this, &s, sys](bool on) { WriteOption(sys, QStringLiteral("CSS"), on ? 1 : 0, s.CSS); });
    connect(chkSingleCore, &QCheckBox::toggled, this, [this, &s, sys](bool on) {
        WriteOption(sys, QStringLiteral("SingleCore"), on ? 1 : 0, s.SingleCore);
        // Once SingleCore is 1, Rtn_GetAccessPath runs, also when the box is set during loading.
        if (s.SingleCore == 1) Rtn_GetAccessPath();
    });
    // A real change writes the option, tells the user to restart, and ends the program.
    connect(chkNotWindowTop, &QCheckBox::toggled, this, [this, &s, sys](bool on) {
        if (mLoading) return;
        WriteOption(sys, QStringLiteral("NotWindowTop"), on ? 1 : 0, s.NotWindowTop);
        plat::MsgBox(QStringLiteral("システムを終了しますので立ち上げ直して下さい。"), plat::vbInformation, common::g().gAppTitle);
        plat::EndProgram(0);
    });
    // Section and key are copied into the handler; field is kept by reference.
    auto guardedCheck = [this](QCheckBox* c, const QString& section, const QString& key, short& field) {
        connect(c, &QCheckBox::toggled, this, [this, section, key, &field](bool on) {
            if (!mLoading) WriteOption(section, key, on ? 1 : 0, field);
        });
    };
    guardedCheck(chkDataReflection, sys, QStringLiteral("DataReflection"), s.DataReflection);
    guardedCheck(chkIOS, sys, QStringLiteral("IOS"), s.IOS);
    guardedCheck(chk206[0], QStringLiteral("S-0-206"), QStringLiteral("Check"), s.PromechOption[1]);
    guardedCheck(chk206[1], QStringLiteral("S-0-206"), QStringLiteral("Check2"), s.PromechOption[2]);
    guardedCheck(chk206[2], QStringLiteral("S-0-206"), QStringLiteral("Check3"), s.PromechOption[3]);

    // Only the button that turns on writes, so a change of choice writes once; the value is the
    // index of the first checked button.
    auto guardedGroup = [this](auto& buttons, const QString& section, const QString& key, short& field) {
        for (QRadioButton* b : buttons)
            connect(b, &QRadioButton::toggled, this, [this, &buttons, section, key, &field](bool on) {
                if (on && !mLoading) WriteOption(section, key, FirstSelected(buttons), field);
            });
    };
    guardedGroup(optCheckUp, sys, QStringLiteral("CheckUp"), s.CheckUp);
    guardedGroup(opt216Pattern, QStringLiteral("S-0-216"), QStringLiteral("Pattern"), s.CrPattern);
    guardedGroup(opt222Pattern, QStringLiteral("S-0-222"), QStringLiteral("Pattern"), s.Fcr2Pattern);
    guardedGroup(opt223File, QStringLiteral("S-0-223"), QStringLiteral("File"), s.Fcr3FileKind);
    guardedGroup(opt223Format, QStringLiteral("S-0-223"), QStringLiteral("Format"), s.Fcr3BirthFormat);

    // Buttons 0 to 3 run the command of the same index.
    for (short i = 0; i < 4; ++i)
        connect(cmdProcess[i], &QPushButton::clicked, this, [this, i] { Rtn_ExecuteEnvCommand(i); });
    // Closing goes through closeEvent, which refuses while the set-up runs.
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

void frmEnv::WriteOption(const QString& section, const QString& key, short value, short& field) {
    Rtn_WriteSetting(section, key, value, field);
}

// Form_Load runs only on the first show; later shows keep the controls as they are.
void frmEnv::showEvent(QShowEvent* e) {
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

// The window place is restored before the controls are filled. The path box shows gSetModeFile
// when it is set, and ClientDB otherwise.
void frmEnv::Form_Load() {
    Rtn_RestoreWindow(this);
    const BarState& b = gBar();
    const BarSettings& s = b.gSetting;
    mLoading = true;
    txtClientDB->setText(b.gSetModeFile.isEmpty() ? s.ClientDB : b.gSetModeFile);
    chkCSS->setChecked(s.CSS == 1);
    chkSingleCore->setChecked(s.SingleCore == 1);
    chkNotWindowTop->setChecked(s.NotWindowTop == 1);
    // Other companies keep the device panel hidden and its controls unset.
    if (b.gCompanyID == QLatin1String("C000")) {
        chkDataReflection->setChecked(s.DataReflection == 1);
        chkIOS->setChecked(s.IOS == 1);
        SelectIndex(optCheckUp, s.CheckUp);
        SelectIndex(opt216Pattern, s.CrPattern);
        SelectIndex(opt222Pattern, s.Fcr2Pattern);
        SelectIndex(opt223File, s.Fcr3FileKind);
        SelectIndex(opt223Format, s.Fcr3BirthFormat);
        // PromechOption uses indexes 1 to 3 for the boxes 0 to 2.
        for (int i = 0; i < 3; ++i) chk206[i]->setChecked(s.PromechOption[static_cast<size_t>(i + 1)] == 1);
        picEnv->setVisible(true);
    }
    mLoading = false;
}

void frmEnv::closeEvent(QCloseEvent* e) {
    // The set-up lets pending events run; the window stays until it returns.
    if (mSetupRunning) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// The place is saved only on a close that is allowed, never during the set-up.
void frmEnv::done(int r) {
    if (mSetupRunning) return;
    Rtn_SaveWindow(this);
    QDialog::done(r);
}

// The focused widget is preferred over the watched one; a control whose name starts with "grd"
// keeps its Enter.
bool frmEnv::eventFilter(QObject* watched, QEvent* e) {
    // Enter moves the focus to the next control, as Tab does, except in grids.
    if (formkit::IsEnter(e)) {
        QWidget* active = QApplication::focusWidget();
        if (!active) active = qobject_cast<QWidget*>(watched);
        if (active && !active->objectName().startsWith(QLatin1String("grd"))) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Any plat::Error of a command, including one thrown through Rtn_FileSet's guard, ends in
// Rtn_ErrorRollbackEnd.
void frmEnv::Rtn_ExecuteEnvCommand(short index) {
    try {
        switch (index) {
        case 0: {
            const QString notes = plat::WinJoin(plat::AppPath(), QStringLiteral("_Readme.txt"));
            // h stays 0 when the notes file is missing or the shell start returns 0; both give the
            // message.
            const long h = plat::FileExists(notes) ? Rtn_ShellExecute(Rtn_ReleaseNotesForViewer(notes)) : 0;
            if (h == 0) {
                plat::MsgBox(QStringLiteral("リリースノートが存在しません。"), plat::vbExclamation, common::g().gAppTitle);
            } else {
                plat::CloseHandle(h);   // the viewer is not waited for
                // The notes come up over this window: it gives up its place above other windows.
                if (QWindow* handle = windowHandle()) handle->setFlags(handle->flags() & ~Qt::WindowStaysOnTopHint);
            }
            break;
        }
        case 1:
            Rtn_FileReference();
            break;
        case 2:
            Rtn_FileSet();
            if (Steps().linkFolderRegister)
                Steps().linkFolderRegister();
            else
                Rtn_LinkFolderRegister();
            break;
        case 3:
            Rtn_FormInitialize();
            break;
        default:
            break;
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

// Returns the copy's path only after the whole file was written. A failed read, a folder that
// cannot be made, or an error of the writer returns the original path instead.
QString Rtn_ReleaseNotesForViewer(const QString& notes) {
    // The notes are Japanese code-page text; the desktop's viewers take UTF-8 (with its mark, so
    // the office program reads it without asking). The copy goes into the computer's own temporary
    // folder; where it cannot be written the notes are opened as they are.
    const QString copy = QStringLiteral("c:\\Windows\\Temp\\Lumora\\_Readme.txt");
    try {
        bool ok = false;
        const QString text = plat::ReadTextFile(notes, &ok);
        if (!ok) return notes;
        const QString local = plat::ToLocal(copy);
        // The copy's folder is made on its local form of the path before writing.
        if (!QDir().mkpath(QFileInfo(local).absolutePath())) return notes;
        plat::WholeFileWriter out(local);
        out.Write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        out.Commit();
    } catch (const plat::Error&) {
        return notes;
    }
    return copy;
}

// The filter uses the description|pattern pairs of the file dialog.
void frmEnv::Rtn_FileReference() {
    const QString text = txtClientDB->text();
    plat::FileRequest r;
    r.initialDir = text;
    r.filter = QStringLiteral("Accessファイル  (*.mdb) |*.mdb|") + QStringLiteral("すべてのファイル(*.*)|*.*|");
    r.title = QStringLiteral("ダイナミクスのクライアントファイルを指定");
    // A folder path ending in "\" opens the dialog in that folder with "*.*" as the name.
    r.fileName = text.endsWith(QLatin1Char('\\')) ? text + QStringLiteral("*.*") : text;
    const QString chosen = plat::FileDialog(r);
    // A cancelled dialog leaves the box as it was (never "<folder>\*.*").
    if (!chosen.isEmpty()) txtClientDB->setText(chosen);
}

// The buttons that could start the set-up again, pick another file or close are disabled.
void frmEnv::Rtn_FileSet() {
    // While the set-up runs (it lets pending events run) the window cannot start it again,
    // choose another file or close.
    mSetupRunning = true;
    const QList<QPushButton*> held{cmdProcess[1], cmdProcess[2], cmdClose};
    for (QPushButton* b : held) b->setEnabled(false);
    // The guard's destructor re-enables those buttons and clears mSetupRunning even when the
    // set-up throws.
    struct Release {
        frmEnv* w;
        QList<QPushButton*> buttons;
        ~Release() {
            for (QPushButton* b : buttons) b->setEnabled(true);
            w->mSetupRunning = false;
        }
    } release{this, held};
    // A replaced step receives the path box, as the built-in ::Rtn_FileSet does.
    if (Steps().fileSet)
        Steps().fileSet(txtClientDB);
    else
        ::Rtn_FileSet(txtClientDB);
}

// No is the default answer. On Yes, each of the six windows gets WindowState 0 and "None" for its
// four place keys in the window file, and the program then ends.
void frmEnv::Rtn_FormInitialize() {
    const int answer = plat::MsgBox(QStringLiteral("画面の位置およびサイズを初期状態に戻します。よろしいですか。") + QStringLiteral("\n\n") +
                                        QStringLiteral("（実行するとシステムが終了しますので再起動して下さい）"),
                                    plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, common::g().gAppTitle);
    if (answer != plat::vbYes) return;
    const QString file = common::WindowFilePath();
    for (const char* name : {"frmLinkbar", "frmSetting", "frmEnv", "frmNameEditor", "frmKarteNoEditor", "frmSetSystem"}) {
        const QString section = QString::fromUtf8(name);
        Rtn_WriteIni(file, section, QStringLiteral("WindowState"), QStringLiteral("0"));
        for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight"})
            Rtn_WriteIni(file, section, QString::fromUtf8(key), QStringLiteral("None"));
    }
    plat::EndProgram(0);
}

// Escape is swallowed, so it never closes the dialog; only the close box or the close button do.
void frmEnv::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
