/*
 * Runs the CR order dialog. CROrderController holds two copies of the menus, set menus and set
 * details, loaded from the options database: index 0 serves the ordering tabs, and its menus and
 * sets hold only rows not flagged unused; index 1 serves the editing tabs and holds every row.
 * Edits are copied into the shared gCRMenu record and stored through the Rtn_FCR… savers. The
 * window builds four tabs of grids, passes clicks, edits and Del presses to the controller, and
 * redraws the grids from its vectors. Open must run before any Show call, and filling_ is set
 * while the window changes grids itself so their handlers ignore those changes.
 */
#include "bar/bridges/frmCROrder.h"
#include "bar/bridges/frmCROrderAdd.h"

#include "bar/bridges/basCRMenu.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Grid.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

namespace {

using plat::jet::Connection;
using Ctl = CROrderController;

QString S(const char* s) { return QString::fromUtf8(s); }
using crorder::BoolText;
using crorder::Layout;
using crorder::MakeButton;
using crorder::MakeGrid;
using crorder::Px;
const long kButtonFace = 0xF0F0F0;   // the system button face (0x00BBGGRR)

// A null field becomes 0 through Rtn_NullToZero, and the result is narrowed to short.
short Short(const plat::Value& v) { return static_cast<short>(Rtn_NullToZero(v).toLongLong()); }
// Null is false and any nonzero value is true, so a stored -1 for True counts as true.
bool Bool(const plat::Value& v) { return !v.isNull() && v.toLongLong() != 0; }

// Opens the options database and runs the query; errors end in the fatal box.
template <class F>
void Query(const QString& sql, F each) {
    // Each call opens its own connection and closes it after the last row; the callback gets the
    // recordset positioned on the current row.
    std::unique_ptr<Connection> cn;
    try {
        Rtn_DbOpenByKind(cn, S("Env"), crmenu::EnvDbPath(), QString());
        auto rs = cn->OpenRecordset(sql);
        for (; !rs->EOF_(); rs->MoveNext()) each(*rs);
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        // Any plat::Error from opening, reading or closing goes to Rtn_ErrorRollbackEnd together
        // with the connection.
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}

bool Ask(const QString& text) {
    // The second button, No, is the default, so Enter declines; the function returns true only for
    // Yes.
    return plat::MsgBox(text, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, common::g().gAppTitle) == plat::vbYes;
}

} // namespace

namespace crorder {

// Divides twips by 15 and rounds half up: 454 gives 30.27 + 0.5, which truncates to 30.
int Px(double twips) { return static_cast<int>(twips / 15.0 + 0.5); }

QString BoolText(bool b) { return b ? S("True") : S("False"); }

std::vector<Ctl::MenuRow> LoadMenuRows(const QString& sql) {
    std::vector<Ctl::MenuRow> rows;
    Query(sql, [&](plat::jet::Recordset& rs) {
        // The query must select code, name, kanji, sort number and unused flag, in that order.
        rows.push_back({Rtn_NullToStr(rs.Field(0)), Rtn_NullToStr(rs.Field(1)), Rtn_NullToStr(rs.Field(2)), Short(rs.Field(3)),
                        Bool(rs.Field(4))});
    });
    return rows;
}

plat::Grid* MakeGrid(QWidget* page, int x, int y, int w, int h) {
    auto* g = new plat::Grid(page);
    g->setGeometry(Px(x), Px(y), Px(w), Px(h));
    return g;
}

QPushButton* MakeButton(QWidget* page, const char* text, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(text), page);
    b->setGeometry(Px(x), Px(y), Px(w), Px(h));
    return b;
}

// The grid gets rows data rows plus header row 0. widths is indexed by column and needs at least
// as many entries as headers. rightCol is right-aligned, and boolCol is centred and shown as a
// boolean column; -1 means there is no boolean column.
void Layout(plat::Grid* g, int rows, const QStringList& headers, const std::vector<double>& widths, int rightCol, int boolCol) {
    g->setCols(static_cast<int>(headers.size()));
    g->setRows(rows + 1);
    for (int c = 0; c < g->cols(); ++c) {
        g->setTextMatrix(0, c, headers[c]);
        g->setColWidthTwips(c, widths[static_cast<size_t>(c)]);
        g->setColAlignment(c, c == rightCol ? plat::Grid::AlignRight : c == boolCol ? plat::Grid::AlignCentre : plat::Grid::AlignLeft);
        g->setCellAlignment(0, c, plat::Grid::AlignCentre);
    }
    if (boolCol >= 0) g->setBooleanColumn(boolCol, true);
    g->setMergeHeader(true);
    g->setRowHeightTwips(0, 454);
    for (int r = 1; r <= rows; ++r) g->setRowHeightTwips(r, 397);
}

} // namespace crorder

// --- Controller ---------------------------------------------------------------------------------

