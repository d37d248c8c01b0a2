#pragma once
// The per-tool settings dialog (caption " システム設定"): the folders, programs and files of the
// user-configured functions, options of a few bar functions and device links, and the reset of
// three add-on tools' window places, laid out for the tool key of gCurrentTool.
#include "bar/startup/basType.h"

#include <QDialog>

class QKeyEvent;
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace setsystem {

// One value that the dialog shows from gSetting and, where a section is given, saves.
struct Binding {
    QString control;           // objectName of the box: "txtFolder_0", "chkIDAdd", "txtMCode_2" …
    QString section;           // "" when the value is only shown
    QString key;               // the key with its number: "File3", "MCode5"
    QString* text = nullptr;   // the gSetting field: a text …
    short* number = nullptr;   // … or a 16-bit number
    short command = -1;        // the 設定 command that saves it; -1 when a click saves it
};

// The dialog's layout for one tool key, from the table of keys.
struct ToolLayout {
    bool known = false;                        // false: only the caption and 閉じる
    QList<int> panels;                         // picGroup indexes shown
    QList<QPair<QString, QString>> captions;   // label objectName, caption
    bool idAdd = false;                        // chkIDAdd shown
    QList<Binding> bindings;
    QStringList resetSections;                 // command 5: the tool's window sections
};

// The row of the key, with its number filled in and its fields bound to s.
ToolLayout Rtn_ToolLayoutOf(const QString& key, BarSettings& s);
// The number of a key of the families F-2 and F-3: its last letter, "a" = 1 … "j" = 10.
int Rtn_FamilyNumber(const QString& key);
// The file dialog of 参照 (command 6) for the key: 1 programs, 2 any file, 0 none.
short Rtn_FileKindOf(const QString& key);
// The longest drug code a box takes: more digits than any drug master's code, and few enough
// that the count reads the code exactly as a number.
constexpr int kDrugCodeMaxLength = 15;
// A drug code as the prescription count can use it: empty, or digits that read as a number (up
// to kDrugCodeMaxLength of them); full-width digits count as digits.
bool Rtn_IsDrugCode(const QString& text);
// Why a drug code cannot be used: NotNumber for anything but digits, TooLong for more than
// kDrugCodeMaxLength digits.
enum class DrugCodeFault { None, NotNumber, TooLong };
DrugCodeFault Rtn_DrugCodeFault(const QString& text);
// The message for a code that cannot be used.
QString Rtn_DrugCodeMessage(DrugCodeFault fault);

} // namespace setsystem

// Shows frmSetSystem modally for gCurrentTool.
void ShowSetSystemModal(QWidget* owner = nullptr);

class frmSetSystem : public QDialog {
    Q_OBJECT
public:
    explicit frmSetSystem(QWidget* parent = nullptr);

    // What a cmdProcess button does (0 to 10); any other index does nothing.
    void Rtn_ExecuteToolCommand(short index);
    // The open-file dialog: kind 1 programs, 2 any file; "" when cancelled.
    QString Rtn_FileDialog(const QString& title, const QString& initialFolder, short kind);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    // Esc closes nothing: the window closes by its button or its close box.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildControls();
    void Rtn_LayoutByToolKey();
    void Fill(const setsystem::Binding& b);
    void SaveCommand(short command);
    void CheckClicked(QCheckBox* box);
    void ResetToolWindows();

    bool mLoading = false;
    bool mLoaded = false;
    setsystem::ToolLayout mLayout;
    QLabel* lblSystemName = nullptr;
    QFrame* picGroup[9] = {};
    QLabel* lblFolder[3] = {};
    QLineEdit* txtFolder[3] = {};
    QLabel* lblFile[3] = {};
    QLineEdit* txtFile[2] = {};
    QLineEdit* txtMCode[5] = {};
    QLabel* lblDynamics = nullptr;
    QLabel* lblThing = nullptr;
    QPushButton* cmdProcess[11] = {};
    QCheckBox* chkIDAdd = nullptr;
    QCheckBox* chkMaximize = nullptr;
    QCheckBox* chkSingleCore = nullptr;
    QCheckBox* chkNonClose = nullptr;
    QPushButton* cmdClose = nullptr;
};
