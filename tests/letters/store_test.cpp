/*
 * Tests the letter store: writing, reading, existence checks, deleting, the family query and the
 * input field checks, all working on the shared record gL().gLetter. Letter builds a fully filled
 * record, and the test assigns it to gL().gLetter. Rtn_WriteLetter(true) inserts that record.
 * Rtn_WriteLetter(false) updates the row keyed by PersonalID and PrevIDate, moving it to IDate.
 * Family and Column open connections of their own, so they report what the table really holds.
 * Each message box a routine shows must be announced beforehand through the fixture's dialogs.
 */
#include "common/basDbcn.h"
#include "letters/editor/basLetter.h"
#include "letters_fixture.h"

using namespace letters_test;
using letters::gL;

namespace {

// Its helpers read the system database directly rather than through gL().gLetter, so a check
// cannot pass just because the record in memory still holds the written values.
class StoreTest : public LetterFixture {
protected:
    // Fills IInst 1 to 3 and IData 1 to 7, so the tests can check the first and last slots.
    // PrevIDate equals IDate, so an update targets the same row unless a test changes one of the
    // two.
    letters::LetterRecord Letter(const QString& id, const QString& date) {
        letters::LetterRecord l;
        l.PersonalID = id;
        l.IDate = date;
        l.PrevIDate = date;
        l.ReportTitle = 1;
        l.IInst[1] = S("ルミナ総合病院");
        l.IInst[2] = S("循環器内科");
        l.IInst[3] = S("佐藤 一郎");
        for (int i = 1; i <= 7; ++i) l.IData[i] = S("本文%1").arg(i);
        // Has a seconds part so that the check after the insert shows RenewDate is stored to the
        // second.
        l.RenewDate = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15));
        return l;
    }

    // Rows of the letter table as "PersonalID|IDate", in the family query's order.
    QStringList Family(const QString& shown) {
        std::unique_ptr<plat::jet::Connection> cn;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(letters::Rtn_SystemDbOpen(cn));
        auto rs = cn->OpenRecordset(letters::Rtn_FamilyQuerySql(shown));
        QStringList out;
        for (; !rs->EOF_(); rs->MoveNext())
            out << rs->Field(S("PersonalID")).toString() + S("|") + rs->Field(S("IDate")).toString();
        rs->Close();
        Rtn_DbClose(cn);
        return out;
    }

    plat::Value Column(const QString& id, const QString& date, const QString& column) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ Where PersonalID = '%1' And IDate = '%2'").arg(id, date));
        // Gives an empty Value when no row matches both keys, so a missing row reads as an empty
        // string or an invalid date.
        return rs->EOF_() ? plat::Value() : rs->Field(column);
    }
};

struct FakeControl : letters::TextControl {
    QString value;
    int focused = 0;
    QString text() const override { return value; }
    void setFocus() override { ++focused; }
};

TEST_F(StoreTest, InsertReadBackAndRenewDate) {
    gL().gLetter = Letter(S("123-1"), S("2024/05/01 09:30"));
    ASSERT_TRUE(letters::Rtn_WriteLetter(true));
    EXPECT_EQ(Column(S("123-1"), S("2024/05/01 09:30"), S("RenewDate")).toDateTime(),
              QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)));

    // Only the keys are set, so every other field checked below must come from the stored row.
    gL().gLetter = letters::LetterRecord{};
    gL().gLetter.PersonalID = S("123-1");
    gL().gLetter.IDate = S("2024/05/01 09:30");
    letters::Rtn_ReadLetter();
    const letters::LetterRecord& l = gL().gLetter;
    EXPECT_EQ(l.ReportTitle, 1);
    EXPECT_EQ(l.IInst[3], S("佐藤 一郎"));
    EXPECT_EQ(l.IData[7], S("本文7"));
    // RenewDate was stored (checked above) but does not come back: Rtn_ReadLetter leaves it unset.
    EXPECT_FALSE(l.RenewDate.isValid());
    EXPECT_TRUE(letters::Rtn_LetterExists(S("123-1"), S("2024/05/01 09:30")));
    // The date key matches as whole text: "2024/05/01" does not find the row saved as "2024/05/01
    // 09:30".
    EXPECT_FALSE(letters::Rtn_LetterExists(S("123-1"), S("2024/05/01")));
}