void Ctl::Open(short kind, int savedTab, const PatientRecord& patient) {
    kind_ = kind;
    patient_ = patient;
    // A saved tab outside 0..3 falls back to 0, and so does tab 1 or 3 for kind 3. For example,
    // kind 3 with saved tab 3 opens tab 0, while kind 1 with saved tab 3 keeps tab 3.
    tab_ = (savedTab < 0 || savedTab > 3 || (kind_ == 3 && (savedTab == 1 || savedTab == 3))) ? 0 : savedTab;
    Rtn_MenuListLoad(0);
    Rtn_MenuListLoad(1);
    // -1 matches no row, so SetCurrentSet never takes its early return here and always loads the
    // details.
    setRow[0] = -1;
    Rtn_SetMenuListLoad(0);
    setRow[1] = -1;
    Rtn_SetMenuListLoad(1);
    SetCurrentSet(0, sets[0].empty() ? 0 : 1);
    SetCurrentSet(1, sets[1].empty() ? 0 : 1);
    // There is one mark per menu plus an unused slot 0, because grid rows are numbered from 1.
    marks_.assign(menus[0].size() + 1, false);
}

void Ctl::Rtn_MenuListLoad(int index) {
    menus[index] = crorder::LoadMenuRows(S("Select menucode, menuname, menunamekanji, sortno, nouseflg From ") + crmenu::kMenuTable +
                                         (index == 0 ? S(" Where nouseflg=False") : QString()) + S(" Order By sortno"));
    // Reloading the ordering menus clears every mark, since the same row numbers may now point at
    // other menus.
    if (index == 0) marks_.assign(menus[0].size() + 1, false);
}

void Ctl::Rtn_SetMenuListLoad(int index) {
    sets[index].clear();
    Query(S("Select setmenucode, setmenuname, sortno, nouseflg From ") + crmenu::kSetTable +
              (index == 0 ? S(" Where nouseflg=False") : QString()) + S(" Order By sortno"),
          [&](plat::jet::Recordset& rs) {
              sets[index].push_back({Rtn_NullToStr(rs.Field(0)), Rtn_NullToStr(rs.Field(1)), Short(rs.Field(2)), Bool(rs.Field(3))});
          });
}

void Ctl::Rtn_SetMenuDetailLoad(int index) {
    details[index].clear();
    bool ok = false;
    // A code that is not a number queries set code 0. Only a number is ever placed in the
    // statement.
    const qlonglong code = setCode[index].toLongLong(&ok);
    Query(S("Select d.setmenucode, d.seqno, d.menucode, m.menuname, m.menunamekanji, d.sortno From ") + crmenu::kDetailTable +
              S(" As d Inner Join ") + crmenu::kMenuTable + S(" As m On d.menucode = m.menucode Where d.setmenucode=") +
              QString::number(ok ? code : 0) + S(" Order By d.sortno, d.seqno"),
          [&](plat::jet::Recordset& rs) {
              details[index].push_back({Rtn_NullToStr(rs.Field(0)), Short(rs.Field(1)), Rtn_NullToStr(rs.Field(2)),
                                        Rtn_NullToStr(rs.Field(3)), Rtn_NullToStr(rs.Field(4)), Short(rs.Field(5))});
          });
    // Only the editing copy tracks maxima. maxSortNo takes the last row's sortno, which is the
    // largest because the rows come ordered by sortno.
    if (index == 1) {
        maxSeqNo = 0;
        maxSortNo = 0;
        for (const DetailRow& d : details[1]) {
            if (d.seqno > maxSeqNo) maxSeqNo = d.seqno;
            maxSortNo = d.sortno;
        }
    }
}

void Ctl::ToggleMark(int row) {
    // Rows outside 1..menu count are ignored. marks_ grows first if it is shorter than the row.
    if (row < 1 || row > static_cast<int>(menus[0].size())) return;
    if (static_cast<size_t>(row) >= marks_.size()) marks_.resize(static_cast<size_t>(row) + 1, false);
    marks_[static_cast<size_t>(row)] = !marks_[static_cast<size_t>(row)];
}

// Row 0 is never marked, because ToggleMark refuses rows below 1.
bool Ctl::Marked(int row) const { return row >= 0 && static_cast<size_t>(row) < marks_.size() && marks_[static_cast<size_t>(row)]; }

void Ctl::SetCurrentSet(int index, int row) {
    // An out-of-range row, including 0 for an empty list, clears the current set and still reloads
    // the details.
    if (row < 1 || row > static_cast<int>(sets[index].size())) {
        setRow[index] = 0;
        setCode[index].clear();
        setName[index].clear();
        Rtn_SetMenuDetailLoad(index);
        return;
    }
    // Choosing the current row again reloads nothing. Callers set setRow to -1 first when they
    // need a reload.
    if (row == setRow[index]) return;
    setRow[index] = row;
    // Controller rows are 1-based and the vectors are 0-based.
    setCode[index] = sets[index][static_cast<size_t>(row - 1)].code;
    setName[index] = sets[index][static_cast<size_t>(row - 1)].name;
    Rtn_SetMenuDetailLoad(index);
}

void Ctl::SelectTab(int tab) {
    tab_ = tab;
    switch (tab) {
    case 0:
        Rtn_MenuListLoad(0);
        break;
    case 1:
        setRow[0] = -1;
        Rtn_SetMenuListLoad(0);
        // The ordering set list is reread and its first set becomes current.
        SetCurrentSet(0, sets[0].empty() ? 0 : 1);
        break;
    case 3:
        // Only the current set's details are reread; the editing set list stays as it is.
        Rtn_SetMenuDetailLoad(1);
        break;
    // Tab 2 only records the tab. Its grid is reread by cmdDisplay[0].
    default:
        break;
    }
}

