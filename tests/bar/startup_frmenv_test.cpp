/*
 * Tests the options window frmEnv. Showing it copies gBar().gSetting into its controls, and each
 * click writes one key of the bar's ini file and the matching field at once. Other tests cover the
 * window-placement reset, a settings-mode start through Main, the client-file dialog, the release
 * notes, keyboard handling, the set-up and registration steps, and the window flags. Company C000
 * shows the device panel and C001 hides it. Every box goes through ScriptedDialogs, so a count of
 * 0 means none was shown.
 */
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "platform/Process.h"
#include "bar/startup/basMain.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QWindow>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QLabel>

using startup_test::BarFixture;

namespace {

// The path where the tests place a fake executable for the path lookup.
const QString kAccess = QStringLiteral("C:\\Program Files\\Microsoft Office\\Office16\\MSACCESS.EXE");

class EnvWindowTest : public BarFixture {
protected:
    // Reads one key of the bar's ini file; it is empty when the key was never written.
    QString Key(const QString& section, const QString& key) {
        return plat::GetProfileString(BarPath(QStringLiteral("Lumora.ini")), section, key);
    }
    // Writes a small shell script at kAccess and marks it executable, so the path lookup finds a
    // file there.
    void InstallAccess() {
        ASSERT_TRUE(env->writeBytes(kAccess, QByteArray("#!/bin/sh\n")));
        QFile f(env->local(kAccess));
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    }
    // The window as its modal show loads it.
    std::unique_ptr<frmEnv> Open() {
        // Showing the window runs its load, which is what most tests check.
        auto w = std::make_unique<frmEnv>();
        w->show();
        return w;
    }
    template <class T>
    static T* Control(frmEnv& w, const char* name) {
        T* c = w.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
};

// With CheckUp 2 the third radio button is selected, and company C000 makes the device panel
// visible.
TEST_F(EnvWindowTest, LoadFillsTheBoxesAndRewritesOnlyCssAndSingleCore) {
    InstallAccess();
    BarSettings& s = gBar().gSetting;
    s.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    s.CSS = 1;
    s.SingleCore = 1;
    s.NotWindowTop = 1;
    s.DataReflection = 1;
    s.CheckUp = 2;
    gBar().gCompanyID = QStringLiteral("C000");

    auto w = Open();
    EXPECT_EQ(w->txtClientDB->text(), s.ClientDB);
    EXPECT_TRUE(Control<QCheckBox>(*w, "chkNotWindowTop")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(*w, "chkDataReflection")->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(*w, "optCheckUp_2")->isChecked());
    EXPECT_TRUE(Control<QWidget>(*w, "picEnv")->isVisible());
    // The two boxes without a loading test write their stored 1 again, and the Access path is
    // looked up; the others write nothing and nothing ends.
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("CSS")), QStringLiteral("1"));
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("SingleCore")), QStringLiteral("1"));
    EXPECT_EQ(gBar().gAccessPath, kAccess);
    // These keys are absent from the file, which shows that the load wrote only CSS and
    // SingleCore.
    for (const char* key : {"NotWindowTop", "DataReflection", "CheckUp"})
        EXPECT_TRUE(Key(QStringLiteral("System"), QString::fromUtf8(key)).isEmpty()) << key;
    EXPECT_EQ(dialogs->count(), 0);
}

// The path kept in gSetModeFile is shown in place of the stored client path.
TEST_F(EnvWindowTest, SettingsModePathWinsOverTheStoredOne) {
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    gBar().gSetModeFile = QStringLiteral("d:\\Other\\DYNA_cnt.mdb");
    auto w = Open();
    EXPECT_EQ(w->txtClientDB->text(), QStringLiteral("d:\\Other\\DYNA_cnt.mdb"));
}

// Although both settings are 1, the boxes stay clear on the hidden panel and no ini file is
// created.
TEST_F(EnvWindowTest, DevicePanelOnlyForTheExtendedEdition) {
    gBar().gCompanyID = QStringLiteral("C001");
    gBar().gSetting.DataReflection = 1;
    gBar().gSetting.CrPattern = 1;
    auto w = Open();
    EXPECT_FALSE(Control<QWidget>(*w, "picEnv")->isVisible());
    EXPECT_FALSE(Control<QCheckBox>(*w, "chkDataReflection")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(*w, "opt216Pattern_1")->isChecked());
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
}

