/*
 * Unit tests for the value helpers in basFunction: null and empty conversions, SQL literal
 * builders, decoding of character-code lists, digit filtering, age text, era date formatting and
 * chart-number formatting. Error cases are checked by number through ErrorNumberOf, which runs a
 * function and returns the number of the plat::Error it throws. TodayGuard undoes the process-wide
 * fixed today and era table after each test that sets them.
 */
#include "common/basFunction.h"

#include "platform/Error.h"

#include <gtest/gtest.h>

using plat::Value;

namespace {

// Returns 0 when f throws nothing; exceptions other than plat::Error pass through to the test.
long ErrorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const plat::Error& e) {
        return e.number();
    }
    return 0;
}

TEST(NullHelpers, NullAndEmptyAreKeptApart) {
    // Value::null() and the empty Value() both become an empty string; a number becomes its text.
    EXPECT_EQ(Rtn_NullToStr(Value::null()), "");
    EXPECT_EQ(Rtn_NullToStr(Value()), "");
    EXPECT_EQ(Rtn_NullToStr(Value(12)), "12");

    // Null, empty text and the empty Value all become the integer 0, not the text "0".
    for (const Value& v : {Value::null(), Value(""), Value()}) {
        const Value z = Rtn_NullToZero(v);
        EXPECT_EQ(z.kind(), Value::Kind::Int);
        EXPECT_EQ(z.toLongLong(), 0);
    }
    // Text "0" and other text pass through with their kind unchanged.
    EXPECT_EQ(Rtn_NullToZero(Value("0")).kind(), Value::Kind::Text);
    EXPECT_EQ(Rtn_NullToZero(Value("abc")), Value("abc"));

    // Thousands separators are removed, "1,234" giving "1234"; empty text and null give null.
    EXPECT_EQ(Rtn_NumOrNull(Value("1,234")), Value("1234"));
    EXPECT_TRUE(Rtn_NumOrNull(Value("")).isNull());
    EXPECT_TRUE(Rtn_NumOrNull(Value::null()).isNull());
}

// Rtn_SqlText wraps in single quotes and doubles the quotes inside; Rtn_SqlDate wraps in # with no
// escaping; both give the word Null for empty or null input, while Rtn_DQuote gives a pair of
// double quotes, and the number 0 counts as a value, not as empty.
TEST(SqlLiterals, TextsDatesAndQuotes) {
    struct Case {
        Value in;
        QString sqlText, sqlDate, dquote;
    } cases[] = {
        {Value("山田"), "'山田'", "#山田#", "\"山田\""},
        {Value(""), "Null", "Null", "\"\""},
        {Value::null(), "Null", "Null", "\"\""},
        {Value(), "Null", "Null", "\"\""},
        {Value(0), "'0'", "#0#", "\"0\""},
        {Value("O'Brien's"), "'O''Brien''s'", "#O'Brien's#", "\"O'Brien's\""},
        {Value("2023/04/01"), "'2023/04/01'", "#2023/04/01#", "\"2023/04/01\""},
        {Value("c:\\Program Files\\a b.exe"), "'c:\\Program Files\\a b.exe'", "#c:\\Program Files\\a b.exe#",
         "\"c:\\Program Files\\a b.exe\""},
    };
    for (const Case& c : cases) {
        // Labels each failure with the input, since all cases share these EXPECTs.
        SCOPED_TRACE(c.in.toString().toStdString());
        EXPECT_EQ(Rtn_SqlText(c.in), c.sqlText);
        EXPECT_EQ(Rtn_SqlDate(c.in), c.sqlDate);
        EXPECT_EQ(Rtn_DQuote(c.in), c.dquote);
    }
}

TEST(CharCodes, DecodesSingleAndDoubleByteCodes) {
    // The list is "%", a count, then that many "%"-separated codes; 97, 98 and 99 give "abc", and
    // a count of 0 gives an empty string.
    EXPECT_EQ(Rtn_DecodeCharCodes("%3%97%98%99"), "abc");
    EXPECT_EQ(Rtn_DecodeCharCodes("%0"), "");
    EXPECT_EQ(Rtn_DecodeCharCodes(""), "");
    // あ is 0x82A0 in cp932: 33440, or -32096 read as a signed 16-bit value, "F" for the minus.
    EXPECT_EQ(Rtn_DecodeCharCodes("%1%33440"), "あ");
    EXPECT_EQ(Rtn_DecodeCharCodes("%1%-32096"), "あ");
    EXPECT_EQ(Rtn_DecodeCharCodes("%2%F32096%49"), "あ1");
    // Codes beyond the count are not read.
    EXPECT_EQ(Rtn_DecodeCharCodes("x%1%65%66"), "A");
}