bool Ctl::ValidSortNo(const QString& text) {
    const QString t = plat::NarrowTyped(text);
    if (t.isEmpty()) return false;   // an emptied sort number is refused like a non-numeric one
    bool ok = false;
    const int v = t.toInt(&ok);
    // The range is that of short, matching the narrowing cast in MenuEdited and SetEdited: 32768
    // is refused and -5 is accepted.
    return ok && v >= -32768 && v <= 32767;
}

void Ctl::MenuEdited(int row, int col, const QString& text) {
    if (row < 1 || row > static_cast<int>(menus[1].size())) return;
    MenuRow& m = menus[1][static_cast<size_t>(row - 1)];
    QString t = text;
    // Quotes are stripped before the value is stored or shown.
    t.remove(QLatin1Char('\''));
    MenuRow before = m;
    // Column 2 is the kanji name, 3 the sort number and 4 the unused flag, which is true for True
    // in any case or -1. Other columns are ignored.
    if (col == 2) m.kanji = t;
    else if (col == 3) m.sortno = static_cast<short>(plat::NarrowTyped(t).toInt());
    else if (col == 4) m.nouse = t.compare(S("True"), Qt::CaseInsensitive) == 0 || t == S("-1");
    else return;
    // The row is saved only when a value actually changed.
    if (before.kanji == m.kanji && before.sortno == m.sortno && before.nouse == m.nouse) return;
    Rtn_MenuRowSave(1, row);
}

void Ctl::SetEdited(int row, int col, const QString& text) {
    if (row < 1 || row > static_cast<int>(sets[1].size())) return;
    SetRow& s = sets[1][static_cast<size_t>(row - 1)];
    QString t = text;
    t.remove(QLatin1Char('\''));
    SetRow before = s;
    if (col == 2) s.name = t;
    else if (col == 3) s.sortno = static_cast<short>(plat::NarrowTyped(t).toInt());
    else if (col == 4) s.nouse = t.compare(S("True"), Qt::CaseInsensitive) == 0 || t == S("-1");
    else return;
    if (before.name == s.name && before.sortno == s.sortno && before.nouse == s.nouse) return;
    Rtn_SetMenuRowSave(1, row);
    // Keeps the set-name label text in step when the renamed set is the current one.
    if (row == setRow[1]) setName[1] = s.name;
}

void Ctl::Rtn_MenuRowSave(int index, int row) {
    // Only the editing copy (index 1) is ever saved.
    if (index != 1 || row < 1 || row > static_cast<int>(menus[1].size())) return;
    const MenuRow& m = menus[1][static_cast<size_t>(row - 1)];
    gCRMenu.Menu = {m.code, m.name, m.kanji, m.sortno, m.nouse};
    Rtn_FCRMenuSave(false);
}

void Ctl::Rtn_SetMenuRowSave(int index, int row) {
    if (index != 1 || row < 1 || row > static_cast<int>(sets[1].size())) return;
    const SetRow& s = sets[1][static_cast<size_t>(row - 1)];
    gCRMenu.SetMenu = {s.code, s.name, s.sortno, s.nouse};
    Rtn_FCRSetMenuSave(false);
}

int Ctl::Rtn_SetMenuRowAdd(int index) {
    if (index != 1) return 0;
    std::unique_ptr<Connection> cn;
    QString code;
    bool pastRange = false;
    if (Rtn_DbOpenByKind(cn, S("Env"), crmenu::EnvDbPath(), QString()))
        code = Rtn_GetNextCode(cn.get(), S("Select Max(setmenucode) As MaxNo From ") + crmenu::kSetTable, 1, 0, &pastRange);
    Rtn_DbClose(cn);
    // pastRange comes from Rtn_GetNextCode when the largest set code leaves no next one.
    if (pastRange) {
        // The largest set code leaves no next one: nothing is stored and the form stays as it is.
        plat::MsgBox(S("セットメニューコードが上限（2147483647）に達しているため、新しいセットを登録できません。") + QLatin1Char('\n') +
                         S("最大のコードのセットを削除してから登録し直して下さい。"),
                     plat::vbExclamation, common::g().gAppTitle);
        return 0;
    }
    // The new set gets sort number 99 and is in use. The return value is its 1-based row, or 0
    // when nothing was added.
    gCRMenu.SetMenu = {code, S("（新規）"), 99, false};
    Rtn_FCRSetMenuSave(true);
    sets[1].push_back({code, S("（新規）"), 99, false});
    const int row = static_cast<int>(sets[1].size());
    // The new set becomes current, and its details are loaded.
    SetCurrentSet(1, row);
    return row;
}

bool Ctl::DeleteSet(int row) {
    if (row < 1 || row > static_cast<int>(sets[1].size())) return false;
    // Two confirmations are asked, each defaulting to No; declining either one deletes nothing.
    if (!Ask(S("このセットを削除します。よろしいですか。") + QLatin1Char('\n'))) return false;
    if (!Ask(S("本当によろしいですか。") + QLatin1Char('\n'))) return false;
    // Pending window events are processed before the delete runs.
    plat::DoEvents();
    return Rtn_SetMenuRowDelete(1, row);
}

