/*
 * Builds and drives the letter editor's data panel: eight category buttons, a detail strip with
 * the entry's date, chart number and stepping arrows, a name-only check box, a send-all button and
 * a grid. A category click sets that category's global index to 1 and calls Rtn_ShowDynaInfo,
 * which checks the index against the arrays that the basDynaInfo reads filled, opens a connection
 * through the replaceable opener, loads the entry's rows into the grid, shapes the grid by
 * category and fills the strip. The click and step handlers keep calling it while mNoDynaData says
 * the entry gave no rows. A double click or send-all appends row text to the box that targetBox_
 * returns.
 */
#include "letters/editor/basDynaPanel.h"

#include "common/basApi.h"
#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>

namespace letters {

namespace {

// The stepping buttons' arrows, drawn by the program (a theme lookup at start costs the window's
// first paint more than the arrows are worth).
QIcon ArrowIcon(bool left) {
    // The arrow is drawn once, in the palette's ButtonText colour at the time of the call; a left
    // arrow has its tip at x 4 and its base at x 11, a right one is mirrored.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QApplication::palette().color(QPalette::ButtonText));
    const QPolygonF arrow = left ? QPolygonF({QPointF(4, 8), QPointF(11, 2.5), QPointF(11, 13.5)})
                                 : QPolygonF({QPointF(12, 8), QPointF(5, 2.5), QPointF(5, 13.5)});
    p.drawPolygon(arrow);
    p.end();
    return QIcon(pm);
}

QString S(const char* s) { return QString::fromUtf8(s); }

// All positions and sizes below are in twips and become pixels through plat::TwipsToPixels.
int Px(double twips) { return plat::TwipsToPixels(twips); }

void Place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

// E.g. N("optDynaInfo", 3) gives "optDynaInfo_3".
QString N(const char* base, int index) { return S(base) + QLatin1Char('_') + QString::number(index); }

// Empty until SetPanelDbOpener stores a function; while it is empty, OpenPanelDb falls back to
// Rtn_SystemDbOpen.
PanelDbOpener& Opener() {
    static PanelDbOpener opener;
    return opener;
}

bool OpenPanelDb(std::unique_ptr<plat::jet::Connection>& cn) {
    return Opener() ? Opener()(cn) : Rtn_SystemDbOpen(cn);
}

// Both tables are indexed by category: 0-4 the visit categories, 5 diseases, 6 comments, 7
// summaries. Each format string has eight "|"-separated column headers for the grid, empty for
// columns that are hidden.
const char* const kCaptions[8] = {"処方", "注射", "検査", "リハ・処置", "症状・所見", "病名", "コメント", "サマリー"};

const char* const kFormats[8] = {
    "受診コード|カルテ番号|順番|薬コード|薬名|数量|区分|", "受診コード|カルテ番号|順番|薬コード|薬名|数量|区分|",
    "受診コード|カルテ番号|順番|検査コード|検査名|数量|区分|", "受診コード|カルテ番号|順番|行為コード|行為名|数量|区分|",
    "受診コード|カルテ番号|順番||症状・所見|||",          "|カルテ番号|順番|特定|病名|開始日|転帰|終了日",
    "||コメントコード||コメント|||",                        "|カルテ番号|要約番号||要約文|||"};

constexpr double kRowHeight = 369;      // 0.65 of 567
constexpr double kHeaderHeight = 397;   // 0.7 of 567
constexpr long kBlack = 0x000000;
constexpr long kOtherMember = 0x40C0;
constexpr long kPaleYellow = 0x99FFFF;
constexpr long kPaleCyan = 0xFFFFCC;
constexpr long kPaleOrange = 0x99CCFF;

// The statement of a visit category (0-5) or of a comment kind (6).
QString QueryOf(int c, long visitCode, long karteNo, short commentKind) {
    const QString v = QString::number(visitCode);
    auto lines = [&v](const char* table, const char* code, const char* name) {
        return S("Select 受診コード, カルテ番号, 順番, ") + S(code) + S(", ") + S(name) + S(", 数量, 区分, '' As 空 From ") +
               S(table) + S(" Where 受診コード = ") + v + S(" Order By 順番");
    };
    switch (c) {
    case 0: return lines("受診投薬", "薬コード", "薬名");
    case 1: return lines("受診注射", "薬コード", "薬名");
    case 2: return lines("受診検査", "検査項目コード", "検査項目名");
    case 3: return lines("受診処置手術", "行為コード", "行為名");
    case 4:
        return S("Select 受診コード, カルテ番号, 順番, '' As 空3, 症状, '' As 空5, '' As 空6, '' As 空7 From 受診症状 Where 受診コード = ") +
               v + S(" Order By 順番");
    case 5:
        // Dates are built from the era symbol and the year, month and day parts joined with "/";
        // only outcome code 1 or codes of 10 and above are listed.
        return S("Select '' As 空, 患者病名明細.カルテ番号, 患者病名明細.順番, 患者病名明細.特定マーク, 患者病名明細.病名, "
                 "年号リスト.記号 & 患者病名明細.開始2 & '/' & 患者病名明細.開始3 & '/' & 患者病名明細.開始4 As 開始日, "
                 "患者病名明細.転帰コード, "
                 "年号リスト_1.記号 & 患者病名明細.終了2 & '/' & 患者病名明細.終了3 & '/' & 患者病名明細.終了4 As 終了日 "
                 "From (患者病名明細 Left Join 年号リスト On 患者病名明細.開始1 = 年号リスト.年号コード) "
                 "Left Join 年号リスト As 年号リスト_1 On 患者病名明細.終了1 = 年号リスト_1.年号コード "
                 "Where 患者病名明細.カルテ番号 = ") +
               QString::number(karteNo) +
               S(" And (患者病名明細.転帰コード = 1 Or 患者病名明細.転帰コード >= 10) Order By 患者病名明細.順番");
    default:
        return S("Select '' As 空0, '' As 空1, コメントコード, '' As 空3, コメント, '' As 空5, '' As 空6, '' As 空7 "
                 "From 紹介状コメントリスト Where コメント区分コード = ") +
               QString::number(commentKind) + S(" Order By コメントコード");
    }
}

QString OutcomeName(const QString& code) {
    // An unlisted code, e.g. "11", is shown as it stands.
    static const char* const names[][2] = {{"1", "継続"}, {"2", "治癒"}, {"3", "中止"}, {"4", "死亡"}, {"5", "転医"}, {"10", "既往"}};
    for (const auto& n : names)
        if (code == S(n[0])) return S(n[1]);
    return code;
}

// The code of column 3 as a number; an empty or non-numeric text counts 0.
double CodeOf(const QString& text) {
    bool ok = false;
    // E.g. " 120 " gives 120 and "abc" gives 0.
    const double d = text.trimmed().toDouble(&ok);
    return ok ? d : 0;
}

// Only a change sets a palette (each new one makes the style draw into new pixmaps).
void SetTextColour(QLineEdit* box, long bgr) {
    // The colour comes in BGR order and is converted by plat::BgrToRgb.
    const QColor c = QColor::fromRgb(plat::BgrToRgb(bgr));
    QPalette p = box->palette();
    // All three colour groups are compared; setColor without a group sets every group, so after
    // one call a repeat of the same colour returns here.
    if (p.color(QPalette::Active, QPalette::Text) == c && p.color(QPalette::Inactive, QPalette::Text) == c &&
        p.color(QPalette::Disabled, QPalette::Text) == c)
        return;
    p.setColor(QPalette::Text, c);
    box->setPalette(p);
}

// The hourglass while a query runs.
class Hourglass {
public:
    // The cursor is changed only under a QGuiApplication; under a plain QCoreApplication nothing
    // happens.
    Hourglass() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The cursor comes back on every exit from the owning scope, the early return for an empty
    // entry and a thrown error included.
    ~Hourglass() {
        if (on_) QGuiApplication::restoreOverrideCursor();
    }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    bool on_;
};

} // namespace

// Storing an empty function brings back the Rtn_SystemDbOpen default.
void SetPanelDbOpener(PanelDbOpener opener) { Opener() = std::move(opener); }

QString Rtn_DynaRowText(short category, bool nameOnly, const QString& c4, const QString& c5, const QString& c6,
                        const QString& c7) {
    if (category >= 0 && category <= 3) return nameOnly ? c4 : c4 + S("　") + c5 + c6;
    // Diseases give the name, a full-width space and the start date, plus " ～ " and the end date
    // when there is one; categories 4, 6, 7 and any other give column 4 alone.
    if (category == 5) {
        if (nameOnly) return c4;
        QString t = c4 + S("　") + c5;
        if (!c7.isEmpty()) t += S(" ～ ") + c7;
        return t;
    }
    return c4;
}

QString Rtn_DynaSeparator(short category, bool nameOnly) {
    // Categories 4, 6 and 7 always put one row per line; the rest join with "/" when only names
    // are wanted.
    if (category == 4 || category == 6 || category == 7) return S("\r\n");
    return nameOnly ? S("/") : S("\r\n");
}

DynaPanel::DynaPanel(QWidget* pic, std::function<QPlainTextEdit*()> targetBox, std::function<bool()> loading)
    : QObject(pic), targetBox_(std::move(targetBox)), loading_(std::move(loading)) {
    setObjectName(S("DynaPanel"));
    // Category buttons: top row 病名, コメント, サマリー; bottom row the five visit categories.
    fraDynaInfo = new QGroupBox(pic);
    fraDynaInfo->setObjectName(S("fraDynaInfo"));
    Place(fraDynaInfo, 60, 30, 5655, 1080);
    // Button i goes to x = 75 + slot × 1100; 病名, コメント and サマリー take slots 0-2 of the upper row
    // (top 120), the visit categories slots 0-4 of the lower row (top 570).
    const int slotOf[8] = {0, 1, 2, 3, 4, 0, 1, 2};
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(S(kCaptions[i]), fraDynaInfo);
        b->setObjectName(N("optDynaInfo", i));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::ClickFocus);
        Place(b, 75 + slotOf[i] * 1100, i >= 5 ? 120 : 570, 1095, 420);
        // Wired to clicked, not toggled, so the setChecked calls in optDynaInfo_Click and
        // Rtn_HidePanel do not call back into the handler.
        connect(b, &QPushButton::clicked, this, [this, i]() { optDynaInfo_Click(i); });
        optDynaInfo[static_cast<size_t>(i)] = b;
    }

    // Detail strip.
    picDynaInfoD = new QWidget(pic);
    picDynaInfoD->setObjectName(S("picDynaInfoD"));
    Place(picDynaInfoD, 60, 1140, 5655, 660);
    const char* const heads[2] = {"受診日", "カルテ番号"};
    const int headX[2] = {0, 2040};
    for (int k = 0; k < 2; ++k) {
        auto* l = new QLabel(S(heads[k]), picDynaInfoD);
        // The two labels are stored and named at positions 3 and 4 of lblHeader; optDynaInfo_Click
        // retitles them per category.
        l->setObjectName(N("lblHeader", k + 3));
        l->setAlignment(Qt::AlignCenter);
        Place(l, headX[k], 0, 1980, 255);
        lblHeader[static_cast<size_t>(k + 3)] = l;
    }
    txtJDate = new QLineEdit(picDynaInfoD);
    txtJDate->setObjectName(S("txtJDate"));
    Place(txtJDate, 0, 270, 1980, 375);
    txtJKarteNo = new QLineEdit(picDynaInfoD);
    txtJKarteNo->setObjectName(S("txtJKarteNo"));
    Place(txtJKarteNo, 2040, 270, 1980, 375);
    for (QLineEdit* t : {txtJDate, txtJKarteNo}) {
        t->setReadOnly(true);
        t->setAlignment(Qt::AlignCenter);
        t->setFocusPolicy(Qt::ClickFocus);
    }
    const QStyle::StandardPixmap arrows[2] = {QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(picDynaInfoD);
        b->setObjectName(N("cmdDChange", i));
        // The style's arrow values only choose the direction here; the icon itself is drawn by
        // ArrowIcon. Button 0 is 前へ, button 1 次へ.
        b->setIcon(ArrowIcon(arrows[i] == QStyle::SP_ArrowLeft));
        b->setToolTip(i == 0 ? S("前へ") : S("次へ"));
        Place(b, 4200 + i * 735, 150, 690, 495);
        connect(b, &QPushButton::clicked, this, [this, i]() { cmdDChange_Click(i); });
        cmdDChange[static_cast<size_t>(i)] = b;
    }

    chkNameOnly = new QCheckBox(S("名称のみ"), pic);
    chkNameOnly->setObjectName(S("chkNameOnly"));
    Place(chkNameOnly, 90, 1875, 1800, 330);
    // toggled also fires when the box is set from code; chkNameOnly_Click uses loading_ to tell
    // that case apart.
    connect(chkNameOnly, &QCheckBox::toggled, this, [this]() { chkNameOnly_Click(); });
    cmdSendAll = new QPushButton(S("全て送る"), pic);
    cmdSendAll->setObjectName(S("cmdSendAll"));
    Place(cmdSendAll, 4335, 1830, 1380, 405);
    connect(cmdSendAll, &QPushButton::clicked, this, [this]() { cmdSendAll_Click(); });

    grdList = new plat::Grid(pic);
    grdList->setObjectName(S("grdList"));
    Place(grdList, 60, 2265, 5640, 6450);
    // A summary row of 60 columns fits the text column.
    QFont small = grdList->font();
    small.setPixelSize(11);
    grdList->setFont(small);
    grdList->setTextElideMode(Qt::ElideNone);
    grdList->setCols(8);
    grdList->setRows(1);
    connect(grdList, &plat::Grid::cellDoubleClick, this, [this](int, int) { grdList_DblClick(); });

    // The panel starts with only the category buttons showing, all of them up.
    Rtn_HidePanel(true);
}