// Error numbers by kind of fault: too few codes or no count is 9, text that is not a whole number
// is 13, and a code that is no character is 5.
TEST(CharCodes, MalformedListsAreErrors) {
    struct Case {
        QString list;
        long number;
    } cases[] = {
        {"%3%97%98", 9},     // count larger than the codes
        {"abc", 9},          // no count at all
        {"%x%97", 13},       // count not a number
        {"%1%9.5", 13},      // code not a whole number
        {"%1%", 13},         // empty code
        {"%1%129", 5},       // a lead byte alone is no character
        {"%1%70000", 5},     // out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        EXPECT_EQ(ErrorNumberOf([&] { Rtn_DecodeCharCodes(c.list); }), c.number);
    }
}

TEST(DigitsOnly, KeepsAsciiDigitsOfAnyLength) {
    // Only ASCII digits are kept, so full-width digits and brackets drop out, and 40000 digits
    // come back with none cut off.
    EXPECT_EQ(Rtn_DigitsOnly("012-34 5"), "012345");
    EXPECT_EQ(Rtn_DigitsOnly("TEL（０３）1234"), "1234");
    EXPECT_EQ(Rtn_DigitsOnly(QString(40000, QLatin1Char('7')) + "x").size(), 40000);
}

// Resets the fixed today and the era table after each test, so a date or table set in one test
// cannot change another's results.
class TodayGuard : public ::testing::Test {
protected:
    void TearDown() override {
        common::SetToday(QDate());
        common::SetEraTable({});
    }
};

using AgeText = TodayGuard;

// Only completed months count: a month is reached when the birth day comes round, so 31 January to
// 28 February is 0 months and to 1 March is 1; years and months are joined, a zero year is left
// out when months remain, and 0 years 0 months gives the zero-year text.
TEST_F(AgeText, YearsAndMonthsOnCalendarDates) {
    struct Case {
        const char* birth;
        const char* base;
        const char* age;
    } cases[] = {
        {"2020/01/15", "2023/03/10", "3歳1ヶ月"},
        {"2020/03/10", "2023/03/05", "2歳11ヶ月"},
        {"2023/01/20", "2023/03/10", "1ヶ月"},
        {"2020/03/10", "2023/03/10", "3歳"},
        {"2023/03/10", "2023/03/10", "0歳"},
        {"2023/03/01", "2023/03/31", "0歳"},
        {"2020/02/29", "2021/02/28", "11ヶ月"},   // not a full year yet
        {"2020/02/29", "2021/03/01", "1歳"},
        {"2022/01/31", "2022/02/28", "0歳"},      // 31 January to 28 February: no full month
        {"2022/01/31", "2022/03/01", "1ヶ月"},
        {"1950-06-15", "2023/06/14", "72歳11ヶ月"},
        {"not a date", "2023/03/10", ""},
        {"2020/01/15", "2023/02/30", ""},          // a base that is no date
    };
    // Either date failing to parse, as with 30 February, gives an empty string rather than an
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.birth) + " / " + c.base);
        EXPECT_EQ(Rtn_AgeText(Value(c.birth), Value(c.base)), QString::fromUtf8(c.age));
    }
    EXPECT_EQ(Rtn_AgeText(Value::null()), "");
}

TEST_F(AgeText, WithoutBaseUsesToday) {
    // With no base date the age is taken against the date set here; 2020/01/15 to 2023/03/10 is 3
    // years and 1 month.
    common::SetToday(QDate(2023, 3, 10));
    EXPECT_EQ(Rtn_AgeText(Value("2020/01/15")), "3歳1ヶ月");
    EXPECT_EQ(Rtn_AgeText(Value(QDate(2023, 1, 20))), "1ヶ月");
}

using EraDate = TodayGuard;

// Drops the last era of the default table, which the check below shows to be 令和: without it
// 2020/12/31 falls in 平成32.
std::vector<common::Era> ErasWithoutReiwa() {
    std::vector<common::Era> eras = common::DefaultEraTable();
    eras.pop_back();
    return eras;
}