bool Ctl::Rtn_SetMenuRowDelete(int index, int row) {
    if (index != 1 || row < 1 || row > static_cast<int>(sets[1].size())) return false;
    gCRMenu.SetMenu.setmenucode = sets[1][static_cast<size_t>(row - 1)].code;
    Rtn_FCRSetMenuDelete();
    sets[1].erase(sets[1].begin() + (row - 1));
    // -1 forces the reload. min picks the row that moved into the deleted one's place, or the new
    // last row: deleting row 3 of 3 selects row 2, and an empty list gives 0, which clears the
    // current set.
    setRow[1] = -1;
    SetCurrentSet(1, std::min(row, static_cast<int>(sets[1].size())));
    return true;
}

bool Ctl::DeleteDetail(int row) {
    if (row < 1 || row > static_cast<int>(details[1].size())) return false;
    if (!Ask(S("この項目を削除します。よろしいですか。") + QLatin1Char('\n'))) return false;
    plat::DoEvents();
    return Rtn_SetMenuDetailRowDelete(1, row);
}

bool Ctl::Rtn_SetMenuDetailRowDelete(int index, int row) {
    if (index != 1 || row < 1 || row > static_cast<int>(details[1].size())) return false;
    const DetailRow& d = details[1][static_cast<size_t>(row - 1)];
    gCRMenu.Detail[0].setmenucode = d.setcode;
    gCRMenu.Detail[0].seqno = d.seqno;
    Rtn_FCRSetMenuDetailDelete();
    // maxSeqNo is left as it is, so a later Pick never reuses the deleted seqno.
    details[1].erase(details[1].begin() + (row - 1));
    return true;
}

int Ctl::Rtn_SetMenuDetailRowMove(int direction, int row) {
    const int n = static_cast<int>(details[1].size());
    // direction 0 moves up and any other value moves down. Row 1 moving up gives 0, which beeps
    // and returns 0.
    const int to = direction == 0 ? row - 1 : row + 1;
    if (row < 1 || row > n || to < 1 || to > n) {
        plat::Beep();
        return 0;
    }
    auto& rows = details[1];
    DetailRow& r = rows[static_cast<size_t>(row - 1)];
    DetailRow& nb = rows[static_cast<size_t>(to - 1)];
    if (r.sortno == nb.sortno) {
        // Equal numbers would not keep the move: the set's shown details are numbered 1, 2, 3…
        // and stored together with the move.
        for (int i = 0; i < n; ++i) rows[static_cast<size_t>(i)].sortno = static_cast<short>(i + 1);
        std::swap(r.sortno, nb.sortno);
        std::vector<CRMenuRecord::DetailPart> all;
        for (const DetailRow& d : rows) all.push_back({d.setcode, d.seqno, d.menucode, d.sortno});
        Rtn_FCRSetMenuDetailSaveAll(all);
    } else {
        std::swap(r.sortno, nb.sortno);
        // With distinct numbers only the two rows that changed are saved.
        gCRMenu.Detail[0] = {r.setcode, r.seqno, r.menucode, r.sortno};
        gCRMenu.Detail[1] = {nb.setcode, nb.seqno, nb.menucode, nb.sortno};
        Rtn_FCRSetMenuDetailSave(false);
    }
    // The rows trade places so the shown order follows the new sort numbers.
    std::swap(rows[static_cast<size_t>(row - 1)], rows[static_cast<size_t>(to - 1)]);
    // After renumbering, the last row's number can exceed the old maximum.
    if (!rows.empty()) maxSortNo = std::max(maxSortNo, rows.back().sortno);
    return to;
}

void Ctl::Pick(const MenuRow& m) {
    bool ok = false;
    const qlonglong code = setCode[1].toLongLong(&ok);
    // Without a numeric current set code nothing is added.
    if (!ok) return;
    // Above every stored seqno of the set too (a detail whose menu is gone still holds its number).
    short stored = 0;
    Query(S("Select Max(seqno) From ") + crmenu::kDetailTable + S(" Where setmenucode=") + QString::number(code),
          [&](plat::jet::Recordset& rs) { stored = Short(rs.Field(0)); });
    // The new seqno is one above the larger of the remembered and stored maxima: maxSeqNo 4 and
    // stored 6 give 7.
    const short seq = static_cast<short>(std::max(maxSeqNo, stored) + 1);
    short sort = 0;
    for (const DetailRow& d : details[1]) sort = std::max(sort, d.sortno);
    // The sort number is placed after every shown detail and after maxSortNo.
    sort = static_cast<short>(std::max(sort, maxSortNo) + 1);
    gCRMenu.Detail[0] = {QString::number(code), seq, m.code, sort};
    Rtn_FCRSetMenuDetailSave(true);
    details[1].push_back({QString::number(code), seq, m.code, m.name, m.kanji, sort});
    maxSeqNo = seq;
    maxSortNo = sort;
}

bool Ctl::Make(const std::vector<int>& selectedRows) {
    // Kind 3 orders only the marked menus; other kinds also order whole sets.
    return kind_ == 3 ? Rtn_NewCR1MenuOrderWrite(selectedRows) : Rtn_FCRMenuOrderWrite(selectedRows);
}