// Closes a connection that a failed or unfinished show may have left open.
DynaPanel::~DynaPanel() { Rtn_DbClose(mDynaCnn); }

// Returns a reference so callers step the global index in place; categories 0-5 share gVisitIndex,
// so the disease category moves with the visit category.
short& DynaPanel::IndexOf(int category) {
    LetterState& s = gL();
    if (category == 6) return s.gCommentIndex;
    if (category == 7) return s.gSummaryIndex;
    return s.gVisitIndex;
}

int DynaPanel::SelectedCategory() const {
    for (int i = 0; i < 8; ++i)
        if (optDynaInfo[static_cast<size_t>(i)]->isChecked()) return i;
    return -1;
}

// Name-only changes the row text only for categories 0-3 and 5.
void DynaPanel::ShowNameOnlyFor(int category) { chkNameOnly->setVisible(category <= 3 || category == 5); }

void DynaPanel::Rtn_HidePanel(bool clearBoxes) {
    picDynaInfoD->hide();
    chkNameOnly->hide();
    cmdSendAll->hide();
    grdList->hide();
    if (clearBoxes) {
        txtJDate->clear();
        txtJKarteNo->clear();
    }
    // With every button up, SelectedCategory returns -1, so stepping, double clicks and send-all
    // do nothing until a category is chosen.
    for (QPushButton* b : optDynaInfo) b->setChecked(false);
}

