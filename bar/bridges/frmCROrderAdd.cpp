/*
 * Lets the user pick menus for the set shown on the CR order form's maintenance tab. The
 * constructor builds a fixed-size modal dialog, fills the grid through Rtn_MenuPickListLoad and
 * wires a double-click. A double-clicked row goes to the form's controller through Pick, after
 * which the form redraws its maintenance detail grid and scrolls to the new last row. Grid row r
 * always shows pickList[r-1], so the list and the grid must be refilled together.
 */
#include "bar/bridges/frmCROrderAdd.h"

#include "bar/bridges/basCRMenu.h"
#include "platform/Grid.h"

#include <QLabel>
#include <QPushButton>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
} // namespace

using crorder::Px;

frmCROrderAdd::frmCROrderAdd(frmCROrder* form) : QDialog(form), form_(form) {
    setObjectName(S("frmCROrderAdd"));
    setWindowTitle(S(" CR Order"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(9435), Px(8535));
    setModal(true);
    // Positions and sizes are in twips, converted by Px, as on the order form itself.
    grdList = crorder::MakeGrid(this, 135, 135, 9150, 7620);
    grdList->setObjectName(S("grdList"));
    grdList->setSelectionMode(QAbstractItemView::MultiSelection);
    auto* comment = new QLabel(S("ダブルクリックで追加"), this);
    comment->setObjectName(S("lblComment(0)"));
    comment->setGeometry(Px(135), Px(7980), Px(3000), Px(300));
    cmdClose = crorder::MakeButton(this, "閉じる", 7830, 7920, 1455);
    cmdClose->setObjectName(S("cmdClose"));
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });

    // The list is filled before the double-click is connected, so pickList already matches the
    // grid when the first click can arrive.
    Rtn_MenuPickListLoad();
    connect(grdList, &plat::Grid::cellDoubleClick, this, [this](int row, int) {
        // Row 0 is the header, and rows beyond the list are ignored; for example, with 4 menus
        // only rows 1 to 4 pick anything.
        if (row < 1 || row > static_cast<int>(pickList.size())) return;
        form_->ctl.Pick(pickList[static_cast<size_t>(row - 1)]);
        // Index 1 is the maintenance detail grid; after the redraw, its last row is the detail
        // just appended by Pick.
        form_->ShowDetails(1);
        plat::Grid* g = form_->grdListSetDetail[1];
        const int last = g->rows() - 1;
        g->setRowHeightTwips(last, 454);
        g->setTopRow(last);
        g->setRow(last);
    });
}

void frmCROrderAdd::Rtn_MenuPickListLoad() {
    pickList = crorder::LoadMenuRows(S("Select menucode, menuname, menunamekanji, sortno, nouseflg From ") + crmenu::kMenuTable +
                                     S(" Where nouseflg=False Order By sortno"));
    const QString h = S("CRメニュー");
    grdList->setRedraw(false);
    grdList->clearGrid();
    // All five columns share one header text; the widths hide the sort number (column 3) and the
    // no-use flag (column 4), which still hold their values for Pick.
    crorder::Layout(grdList, static_cast<int>(pickList.size()), {h, h, h, h, h}, {1935, 1935, 4965, 0, 0}, 3, 4);
    for (int r = 1; r <= static_cast<int>(pickList.size()); ++r) {
        const auto& m = pickList[static_cast<size_t>(r - 1)];
        grdList->setTextMatrix(r, 0, m.code);
        grdList->setTextMatrix(r, 1, m.name);
        grdList->setTextMatrix(r, 2, m.kanji);
        grdList->setTextMatrix(r, 3, QString::number(m.sortno));
        grdList->setTextMatrix(r, 4, crorder::BoolText(m.nouse));
    }
    grdList->setRedraw(true);
}