TEST_F(StoreTest, EmptyTextsAreStoredAsNullAndReadBackEmpty) {
    letters::LetterRecord l;
    l.PersonalID = S("123-1");
    l.IDate = S("2024/05/01");
    gL().gLetter = l;
    ASSERT_TRUE(letters::Rtn_WriteLetter(true));
    for (const char* c : {"IInst1", "IInst3", "IData1", "IData7"})
        EXPECT_TRUE(Column(S("123-1"), S("2024/05/01"), S(c)).isNull()) << c;
    // A leftover value, to show that reading replaces a null column with an empty text instead of
    // keeping the old one.
    gL().gLetter.IData[2] = S("残り");
    letters::Rtn_ReadLetter();
    EXPECT_TRUE(gL().gLetter.IData[2].isEmpty());
    EXPECT_EQ(gL().gLetter.PersonalID, S("123-1"));
}

// The key has no row, so the whole record is cleared: the keys become empty and ReportTitle goes
// back to 0.
TEST_F(StoreTest, ReadingAMissingKeyEmptiesTheRecord) {
    gL().gLetter = Letter(S("123-1"), S("2030/01/01"));
    letters::Rtn_ReadLetter();
    EXPECT_TRUE(gL().gLetter.PersonalID.isEmpty());
    EXPECT_TRUE(gL().gLetter.IDate.isEmpty());
    EXPECT_TRUE(gL().gLetter.IInst[1].isEmpty());
    EXPECT_EQ(gL().gLetter.ReportTitle, 0);
}

TEST_F(StoreTest, AnUpdateWithANewDateMovesTheRow) {
    gL().gLetter = Letter(S("123-1"), S("2024/05/01"));
    ASSERT_TRUE(letters::Rtn_WriteLetter(true));
    // PrevIDate keeps "2024/05/01", so the update finds the old row and rewrites it under the new
    // date.
    gL().gLetter.IDate = S("2024/05/02 10:00");
    gL().gLetter.IData[1] = S("変更後");
    ASSERT_TRUE(letters::Rtn_WriteLetter(false));
    EXPECT_FALSE(letters::Rtn_LetterExists(S("123-1"), S("2024/05/01")));
    EXPECT_EQ(Column(S("123-1"), S("2024/05/02 10:00"), S("IData1")).toString(), S("変更後"));
}

// The row was deleted elsewhere: the last save wins, the letter goes in again.
TEST_F(StoreTest, AnUpdateWhoseRowIsGoneInserts) {
    gL().gLetter = Letter(S("123-1"), S("2024/05/01"));
    ASSERT_TRUE(letters::Rtn_WriteLetter(true));
    letters::Rtn_DeleteLetter();
    EXPECT_FALSE(letters::Rtn_LetterExists(S("123-1"), S("2024/05/01")));
    gL().gLetter.IData[1] = S("上書き");
    EXPECT_TRUE(letters::Rtn_WriteLetter(false));
    EXPECT_EQ(Column(S("123-1"), S("2024/05/01"), S("IData1")).toString(), S("上書き"));
}

TEST_F(StoreTest, AnInsertMeetingAnExistingKeyWarnsAndKeepsTheRow) {
    fixtures::AddLetter(provision.systemDb, fixtures::MakeLetterRow(S("123-1"), S("2024/05/01"), S("他院")));
    gL().gLetter = Letter(S("123-1"), S("2024/05/01"));
    // The expected message is matched by containment, and it includes the date of the clashing
    // key.
    dialogs->expectMessage(plat::vbOK, S("日付 2024/05/01 の情報は既に登録済みです。"));
    EXPECT_FALSE(letters::Rtn_WriteLetter(true));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_EQ(Column(S("123-1"), S("2024/05/01"), S("IInst1")).toString(), S("他院"));
    // An update moved onto a key that another workstation has taken meanwhile.
    gL().gLetter = Letter(S("123-1"), S("2024/05/01"));
    // A PrevIDate that differs from IDate makes this an update that moves the row onto 2024/05/01,
    // a key already taken by the added row.
    gL().gLetter.PrevIDate = S("2024/04/01");
    // Only the tail of the text is given, because containment is enough and the date part is not
    // checked here.
    dialogs->expectMessage(plat::vbOK, S("の情報は既に登録済みです。"));
    EXPECT_FALSE(letters::Rtn_WriteLetter(false));
    EXPECT_EQ(Column(S("123-1"), S("2024/05/01"), S("IInst1")).toString(), S("他院"));
}