void DynaPanel::optDynaInfo_Click(int c) {
    if (c < 0 || c > 7) return;
    // One button down at a time.
    for (int i = 0; i < 8; ++i) optDynaInfo[static_cast<size_t>(i)]->setChecked(i == c);
    picDynaInfoD->hide();
    ShowNameOnlyFor(c);
    cmdSendAll->hide();
    grdList->hide();
    if (c == 6) {
        lblHeader[3]->setText(S("区分コード"));
        lblHeader[4]->setText(S("区分名"));
    } else if (c == 7) {
        lblHeader[3]->setText(S("日付"));
        lblHeader[4]->setText(S("カルテ番号"));
    } else {
        lblHeader[3]->setText(S("受診日"));
        lblHeader[4]->setText(S("カルテ番号"));
    }
    short& index = IndexOf(c);
    index = 1;
    // Saving 1 means a category with no usable entry falls back to index 1 after its message.
    mSavedDynaIndex = 1;
    // -1 opens a fresh connection; the loop then calls with 0 to reuse it while moving past
    // entries without rows. E.g. a family with two visits and no prescriptions: indexes 1 and 2
    // give no rows, index 3 has VisitCode 0, so the message shows and the index returns to 1.
    Rtn_ShowDynaInfo(static_cast<short>(c), -1);
    while (mNoDynaData) {
        ++index;
        Rtn_ShowDynaInfo(static_cast<short>(c), 0);
    }
}