namespace {
const QString kOrderCaption = QStringLiteral("CRオーダー");

// The selected menus of the order grid, top to bottom; empty after the message.
std::vector<CROrderMenu> SelectedMenus(const std::vector<Ctl::MenuRow>& menus, const std::vector<int>& selectedRows) {
    std::vector<CROrderMenu> chosen;
    // Menu rows are walked in grid order and each is kept at most once, so the order or duplicates
    // in selectedRows do not matter.
    for (int r = 1; r <= static_cast<int>(menus.size()); ++r)
        if (std::find(selectedRows.begin(), selectedRows.end(), r) != selectedRows.end()) {
            const Ctl::MenuRow& m = menus[static_cast<size_t>(r - 1)];
            chosen.push_back({m.code, m.name, m.kanji});
        }
    if (chosen.empty()) plat::MsgBox(S("メニューを選択して下さい。"), plat::vbInformation, kOrderCaption);
    return chosen;
}
} // namespace

bool Ctl::Rtn_FCRMenuOrderWrite(const std::vector<int>& selectedRows) {
    std::vector<CROrderMenu> chosen;
    // On the set tab, the current set's details are ordered and the marks are ignored.
    if (tab_ >= 1) {
        if (details[0].empty()) {
            plat::MsgBox(S("メニューがありません。"), plat::vbInformation, kOrderCaption);
            return false;
        }
        for (const DetailRow& d : details[0]) chosen.push_back({d.menucode, d.menuname, d.kanji});
    } else {
        chosen = SelectedMenus(menus[0], selectedRows);
        if (chosen.empty()) return false;
    }
    return WriteOrder(chosen);
}

bool Ctl::Rtn_NewCR1MenuOrderWrite(const std::vector<int>& selectedRows) {
    const std::vector<CROrderMenu> chosen = SelectedMenus(menus[0], selectedRows);
    // The question is asked only when at least one menu is marked.
    return !chosen.empty() && WriteOrder(chosen);
}

