// The migration of the letters Dynamics kept: the numbering of letters of one day, the field
// compositions, an empty date, no rows, missing links, the flag and a second workstation.
#include "letters/output/frmShift.h"
#include "output_fixture.h"

#include <QProgressBar>
#include <QPushButton>

using namespace letters_test;
using letters::gL;

namespace {

class ShiftTest : public OutputFixture {
protected:
    // Empties both Dynamics letter tables, so each test sees only the old letters it adds itself.
    void SetUp() override {
        OutputFixture::SetUp();
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, dyna.serverDb);
        cn.Execute(S("Delete From 紹介状"));
        cn.Execute(S("Delete From 紹介状追加"));
        cn.Close();
    }

    // Opens its own connection for each letter and closes it again, so rows are in the server
    // database before the migration runs.
    void Add(const fixtures::DynaOldLetter& l) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, dyna.serverDb);
        fixtures::AddOldLetter(cn, l);
        cn.Close();
    }

    // Builds an old letter with only its number, chart number, date and institution set. Tests
    // fill in any other fields they need.
    fixtures::DynaOldLetter Letter(long no, long karte, const QDate& d) {
        fixtures::DynaOldLetter l;
        l.letterNo = no;
        l.karteNo = karte;
        l.date = d;
        l.institution = S("渋谷中央病院");
        return l;
    }

    // Confirms and runs the migration.
    letters::ShiftResult Run(letters::frmShift& f, const QString& done = S("データ移行が完了しました。")) {
        dialogs->expectMessage(plat::vbYes, S("ダイナミクスの紹介状からデータを移行します。よろしいですか。"));
        dialogs->expectMessage(plat::vbOK, done);
        f.Rtn_ShiftMain();
        return {};
    }

    // (PersonalID, IDate) of the letter table, by key.
    QStringList Keys() {
        plat::jet::Connection cn;
        cn.OpenPath(provision.systemDb);
        // Sorting by PersonalID and IDate makes the expected lists independent of the order in
        // which rows were stored.
        auto rs = cn.OpenRecordset(S("Select PersonalID, IDate From 診療情報提供書データ Order By PersonalID, IDate"));
        QStringList out;
        for (; !rs->EOF_(); rs->MoveNext()) out << rs->Field(0).toString() + S("|") + rs->Field(1).toString();
        rs->Close();
        cn.Close();
        return out;
    }

    QString Column(const QString& key, const QString& column) {
        plat::jet::Connection cn;
        cn.OpenPath(provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select ") + column + S(" From 診療情報提供書データ Where IDate = '") + key + S("'"));
        const QString v = rs->EOF_() ? S("<none>") : rs->Field(0).toString();
        rs->Close();
        cn.Close();
        return v;
    }

    // Reads the DataShift flag from the Option section of the INI file next to the system
    // database.
    QString Flag() { return plat::GetProfileString(plat::WinParent(provision.systemDb) + S("\\Zudodidaduze-Server.ini"), S("Option"), S("DataShift")); }
};

// Chart 1234 has three letters on 2005/03/01, stored out of order, and one on 2005/03/02. Chart
// 1235 has one on 2005/03/01. Letters of one person and day get the plain date, then 01:00, then
// 02:00. Chart 1234 maps to PersonalID 123-4.
TEST_F(ShiftTest, NumberingOfLettersOfOneDay) {
    Add(Letter(1, 1234, QDate(2005, 3, 1)));
    Add(Letter(2, 1234, QDate(2005, 3, 1)));
    Add(Letter(3, 1234, QDate(2005, 3, 2)));
    Add(Letter(4, 1234, QDate(2005, 3, 1)));
    Add(Letter(5, 1235, QDate(2005, 3, 1)));
    letters::frmShift f;
    int steps = 0;
    // Called once per row. It checks that the progress bar shows done of rows, that the bar is
    // visible, and that the close button stays disabled while the migration runs.
    f.onRow = [&](int done, int rows) {
        ++steps;
        EXPECT_EQ(f.prgMeter->value(), done);
        EXPECT_EQ(f.prgMeter->maximum(), rows);
        EXPECT_TRUE(f.prgMeter->isVisibleTo(&f));
        EXPECT_FALSE(f.cmdClose->isEnabled());
    };
    Run(f);
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(Keys(), (QStringList{S("123-4|2005/03/01"), S("123-4|2005/03/01 01:00"), S("123-4|2005/03/01 02:00"),
                                   S("123-4|2005/03/02"), S("123-5|2005/03/01")}));
    EXPECT_EQ(Flag(), S("1"));
    EXPECT_EQ(gL().gLetterOptions.DataShift, 1);
    // After the run the progress bar is hidden again.
    EXPECT_FALSE(f.prgMeter->isVisibleTo(&f));
}