void DynaPanel::cmdDChange_Click(int i) {
    const int c = SelectedCategory();
    if (c < 0) return;
    // Button 0 moves to higher indexes, i.e. older visits, since gVisits runs newest first; button
    // 1 moves to newer ones.
    const short step = i == 0 ? 1 : -1;
    short& index = IndexOf(c);
    // The index on show is saved, so a step that fails puts back the entry still in the grid.
    mSavedDynaIndex = index;
    index = static_cast<short>(index + step);
    Rtn_ShowDynaInfo(static_cast<short>(c), -1);
    while (mNoDynaData) {
        index = static_cast<short>(index + step);
        Rtn_ShowDynaInfo(static_cast<short>(c), 0);
    }
}

void DynaPanel::Rtn_ShowDynaInfo(short c, short open) {
    LetterState& s = gL();
    short& index = IndexOf(c);
    // 1. The index must name an entry.
    QString failure;
    // Comment and summary indexes are bounded by their arrays; visit indexes stop at 50 and need a
    // nonzero VisitCode.
    if (c == 6) {
        if (index < 1 || index >= static_cast<int>(s.gCommentKinds.size())) failure = S("データがありません。");
    } else if (c == 7) {
        if (index < 1 || index >= static_cast<int>(s.gSummaries.size())) failure = S("データがありません。");
    } else if (index > 50) {
        failure = S("これ以上先の受診は表示出来ません。");
    } else if (index < 1 || index >= static_cast<int>(s.gVisits.size()) || s.gVisits[static_cast<size_t>(index)].VisitCode == 0) {
        failure = S("受診がありません。");
    }
    if (!failure.isEmpty()) {
        // A failure closes the connection, shows the message, restores the saved index and clears
        // mNoDynaData, which ends the caller's stepping loop; the grid keeps its earlier rows.
        Rtn_DbClose(mDynaCnn);
        plat::MsgBox(failure, plat::vbInformation, s.gMsgTitle);
        index = mSavedDynaIndex;
        mNoDynaData = false;
        return;
    }

    // 2.-5. The entry's rows into the grid.
    {
        Hourglass hourglass;
        try {
            // An empty entry returns below without closing, so a call with 0 reuses that
            // connection; -1 always opens anew.
            if (open == -1 || !mDynaCnn) OpenPanelDb(mDynaCnn);
            std::unique_ptr<plat::jet::Recordset> rs;
            std::vector<std::array<QString, 8>> rows;
            if (c == 7) {
                // Summaries need no query: one placeholder row gets past the empty check, and step
                // 6 builds the real rows from gSummaries.
                rows.emplace_back();
            } else {
                // Comment kinds use an empty visit, visit categories the kind 0.
                const VisitEntry visit = c <= 5 ? s.gVisits[static_cast<size_t>(index)] : VisitEntry{};
                const short kind = c == 6 ? s.gCommentKinds[static_cast<size_t>(index)].Code : short(0);
                rs = mDynaCnn->OpenRecordset(QueryOf(c, visit.VisitCode, visit.KarteNo, kind));
                for (; !rs->EOF_(); rs->MoveNext()) {
                    std::array<QString, 8> r;
                    for (int k = 0; k < 8; ++k) r[static_cast<size_t>(k)] = Rtn_NullToStr(rs->Field(k));
                    rows.push_back(r);
                }
            }
            // The connection stays open for the next call of the stepping loop; the hourglass ends
            // with this return.
            if (rows.empty()) {
                mNoDynaData = true;
                if (rs) rs->Close();
                return;
            }
            mNoDynaData = false;
            // Redraw stays off until step 7, so the grid does not repaint for each cell set.
            grdList->setRedraw(false);
            grdList->clearGrid();
            grdList->setCols(8);
            for (int k = 0; k < 8; ++k) grdList->setBooleanColumn(k, false);
            // Row 0 is the header from the format string; data rows are 1..n.
            grdList->setRows(static_cast<int>(rows.size()) + 1);
            for (size_t r = 0; r < rows.size(); ++r)
                for (int k = 0; k < 8; ++k) grdList->setTextMatrix(static_cast<int>(r) + 1, k, rows[r][static_cast<size_t>(k)]);
            grdList->setFormatString(S(kFormats[c]));
            for (int r = 1; r < grdList->rows(); ++r) grdList->setRowHeightTwips(r, kRowHeight);
            grdList->setRowHeightTwips(0, kHeaderHeight);
            for (int k = 0; k < 8; ++k) grdList->setColAlignment(k, plat::Grid::AlignLeft);
            grdList->setColAlignment(7, plat::Grid::AlignCentre);
            // Columns 0-2 hold the keys (visit code, chart number, order) and are hidden at width
            // 0.
            for (int k = 0; k < 3; ++k) grdList->setColWidthTwips(k, 0);
            if (c <= 3) {
                grdList->setColWidthTwips(3, 0);
                grdList->setColWidthTwips(4, 3885);
                grdList->setColWidthTwips(5, 720);
                grdList->setColAlignment(5, plat::Grid::AlignRight);
                grdList->setColWidthTwips(6, 720);
                grdList->setColWidthTwips(7, 0);
            } else if (c == 5) {
                // The disease mark column shows as a check box; double clicks on it are ignored.
                grdList->setBooleanColumn(3, true);
                grdList->setColWidthTwips(3, 570);
                grdList->setColWidthTwips(4, 1815);
                grdList->setColWidthTwips(5, 1170);
                grdList->setColAlignment(5, plat::Grid::AlignCentre);
                grdList->setColWidthTwips(6, 600);
                grdList->setColAlignment(6, plat::Grid::AlignCentre);
                grdList->setColWidthTwips(7, 1170);
            } else {
                grdList->setColWidthTwips(3, 0);
                grdList->setColWidthTwips(4, 5325);
                grdList->setColAlignment(5, plat::Grid::AlignRight);
                for (int k = 5; k < 8; ++k) grdList->setColWidthTwips(k, 0);
            }
            for (int k = 0; k < 8; ++k) grdList->setCellAlignment(0, k, plat::Grid::AlignCentre);
            if (rs) rs->Close();
            // A successful load closes the connection here.
            Rtn_DbClose(mDynaCnn);
        } catch (const plat::Error& e) {
            Rtn_ErrorEnd(e);
        }

        // 6. By category.
        if (c == 0) {
            for (int r = 1; r < grdList->rows(); ++r) {
                const double code = CodeOf(grdList->textMatrix(r, 3));
                // Prescriptions only: rows whose column-3 code is 1-49 or 100-399 get pale yellow
                // name and kind cells, the quantity pale yellow when it is "1" and pale cyan
                // otherwise; codes 9000-9999 get a pale orange name.
                if ((code >= 1 && code <= 49) || (code >= 100 && code <= 399)) {
                    grdList->setCellBackColor(r, 4, kPaleYellow);
                    grdList->setCellBackColor(r, 6, kPaleYellow);
                    grdList->setCellBackColor(r, 5, grdList->textMatrix(r, 5) == S("1") ? kPaleYellow : kPaleCyan);
                } else if (code >= 9000 && code <= 9999) {
                    grdList->setCellBackColor(r, 4, kPaleOrange);
                }
            }
        } else if (c == 5) {
            for (int r = 1; r < grdList->rows(); ++r) {
                grdList->setTextMatrix(r, 6, OutcomeName(grdList->textMatrix(r, 6)));
                // Start and end cells that common::IsDate rejects are emptied.
                for (int k : {5, 7})
                    if (!common::IsDate(grdList->textMatrix(r, k))) grdList->setTextMatrix(r, k, QString());
            }
        } else if (c == 7) {
            const SummaryEntry& sum = s.gSummaries[static_cast<size_t>(index)];
            QStringList parts;
            // The same CR LF split and cutting as Rtn_WrapLines, but 60 columns wide and with no
            // placeholder; each piece becomes one grid row.
            for (const QString& line : sum.Text.split(S("\r\n"))) {
                if (line.isEmpty()) {
                    parts << QString();
                    continue;
                }
                QString rest = line;
                while (!rest.isEmpty()) {
                    QString next;
                    parts << Rtn_CutByWidth(rest, 60, next);
                    rest = next;
                }
            }
            // The placeholder row from step 2 is dropped before the summary's rows are sized in.
            grdList->setRows(1);
            grdList->setRows(static_cast<int>(parts.size()) + 1);
            for (int r = 1; r <= parts.size(); ++r) {
                // Chart and summary numbers go into the hidden columns 1 and 2, the text into
                // column 4.
                grdList->setTextMatrix(r, 1, QString::number(sum.KarteNo));
                grdList->setTextMatrix(r, 2, QString::number(sum.SummaryNo));
                grdList->setTextMatrix(r, 4, parts[r - 1]);
            }
            for (int r = 1; r < grdList->rows(); ++r) grdList->setRowHeightTwips(r, kRowHeight);
            grdList->setRowHeightTwips(0, kHeaderHeight);
        }
    }

    // 7. Finishing: nothing here stops the run.
    grdList->setFocus();
    // With data rows the view returns to the first row and the left edge.
    if (grdList->rows() > 1) {
        grdList->setTopRow(1);
        grdList->horizontalScrollBar()->setValue(0);
        grdList->setRow(0);
    }
    grdList->setRedraw(true);
    // The detail strip shows for every category except diseases.
    picDynaInfoD->setVisible(c != 5);
    ShowNameOnlyFor(c);
    cmdSendAll->show();
    grdList->show();
    // Reads the global index, so it runs only once the index has passed the checks of step 1.
    FillDetailStrip(c);
}

