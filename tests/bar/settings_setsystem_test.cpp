/*
 * Drives the settings dialog frmSetSystem through its tool keys and checks what it shows, what it
 * refuses and what it writes. Each test sets the current tool in gBar(), opens the dialog through
 * Open, finds its controls by object name, types into them or clicks them, and then reads back
 * Lumora.ini as CP932 text, the matching gSetting fields, and the messages, folder pickers and
 * file pickers that the fixture's dialog responder recorded. SetUp fills gSetting with known
 * values, so a box can be compared against what it should show. Any message the dialog raises must
 * be announced to the responder before the click that raises it. The reset tests start real copies
 * of a built tool under two drive roots.
 */
#include "bar/settings/frmSetSystem.h"
#include "platform/TypedInput.h"
#include "support/LineBoxes.h"
#include "bar/startup/basMain.h"
#include "fixtures/Programs.h"
#include "platform/Process.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <vector>

using startup_test::BarFixture;

namespace {

// Fixture that adds known settings to the bar fixture, plus helpers to open frmSetSystem and to
// reach its controls by name.
class SetSystemTest : public BarFixture {
protected:
    // The values set here are what each panel must show on opening. For example, UserProgram[3]
    // with chart flag 1 is what makes the F-2c row expect "c:\Prog\P3.exe" and chkIDAdd checked.
    void SetUp() override {
        BarFixture::SetUp();
        BarSettings& s = gBar().gSetting;
        s.FilingFolder = QStringLiteral("d:\\ファイリング\\");
        s.FilingSourceFolder = QStringLiteral("d:\\スキャン\\");
        // Slots count from 1, so slot n holds Pn.exe. Likewise UserFile slot 10 holds F10.xls,
        // which is what the F-3j row expects to see.
        for (int n = 1; n <= 9; ++n) s.UserProgram[static_cast<size_t>(n)] = QStringLiteral("c:\\Prog\\P%1.exe").arg(n);
        s.UserProgramPassChart[3] = 1;
        for (int n = 1; n <= 10; ++n) s.UserFile[static_cast<size_t>(n)] = QStringLiteral("c:\\Docs\\F%1.xls").arg(n);
        s.ExamGuideMaximize = 1;
        // Codes "101" to "105" go into slots 1 to 5. The F-1-30 row therefore expects MCode3=103
        // and MCode4=104 to be written back unchanged.
        for (int i = 1; i <= 5; ++i) s.DrugCode[static_cast<size_t>(i)] = QStringLiteral("10%1").arg(i);
        s.AddressListFolder = QStringLiteral("d:\\住所録\\");
        s.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
        s.AfterReflectProgram = QStringLiteral("c:\\After\\After.exe");
    }
    // The key and caption go into gCurrentTool before the dialog is made, and the caption later
    // shows in lblSystemName. The caller owns the shown window, and releasing the pointer destroys
    // it.
    std::unique_ptr<frmSetSystem> Open(const QString& key, const QString& caption = QStringLiteral("ツール")) {
        gBar().gCurrentTool.Key = key;
        gBar().gCurrentTool.Caption = caption;
        auto w = std::make_unique<frmSetSystem>();
        w->show();
        return w;
    }
    // Finds a child of type T by object name. On a miss it records a failure naming the control
    // and returns nullptr.
    template <class T>
    static T* Control(QWidget& w, const QString& name) {
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }
    // When the button is missing, only the failure from Control is recorded and nothing is
    // clicked.
    static void Click(QWidget& w, const QString& name) {
        if (auto* b = Control<QAbstractButton>(w, name)) b->click();
    }
    // The bar's own Lumora.ini read as CP932 text, so line ends come back as "\r\n".
    QString LumoraIni() { return env->readCp932(BarPath(QStringLiteral("Lumora.ini"))); }
};

// One row of the key table: what the dialog shows for the key, what its save writes, and
// which field of gSetting takes the value.
struct KeyCase {
    // Tool key put into gCurrentTool.Key before the dialog opens.
    const char* key;
    // Indices of picGroup_0 to picGroup_8 that must be visible; every other panel must be hidden.
    std::vector<int> panels;
    std::vector<std::pair<const char*, const char*>> captions;   // label, caption
    std::vector<std::pair<const char*, const char*>> shown;      // box, text ("1"/"0" for check boxes)
    // For a check box the text is ignored and the box is clicked once, which flips it.
    std::vector<std::pair<const char*, const char*>> typed;      // box, new text; a check box is clicked
    // Rows with nullptr are check-box rows or rows that save nothing. For these no saved message
    // is expected and the dialog stays open.
    const char* saveButton;                                       // nullptr: the click itself saves
    // Written with "\n" and compared after turning each one into "\r\n". An empty string means the
    // file must be empty after the step.
    const char* written;                                          // the whole Lumora.ini afterwards
    // Checks that gSetting took the new value, or for the "Dyna" and S-2 rows simply returns true.
    std::function<bool(const BarSettings&)> field;
};

TEST_F(SetSystemTest, EveryKeyOfTheTableShowsItsPanelsAndSavesItsKeys) {
    // One row per key. S-0-211 writes to section [S-0-210], and F-1b writes both filing folders
    // under [F-1] even though it shows only the source box, so the section name does not follow
    // the key.
    const std::vector<KeyCase> cases = {
        {"F-1", {0}, {{"lblFolder_0", "ファイリング先のフォルダ"}, {"lblFolder_1", "ファイリング元のフォルダ"}},
         {{"txtFolder_0", "d:\\ファイリング\\"}, {"txtFolder_1", "d:\\スキャン\\"}},
         {{"txtFolder_0", "e:\\新\\"}, {"txtFolder_1", "e:\\元\\"}}, "cmdProcess_2",
         "[F-1]\nFolder=e:\\新\\\nFolder2=e:\\元\\\n",
         [](const BarSettings& s) { return s.FilingFolder == QStringLiteral("e:\\新\\") && s.FilingSourceFolder == QStringLiteral("e:\\元\\"); }},
        {"F-1b", {0}, {{"lblFolder_0", "ファイリング先のフォルダ"}}, {{"txtFolder_1", "d:\\スキャン\\"}},
         {{"txtFolder_1", "e:\\b\\"}}, "cmdProcess_2", "[F-1]\nFolder=d:\\ファイリング\\\nFolder2=e:\\b\\\n",
         [](const BarSettings& s) { return s.FilingSourceFolder == QStringLiteral("e:\\b\\"); }},
        {"F-2c", {3}, {{"lblFile_1", "アプリケーション"}}, {{"txtFile_1", "c:\\Prog\\P3.exe"}, {"chkIDAdd", "1"}},
         {{"txtFile_1", "c:\\New\\N.exe"}, {"chkIDAdd", ""}}, "cmdProcess_7", "[F-2]\nFile3=c:\\New\\N.exe\nFileFlg3=0\n",
         [](const BarSettings& s) { return s.UserProgram[3] == QStringLiteral("c:\\New\\N.exe") && s.UserProgramPassChart[3] == 0; }},
        {"F-3j", {3}, {{"lblFile_1", "ファイル"}}, {{"txtFile_1", "c:\\Docs\\F10.xls"}}, {{"txtFile_1", "c:\\Docs\\X.pdf"}},
         "cmdProcess_7", "[F-3]\nFile10=c:\\Docs\\X.pdf\n",
         [](const BarSettings& s) { return s.UserFile[10] == QStringLiteral("c:\\Docs\\X.pdf") && s.UserFile[1] == QStringLiteral("c:\\Docs\\F1.xls"); }},
        {"F-1-7", {4}, {}, {{"chkMaximize", "1"}}, {{"chkMaximize", ""}}, nullptr, "[F-1-7]\nMaximize=0\n",
         [](const BarSettings& s) { return s.ExamGuideMaximize == 0; }},
        {"F-1-30", {5}, {{"lblFile_2", "処方せんの薬コード"}},
         {{"txtMCode_0", "101"}, {"txtMCode_4", "105"}}, {{"txtMCode_1", "7"}, {"txtMCode_4", ""}}, "cmdProcess_8",
         "[F-1-30]\nMCode1=101\nMCode2=7\nMCode3=103\nMCode4=104\nMCode5=\n",
         [](const BarSettings& s) { return s.DrugCode[2] == QStringLiteral("7") && s.DrugCode[5].isEmpty(); }},
        {"F-1-31", {7}, {{"lblFolder_2", "住所録の出力先フォルダ"}}, {{"txtFolder_2", "d:\\住所録\\"}},
         {{"txtFolder_2", "f:\\out\\"}}, "cmdProcess_10", "[F-1-31]\nFolder=f:\\out\\\n",
         [](const BarSettings& s) { return s.AddressListFolder == QStringLiteral("f:\\out\\"); }},
        {"F-4", {6}, {}, {{"chkSingleCore", "0"}}, {{"chkSingleCore", ""}}, nullptr, "[F-4]\nSingleCore=1\n",
         [](const BarSettings& s) { return s.OptimizeSingleCore == 1; }},
        {"S-2-3a", {1, 2}, {{"lblFile_0", "ダイナミクスのクライアントファイル"}}, {{"txtFile_0", "c:\\Dynamics\\DYNA_cnt.mdb"}},
         {}, nullptr, "", [](const BarSettings&) { return true; }},
        {"S-2-5a", {1}, {{"lblFile_0", "ダイナミクスのクライアントファイル"}}, {{"txtFile_0", "c:\\Dynamics\\DYNA_cnt.mdb"}},
         {}, nullptr, "", [](const BarSettings&) { return true; }},
        {"S-0-211", {8}, {}, {{"chkNonClose", "0"}}, {{"chkNonClose", ""}}, nullptr, "[S-0-210]\nNonClose=1\n",
         [](const BarSettings& s) { return s.EcgNonClose == 1; }},
        {"S-0-208", {3}, {{"lblFile_1", "反映後に起動するプログラム"}}, {{"txtFile_1", "c:\\After\\After.exe"}, {"chkIDAdd", "0"}},
         {{"txtFile_1", "c:\\After\\Next.exe"}}, "cmdProcess_7", "[S-0-208]\nFile=c:\\After\\Next.exe\n",
         [](const BarSettings& s) { return s.AfterReflectProgram == QStringLiteral("c:\\After\\Next.exe"); }},
        {"Dyna", {}, {}, {}, {}, nullptr, "", [](const BarSettings&) { return true; }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The first row uses the fixture's own SetUp. Every later row tears down and sets up
        // again, so no earlier Lumora.ini or gSetting change leaks into the next key.
        if (&c != &cases.front()) {   // a fresh tree and fresh settings for each key
            TearDown();
            SetUp();
        }
        auto w = Open(QString::fromUtf8(c.key), QStringLiteral("キャプション"));
        EXPECT_EQ(Control<QLabel>(*w, QStringLiteral("lblSystemName"))->text(), QStringLiteral("キャプション"));
        const QFrame* top = Control<QFrame>(*w, QStringLiteral("picGroup_0"));
        // All nine panels are checked: each must be visible exactly when its index is listed for
        // the key.
        for (int p = 0; p < 9; ++p) {
            const QFrame* panel = Control<QFrame>(*w, QStringLiteral("picGroup_%1").arg(p));
            const bool shown = std::find(c.panels.begin(), c.panels.end(), p) != c.panels.end();
            EXPECT_EQ(panel->isVisible(), shown) << "panel " << p;
            // Every panel shown moves up to the first panel's place, except the reset below.
            if (shown && p != 2) {
                // For example, F-1-31 shows only panel 7, which must sit at picGroup_0's height.
                EXPECT_EQ(panel->y(), top->y()) << "panel " << p;
            }
            // Panels 7 and 8 must also take the first panel's left edge, not only its height.
            if (shown && (p == 7 || p == 8)) {
                EXPECT_EQ(panel->x(), top->x()) << "panel " << p;
            }
        }
        // S-2-3a lists panels 1 and 2, and panel 2 must be stacked below panel 1's bottom rather
        // than at the top.
        if (std::find(c.panels.begin(), c.panels.end(), 2) != c.panels.end()) {
            EXPECT_GT(Control<QFrame>(*w, QStringLiteral("picGroup_2"))->y(), Control<QFrame>(*w, QStringLiteral("picGroup_1"))->geometry().bottom());
        }
        for (const auto& [label, caption] : c.captions)
            EXPECT_EQ(Control<QLabel>(*w, QString::fromUtf8(label))->text(), QString::fromUtf8(caption)) << label;
        for (const auto& [box, text] : c.shown) {
            if (auto* check = w->findChild<QCheckBox*>(QString::fromUtf8(box))) {
                EXPECT_EQ(check->isChecked(), QByteArray(text) == "1") << box;
                // chkIDAdd is visible only for keys starting with F-2. S-0-208 shows panel 3 with
                // the box hidden, while F-2c shows it.
                EXPECT_EQ(check->isVisible(), QByteArray(box) != "chkIDAdd" || QByteArray(c.key).startsWith("F-2")) << box;
            } else {
                EXPECT_EQ(Control<QLineEdit>(*w, QString::fromUtf8(box))->text(), QString::fromUtf8(text)) << box;
            }
        }
        for (const auto& [box, text] : c.typed) {
            if (auto* check = w->findChild<QCheckBox*>(QString::fromUtf8(box)))
                check->click();
            else
                Control<QLineEdit>(*w, QString::fromUtf8(box))->setText(QString::fromUtf8(text));
        }
        // The expected message is announced first, so the responder answers OK when the save
        // raises it.
        if (c.saveButton) {
            dialogs->expectMessage(plat::vbOK, QStringLiteral("設定を保存しました。"));
            Click(*w, QString::fromUtf8(c.saveButton));
            EXPECT_EQ(dialogs->lastMessage(), QStringLiteral("設定を保存しました。"));
            EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
            EXPECT_FALSE(w->isVisible());   // a save closes the dialog
        }
        QString expected = QString::fromUtf8(c.written);
        // The file is compared with Windows line ends. For example, "[F-4]\nSingleCore=1\n"
        // becomes "[F-4]\r\nSingleCore=1\r\n".
        expected.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        EXPECT_EQ(LumoraIni(), expected);
        EXPECT_TRUE(c.field(gBar().gSetting));
        dialogs->verifyDone();
        // The window is destroyed before the next row's TearDown runs.
        w.reset();
    }
}

// For S-2-14a the path box and buttons 3 and 4 are disabled. Even calling Rtn_ExecuteToolCommand
// directly with 3, 4, 11 or -1 raises no dialog and leaves the window open.
TEST_F(SetSystemTest, ClientDatabasePanelOnlyShowsThePath) {
    auto w = Open(QStringLiteral("S-2-14a"));
    EXPECT_FALSE(Control<QLineEdit>(*w, QStringLiteral("txtFile_0"))->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*w, QStringLiteral("cmdProcess_3"))->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*w, QStringLiteral("cmdProcess_4"))->isEnabled());
    w->Rtn_ExecuteToolCommand(3);
    w->Rtn_ExecuteToolCommand(4);
    w->Rtn_ExecuteToolCommand(11);
    w->Rtn_ExecuteToolCommand(-1);
    EXPECT_EQ(dialogs->count(), 0);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(SetSystemTest, DrugCodesAreDigitsOnly) {
    struct Case { const char* text; bool ok; };
    // Up to 15 digits are accepted, full-width digits included, and the empty text is accepted.
    // Letters, signs, spaces, commas, points and exponents are refused.
    for (const Case& c : std::initializer_list<Case>{{"", true}, {"0", true}, {"12345", true}, {"123456", true},
                                                    {"620008401", true}, {"123456789012345", true},
                                                    {"1234567890123456", false}, {"12a", false},
                                                    {"1,000", false}, {"1e3", false}, {"-1", false}, {" 1", false},
                                                    {"1.5", false}, {"１２", true}})
        EXPECT_EQ(setsystem::Rtn_IsDrugCode(QString::fromUtf8(c.text)), c.ok) << c.text;

    // Only the fourth box, "12a", is bad. The save must refuse with an exclamation, focus that
    // box, write no file, and leave gSetting as it was, so DrugCode[1] stays "101".
    auto w = Open(QStringLiteral("F-1-30"));
    const char* texts[5] = {"123", "", "45", "12a", ""};
    for (int i = 0; i < 5; ++i) Control<QLineEdit>(*w, QStringLiteral("txtMCode_%1").arg(i))->setText(QString::fromUtf8(texts[i]));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("薬コードが不正です。数値を入力して下さい。"));
    Click(*w, QStringLiteral("cmdProcess_8"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_EQ(w->focusWidget(), Control<QLineEdit>(*w, QStringLiteral("txtMCode_3")));
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
    EXPECT_EQ(gBar().gSetting.DrugCode[1], QStringLiteral("101"));
    EXPECT_TRUE(w->isVisible());

    // With the bad box cleared the save succeeds. Each empty box is written as an empty value, for
    // example MCode2= and MCode4=.
    Control<QLineEdit>(*w, QStringLiteral("txtMCode_3"))->clear();
    // The demo's own code, longer than five digits, is saved as typed.
    Control<QLineEdit>(*w, QStringLiteral("txtMCode_0"))->setText(QStringLiteral("620008401"));
    EXPECT_EQ(Control<QLineEdit>(*w, QStringLiteral("txtMCode_0"))->text(), QStringLiteral("620008401"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("設定を保存しました。"));
    Click(*w, QStringLiteral("cmdProcess_8"));
    EXPECT_EQ(LumoraIni(), QStringLiteral("[F-1-30]\r\nMCode1=620008401\r\nMCode2=\r\nMCode3=45\r\nMCode4=\r\nMCode5=\r\n"));
    EXPECT_EQ(gBar().gSetting.DrugCode[3], QStringLiteral("45"));
    EXPECT_TRUE(gBar().gSetting.DrugCode[4].isEmpty());
}

// Each box shows a code of the longest length whole, beside the others and clear of 設定; a
// longer code is kept as typed and refused with the number of digits a code may have.
TEST_F(SetSystemTest, DrugCodeBoxesShowTheLongestCodeAndALongerOneIsRefusedByItsLength) {
    auto w = Open(QStringLiteral("F-1-30"));
    const QRect save = Control<QPushButton>(*w, QStringLiteral("cmdProcess_8"))->geometry();
    // Holds the save button and every box already checked, so each new box is tested against all
    // of them for overlap.
    QList<QRect> taken{save};
    for (int i = 0; i < 5; ++i) {
        QLineEdit* box = Control<QLineEdit>(*w, QStringLiteral("txtMCode_%1").arg(i));
        // The box must be at least as wide as DigitBoxWidth gives for kDrugCodeMaxLength digits,
        // and the 15-digit text must then fit in it whole.
        EXPECT_GE(box->width(), plat::DigitBoxWidth(box, setsystem::kDrugCodeMaxLength)) << i;
        box->setText(QStringLiteral("123456789012345"));
        EXPECT_TRUE(test_support::ShowsTextWhole(box)) << i;
        for (const QRect& r : taken) EXPECT_FALSE(r.intersects(box->geometry())) << i;
        EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry())) << i;
        taken << box->geometry();
        box->clear();
    }
    QLineEdit* first = Control<QLineEdit>(*w, QStringLiteral("txtMCode_0"));
    // Sixteen digits are kept in the box as typed. Only the save refuses them, naming the 15-digit
    // limit and focusing the box.
    first->setText(QStringLiteral("1234567890123456"));
    EXPECT_EQ(first->text(), QStringLiteral("1234567890123456"));   // no digit dropped silently
    dialogs->expectMessage(plat::vbOK, QStringLiteral("薬コードが長すぎます。15桁以内の数値を入力して下さい。"));
    Click(*w, QStringLiteral("cmdProcess_8"));
    EXPECT_EQ(w->focusWidget(), first);
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
    // A 16-character text that also holds a letter is reported as NotNumber, so the check for
    // digits comes before the check for length.
    EXPECT_EQ(setsystem::Rtn_DrugCodeFault(QStringLiteral("12a4567890123456")), setsystem::DrugCodeFault::NotNumber);
}

// The demo's own code, stored before, is shown whole and saved again as it stands.
TEST_F(SetSystemTest, LongStoredDrugCodeIsShownWholeAndSaved) {
    // A nine-digit code stored before opening must reach the box unchanged and be written back
    // unchanged on save.
    gBar().gSetting.DrugCode[1] = QStringLiteral("620008401");
    auto w = Open(QStringLiteral("F-1-30"));
    EXPECT_EQ(Control<QLineEdit>(*w, QStringLiteral("txtMCode_0"))->text(), QStringLiteral("620008401"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("設定を保存しました。"));
    Click(*w, QStringLiteral("cmdProcess_8"));
    EXPECT_TRUE(LumoraIni().contains(QStringLiteral("MCode1=620008401\r\n")));
}

// The destination folder is checked before the source folder. Each empty one gets its own
// exclamation and takes the focus, and nothing is written.
TEST_F(SetSystemTest, FilingFoldersMustBothBeGiven) {
    auto w = Open(QStringLiteral("F-1"));
    QLineEdit* to = Control<QLineEdit>(*w, QStringLiteral("txtFolder_0"));
    QLineEdit* from = Control<QLineEdit>(*w, QStringLiteral("txtFolder_1"));
    to->clear();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイリング先のフォルダを指定して下さい。"));
    Click(*w, QStringLiteral("cmdProcess_2"));
    EXPECT_EQ(w->focusWidget(), to);
    to->setText(QStringLiteral("x:\\"));
    from->clear();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイリング元のフォルダを指定して下さい。"));
    Click(*w, QStringLiteral("cmdProcess_2"));
    EXPECT_EQ(w->focusWidget(), from);
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
}

TEST_F(SetSystemTest, FolderBoxesEndInABackslash) {
    auto w = Open(QStringLiteral("F-1"));
    // The window is made active so that setFocus takes effect and leaving a box runs its handling.
    QApplication::setActiveWindow(w.get());
    QLineEdit* to = Control<QLineEdit>(*w, QStringLiteral("txtFolder_0"));
    QLineEdit* from = Control<QLineEdit>(*w, QStringLiteral("txtFolder_1"));
    // Typed without the "\": it comes when the box is left.
    to->setFocus();
    to->setText(QStringLiteral("d:\\Typed"));
    // Moving the focus away from the box is what adds the trailing backslash.
    from->setFocus();
    EXPECT_EQ(to->text(), QStringLiteral("d:\\Typed\\"));
    // The picker: a drive root stays as it is, a folder gets its "\", a cancel changes nothing.
    dialogs->expectFolder(QStringLiteral("e:\\"));
    Click(*w, QStringLiteral("cmdProcess_0"));
    EXPECT_EQ(to->text(), QStringLiteral("e:\\"));
    EXPECT_EQ(w->focusWidget(), to);
    dialogs->expectFolder(QStringLiteral("e:\\Scan"));
    Click(*w, QStringLiteral("cmdProcess_1"));
    EXPECT_EQ(from->text(), QStringLiteral("e:\\Scan\\"));
    dialogs->expectFolder(QString());
    Click(*w, QStringLiteral("cmdProcess_1"));
    EXPECT_EQ(from->text(), QStringLiteral("e:\\Scan\\"));
    // Three picker requests were made, and every one carried the same title.
    EXPECT_EQ(dialogs->folders(), QStringList(3, QStringLiteral("フォルダを指定する")));
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
}

TEST_F(SetSystemTest, CheckBoxesWriteOnTheUsersClickOnly) {
    gBar().gSetting.EcgNonClose = 1;
    // S-0-215 shows the same check box as S-0-211 and writes to the same [S-0-210] section.
    // Opening alone writes nothing.
    auto w = Open(QStringLiteral("S-0-215"));
    EXPECT_TRUE(Control<QCheckBox>(*w, QStringLiteral("chkNonClose"))->isChecked());
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));
    // The click writes at once, with no save button and no message, and the dialog stays open.
    Click(*w, QStringLiteral("chkNonClose"));
    EXPECT_EQ(LumoraIni(), QStringLiteral("[S-0-210]\r\nNonClose=0\r\n"));
    EXPECT_EQ(gBar().gSetting.EcgNonClose, 0);
    EXPECT_TRUE(w->isVisible());
}