TEST_F(StoreTest, FamilyQueryBoundsAndOrder) {
    // With "123-4" shown, the expected result keeps 123-0, 123-4 and 123-9. It leaves out 1234-1,
    // 12-3 and "123-" with nothing after the hyphen. The rows come back newest IDate first across
    // all members, compared as text: "2024/03/01 09:30" sorts before "2024/03/01".
    const char* rows[][2] = {{"123-0", "2024/01/05"}, {"123-4", "2024/03/01"}, {"123-4", "2024/03/01 09:30"},
                             {"123-9", "2023/12/24"}, {"1234-1", "2024/04/01"}, {"12-3", "2024/04/02"},
                             {"123-", "2024/04/03"}};
    for (const auto& r : rows) fixtures::AddLetter(provision.systemDb, fixtures::MakeLetterRow(S(r[0]), S(r[1])));
    EXPECT_EQ(Family(S("123-4")), (QStringList{S("123-4|2024/03/01 09:30"), S("123-4|2024/03/01"), S("123-0|2024/01/05"),
                                               S("123-9|2023/12/24")}));
    // Texts go in through the quoting helper.
    EXPECT_TRUE(Family(S("1'2-3")).isEmpty());
}

// The 30-character limit is counted in characters: ten kana three times is 30 and passes, and one
// more kana makes 31 and fails.
TEST_F(StoreTest, FieldChecks) {
    struct Case {
        const char* check;
        const char* text;
        bool ok;
        const char* message;
        const char* caption;
    } cases[] = {
        {"required", "", false, "[日付]を入力して下さい。", "必須入力"},
        {"required", "x", true, "", ""},
        {"date", "2024/5/1 9:30", true, "", ""},
        {"date", "R6/5/1", true, "", ""},
        {"date", "", true, "", ""},
        {"date", "2024/02/30", false, "[日付]が不正です。", "入力エラー"},
        {"date", "12:30", false, "[日付]が不正です。", "入力エラー"},
        {"max", "あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこ", true, "", ""},
        {"max", "あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこさ", false, "[日付]は30文字以内で入力して下さい。",
         "入力エラー"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + c.text);
        FakeControl ctl;
        ctl.value = S(c.text);
        // A message is announced only for failing cases, since any box shown without an
        // announcement fails the test.
        if (!c.ok) dialogs->expectMessage(plat::vbOK, S(c.message));
        const QString check = S(c.check);
        bool r = false;
        if (check == S("required")) r = letters::Rtn_CheckRequired(ctl, S("日付"));
        else if (check == S("date")) r = letters::Rtn_CheckDateInput(ctl, S("日付"));
        else r = letters::Rtn_CheckMaxLength(ctl, S("日付"), 30);
        EXPECT_EQ(r, c.ok);
        // On failure, focus goes back to the control exactly once; on success it is never touched.
        EXPECT_EQ(ctl.focused, c.ok ? 0 : 1);
        if (!c.ok) {
            EXPECT_EQ(dialogs->messages().last().text, S(c.message));
            EXPECT_EQ(dialogs->messages().last().caption, S(c.caption));
            EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        }
    }
}

TEST_F(StoreTest, AnUnreachableDatabaseEndsTheProgram) {
    // The database path points into a folder that does not exist, so opening the system database
    // fails.
    gL().gSystemDB = S("c:\\nowhere\\Zudodidaduze.mdb");
    gL().gLetter = Letter(S("123-1"), S("2024/05/01"));
    dialogs->expectMessage(plat::vbOK, S("予期せぬエラーが発生しました。"));
    // The generic message is shown first; then the write ends the program by throwing ProgramEnded
    // instead of returning false.
    EXPECT_THROW(letters::Rtn_WriteLetter(true), plat::ProgramEnded);
}

} // namespace
