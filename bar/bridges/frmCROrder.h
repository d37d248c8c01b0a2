#pragma once
// The CR order form: composes a radiography order from body-part menus (tab 部位) or from a set
// of menus (tab セット), and maintains the menus (部位編集) and the sets (セット編集) of the
// order-menu tables. Its rules live in CROrderController, which the window only shows; tests
// drive the controller without a screen and the window through its widgets.
#include "bar/bridges/basCROrder.h"
#include "bar/startup/basType.h"

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
namespace plat {
class Grid;
}

class CROrderController {
public:
    struct MenuRow {
        QString code, name, kanji;
        short sortno = 0;
        bool nouse = false;
    };
    struct SetRow {
        QString code, name;
        short sortno = 0;
        bool nouse = false;
    };
    struct DetailRow {
        QString setcode;
        short seqno = 0;
        QString menucode, menuname, kanji;
        short sortno = 0;
    };

    // kind: gCROrderKind; savedTab: the tab shown last. Loads every list.
    void Open(short kind, int savedTab, const PatientRecord& patient);
    bool newCR1() const { return kind_ == 3; }
    int tab() const { return tab_; }

    // The loaders (index 0 the order grids, 1 the maintenance grids).
    void Rtn_MenuListLoad(int index);
    void Rtn_SetMenuListLoad(int index);
    void Rtn_SetMenuDetailLoad(int index);

    // Tab 0: a click on a data row (1-based) toggles its mark.
    void ToggleMark(int row);
    bool Marked(int row) const;
    // The current row of a set grid changed (0: the header row).
    void SetCurrentSet(int index, int row);
    void SelectTab(int tab);

    // Validation of a sort number typed into column 3.
    static bool ValidSortNo(const QString& text);
    // After an edit in the maintenance menu or set grid: the row's cell takes the text (without
    // apostrophes); the row is stored when the cell's text differs from what it held before.
    void MenuEdited(int row, int col, const QString& text);
    void SetEdited(int row, int col, const QString& text);

    // The row operations act only on the maintenance grids (index 1); rows are 1-based.
    // The row of the menu or set grid into gCRMenu and stored as an update.
    void Rtn_MenuRowSave(int index, int row);
    void Rtn_SetMenuRowSave(int index, int row);
    // 新規登録: the new set's row in the maintenance set grid, 0 when none was made.
    int Rtn_SetMenuRowAdd(int index);
    // The set (with its details) or the detail deleted and its row removed; true when done.
    bool Rtn_SetMenuRowDelete(int index, int row);
    bool Rtn_SetMenuDetailRowDelete(int index, int row);
    // ↑ (direction 0) / ↓ (1) of the maintenance detail row: its new place, or 0 after a beep.
    int Rtn_SetMenuDetailRowMove(int direction, int row);

    // Del in column 0 of the maintenance set grid: asks twice, then deletes the set.
    bool DeleteSet(int row);
    // Del in the maintenance detail grid: asks once, then deletes the detail.
    bool DeleteDetail(int row);
    // A menu picked in the pick dialog: stored as a new detail of the set shown and appended.
    void Pick(const MenuRow& menu);

    // 作成: the order writer of the kind; true when the order was written (the form then closes).
    bool Make(const std::vector<int>& selectedRows);
    bool Rtn_FCRMenuOrderWrite(const std::vector<int>& selectedRows);
    bool Rtn_NewCR1MenuOrderWrite(const std::vector<int>& selectedRows);

    std::vector<MenuRow> menus[2];
    std::vector<SetRow> sets[2];
    std::vector<DetailRow> details[2];
    int setRow[2] = {-1, -1};              // txtRow
    QString setCode[2] = {QStringLiteral("0"), QStringLiteral("0")};
    QString setName[2];
    short maxSeqNo = 0, maxSortNo = 0;

private:
    bool WriteOrder(const std::vector<CROrderMenu>& chosen);

    short kind_ = 1;
    int tab_ = 0;
    std::vector<bool> marks_;
    PatientRecord patient_;
};

class frmCROrder : public QDialog {
    Q_OBJECT
public:
    explicit frmCROrder(QWidget* parent = nullptr);
    CROrderController ctl;

    QLabel* lblTitle = nullptr;
    QTabWidget* tabMain = nullptr;
    plat::Grid* grdList[2] = {};
    plat::Grid* grdListSet[2] = {};
    plat::Grid* grdListSetDetail[2] = {};
    QLabel* lblSetMenuName[2] = {};
    QPushButton* cmdDisplay[2] = {};
    QPushButton* cmdInsert[2] = {};
    QPushButton* cmdMove[2] = {};
    QPushButton* cmdMake = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Fills every grid from the controller.
    void ShowAll();
    void ShowMenus(int index);
    void ShowSets(int index);
    void ShowDetails(int index);

protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void SaveTab();
    bool filling_ = false;
    bool saved_ = false;
};

// What the form and its pick dialog share: placement in twips, the grids' display rules, the
// options database's queries.
namespace crorder {
int Px(double twips);
plat::Grid* MakeGrid(QWidget* page, int x, int y, int w, int h);
QPushButton* MakeButton(QWidget* page, const char* text, int x, int y, int w = 1335, int h = 465);
// Row heights, centred header, alignments, widths (0 hides), the check-box column (-1: none).
void Layout(plat::Grid* g, int rows, const QStringList& headers, const std::vector<double>& widths, int rightCol, int boolCol);
QString BoolText(bool b);
// The menus of the query (menucode, menuname, menunamekanji, sortno, nouseflg); errors end in
// the fatal box.
std::vector<CROrderController::MenuRow> LoadMenuRows(const QString& sql);
} // namespace crorder

// Shows the form modally for gCROrderKind (1 FCR, 3 NewCR1) and the bar's patient.
void Rtn_ShowCROrderForm();