// An emptied program box is saved as an empty File1, and its FileFlg1 is written as 0.
TEST_F(SetSystemTest, EmptyProgramClearsTheSetting) {
    auto w = Open(QStringLiteral("F-2a"));
    Control<QLineEdit>(*w, QStringLiteral("txtFile_1"))->clear();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("設定を保存しました。"));
    Click(*w, QStringLiteral("cmdProcess_7"));
    EXPECT_EQ(LumoraIni(), QStringLiteral("[F-2]\r\nFile1=\r\nFileFlg1=0\r\n"));
    EXPECT_TRUE(gBar().gSetting.UserProgram[1].isEmpty());
}

TEST_F(SetSystemTest, BrowseStartsInTheFolderOfAnExistingFile) {
    // The program file must exist for the first picker to open in its folder.
    ASSERT_TRUE(env->writeBytes(QStringLiteral("c:\\Prog\\P1.exe"), QByteArray("x")));
    auto w = Open(QStringLiteral("F-2a"));
    QLineEdit* box = Control<QLineEdit>(*w, QStringLiteral("txtFile_1"));
    dialogs->expectFile(QString());
    Click(*w, QStringLiteral("cmdProcess_6"));
    EXPECT_EQ(box->text(), QStringLiteral("c:\\Prog\\P1.exe"));   // cancelled: as it was
    box->setText(QStringLiteral("c:\\Nowhere\\Gone.exe"));
    dialogs->expectFile(QStringLiteral("c:\\Prog\\Chosen.exe"));
    Click(*w, QStringLiteral("cmdProcess_6"));
    EXPECT_EQ(box->text(), QStringLiteral("c:\\Prog\\Chosen.exe"));
    EXPECT_EQ(w->focusWidget(), box);
    ASSERT_EQ(dialogs->files().size(), 2);
    const plat::FileRequest& first = dialogs->files().at(0);
    // The existing file gives its folder with a trailing backslash. A path that does not exist is
    // passed as the starting folder exactly as typed.
    EXPECT_EQ(first.initialDir, QStringLiteral("c:\\Prog\\"));
    EXPECT_EQ(first.title, QStringLiteral("ファイルを指定する"));
    // The filter is written as pipe-separated pairs of description and pattern.
    EXPECT_EQ(first.filter, QStringLiteral("実行形式ファイル (*.exe) |*.exe|すべてのファイル(*.*)|*.*|"));
    EXPECT_TRUE(first.fileName.isEmpty());
    EXPECT_FALSE(first.save);
    EXPECT_EQ(dialogs->files().at(1).initialDir, QStringLiteral("c:\\Nowhere\\Gone.exe"));
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("Lumora.ini"))));

    // Files of the F-3 family take any file.
    auto files = Open(QStringLiteral("F-3b"));
    dialogs->expectFile(QString());
    Click(*files, QStringLiteral("cmdProcess_6"));
    // The recorded requests accumulate, so the F-3b request is the third one.
    EXPECT_EQ(dialogs->files().at(2).filter, QStringLiteral("すべてのファイル(*.*)|*.*|"));
}

