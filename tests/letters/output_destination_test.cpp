// The destination book and the envelopes: the institution's address, the book table made
// from Addition.mdb, the proposal, adding, updating and deleting entries, and the envelope
// documents.
#include "letters/editor/basComboSet.h"
#include "letters/output/basWord.h"
#include "letters/output/frmDestination.h"
#include "output_fixture.h"
#include "fixtures/Faults.h"
#include "platform/Document.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace letters_test;
using letters::gL;

namespace {

// Adds one step to the output fixture: the letter ini's System/SystemDB key points at the
// provisioned letter database, so the code that finds the book through the ini reaches the same
// file the helpers below open directly.
class DestinationTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        LetterIniKey(S("System"), S("SystemDB"), provision.systemDb);
    }

    // A book entry written straight into the table.
    void AddEntry(int no, int sort, const QString& inst, bool nonUse = false, const QString& addressee = QString()) {
        plat::jet::Connection cn;
        cn.OpenPath(provision.systemDb);
        // Writes all 13 columns in table order: DestNo, SortNo, institution, Null, the addressee
        // or Null, four Nulls, three empty strings, then the not-in-use flag. The institution goes
        // between single quotes as is, so it must hold no apostrophe.
        cn.Execute(QStringLiteral("Insert Into 宛先データ Values (%1, %2, '%3', Null, %4, Null, Null, Null, Null, '', '', '', %5)")
                       .arg(no)
                       .arg(sort)
                       .arg(inst)
                       .arg(addressee.isEmpty() ? S("Null") : S("'") + addressee + S("'"))
                       .arg(nonUse ? S("True") : S("False")));
        cn.Close();
    }

    // Each count opens a fresh connection, so it sees what the form has committed and not a cached
    // view.
    int EntryCount() {
        plat::jet::Connection cn;
        cn.OpenPath(provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select Count(*) From 宛先データ"));
        const int n = static_cast<int>(rs->Field(0).toLongLong());
        rs->Close();
        cn.Close();
        return n;
    }

    // Texts in row order; row 0 is always the new-entry row, and each later row carries its DestNo
    // under Qt::UserRole.
    QStringList Items(letters::frmDestination& f) {
        QStringList out;
        for (int i = 0; i < f.lstDest->count(); ++i) out << f.lstDest->item(i)->text();
        return out;
    }

    void Prepare(const QString& inst, const QString& honorific = S("御侍史")) {
        // Fills gEnvelope with a fixed department and addressee; a failed prepare is fatal, but it
        // returns only from this helper.
        ASSERT_TRUE(letters::Rtn_EnvelopePrepare(inst, S("循環器内科"), S("田中 健一"), honorific));
    }
};

// The address is the postal mark, the code, a full-width space and the address. With no code, the
// space follows the mark directly. An unknown name, or one with an apostrophe, yields the mark
// alone and does not fail.
TEST_F(DestinationTest, AddressOfAnInstitution) {
    EXPECT_EQ(letters::Rtn_GetDestAddress(S("渋谷中央病院")), S("〒150-0043　東京都渋谷区道玄坂一丁目１０番８号"));
    EXPECT_EQ(letters::Rtn_GetDestAddress(S("代々木眼科クリニック")), S("〒　東京都渋谷区代々木一丁目２番"));
    EXPECT_EQ(letters::Rtn_GetDestAddress(S("どこにもない病院")), S("〒"));
    EXPECT_EQ(letters::Rtn_GetDestAddress(S("O'Brien Clinic")), S("〒"));
}

// Prepare splits the same lookup: the code goes to Postal and the rest to Address1. A known
// institution without a code leaves Postal empty, and an unknown one leaves both fields empty.
TEST_F(DestinationTest, EnvelopeRecordFromTheLetter) {
    Prepare(S("渋谷中央病院"));
    const letters::EnvelopeRecord& e = gL().gEnvelope;
    EXPECT_EQ(e.Inst, S("渋谷中央病院"));
    EXPECT_EQ(e.Dept, S("循環器内科"));
    EXPECT_EQ(e.Addressee, S("田中 健一"));
    EXPECT_EQ(e.Postal, S("150-0043"));
    EXPECT_EQ(e.Address1, S("東京都渋谷区道玄坂一丁目１０番８号"));
    EXPECT_EQ(e.Honorific, S("御侍史"));
    Prepare(S("代々木眼科クリニック"), S("侍史"));
    EXPECT_EQ(gL().gEnvelope.Postal, QString());
    EXPECT_EQ(gL().gEnvelope.Address1, S("東京都渋谷区代々木一丁目２番"));
    Prepare(S("手入力の病院"));
    EXPECT_EQ(gL().gEnvelope.Postal, QString());
    EXPECT_EQ(gL().gEnvelope.Address1, QString());
}

