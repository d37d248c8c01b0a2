/*
 * Shows and saves the system settings of the tool picked on the bar, gBar().gCurrentTool. Table
 * states, for each group of tool keys, which of nine panels appear, which captions the labels
 * take, and which controls bind to which section, key and BarSettings field. Rtn_ToolLayoutOf
 * turns one key into a ToolLayout of Bindings that point into gSetting. On first show,
 * Rtn_LayoutByToolKey moves and reveals the panels and fills their controls; after that, check
 * boxes write on each click, while each 設定 button writes the bindings carrying its command number,
 * reports and closes. Errors from layout and commands go to Rtn_ErrorRollbackEnd.
 */
#include "bar/settings/frmSetSystem.h"

#include "bar/settings/FormKit.h"
#include "bar/settings/basSetting.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include <QFocusEvent>
#include <vector>

using formkit::Indexed;
using formkit::Make;
using formkit::Place;

namespace setsystem {
namespace {

// Names the BarSettings member a control is bound to; Bind turns it into a pointer.
enum class Field {
    FilingFolder, FilingSourceFolder, UserProgram, UserProgramPassChart, UserFile, ExamGuideMaximize, DrugCode,
    AddressListFolder, OptimizeSingleCore, ClientDB, EcgNonClose, AfterReflectProgram
};

constexpr int kFamily = -1;   // the number of the key itself (F-2a = 1 …)

// One control's binding. The key written is key followed by the number when that number is
// positive, so {"File", kFamily} for F-2c becomes File3, and MCode with 4 becomes MCode4.
struct FieldSpec {
    const char* control;
    const char* section;   // "" when only shown
    const char* key;
    int number;            // 0 none, kFamily, or a fixed number
    Field field;
    short command;         // saving command; -1 a click
};

struct CaptionSpec {
    const char* label;
    const char* caption;
};

// One row of Table: the keys sharing a layout, the panel indices to show, label captions by object
// name, whether chkIDAdd shows, the bindings, and the tool's ini sections that ResetToolWindows
// clears.
struct KeyRow {
    const char* keys;      // blank-separated tool keys
    std::vector<int> panels;
    std::vector<CaptionSpec> captions;
    bool idAdd;
    std::vector<FieldSpec> fields;
    std::vector<const char*> resetSections;
};

const char* const kClientCaption = "ダイナミクスのクライアントファイル";

// The keys the dialog serves; any other key shows only its caption and 閉じる.
const std::vector<KeyRow>& Table() {
    // The client-database rows bind txtFile_0 with no section, so the database is shown here but
    // never written from this dialog. The S-2 rows differ only in the window sections a reset
    // clears.
    static const std::vector<KeyRow> rows = {
        {"F-1 F-1b", {0},
         {{"lblFolder_0", "ファイリング先のフォルダ"}, {"lblFolder_1", "ファイリング元のフォルダ"}}, false,
         {{"txtFolder_0", "F-1", "Folder", 0, Field::FilingFolder, 2},
          {"txtFolder_1", "F-1", "Folder2", 0, Field::FilingSourceFolder, 2}}, {}},
        {"F-2a F-2b F-2c F-2d F-2e F-2f F-2g F-2h F-2i", {3}, {{"lblFile_1", "アプリケーション"}}, true,
         {{"txtFile_1", "F-2", "File", kFamily, Field::UserProgram, 7},
          {"chkIDAdd", "F-2", "FileFlg", kFamily, Field::UserProgramPassChart, 7}}, {}},
        {"F-3a F-3b F-3c F-3d F-3e F-3f F-3g F-3h F-3i F-3j", {3}, {{"lblFile_1", "ファイル"}}, false,
         {{"txtFile_1", "F-3", "File", kFamily, Field::UserFile, 7}}, {}},
        {"F-1-7", {4}, {}, false, {{"chkMaximize", "F-1-7", "Maximize", 0, Field::ExamGuideMaximize, -1}}, {}},
        {"F-1-30", {5}, {}, false,
         {{"txtMCode_0", "F-1-30", "MCode", 1, Field::DrugCode, 8},
          {"txtMCode_1", "F-1-30", "MCode", 2, Field::DrugCode, 8},
          {"txtMCode_2", "F-1-30", "MCode", 3, Field::DrugCode, 8},
          {"txtMCode_3", "F-1-30", "MCode", 4, Field::DrugCode, 8},
          {"txtMCode_4", "F-1-30", "MCode", 5, Field::DrugCode, 8}}, {}},
        {"F-1-31", {7}, {{"lblFolder_2", "住所録の出力先フォルダ"}}, false,
         {{"txtFolder_2", "F-1-31", "Folder", 0, Field::AddressListFolder, 10}}, {}},
        {"F-4", {6}, {}, false, {{"chkSingleCore", "F-4", "SingleCore", 0, Field::OptimizeSingleCore, -1}}, {}},
        {"S-2-3a S-2-3b", {1, 2}, {{"lblFile_0", kClientCaption}}, false,
         {{"txtFile_0", "", "", 0, Field::ClientDB, -1}}, {"frmIssue", "frmEnv"}},
        {"S-2-14a", {1, 2}, {{"lblFile_0", kClientCaption}}, false,
         {{"txtFile_0", "", "", 0, Field::ClientDB, -1}}, {"frmMain", "frmSetup"}},
        // The card gallery keeps its main window in the section "frmMain".
        {"S-2-14b", {1, 2}, {{"lblFile_0", kClientCaption}}, false,
         {{"txtFile_0", "", "", 0, Field::ClientDB, -1}}, {"frmMain"}},
        {"S-2-5a S-2-5c S-2-7 S-2-8 S-2-12", {1}, {{"lblFile_0", kClientCaption}}, false,
         {{"txtFile_0", "", "", 0, Field::ClientDB, -1}}, {}},
        {"S-0-210 S-0-211 S-0-215", {8}, {}, false, {{"chkNonClose", "S-0-210", "NonClose", 0, Field::EcgNonClose, -1}}, {}},
        {"S-0-208", {3}, {{"lblFile_1", "反映後に起動するプログラム"}}, false,
         {{"txtFile_1", "S-0-208", "File", 0, Field::AfterReflectProgram, 7}}, {}},
    };
    return rows;
}

// Array members are indexed by the key's number as it stands, so F-2c (number 3) binds
// UserProgram[3] and txtMCode_0 (number 1) binds DrugCode[1]; fields that are not arrays ignore n.
void Bind(Binding& b, Field f, int n, BarSettings& s) {
    const auto at = [n](auto& array) { return &array[static_cast<size_t>(n)]; };
    switch (f) {
    case Field::FilingFolder: b.text = &s.FilingFolder; break;
    case Field::FilingSourceFolder: b.text = &s.FilingSourceFolder; break;
    case Field::UserProgram: b.text = at(s.UserProgram); break;
    case Field::UserProgramPassChart: b.number = at(s.UserProgramPassChart); break;
    case Field::UserFile: b.text = at(s.UserFile); break;
    case Field::ExamGuideMaximize: b.number = &s.ExamGuideMaximize; break;
    case Field::DrugCode: b.text = at(s.DrugCode); break;
    case Field::AddressListFolder: b.text = &s.AddressListFolder; break;
    case Field::OptimizeSingleCore: b.number = &s.OptimizeSingleCore; break;
    case Field::ClientDB: b.text = &s.ClientDB; break;
    case Field::EcgNonClose: b.number = &s.EcgNonClose; break;
    case Field::AfterReflectProgram: b.text = &s.AfterReflectProgram; break;
    }
}

// True only for four-character keys made of the prefix and one letter from 'a' to last: "F-2c"
// passes, while "F-2" and, with last 'i', "F-2j" do not.
bool IsFamily(const QString& key, const char* prefix, QChar last) {
    return key.size() == 4 && key.startsWith(QLatin1String(prefix)) && key[3] >= QLatin1Char('a') && key[3] <= last;
}

} // namespace

// Picks the file filter for 参照 on panel 3: 1 offers executables, 2 all files, and 0 means no
// dialog opens.
short Rtn_FileKindOf(const QString& key) {
    if (key == QLatin1String("S-0-208") || IsFamily(key, "F-2", QLatin1Char('i'))) return 1;
    if (IsFamily(key, "F-3", QLatin1Char('j'))) return 2;
    return 0;
}

// The last letter, a to j, gives 1 to 10: "F-3j" gives 10, "F-4" gives 0, and an empty key gives
// 0. Only the last character is read, so any key ending in such a letter gets a number.
int Rtn_FamilyNumber(const QString& key) {
    if (key.isEmpty()) return 0;
    const QChar c = key.back();
    return (c >= QLatin1Char('a') && c <= QLatin1Char('j')) ? c.unicode() - 'a' + 1 : 0;
}

DrugCodeFault Rtn_DrugCodeFault(const QString& text) {
    // The clinic's codes are as long as its drug master makes them (620008401).
    for (QChar c : plat::NarrowTyped(text))
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return DrugCodeFault::NotNumber;
    return text.size() > kDrugCodeMaxLength ? DrugCodeFault::TooLong : DrugCodeFault::None;
}

bool Rtn_IsDrugCode(const QString& text) { return Rtn_DrugCodeFault(text) == DrugCodeFault::None; }

QString Rtn_DrugCodeMessage(DrugCodeFault fault) {
    if (fault == DrugCodeFault::TooLong)
        return QStringLiteral("薬コードが長すぎます。%1桁以内の数値を入力して下さい。").arg(kDrugCodeMaxLength);
    return QStringLiteral("薬コードが不正です。数値を入力して下さい。");
}

// Only the first row that lists the key is used. An unknown key returns known as false with no
// panels or bindings, so the dialog shows only the caption and 閉じる.
ToolLayout Rtn_ToolLayoutOf(const QString& key, BarSettings& s) {
    ToolLayout out;
    for (const KeyRow& row : Table()) {
        if (!QString::fromUtf8(row.keys).split(QLatin1Char(' ')).contains(key)) continue;
        out.known = true;
        out.panels = QList<int>(row.panels.begin(), row.panels.end());
        for (const CaptionSpec& c : row.captions) out.captions.append({QString::fromUtf8(c.label), QString::fromUtf8(c.caption)});
        out.idAdd = row.idAdd;
        const int n = Rtn_FamilyNumber(key);
        for (const FieldSpec& f : row.fields) {
            Binding b;
            b.control = QString::fromUtf8(f.control);
            b.section = QString::fromUtf8(f.section);
            // kFamily takes the key's letter number; 0 leaves the key bare.
            const int number = f.number == kFamily ? n : f.number;
            b.key = QString::fromUtf8(f.key) + (number > 0 ? QString::number(number) : QString());
            b.command = f.command;
            Bind(b, f.field, number, s);
            out.bindings.append(b);
        }
        for (const char* section : row.resetSections) out.resetSections << QString::fromUtf8(section);
        break;
    }
    return out;
}

} // namespace setsystem