struct EraCase {
    const char* date;
    const char* format;
    const char* text;
};

// The same results whether or not the era table knows 令和.
const EraCase kEraCases[] = {
    {"1989/01/07", "ggge年m月d日", "昭和64年1月7日"},
    {"1989/01/08", "ggge年m月d日", "平成1年1月8日"},
    {"1989/01/08", "gee.mm.dd", "H01.01.08"},
    {"2019/04/30", "ggg", "平成"},
    {"2019/04/30", "ggge年mm月dd日", "平成31年04月30日"},
    {"2019/05/01", "ggge年m月d日", "令和1年5月1日"},
    {"2019/05/01", "gee", "R01"},
    {"2020/12/31", "ggg", "令和"},
    {"2020/12/31", "e", "2"},
    {"2020/12/31", "gee", "R02"},
    {"2030/01/05", "yyyy/mm/dd (ggge)", "2030/01/05 (令和12)"},
    {"1926/12/25", "ggg e", "昭和 1"},
    {"1926/12/24", "gg e", "大 15"},
    {"2023/04/01", "yy/m/d", "23/4/1"},
};

// Format letters as these cases use them: "ggg" the full era name, "gg" its first character, "g"
// its letter, "e" the era year and "ee" that year padded to two digits, next to the usual y, m and
// d.
TEST_F(EraDate, AcrossEraChangesWithDefaultTable) {
    for (const EraCase& c : kEraCases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.format);
        EXPECT_EQ(Rtn_FormatEraDate(Value(c.date), QString::fromUtf8(c.format)), QString::fromUtf8(c.text));
    }
}

// The results match the default table's even with 令和 missing from the table, so dates from
// 2019/05/01 are formatted without relying on it.
TEST_F(EraDate, TableWithoutReiwaFallsBackToItsOwnCount) {
    common::SetEraTable(ErasWithoutReiwa());
    ASSERT_EQ(common::FormatJapaneseDate(QDate(2020, 12, 31), "ggge"), "平成32");
    for (const EraCase& c : kEraCases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.format);
        EXPECT_EQ(Rtn_FormatEraDate(Value(c.date), QString::fromUtf8(c.format)), QString::fromUtf8(c.text));
    }
}

TEST_F(EraDate, NoDateComesBackUnchanged) {
    // Text that is not a date comes back as given; null comes back empty.
    EXPECT_EQ(Rtn_FormatEraDate(Value(""), "ggg"), "");
    EXPECT_EQ(Rtn_FormatEraDate(Value("S45/3/12"), "ggg"), "S45/3/12");
    EXPECT_EQ(Rtn_FormatEraDate(Value::null(), "ggg"), "");
    // A date before the first era has no era.
    EXPECT_EQ(Rtn_FormatEraDate(Value("1860/01/01"), "ggge"), "1860/01/01");
    // With no era letters in the format, a date before the first era still formats normally.
    EXPECT_EQ(Rtn_FormatEraDate(Value("1860/01/01"), "yyyy年"), "1860年");
}

// The last digit is the branch and the rest the base, 0 when there is only one digit; surrounding
// spaces are trimmed and a double is read as a whole number, and 21474836479 splits into
// 2147483647 and 9, the base being the largest signed 32-bit value.
TEST(KarteNo, BaseDashBranch) {
    struct Case {
        Value in;
        const char* text;
    } cases[] = {
        {Value(1234), "123-4"}, {Value(5), "0-5"}, {Value("10"), "1-0"},
        {Value(" 98765 "), "9876-5"}, {Value(12345678.0), "1234567-8"}, {Value(21474836479LL), "2147483647-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toString().toStdString());
        EXPECT_EQ(Rtn_FormatKarteNo(c.in), c.text);
    }
}

TEST(KarteNo, NullOrNoNumberIsTypeMismatch) {
    for (const Value& v : {Value::null(), Value("abc"), Value(""), Value("12a")}) {
        SCOPED_TRACE(v.toString().toStdString());
        EXPECT_EQ(ErrorNumberOf([&] { Rtn_FormatKarteNo(v); }), plat::err::TypeMismatch);
    }
    // One more, 21474836480, makes a base of 2147483648, beyond that range, so it gives Overflow.
    EXPECT_EQ(ErrorNumberOf([] { Rtn_FormatKarteNo(Value(21474836480LL)); }), plat::err::Overflow);
}

} // namespace