void DynaPanel::FillDetailStrip(int c) {
    const LetterState& s = gL();
    if (c == 6) {
        // For a comment kind the date box holds the code and the chart box the kind's name, in
        // black.
        const CommentKind& k = s.gCommentKinds[static_cast<size_t>(s.gCommentIndex)];
        txtJDate->setText(QString::number(k.Code));
        txtJKarteNo->setText(k.Name);
        SetTextColour(txtJKarteNo, kBlack);
        return;
    }
    long karte = 0;
    if (c == 7) {
        const SummaryEntry& e = s.gSummaries[static_cast<size_t>(s.gSummaryIndex)];
        txtJDate->setText(e.Date);
        karte = e.KarteNo;
    } else {
        const VisitEntry& v = s.gVisits[static_cast<size_t>(s.gVisitIndex)];
        txtJDate->setText(v.JDate);
        karte = v.KarteNo;
    }
    txtJKarteNo->setText(Rtn_FormatKarteNo(plat::Value(karte)));
    // Black when the entry belongs to gDynaPatient, the other colour when it belongs to another
    // family member.
    SetTextColour(txtJKarteNo, karte == s.gDynaPatient.KarteNo ? kBlack : kOtherMember);
}

QString DynaPanel::RowText(short c, int row) const {
    return Rtn_DynaRowText(c, chkNameOnly->isChecked(), grdList->textMatrix(row, 4), grdList->textMatrix(row, 5),
                           grdList->textMatrix(row, 6), grdList->textMatrix(row, 7));
}

