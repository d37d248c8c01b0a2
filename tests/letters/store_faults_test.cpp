// Saves that cannot be written: the letter database held in a transaction by another program, on
// a full disk, in a read-only folder. The program goes on, the box says why, the text stays in
// the editor for another press of 保存, and the stored letter stays as it was.
#include "editor_fixture.h"
#include "fixtures/Faults.h"
#include "letters/editor/basLetter.h"
#include "letters/editor/basRegist.h"

#include <memory>

using namespace letters_test;
using letters::gL;

namespace {

enum class Fault { Busy, Full, ReadOnly };

struct FaultCase {
    Fault fault;
    const char* name;
    const char* cause;   // what the box says of the cause
};

const FaultCase kFaults[] = {
    {Fault::Busy, "busy", "ロック"},
    {Fault::Full, "disk full", "ディスクの空き容量が不足しています。"},
    {Fault::ReadOnly, "read-only", "アクセスが拒否されました。"},
};

// One fault on the letter database's folder while it lasts.
class ActiveFault {
public:
    ActiveFault(Fault f, const QString& db) {
        switch (f) {
        case Fault::Busy: held_ = std::make_unique<fixtures::HeldDatabase>(db); break;
        case Fault::Full: full_ = std::make_unique<fixtures::FullFolder>(plat::WinParent(db)); break;
        case Fault::ReadOnly: readOnly_ = std::make_unique<fixtures::ReadOnlyFolder>(plat::WinParent(db)); break;
        }
    }
    bool on() const {
        return (held_ && held_->holds()) || (full_ && full_->available()) || (readOnly_ && readOnly_->available());
    }
    // The cause goes away; for the full disk room is made on the same file system.
    void Clear() {
        held_.reset();
        readOnly_.reset();
        if (full_) full_->Free();
    }

private:
    std::unique_ptr<fixtures::HeldDatabase> held_;
    std::unique_ptr<fixtures::FullFolder> full_;
    std::unique_ptr<fixtures::ReadOnlyFolder> readOnly_;
};

class SaveFaultTest : public EditorFixture {};

TEST_F(SaveFaultTest, AFailedSaveKeepsTheTextAndTheStoredLetterAndCanBeTriedAgain) {
    QStringList notMade;
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        if (w) w->mDirty = false;
        delete w;
        w = nullptr;
        Open(S("1231"));
        const QString date = w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2);
        ASSERT_EQ(date, S("2024/06/05 10:30"));
        w->txtIData[0]->setPlainText(S("書きかけの傷病名"));
        w->cboIInst[0]->setEditText(S("新しい紹介先"));
        ASSERT_TRUE(w->mDirty);
        {
            ActiveFault fault(c.fault, provision.systemDb);
            if (!fault.on()) {
                notMade << S(c.name);
                continue;
            }
            dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
            dialogs->expectMessage(plat::vbOK, S("保存できませんでした。"));
            w->cmdSave_Click();   // no plat::ProgramEnded: the program goes on
            const plat::MessageRequest box = dialogs->messages().last();
            EXPECT_TRUE(box.text.contains(S(c.cause))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(S("入力した内容はそのまま残っています。"))) << box.text.toStdString();
            EXPECT_EQ(box.text.contains(S("もう一度保存して下さい。")), c.fault == Fault::Busy) << box.text.toStdString();
            EXPECT_FALSE(box.text.contains(S("予期せぬエラー")));
            EXPECT_EQ(box.icon(), plat::vbExclamation);
            EXPECT_EQ(box.caption, S("紹介状"));
            // The text is still in the editor, unsaved; the stored letter is unchanged.
            EXPECT_TRUE(w->mDirty);
            EXPECT_EQ(w->txtIData[0]->toPlainText(), S("書きかけの傷病名"));
            EXPECT_EQ(w->cboIInst[0]->currentText(), S("新しい紹介先"));
            EXPECT_EQ(w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2), date);
            EXPECT_EQ(gL().gLetter.IData[1], S("高血圧症"));
            if (c.fault != Fault::Full) {
                EXPECT_EQ(Stored(S("123-1"), date, "IData1"), S("高血圧症"));
                EXPECT_EQ(LetterCount(), 3);
            }