// For one person and day, the first key is the plain date, the 2nd to 24th take hours 01:00 to
// 23:00, and the 25th to 83rd take minutes 23:01 to 23:59. That makes 83 keys; the 84th is empty.
// A new date or person starts again from the plain date.
TEST_F(ShiftTest, CounterAfterTheTwentyThirdHour) {
    letters::ShiftNumbering n;
    QStringList keys;
    for (int i = 1; i <= 85; ++i) keys << n.Next(S("123-4"), S("2005/03/01"));
    EXPECT_EQ(keys[0], S("2005/03/01"));
    EXPECT_EQ(keys[1], S("2005/03/01 01:00"));
    EXPECT_EQ(keys[23], S("2005/03/01 23:00"));
    EXPECT_EQ(keys[24], S("2005/03/01 23:01"));   // the 25th
    EXPECT_EQ(keys[25], S("2005/03/01 23:02"));   // the 26th
    EXPECT_EQ(keys[82], S("2005/03/01 23:59"));
    EXPECT_EQ(keys[83], QString());
    EXPECT_EQ(n.Next(S("123-4"), S("2005/03/02")), S("2005/03/02"));
    EXPECT_EQ(n.Next(S("123-5"), S("2005/03/02")), S("2005/03/02"));
}

// Letter l checks how list fields are joined. A diagnosis and its stored date become name,
// full-width space and H17/3/1. A name alone or a date alone stays one line. Empty pairs and empty
// prescription lines are dropped. Letter m checks that treatment and tests are joined into IData4.
TEST_F(ShiftTest, FieldCompositions) {
    fixtures::DynaOldLetter l = Letter(1, 1231, QDate(2005, 3, 1));
    l.department = S("循環器内科");
    l.doctor = S("田中 健一");
    l.diagnosis = S("高血圧症");
    l.purpose = S("精査加療");
    l.tests = S("心電図");
    l.remarks = S("備考欄");
    l.diagnoses = {{S("高血圧症"), S("38412")}, {S("脂質異常症"), QString()}, {QString(), QString()}, {QString(), S("H17/1/1")}};
    l.lines = {{S("アムロジピン"), S("１錠"), S("朝食後")}, {QString(), QString(), QString()}, {S("処方のみ"), QString(), QString()},
               {QString(), S("分１"), QString()}};
    Add(l);
    fixtures::DynaOldLetter m = Letter(2, 1231, QDate(2005, 4, 1));
    m.treatment = S("内服");
    m.tests = S("採血");
    Add(m);
    letters::frmShift f;
    Run(f);
    const QString k = S("2005/03/01");
    EXPECT_EQ(Column(k, S("IInst1")), S("渋谷中央病院"));
    EXPECT_EQ(Column(k, S("IInst2")), S("循環器内科"));
    EXPECT_EQ(Column(k, S("IInst3")), S("田中 健一"));
    EXPECT_EQ(Column(k, S("IData1")), S("高血圧症"));
    EXPECT_EQ(Column(k, S("IData2")), S("精査加療"));
    // The stored 38412 of the first diagnosis is expected as H17/3/1, and the lone H17/1/1 keeps
    // its own line.
    EXPECT_EQ(Column(k, S("IData3")), S("高血圧症　H17/3/1\r\n脂質異常症\r\nH17/1/1"));
    EXPECT_EQ(Column(k, S("IData4")), S("心電図"));
    EXPECT_EQ(Column(k, S("IData5")), S("アムロジピン　１錠朝食後\r\n処方のみ\r\n分１"));
    EXPECT_EQ(Column(k, S("IData6")), S("備考欄"));
    EXPECT_EQ(Column(k, S("IData7")), QString());
    EXPECT_EQ(Column(k, S("ReportTitle")), S("0"));
    EXPECT_EQ(Column(S("2005/04/01"), S("IData4")), S("内服\r\n採血"));
}