// The reset of a tool's window places ends the tool of this drive tree and rewrites its
// sections; a No leaves everything as it is.
TEST_F(SetSystemTest, ResetEndsTheToolAndWritesItsSections) {
    // The same tool is installed and started under this drive root and under a second, temporary
    // root. A reset must end only the copy from this tree.
    const QString exe = QStringLiteral("c:\\vek\\CardReader\\CardReader.exe");
    const QString ini = QStringLiteral("c:\\vek\\CardReader\\CardReader.ini");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("GenericTool"), exe));
    ASSERT_TRUE(env->writeCp932(ini, QStringLiteral("[frmSetup]\nWinLeft=300\n[Other]\nKey=1\n")));
    const long mine = plat::ShellExecute(exe);
    ASSERT_NE(mine, 0);
    long theirs = 0;
    QTemporaryDir other;
    {
        // The root is switched only to install and start the other copy, then restored so the rest
        // of the test works on this tree.
        const QString saved = plat::Root();
        plat::SetRoot(other.path());
        ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("GenericTool"), exe));
        theirs = plat::ShellExecute(exe);
        plat::SetRoot(saved);
    }
    ASSERT_NE(theirs, 0);
    // The reset is not tried until the tool's image is seen running.
    ASSERT_TRUE(WaitUntil([] { return plat::IsImageRunning(QStringLiteral("CardReader.exe")); }));

    auto w = Open(QStringLiteral("S-2-14a"));
    const QString question = QStringLiteral("画面の位置およびサイズを初期状態に戻します。よろしいですか。");
    dialogs->expectMessage(plat::vbNo, question);
    Click(*w, QStringLiteral("cmdProcess_5"));
    EXPECT_EQ(dialogs->messages().at(0).style, 324);
    EXPECT_EQ(dialogs->messages().at(0).text, question);
    // After a No, the tool keeps running and its ini file reads exactly as before.
    EXPECT_TRUE(plat::IsProcessRunning(mine));
    EXPECT_EQ(env->readCp932(ini), QStringLiteral("[frmSetup]\r\nWinLeft=300\r\n[Other]\r\nKey=1\r\n"));

    dialogs->expectMessage(plat::vbYes, question);
    Click(*w, QStringLiteral("cmdProcess_5"));
    // After a Yes, this tree's copy ends within five seconds while the other tree's copy keeps
    // running.
    EXPECT_EQ(plat::WaitForProcess(mine, 5000), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(plat::IsProcessRunning(theirs));
    // The frmSetup place keys become None and WindowState=0 is added, [Other] is left as it was,
    // and a [frmMain] section is appended.
    EXPECT_EQ(env->readCp932(ini), QStringLiteral("[frmSetup]\r\nWinLeft=None\r\nWindowState=0\r\nWinTop=None\r\nWinWidth=None\r\nWinHeight=None\r\n"
                                                  "[Other]\r\nKey=1\r\n"
                                                  "[frmMain]\r\nWindowState=0\r\nWinLeft=None\r\nWinTop=None\r\nWinWidth=None\r\nWinHeight=None\r\n"));
    // The two counted messages are the No question and the Yes question.
    EXPECT_EQ(dialogs->count(), 2);   // no message afterwards
    EXPECT_TRUE(w->isVisible());
    // The other tree's copy is ended here, and both handles are closed.
    EXPECT_TRUE(plat::TerminateProcess(theirs));
    plat::WaitForProcess(theirs, 5000);
    for (long h : {mine, theirs}) plat::CloseHandle(h);
}

