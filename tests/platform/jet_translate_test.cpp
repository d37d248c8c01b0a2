// The Access SQL translator: the shapes the programs write, and malformed statements that
// must end in a Jet error, never in a crash or a hang.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "support/TestEnv.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using plat::jet::TranslateSql;

namespace {

TEST(JetTranslate, ShapesOfThePrograms) {
    // Each case pairs Access SQL with the exact SQLite text expected. Left becomes jet_left. A
    // comparison with a text literal takes COLLATE JAPANESE. False becomes 0. Top n is LIMIT n
    // without an Order By, and a rank with one. DistinctRow is dropped for a single table.
    // Parameters become ?1, ?2 in order of use, and the declaration is dropped. Nz becomes
    // coalesce with ''. IsNull gives -1 or 0. Into 新 does not appear in the result.
    struct Case { const char* access; const char* sqlite; } cases[] = {
        {"Select * From _■環境設定", "SELECT * FROM \"_■環境設定\""},
        {"Select Name, Type From MSysObjects Where (Left(Name, 2) = '_■') Order By Name",
         "SELECT \"Name\", \"Type\" FROM \"MSysObjects\" WHERE ((jet_left(\"Name\", 2) = '_■' COLLATE JAPANESE)) ORDER BY \"Name\""},
        {"Select * From [宛先データ] Where (NonUseFlg = False) Order By SortNo, DestNo",
         "SELECT * FROM \"宛先データ\" WHERE ((\"NonUseFlg\" = 0)) ORDER BY \"SortNo\", \"DestNo\""},
        // TOP n keeps the rows tied with the n-th: a rank, left out of the fields by the engine
        {"Select Top 1 * From T Order By ID Desc",
         "SELECT * FROM (SELECT *, rank() OVER (ORDER BY \"ID\" DESC) AS \"__jet_rank\" FROM \"T\") WHERE \"__jet_rank\" <= 1 "
         "ORDER BY \"__jet_rank\""},
        {"Select Top 2 a From T", "SELECT \"a\" FROM \"T\" LIMIT 2"},
        // DISTINCTROW over a join: each row of the table the fields come from once
        {"Select DistinctRow A.* From A Inner Join B On A.k = B.k",
         "SELECT \"A\".* FROM \"A\" INNER JOIN \"B\" ON (\"A\".\"k\" = \"B\".\"k\") GROUP BY \"A\".rowid"},
        // Delete with a join: the rows of the named table that the join selects
        {"Delete A.* From A Inner Join B On A.k = B.k Where B.x = 1",
         "DELETE FROM \"A\" WHERE rowid IN (SELECT \"A\".rowid FROM \"A\" INNER JOIN \"B\" ON (\"A\".\"k\" = \"B\".\"k\") "
         "WHERE (\"B\".\"x\" = 1))"},
        // Texts compared or ordered without a field take the Japanese order
        {"Select * From T Where UCase(a) = 'X' Order By Trim(b)",
         "SELECT * FROM \"T\" WHERE (jet_ucase(\"a\") = 'X' COLLATE JAPANESE) ORDER BY jet_sortkey(jet_trim(\"b\"))"},
        // Parameters: "?" and declared names
        {"Select * From T Where a = ? And b = ?", "SELECT * FROM \"T\" WHERE ((\"a\" = ?1) AND (\"b\" = ?2))"},
        {"Parameters [Chart No] Long, 日付 DateTime; Select * From T Where k = [Chart No] And d >= 日付",
         "SELECT * FROM \"T\" WHERE ((\"k\" = ?1) AND (\"d\" >= ?2))"},
        {"Select DistinctRow a From T", "SELECT \"a\" FROM \"T\""},
        {"Delete * From 宛先データ Where (DestNo = 3)", "DELETE FROM \"宛先データ\" WHERE ((\"DestNo\" = 3))"},
        {"Select * From T Where d Between #2023/04/01# And #2023/4/30 23:59:59#",
         "SELECT * FROM \"T\" WHERE (\"d\" BETWEEN '2023-04-01 00:00:00' AND '2023-04-30 23:59:59')"},
        {"Select a & \"x\" & b From T", "SELECT jet_cat(jet_cat(\"a\", 'x'), \"b\") FROM \"T\""},
        {"Select a + 1 & b From T", "SELECT jet_cat((\"a\" + 1), \"b\") FROM \"T\""},   // & binds after +
        {"Select * From T Where a Like '*abc*' And b Is Not Null",
         "SELECT * FROM \"T\" WHERE ((\"a\" LIKE '*abc*') AND (\"b\" IS NOT NULL))"},
        {"Select IIf(a, 1, 2), Nz(b), IsNull(c) From T",
         "SELECT (CASE WHEN jet_truth(\"a\") THEN 1 ELSE 2 END), coalesce(\"b\", ''), (CASE WHEN \"c\" IS NULL THEN -1 ELSE 0 END) FROM \"T\""},
        {"Select 紹介状.*, 紹介状追加.* From 紹介状 Left Join 紹介状追加 On 紹介状.紹介番号 = 紹介状追加.紹介番号",
         "SELECT \"紹介状\".*, \"紹介状追加\".* FROM \"紹介状\" LEFT JOIN \"紹介状追加\" ON (\"紹介状\".\"紹介番号\" = \"紹介状追加\".\"紹介番号\")"},
        {"Select * From (A Inner Join B On A.x = B.x) Inner Join C On B.y = C.y",
         "SELECT * FROM (\"A\" INNER JOIN \"B\" ON (\"A\".\"x\" = \"B\".\"x\")) INNER JOIN \"C\" ON (\"B\".\"y\" = \"C\".\"y\")"},
        {"Insert Into T (a, b) Select 1,'it''s'", "INSERT INTO \"T\" (\"a\", \"b\") SELECT 1, 'it''s'"},
        {"Select Max(DestNo) As Max_DestNo From 宛先データ", "SELECT max(\"DestNo\") AS \"Max_DestNo\" FROM \"宛先データ\""},
        {"Select a, b Into 新 From T Where c = 1", "SELECT \"a\", \"b\" FROM \"T\" WHERE (\"c\" = 1)"},
    };
    // A throw is reported with its number, and the loop goes on to the next case.
    for (const auto& c : cases) {
        QString got;
        try {
            got = TranslateSql(QString::fromUtf8(c.access));
        } catch (const plat::Error& e) {
            ADD_FAILURE() << c.access << " threw " << e.number();
            continue;
        }
        EXPECT_EQ(got.toStdString(), std::string(c.sqlite)) << c.access;
    }
    // Not binds looser than the comparison: Not b Is Null is Not (b Is Null)
    EXPECT_EQ(TranslateSql(QStringLiteral("Select * From T Where Not b Is Null")).toStdString(),
              "SELECT * FROM \"T\" WHERE (NOT (\"b\" IS NULL))");
}

// A #date# literal becomes the stored form "yyyy-mm-dd hh:nn:ss"; one that is no date is an error.
TEST(JetTranslate, DateLiteralsTakeTheStoredForm) {
    // A nullptr stored value means the literal must throw. Cases traced in the table: a time alone
    // takes the date 1899-12-30, and 12:00 am is 00:00. Four-digit years are required, so "0999"
    // passes and "23/4/1" fails. Both separators must match. Feb 29 is accepted only in a leap
    // year. 24:00, a minute of 60, and a three-digit day are refused.
    struct Case { const char* literal; const char* stored; } cases[] = {
        {"2023/4/1", "2023-04-01 00:00:00"},
        {"2023/04/01 8:05", "2023-04-01 08:05:00"},
        {"2023-4-1 23:59:59", "2023-04-01 23:59:59"},
        {"2023.12.31", "2023-12-31 00:00:00"},
        {"  2023/4/1  ", "2023-04-01 00:00:00"},
        {"2023/4/1  10:30", "2023-04-01 10:30:00"},
        {"2023/4/1 10:30 PM", "2023-04-01 22:30:00"},
        {"2023/4/1 12:00 am", "2023-04-01 00:00:00"},
        {"4/30/2023", "2023-04-30 00:00:00"},
        {"10:30", "1899-12-30 10:30:00"},
        {"0999/1/1", "0999-01-01 00:00:00"},
        {"2024/2/29", "2024-02-29 00:00:00"},
        {"2023-04-01 10:30:00", "2023-04-01 10:30:00"},
        {"2023/2/29", nullptr},
        {"2023/4-1", nullptr},
        {"23/4/1", nullptr},
        {"2023/13/1", nullptr},
        {"2023/4/001", nullptr},
        {"2023/4/1 24:00", nullptr},
        {"2023/4/1 10:60", nullptr},
        {"2023/4/1 10:30:", nullptr},
        {"2023/4/1 1030", nullptr},
        {"2023/4/1x", nullptr},
    };
    for (const auto& c : cases) {
        // Each literal sits in the same Where clause, so the expected text differs only in the
        // quoted stored form.
        const QString sql = QStringLiteral("Select * From T Where d = #%1#").arg(QString::fromUtf8(c.literal));
        if (!c.stored) {
            EXPECT_THROW(TranslateSql(sql), plat::Error) << c.literal;
            continue;
        }
        // A throw from a valid literal is reported with the literal, and the loop goes on.
        try {
            EXPECT_EQ(TranslateSql(sql).toStdString(), "SELECT * FROM \"T\" WHERE (\"d\" = '" + std::string(c.stored) + "')")
                << c.literal;
        } catch (const plat::Error& e) {
            ADD_FAILURE() << c.literal << " threw " << e.number();
        }
    }
}

TEST(JetTranslate, MalformedStatementsAreJetErrors) {
    // Each must throw a plat::Error. Any that translates is a failure. They cover unclosed
    // brackets, quotes, # and parentheses, an unknown function, Left with one argument, two
    // statements, \x01 characters, an unknown type, and Truncate.
    const char* bad[] = {
        "", "   ", "Select", "Select * From", "Select * From [T", "Select * From T]", "Select 'abc From T",
        "Select \"abc From T", "Select * From T Where d = #2023/04/01", "Select * From T Where d = #not a date#",
        "Select * From T Where (a = 1", "Select * From T Where a = 1)", "Select Foo(a) From T", "Select Left(a) From T",
        "Select * From T Where", "Update T", "Update T Set", "Delete From", "Insert Into T Values (1",
        "Create Table T (a Wibble)", "Create Table T ()", "Drop", "Select * From T; Select 1", "Select * From T Where a Like",
        "Select 1 From T Where a Between 1", "Select 12abc From T", "Select * From T Where a = \x01", "Select [] From T",
        "Select [a\x01b] From T", "Truncate T", "Select * From T Where a ! b",
    };
    for (const char* s : bad) {
        try {
            TranslateSql(QString::fromUtf8(s));
            ADD_FAILURE() << "translated: " << s;
        } catch (const plat::Error& e) {
            // The test checks only that the number is 3000 or above.
            EXPECT_GE(e.number(), 3000) << s;
        }
    }
}

TEST(JetTranslate, RandomInputNeverCrashesOrHangs) {
    // Pieces of real statements and random characters shuffled together; deep nesting too.
    const QStringList pieces = {"Select", "*", "From", "[T]", "Where", "(", ")", "'x'", "\"y\"", "#2023/04/01#", "&",
                                "Like", "And", "Or", "Not", "Between", "In", ",", ".", "=", "<>", "1", "IIf(", "Nz(",
                                "Inner Join", "On", "Order By", "Group By", "#", "[", "]", "'", "\"", "Top", "\\", "Mod"};
    // The fixed seed makes every run build the same 3000 inputs, so a failure repeats.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        QString s;
        // bounded(1, 25) excludes 25, so each input has 1 to 24 items.
        const int n = static_cast<int>(rng.bounded(1, 25));
        for (int i = 0; i < n; ++i) {
            // About one item in four is a single code unit from 1 up to 0x30FF, below the
            // surrogate range. The rest are pieces of statements.
            if (rng.bounded(4) == 0) s += QChar(static_cast<ushort>(rng.bounded(1, 0x3100)));
            else s += pieces[static_cast<int>(rng.bounded(pieces.size()))];
            s += QLatin1Char(' ');
        }
        // A plat::Error is an accepted end. The round passes unless something else is thrown, or
        // the run crashes or never returns.
        try {
            TranslateSql(s);
        } catch (const plat::Error&) {
        }
    }
    // deep nesting ends in an error, not a stack overflow
    EXPECT_THROW(TranslateSql(QStringLiteral("Select ") + QString(100000, QLatin1Char('(')) + QStringLiteral("1 From T")),
                 plat::Error);
    // A chain of 50000 minus signs must throw a plat::Error, not exhaust the stack.
    EXPECT_THROW(TranslateSql(QStringLiteral("Select ") + QString(50000, QLatin1Char('-')) + QStringLiteral("1 From T")),
                 plat::Error);
    // 50000 Not operators in a row must end in a plat::Error.
    EXPECT_THROW(TranslateSql(QStringLiteral("Select 1 From T Where ") + QStringLiteral("Not ").repeated(50000) + QStringLiteral("a")),
                 plat::Error);
    // 50000 open parentheses in the From clause must end in a plat::Error.
    EXPECT_THROW(TranslateSql(QStringLiteral("Select * From ") + QString(50000, QLatin1Char('(')) + QStringLiteral("T")), plat::Error);
    // 50000 parentheses before the Select itself must end in a plat::Error.
    EXPECT_THROW(TranslateSql(QString(50000, QLatin1Char('(')) + QStringLiteral("Select 1")), plat::Error);
}

} // namespace