            // 保存 pressed again once the cause is gone stores the text.
            fault.Clear();
            dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
            w->cmdSave_Click();
            EXPECT_FALSE(w->mDirty);
            EXPECT_EQ(Stored(S("123-1"), date, "IData1"), S("書きかけの傷病名"));
            EXPECT_EQ(Stored(S("123-1"), date, "IInst1"), S("新しい紹介先"));
        }
        // The clinic's letter as it was, for the next case.
        fixtures::LetterRow a = fixtures::MakeLetterRow(S("123-1"), S("2024/06/05 10:30"), S("渋谷中央病院"));
        a.inst2 = S("循環器内科");
        a.data[0] = S("高血圧症");
        a.reportTitle = 1;
        {
            plat::jet::Connection cn;
            fixtures::OpenDb(cn, provision.systemDb);
            cn.Execute(S("Delete From 診療情報提供書データ Where IDate = '2024/06/05 10:30'"));
            fixtures::AddLetter(cn, a);
        }
    }
    if (!notMade.isEmpty()) GTEST_SKIP() << notMade.join(S(", ")).toStdString() << ": cannot be made here (mounting needs root)";
}

TEST_F(SaveFaultTest, TheSaveBeforePrintingFailsWithoutPrintingOrEnding) {
    Open(S("1231"));
    w->txtIData[1]->setPlainText(S("紹介目的の書きかけ"));
    fixtures::HeldDatabase held(provision.systemDb);
    ASSERT_TRUE(held.holds());
    // The silent save says why it failed; no print question follows.
    dialogs->expectMessage(plat::vbOK, S("保存できませんでした。"));
    w->cmdPrint_Click();
    EXPECT_EQ(dialogs->count(), 1);
    EXPECT_TRUE(w->mDirty);
    EXPECT_EQ(w->txtIData[1]->toPlainText(), S("紹介目的の書きかけ"));
}

TEST_F(SaveFaultTest, ANewLetterOnAFullDiskIsNotStoredAndStaysOnScreen) {
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 1);
    w->txtIDate->setText(S("2024/06/06 09:00"));
    w->txtIData[0]->setPlainText(S("新しい傷病名"));
    fixtures::FullFolder full(plat::WinParent(provision.systemDb));
    if (!full.available()) GTEST_SKIP() << "a full disk cannot be made here (mounting needs root)";
    dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
    dialogs->expectMessage(plat::vbOK, S("ディスクの空き容量が不足しています。"));
    w->cmdSave_Click();
    EXPECT_TRUE(w->mDirty);
    EXPECT_EQ(w->grdMatrixD->row(), 1);
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("新しい傷病名"));
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/06 09:00"), "IData1"), S("<none>"));
    full.Free();
    dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
    w->cmdSave_Click();
    EXPECT_EQ(Stored(S("123-1"), S("2024/06/06 09:00"), "IData1"), S("新しい傷病名"));
}

TEST_F(SaveFaultTest, DeletingFromAHeldDatabaseKeepsTheLetter) {
    Open(S("1231"));
    fixtures::HeldDatabase held(provision.systemDb);
    ASSERT_TRUE(held.holds());
    dialogs->expectMessage(plat::vbYes, S("のデータを削除します。"));
    dialogs->expectMessage(plat::vbYes, S("本当によろしいですか。"));
    dialogs->expectMessage(plat::vbOK, S("削除できませんでした。"));
    w->cmdDelete_Click();
    EXPECT_TRUE(dialogs->lastMessage().contains(S("もう一度削除して下さい。"))) << dialogs->lastMessage().toStdString();
    EXPECT_EQ(LetterCount(), 3);
    EXPECT_EQ(w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2), S("2024/06/05 10:30"));
}

// The destination lists and the fee live in Dynamics: a Dynamics that holds its database in a
// transaction makes them wait, and the editor keeps what is typed.
TEST_F(SaveFaultTest, RegisteringADestinationOrBookingTheFeeWhileDynamicsHoldsItsDatabase) {
    Open(S("1231"));
    w->cboIInst[0]->setEditText(S("未登録の病院"));
    w->txtIData[0]->setPlainText(S("保存前の本文"));
    fixtures::HeldDatabase held(dyna.serverDb);
    ASSERT_TRUE(held.holds());
    dialogs->expectMessage(plat::vbOK, S("登録できませんでした。"));
    w->cmdRegist_Click();
    EXPECT_TRUE(dialogs->lastMessage().contains(S("もう一度登録して下さい。"))) << dialogs->lastMessage().toStdString();
    EXPECT_EQ(w->cboIInst[0]->currentText(), S("未登録の病院"));
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("保存前の本文"));
    EXPECT_TRUE(w->mDirty);
}

} // namespace