TEST_F(EnvWindowTest, EveryOptionWritesItsKeyAndFieldAtOnce) {
    gBar().gCompanyID = QStringLiteral("C000");
    auto w = Open();
    BarSettings& s = gBar().gSetting;
    struct Case { const char* control; const char* section; const char* key; const char* text; short* field; short value; };
    // Each case gives the control, the section and key it writes, the text expected there, the
    // field it sets and that field's new value. The three chk206 boxes map to PromechOption[1] to
    // [3] and the keys Check, Check2 and Check3.
    const Case cases[] = {
        {"chkCSS", "System", "CSS", "1", &s.CSS, 1},
        {"chkDataReflection", "System", "DataReflection", "0", &s.DataReflection, 0},   // was 1: cleared
        {"chkIOS", "System", "IOS", "1", &s.IOS, 1},
        {"optCheckUp_1", "System", "CheckUp", "1", &s.CheckUp, 1},
        {"opt216Pattern_2", "S-0-216", "Pattern", "2", &s.CrPattern, 2},
        {"opt222Pattern_1", "S-0-222", "Pattern", "1", &s.Fcr2Pattern, 1},
        {"opt223File_1", "S-0-223", "File", "1", &s.Fcr3FileKind, 1},
        {"opt223Format_3", "S-0-223", "Format", "3", &s.Fcr3BirthFormat, 3},
        {"chk206_0", "S-0-206", "Check", "1", &s.PromechOption[1], 1},
        {"chk206_1", "S-0-206", "Check2", "1", &s.PromechOption[2], 1},
        {"chk206_2", "S-0-206", "Check3", "1", &s.PromechOption[3], 1},
    };
    // DataReflection reads 1 when empty, so its box starts ticked.
    ASSERT_TRUE(Control<QCheckBox>(*w, "chkDataReflection")->isChecked());
    // Clicks run in table order, and each is checked right after it.
    for (const Case& c : cases) {
        QAbstractButton* b = Control<QAbstractButton>(*w, c.control);
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_EQ(Key(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), QString::fromUtf8(c.text)) << c.control;
        EXPECT_EQ(*c.field, c.value) << c.control;
    }
    EXPECT_EQ(dialogs->count(), 0);
}

// Ticking writes 1 and looks up the path; unticking writes 0 and looks nothing up, which the
// cleared path at 578 shows.
TEST_F(EnvWindowTest, SingleCoreLooksTheAccessPathUpWhenTicked) {
    InstallAccess();
    auto w = Open();
    QCheckBox* box = Control<QCheckBox>(*w, "chkSingleCore");
    box->click();
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("SingleCore")), QStringLiteral("1"));
    EXPECT_EQ(gBar().gAccessPath, kAccess);
    gBar().gAccessPath.clear();
    box->click();
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("SingleCore")), QStringLiteral("0"));
    EXPECT_EQ(gBar().gSetting.SingleCore, 0);
    EXPECT_TRUE(gBar().gAccessPath.isEmpty());
}

// The key is written before the box, so the setting survives the end of the program.
TEST_F(EnvWindowTest, NotWindowTopWritesThenEndsTheBar) {
    auto w = Open();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("システムを終了しますので立ち上げ直して下さい。"));
    EXPECT_THROW(Control<QCheckBox>(*w, "chkNotWindowTop")->click(), plat::ProgramEnded);
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("NotWindowTop")), QStringLiteral("1"));
    EXPECT_EQ(gBar().gSetting.NotWindowTop, 1);
    const plat::MessageRequest& m = dialogs->messages().at(0);
    EXPECT_EQ(m.icon(), plat::vbInformation);
    EXPECT_EQ(m.caption, QStringLiteral("ルモラ"));
}

