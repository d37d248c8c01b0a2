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

    // Loaders (index 0 order, 1 maintenance).
    void LoadMenus(int index);
    void LoadSets(int index);
    void LoadDetails(int index);
    void LoadPickList();

    // Tab 0: a click on a data row (1-based) toggles its mark.
    void ToggleMark(int row);
    bool Marked(int row) const;
    // The current row of a set grid changed (0: the header row).
    void SetCurrentSet(int index, int row);
    void SelectTab(int tab);

    // Validation of a sort number typed into column 3.
    static bool ValidSortNo(const QString& text);
    // After an edit in the maintenance menu or set grid: the row's cell takes the text (without
    // apostrophes); stored when it differs from what the cell held before.
    void MenuEdited(int row, int col, const QString& text);
    void SetEdited(int row, int col, const QString& text);

    // 新規登録: the new set's row (1-based) in the maintenance set grid.
    int AddSet();
    // Del in column 0 of the maintenance set grid; asks twice. True when deleted.
    bool DeleteSet(int row);
    // Del in the maintenance detail grid; asks once. True when deleted.
    bool DeleteDetail(int row);
    // ↑ (0) / ↓ (1): the row's new place, or 0 after a beep.
    int MoveDetail(int row, int direction);
    // A double-click on a row (1-based) of the pick list: stored and appended.
    void Pick(int pickRow);
    // 作成: true when the order was written (the form then closes).
    bool Make(const std::vector<int>& selectedRows);

    std::vector<MenuRow> menus[2];
    std::vector<SetRow> sets[2];
    std::vector<DetailRow> details[2];
    std::vector<MenuRow> pickList;
    int setRow[2] = {-1, -1};              // txtRow
    QString setCode[2] = {QStringLiteral("0"), QStringLiteral("0")};
    QString setName[2];
    short maxSeqNo = 0, maxSortNo = 0;

private:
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

// The menu pick dialog over the form (追加 on tab セット編集).
class frmCROrderAdd : public QDialog {
    Q_OBJECT
public:
    explicit frmCROrderAdd(frmCROrder* form);
    plat::Grid* grdList = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    frmCROrder* form_;
};

// Shows the form modally for gCROrderKind (1 FCR, 3 NewCR1) and the bar's patient.
void Rtn_ShowCROrderForm();