// With the book table dropped, prepare makes it again with all 13 columns before it carries on.
TEST_F(DestinationTest, OlderDatabaseGetsTheBookFromAddition) {
    plat::jet::DeleteTable(provision.systemDb, S("宛先データ"));
    Prepare(S("渋谷中央病院"));
    plat::jet::Connection cn;
    cn.OpenPath(provision.systemDb);
    EXPECT_TRUE(cn.TableExists(S("宛先データ")));
    EXPECT_EQ(cn.Columns(S("宛先データ")).size(), 13u);
    cn.Close();
}

TEST_F(DestinationTest, BookThatCannotBeMadeEndsTheEnvelopeStep) {
    plat::jet::DeleteTable(provision.systemDb, S("宛先データ"));
    ASSERT_TRUE(plat::DeleteFile(S("c:\\vek\\Quellith\\Addition.mdb")));
    dialogs->expectMessage(plat::vbOK, S("データベースの設定に失敗しました。"));
    // When neither the table nor its source file exists, the message shows and prepare returns
    // false, so the envelope step stops there.
    EXPECT_FALSE(letters::Rtn_EnvelopePrepare(S("渋谷中央病院"), QString(), QString(), QString()));
}

// With an empty book, the fields are proposed from gEnvelope: addressee and honorific are joined
// by a full-width space, field 5 stays empty, and the sort number starts at 1. Insert is open and
// update is not, because nothing is selected yet.
TEST_F(DestinationTest, EmptyBookProposesTheLetterAndAddsNumberOne) {
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    EXPECT_EQ(Items(f), QStringList{S("（新規宛先）")});
    EXPECT_EQ(f.txtDDate[0]->text(), S("渋谷中央病院"));
    EXPECT_EQ(f.txtDDate[1]->text(), S("循環器内科"));
    EXPECT_EQ(f.txtDDate[2]->text(), S("田中 健一　御侍史"));
    EXPECT_EQ(f.txtDDate[3]->text(), S("150-0043"));
    EXPECT_EQ(f.txtDDate[4]->text(), S("東京都渋谷区道玄坂一丁目１０番８号"));
    EXPECT_EQ(f.txtDDate[5]->text(), QString());
    EXPECT_EQ(f.txtSortNo->text(), S("1"));
    EXPECT_TRUE(f.cmdInsert->isEnabled());
    EXPECT_FALSE(f.cmdUpdate->isEnabled());
    dialogs->expectMessage(plat::vbYes, S("宛先を登録します。よろしいですか。"));
    f.Rtn_DestInsert();
    // The confirmation's caption is checked against this name, not against the gMsgTitle the
    // fixture sets.
    EXPECT_EQ(dialogs->messages().last().caption, S("Zudodidaduze"));
    ASSERT_EQ(f.lstDest->count(), 2);
    // After storing, the new entry is row 1 and is selected with DestNo 1, so update becomes
    // possible.
    EXPECT_EQ(f.lstDest->currentRow(), 1);
    EXPECT_EQ(f.lstDest->item(1)->data(Qt::UserRole).toInt(), 1);
    EXPECT_TRUE(f.cmdUpdate->isEnabled());
    plat::jet::Connection cn;
    cn.OpenPath(provision.systemDb);
    auto rs = cn.OpenRecordset(S("Select * From 宛先データ"));
    EXPECT_EQ(rs->Field(S("SortNo")).toLongLong(), 1);
    EXPECT_EQ(rs->Field(S("DestData3")).toString(), S("田中 健一　御侍史"));
    // An empty proposed field is stored as Null, while the column at index 10 holds an empty
    // string that is not Null; NonUseFlg 0 is False.
    EXPECT_TRUE(rs->Field(S("DestData6")).isNull());
    EXPECT_EQ(rs->Field(10).toString(), QString());
    EXPECT_FALSE(rs->Field(10).isNull());
    EXPECT_EQ(rs->Field(S("NonUseFlg")).toLongLong(), 0);
    rs->Close();
    cn.Close();
}

