#include "editor_fixture.h"
#include "letters/editor/basLetter.h"

using namespace letters_test;
using letters::gL;

namespace {

// The question asked before unsaved edits are dropped, by a row change or by closing the window.
const QString kLose = S("編集したデータは失われます。よろしいですか。");

class EditorCycleTest : public EditorFixture {};

// With today set to 2024/06/06, `Open` selects grid row 1. Saving with no edits only answers OK to
// "not changed". After editing, Yes stores the letter under 123-1 and that date, shows the date in
// grid column 2 and clears `mDirty`.
TEST_F(EditorCycleTest, SaveANewLetter) {
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 1);
    dialogs->expectMessage(plat::vbOK, S("データは変更されていません。"));
    w->Rtn_SaveMain(false);
    w->txtIDate->setText(S("2024/06/06 09:00"));
    w->txtIData[0]->setPlainText(S("新しい傷病名"));
    w->cboIInst[0]->setEditText(S("新しい病院"));
    ASSERT_TRUE(w->mDirty);
    dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
    w->cmdSave_Click();
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/06 09:00"), "IData1"), S("新しい傷病名"));
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/06 09:00"), "IInst1"), S("新しい病院"));
    EXPECT_EQ(w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2), S("2024/06/06 09:00"));
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("新しい傷病名"));
    EXPECT_FALSE(w->mDirty);
}

// The date is already stored for 123-1, so the save is refused with an exclamation icon. The edits
// and the dirty flag stay, and the count stays at 3.
TEST_F(EditorCycleTest, ADuplicateDateIsRefusedAndTheEditsStay) {
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    w->txtIDate->setText(S("2024/06/05 10:30"));
    w->txtIData[1]->setPlainText(S("目的"));
    dialogs->expectMessage(plat::vbOK, S("日付 2024/06/05 10:30 の情報は既に登録済みです。"));
    w->Rtn_SaveMain(false);
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_TRUE(w->mDirty);
    EXPECT_EQ(w->txtIData[1]->toPlainText(), S("目的"));
    EXPECT_EQ(LetterCount(), 3);
}

// Typing "2024/5/1" moves the stored letter. The old key disappears, the new key keeps the
// institution, and the date comes back zero-padded in both the box and the grid.
TEST_F(EditorCycleTest, AMovedDateIsSelectedAgain) {
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 2);
    w->txtIDate->setText(S("2024/5/1"));
    dialogs->expectMessage(plat::vbYes, S("データを保存します。"));
    w->Rtn_SaveMain(false);
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/05 10:30"), "IInst1"), S("<none>"));
    EXPECT_EQ(Stored(S("123-1"), S("2024/05/01"), "IInst1"), S("渋谷中央病院"));
    EXPECT_EQ(w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2), S("2024/05/01"));
    EXPECT_EQ(w->txtIDate->text(), S("2024/05/01"));
    EXPECT_FALSE(w->mDirty);
}

// The delete question names the date the row was stored under, not the edited box text. That
// stored row is the one removed, and the grid drops to 4 rows.
TEST_F(EditorCycleTest, DeleteAfterEditingTheDateBoxDeletesTheStoredRow) {
    Open(S("1231"));
    w->txtIDate->setText(S("2024/07/01"));
    dialogs->expectMessage(plat::vbYes, S("2024/06/05 10:30 のデータを削除します。\n実行すると元に戻せませんがよろしいですか。"));
    dialogs->expectMessage(plat::vbYes, S("本当によろしいですか。"));
    w->cmdDelete_Click();
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/05 10:30"), "IInst1"), S("<none>"));
    EXPECT_EQ(LetterCount(), 2);
    EXPECT_EQ(w->grdMatrixD->rows(), 4);
    EXPECT_FALSE(w->mDirty);
    // No to the second question keeps the letter.
    UserSelectRow(2);
    dialogs->expectMessage(plat::vbYes, S("のデータを削除します。"));
    dialogs->expectMessage(plat::vbNo, S("本当によろしいですか。"));
    w->cmdDelete_Click();
    EXPECT_EQ(LetterCount(), 2);
}

