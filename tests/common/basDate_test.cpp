/*
 * Tests date recognition and formatting in basDate. ParseDate gets a table of Western forms, era
 * forms (letter or kanji, including 元年) and forms with kanji units, with and without a time,
 * against a fixed today. Each result must agree with IsDate, and an invalid expected QDateTime
 * marks text that must be rejected. FormatDateTime is checked for padded and unpadded fields, the
 * kanji weekday and the era name.
 */
#include "common/basDate.h"
#include "common/basFunction.h"

#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 literals so the Japanese text survives.
QString S(const char* s) { return QString::fromUtf8(s); }

TEST(DateRecognitionTest, Forms) {
    // Pins today at 2024-06-10, so forms without a year, such as 5/1, take 2024.
    common::SetToday(QDate(2024, 6, 10));
    struct Case {
        const char* text;
        QDateTime expected;   // invalid: no date
        bool hasTime;
    } cases[] = {
        {"2024/05/01", QDateTime(QDate(2024, 5, 1), QTime(0, 0)), false},
        {"2024/5/1 9:30", QDateTime(QDate(2024, 5, 1), QTime(9, 30)), true},
        {"2024-05-01 09:30:15", QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)), true},
        {" 2024/5/1  9:30 ", QDateTime(QDate(2024, 5, 1), QTime(9, 30)), true},
        {"S45/3/12", QDateTime(QDate(1970, 3, 12), QTime(0, 0)), false},
        {"s45/3/12", QDateTime(QDate(1970, 3, 12), QTime(0, 0)), false},
        {"平成3/4/5", QDateTime(QDate(1991, 4, 5), QTime(0, 0)), false},
        {"R6/5/1 8:05", QDateTime(QDate(2024, 5, 1), QTime(8, 5)), true},
        {"令和1/5/1", QDateTime(QDate(2019, 5, 1), QTime(0, 0)), false},
        {"M1/1/25", QDateTime(QDate(1868, 1, 25), QTime(0, 0)), false},
        {"5/1", QDateTime(QDate(2024, 5, 1), QTime(0, 0)), false},
        {"12/31 23:59", QDateTime(QDate(2024, 12, 31), QTime(23, 59)), true},
        {"2024/02/29", QDateTime(QDate(2024, 2, 29), QTime(0, 0)), false},
        {"2024年4月1日", QDateTime(QDate(2024, 4, 1), QTime(0, 0)), false},
        {"令和6年4月1日 10:00", QDateTime(QDate(2024, 4, 1), QTime(10, 0)), true},
        {"令和元年5月1日", QDateTime(QDate(2019, 5, 1), QTime(0, 0)), false},
        {"R6年4月1日", QDateTime(QDate(2024, 4, 1), QTime(0, 0)), false},
        {"4月1日", QDateTime(QDate(2024, 4, 1), QTime(0, 0)), false},
        {"9999/12/31", QDateTime(QDate(9999, 12, 31), QTime(0, 0)), false},
        {"2024年4月31日", QDateTime(), false},
        {"2024年4月", QDateTime(), false},
        {"年4月1日", QDateTime(), false},
        {"2024/02/30", QDateTime(), false},
        {"2023/02/29", QDateTime(), false},
        {"12:30", QDateTime(), false},
        {"2024/13/01", QDateTime(), false},
        {"2024/05/01 24:00", QDateTime(), false},
        {"2024/05/01 9:60", QDateTime(), false},
        {"2024/05/01x", QDateTime(), false},
        {"24/05/01", QDateTime(), false},
        {"20240501", QDateTime(), false},
        {"X6/5/1", QDateTime(), false},
        {"S0/1/1", QDateTime(), false},
        {"S/3/12", QDateTime(), false},
        {"", QDateTime(), false},
        {"a'b", QDateTime(), false},
    };
    for (const Case& c : cases) {
        QDateTime got;
        bool hasTime = false;
        // hasTime tells whether the text carried a time; it is compared only when parsing
        // succeeds.
        const bool ok = common::ParseDate(S(c.text), &got, &hasTime);
        EXPECT_EQ(ok, c.expected.isValid()) << c.text;
        if (ok) {
            EXPECT_EQ(got, c.expected) << c.text;
            EXPECT_EQ(hasTime, c.hasTime) << c.text;
        }
        // IsDate must accept exactly the texts that ParseDate accepts.
        EXPECT_EQ(common::IsDate(S(c.text)), c.expected.isValid()) << c.text;
    }
    // Resets the pinned today so it does not carry over into later tests.
    common::SetToday(QDate());
}

TEST(DateRecognitionTest, FormatTimeAndWeekday) {
    const QDateTime t(QDate(2024, 5, 1), QTime(9, 5, 7));
    // Doubled letters pad to two digits and single letters do not; nn stands for minutes.
    EXPECT_EQ(common::FormatDateTime(t, S("yyyy/mm/dd hh:nn:ss")), S("2024/05/01 09:05:07"));
    EXPECT_EQ(common::FormatDateTime(t, S("h:n:s")), S("9:5:7"));
    EXPECT_EQ(common::FormatDateTime(t, S("m月d日(aaa)")), S("5月1日(水)"));
    // ggg gives the kanji era name and e the year within the era, so 2024 becomes 令和6.
    EXPECT_EQ(common::FormatDateTime(t, S("ggge年m月d日 hh:nn")), S("令和6年5月1日 09:05"));
    const QString week[] = {S("日"), S("月"), S("火"), S("水"), S("木"), S("金"), S("土")};
    // 2024-04-28 is a Sunday, so day i runs through the week from 日 to 土.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(common::FormatDateTime(QDateTime(QDate(2024, 4, 28).addDays(i), QTime()), S("aaa")), week[i]);
}

} // namespace
