/*
 * Tests plat::Value, with Null kept apart from both the default-constructed value and "", its text
 * forms for booleans, numbers and dates, and integer conversion that rounds halves to even. Also
 * covered are the number and date text parsers that conversions from text rely on, and plat::Error
 * carrying a number with its standard text.
 */
#include "platform/Error.h"
#include "platform/Value.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using plat::Value;

// A default Value() is a third state: unequal to Null, yet it converts to 0 with ok set, while
// Null leaves ok false.
TEST(Value, NullIsNotAnEmptyText) {
    EXPECT_TRUE(Value::null().isNull());
    EXPECT_FALSE(Value("").isNull());
    EXPECT_NE(Value::null(), Value(""));
    EXPECT_NE(Value::null(), Value());
    EXPECT_EQ(Value::null().toString(), "");
    // A length of -1 is how Null is told apart from the 0-length empty text.
    EXPECT_EQ(Value::null().length(), -1);
    EXPECT_EQ(Value("").length(), 0);
    EXPECT_TRUE(Value::fromVariant(QVariant()).isNull());
    EXPECT_FALSE(Value::null().toVariant().isValid());
    bool ok = true;
    Value::null().toLongLong(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Value().toLongLong(&ok), 0);      // Empty counts as 0
    EXPECT_TRUE(ok);
}

TEST(Value, TextForms) {
    EXPECT_EQ(Value(true).toString(), "True");
    EXPECT_EQ(Value(false).toString(), "False");
    // True converts to -1, not 1, and "-1" reads back as true below.
    EXPECT_EQ(Value(true).toLongLong(), -1);
    EXPECT_EQ(Value(42).toString(), "42");
    EXPECT_EQ(Value(67.5).toString(), "67.5");
    EXPECT_EQ(Value(615.0).toString(), "615");
    // 0.1 + 0.2 is 0.30000000000000004 as a double; the text form still shows "0.3", and 615.0
    // shows no decimal point.
    EXPECT_EQ(Value(0.1 + 0.2).toString(), "0.3");
    EXPECT_EQ(Value(QDate(2024, 1, 5)).toString(), "2024/01/05");
    // The hour has no leading zero while minutes and seconds do: 9:05:03.
    EXPECT_EQ(Value(QDateTime(QDate(2024, 1, 5), QTime(9, 5, 3))).toString(), "2024/01/05 9:05:03");
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. The text " 1,234.5 "
// is trimmed, loses its comma, reads as 1234.5, and rounds to the even 1234.
TEST(Value, NumbersRoundHalvesToEven) {
    EXPECT_EQ(Value(2.5).toLongLong(), 2);
    EXPECT_EQ(Value(3.5).toLongLong(), 4);
    EXPECT_EQ(Value(-2.5).toLongLong(), -2);
    EXPECT_EQ(Value(" 1,234.5 ").toLongLong(), 1234);
    bool ok = true;
    Value("12a").toLongLong(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_TRUE(Value("True").toBool());
    EXPECT_TRUE(Value("-1").toBool());
    EXPECT_FALSE(Value("0").toBool());
}

// Accepted: surrounding blanks, a sign, thousands commas, and a bare leading or trailing point.
// Refused: exponents, a second point, a blank inside, a lone sign, a leading comma, words and
// empty text.
TEST(Value, ParseNumberText) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12}, {" -3.25 ", true, -3.25}, {"+7", true, 7}, {"1,000", true, 1000},
        {".5", true, 0.5}, {"5.", true, 5}, {"", false, 0}, {"None", false, 0}, {"1.2.3", false, 0},
        {"1e3", false, 0}, {"-", false, 0}, {"12 3", false, 0}, {",5", false, 0},
    };
    for (const Case& c : cases) {
        // The -999 sentinel is only compared when parsing succeeds, so the value written on
        // failure is left unchecked.
        double d = -999;
        EXPECT_EQ(plat::ParseNumberText(QString::fromUtf8(c.text), &d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        }
    }
}

// Slash or dash dates with one- or two-digit parts and an optional time are read. Undivided
// digits, mixed separators, a day the month lacks and hour 25 are refused.
TEST(Value, ParseDateText) {
    struct Case {
        const char* text;
        bool ok;
        QDateTime value;
    } cases[] = {
        {"2024/01/05", true, QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
        {"2024-1-5", true, QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
        {"2024/1/5 9:05", true, QDateTime(QDate(2024, 1, 5), QTime(9, 5))},
        {"2024/01/05 23:59:59", true, QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59))},
        {"20240105", false, {}},
        {"2024/02/30", false, {}},
        {"2024/01-05", false, {}},
        {"2024/01/05 25:00", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        QDateTime d;
        EXPECT_EQ(plat::ParseDateText(QString::fromUtf8(c.text), &d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        }
    }
    bool ok = false;
    // Converting text to a date goes through the same reading as ParseDateText.
    EXPECT_EQ(Value("2024/01/05").toDateTime(&ok).date(), QDate(2024, 1, 5));
    EXPECT_TRUE(ok);
}

TEST(Error, CarriesNumberAndText) {
    const plat::Error e(plat::err::FileNotFound, plat::StandardErrorText(plat::err::FileNotFound));
    // FileNotFound carries error number 53 and its standard Japanese text.
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.text(), QStringLiteral("ファイルが見つかりません。"));
    EXPECT_EQ(plat::StandardErrorText(plat::err::TypeMismatch), QStringLiteral("型が一致しません。"));
}
