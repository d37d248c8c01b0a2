/*
 * Keeps the destination book 宛先データ and prints an envelope from the chosen or typed destination.
 * The list's first row is the new-entry item, with destination number 0; every other row carries
 * its DestNo as item data. Selecting a row loads its seven fields, its sort number and its unused
 * flag into the boxes. Add, update and delete each open the database, run one statement, close it
 * and then patch the list in place without reloading it. Rtn_EnvelopeMain runs Rtn_EnvelopePrepare
 * before building the dialog, because the constructor proposes the gEnvelope values that step
 * fills.
 */
#include "letters/output/frmDestination.h"

#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basMain.h"
#include "letters/editor/frmZudodidaduze.h"
#include "letters/output/basWord.h"
#include "platform/Dialogs.h"
#include "platform/TypedInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

const QString kNewItem = QStringLiteral("（新規宛先）");
const QString kAppTitle = QStringLiteral("Zudodidaduze");

// Positions are given in twips and converted to pixels here.
void Place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(plat::TwipsToPixels(left), plat::TwipsToPixels(top), plat::TwipsToPixels(width), plat::TwipsToPixels(height));
}

std::unique_ptr<plat::jet::Connection> OpenDb() {
    std::unique_ptr<plat::jet::Connection> cn;
    // A failed open is passed to Rtn_ErrorEnd as JetFileNotFound.
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    return cn;
}

// A whole number with an optional sign.
bool IsWholeNumber(const QString& t) {
    // Leading and trailing spaces are trimmed first: " 12 " and "+3" pass, while "1.5", "abc" and
    // "" fail.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(t.trimmed()).hasMatch();
}

} // namespace

