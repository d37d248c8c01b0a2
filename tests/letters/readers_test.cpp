/*
 * Tests the readers that fill the shared letter state from the fixture databases. They cover the
 * patient reader with its family visits, first-visit dates and summaries, and the clinic, doctor
 * and comment-kind readers. They also cover age and Japanese-era formatting and the cutting and
 * wrapping of text by display width. The readers return nothing checked here, so each test
 * inspects what they leave in gL(). gVisits and gSummaries keep a slot 0, so the first real entry
 * is index 1 and each size counts one more than the rows read.
 */
#include "common/basDbcn.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basDynaRead.h"
#include "letters_fixture.h"

using namespace letters_test;
using letters::gL;

namespace {

class ReadersTest : public LetterFixture {};

// Records what Rtn_FillDoctorList writes so the whole list can be compared; because clear()
// empties items, an entry present before the fill must be gone afterwards.
struct FakeList : letters::ListTarget {
    QStringList items;
    void clear() override { items.clear(); }
    void addItem(const QString& t) override { items << t; }
};

TEST_F(ReadersTest, PatientOfTheSampleClinic) {
    letters::Rtn_ReadPatient(1231);
    const letters::DynaPatient& p = gL().gDynaPatient;
    EXPECT_EQ(p.KarteNo, 1231);
    // BaseNo follows the karte number without its last digit in every case here: 1231 gives 123,
    // 10 gives 1 and 7 gives 0.
    EXPECT_EQ(p.BaseNo, 123);
    EXPECT_EQ(p.Name, S("山田 太郎"));
    EXPECT_EQ(p.SexText, S("男性"));
    EXPECT_EQ(p.BirthText, S("S45/3/12"));
    EXPECT_EQ(p.Address, S("東京都渋谷区神宮前二丁目５番８号"));
    // Visits of both family members, newest first; summaries of the family.
    EXPECT_GT(gL().gVisits[1].VisitCode, 0);
    // JDate compares as zero-padded yyyy/MM/dd text, so text order is date order and newest-first
    // means entry 1 is not earlier than entry 2.
    EXPECT_GE(gL().gVisits[1].JDate, gL().gVisits[2].JDate);
    EXPECT_EQ(gL().gFirstVisitDate, S("2024/04/10"));
    EXPECT_EQ(gL().gPatientFirstVisitDate, S("2024/04/10"));
    EXPECT_EQ(gL().gSummaries.size(), 4u);   // slot 0 and three summaries

    // The sibling of 1231 shows the two first dates differ: gPatientFirstVisitDate is this
    // person's own, gFirstVisitDate the whole family's.
    letters::Rtn_ReadPatient(1232);
    EXPECT_EQ(gL().gDynaPatient.SexText, S("女性"));
    EXPECT_EQ(gL().gPatientFirstVisitDate, S("2024/05/08"));
    EXPECT_EQ(gL().gFirstVisitDate, S("2024/04/10"));   // the family's oldest is another person's
}

TEST_F(ReadersTest, PatientNotFoundEmptiesTheFamilyLists) {
    letters::Rtn_ReadPatient(1231);
    ASSERT_GT(gL().gVisits[1].VisitCode, 0);
    // An unknown karte number resets both numbers to -1, clears visit slot 1 and leaves gSummaries
    // with only slot 0, so nothing from the previous patient survives.
    letters::Rtn_ReadPatient(99999);
    EXPECT_EQ(gL().gDynaPatient.KarteNo, -1);
    EXPECT_EQ(gL().gDynaPatient.BaseNo, -1);
    EXPECT_EQ(gL().gVisits[1].VisitCode, 0);
    EXPECT_EQ(gL().gSummaries.size(), 1u);

    letters::Rtn_ReadPatient(1231);
    // A letter database that cannot be opened gives the same cleared state, also empties
    // gFirstVisitDate, and shows no dialog.
    gL().gSystemDB = S("c:\\nowhere\\Zudodidaduze.mdb");
    letters::Rtn_ReadPatient(1231);
    EXPECT_EQ(gL().gDynaPatient.KarteNo, -1);
    EXPECT_EQ(gL().gVisits[1].VisitCode, 0);
    EXPECT_TRUE(gL().gFirstVisitDate.isEmpty());
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(ReadersTest, BaseNumbersAndSexCodes) {
    plat::jet::Connection server;
    fixtures::OpenDb(server, dyna.serverDb);
    fixtures::DynaPatient a;
    a.karteNo = 7;
    a.name = S("七");
    // Sex code 3 yields an empty SexText; the second row shows a null birth date yields an empty
    // BirthText.
    a.sex = 3;
    fixtures::AddPatient(server, a);
    a.karteNo = 10;
    a.sex = 0;
    a.birth = QDate();
    fixtures::AddPatient(server, a);
    server.Close();
    letters::Rtn_ReadPatient(7);
    EXPECT_EQ(gL().gDynaPatient.BaseNo, 0);
    EXPECT_TRUE(gL().gDynaPatient.SexText.isEmpty());
    letters::Rtn_ReadPatient(10);
    EXPECT_EQ(gL().gDynaPatient.BaseNo, 1);
    EXPECT_TRUE(gL().gDynaPatient.BirthText.isEmpty());
}

TEST_F(ReadersTest, SixtyVisitsKeepTheFiftyNewestAndBothFirstDates) {
    plat::jet::Connection server, letterDb;
    fixtures::OpenDb(server, dyna.serverDb);
    fixtures::OpenDb(letterDb, provision.systemDb);
    // Builds a family of sixty visits a week apart from 2015/01/05, alternating between family
    // members as the comments below show.
    fixtures::AddBusyFamily(server, letterDb, 777, 60, 20, 0);
    server.Close();
    letterDb.Close();
    letters::Rtn_ReadPatient(7771);
    const auto& v = gL().gVisits;
    // Slot 0 plus only the fifty newest visits.
    ASSERT_EQ(v.size(), 51u);
    // Visit n falls on 2015/01/05 plus 7n days, so entry 1 is visit 59 and entry 50 is visit 10;
    // visits 0 to 9 are dropped from the list.
    EXPECT_EQ(v[1].JDate, QDate(2015, 1, 5).addDays(7 * 59).toString(S("yyyy/MM/dd")));
    EXPECT_EQ(v[50].JDate, QDate(2015, 1, 5).addDays(7 * 10).toString(S("yyyy/MM/dd")));
    // Both first dates come from dropped visits, so they are taken over all visits, not only the
    // fifty kept.
    EXPECT_EQ(gL().gFirstVisitDate, S("2015/01/05"));                                          // visit 0, branch 0
    EXPECT_EQ(gL().gPatientFirstVisitDate, QDate(2015, 1, 12).toString(S("yyyy/MM/dd")));     // visit 1, branch 1
    EXPECT_EQ(gL().gSummaries.size(), 21u);
    EXPECT_EQ(gL().gVisitIndex, 1);
}

TEST_F(ReadersTest, ClinicDoctorsAndCommentKinds) {
    // gReplyTemplate is set when this code matches the clinic's code, and cleared again once the
    // code is empty.
    gL().gInstall.ReplyTemplateCode = S("1312345");
    std::unique_ptr<plat::jet::Connection> cn;
    ASSERT_TRUE(letters::Rtn_SystemDbOpen(cn));
    letters::Rtn_ReadClinicInfo(cn.get());
    EXPECT_EQ(gL().gClinic.Name, S("ルミナ内科クリニック"));
    EXPECT_EQ(gL().gClinic.Code, S("1312345"));
    EXPECT_TRUE(gL().gReplyTemplate);
    gL().gInstall.ReplyTemplateCode.clear();
    letters::Rtn_ReadClinicInfo(cn.get());
    EXPECT_FALSE(gL().gReplyTemplate);

    // Seeding the list shows the fill clears it first; the result is one empty item followed by
    // the sample doctors.
    FakeList list;
    list.items << S("old");
    letters::Rtn_FillDoctorList(cn.get(), list);
    EXPECT_EQ(list.items, QStringList{QString()} + fixtures::SampleDoctors());

    letters::Rtn_ReadCommentKinds(cn.get());
    ASSERT_GT(gL().gCommentKinds.size(), 1u);
    // Entries from 1 on run in descending code order.
    EXPECT_GE(gL().gCommentKinds[1].Code, gL().gCommentKinds.back().Code);
    Rtn_DbClose(cn);
}

// An empty code matches no clinic, not even one without a code.
TEST_F(ReadersTest, EmptyClinicCodeMatchesNothing) {
    // Even a clinic whose own code is empty does not match an empty code.
    gL().gClinic.Code.clear();
    EXPECT_FALSE(letters::ClinicCodeMatches(QString()));
    gL().gClinic.Code = S("1");
    EXPECT_TRUE(letters::ClinicCodeMatches(S("1")));
}

TEST_F(ReadersTest, CalcAge) {
    // The cases cover the day before and the day of a birthday (43 then 44), a 29 February birth
    // counted from 1 March in non-leap years (22 on 2023/02/28, 23 on 2023/03/01), an era-style
    // birth date, and empty or unreadable input giving an empty age.
    struct Case {
        const char* birth;
        const char* asOf;
        const char* age;
    } cases[] = {{"1980/05/20", "2024/05/19", "43"}, {"1980/05/20", "2024/05/20", "44"},
                 {"2000/02/29", "2023/02/28", "22"}, {"2000/02/29", "2023/03/01", "23"},
                 {"2000/02/29", "2024/02/29", "24"}, {"S45/3/12", "2024/03/12", "54"},
                 {"", "2024/01/01", ""},             {"1980/05/20", "x", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(letters::Rtn_CalcAge(S(c.birth), S(c.asOf)), S(c.age)) << c.birth << " " << c.asOf;
    EXPECT_EQ(letters::Rtn_CalcAge(S("2000/06/10")), S("24"));   // today is 2024/06/10
}

TEST_F(ReadersTest, FormatWarekiWithAndWithoutTheNewEra) {
    // The era changes between 2019/04/30 (平成31) and 2020 (令和2).
    EXPECT_EQ(letters::Rtn_FormatWareki(S("2020/01/10"), S("ggge年m月d日")), S("令和2年1月10日"));
    EXPECT_EQ(letters::Rtn_FormatWareki(S("2019/04/30"), S("ggge年m月d日")), S("平成31年4月30日"));
    // Text that is not a date, and a date the era table does not cover, come back unchanged.
    EXPECT_EQ(letters::Rtn_FormatWareki(S("abc"), S("ggg")), S("abc"));
    EXPECT_EQ(letters::Rtn_FormatWareki(S("1860/01/01"), S("ggg")), S("1860/01/01"));

    // With the table's last era removed, dates after 2019/04/30 still format as 令和 or R, so that
    // era is covered even when the table lacks it.
    std::vector<common::Era> old(common::DefaultEraTable().begin(), common::DefaultEraTable().end() - 1);
    common::SetEraTable(old);
    EXPECT_EQ(letters::Rtn_FormatWareki(S("2020/01/10"), S("ggge年m月d日")), S("令和2年1月10日"));
    EXPECT_EQ(letters::Rtn_FormatWareki(S("2024/05/01"), S("ge/m/d")), S("R6/5/1"));
    EXPECT_EQ(letters::Rtn_FormatWareki(S("2019/04/30"), S("ge/m/d")), S("H31/4/30"));
    common::SetEraTable({});
}

TEST(TextWidthTest, Widths) {
    // Full-width あ counts 2 while a and half-width ｱ count 1 each, giving 4; a tab counts 2.
    EXPECT_EQ(letters::Rtn_TextWidth(S("あaｱ")), 4);
    EXPECT_EQ(letters::Rtn_TextWidth(S("\t")), 2);
    EXPECT_EQ(letters::Rtn_TextWidth(S("😀")), 2);   // no cp932 form
    EXPECT_EQ(letters::Rtn_TextWidth(QString()), 0);

    QString rest;
    const QString full43 = QString(43, QChar(0x3042));
    // Forty-two full-width characters fill width 84 exactly, so the forty-third goes to rest.
    EXPECT_EQ(letters::Rtn_CutByWidth(full43, 84, rest), QString(42, QChar(0x3042)));
    EXPECT_EQ(rest, S("あ"));
    EXPECT_EQ(letters::Rtn_CutByWidth(S("abc"), 84, rest), S("abc"));
    EXPECT_TRUE(rest.isEmpty());
    // Always one character at least, so that cutting until nothing is left ends.
    EXPECT_EQ(letters::Rtn_CutByWidth(S("あい"), 1, rest), S("あ"));
    EXPECT_EQ(rest, S("い"));
    EXPECT_EQ(letters::Rtn_CutByWidth(S("あい"), 0, rest), S("あ"));
    EXPECT_EQ(rest, S("い"));
}

TEST(TextWidthTest, WrapLines) {
    QStringList rows;
    // Empty text gives zero lines, yet rows still holds its slot 0.
    EXPECT_EQ(letters::Rtn_WrapLines(QString(), rows), 0);
    EXPECT_EQ(rows, QStringList{QString()});
    // A trailing line break yields a final empty line, so two lines are counted.
    EXPECT_EQ(letters::Rtn_WrapLines(S("abc\r\n"), rows), 2);
    EXPECT_EQ(rows, (QStringList{QString(), S("abc"), QString()}));
    // Row 1 holds a plus 41 full-width characters (width 83) because one more would reach 85. Row
    // 2 holds 42 (width 84), and b falls to row 3.
    const QString text = S("a") + QString(83, QChar(0x3042)) + S("b");
    ASSERT_EQ(letters::Rtn_WrapLines(text, rows), 3);
    EXPECT_EQ(rows[1], S("a") + QString(41, QChar(0x3042)));
    EXPECT_EQ(rows[2], QString(42, QChar(0x3042)));
    EXPECT_EQ(rows[3], S("b"));
    // Nothing narrower than a column loops.
    EXPECT_EQ(letters::Rtn_WrapLines(QString(200, QChar('\t')), rows), 5);
}

} // namespace