// The '@' in gWindowFile is replaced by the computer name, giving RVWindow_PC1.ini. Answering No
// changes nothing; Yes resets six window sections to state 0 and "None" sizes, keeps other
// sections, then ends the program.
TEST_F(EnvWindowTest, PlacementResetAsksThenResetsTheSixWindowsAndEnds) {
    common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
    common::g().gComputerName = QStringLiteral("PC1");
    const QString file = BarPath(QStringLiteral("RVWindow_PC1.ini"));
    Ini(file, QStringLiteral("frmCROrder"), QStringLiteral("WinLeft"), QStringLiteral("120"));
    Ini(file, QStringLiteral("frmEnv"), QStringLiteral("WinLeft"), QStringLiteral("300"));
    // Not shown: Rtn_FormInitialize is called directly.
    frmEnv w;
    const QString question = QStringLiteral("画面の位置およびサイズを初期状態に戻します。よろしいですか。\n\n"
                                            "（実行するとシステムが終了しますので再起動して下さい）");

    dialogs->expectMessage(plat::vbNo, question);
    w.Rtn_FormInitialize();
    const plat::MessageRequest& m = dialogs->messages().at(0);
    EXPECT_EQ(m.text, question);
    EXPECT_EQ(m.style, 324);   // Yes/No, information, No the default
    EXPECT_EQ(m.caption, QStringLiteral("ルモラ"));
    EXPECT_EQ(plat::GetProfileString(file, QStringLiteral("frmEnv"), QStringLiteral("WinLeft")), QStringLiteral("300"));

    dialogs->expectMessage(plat::vbYes, question);
    EXPECT_THROW(w.Rtn_FormInitialize(), plat::ProgramEnded);
    for (const char* section : {"frmLinkbar", "frmSetting", "frmEnv", "frmNameEditor", "frmKarteNoEditor", "frmSetSystem"}) {
        const QString sec = QString::fromUtf8(section);
        EXPECT_EQ(plat::GetProfileString(file, sec, QStringLiteral("WindowState")), QStringLiteral("0")) << section;
        for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight"})
            EXPECT_EQ(plat::GetProfileString(file, sec, QString::fromUtf8(key)), QStringLiteral("None")) << section << key;
    }
    EXPECT_EQ(plat::GetProfileString(file, QStringLiteral("frmCROrder"), QStringLiteral("WinLeft")), QStringLiteral("120"));
}

// A settings-mode start shows only this window, with the path of the command line, and ends
// when it closes.
TEST_F(EnvWindowTest, SettingsModeStartShowsOnlyTheOptionsWindow) {
    // The client file exists, while the ini names another path, so the test can tell which path
    // reaches the window.
    const QString client = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    ASSERT_TRUE(env->writeBytes(client, QByteArray("db")));
    BarIni(QStringLiteral("System"), QStringLiteral("ClientDB"), QStringLiteral("c:\\Elsewhere\\DYNA_cnt.mdb"));
    // The command line "/set/" plus a path makes Main start in settings mode with that path.
    qputenv("LUMORA_COMMAND_LINE", (QStringLiteral("/set/") + client).toUtf8());

    QString shown;
    int windows = 0;
    QTimer closer;
    // Polls every 10 ms for the modal window, records its path box and the number of visible
    // top-level windows, then closes it so Main can return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            if (auto* e = qobject_cast<frmEnv*>(m)) shown = e->txtClientDB->text();
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible()) ++windows;
            m->close();
        }
    });
    closer.start(10);
    const int rc = Main();
    qunsetenv("LUMORA_COMMAND_LINE");

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(shown, client);
    EXPECT_EQ(windows, 1);
    // The command-line path is only shown; the stored client path keeps the ini's value.
    EXPECT_EQ(gBar().gSetting.ClientDB, QStringLiteral("c:\\Elsewhere\\DYNA_cnt.mdb"));
}

// With another company the device panel stays hidden: only the boxes of the first groups can be
// clicked, and nothing of the device panel is ever written.
TEST_F(EnvWindowTest, OtherCompanyWritesOnlyTheSystemBoxes) {
    // For company C001 the device panel is hidden, so only the system boxes can be clicked.
    gBar().gCompanyID = QStringLiteral("C001");
    auto w = Open();
    for (const char* name : {"chkCSS", "chkSingleCore"}) Control<QCheckBox>(*w, name)->click();
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("CSS")), QStringLiteral("1"));
    EXPECT_EQ(Key(QStringLiteral("System"), QStringLiteral("SingleCore")), QStringLiteral("1"));
    const QString text = env->readCp932(BarPath(QStringLiteral("Lumora.ini")));
    // The whole file, read as CP932 with CRLF line ends, holds just the System section and the two
    // keys.
    EXPECT_EQ(text, QStringLiteral("[System]\r\nCSS=1\r\nSingleCore=1\r\n"));
    for (const char* name : {"chkDataReflection", "chkIOS", "optCheckUp_0", "chk206_0", "opt223Format_0"})
        EXPECT_FALSE(Control<QWidget>(*w, name)->isVisible()) << name;
}

// Values outside their group select no button, and the window still opens and writes nothing.
TEST_F(EnvWindowTest, StoredValuesOutsideTheirGroupsSelectNothing) {
    // CheckUp 3, birth format 4, IOS 2 and a PromechOption of 2 are values that no button matches.
    gBar().gCompanyID = QStringLiteral("C000");
    BarSettings& s = gBar().gSetting;
    s.CheckUp = 3;
    s.Fcr3BirthFormat = 4;
    s.IOS = 2;
    s.PromechOption[1] = 2;
    auto w = Open();
    for (const char* name : {"optCheckUp_0", "optCheckUp_1", "optCheckUp_2", "opt223Format_0", "opt223Format_3"})
        EXPECT_FALSE(Control<QRadioButton>(*w, name)->isChecked()) << name;
    EXPECT_FALSE(Control<QCheckBox>(*w, "chkIOS")->isChecked());
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
    // The field keeps its out-of-range value, since loading writes nothing back.
    EXPECT_EQ(s.CheckUp, 3);
}