// Copy refuses while there are unsaved edits, and the first expectation is that refusal.
TEST_F(EditorCycleTest, CopyMakesAnUnsavedNewLetter) {
    Open(S("1231"));
    w->txtIData[2]->setPlainText(S("変更"));
    dialogs->expectMessage(plat::vbOK, S("先にデータを保存して下さい。"));
    w->cmdCopy_Click();
    // Clearing the flag directly skips a save, so the second click reaches the copy question.
    w->mDirty = false;
    dialogs->expectMessage(plat::vbYes, S("データをコピーします。よろしいですか。"));
    // The copy fills the new-letter row with the source letter's day, institution, text and title
    // option. It leaves the row dirty with Copy and Delete disabled until it is saved.
    w->cmdCopy_Click();
    EXPECT_EQ(w->grdMatrixD->row(), 1);
    EXPECT_TRUE(w->txtIDate->text().startsWith(S("2024/06/05 ")));
    EXPECT_EQ(w->cboIInst[0]->currentText(), S("渋谷中央病院"));
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("高血圧症"));
    EXPECT_TRUE(w->optReportTitle[1]->isChecked());
    EXPECT_TRUE(w->mDirty);
    EXPECT_FALSE(w->cmdCopy->isEnabled());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
}

// No to the discard question keeps row 2 and the edit. Yes moves to row 4, loads that letter and
// clears the dirty flag.
TEST_F(EditorCycleTest, ARefusedRowChangeKeepsRowAndEdits) {
    Open(S("1231"));
    w->txtIData[5]->setPlainText(S("備考の編集"));
    dialogs->expectMessage(plat::vbNo, kLose);
    UserSelectRow(4);
    EXPECT_EQ(w->grdMatrixD->row(), 2);
    EXPECT_EQ(w->txtIData[5]->toPlainText(), S("備考の編集"));
    EXPECT_TRUE(w->mDirty);
    dialogs->expectMessage(plat::vbYes, kLose);
    UserSelectRow(4);
    EXPECT_EQ(w->grdMatrixD->row(), 4);
    EXPECT_EQ(w->cboIInst[0]->currentText(), S("新宿総合医療センター"));
    EXPECT_FALSE(w->mDirty);
}

// Row 3 belongs to branch 123-2, and the test pins its first cell's fore colour. The duplicate
// check is per key, so a date held by 123-1 is still accepted for 123-2. The 123-2 letter then
// moves off its old date of 2024/05/08.
TEST_F(EditorCycleTest, ALetterOfAnotherBranchIsSavedUnderItsOwnKey) {
    Open(S("1231"));
    UserSelectRow(3);
    ASSERT_EQ(w->grdMatrixD->textMatrix(3, 3), S("123-2"));
    EXPECT_EQ(w->grdMatrixD->cellForeColor(3, 1), 0x40C0);
    // 2024/04/10 is taken by 123-1, not by 123-2.
    w->txtIDate->setText(S("2024/04/10"));
    w->txtIData[4]->setPlainText(S("処方"));
    dialogs->expectMessage(plat::vbYes, S("データを保存します。"));
    w->Rtn_SaveMain(false);
    EXPECT_EQ(Stored(S("123-2"), S("2024/04/10"), "IData5"), S("処方"));
    EXPECT_EQ(Stored(S("123-1"), S("2024/04/10"), "IInst1"), S("新宿総合医療センター"));
    EXPECT_EQ(Stored(S("123-2"), S("2024/05/08"), "IInst1"), S("<none>"));
}

// Valid edits are saved without a save question, and the apostrophe is stored as typed. The print
// question then runs the output step, which stops at the missing-template message. Export answered
// No shows nothing more.
TEST_F(EditorCycleTest, PrintAndExport) {
    Open(S("1231"));
    // Valid edits, an apostrophe among them: saved silently, then the question, then the output step.
    w->txtIData[3]->setPlainText(S("Crohn's病"));
    dialogs->expectMessage(plat::vbYes, S("診療情報提供書を印刷します。よろしいですか。"));
    // No templates in this clinic: the output step stops at the template.
    dialogs->expectMessage(plat::vbOK, S("テンプレートファイルが指定のフォルダに存在しません。"));
    w->cmdPrint_Click();
    EXPECT_FALSE(w->mDirty);
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/05 10:30"), "IData4"), S("Crohn's病"));
    dialogs->expectMessage(plat::vbNo, S("診療情報提供書をExcelに出力します。よろしいですか。"));
    w->cmdExport_Click();
    // The untouched new-letter row has nothing to put out.
    UserSelectRow(1);
    dialogs->expectMessage(plat::vbOK, S("先にデータを保存して下さい。"));
    w->cmdExport_Click();
}

