// The prescription count: the drugs configured, the period typed, the lines counted.
#include "utils_fixture.h"

#include "common/basDate.h"
#include "common/basFunction.h"
#include "fixtures/ClinicUtilityData.h"

namespace utils_test {
namespace {

// The visit lists after these codes are what the expected counts below rest on: five sample visits
// carry the first code, three carry the second, and one carries the third, dated 2024/05/08.
const QString kAmlodipine = QStringLiteral("620008401");    // sample visits 101, 102, 103, 107, 108
const QString kRosuvastatin = QStringLiteral("620004588");  // sample visits 101, 102, 103
const QString kFexofenadine = QStringLiteral("620098801");  // sample visit 104 (2024/05/08)

class CountTest : public UtilsTest {
protected:
    // Every test counts against the sample clinic, and server keeps its server database path so
    // tests can add visits to it and check it is no longer held open.
    void SetUp() override {
        UtilsTest::SetUp();
        server = UseSampleClinic().serverDb;
    }

    // Answers the two input boxes and expects the result box; returns its text.
    QString Count(const QString& from, const QString& to) {
        // The expectations are queued in the order the routine asks: the start date, then the end
        // date, then the result box. The result is matched only by its prefix, and the full text
        // with the count is read back afterwards.
        dialogs->expectInput(from, QStringLiteral("開始日を入力して下さい。"));
        dialogs->expectInput(to, QStringLiteral("終了日を入力して下さい。"));
        dialogs->expectMessage(plat::vbOK, QStringLiteral("指定した期間の処方せん枚数は "));
        Rtn_PrescriptionCount();
        return dialogs->lastMessage();
    }

    // Builds the full result text from a count that is already formatted, so the caller passes the
    // separators, e.g. Shown("1,234").
    static QString Shown(const char* count) {
        return QStringLiteral("指定した期間の処方せん枚数は ") + QString::fromUtf8(count) + QStringLiteral(" 枚です。");
    }