// 参照: the dialog starts on the box's path ("*.*" after a folder); a cancel changes nothing.
TEST_F(EnvWindowTest, ClientDatabaseDialog) {
    // Each click opens the file dialog; an empty scripted answer is a cancel and leaves the box
    // unchanged.
    auto w = Open();
    QPushButton* browse = Control<QPushButton>(*w, "cmdProcess_1");
    w->txtClientDB->setText(QStringLiteral("c:\\Dynamics\\"));
    dialogs->expectFile(QString());
    browse->click();
    EXPECT_EQ(w->txtClientDB->text(), QStringLiteral("c:\\Dynamics\\"));
    w->txtClientDB->setText(QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb"));
    dialogs->expectFile(QString());
    browse->click();
    EXPECT_EQ(w->txtClientDB->text(), QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb"));
    dialogs->expectFile(QStringLiteral("d:\\Other\\DYNA_cnt.mdb"));
    browse->click();
    EXPECT_EQ(w->txtClientDB->text(), QStringLiteral("d:\\Other\\DYNA_cnt.mdb"));

    // Three requests are recorded, one for each click.
    ASSERT_EQ(dialogs->files().size(), 3);
    const plat::FileRequest& onFolder = dialogs->files().at(0);
    EXPECT_EQ(onFolder.initialDir, QStringLiteral("c:\\Dynamics\\"));
    // A path ending in a backslash is treated as a folder and gets "*.*" appended; a file path
    // goes through unchanged, as at 707.
    EXPECT_EQ(onFolder.fileName, QStringLiteral("c:\\Dynamics\\*.*"));
    EXPECT_EQ(onFolder.title, QStringLiteral("ダイナミクスのクライアントファイルを指定"));
    EXPECT_EQ(onFolder.filter, QStringLiteral("Accessファイル  (*.mdb) |*.mdb|すべてのファイル(*.*)|*.*|"));
    EXPECT_FALSE(onFolder.save);
    EXPECT_EQ(dialogs->files().at(1).fileName, QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb"));
    // Neither browsing nor choosing a file writes the ini.
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
}

// With no notes file the click shows an exclamation box and opens nothing.
TEST_F(EnvWindowTest, ReleaseNotesOpenThroughTheDesktop) {
    auto w = Open();
    QPushButton* notes = Control<QPushButton>(*w, "cmdProcess_0");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("リリースノートが存在しません。"));
    notes->click();
    EXPECT_EQ(dialogs->messages().at(0).icon(), plat::vbExclamation);
    EXPECT_TRUE(env->opened().isEmpty());

    ASSERT_TRUE(env->writeCp932(BarPath(QStringLiteral("_Readme.txt")), QStringLiteral("リリースノート\n")));
    // Any nonzero opener result counts as started; 0, used below, counts as a missing viewer.
    env->opener().setResult(4711);
    notes->click();
    ASSERT_EQ(env->opened().size(), 1);
    // The viewer gets the notes as UTF-8 text, and the window no longer stays above it.
    const QString copy = QStringLiteral("c:\\Windows\\Temp\\Lumora\\_Readme.txt");
    EXPECT_EQ(env->opened().at(0).target, env->local(copy));
    // The copy in the temp folder starts with the UTF-8 byte-order mark and has CRLF line ends.
    EXPECT_EQ(env->readBytes(copy), QByteArray("\xEF\xBB\xBF") + QStringLiteral("リリースノート\r\n").toUtf8());
    EXPECT_TRUE(env->opened().at(0).parameters.isEmpty());
    ASSERT_NE(w->windowHandle(), nullptr);
    // Stays-on-top is dropped, so the viewer can come up above the window.
    EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // An opener that starts nothing is a missing viewer.
    env->opener().setResult(0);
    dialogs->expectMessage(plat::vbOK, QStringLiteral("リリースノートが存在しません。"));
    notes->click();
    // Two boxes in all: one before the notes existed and one for the opener that started nothing.
    EXPECT_EQ(dialogs->count(), 2);
}

// Escape is sent to the path box and then to the window, and frmSetSystem and frmNameEditor are
// checked the same way; none of the three closes.
TEST_F(EnvWindowTest, EscClosesNoSettingsWindow) {
    auto w = Open();
    w->txtClientDB->setFocus();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w->txtClientDB, &esc);
    QApplication::sendEvent(w.get(), &esc);
    EXPECT_TRUE(w->isVisible());
    frmSetSystem tool;
    frmNameEditor name;
    for (QDialog* d : std::initializer_list<QDialog*>{&tool, &name}) {
        d->show();
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &again);
        EXPECT_TRUE(d->isVisible()) << d->objectName().toStdString();
    }
}