using setsystem::Binding;

void ShowSetSystemModal(QWidget* owner) {
    frmSetSystem w(owner);
    w.exec();
}

frmSetSystem::frmSetSystem(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSetSystem"));
    setWindowTitle(QStringLiteral(" システム設定"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(plat::TwipsToPixels(9495), plat::TwipsToPixels(7965));
    BuildControls();
}

void frmSetSystem::BuildControls() {
    const int panelWidth = width() - 20;
    const int browseX = 436, saveX = 520, boxWidth = 420;

    lblSystemName = Make<QLabel>(this, QStringLiteral("lblSystemName"));
    QFont f = lblSystemName->font();
    f.setPointSize(12);
    f.setBold(true);
    lblSystemName->setFont(f);
    QPalette blue = lblSystemName->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblSystemName->setPalette(blue);
    Place(lblSystemName, 14, 10, panelWidth, 28);

    // Designed places; Load moves the panels it shows (but 0 and 2) up to the place of panel 0.
    const int designed[9][3] = {{10, 46, 122}, {10, 200, 112}, {10, 176, 44},  {10, 240, 96}, {10, 300, 36},
                                {10, 340, 96}, {10, 380, 36},  {24, 400, 64}, {24, 440, 36}};
    // Every panel starts hidden; only those of the tool's row are shown later.
    for (int i = 0; i < 9; ++i) {
        picGroup[i] = formkit::Panel(this, Indexed("picGroup", i), designed[i][0], designed[i][1], panelWidth, designed[i][2]);
        picGroup[i]->setVisible(false);
    }
    auto button = [this](QWidget* parent, int index, const QString& caption, int x, int y) {
        cmdProcess[index] = Make<QPushButton>(parent, Indexed("cmdProcess", index), caption);
        Place(cmdProcess[index], x, y, 76, 28);
        cmdProcess[index]->setAutoDefault(false);
    };
    auto folderRow = [&](QWidget* parent, int index, int y) {
        lblFolder[index] = Make<QLabel>(parent, Indexed("lblFolder", index));
        Place(lblFolder[index], 8, y, boxWidth, 20);
        txtFolder[index] = formkit::PlainBox(parent, Indexed("txtFolder", index));
        Place(txtFolder[index], 8, y + 22, boxWidth, 26);
        // Lets eventFilter add the trailing backslash when the box loses focus.
        txtFolder[index]->installEventFilter(this);
    };

    // 0: two folders.
    folderRow(picGroup[0], 0, 4);
    button(picGroup[0], 0, QStringLiteral("参照"), browseX, 25);
    folderRow(picGroup[0], 1, 62);
    button(picGroup[0], 1, QStringLiteral("参照"), browseX, 83);
    button(picGroup[0], 2, QStringLiteral("設定"), saveX, 83);

    // 1: the client database, shown only.
    lblFile[0] = Make<QLabel>(picGroup[1], Indexed("lblFile", 0));
    Place(lblFile[0], 8, 4, boxWidth, 20);
    txtFile[0] = formkit::PlainBox(picGroup[1], Indexed("txtFile", 0));
    Place(txtFile[0], 8, 26, boxWidth, 26);
    txtFile[0]->setEnabled(false);
    button(picGroup[1], 3, QStringLiteral("参照"), browseX, 25);
    button(picGroup[1], 4, QStringLiteral("設定"), saveX, 25);
    // Buttons 3 and 4 stay disabled, and Rtn_ExecuteToolCommand ignores them too; lblDynamics
    // sends the user to 環境設定 instead.
    cmdProcess[3]->setEnabled(false);
    cmdProcess[4]->setEnabled(false);
    lblDynamics = Make<QLabel>(picGroup[1], QStringLiteral("lblDynamics"),
                               QStringLiteral("ダイナミクスのクライアントファイルを設定する場合は環境設定画面から行って下さい"));
    QPalette red = lblDynamics->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblDynamics->setPalette(red);
    lblDynamics->setWordWrap(true);
    Place(lblDynamics, 8, 62, panelWidth - 16, 44);

    // 2: reset of the tool's window places.
    lblThing = Make<QLabel>(picGroup[2], Indexed("lblThing", 0), QStringLiteral("画面位置、サイズの初期化"));
    Place(lblThing, 8, 12);
    // Made without the button helper because it is wider, at 90 pixels.
    cmdProcess[5] = Make<QPushButton>(picGroup[2], Indexed("cmdProcess", 5), QStringLiteral("初期化"));
    Place(cmdProcess[5], 240, 7, 90, 28);
    cmdProcess[5]->setAutoDefault(false);

    // 3: one program or file.
    lblFile[1] = Make<QLabel>(picGroup[3], Indexed("lblFile", 1));
    Place(lblFile[1], 8, 4, boxWidth, 20);
    txtFile[1] = formkit::PlainBox(picGroup[3], Indexed("txtFile", 1));
    Place(txtFile[1], 8, 26, boxWidth, 26);
    button(picGroup[3], 6, QStringLiteral("参照"), browseX, 25);
    button(picGroup[3], 7, QStringLiteral("設定"), saveX, 25);
    chkIDAdd = Make<QCheckBox>(picGroup[3], QStringLiteral("chkIDAdd"), QStringLiteral("枝番なしのカルテ番号を付与する"));
    Place(chkIDAdd, 8, 62);
    chkIDAdd->setVisible(false);

    // 4: the examination-guide sheet.
    chkMaximize = Make<QCheckBox>(picGroup[4], QStringLiteral("chkMaximize"), QStringLiteral("Excelを最大化で表示する"));
    Place(chkMaximize, 8, 8);

    // 5: five drug codes.
    lblFile[2] = Make<QLabel>(picGroup[5], Indexed("lblFile", 2), QStringLiteral("処方せんの薬コード"));
    Place(lblFile[2], 8, 4, boxWidth, 20);
    // Each box shows the longest code whole; three boxes a row. A longer code can be typed, and
    // 設定 says how many digits a code may have.
    for (int i = 0; i < 5; ++i) {
        txtMCode[i] = formkit::PlainBox(picGroup[5], Indexed("txtMCode", i));
        txtMCode[i]->setAlignment(Qt::AlignCenter);
        plat::ReadAsNarrow(txtMCode[i]);
        const int w = plat::DigitBoxWidth(txtMCode[i], setsystem::kDrugCodeMaxLength);
        // Three boxes to a row: box 4 goes to column 1 of the second row, at x 8+(w+8) and y 58.
        Place(txtMCode[i], 8 + (w + 8) * (i % 3), 26 + 32 * (i / 3), w, 26);
    }
    button(picGroup[5], 8, QStringLiteral("設定"), saveX, 25);

    // 6: the optimisation of the Dynamics database.
    chkSingleCore = Make<QCheckBox>(picGroup[6], QStringLiteral("chkSingleCore"), QStringLiteral("サーバーダイナミクスをシングルコアで起動する"));
    Place(chkSingleCore, 8, 8);

    // 7: one folder.
    folderRow(picGroup[7], 2, 4);
    button(picGroup[7], 9, QStringLiteral("参照"), browseX, 25);
    button(picGroup[7], 10, QStringLiteral("設定"), saveX, 25);

    // 8: the electrocardiograph viewers.
    chkNonClose = Make<QCheckBox>(picGroup[8], QStringLiteral("chkNonClose"), QStringLiteral("前回開いた画面を終了しない"));
    Place(chkNonClose, 8, 8);

    cmdClose = Make<QPushButton>(this, QStringLiteral("cmdClose"), QStringLiteral("閉じる"));
    Place(cmdClose, width() - 118, height() - 44, 100, 30);
    cmdClose->setAutoDefault(false);

    // Each button passes its own index, from 0 to 10, to Rtn_ExecuteToolCommand.
    for (short i = 0; i < 11; ++i)
        connect(cmdProcess[i], &QPushButton::clicked, this, [this, i] { Rtn_ExecuteToolCommand(i); });
    // A check box writes on the user's click only (chkIDAdd is saved by 設定).
    for (QCheckBox* c : {chkMaximize, chkSingleCore, chkNonClose})
        connect(c, &QCheckBox::clicked, this, [this, c] { CheckClicked(c); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

void frmSetSystem::showEvent(QShowEvent* e) {
    if (!mLoaded) {
        // The window's place is restored and the layout built on the first show only.
        mLoaded = true;
        Rtn_RestoreWindow(this);
        try {
            Rtn_LayoutByToolKey();
        } catch (const plat::Error& err) {
            Rtn_ErrorRollbackEnd(err);
        }
    }
    QDialog::showEvent(e);
}

void frmSetSystem::done(int r) {
    Rtn_SaveWindow(this);
    QDialog::done(r);
}

bool frmSetSystem::eventFilter(QObject* watched, QEvent* e) {
    // A folder typed without its trailing "\" gets it when the box is left.
    if (e->type() == QEvent::FocusOut) {
        // Only the three folder boxes install this filter. "C:\Data" becomes "C:\Data\", and an
        // empty box stays empty; the event then goes on to QDialog.
        for (QLineEdit* box : txtFolder) {
            if (watched != box) continue;
            const QString t = box->text();
            if (!t.isEmpty() && !t.endsWith(QLatin1Char('\\'))) box->setText(t + QLatin1Char('\\'));
        }
    }
    return QDialog::eventFilter(watched, e);
}

void frmSetSystem::Rtn_LayoutByToolKey() {
    BarState& b = gBar();
    // While this is set, CheckClicked returns at once, so filling the controls writes nothing.
    mLoading = true;
    lblSystemName->setText(b.gCurrentTool.Caption);
    mLayout = setsystem::Rtn_ToolLayoutOf(b.gCurrentTool.Key, b.gSetting);
    const QPoint top = picGroup[0]->pos();
    for (int p : mLayout.panels) {
        // Shown panels other than 0 and 2 move up to panel 0's y, and panels 7 and 8 also take its
        // x. No row shows more than one moved panel, so they never overlap; for the S-2 rows panel
        // 1 ends above panel 2's designed place.
        if (p != 0 && p != 2) picGroup[p]->move(p == 7 || p == 8 ? top.x() : picGroup[p]->x(), top.y());
    }
    for (const auto& c : mLayout.captions)
        if (auto* l = findChild<QLabel*>(c.first)) l->setText(c.second);
    for (const Binding& binding : mLayout.bindings) Fill(binding);
    chkIDAdd->setVisible(mLayout.idAdd);
    for (int p : mLayout.panels) picGroup[p]->setVisible(true);
    mLoading = false;
}

void frmSetSystem::Fill(const Binding& b) {
    if (auto* box = findChild<QLineEdit*>(b.control)) {
        // A binding without a text field shows an empty box.
        const QString text = b.text ? *b.text : QString();
        // The length limit is for typing: a longer stored value is shown whole, never cut.
        if (text.size() > box->maxLength()) box->setMaxLength(static_cast<int>(text.size()));
        box->setText(text);
    } else if (auto* check = findChild<QCheckBox*>(b.control)) {
        // Only a stored value of exactly 1 checks the box; no field, or any other value, leaves it
        // unchecked.
        check->setChecked(b.number && *b.number == 1);
    }
}

void frmSetSystem::CheckClicked(QCheckBox* box) {
    if (mLoading) return;
    for (const Binding& b : mLayout.bindings) {
        // Writes only this box's bindings that are saved on click and have both a section and a
        // number field; rows that bind no check box write nothing.
        if (b.control != box->objectName() || b.command != -1 || b.section.isEmpty() || !b.number) continue;
        Rtn_WriteSetting(b.section, b.key, static_cast<short>(box->isChecked() ? 1 : 0), *b.number);
    }
}

void frmSetSystem::SaveCommand(short command) {
    // Writes every binding of the command that has a section, from a text box or a check box. For
    // F-2 keys, command 7 writes both the program path and chkIDAdd's FileFlg.
    for (const Binding& b : mLayout.bindings) {
        if (b.command != command || b.section.isEmpty()) continue;
        if (auto* box = findChild<QLineEdit*>(b.control); box && b.text) {
            Rtn_WriteSetting(b.section, b.key, box->text(), *b.text);
        } else if (auto* check = findChild<QCheckBox*>(b.control); check && b.number) {
            Rtn_WriteSetting(b.section, b.key, static_cast<short>(check->isChecked() ? 1 : 0), *b.number);
        }
    }
    plat::MsgBox(QStringLiteral("設定を保存しました。"), plat::vbInformation, common::g().gAppTitle);
    close();
}

void frmSetSystem::Rtn_ExecuteToolCommand(short index) {
    const QString title = common::g().gAppTitle;
    const QString key = gBar().gCurrentTool.Key;
    try {
        switch (index) {
        case 0:
        case 1:
        case 9: {
            // Buttons 0 and 1 browse into txtFolder 0 and 1, and button 9 browses into txtFolder
            // 2.
            QLineEdit* box = txtFolder[index == 9 ? 2 : index];
            // The picker starts in the folder the box names.
            QString folder = Rtn_BrowseFolder(0, QStringLiteral("フォルダを指定する"), box->text());
            // An empty result, as from a cancelled picker, leaves the box as it was.
            if (folder.isEmpty()) break;
            if (!folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
            box->setText(folder);
            box->setFocus();
            break;
        }
        case 2:
            // F-1's two folders are written only when both are filled; the first empty one gets
            // the message and the focus.
            if (txtFolder[0]->text().isEmpty()) {
                plat::MsgBox(QStringLiteral("ファイリング先のフォルダを指定して下さい。"), plat::vbExclamation, title);
                txtFolder[0]->setFocus();
                break;
            }
            if (txtFolder[1]->text().isEmpty()) {
                plat::MsgBox(QStringLiteral("ファイリング元のフォルダを指定して下さい。"), plat::vbExclamation, title);
                txtFolder[1]->setFocus();
                break;
            }
            SaveCommand(2);
            break;
        case 5:
            ResetToolWindows();
            break;
        case 6: {
            // The dialog starts in the folder of a file that exists, else in the whole text.
            const QString text = txtFile[1]->text();
            QString initial = text;
            // "C:\Tools\run.exe" gives "C:\Tools\".
            if (!Rtn_Dir(text).isEmpty()) initial = text.left(text.lastIndexOf(QLatin1Char('\\')) + 1);
            const short kind = setsystem::Rtn_FileKindOf(key);
            // Keys with no file kind open no dialog.
            if (kind == 0) break;
            const QString chosen = Rtn_FileDialog(QStringLiteral("ファイルを指定する"), initial, kind);
            if (chosen.isEmpty()) break;
            txtFile[1]->setText(chosen);
            txtFile[1]->setFocus();
            break;
        }
        case 7:
            SaveCommand(7);
            break;
        case 8:
            // All five boxes are checked before any is written. The first box with a bad code
            // stops the save with its message and takes the focus; empty boxes pass.
            for (QLineEdit* box : txtMCode) {
                if (const auto fault = setsystem::Rtn_DrugCodeFault(box->text()); fault != setsystem::DrugCodeFault::None) {
                    plat::MsgBox(setsystem::Rtn_DrugCodeMessage(fault), plat::vbExclamation, title);
                    box->setFocus();
                    return;
                }
            }
            SaveCommand(8);
            break;
        case 10:
            SaveCommand(10);
            break;
        default:   // 3, 4: the disabled buttons of the client database
            break;
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

void frmSetSystem::ResetToolWindows() {
    // Only the S-2-3a/b, S-2-14a and S-2-14b rows list sections; for any other key the reset does
    // nothing.
    if (mLayout.resetSections.isEmpty()) return;
    const int answer = plat::MsgBox(QStringLiteral("画面の位置およびサイズを初期状態に戻します。よろしいですか。"),
                                    plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, common::g().gAppTitle);
    if (answer != plat::vbYes) return;
    const QString program = Rtn_ToolProgramPath(gBar().gCurrentTool.Key);
    QString ini = program;
    // The tool's settings file is the program path with .exe changed to .ini: "C:\Tools\card.exe"
    // gives "C:\Tools\card.ini".
    if (ini.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) ini = ini.left(ini.size() - 4) + QStringLiteral(".ini");
    // The tool is ended by force (it saves nothing on its way out), then its places are reset.
    const QString image = program.isEmpty() ? QString() : Rtn_Dir(program);
    // The name Rtn_Dir returns for the program path is the image that is ended; an empty path or
    // an empty name ends nothing.
    if (!image.isEmpty()) plat::KillByImageName(image);
    for (const QString& section : mLayout.resetSections) {
        // Each section gets WindowState 0 and None for each of the four place values.
        Rtn_WriteIni(ini, section, QStringLiteral("WindowState"), QStringLiteral("0"));
        for (const char* k : {"WinLeft", "WinTop", "WinWidth", "WinHeight"})
            Rtn_WriteIni(ini, section, QString::fromUtf8(k), QStringLiteral("None"));
    }
}

QString frmSetSystem::Rtn_FileDialog(const QString& title, const QString& initialFolder, short kind) {
    plat::FileRequest r;
    r.title = title;
    r.initialDir = initialFolder;
    // Kind 1 lists executables first, with all files as the second choice; any other kind offers
    // all files only.
    r.filter = kind == 1 ? QStringLiteral("実行形式ファイル (*.exe) |*.exe|すべてのファイル(*.*)|*.*|")
                         : QStringLiteral("すべてのファイル(*.*)|*.*|");
    return plat::FileDialog(r);
}

void frmSetSystem::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