frmDestination::frmDestination(QWidget* parent) : QDialog(parent) {
    setObjectName(S("frmDestination"));
    setWindowTitle(S("宛先"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(plat::TwipsToPixels(9000), plat::TwipsToPixels(5880));

    lstDest = new QListWidget(this);
    lstDest->setObjectName(S("lstDest"));
    Place(lstDest, 180, 180, 3000, 5000);

    // Box i shows the field DestData(i+1) and the matching gEnvelope member, in this order.
    const char* labels[7] = {"紹介先", "紹介先科", "宛名", "郵便番号", "住所１", "住所２", "住所３"};
    for (int i = 0; i < 7; ++i) {
        auto* l = new QLabel(S(labels[i]), this);
        l->setObjectName(S("lblDDate_") + QString::number(i));
        // The rows sit 450 twips apart from 180 down, so the postal code (i = 3) is at 1530.
        Place(l, 3360, 180 + i * 450, 1000, 360);
        lblDDate[static_cast<size_t>(i)] = l;
        auto* t = new QLineEdit(this);
        t->setObjectName(S("txtDDate_") + QString::number(i));
        t->setMaxLength(50);
        // The postal code takes half-width input.
        if (i == 3) t->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhLatinOnly);
        Place(t, 4380, 180 + i * 450, 4440, 360);
        txtDDate[static_cast<size_t>(i)] = t;
    }
    auto* lblSort = new QLabel(S("並び順"), this);
    lblSort->setObjectName(S("lblSortNo"));
    Place(lblSort, 3360, 3380, 1000, 360);
    txtSortNo = new QLineEdit(this);
    txtSortNo->setObjectName(S("txtSortNo"));
    txtSortNo->setMaxLength(3);
    plat::ReadAsNarrow(txtSortNo);
    txtSortNo->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhLatinOnly);
    Place(txtSortNo, 4380, 3380, 900, 360);
    auto* lblUse = new QLabel(S("使用有無"), this);
    lblUse->setObjectName(S("lblNonUse"));
    Place(lblUse, 5520, 3380, 1000, 360);
    chkNonUse = new QCheckBox(S("未使用"), this);
    chkNonUse->setObjectName(S("chkNonUse"));
    Place(chkNonUse, 6540, 3380, 1400, 360);

    cmdInsert = new QPushButton(S("宛先追加"), this);
    cmdInsert->setObjectName(S("cmdInsert"));
    Place(cmdInsert, 3360, 3960, 1740, 450);
    cmdUpdate = new QPushButton(S("宛先更新"), this);
    cmdUpdate->setObjectName(S("cmdUpdate"));
    Place(cmdUpdate, 5220, 3960, 1740, 450);
    cmdDelete = new QPushButton(S("宛先削除"), this);
    cmdDelete->setObjectName(S("cmdDelete"));
    Place(cmdDelete, 7080, 3960, 1740, 450);
    const char* env[2] = {"封筒印刷・縦", "封筒印刷・横"};
    for (int k = 0; k < 2; ++k) {
        auto* b = new QPushButton(S(env[k]), this);
        b->setObjectName(S("cmdEnvelope_") + QString::number(k));
        Place(b, 3360 + k * 1860, 4620, 1740, 540);
        // Each button captures its own k: 0 prints the vertical envelope and 1 the horizontal one.
        connect(b, &QPushButton::clicked, this, [this, k]() { Rtn_DestEnvelope(k); });
        cmdEnvelope[static_cast<size_t>(k)] = b;
    }
    cmdClose = new QPushButton(S("閉じる"), this);
    cmdClose->setObjectName(S("cmdClose"));
    Place(cmdClose, 7080, 4620, 1740, 540);
    chkNonUseDisp = new QCheckBox(S("未使用の宛先も表示する"), this);
    chkNonUseDisp->setObjectName(S("chkNonUseDisp"));
    Place(chkNonUseDisp, 180, 5280, 3000, 360);

    // Every row change shown to the user runs lstDest_Click. Code that sets the row itself blocks
    // this signal and then calls lstDest_Click once.
    connect(lstDest, &QListWidget::currentRowChanged, this, [this](int) { lstDest_Click(); });
    connect(cmdInsert, &QPushButton::clicked, this, [this]() { Rtn_DestInsert(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this]() { Rtn_DestUpdate(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this]() { Rtn_DestDelete(); });
    connect(cmdClose, &QPushButton::clicked, this, [this]() { accept(); });
    // A reload can drop the selection onto the new-entry row, and that row then gets the proposal.
    connect(chkNonUseDisp, &QCheckBox::clicked, this, [this]() {
        Rtn_DestListLoad();
        if (lstDest->currentRow() == 0) Rtn_Propose();
    });

    // Load.
    Rtn_RestoreWindowPos(this);
    // The row whose name matches gEnvelope.Inst is preselected. When no name matches, row 0 is
    // selected and the boxes are filled from gEnvelope.
    Rtn_DestListLoad();
    if (lstDest->currentRow() == 0) Rtn_Propose();
}

void frmDestination::Rtn_Propose() {
    const EnvelopeRecord& e = gL().gEnvelope;
    txtDDate[0]->setText(e.Inst);
    txtDDate[1]->setText(e.Dept);
    txtDDate[2]->setText(e.Honorific.isEmpty() ? e.Addressee : e.Addressee + S("　") + e.Honorific);
    txtDDate[3]->setText(e.Postal);
    txtDDate[4]->setText(e.Address1);
    txtDDate[5]->clear();
    txtDDate[6]->clear();
    // mLastSortNo is the SortNo of the last row read, which is the highest among the rows listed
    // because of the Order By. A last value of 7 proposes 8.
    txtSortNo->setText(QString::number(mLastSortNo + 1));
    chkNonUse->setChecked(false);
}

int frmDestination::SelectedDestNo() const {
    const QListWidgetItem* it = lstDest->currentItem();
    // Returns 0 when nothing is selected, the same as for the new-entry row.
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

void frmDestination::SelectItem(int row) {
    {
        // Signals are blocked, so lstDest_Click runs exactly once, even when the row does not
        // change.
        const QSignalBlocker block(lstDest);
        lstDest->setCurrentRow(row);
    }
    lstDest_Click();
}

void frmDestination::Rtn_DestListLoad() {
    auto cn = OpenDb();
    try {
        QString sql = S("Select *") + S(" From 宛先データ");
        // Rows marked unused are left out unless chkNonUseDisp is checked.
        if (!chkNonUseDisp->isChecked()) sql += S(" Where (NonUseFlg = False)");
        sql += S(" Order By SortNo, DestNo");
        auto rs = cn->OpenRecordset(sql, plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        // The blocker lasts to the end of the try block, covering the clear, every add and the
        // final setCurrentRow. lstDest_Click therefore runs only once, after the list is built.
        const QSignalBlocker block(lstDest);
        lstDest->clear();
        auto* first = new QListWidgetItem(kNewItem);
        first->setData(Qt::UserRole, 0);
        lstDest->addItem(first);
        mLastSortNo = 0;
        int select = 0;
        const QString inst = gL().gEnvelope.Inst;
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString name = Rtn_NullToStr(rs->Field(S("DestData1")));
            auto* it = new QListWidgetItem(name);
            it->setData(Qt::UserRole, static_cast<int>(Rtn_NullToZero(rs->Field(S("DestNo"))).toLongLong()));
            lstDest->addItem(it);
            mLastSortNo = static_cast<int>(Rtn_NullToZero(rs->Field(S("SortNo"))).toLongLong());
            // When several rows share the name, the last one wins; with no match, select stays 0.
            if (name == inst) select = lstDest->count() - 1;
        }
        rs->Close();
        Rtn_DbClose(cn);
        lstDest->setCurrentRow(select);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    lstDest_Click();
}

void frmDestination::lstDest_Click() {
    // Row 0 and row -1 allow only adding; a stored destination allows updating and deleting.
    const bool entry = lstDest->currentRow() > 0;
    cmdInsert->setEnabled(!entry);
    cmdUpdate->setEnabled(entry);
    cmdDelete->setEnabled(entry);
    Rtn_DestShow();
}

void frmDestination::Rtn_DestShow() {
    // On the new-entry row the boxes keep the text that was typed or proposed.
    if (lstDest->currentRow() <= 0) return;
    auto cn = OpenDb();
    bool found = false;
    try {
        auto rs = cn->OpenRecordset(S("Select *") + S(" From 宛先データ") + S(" Where (DestNo = ") + QString::number(SelectedDestNo()) + S(")"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        if (!rs->EOF_()) {
            found = true;
            for (int i = 0; i < 7; ++i)
                txtDDate[static_cast<size_t>(i)]->setText(Rtn_NullToStr(rs->Field(S("DestData") + QString::number(i + 1))));
            txtSortNo->setText(Rtn_NullToStr(rs->Field(S("SortNo"))));
            const plat::Value flag = rs->Field(S("NonUseFlg"));
            // A null NonUseFlg counts as in use.
            chkNonUse->setChecked(!flag.isNull() && flag.toLongLong() != 0);
        }
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    // The row is no longer in the table, so the list is rebuilt and the proposal is reapplied if
    // row 0 ends up selected.
    if (found) return;
    plat::MsgBox(S("データが削除されています。リストを再表示します。"), plat::vbInformation, gL().gMsgTitle);
    Rtn_DestListLoad();
    if (lstDest->currentRow() == 0) Rtn_Propose();
}

bool frmDestination::Checks() {
    // Apostrophes are removed from all seven boxes, and the cleaned text is written back into the
    // boxes before any check.
    for (QLineEdit* t : txtDDate) t->setText(t->text().remove(QLatin1Char('\'')));
    if (txtDDate[0]->text().isEmpty()) {
        plat::MsgBox(S("紹介先は必須入力です。"), plat::vbExclamation, gL().gMsgTitle);
        txtDDate[0]->setFocus();
        return false;
    }
    if (!IsWholeNumber(txtSortNo->text())) {
        plat::MsgBox(S("並び順には数値を入力して下さい。"), plat::vbExclamation, gL().gMsgTitle);
        txtSortNo->setFocus();
        return false;
    }
    return true;
}

void frmDestination::Rtn_DestInsert() {
    if (!Checks()) return;
    if (plat::MsgBox(S("宛先を登録します。よろしいですか。"), plat::vbYesNo | plat::vbInformation, kAppTitle) == plat::vbNo) return;
    auto cn = OpenDb();
    long destNo = 0;
    try {
        // Reading Max(DestNo) and inserting the new row share one transaction.
        cn->BeginTrans();
        auto rs = cn->OpenRecordset(S("Select Max(DestNo) As Max_DestNo") + S(" From 宛先データ"), plat::jet::adOpenForwardOnly,
                                    plat::jet::adLockReadOnly);
        // An empty table gives a null Max, read as 0, so the first destination is numbered 1.
        destNo = static_cast<long>(Rtn_NullToZero(rs->Field(S("Max_DestNo"))).toLongLong()) + 1;
        rs->Close();
        // A number above 32767 throws into the catch, which rolls back and reports through
        // Rtn_WriteFailedOrEnd.
        if (destNo > 32767) throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
        QString values = QString::number(destNo) + S(", ") + QString::number(txtSortNo->text().trimmed().toLongLong());
        for (QLineEdit* t : txtDDate) values += S(", ") + Rtn_SqlText(t->text());
        // The values go in this order: DestNo, SortNo, DestData1 to DestData7, three empty strings
        // and NonUseFlg. The column list from Rtn_GetFieldList has to come in that same order.
        values += S(", '', '', '', ") + (chkNonUse->isChecked() ? S("True") : S("False"));
        cn->Execute(S("Insert Into 宛先データ (") + Rtn_GetFieldList(cn.get(), S("宛先データ")) + S(") Values (") + values + S(")"));
        cn->CommitTrans();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        cn->RollbackTrans();
        Rtn_DbClose(cn);
        Rtn_WriteFailedOrEnd(e, S("登録"), true);
        return;
    }
    // The new row is appended at the end whatever its SortNo; the order is only corrected at the
    // next load.
    auto* it = new QListWidgetItem(txtDDate[0]->text());
    it->setData(Qt::UserRole, static_cast<int>(destNo));
    lstDest->addItem(it);
    // Selecting the row enables update and delete and reloads its fields from the table.
    SelectItem(lstDest->count() - 1);
}

void frmDestination::Rtn_DestUpdate() {
    if (!Checks()) return;
    if (plat::MsgBox(S("宛先を更新します。よろしいですか。"), plat::vbYesNo | plat::vbInformation, kAppTitle) == plat::vbNo) return;
    auto cn = OpenDb();
    try {
        QString sql = S("Update 宛先データ Set SortNo = ") + QString::number(txtSortNo->text().trimmed().toLongLong());
        for (int i = 0; i < 7; ++i)
            sql += S(", DestData") + QString::number(i + 1) + S(" = ") + Rtn_SqlText(txtDDate[static_cast<size_t>(i)]->text());
        sql += S(", NonUseFlg = ") + (chkNonUse->isChecked() ? S("True") : S("False"));
        // Only reachable on a stored row, since the button is disabled on row 0.
        sql += S(" Where (DestNo = ") + QString::number(SelectedDestNo()) + S(")");
        cn->Execute(sql);
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        Rtn_WriteFailedOrEnd(e, S("更新"), true);
        return;
    }
    // Only the caption changes; the row keeps its place even if SortNo changed.
    if (QListWidgetItem* it = lstDest->currentItem()) it->setText(txtDDate[0]->text());
}

void frmDestination::Rtn_DestDelete() {
    if (plat::MsgBox(S("現在表示されている宛先を削除します。よろしいですか。"), plat::vbYesNo | plat::vbInformation, kAppTitle) == plat::vbNo)
        return;
    auto cn = OpenDb();
    try {
        cn->Execute(S("Delete * From 宛先データ") + S(" Where (DestNo = ") + QString::number(SelectedDestNo()) + S(")"));
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        Rtn_WriteFailedOrEnd(e, S("削除"), false);
        return;
    }
    const int row = lstDest->currentRow();
    {
        const QSignalBlocker block(lstDest);
        // takeItem removes the row and hands it back, so it is freed here. The blocker stops the
        // row change from trying to load the deleted record.
        delete lstDest->takeItem(row);
    }
    // Going back to row 0 disables update and delete. Since Rtn_DestShow leaves the boxes alone on
    // row 0, they are blanked explicitly.
    SelectItem(0);
    for (QLineEdit* t : txtDDate) t->clear();
    txtSortNo->clear();
    chkNonUse->setChecked(false);
}

void frmDestination::Rtn_DestEnvelope(int kind) {
    const QString q = kind == 0 ? S("封筒・縦を印刷します。よろしいですか。") : S("封筒・横を印刷します。よろしいですか。");
    // vbDefaultButton2 makes No the default answer.
    if (plat::MsgBox(q, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, gL().gMsgTitle) == plat::vbNo) return;
    // Honorific is not set here; the proposal had already joined it into the addressee box, and
    // Rtn_PrintEnvelope uses only Addressee.
    EnvelopeRecord& e = gL().gEnvelope;
    e.Inst = txtDDate[0]->text();
    e.Dept = txtDDate[1]->text();
    e.Addressee = txtDDate[2]->text();
    e.Postal = txtDDate[3]->text();
    e.Address1 = txtDDate[4]->text();
    e.Address2 = txtDDate[5]->text();
    e.Address3 = txtDDate[6]->text();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // mLastEnvelope is "" after a failed print, and the dialog closes in either case.
    mLastEnvelope = Rtn_PrintEnvelope(kind);
    QApplication::restoreOverrideCursor();
    accept();
}

void frmDestination::done(int r) {
    // Every way of closing passes through done, so the window position is always saved.
    Rtn_SaveWindowPos(this);
    QDialog::done(r);
}

void frmDestination::keyPressEvent(QKeyEvent* e) {
    // Enter moves the focus to the next control instead of reaching the dialog's default handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool Rtn_EnvelopePrepare(const QString& inst, const QString& dept, const QString& doctor, const QString& honorific) {
    LetterState& s = gL();
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    // Succeeds only if 宛先データ can be read; otherwise it hands back the error text.
    auto probe = [&cn](QString* error) {
        try {
            auto rs = cn->OpenRecordset(S("Select * From 宛先データ"), plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
            rs->Close();
            return true;
        } catch (const plat::Error& e) {
            if (error) *error = e.text();
            return false;
        }
    };
    QString probeError;
    // A missing table leads to closing the database, importing the table, reopening and probing
    // again. The message prefers the import error's text over the probe's.
    if (!probe(&probeError)) {
        Rtn_DbClose(cn);
        QString importError;
        if (!Rtn_AddDestTable(&importError)) return false;
        if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
        if (!probe(&probeError)) {
            Rtn_DbClose(cn);
            plat::MsgBox(S("データベースの設定に失敗しました。") + S("\n") + (importError.isEmpty() ? probeError : importError),
                         plat::vbExclamation, s.gMsgTitle);
            return false;
        }
    }
    try {
        EnvelopeRecord& e = s.gEnvelope;
        // Cleared before the lookup, so an institution missing from 紹介先1リスト leaves the postal code
        // and address blank instead of keeping earlier ones.
        e.Postal.clear();
        e.Address1.clear();
        auto rs = cn->OpenRecordset(S("Select * From 紹介先1リスト Where 紹介先 = ") + Rtn_SqlText(inst), plat::jet::adOpenForwardOnly,
                                    plat::jet::adLockReadOnly);
        if (!rs->EOF_()) {
            e.Postal = Rtn_NullToStr(rs->Field(S("郵便番号")));
            e.Address1 = Rtn_NullToStr(rs->Field(S("住所")));
        }
        rs->Close();
        Rtn_DbClose(cn);
        e.Address2.clear();
        e.Address3.clear();
        e.Inst = inst;
        e.Dept = dept;
        e.Addressee = doctor;
        e.Honorific = honorific;
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    return true;
}

void Rtn_EnvelopeMain(const QString& inst, const QString& dept, const QString& doctor, const QString& honorific, QWidget* parent) {
    // When preparation fails, no dialog is shown.
    if (!Rtn_EnvelopePrepare(inst, dept, doctor, honorific)) return;
    frmDestination f(parent);
    f.exec();
}

} // namespace letters