// Enter in the path box moves the focus to the next button.
TEST_F(EnvWindowTest, EnterMovesTheFocusOn) {
    auto w = Open();
    QApplication::setActiveWindow(w.get());
    w->txtClientDB->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(w->txtClientDB, &enter);
    EXPECT_EQ(w->focusWidget(), Control<QPushButton>(*w, "cmdProcess_1"));
    // On a button Enter moves on too, it does not press it.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    // Keypad Enter on a button moves the focus on as well; no dialog count shows that the button
    // was not pressed.
    QApplication::sendEvent(w->focusWidget(), &again);
    EXPECT_EQ(w->focusWidget(), Control<QPushButton>(*w, "cmdProcess_2"));
    EXPECT_EQ(dialogs->count(), 0);
    // The path box takes no input-method text.
    EXPECT_TRUE(w->txtClientDB->testAttribute(Qt::WA_InputMethodEnabled) == false);
}

// 設定 runs the set-up, then the registration, also after a refused path; while the set-up runs
// its buttons are disabled and the window does not close.
TEST_F(EnvWindowTest, SetupThenRegistrationWithTheButtonsHeld) {
    // The set-up step replaced here checks, while it runs, that setupRunning() is true, the three
    // buttons are disabled and a close request leaves the window open; it then shows a refusal
    // box.
    auto w = Open();
    QStringList calls;
    bool heldDuringSetup = false;
    SetEnvSetupSteps({[&](QLineEdit* box) {
                          calls << QStringLiteral("set-up ") + box->text();
                          heldDuringSetup = w->setupRunning() && !Control<QPushButton>(*w, "cmdProcess_1")->isEnabled() &&
                                            !Control<QPushButton>(*w, "cmdProcess_2")->isEnabled() &&
                                            !Control<QPushButton>(*w, "cmdClose")->isEnabled();
                          w->close();
                          heldDuringSetup = heldDuringSetup && w->isVisible();
                          // The set-up refuses the path with its own message.
                          plat::MsgBox(QStringLiteral("ファイルが存在しません。"), plat::vbExclamation, QStringLiteral("ルモラ"));
                      },
                      [&] { calls << QStringLiteral("registration"); }});
    // Puts the default steps back on leaving the scope, even when an ASSERT returns early.
    struct Restore { ~Restore() { SetEnvSetupSteps({}); } } restore;
    w->txtClientDB->setText(QStringLiteral("c:\\Missing\\DYNA_cnt.mdb"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイルが存在しません。"));
    Control<QPushButton>(*w, "cmdProcess_2")->click();
    // The registration runs after a set-up that refused the path.
    EXPECT_EQ(calls, QStringList({QStringLiteral("set-up c:\\Missing\\DYNA_cnt.mdb"), QStringLiteral("registration")}));
    EXPECT_TRUE(heldDuringSetup);
    EXPECT_FALSE(w->setupRunning());
    EXPECT_TRUE(Control<QPushButton>(*w, "cmdProcess_2")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(*w, "cmdClose")->isEnabled());
    // Once the set-up is over, closing works again.
    Control<QPushButton>(*w, "cmdClose")->click();
    EXPECT_FALSE(w->isVisible());
}

// Until the clinic set-up is built, 設定 says that it is not available and still registers.
TEST_F(EnvWindowTest, SetupRefusesAnEmptyPath) {
    // An empty path gets a box asking for the client file, and ClientDB stays empty.
    auto w = Open();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのクライアントファイルを指定して下さい。"));
    Control<QPushButton>(*w, "cmdProcess_2")->click();
    EXPECT_EQ(dialogs->count(), 1);
    EXPECT_TRUE(gBar().gSetting.ClientDB.isEmpty());
    // Commands 4 and -1 show no box, so the count stays at 1.
    w->Rtn_ExecuteEnvCommand(4);
    w->Rtn_ExecuteEnvCommand(-1);
    EXPECT_EQ(dialogs->count(), 1);
}

} // namespace

// A fixed-size tool window that stays on top, with only a close button.
TEST_F(EnvWindowTest, IsAFixedToolWindowAboveTheBar) {
    auto w = Open();
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);   // not in the task bar
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
}