// With a reply template code installed, `Open` turns `gReplyTemplate` on. Choosing the third title
// option fills the fourth text with a reply naming the patient and the earlier visit date in era
// form.
TEST_F(EditorCycleTest, ReplyTemplate) {
    gL().gInstall.ReplyTemplateCode = S("1312345");
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    ASSERT_TRUE(gL().gReplyTemplate);
    w->optReportTitle[2]->click();
    const QString t = w->txtIData[3]->toPlainText();
    EXPECT_TRUE(t.startsWith(S("この度は 山田 太郎 様の診療情報提供書を頂き誠にありがとうございます。 \n\n令和6年4月10日にご来院され、")))
        << t.toStdString();
    EXPECT_TRUE(w->mDirty);
    // With texts: the question; No keeps them.
    w->txtIData[0]->setPlainText(S("傷病名"));
    // Once a text is filled, choosing the reply option asks first. No keeps the texts while the
    // option stays checked. Yes clears the first text and writes the reply again.
    w->optReportTitle[0]->click();
    dialogs->expectMessage(plat::vbNo, S("御返事用の文面を自動で設定します。"));
    w->optReportTitle[2]->click();
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("傷病名"));
    EXPECT_TRUE(w->optReportTitle[2]->isChecked());
    dialogs->expectMessage(plat::vbYes, S("御返事用の文面を自動で設定します。"));
    w->optReportTitle[2]->click();
    EXPECT_TRUE(w->txtIData[0]->toPlainText().isEmpty());
    EXPECT_TRUE(w->txtIData[3]->toPlainText().contains(S("令和6年4月10日")));
}

// Each close attempt with edits asks exactly once. No makes `close()` return false and keeps the
// edit, Yes lets it close, so 2 messages are shown in all.
TEST_F(EditorCycleTest, ClosingWithEditsAsksOnce) {
    Open(S("1231"));
    w->show();
    w->txtIData[0]->setPlainText(S("x"));
    dialogs->expectMessage(plat::vbNo, kLose);
    EXPECT_FALSE(w->close());
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("x"));
    dialogs->expectMessage(plat::vbYes, kLose);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(dialogs->count(), 2);
}

} // namespace

namespace {

// Another workstation stores a letter under the same key while the save question is open.
TEST_F(EditorCycleTest, ASaveThatIsNotStoredKeepsTheEdits) {
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    w->txtIDate->setText(S("2024/06/06 09:00"));
    w->txtIData[0]->setPlainText(S("編集中"));
    // A responder that inserts a letter under the same key and date while answering Yes to the
    // save question. The save then finds the key taken, and the second message is the duplicate
    // warning, while the edits, the dirty flag and row 1 stay as they were.
    struct Racing : plat::DialogResponder {
        QString db;
        QStringList shown;
        int message(const plat::MessageRequest& r) override {
            shown << r.text;
            if (r.text.contains(S("データを保存します。"))) {
                fixtures::AddLetter(db, fixtures::MakeLetterRow(S("123-1"), S("2024/06/06 09:00"), S("他の端末")));
                return plat::vbYes;
            }
            return plat::vbOK;
        }
        std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
        QString folder(const QString&) override { return QString(); }
        QString file(const plat::FileRequest&) override { return QString(); }
        std::optional<long> colour(long) override { return std::nullopt; }
    } racing;
    racing.db = provision.systemDb;
    plat::SetDialogResponder(&racing);
    w->Rtn_SaveMain(false);
    // The fixture's responder is put back before `racing`, a local, goes out of scope, so that
    // later questions are answered by `dialogs`.
    plat::SetDialogResponder(dialogs.get());
    ASSERT_EQ(racing.shown.size(), 2);
    EXPECT_EQ(racing.shown[1], S("日付 2024/06/06 09:00 の情報は既に登録済みです。"));
    EXPECT_TRUE(w->mDirty);
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("編集中"));
    EXPECT_EQ(w->grdMatrixD->row(), 1);
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/06 09:00"), "IInst1"), S("他の端末"));
}

} // namespace