void DynaPanel::AppendToTarget(const QString& text, bool separatorFirst, const QString& separator) {
    // With no target function, or one that returns null, nothing is appended.
    QPlainTextEdit* box = targetBox_ ? targetBox_() : nullptr;
    if (!box) return;
    QString add;
    // The separator comes only when the box already holds text, so the first insertion starts at
    // the very beginning.
    if (separatorFirst && !box->toPlainText().isEmpty()) add = separator;
    add += text;
    // The box holds LF line ends; the letter's texts keep CR LF.
    add.replace(S("\r\n"), S("\n"));
    QTextCursor cur = box->textCursor();
    cur.movePosition(QTextCursor::End);
    cur.insertText(add);
    // Leaves the cursor at the end so the next append follows on.
    box->setTextCursor(cur);
}

void DynaPanel::grdList_DblClick() {
    const int row = grdList->row();
    const int col = grdList->col();
    // Header row and check-box columns are ignored.
    if (row < 1 || grdList->booleanColumn(col)) return;
    const short c = static_cast<short>(SelectedCategory());
    if (c < 0) return;
    AppendToTarget(RowText(c, row), true, Rtn_DynaSeparator(c, chkNameOnly->isChecked()));
}

void DynaPanel::cmdSendAll_Click() {
    const short c = static_cast<short>(SelectedCategory());
    if (grdList->rows() <= 1 || c < 0) {
        plat::MsgBox(S("送るデータがありません。"), plat::vbInformation, gL().gMsgTitle);
        return;
    }
    const QString sep = Rtn_DynaSeparator(c, chkNameOnly->isChecked());
    QString text;
    for (int r = 1; r < grdList->rows(); ++r) {
        // Rows are joined by the category's separator, and the block is preceded by CR LF when the
        // box has text; e.g. name-only prescription rows "A" and "B" give "A/B".
        if (r > 1) text += sep;
        text += RowText(c, r);
    }
    AppendToTarget(text, true, S("\r\n"));
}

void DynaPanel::chkNameOnly_Click() {
    // Skipped while loading_ reports true, so setting the box from stored options does not write
    // them back; otherwise 1 or 0 goes to [Option] NameOnly of the letter settings file and into
    // gLetterOptions.
    if (loading_ && loading_()) return;
    const short v = chkNameOnly->isChecked() ? 1 : 0;
    Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("NameOnly"), QString::number(v));
    gL().gLetterOptions.NameOnly = v;
}

} // namespace letters