// A tool folder without its program: nothing to end, the sections are written all the same; a
// missing folder takes nothing and says nothing.
TEST_F(SetSystemTest, ResetOfAMissingToolOnlyWritesItsSettingsFile) {
    // The folder exists but holds no program. The reset still writes a new ini that starts with
    // [frmIssue] and also contains [frmEnv].
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\ConsultationCard")));
    auto w = Open(QStringLiteral("S-2-3b"));
    dialogs->expectMessage(plat::vbYes);
    Click(*w, QStringLiteral("cmdProcess_5"));
    const QString ini = QStringLiteral("c:\\vek\\ConsultationCard\\ConsultationCard.ini");
    const QString text = env->readCp932(ini);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[frmIssue]\r\nWindowState=0\r\n"))) << text.toStdString();
    EXPECT_GT(text.indexOf(QStringLiteral("[frmEnv]")), 0);

    // Once the folder is gone, the question is still asked, but nothing else is said and the
    // folder is not made again.
    ASSERT_TRUE(plat::DeleteFolder(QStringLiteral("c:\\vek\\ConsultationCard")));
    dialogs->expectMessage(plat::vbYes);
    Click(*w, QStringLiteral("cmdProcess_5"));
    EXPECT_EQ(dialogs->count(), 2);
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\vek\\ConsultationCard")));
}

TEST_F(SetSystemTest, PlaceIsRestoredAndSaved) {
    // The "@" in the window-file name is filled with the computer name, which gives
    // RVWindow_PC1.ini in the bar's folder.
    common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
    common::g().gComputerName = QStringLiteral("PC1");
    auto w = Open(QStringLiteral("Dyna"));
    // Closing through cmdClose is what writes WindowState and the place keys under the
    // frmSetSystem section.
    Click(*w, QStringLiteral("cmdClose"));
    EXPECT_FALSE(w->isVisible());
    const QString file = BarPath(QStringLiteral("RVWindow_PC1.ini"));
    EXPECT_EQ(plat::GetProfileString(file, QStringLiteral("frmSetSystem"), QStringLiteral("WindowState")), QStringLiteral("0"));
    EXPECT_FALSE(plat::GetProfileString(file, QStringLiteral("frmSetSystem"), QStringLiteral("WinLeft")).isEmpty());
}

} // namespace