// A letter without a date is stored under the date the test environment gives as today.
TEST_F(ShiftTest, EmptyDateIsToday) {
    Add(Letter(1, 1231, QDate()));
    letters::frmShift f;
    Run(f);
    EXPECT_EQ(Keys(), QStringList{S("123-1|2024/06/10")});
}

// Even with no rows to copy, the run completes and sets the flag.
TEST_F(ShiftTest, NoSourceRowsSetsTheFlag) {
    letters::frmShift f;
    int steps = 0;
    f.onRow = [&](int, int) { ++steps; };
    Run(f);
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(Keys().isEmpty());
    EXPECT_EQ(Flag(), S("1"));
}

// An existing row already holds the key 2005/03/01. The first migrated letter cannot be stored
// there and is counted in the closing message. The second takes 01:00, and the existing row keeps
// its IInst1.
TEST_F(ShiftTest, RowsThatCannotBeStoredAreCounted) {
    fixtures::LetterRow existing = fixtures::MakeLetterRow(S("123-1"), S("2005/03/01"), S("既存"));
    fixtures::AddLetter(provision.systemDb, existing);
    Add(Letter(1, 1231, QDate(2005, 3, 1)));
    Add(Letter(2, 1231, QDate(2005, 3, 1)));
    letters::frmShift f;
    Run(f, S("移行できなかった紹介状：1件"));
    EXPECT_EQ(Keys(), (QStringList{S("123-1|2005/03/01"), S("123-1|2005/03/01 01:00")}));
    EXPECT_EQ(Column(S("2005/03/01"), S("IInst1")), S("既存"));
    EXPECT_EQ(Flag(), S("1"));
}

// With the server database moved away, the two table links fail, each with a message. The
// migration then reports failure, copies nothing, leaves the flag and option unset, and enables
// the start button again.
TEST_F(ShiftTest, MissingServerLeavesTheFlag) {
    Add(Letter(1, 1231, QDate(2005, 3, 1)));
    // The server database is not found.
    ASSERT_TRUE(plat::MoveFile(dyna.serverDb, dyna.serverDb + S(".moved")));
    letters::frmShift f;
    dialogs->expectMessage(plat::vbYes, S("ダイナミクスの紹介状からデータを移行します。よろしいですか。"));
    dialogs->expectMessage(plat::vbOK);   // link of 紹介状
    dialogs->expectMessage(plat::vbOK);   // link of 紹介状追加
    dialogs->expectMessage(plat::vbOK, S("データ移行に失敗しました。"));
    f.Rtn_ShiftMain();
    EXPECT_TRUE(Keys().isEmpty());
    EXPECT_NE(Flag(), S("1"));
    EXPECT_EQ(gL().gLetterOptions.DataShift, 0);
    EXPECT_TRUE(f.cmdProcess[0]->isEnabled());
}

// A flag already written by another workstation stops the migration before it asks anything. The
// local option still becomes 1.
TEST_F(ShiftTest, SecondWorkstationAfterTheFlag) {
    Add(Letter(1, 1231, QDate(2005, 3, 1)));
    ASSERT_TRUE(plat::WriteProfileString(plat::WinParent(provision.systemDb) + S("\\Zudodidaduze-Server.ini"), S("Option"),
                                         S("DataShift"), S("1")));
    letters::frmShift f;
    dialogs->expectMessage(plat::vbOK, S("データ移行は既に完了しています。"));
    f.Rtn_ShiftMain();
    EXPECT_TRUE(Keys().isEmpty());
    EXPECT_EQ(gL().gLetterOptions.DataShift, 1);
}

// Answering いいえ to the confirmation copies nothing and leaves the flag unset.
TEST_F(ShiftTest, NoAnswerCopiesNothing) {
    Add(Letter(1, 1231, QDate(2005, 3, 1)));
    letters::frmShift f;
    dialogs->expectMessage(plat::vbNo, S("ダイナミクスの紹介状からデータを移行します。"));
    f.Rtn_ShiftMain();
    EXPECT_TRUE(Keys().isEmpty());
    EXPECT_NE(Flag(), S("1"));
}

} // namespace