TEST_F(DestinationTest, ProposalWithoutHonorific) {
    Prepare(S("渋谷中央病院"), QString());
    letters::frmDestination f;
    // Without an honorific, the addressee stands alone with no trailing full-width space.
    EXPECT_EQ(f.txtDDate[2]->text(), S("田中 健一"));
}

TEST_F(DestinationTest, SelectionOfMatchingEntries) {
    AddEntry(1, 1, S("渋谷中央病院"));
    AddEntry(2, 3, S("渋谷中央病院"));
    AddEntry(3, 2, S("新宿総合医療センター"));
    AddEntry(4, 9, S("渋谷中央病院"), true);
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    // Entries 1, 3 and 2 are listed by sort numbers 1, 2 and 3, and entry 4 is hidden because it
    // is not in use.
    EXPECT_EQ(Items(f), (QStringList{S("（新規宛先）"), S("渋谷中央病院"), S("新宿総合医療センター"), S("渋谷中央病院")}));
    // The later one in sort order; the entry not in use is not listed.
    EXPECT_EQ(f.lstDest->currentRow(), 3);
    // Of the two in-use matches, the one with the higher sort number, 3, is selected. That is
    // DestNo 2, and LastSortNo reports 3 because the hidden 9 is not counted.
    EXPECT_EQ(f.lstDest->currentItem()->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(f.LastSortNo(), 3);
    EXPECT_FALSE(f.cmdInsert->isEnabled());
    EXPECT_EQ(f.txtSortNo->text(), S("3"));
    // Showing entries not in use adds entry 4 as a fifth row. With sort 9 it becomes the latest
    // match, and it is selected with its not-in-use box checked.
    f.chkNonUseDisp->click();
    EXPECT_EQ(f.lstDest->count(), 5);
    EXPECT_EQ(f.lstDest->currentItem()->data(Qt::UserRole).toInt(), 4);
    EXPECT_TRUE(f.chkNonUse->isChecked());
}

TEST_F(DestinationTest, ChecksBeforeStoring) {
    AddEntry(1, 1, S("渋谷中央病院"));
    Prepare(S("新しい病院"));
    letters::frmDestination f;
    f.txtDDate[0]->setText(S("O'Brien"));
    f.txtSortNo->setText(S("ab"));
    dialogs->expectMessage(plat::vbOK, S("並び順には数値を入力して下さい。"));
    f.Rtn_DestInsert();
    // Apostrophes are removed from the institution field even when the insert is then refused for
    // a bad sort number.
    EXPECT_EQ(f.txtDDate[0]->text(), S("OBrien"));
    EXPECT_EQ(EntryCount(), 1);
    // Exponent, empty, blank and decimal forms are each refused with the same message; only whole
    // numbers pass.
    for (const char* bad : {"1e3", "", " ", "1.5"}) {
        f.txtSortNo->setText(S(bad));
        dialogs->expectMessage(plat::vbOK, S("並び順には数値を入力して下さい。"));
        f.Rtn_DestInsert();
    }
    // A lone apostrophe becomes empty once stripped, so the required-field check refuses it.
    f.txtDDate[0]->setText(S("'"));
    dialogs->expectMessage(plat::vbOK, S("紹介先は必須入力です。"));
    f.Rtn_DestInsert();
    EXPECT_EQ(EntryCount(), 1);

    f.txtDDate[0]->setText(S("O'Brien"));
    // A negative whole number is accepted. The stored and listed institution is the stripped text.
    f.txtSortNo->setText(S("-5"));
    dialogs->expectMessage(plat::vbYes, S("宛先を登録します。"));
    f.Rtn_DestInsert();
    EXPECT_EQ(EntryCount(), 2);
    EXPECT_EQ(f.lstDest->currentItem()->text(), S("OBrien"));
    EXPECT_EQ(f.txtSortNo->text(), S("-5"));
}

// Typed with the input method on, the sort number reads as a number.
TEST_F(DestinationTest, AFullWidthSortNumberIsANumber) {
    AddEntry(1, 1, S("渋谷中央病院"));
    Prepare(S("新しい病院"));
    letters::frmDestination f;
    f.txtDDate[0]->setText(S("新しい病院"));
    f.txtSortNo->setText(S("－５"));
    // The field converts full-width digits and minus as soon as its text is set.
    EXPECT_EQ(f.txtSortNo->text(), S("-5"));
    dialogs->expectMessage(plat::vbYes, S("宛先を登録します。"));
    f.Rtn_DestInsert();
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(DestinationTest, NumberBeyondTheLastEndsWithoutStoring) {
    // DestNo 32767 is already taken, so no next number can be stored. After the confirmation, the
    // error message shows and the program-ending exception propagates with nothing written.
    AddEntry(32767, 1, S("渋谷中央病院"));
    Prepare(S("新しい病院"));
    letters::frmDestination f;
    dialogs->expectMessage(plat::vbYes, S("宛先を登録します。"));
    dialogs->expectMessage(plat::vbOK, S("予期せぬエラーが発生しました。"));
    EXPECT_THROW(f.Rtn_DestInsert(), plat::ProgramEnded);
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(DestinationTest, UpdateAndDelete) {
    AddEntry(1, 1, S("渋谷中央病院"));
    AddEntry(2, 2, S("新宿総合医療センター"));
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    ASSERT_EQ(f.lstDest->currentRow(), 1);
    f.txtDDate[0]->setText(S("渋谷中央病院 本院"));
    f.txtSortNo->setText(S("7"));
    f.chkNonUse->setChecked(true);
    // Answering No leaves the entry untouched; the same call answered Yes then stores it.
    dialogs->expectMessage(plat::vbNo, S("宛先を更新します。よろしいですか。"));
    f.Rtn_DestUpdate();
    dialogs->expectMessage(plat::vbYes, S("宛先を更新します。よろしいですか。"));
    f.Rtn_DestUpdate();
    // The updated entry keeps its row even though its sort number is now 7 and it is marked not in
    // use. True is stored as -1.
    EXPECT_EQ(f.lstDest->item(1)->text(), S("渋谷中央病院 本院"));
    EXPECT_EQ(f.lstDest->item(2)->text(), S("新宿総合医療センター"));
    plat::jet::Connection cn;
    cn.OpenPath(provision.systemDb);
    auto rs = cn.OpenRecordset(S("Select * From 宛先データ Where DestNo = 1"));
    EXPECT_EQ(rs->Field(S("SortNo")).toLongLong(), 7);
    EXPECT_EQ(rs->Field(S("NonUseFlg")).toLongLong(), -1);
    EXPECT_EQ(rs->Field(S("DestData10")).toString(), QString());
    rs->Close();
    cn.Close();

    dialogs->expectMessage(plat::vbYes, S("現在表示されている宛先を削除します。よろしいですか。"));
    // Deleting returns the form to the new-entry row with the fields cleared and insert enabled
    // again.
    f.Rtn_DestDelete();
    EXPECT_EQ(EntryCount(), 1);
    EXPECT_EQ(Items(f), (QStringList{S("（新規宛先）"), S("新宿総合医療センター")}));
    EXPECT_EQ(f.lstDest->currentRow(), 0);
    EXPECT_EQ(f.txtDDate[0]->text(), QString());
    EXPECT_EQ(f.txtSortNo->text(), QString());
    EXPECT_TRUE(f.cmdInsert->isEnabled());
}

TEST_F(DestinationTest, EntryDeletedElsewhere) {
    AddEntry(1, 1, S("渋谷中央病院"));
    AddEntry(2, 2, S("新宿総合医療センター"));
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    plat::jet::Connection cn;
    cn.OpenPath(provision.systemDb);
    // Removes entry 2 behind the open form, through a separate connection.
    cn.Execute(S("Delete From 宛先データ Where DestNo = 2"));
    cn.Close();
    dialogs->expectMessage(plat::vbOK, S("データが削除されています。リストを再表示します。"));
    // Selecting the vanished row shows the message, reloads the list without it and selects the
    // remaining match.
    f.lstDest->setCurrentRow(2);
    EXPECT_EQ(Items(f), (QStringList{S("（新規宛先）"), S("渋谷中央病院")}));
    EXPECT_EQ(f.lstDest->currentRow(), 1);
}

TEST_F(DestinationTest, EnvelopeWithoutSavingUsesTheFields) {
    plat::CreateFolder(S("c:\\vek\\Quellith\\帳票"));
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    f.txtDDate[5]->setText(S("３階"));
    f.txtDDate[6]->setText(S("医局"));
    // With No nothing is written and LastEnvelope stays empty. With Yes the document is made from
    // the typed fields, while the book stays empty and field 5 reaches gEnvelope as Address2.
    dialogs->expectMessage(plat::vbNo, S("封筒・縦を印刷します。よろしいですか。"));
    f.Rtn_DestEnvelope(0);
    EXPECT_TRUE(f.LastEnvelope().isEmpty());
    dialogs->expectMessage(plat::vbYes, S("封筒・縦を印刷します。よろしいですか。"));
    f.Rtn_DestEnvelope(0);
    const QString file = f.LastEnvelope();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(plat::WinFileName(file).startsWith(S("封筒縦_")));
    EXPECT_EQ(EntryCount(), 0);
    EXPECT_EQ(gL().gEnvelope.Address2, S("３階"));
    ASSERT_FALSE(env->opened().isEmpty());
    // The written file is handed to the environment's opener, which records the target.
    EXPECT_TRUE(env->opened().last().target.endsWith(plat::WinFileName(file)));

    auto word = plat::WordApplication::Create();
    plat::Document& doc = word->Documents().Open(file);
    QString all = doc.BodyText();
    // The template places its text in shapes, so their text is gathered with the body. No shape
    // may keep an outline, and no '@' marker may remain.
    for (int i = 1; i <= doc.ShapeCount(); ++i) {
        all += doc.Shapes(i).Text();
        EXPECT_FALSE(doc.Shapes(i).HasOutline()) << i;
    }
    EXPECT_FALSE(all.contains(S("@"))) << all.toStdString();
    for (const char* t : {"渋谷中央病院", "循環器内科", "田中 健一　御侍史", "150-0043", "東京都渋谷区道玄坂一丁目１０番８号", "３階", "医局"})
        EXPECT_TRUE(all.contains(S(t))) << t;
}

TEST_F(DestinationTest, EnvelopeOfTheSameSecondIsMadeAnew) {
    plat::CreateFolder(S("c:\\vek\\Quellith\\帳票"));
    gL().gEnvelope.Inst = S("一通目の病院");
    const QString first = letters::Rtn_PrintEnvelope(1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(plat::WinFileName(first).startsWith(S("封筒横_")));
    // The same name again (the same second): the file is made from the template again.
    gL().gEnvelope.Inst = S("二通目の病院");
    QString second;
    // Tries up to five times to land in the same second, and skips the test if the clock moves on.
    for (int i = 0; i < 5 && second != first; ++i) second = letters::Rtn_PrintEnvelope(1);
    if (second != first) GTEST_SKIP() << "clock moved on";
    auto word = plat::WordApplication::Create();
    plat::Document& doc = word->Documents().Open(second);
    QString all = doc.BodyText();
    for (int i = 1; i <= doc.ShapeCount(); ++i) all += doc.Shapes(i).Text();
    EXPECT_TRUE(all.contains(S("二通目の病院")));
    EXPECT_FALSE(all.contains(S("一通目の病院")));
}

TEST_F(DestinationTest, EnvelopeWithoutTemplate) {
    ASSERT_TRUE(plat::DeleteFile(TemplateFolder() + S("封筒縦.doc")));
    // Without the vertical template, the message shows and an empty name is returned.
    dialogs->expectMessage(plat::vbOK, S("予想外の不具合が発生しました。"));
    EXPECT_TRUE(letters::Rtn_PrintEnvelope(0).isEmpty());
}


TEST_F(DestinationTest, ABookHeldByAnotherProgramKeepsWhatIsTyped) {
    Prepare(S("渋谷中央病院"));
    letters::frmDestination f;
    f.txtDDate[5]->setText(S("３階 医局"));
    {
        // While another connection holds the database, the insert fails. The message asks for
        // another try, the program goes on without throwing, and the list and typed fields are
        // kept.
        fixtures::HeldDatabase held(provision.systemDb);
        ASSERT_TRUE(held.holds());
        dialogs->expectMessage(plat::vbYes, S("宛先を登録します。よろしいですか。"));
        dialogs->expectMessage(plat::vbOK, S("登録できませんでした。"));
        f.Rtn_DestInsert();   // the program goes on
        EXPECT_TRUE(dialogs->lastMessage().contains(S("もう一度登録して下さい。"))) << dialogs->lastMessage().toStdString();
        EXPECT_EQ(Items(f), QStringList{S("（新規宛先）")});
        EXPECT_EQ(f.txtDDate[0]->text(), S("渋谷中央病院"));
        EXPECT_EQ(f.txtDDate[5]->text(), S("３階 医局"));
        EXPECT_EQ(EntryCount(), 0);
    }
    // Once the hold is released, the same form stores the entry with no retyping.
    dialogs->expectMessage(plat::vbYes, S("宛先を登録します。よろしいですか。"));
    f.Rtn_DestInsert();
    EXPECT_EQ(EntryCount(), 1);
}

} // namespace
