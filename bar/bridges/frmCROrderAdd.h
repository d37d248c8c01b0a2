#pragma once
// The menu pick dialog over the CR order form (追加 on tab セット編集): lists the menus in use;
// each double-click stores the menu as a new detail of the set shown on the form and appends
// it to the form's detail grid at once.
#include "bar/bridges/frmCROrder.h"

#include <QDialog>
#include <vector>

class QPushButton;
namespace plat {
class Grid;
}

class frmCROrderAdd : public QDialog {
    Q_OBJECT
public:
    explicit frmCROrderAdd(frmCROrder* form);
    plat::Grid* grdList = nullptr;
    QPushButton* cmdClose = nullptr;
    // The menus offered, in the grid's order.
    std::vector<CROrderController::MenuRow> pickList;

    // Fills the pick list with the menus in use, by their sort number.
    void Rtn_MenuPickListLoad();

private:
    frmCROrder* form_;
};