    // Adds a visit for chart 1231 with its full date and time in the #...# literal, then one
    // medication line at order 1. The drug code goes in unquoted, as a number.
    void AddVisitAt(long visit, const QDateTime& when, const QString& drug) {
        Exec(server, QStringLiteral("INSERT INTO 受診 (受診コード, カルテ番号, 受診日) VALUES (%1, 1231, #%2#)")
                         .arg(visit)
                         .arg(when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
        Exec(server, QStringLiteral("INSERT INTO 受診投薬 (受診コード, カルテ番号, 順番, 薬コード) VALUES (%1, 1231, 1, %2)")
                         .arg(visit)
                         .arg(drug));
    }

    // The server database path taken from the sample clinic in SetUp.
    QString server;
};

// Only slot 3 is set, and only visit 104 carries that drug in 2024, so the count is 1. Both
// prompts share one caption, and the start prompt offers no default text.
TEST_F(CountTest, OnlyTheThirdCodeSetCountsOnlyThatDrug) {
    gBar().gSetting.DrugCode[3] = kFexofenadine;
    EXPECT_EQ(Count(QStringLiteral("2024/01/01"), QStringLiteral("2024/12/31")), Shown("1"));
    const auto& in = dialogs->inputs();
    ASSERT_EQ(in.size(), 2);
    EXPECT_EQ(in[0].caption, QStringLiteral("処方せん枚数"));
    EXPECT_EQ(in[1].caption, QStringLiteral("処方せん枚数"));
    EXPECT_TRUE(in[0].defaultText.isEmpty());
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
    EXPECT_EQ(dialogs->messages().last().caption, QStringLiteral("ルモラ"));
}

// 904 (3/31 23:59:59) and 903 (5/1 00:00) lie just outside April, while 902 at 23:30:05 on the end
// day counts. The end bound must therefore take in the whole day and not stop at that day's
// midnight.
TEST_F(CountTest, BothEndDaysCountWhateverTheStoredTime) {
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    AddVisitAt(901, QDateTime(QDate(2024, 4, 1), QTime(0, 0)), kAmlodipine);
    AddVisitAt(902, QDateTime(QDate(2024, 4, 30), QTime(23, 30, 5)), kAmlodipine);
    AddVisitAt(903, QDateTime(QDate(2024, 5, 1), QTime(0, 0)), kAmlodipine);
    AddVisitAt(904, QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)), kAmlodipine);
    // 901, 902 and the sample's visit 101 of 2024/04/10; the typed forms differ, the period not.
    for (const auto& [from, to] : {std::pair{"2024/04/01", "2024/04/30"}, std::pair{"2024-4-1", "2024/4/30"},
                                   std::pair{" 2024/04/01 ", "2024/04/30 8:00"}}) {
        // Labels any failure with the typed start form.
        SCOPED_TRACE(from);
        EXPECT_EQ(Count(QString::fromUtf8(from), QString::fromUtf8(to)), Shown("3"));
    }
    // A one-day period on 4/30 holds only 902.
    EXPECT_EQ(Count(QStringLiteral("2024/04/30"), QStringLiteral("2024/04/30")), Shown("1"));
    // Two days typed the wrong way round are taken as the same period.
    EXPECT_EQ(Count(QStringLiteral("2024/05/01"), QStringLiteral("2024/04/01")),
              Count(QStringLiteral("2024/04/01"), QStringLiteral("2024/05/01")));
    // Reversed, the period is again 4/1 to 4/30, so the count is the same 3 as the forward form.
    EXPECT_EQ(Count(QStringLiteral("2024/04/30"), QStringLiteral("2024/04/01")), Shown("3"));
}

TEST_F(CountTest, EveryDateFormOfTheDateReaderAndTheLastDayOfTheCalendar) {
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    AddVisitAt(901, QDateTime(QDate(2024, 4, 1), QTime(0, 0)), kAmlodipine);
    AddVisitAt(902, QDateTime(QDate(2024, 4, 30), QTime(23, 30, 5)), kAmlodipine);
    // Today is fixed so the year-less form 4/1 resolves to 2024. It gives the same 3 as the era
    // forms R6 and 令和6, which also name 2024.
    common::SetToday(QDate(2024, 6, 10));
    struct Case { const char* from; const char* to; const char* shown; };
    for (const Case& c : std::initializer_list<Case>{
             {"R6/4/1", "R6/4/30", "3"},
             {"4/1", "4/30", "3"},
             {"2024年4月1日", "2024年4月30日", "3"},
             {"令和6年4月1日", "令和6年4月30日", "3"},
             // The end of the calendar ends no statement; every visit from the day counts.
             {"2024/04/30", "9999/12/31", nullptr},
             {"9999/12/31", "9999/12/31", "0"},
         }) {
        SCOPED_TRACE(c.from);
        const QString shown = Count(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        // A case with no shown count only checks that a result box appeared, so the end date was
        // accepted.
        if (c.shown) EXPECT_EQ(shown, Shown(c.shown));
        else EXPECT_TRUE(shown.startsWith(QStringLiteral("指定した期間の処方せん枚数は "))) << shown.toStdString();
    }
    // An empty date clears the fixed today for the tests that follow.
    common::SetToday(QDate());
    const QString sql = Rtn_PrescriptionCountSql({QStringLiteral("1")}, QDate(2024, 4, 1), QDate(9999, 12, 31));
    EXPECT_TRUE(sql.contains(QStringLiteral("受診.受診日 <= #9999/12/31 23:59:59#"))) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QStringLiteral("10000"))) << sql.toStdString();
}

// Slots 2 and 5 hold two drugs that visit 101 on 2024/04/10 both carries, so that one day counts
// 2. Medication lines are counted, not visits.
TEST_F(CountTest, TwoConfiguredDrugsOfOneVisitCountTwice) {
    gBar().gSetting.DrugCode[2] = kAmlodipine;
    gBar().gSetting.DrugCode[5] = kRosuvastatin;
    EXPECT_EQ(Count(QStringLiteral("2024/04/10"), QStringLiteral("2024/04/10")), Shown("2"));
    // Both drugs over the whole sample: 5 + 3 lines.
    EXPECT_EQ(Count(QStringLiteral("2000/01/01"), QStringLiteral("2099/12/31")), Shown("8"));
}

TEST_F(CountTest, ACountIsShownWithThousandsSeparators) {
    gBar().gSetting.DrugCode[1] = QStringLiteral("620000001");
    // The fixture adds lines for a code no sample visit uses, dated 2023/12/31. The expected count
    // of 1234 is shown as 1,234.
    fixtures::AddPrescriptionLines(server, 10000, 1234, 4, 1, QStringLiteral("2023/12/31"));
    EXPECT_EQ(Count(QStringLiteral("2023/01/01"), QStringLiteral("2023/12/31")), Shown("1,234"));
    // Digits are grouped in threes from the right: 999 has no comma, 1000 gets one, and 1234567
    // gets two.
    EXPECT_EQ(Rtn_FormatCount(0), QStringLiteral("0"));
    EXPECT_EQ(Rtn_FormatCount(999), QStringLiteral("999"));
    EXPECT_EQ(Rtn_FormatCount(1000), QStringLiteral("1,000"));
    EXPECT_EQ(Rtn_FormatCount(1234567), QStringLiteral("1,234,567"));
}

TEST_F(CountTest, ADateThatIsNotADateEndsTheCountWithItsMessage) {
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    // Each bad start (empty, month 13, letters, digits without separators) shows the start-date
    // error with an exclamation icon. The end date is never asked.
    for (const char* bad : {"", "2024/13/01", "abc", "20240401"}) {
        SCOPED_TRACE(bad);
        dialogs->expectInput(QString::fromUtf8(bad), QStringLiteral("開始日を入力して下さい。"));
        dialogs->expectMessage(plat::vbOK, QStringLiteral("開始日が不正です。"));
        Rtn_PrescriptionCount();
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    }
    // An empty end date, and one with trailing words after it, are both rejected with the end-date
    // error.
    dialogs->expectInput(QStringLiteral("2024/04/01"));
    dialogs->expectInput(QString(), QStringLiteral("終了日を入力して下さい。"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("終了日が不正です。"));
    Rtn_PrescriptionCount();
    dialogs->expectInput(QStringLiteral("2024/04/01"));
    dialogs->expectInput(QStringLiteral("4月30日まで"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("終了日が不正です。"));
    Rtn_PrescriptionCount();
}

// Closing either box (キャンセル, Esc, Alt+F4 or its close box) just closes it.
TEST_F(CountTest, ClosingADateBoxEndsTheCountWithoutAWord) {
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    dialogs->expectInputCancel(QStringLiteral("開始日を入力して下さい。"));
    Rtn_PrescriptionCount();
    dialogs->expectInput(QStringLiteral("2024/04/01"));
    dialogs->expectInputCancel(QStringLiteral("終了日を入力して下さい。"));
    Rtn_PrescriptionCount();
    // Three inputs in all: one from the first run and two from the second. Neither run shows a
    // message.
    EXPECT_EQ(dialogs->inputs().size(), 3);
    EXPECT_TRUE(dialogs->messages().isEmpty());
}

TEST_F(CountTest, WithoutCodesOrServerNothingIsAsked) {
    // With no drug codes set, the routine warns before it asks for any date.
    dialogs->expectMessage(plat::vbOK, QStringLiteral("処方せんの薬コードが指定されていません。"));
    Rtn_PrescriptionCount();
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_TRUE(dialogs->inputs().isEmpty());

    // With a code but no server path, nothing more is shown or asked, so the count stays at the
    // one earlier message.
    gBar().gSetting.ServerDB.clear();
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    Rtn_PrescriptionCount();
    EXPECT_EQ(dialogs->count(), 1);
}

TEST_F(CountTest, ACodeThatIsNotDigitsEndsTheBarBeforeAnyStatement) {
    for (const char* code : {"62000840l", "1) Or (1=1", "６２０００８４０１", "-5"}) {
        SCOPED_TRACE(code);
        gBar().gSetting.DrugCode[1] = kAmlodipine;
        gBar().gSetting.DrugCode[4] = QString::fromUtf8(code);
        dialogs->expectInput(QStringLiteral("2024/04/01"));
        dialogs->expectInput(QStringLiteral("2024/04/30"));
        dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。\n\n(13) "));
        EXPECT_THROW(Rtn_PrescriptionCount(), plat::ProgramEnded);
        EXPECT_FALSE(plat::jet::IsInUse(server));
    }
}

// A server path that cannot be opened is only found after both dates are asked, and then the bar
// ends.
TEST_F(CountTest, AServerThatCannotBeOpenedEndsTheBar) {
    gBar().gSetting.ServerDB = QStringLiteral("c:\\DynaData\\gone.mdb");
    gBar().gSetting.DrugCode[1] = kAmlodipine;
    dialogs->expectInput(QStringLiteral("2024/04/01"));
    dialogs->expectInput(QStringLiteral("2024/04/30"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Rtn_PrescriptionCount(), plat::ProgramEnded);
}

TEST_F(CountTest, TheStatementTakesTheDaysInOneFormAndTheCodesAsNumbers) {
    const QString sql = Rtn_PrescriptionCountSql({QStringLiteral("1"), QStringLiteral("22")}, QDate(2024, 4, 1), QDate(2024, 4, 30));
    // The start is written as >= the day and the end as < the next day, and each code becomes a
    // bare-number comparison joined by Or.
    EXPECT_TRUE(sql.contains(QStringLiteral("受診.受診日 >= #2024/04/01# And 受診.受診日 < #2024/05/01#"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("(受診投薬.薬コード = 1) Or (受診投薬.薬コード = 22)"))) << sql.toStdString();
    // A time typed after the date is dropped, and an impossible day such as 2/30 gives no date.
    EXPECT_EQ(Rtn_ReadTypedDate(QStringLiteral("2024/4/1 13:05")), QDate(2024, 4, 1));
    EXPECT_EQ(Rtn_ReadTypedDate(QStringLiteral("2024/02/30")), std::nullopt);
}

} // namespace
} // namespace utils_test