// The question, then the order file of the form's kind and the message.
bool Ctl::WriteOrder(const std::vector<CROrderMenu>& chosen) {
    // No is the default, and declining returns false so the dialog stays open.
    if (plat::MsgBox(S("CRオーダーを出力します。よろしいですか。"), plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2,
                     kOrderCaption) != plat::vbYes)
        return false;
    plat::DoEvents();
    try {
        // Kind 3 writes a text file into the pAFolderNewCR1 folder; other kinds write XML into
        // pAFolderFCROrder.
        if (kind_ == 3)
            orders::WriteOrderFile(Rtn_GetEnv(S("pAFolderNewCR1"), 0), S(".txt"), orders::NewCR1MenuOrder(patient_, chosen),
                                   bridges::Now());
        else
            orders::WriteOrderFile(Rtn_GetEnv(S("pAFolderFCROrder"), 0), S(".xml"), orders::FCRMenuOrder(patient_, chosen),
                                   bridges::Now());
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    plat::MsgBox(S("CRオーダーを出力しました。"), plat::vbInformation, kOrderCaption);
    return true;
}

// --- Window -------------------------------------------------------------------------------------

frmCROrder::frmCROrder(QWidget* parent) : QDialog(parent) {
    setObjectName(S("frmCROrder"));
    setWindowTitle(S(" CR Order"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(9795), Px(10155));
    setModal(true);

    lblTitle = new QLabel(S("CRオーダー"), this);
    lblTitle->setObjectName(S("lblTitle(0)"));
    QFont tf = lblTitle->font();
    tf.setPointSizeF(14.25);
    tf.setBold(true);
    lblTitle->setFont(tf);
    lblTitle->setStyleSheet(S("color: blue"));
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setGeometry(0, Px(240), Px(9795), Px(495));

    tabMain = new QTabWidget(this);
    tabMain->setObjectName(S("tabMain"));
    tabMain->setGeometry(Px(135), Px(900), Px(9510), Px(8475));
    QWidget* page[4];
    const char* names[4] = {"部位", "セット", "部位編集", "セット編集"};
    for (int i = 0; i < 4; ++i) {
        page[i] = new QWidget;
        tabMain->addTab(page[i], QString::fromUtf8(names[i]));
    }
    // Places inside a page are measured from the tab widget's top-left corner.
    const int top = -360;
    // Every y is shifted by top: 675 + top is 315 twips, which Px turns into 21 pixels.
    grdList[0] = MakeGrid(page[0], 180 - 60, 675 + top, 9150, 7620);
    grdListSet[0] = MakeGrid(page[1], 120, 675 + top, 3885, 7620);
    grdListSetDetail[0] = MakeGrid(page[1], 4230 - 60, 1125 + top, 5100, 7170);
    lblSetMenuName[0] = new QLabel(page[1]);
    lblSetMenuName[0]->setGeometry(Px(4170), Px(675 + top), Px(5100), Px(405));
    cmdDisplay[0] = MakeButton(page[2], "再表示", 120, 675 + top);
    grdList[1] = MakeGrid(page[2], 120, 1305 + top, 9150, 6990);
    cmdDisplay[1] = MakeButton(page[3], "再表示", 120, 675 + top);
    grdListSet[1] = MakeGrid(page[3], 120, 1305 + top, 4785, 6405);
    cmdInsert[0] = MakeButton(page[3], "新規登録", 120, 7830 + top);
    auto* c0 = new QLabel(S("左端列にてDelキーで削除"), page[3]);
    c0->setObjectName(S("lblComment(0)"));
    c0->setGeometry(Px(2505), Px(7875 + top), Px(2400), Px(300));
    lblSetMenuName[1] = new QLabel(page[3]);
    lblSetMenuName[1]->setGeometry(Px(5070), Px(855 + top), Px(4200), Px(405));
    grdListSetDetail[1] = MakeGrid(page[3], 5070, 1305 + top, 4200, 5865);
    auto* c1 = new QLabel(S("Delキーで削除"), page[3]);
    c1->setObjectName(S("lblComment(1)"));
    c1->setGeometry(Px(6870), Px(7380 + top), Px(2400), Px(300));
    cmdInsert[1] = MakeButton(page[3], "追加", 5070, 7830 + top);
    cmdMove[0] = MakeButton(page[3], "↑ 移動", 6465, 7830 + top);
    cmdMove[1] = MakeButton(page[3], "↓ 移動", 7860, 7830 + top);
    cmdMake = MakeButton(this, "作成", 135, 9540, 1455);
    cmdCancel = MakeButton(this, "キャンセル", 8190, 9540, 1455);
    cmdMake->setObjectName(S("cmdMake"));
    cmdCancel->setObjectName(S("cmdCancel"));
    for (int i = 0; i < 2; ++i) {
        // The object names take the form name(index), for example grdList(0).
        const QString ix = QStringLiteral("(%1)").arg(i);
        grdList[i]->setObjectName(S("grdList") + ix);
        grdListSet[i]->setObjectName(S("grdListSet") + ix);
        grdListSetDetail[i]->setObjectName(S("grdListSetDetail") + ix);
        lblSetMenuName[i]->setObjectName(S("lblSetMenuName") + ix);
        cmdDisplay[i]->setObjectName(S("cmdDisplay") + ix);
        cmdInsert[i]->setObjectName(S("cmdInsert") + ix);
        cmdMove[i]->setObjectName(S("cmdMove") + ix);
        QFont f = lblSetMenuName[i]->font();
        f.setPointSize(12);
        f.setBold(true);
        lblSetMenuName[i]->setFont(f);
    }
    // Clicks do not select rows in the ordering grid; the handler below sets the selection from
    // the marks.
    grdList[0]->setSelectionMode(QAbstractItemView::NoSelection);
    grdListSet[0]->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the two editing grids accept typing.
    grdList[1]->setEditable(true);
    grdListSet[1]->setEditable(true);

    // Tab 0: each click toggles the row's mark; the selection follows the marks.
    connect(grdList[0], &plat::Grid::cellClick, this, [this](int row, int) {
        ctl.ToggleMark(row);
        // Every data row is redrawn from the marks; header row 0 is skipped.
        for (int r = 1; r < grdList[0]->rows(); ++r) grdList[0]->setRowSelected(r, ctl.Marked(r));
    });
    for (int i = 0; i < 2; ++i) {
        connect(grdListSet[i], &QTableWidget::currentCellChanged, this, [this, i](int r, int c, int, int) {
            if (filling_) return;
            // The table's row is 0-based, and the controller's rows start at 1 below the header.
            ctl.SetCurrentSet(i, r + 1);
            lblSetMenuName[i]->setText(ctl.setName[i]);
            ShowDetails(i);
            if (i == 1) {
                // Column 0 of the editing set grid selects whole rows and blocks editing, which is
                // where Del deletes a set.
                grdListSet[1]->setEditable(c != 0);
                grdListSet[1]->setSelectionBehavior(c == 0 ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
            }
        });
    }
    // Only the sort-number column is checked. Elsewhere any text is accepted.
    auto validate = [](int, int col, const QString& text) { return col != 3 || CROrderController::ValidSortNo(text); };
    grdList[1]->validateEdit = validate;
    grdListSet[1]->validateEdit = validate;
    connect(grdList[1], &plat::Grid::afterEdit, this, [this](int row, int col) {
        if (filling_) return;
        ctl.MenuEdited(row, col, grdList[1]->textMatrix(row, col));
        // The stored kanji, with quotes stripped, is written back into the cell. filling_ makes
        // the handlers skip that write.
        if (col == 2 && row >= 1 && row <= static_cast<int>(ctl.menus[1].size())) {
            filling_ = true;
            grdList[1]->setTextMatrix(row, col, ctl.menus[1][static_cast<size_t>(row - 1)].kanji);
            filling_ = false;
        }
    });
    connect(grdListSet[1], &plat::Grid::afterEdit, this, [this](int row, int col) {
        if (filling_) return;
        ctl.SetEdited(row, col, grdListSet[1]->textMatrix(row, col));
        if (col == 2 && row >= 1 && row <= static_cast<int>(ctl.sets[1].size())) {
            filling_ = true;
            grdListSet[1]->setTextMatrix(row, col, ctl.sets[1][static_cast<size_t>(row - 1)].name);
            filling_ = false;
        }
        if (row == ctl.setRow[1]) lblSetMenuName[1]->setText(ctl.setName[1]);
    });
    connect(grdListSet[1], &plat::Grid::deleteKey, this, [this](int row, int col) {
        // Del deletes a set only from column 0 of a data row.
        if (col != 0 || row < 1) return;
        if (ctl.DeleteSet(row)) ShowSets(1);
    });
    connect(grdListSetDetail[1], &plat::Grid::deleteKey, this, [this](int row, int) {
        if (row >= 1 && ctl.DeleteDetail(row)) ShowDetails(1);
    });
    connect(tabMain, &QTabWidget::currentChanged, this, [this](int t) {
        if (filling_) return;
        ctl.SelectTab(t);
        // Make is only available on the menu and set tabs.
        cmdMake->setEnabled(t <= 1);
        if (t == 0) ShowMenus(0);
        if (t == 1) {
            ShowSets(0);
        }
        if (t == 3) ShowDetails(1);
    });
    connect(cmdDisplay[0], &QPushButton::clicked, this, [this] {
        ctl.Rtn_MenuListLoad(1);
        ShowMenus(1);
    });
    connect(cmdDisplay[1], &QPushButton::clicked, this, [this] {
        // The reload is forced, and the first set becomes current again.
        ctl.setRow[1] = -1;
        ctl.Rtn_SetMenuListLoad(1);
        ctl.SetCurrentSet(1, ctl.sets[1].empty() ? 0 : 1);
        ShowSets(1);
    });
    connect(cmdInsert[0], &QPushButton::clicked, this, [this] {
        const int row = ctl.Rtn_SetMenuRowAdd(1);
        if (row == 0) return;
        ShowSets(1);
        // The new row gets the header's height and is scrolled into view.
        grdListSet[1]->setRowHeightTwips(row, 454);
        grdListSet[1]->setFocus();
        grdListSet[1]->setTopRow(row);
        // filling_ keeps currentCellChanged from running, since the new set is already current.
        filling_ = true;
        grdListSet[1]->setCurrentCell(row - 1, 2);
        filling_ = false;
        grdListSet[1]->setEditable(true);
        // The name cell is opened for typing right away.
        grdListSet[1]->editItem(grdListSet[1]->item(row - 1, 2));
    });
    connect(cmdInsert[1], &QPushButton::clicked, this, [this] {
        frmCROrderAdd add(this);
        Rtn_RestoreWindow(&add);
        add.exec();
        Rtn_SaveWindow(&add);
        grdListSetDetail[1]->setFocus();
    });
    for (int d = 0; d < 2; ++d)
        connect(cmdMove[d], &QPushButton::clicked, this, [this, d] {
            // The move takes the details grid's current row. A move that reports 0 leaves the grid
            // as it is.
            const int to = ctl.Rtn_SetMenuDetailRowMove(d, grdListSetDetail[1]->row());
            if (to == 0) return;
            ShowDetails(1);
            grdListSetDetail[1]->setRow(to);
            // The moved row is kept visible by scrolling so it stays within 12 rows below the top
            // row.
            const int topRow = grdListSetDetail[1]->topRow();
            if (to < topRow) grdListSetDetail[1]->setTopRow(to);
            else if (to > topRow + 12) grdListSetDetail[1]->setTopRow(to - 12);
        });
    connect(cmdMake, &QPushButton::clicked, this, [this] {
        std::vector<int> selected;
        // On tab 0 the selected rows are the marked ones, because the click handler mirrors the
        // marks.
        for (int r = 1; r < grdList[0]->rows(); ++r)
            if (grdList[0]->rowSelected(r)) selected.push_back(r);
        // The dialog closes only when an order was written.
        if (ctl.Make(selected)) close();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });

    // Open must run before any Show call, since it loads the menus, sets, details and marks.
    ctl.Open(gCROrderKind, gBar().gSetting.CROrderTab, gBar().gPatient);
    if (ctl.newCR1()) {
        tabMain->setTabVisible(1, false);
        tabMain->setTabVisible(3, false);
    }
    // filling_ stops currentChanged from calling SelectTab, because Open has already loaded the
    // chosen tab.
    filling_ = true;
    tabMain->setCurrentIndex(ctl.tab());
    filling_ = false;
    cmdMake->setEnabled(ctl.tab() <= 1);
    ShowAll();
}

void frmCROrder::ShowAll() {
    for (int i = 0; i < 2; ++i) {
        ShowMenus(i);
        ShowSets(i);
    }
}

void frmCROrder::ShowMenus(int index) {
    plat::Grid* g = grdList[index];
    const auto& rows = ctl.menus[index];
    g->setRedraw(false);
    g->clearGrid();
    const bool n1 = ctl.newCR1();
    if (index == 0) {
        const QString h = S("CRメニュー");
        // Kind 3 widens the name column to 6900 and gives the kanji column width 0.
        Layout(g, static_cast<int>(rows.size()), {h, h, h, h, h}, {1935, n1 ? 6900.0 : 1935, n1 ? 0 : 4965.0, 0, 0}, 3, 4);
    } else {
        Layout(g, static_cast<int>(rows.size()), {S("メニューコード"), S("メニュー名"), S("メニュー名（漢字）"), S("並び順"), S("未使用")},
               {1935, n1 ? 4500.0 : 1935, n1 ? 0 : 2565.0, 1200, 1200}, 3, 4);
        g->setColMaxLength(2, 50);
        g->setColMaxLength(3, 4);
    }
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        const auto& m = rows[static_cast<size_t>(r - 1)];
        g->setTextMatrix(r, 0, m.code);
        g->setTextMatrix(r, 1, m.name);
        g->setTextMatrix(r, 2, m.kanji);
        g->setTextMatrix(r, 3, QString::number(m.sortno));
        g->setTextMatrix(r, 4, BoolText(m.nouse));
        // In the editing grid the code and name cells are greyed and read-only. In the ordering
        // grid marked rows are selected again after the rebuild.
        if (index == 1)
            for (int c = 0; c < 2; ++c) {
                g->setCellBackColor(r, c, kButtonFace);
                g->setCellEditable(r, c, false);
            }
        else if (ctl.Marked(r))
            g->setRowSelected(r, true);
    }
    g->setRedraw(true);
}

void frmCROrder::ShowSets(int index) {
    plat::Grid* g = grdListSet[index];
    const auto& rows = ctl.sets[index];
    // filling_ stays set across the rebuild, because clearing and moving the current cell fire
    // currentCellChanged, which would change the current set.
    filling_ = true;
    g->setRedraw(false);
    g->clearGrid();
    if (index == 0) {
        const QString h = S("セットメニュー");
        Layout(g, static_cast<int>(rows.size()), {QString(), h, h, h, h}, {0, 0, 3570, 0, 0}, 3, 4);
    } else {
        Layout(g, static_cast<int>(rows.size()), {QString(), S("セットメニューコード"), S("セット名"), S("並び順"), S("未使用")},
               {420, 0, 2010, 1020, 1020}, 3, 4);
        g->setColMaxLength(2, 30);
        g->setColMaxLength(3, 4);
    }
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        const auto& s = rows[static_cast<size_t>(r - 1)];
        g->setTextMatrix(r, 1, s.code);
        g->setTextMatrix(r, 2, s.name);
        g->setTextMatrix(r, 3, QString::number(s.sortno));
        g->setTextMatrix(r, 4, BoolText(s.nouse));
        g->setCellEditable(r, 0, false);
        g->setCellEditable(r, 1, false);
    }
    const int cur = ctl.setRow[index];
    // The current cell is moved to the controller's current set.
    if (cur >= 1 && cur <= static_cast<int>(rows.size())) g->setCurrentCell(cur - 1, 2);
    g->setRedraw(true);
    filling_ = false;
    lblSetMenuName[index]->setText(ctl.setName[index]);
    // With no sets, adding and moving details are disabled.
    if (index == 1) {
        const bool any = !rows.empty();
        cmdInsert[1]->setEnabled(any);
        cmdMove[0]->setEnabled(any);
        cmdMove[1]->setEnabled(any);
    }
    // The details are redrawn after every set redraw, since the current set may have changed.
    ShowDetails(index);
}

void frmCROrder::ShowDetails(int index) {
    plat::Grid* g = grdListSetDetail[index];
    const auto& rows = ctl.details[index];
    g->setRedraw(false);
    g->clearGrid();
    const QString h = S("CRメニュー");
    Layout(g, static_cast<int>(rows.size()), {QString(), S("セットメニューコード"), S("SeqNo"), h, h, h, h},
           {index == 0 ? 0.0 : 420, 0, 0, 0, 0, index == 0 ? 4785.0 : 3885, 0}, 2, -1);
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        const auto& d = rows[static_cast<size_t>(r - 1)];
        const QString cells[7] = {QString(), d.setcode, QString::number(d.seqno), d.menucode, d.menuname, d.kanji,
                                  QString::number(d.sortno)};
        for (int c = 0; c < 7; ++c) g->setTextMatrix(r, c, cells[c]);
        if (index == 1)
            for (int c = 0; c < 6; ++c) g->setCellBackColor(r, c, kButtonFace);
    }
    if (!rows.empty()) g->setRow(1);
    g->setRedraw(true);
}

void frmCROrder::SaveTab() {
    // Both closeEvent and done call this, and the flag keeps it to one write per dialog.
    if (saved_) return;
    saved_ = true;
    const int t = tabMain->currentIndex();
    Rtn_WriteIni(plat::AppPath() + S("\\Lumora.ini"), S("System"), S("CROrderTab"), QString::number(t));
    // The in-memory setting is updated too, so the next Open in this run starts on this tab.
    gBar().gSetting.CROrderTab = static_cast<short>(t);
}

void frmCROrder::closeEvent(QCloseEvent* e) {
    SaveTab();
    QDialog::closeEvent(e);
}

void frmCROrder::done(int r) {
    SaveTab();
    QDialog::done(r);
}

void Rtn_ShowCROrderForm() {
    frmCROrder form;
    // The form stays on top unless NotWindowTop is set. Its placement is restored before it opens
    // and saved after it closes.
    if (gBar().gSetting.NotWindowTop == 0) Rtn_SetTopMost(&form);
    Rtn_RestoreWindow(&form);
    form.exec();
    Rtn_SaveWindow(&form);
}
