// The database engine on real files under a temporary drive root: opening and passwords,
// statements and recordsets, dates, transactions, links, the Access operations, lock files.
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

// Maps the Windows-style path onto the temporary root with plat::ToLocal and returns the whole
// file; a file that cannot be opened yields an empty array, so a later contains() check on it
// comes out false.
QByteArray ReadLocal(const QString& winPath) {
    QFile f(plat::ToLocal(winPath));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Each test gets its own fixture, so every test starts from an empty temporary drive root held by
// root_ and an empty c:\db folder, and no database or lock file carries over between tests.
class JetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.valid());
        // All databases of these tests live in c:\db, and the folder must exist first: the last
        // check of the first test shows that CreateDatabase in a missing folder fails with 3044.
        plat::CreateFolder(QStringLiteral("c:\\db"));
    }
    // A database with one table 患者 (ID counter, 氏名 text, 生年月日 date, 有効 yes/no, 点数 double).
    void MakePatients(const QString& path, const QString& password = QString()) {
        // The password goes both to CreateDatabase and to OpenPath, and an empty QString means a
        // database without one. Because ID is a counter, the three rows below get IDs 1, 2 and 3
        // in insert order, and many tests rely on those numbers.
        CreateDatabase(path, password);
        Connection cn;
        cn.OpenPath(path, password);
        cn.Execute(QStringLiteral("CREATE TABLE 患者 (ID COUNTER PRIMARY KEY, 氏名 TEXT(50), 受診日 DATETIME, 有効 YESNO, 点数 DOUBLE)"));
        // Row 1 is a date at midnight with 有効 True; row 2 has a 10:30 time and No; row 3 has a
        // Null 点数. The mixed-case 'abc' and 'xABCy' serve the case-insensitive comparisons.
        cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日, 有効, 点数) Values ('青木', #2023/04/01#, True, 1.5)"));
        cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日, 有効, 点数) Values ('abc', #2023/04/30 10:30:00#, False, 2)"));
        cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日, 有効, 点数) Values ('xABCy', #2023/05/01#, True, Null)"));
    }
    // Declared as a member so it lives for the whole test and is destroyed with the fixture after
    // TearDown.
    ScopedRoot root_;
};

TEST_F(JetTest, OpenFailuresCarryJetNumbersAndNeverCreateAFile) {
    const QString missing = QStringLiteral("c:\\db\\none.mdb");
    Connection cn;
    // A Data Source naming a file that does not exist gives 3024, and the next line checks that
    // the failed open did not create an empty file in its place.
    EXPECT_EQ(ErrorNumber([&] { cn.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + missing + ";"); }), 3024);
    EXPECT_FALSE(plat::FileExists(missing));
    // A connection string without any Data Source gives 3044, and an unknown provider gives 3706.
    EXPECT_EQ(ErrorNumber([&] { cn.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;")); }), 3044);
    EXPECT_EQ(ErrorNumber([&] { cn.Open(QStringLiteral("Provider=Other;Data Source=c:\\db\\a.mdb;")); }), 3706);
    // a file that is not a database, and an empty one
    QFile f(plat::ToLocal(QStringLiteral("c:\\db\\text.mdb")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text is long enough to fill a header, so the 3343 below cannot come from a size check
    // alone; the empty file on the following lines covers the zero-length case.
    f.write("this is not a database at all, just some text that is long enough to look like a header");
    f.close();
    EXPECT_EQ(ErrorNumber([&] { cn.OpenPath(QStringLiteral("c:\\db\\text.mdb")); }), 3343);
    QFile e(plat::ToLocal(QStringLiteral("c:\\db\\empty.mdb")));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_EQ(ErrorNumber([&] { cn.OpenPath(QStringLiteral("c:\\db\\empty.mdb")); }), 3343);
    // After four failed opens the same Connection object is still closed, so no failure leaves it
    // half open.
    EXPECT_EQ(cn.State(), adStateClosed);
    EXPECT_EQ(ErrorNumber([&] { CreateDatabase(QStringLiteral("c:\\nofolder\\x.mdb")); }), 3044);
}

TEST_F(JetTest, PasswordIsCheckedAndNotStoredInTheClear) {
    const QString path = QStringLiteral("c:\\db\\secret.mdb");
    CreateDatabase(path, QStringLiteral("Kw7-test-pw"));
    const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path + ";";
    // Each case appends its suffix to the bare connection string; error is the Jet number
    // expected, and a zero marks the one case whose open must succeed.
    struct Case { QString suffix; long error; } cases[] = {
        {QString(), 3031},
        {QStringLiteral("Jet OLEDB:Database Password=wrong;"), 3031},
        {QStringLiteral("Jet OLEDB:Database Password=TULBREXAD;"), 3031},   // case counts
        {QStringLiteral("Jet OLEDB:Database Password=Kw7-test-pw;"), 0},
    };
    for (const auto& c : cases) {
        Connection cn;
        // The streamed suffix names the failing case in the test output, since all four cases
        // share this one line.
        EXPECT_EQ(ErrorNumber([&] { cn.Open(cs + c.suffix); }), c.error) << c.suffix.toStdString();
        // The state follows the result: closed after any wrong or missing password, open only with
        // the exact one, letter case included.
        EXPECT_EQ(cn.State(), c.error ? adStateClosed : adStateOpen);
    }
    // Reads the raw bytes of the database file and checks that the password's text does not appear
    // anywhere in them.
    EXPECT_FALSE(ReadLocal(path).contains("Kw7-test-pw"));
    // a database without a password opens with or without one
    CreateDatabase(QStringLiteral("c:\\db\\open.mdb"));
    Connection cn;
    // A password given to a database that has none is ignored rather than rejected.
    EXPECT_NO_THROW(cn.OpenPath(QStringLiteral("c:\\db\\open.mdb"), QStringLiteral("any")));
}

TEST_F(JetTest, RecordsetReadsFieldsByNameAndIndexWithTypes) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    auto rs = cn.OpenRecordset(QStringLiteral("Select * From [患者] Order By ID"));
    // Three rows from MakePatients; FieldCount follows the table's column order, so index 1 is 氏名
    // and index 2 is 受診日.
    EXPECT_EQ(rs->RecordCount(), 3);
    ASSERT_EQ(rs->FieldCount(), 5);
    EXPECT_EQ(rs->FieldName(1), QStringLiteral("氏名"));
    // The counter column reports ColType::Counter rather than a plain long type, which is what
    // lets a copied table keep its counter later on.
    EXPECT_EQ(rs->FieldType(0), ColType::Counter);
    EXPECT_EQ(rs->FieldType(2), ColType::DateTime);
    // After opening a non-empty recordset, the first row is current, so BOF is false and ID reads
    // 1.
    EXPECT_FALSE(rs->BOF_());
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 1);
    EXPECT_EQ(rs->Field(QStringLiteral("受診日")).kind(), Value::Kind::Date);
    EXPECT_EQ(rs->Field(QStringLiteral("受診日")).toDateTime(), QDateTime(QDate(2023, 4, 1), QTime(0, 0)));
    // Yes/no reads back as a boolean Value; the same field read as a number gives -1 for True, as
    // the check on the last row shows.
    EXPECT_EQ(rs->Field(QStringLiteral("有効")), Value(true));
    EXPECT_EQ(rs->Field(QStringLiteral("id")).toLongLong(), 1);   // names without regard to case
    // An unknown field name fails with 3265 instead of yielding Null.
    EXPECT_EQ(ErrorNumber([&] { rs->Field(QStringLiteral("nope")); }), 3265);
    // With Order By ID, MoveLast lands on ID 3, whose 点数 was inserted as Null and whose 有効 is
    // True, so it reads as -1.
    rs->MoveLast();
    EXPECT_TRUE(rs->Field(4).isNull());
    EXPECT_EQ(rs->Field(QStringLiteral("有効")).toLongLong(), -1);
    rs->MoveNext();
    // MoveNext past the last row sets EOF, and reading any field there fails with 3021.
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(ErrorNumber([&] { rs->Field(0); }), 3021);
    // A query that matches nothing is both at BOF and at EOF, with a count of 0.
    auto none = cn.OpenRecordset(QStringLiteral("Select * From 患者 Where ID = 99"));
    EXPECT_TRUE(none->EOF_());
    EXPECT_TRUE(none->BOF_());
    EXPECT_EQ(none->RecordCount(), 0);
    // A table that does not exist fails with 3078 when the recordset is opened, not later when it
    // is read.
    EXPECT_EQ(ErrorNumber([&] { cn.OpenRecordset(QStringLiteral("Select * From 無い")); }), 3078);
}

TEST_F(JetTest, DateRangesCompareAsJetDoes) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    // Field 0 is the Count(*) aliased N; one helper serves every Where clause below.
    auto count = [&](const QString& where) {
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N From 患者 Where ") + where);
        return rs->Field(0).toLongLong();
    };
    // the end day's 10:30 lies after the literal's midnight, as in Jet
    EXPECT_EQ(count(QStringLiteral("受診日 Between #2023/04/01# And #2023/04/30#")), 1);
    // With the end written as 23:59:59, row 2's 10:30 on 4/30 falls inside, so both April rows
    // count: 2.
    EXPECT_EQ(count(QStringLiteral("受診日 Between #2023/04/01 00:00:00# And #2023/04/30 23:59:59#")), 2);
    // Read month first, the literal is 30 April, so row 2 (4/30 10:30) and row 3 (5/01) match: 2.
    EXPECT_EQ(count(QStringLiteral("受診日 >= #4/30/2023#")), 2);   // m/d/yyyy, as Jet reads it
    // Dashes and a day without a leading zero still give 1 May, which matches row 3 only.
    EXPECT_EQ(count(QStringLiteral("受診日 = #2023-5-1#")), 1);
    // a date written as text is stored in the one form and compares the same way
    cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日) Values ('text', '2023/04/15 8:05')"));
    // The text '2023/04/15 8:05' became a date, so it lies between the midnights of 4/15 and 4/16;
    // had it stayed text, the range would not match it.
    EXPECT_EQ(count(QStringLiteral("受診日 Between #2023/04/15# And #2023/04/16#")), 1);
    auto rs = cn.OpenRecordset(QStringLiteral("Select 受診日, 有効 From 患者 Where 氏名 = 'text'"));
    EXPECT_EQ(rs->Field(0).toDateTime(), QDateTime(QDate(2023, 4, 15), QTime(8, 5)));
    EXPECT_EQ(rs->Field(1).toLongLong(), 0);   // a yes/no left out is No
    // Text that cannot be read as a date fails with 3421, and the check after it shows row 1 kept
    // its old date.
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Update 患者 Set 受診日 = 'not a date' Where ID = 1")); }), 3421);
    EXPECT_EQ(count(QStringLiteral("受診日 = #2023/04/01#")), 1);
}

TEST_F(JetTest, LikeConcatenationAndFunctions) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    // Joins the 氏名 of the matching rows with commas in ID order, so a single string comparison
    // checks both which rows matched and their order.
    auto names = [&](const QString& where) {
        QStringList out;
        auto rs = cn.OpenRecordset(QStringLiteral("Select 氏名 From 患者 Where ") + where + QStringLiteral(" Order By ID"));
        for (; !rs->EOF_(); rs->MoveNext()) out << rs->Field(0).toString();
        return out.join(QLatin1Char(','));
    };
    // * matches any run of characters, and Like ignores case, so 'abc' and 'xABCy' match while 青木
    // does not.
    EXPECT_EQ(names(QStringLiteral("氏名 Like '*abc*'")), QStringLiteral("abc,xABCy"));
    // Double quotes also delimit text, and ? stands for exactly one character, so the five-letter
    // 'xABCy' does not match 'a?c'.
    EXPECT_EQ(names(QStringLiteral("氏名 Like \"a?c\"")), QStringLiteral("abc"));
    // [!a] means a first character other than a, which leaves out only 'abc'.
    EXPECT_EQ(names(QStringLiteral("氏名 Like '[!a]*'")), QStringLiteral("青木,xABCy"));
    EXPECT_EQ(names(QStringLiteral("氏名 = 'ABC'")), QStringLiteral("abc"));   // text compares without case
    // Rows 1 and 3 were inserted with True.
    EXPECT_EQ(names(QStringLiteral("有効 = True")), QStringLiteral("青木,xABCy"));
    // Every expression runs on row 3: 氏名 'xABCy', 点数 Null, 有効 True and 受診日 2023/05/01.
    auto rs = cn.OpenRecordset(QStringLiteral(
        "Select 氏名 & '-' & 点数 As A, Nz(点数, 0) As B, IIf(有効, 'Y', 'N') As C, Format(受診日, 'yyyy/mm/dd') As D, "
        "Left(氏名, 2) As E, Mid(氏名, 2, 3) As F, Len(氏名) As G, 7 / 2 As H, 7 \\ 2 As I, 7 Mod 3 As J, Year(受診日) As K "
        "From 患者 Where ID = 3"));
    EXPECT_EQ(rs->Field(QStringLiteral("A")).toString(), QStringLiteral("xABCy-"));   // Null counts as empty in &
    // Nz turns the Null 点数 into the 0 given as its second argument.
    EXPECT_EQ(rs->Field(QStringLiteral("B")).toLongLong(), 0);
    EXPECT_EQ(rs->Field(QStringLiteral("C")).toString(), QStringLiteral("Y"));
    EXPECT_EQ(rs->Field(QStringLiteral("D")).toString(), QStringLiteral("2023/05/01"));
    EXPECT_EQ(rs->Field(QStringLiteral("E")).toString(), QStringLiteral("xA"));
    EXPECT_EQ(rs->Field(QStringLiteral("F")).toString(), QStringLiteral("ABC"));
    EXPECT_EQ(rs->Field(QStringLiteral("G")).toLongLong(), 5);
    EXPECT_DOUBLE_EQ(rs->Field(QStringLiteral("H")).toDouble(), 3.5);
    EXPECT_EQ(rs->Field(QStringLiteral("I")).toLongLong(), 3);
    EXPECT_EQ(rs->Field(QStringLiteral("J")).toLongLong(), 1);
    EXPECT_EQ(rs->Field(QStringLiteral("K")).toLongLong(), 2023);
    // DistinctRow is accepted, and Top 2 cuts the descending name order after two rows; 青木 sorts
    // above both Latin names, so it comes first.
    auto top = cn.OpenRecordset(QStringLiteral("Select DistinctRow Top 2 氏名 From 患者 Order By 氏名 Desc"));
    EXPECT_EQ(top->RecordCount(), 2);
    EXPECT_EQ(top->Field(0).toString(), QStringLiteral("青木"));
    EXPECT_EQ(top->Field(0).toString(), QStringLiteral("青木"));
}

TEST_F(JetTest, QuotedTextRoundTripsAndStaysData) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    // The text holds a single quote, double quotes, a semicolon, a Drop statement, a -- comment,
    // CR LF and a control character, all of which must survive as data.
    const QString tricky = QStringLiteral("O'Brien \"x\"; Drop Table 患者 -- 改行\r\n\x01end");
    QString literal = tricky;
    // Doubling the single quotes is the only change made to the text; the round trip then checks
    // that everything else comes back unchanged.
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    cn.Execute(QStringLiteral("Insert Into 患者 (氏名) Values ('") + literal + QStringLiteral("')"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select 氏名 From 患者 Where 氏名 = '") + literal + QStringLiteral("'"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(0).toString(), tricky);
    // The table still exists, so the Drop Table inside the literal was stored as text and never
    // run.
    EXPECT_TRUE(cn.TableExists(QStringLiteral("患者")));
}

// Statements that differ only in their values share one prepared statement: each still gets
// its own values, and the literals that carry meaning of their own (TOP n, a position in ORDER
// BY, expressions of the select list) are never taken for another statement's.
TEST_F(JetTest, StatementsOfOneShapeKeepTheirOwnValues) {
    // The comment above this test describes what it checks; the setup here is the three
    // MakePatients rows plus the six rows inserted below.
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    // An invalid QDateTime marks a case whose date was inserted as Null.
    const QDateTime none;
    // values is the text of the Values list in the order 氏名, 受診日, 有効, 点数; valid is the number
    // expected back from the yes/no field, -1 for True and 0 for False.
    struct Case {
        const char* values;   // 氏名, 受診日, 有効, 点数
        const char* name;
        QDateTime date;
        long long valid;
        double points;        // -1 stands for Null
    } cases[] = {
        {"'s1', #2024/1/2#, True, 3", "s1", QDateTime(QDate(2024, 1, 2), QTime(0, 0)), -1, 3},
        {"'s2', #1/3/2024 13:45#, False, 0.25", "s2", QDateTime(QDate(2024, 1, 3), QTime(13, 45)), 0, 0.25},
        {"\"O\"\"Neil\", '2024/1/4 8:05', True, 12.5", "O\"Neil", QDateTime(QDate(2024, 1, 4), QTime(8, 5)), -1, 12.5},
        {"'s4', Null, False, Null", "s4", none, 0, -1},
        {"'s5', #2024-01-05 23:59:59#, -1, -.5", "s5", QDateTime(QDate(2024, 1, 5), QTime(23, 59, 59)), -1, -0.5},
        {"'mark\x03', #2024/1/6#, 0, 123456789012345", "mark\x03", QDateTime(QDate(2024, 1, 6), QTime(0, 0)), 0, 123456789012345.0},
    };
    // All six inserts run before any check, so each row is written by a statement of the same form
    // as the ones before it, only with other values.
    for (const auto& c : cases)
        cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日, 有効, 点数) Values (") + QString::fromUtf8(c.values) + ")");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        QString literal = QString::fromUtf8(c.name);
        // The name goes into a single-quoted literal, so only single quotes are doubled; the
        // double quote in O"Neil needs no escape there.
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        auto rs = cn.OpenRecordset(QStringLiteral("Select 受診日, 有効, 点数 From 患者 Where 氏名 = '") + literal + "'");
        ASSERT_EQ(rs->RecordCount(), 1);
        if (c.date.isValid()) EXPECT_EQ(rs->Field(0).toDateTime(), c.date);
        else EXPECT_TRUE(rs->Field(0).isNull());
        EXPECT_EQ(rs->Field(1).toLongLong(), c.valid);
        // A points value of -1 stands for Null, but -0.5 (case s5) is a real value, so it is left
        // out of that test: s4 expects Null, while s5 expects -0.5.
        if (c.points < 0 && c.points != -0.5) EXPECT_TRUE(rs->Field(2).isNull());
        else EXPECT_DOUBLE_EQ(rs->Field(2).toDouble(), c.points);
    }

    // Returns the row count and the first field of the first row as "count:text", with an empty
    // text when nothing matched. For example, "2:青木" means two rows, with 青木 first.
    auto first = [&](const QString& sql) {
        auto rs = cn.OpenRecordset(sql);
        return QStringLiteral("%1:%2").arg(rs->RecordCount()).arg(rs->EOF_() ? QString() : rs->Field(0).toString());
    };
    // The texts include the six rows above. For example, 点数 In (2, 3) matches abc (2) and s1 (3),
    // giving "2:abc", and Like 's*' matches s1, s2, s4 and s5, giving "1:4". The pairs that differ
    // only in Top n, the Order By position or the joined text check that those literals are not
    // taken from the statement run before.
    struct Query { const char* sql; const char* result; } queries[] = {
        // one text again after another of its shape
        {"Select 氏名 From 患者 Where ID = 1", "1:青木"},
        {"Select 氏名 From 患者 Where ID = 2", "1:abc"},
        {"Select 氏名 From 患者 Where ID = 1", "1:青木"},
        {"Select Top 1 氏名 From 患者 Order By ID", "1:青木"},
        {"Select Top 2 氏名 From 患者 Order By ID", "2:青木"},
        {"Select 氏名, 点数 From 患者 Where ID <= 3 Order By 1", "3:abc"},
        {"Select 氏名, 点数 From 患者 Where ID <= 3 Order By 2", "3:xABCy"},   // Null first
        {"Select 氏名 & '-' As A From 患者 Where ID = 2", "1:abc-"},
        {"Select 氏名 & '+' As A From 患者 Where ID = 2", "1:abc+"},
        {"Select 氏名 From 患者 Where 有効 = False And ID <= 3", "1:abc"},
        {"Select 氏名 From 患者 Where 有効 = True And ID <= 3 Order By ID", "2:青木"},
        {"Select 氏名 From 患者 Where 点数 In (2, 3) Order By ID", "2:abc"},
        {"Select 氏名 From 患者 Where 点数 In (1.5, 12.5) Order By ID", "2:青木"},
        {"Select Count(*) From 患者 Where 氏名 Like 's*'", "1:4"},
        {"Select Count(*) From 患者 Where 氏名 Like '*\"*'", "1:1"},
    };
    for (const auto& q : queries) EXPECT_EQ(first(QString::fromUtf8(q.sql)), QString::fromUtf8(q.result)) << q.sql;

    // A failing statement reports its own text, and its shape goes on working.
    try {
        // A Where with nothing after it fails with 3075, and the message carries the statement's
        // own text, so its tail is found in it.
        cn.Execute(QStringLiteral("Update 患者 Set 氏名 = 'x' Where"));
        ADD_FAILURE() << "no error";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 3075);
        EXPECT_TRUE(e.text().contains(QStringLiteral("'x' Where"))) << e.text().toStdString();
    }
    // An explicit ID that already exists breaks the primary key and fails with 3022. An unused
    // explicit ID such as 100 is accepted even in the counter column, and Execute returns 1 row
    // affected.
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (1, 'dup')")); }), 3022);
    EXPECT_EQ(cn.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (100, 'new')")), 1);
    EXPECT_EQ(first(QStringLiteral("Select 氏名 From 患者 Where ID = 100")), QStringLiteral("1:new"));
}

// Statements are kept for a limited number of shapes: one whose statement was let go is
// prepared again.
// "Insert … Select v1, v2, …" writes one row as a Values list does (dates and yes/no values in
// their stored form); a select with a From, an alias or a sub-select keeps working as before.
TEST_F(JetTest, InsertSelectOfValuesWritesOneRowAsValuesDo) {
    // Here each Case is a select that follows the fixed insert head; a null name marks a statement
    // that must fail, with any error number accepted.
    const QString path = QStringLiteral("c:\\db\\s.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    const char* head = "Insert Into 患者 (氏名, 受診日, 有効, 点数) ";
    // In the i2 case, 5 written into the yes/no column reads back as -1, and text written into the
    // date column reads back as a date. Case 4 copies the 青木 row through a From clause with '+'
    // added to its name.
    struct Case {
        const char* select;
        const char* name;
        QDateTime date;
        long long valid;
        double points;
    } cases[] = {
        {"Select 'i1', #2024/2/1#, True, 1", "i1", QDateTime(QDate(2024, 2, 1), QTime(0, 0)), -1, 1},
        {"Select 'i2', '2024/2/2 9:00', 5, 2.5", "i2", QDateTime(QDate(2024, 2, 2), QTime(9, 0)), -1, 2.5},
        {"Select 'i3' As n, #2024/2/3#, False, 3", "i3", QDateTime(QDate(2024, 2, 3), QTime(0, 0)), 0, 3},
        {"Select 氏名 & '+', 受診日, 有効, 点数 From 患者 Where 氏名 = '青木'", "青木+", QDateTime(QDate(2023, 4, 1), QTime(0, 0)), -1, 1.5},
        {"Select 'i5', #2024/2/5 (x)#, 0, 5", nullptr, {}, 0, 0},
        {"Select '(i6)', #2024/2/6#, 0, (Select Max(点数) From 患者)", "(i6)", QDateTime(QDate(2024, 2, 6), QTime(0, 0)), 0, 3},
        {"Select 'i7', 'no date', 0, 7", nullptr, {}, 0, 0},
    };
    // For the sub-select case, Max(点数) is 3 at that point: it comes from i3, the largest of 1.5,
    // 2, Null, 1, 2.5, 3 and 1.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        const QString sql = QString::fromUtf8(head) + QString::fromUtf8(c.select);
        if (!c.name) {
            EXPECT_NE(ErrorNumber([&] { cn.Execute(sql); }), 0);
            continue;
        }
        EXPECT_EQ(cn.Execute(sql), 1);
        auto rs = cn.OpenRecordset(QStringLiteral("Select 受診日, 有効, 点数 From 患者 Where 氏名 = '") + QString::fromUtf8(c.name) + "'");
        ASSERT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Field(0).toDateTime(), c.date);
        EXPECT_EQ(rs->Field(1).toLongLong(), c.valid);
        EXPECT_DOUBLE_EQ(rs->Field(2).toDouble(), c.points);
    }
    // Of the seven cases, i5 (a date literal with stray text) and i7 (text that is not a date)
    // fail, so five rows join the three from MakePatients.
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select * From 患者"))->RecordCount(), 3 + 5);
}

// Statements that differ only in their literals, run one after another: each gets its own
// values, and literals that belong to the statement's form (Top n, the select list, names)
// keep their own text.
TEST_F(JetTest, StatementsOfOneFormReadTheirOwnLiterals) {
    // The extra row gets ID 4 and shares row 1's date, and it is No, so date and yes/no filters
    // each match two rows. For example, 受診日 = #2023/04/01# gives 青木 and O'Neil.
    const QString path = QStringLiteral("c:\\db\\f.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    cn.Execute(QStringLiteral("Insert Into 患者 (氏名, 受診日, 有効, 点数) Values ('O''Neil', #2023/04/01#, False, 5)"));
    // count is the expected RecordCount, and first is only checked when count is non-zero.
    struct Case {
        const char* sql;
        long count;
        const char* first;   // the first field of the first row, as text
    } cases[] = {
        {"Select 氏名 From 患者 Where 点数 = 1.5", 1, "青木"},
        {"Select 氏名 From 患者 Where 点数 = 2", 1, "abc"},
        {"Select 氏名 From 患者 Where 点数 = 5", 1, "O'Neil"},
        {"Select 氏名 From 患者 Where 氏名 = 'O''Neil'", 1, "O'Neil"},
        {"Select 氏名 From 患者 Where 氏名 = 'abc'", 1, "abc"},
        {"Select 氏名 From 患者 Where 氏名 = \"xABCy\"", 1, "xABCy"},
        {"Select 氏名 From 患者 Where 有効 = True Order By ID", 2, "青木"},
        {"Select 氏名 From 患者 Where 有効 = False Order By ID", 2, "abc"},
        {"Select 氏名 From 患者 Where 受診日 = #2023/04/01# Order By ID", 2, "青木"},
        {"Select 氏名 From 患者 Where 受診日 = #4/30/2023 10:30:00# Order By ID", 1, "abc"},
        {"Select Top 1 氏名 From 患者 Where 有効 = True Order By ID", 1, "青木"},
        {"Select Top 2 氏名 From 患者 Where 有効 = True Order By ID", 2, "青木"},
        {"Select 'x1' As 印, 氏名 From 患者 Where ID = 1", 1, "x1"},
        {"Select 'x2' As 印, 氏名 From 患者 Where ID = 2", 1, "x2"},
        {"Select 氏名 From 患者 Where ID = 3 Or 氏名 = '1'", 1, "xABCy"},
        {"Select 氏名 From 患者 Where ID = 3 Or 氏名 = 1", 1, "xABCy"},
        {"Select 氏名, 点数 From 患者 Where ID In (1, 2) Order By 2 Desc", 2, "abc"},
        {"Select 氏名, 点数 From 患者 Where ID In (1, 4) Order By 1 Desc", 2, "青木"},
    };
    // The second round runs the same texts again, after statements of every form have already been
    // prepared, and each text must still read its own literals.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sql);
            auto rs = cn.OpenRecordset(QString::fromUtf8(c.sql));
            EXPECT_EQ(rs->RecordCount(), c.count);
            if (c.count) {
                EXPECT_EQ(rs->Field(0).toString(), QString::fromUtf8(c.first));
            }
        }
    }
}

TEST_F(JetTest, ManyShapesStayCorrectBeyondTheKeptStatements) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    auto count = [&](int shape, int below) {
        // The alias N%1 makes each shape number a different statement text, while below sets the
        // ID limit. For example, count(7, 3) counts IDs 1 and 2 and returns 2.
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N%1 From 患者 Where ID < %2").arg(shape).arg(below));
        return rs->Field(0).toLongLong();
    };
    // Six hundred different texts run one after another. Each must give its own answer, as must
    // the first and last ones run again with other limits: ID < 4 gives 3, and ID < 2 gives 1.
    for (int n = 0; n < 600; ++n) ASSERT_EQ(count(n, 3), 2) << n;
    EXPECT_EQ(count(0, 4), 3);
    EXPECT_EQ(count(599, 2), 1);
    // the same texts again, newest first: the early ones find their statements gone (prepared
    // anew), and each text reads its own values, not those of the one run before it
    for (int n = 599; n >= 0; --n) {
        ASSERT_EQ(count(n, 3), 2) << n;
        ASSERT_EQ(count(n, 2), 1) << n;
    }
    // after a definition every statement is prepared anew, on the new table
    cn.Execute(QStringLiteral("CREATE INDEX 氏名順 ON 患者 (氏名)"));
    EXPECT_EQ(count(5, 3), 2);
    // Row 1 is deleted, so ID < 3 now counts only ID 2.
    cn.Execute(QStringLiteral("Delete From 患者 Where ID = 1"));
    EXPECT_EQ(count(5, 3), 1);
    // A Select * kept under one text must follow the table's columns: five before the table is
    // dropped, two after it is made again.
    const QString keyed = QStringLiteral("Select * From 患者 Where ID = 2");
    EXPECT_EQ(cn.OpenRecordset(keyed)->FieldCount(), 5);
    cn.Execute(QStringLiteral("DROP TABLE 患者"));
    cn.Execute(QStringLiteral("CREATE TABLE 患者 (ID LONG PRIMARY KEY, 氏名 TEXT(50))"));
    cn.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (2, '新')"));
    // The rebuilt table holds only ID 2, so ID < 3 counts 1 row.
    EXPECT_EQ(count(5, 3), 1);
    auto rs = cn.OpenRecordset(keyed);
    EXPECT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Field(1).toString(), QStringLiteral("新"));
}

TEST_F(JetTest, FieldsAreFoundByNameWithoutRegardToCase) {
    const QString path = QStringLiteral("c:\\db\\n.mdb");
    CreateDatabase(path);
    Connection cn;
    cn.OpenPath(path);
    // A's columns take indexes 0 to 5 in the joined recordset, and B.x and nAme2 follow as 6 and
    // 7; both tables have a column named x.
    cn.Execute(QStringLiteral("CREATE TABLE A (ID LONG PRIMARY KEY, Name TEXT(10), [ＡＢＣ] TEXT(10), [Ωmega] LONG, 患者名 TEXT(10), x LONG)"));
    cn.Execute(QStringLiteral("CREATE TABLE B (ID LONG PRIMARY KEY, x LONG, nAme2 TEXT(10))"));
    cn.Execute(QStringLiteral("Insert Into A (ID, Name, [ＡＢＣ], [Ωmega], 患者名, x) Values (1, 'n', 'f', 7, '青木', 10)"));
    cn.Execute(QStringLiteral("Insert Into B (ID, x, nAme2) Values (1, 20, 'm')"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select A.*, B.x, B.nAme2 From A Inner Join B On A.ID = B.ID"));
    // index is the position FieldIndex must return, and -1 means no field. Full-width and Greek
    // letters match without regard to case, and a table prefix in any case picks that table's x,
    // while a bare x gives A's, at 5. Neither a prefix of a name ("患者") nor a longer name
    // ("names") matches, and neither does an empty name.
    struct Case {
        const char* name;
        int index;   // -1: no such field
    } cases[] = {
        {"ID", 0}, {"id", 0}, {"name", 1}, {"NAME", 1}, {"Name2", 7}, {"ａｂｃ", 2}, {"ＡＢＣ", 2}, {"ωMEGA", 3}, {"ΩMEGA", 3},
        {"患者名", 4}, {"a.x", 5}, {"B.X", 6}, {"x", 5}, {"names", -1}, {"", -1}, {"患者", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rs->FieldIndex(QString::fromUtf8(c.name)), c.index);
    }
    // The table prefix picks B's x (20) rather than A's (10).
    EXPECT_EQ(rs->Field(QStringLiteral("b.x")).toLongLong(), 20);
    EXPECT_EQ(rs->Field(QStringLiteral("ωmega")).toLongLong(), 7);
}

TEST_F(JetTest, UpdatableRecordsetWritesBackAndRereads) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    {
        // A bare table name with a keyset cursor and optimistic locking opens the whole table for
        // writing.
        auto rs = cn.OpenRecordset(QStringLiteral("患者"), adOpenKeyset, adLockOptimistic);
        rs->AddNew();
        rs->SetField(QStringLiteral("氏名"), Value(QStringLiteral("新規")));
        // The date is given as text and stored as a date, as the reread below shows.
        rs->SetField(QStringLiteral("受診日"), Value(QStringLiteral("2024/1/2")));
        rs->Update();
        EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 4);   // the counter, reread
        EXPECT_EQ(rs->Field(QStringLiteral("受診日")).toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
        EXPECT_EQ(rs->RecordCount(), 4);
        // The first row (ID 1) gets 点数 9.25; the next one, ID 2, is deleted.
        rs->MoveFirst();
        rs->Edit();
        rs->SetField(QStringLiteral("点数"), Value(9.25));
        rs->Update();
        rs->MoveNext();
        rs->Delete();
        // The deleted row stays current but cannot be read (3167) until the cursor moves, and
        // MoveNext then lands on ID 3.
        EXPECT_EQ(ErrorNumber([&] { rs->Field(0); }), 3167);
        rs->MoveNext();
        EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 3);
    }
    auto rs = cn.OpenRecordset(QStringLiteral("Select ID, 点数 From 患者 Order By ID"));
    QStringList ids;
    for (; !rs->EOF_(); rs->MoveNext()) ids << rs->Field(0).toString();
    // IDs 2 was deleted and 4 was added, so the rows read 1, 3 and 4.
    EXPECT_EQ(ids.join(QLatin1Char(',')), QStringLiteral("1,3,4"));
    rs->MoveFirst();
    EXPECT_DOUBLE_EQ(rs->Field(1).toDouble(), 9.25);
    // A recordset opened with the default cursor and lock is read-only, so writing to it fails
    // with 3251.
    EXPECT_EQ(ErrorNumber([&] { rs->SetField(1, Value(1)); }), 3251);   // read-only
    // Even when asked for a keyset cursor, an aggregate query gives no row to add to, so AddNew
    // fails with 3251.
    auto join = cn.OpenRecordset(QStringLiteral("Select Count(*) From 患者"), adOpenKeyset, adLockOptimistic);
    EXPECT_EQ(ErrorNumber([&] { join->AddNew(); }), 3251);
}

TEST_F(JetTest, RollbackLeavesTheFileAsItWas) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection cn;
    cn.OpenPath(path);
    cn.RollbackTrans();   // harmless without a transaction
    // A commit with no transaction open fails with 3034, unlike the rollback above.
    EXPECT_EQ(ErrorNumber([&] { cn.CommitTrans(); }), 3034);
    cn.BeginTrans();
    // Delete * removes IDs 2 and 3 and returns 2; the update below then renames the one row left.
    EXPECT_EQ(cn.Execute(QStringLiteral("Delete * From 患者 Where ID > 1")), 2);
    cn.Execute(QStringLiteral("Update 患者 Set 氏名 = 'changed'"));
    cn.RollbackTrans();
    EXPECT_FALSE(cn.InTransaction());
    // Closing and reading through a new connection checks the file itself, not only what this one
    // connection sees.
    cn.Close();
    Connection other;
    other.OpenPath(path);
    auto rs = other.OpenRecordset(QStringLiteral("Select 氏名 From 患者 Order By ID"));
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("青木"));
    // a commit keeps the work
    other.BeginTrans();
    // One of the three restored rows is deleted and committed, leaving 2.
    other.Execute(QStringLiteral("Delete From 患者 Where ID = 3"));
    other.CommitTrans();
    EXPECT_EQ(other.OpenRecordset(QStringLiteral("Select * From 患者"))->RecordCount(), 2);
}

TEST_F(JetTest, InsertSelectWithTheTablesColumnList) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    CreateDatabase(path);
    Connection cn;
    cn.OpenPath(path);
    // Each column is given as a name, a type and, for text, a size; the Memo and YesNo columns
    // carry no size.
    cn.CreateTable(QStringLiteral("T_他社連携メンテナンス"),
                   {{QStringLiteral("機器No"), ColType::Long}, {QStringLiteral("名称"), ColType::Text, 50},
                    {QStringLiteral("有効"), ColType::YesNo}, {QStringLiteral("フォルダ名"), ColType::Text, 255},
                    {QStringLiteral("備考"), ColType::Memo}});
    // Columns returns the columns in the order they were declared, with the size and type each was
    // created with.
    const auto cols = cn.Columns(QStringLiteral("T_他社連携メンテナンス"));
    QStringList names;
    for (const auto& c : cols) names << c.name;
    EXPECT_EQ(names.join(QStringLiteral(", ")), QStringLiteral("機器No, 名称, 有効, フォルダ名, 備考"));
    EXPECT_EQ(cols[1].size, 50);
    EXPECT_EQ(cols[2].type, ColType::YesNo);
    // The column list is built from Columns, and a select of constants fills it: -1 in the yes/no
    // column reads back as true, and the backslashes in the single-quoted path are kept as they
    // are.
    cn.Execute(QStringLiteral("Insert Into T_他社連携メンテナンス (") + names.join(QStringLiteral(", ")) +
               QStringLiteral(") Select 1,'vek連携',-1,'C:\\vek\\Toravel\\ダイナミクス他社連携',''"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス"));
    EXPECT_EQ(rs->Field(QStringLiteral("フォルダ名")).toString(), QStringLiteral("C:\\vek\\Toravel\\ダイナミクス他社連携"));
    EXPECT_EQ(rs->Field(QStringLiteral("有効")), Value(true));
    // The empty string written to the memo column stays an empty string and does not become Null.
    EXPECT_EQ(rs->Field(QStringLiteral("備考")).toString(), QString());
    EXPECT_FALSE(rs->Field(QStringLiteral("備考")).isNull());
}

TEST_F(JetTest, LinkedTableIsReadAndWrittenThrough) {
    const QString server = QStringLiteral("c:\\db\\server.mdb");
    const QString letters = QStringLiteral("c:\\db\\letters.mdb");
    MakePatients(server);
    CreateDatabase(letters);
    {
        Connection cn;
        cn.OpenPath(letters);
        // CreateLink takes the local name, the connect string and the source table's name. The
        // same source is linked twice, under its own name and as 別名.
        cn.CreateLink(QStringLiteral("患者"), QStringLiteral("MS Access;DATABASE=") + server + ";", QStringLiteral("患者"));
        cn.CreateLink(QStringLiteral("別名"), QStringLiteral("MS Access;DATABASE=") + server + ";", QStringLiteral("患者"));
        EXPECT_EQ(ErrorNumber([&] {
                      // A source table that does not exist gives 3011; a local name already in use
                      // gives 3012.
                      cn.CreateLink(QStringLiteral("x"), QStringLiteral("MS Access;DATABASE=") + server + ";", QStringLiteral("無い"));
                  }), 3011);
        EXPECT_EQ(ErrorNumber([&] {
                      cn.CreateLink(QStringLiteral("患者"), QStringLiteral("MS Access;DATABASE=") + server + ";", QStringLiteral("患者"));
                  }), 3012);
    }
    Connection cn;
    cn.OpenPath(letters);
    const auto tables = cn.Tables();
    // Only the two links exist in letters.mdb; the first one listed is marked as a link.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_TRUE(tables[0].isLink);
    EXPECT_EQ(cn.Columns(QStringLiteral("別名")).size(), 5u);
    // Both links reach the same server table, so a row inserted through 別名 is updated through 患者
    // and found by joining the two.
    cn.Execute(QStringLiteral("Insert Into 別名 (氏名, 受診日) Values ('via link', #2024/02/03#)"));
    cn.Execute(QStringLiteral("Update 患者 Set 点数 = 5 Where 氏名 = 'via link'"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select a.氏名, 患者.点数 From 患者 Inner Join 別名 As a On 患者.ID = a.ID Where a.氏名 = 'via link'"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(rs->Field(QStringLiteral("点数")).toDouble(), 5);
    {
        // An updatable recordset through a link writes its Update to the server file, which the
        // direct check below confirms.
        auto up = cn.OpenRecordset(QStringLiteral("Select * From 患者 Where ID = 1"), adOpenKeyset, adLockOptimistic);
        up->SetField(QStringLiteral("氏名"), Value(QStringLiteral("renamed")));
        up->Update();
    }
    cn.Execute(QStringLiteral("Insert Into 別名 (氏名) Values ('gone')"));
    EXPECT_EQ(cn.Execute(QStringLiteral("Delete * From 別名 Where 氏名 = 'gone'")), 1);
    // Left(Name, 2) equals '別名' only for that link, so exactly one entry is listed, with Type 6.
    auto sys = cn.OpenRecordset(QStringLiteral("Select Name, Type From MSysObjects Where (Left(Name, 2) = '別名') Order By Name"));
    ASSERT_EQ(sys->RecordCount(), 1);
    EXPECT_EQ(sys->Field(QStringLiteral("Type")).toLongLong(), 6);
    cn.Close();
    // the server file itself has the rows
    Connection direct;
    direct.OpenPath(server);
    auto check = direct.OpenRecordset(QStringLiteral("Select 氏名, 点数 From 患者 Order By ID"));
    // Ordered by ID, the first row is the renamed ID 1, and the last is 'via link'; the later
    // 'gone' row was deleted through the link.
    EXPECT_EQ(check->Field(0).toString(), QStringLiteral("renamed"));
    check->MoveLast();
    EXPECT_EQ(check->Field(0).toString(), QStringLiteral("via link"));
    direct.Close();
    // a moved source: the database opens, the link fails when used and when refreshed
    ASSERT_TRUE(plat::MoveFile(server, QStringLiteral("c:\\db\\moved.mdb")));
    Connection again;
    again.OpenPath(letters);
    EXPECT_EQ(ErrorNumber([&] { again.OpenRecordset(QStringLiteral("Select * From 患者")); }), 3024);
    EXPECT_EQ(ErrorNumber([&] { again.RefreshLink(QStringLiteral("患者")); }), 3024);
    again.DropTable(QStringLiteral("患者"));
    EXPECT_FALSE(again.TableExists(QStringLiteral("患者")));
}

TEST_F(JetTest, LinkToAPasswordDatabaseKeepsNoPassword) {
    const QString images = QStringLiteral("c:\\db\\images.mdb");
    const QString opts = QStringLiteral("c:\\db\\opts.mdb");
    MakePatients(images, QStringLiteral("pw1"));
    CreateDatabase(opts);
    Connection cn;
    cn.OpenPath(opts);
    const QString base = QStringLiteral("MS Access;DATABASE=") + images + ";";
    // Without PWD the source cannot be opened, so the link is refused with 3031 and no table is
    // made.
    EXPECT_EQ(ErrorNumber([&] { cn.CreateLink(QStringLiteral("患者"), base, QStringLiteral("患者")); }), 3031);
    cn.CreateLink(QStringLiteral("患者"), base + QStringLiteral("PWD=pw1;"), QStringLiteral("患者"));
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select * From 患者"))->RecordCount(), 3);
    // The stored connect string holds no password, and after Close neither does the file's raw
    // content; reopening still reads the three rows through the link.
    EXPECT_FALSE(cn.Tables()[0].connect.contains(QStringLiteral("pw1")));
    cn.Close();
    EXPECT_FALSE(ReadLocal(opts).contains("pw1"));
    Connection again;
    again.OpenPath(opts);
    EXPECT_EQ(again.OpenRecordset(QStringLiteral("Select * From 患者"))->RecordCount(), 3);
}

TEST_F(JetTest, UpdateWithJoinWritesTheTableTheSetNames) {
    const QString path = QStringLiteral("c:\\db\\u.mdb");
    CreateDatabase(path);
    Connection cn;
    cn.OpenPath(path);
    // The name starts with an underscore and holds ■, so it is bracketed here; the Update below
    // names it bare at its start.
    cn.Execute(QStringLiteral("Create Table [_■環境設定] (ESeqNo Long, EValue Text(255))"));
    cn.Execute(QStringLiteral("Create Table 環境設定マスタ (ESeqNo Long, EValue Text(255))"));
    for (int i : {100, 150, 200}) {
        cn.Execute(QStringLiteral("Insert Into [_■環境設定] Values (%1, 'old%1')").arg(i));
        cn.Execute(QStringLiteral("Insert Into 環境設定マスタ Values (%1, 'new%1')").arg(i));
    }
    // The Set names the master table, so only its rows change, and the Where leaves out 150. That
    // makes 2 rows changed, and the master reads old100, new150, old200.
    EXPECT_EQ(cn.Execute(QStringLiteral("Update _■環境設定 Inner Join 環境設定マスタ On [_■環境設定].ESeqNo = 環境設定マスタ.ESeqNo Set "
                                        "環境設定マスタ.EValue = [_■環境設定].[EValue] Where ([_■環境設定].ESeqNo <> 150)")),
              2);
    auto rs = cn.OpenRecordset(QStringLiteral("Select EValue From 環境設定マスタ Order By ESeqNo"));
    QStringList v;
    for (; !rs->EOF_(); rs->MoveNext()) v << rs->Field(0).toString();
    EXPECT_EQ(v.join(QLatin1Char(',')), QStringLiteral("old100,new150,old200"));
    // Each ESeqNo is numeric, so it is divided by 10 with integer division: 100, 150 and 200
    // become 10, 15 and 20. The 15 must then exist once.
    cn.Execute(QStringLiteral("Insert Into 環境設定マスタ ( ESeqNo, EValue ) Select IIF(IsNumeric([ESeqNo]), CInt([ESeqNo]) \\ 10, 99), EValue From _■環境設定 Order By ESeqNo"));
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select * From 環境設定マスタ Where ESeqNo = 15"))->RecordCount(), 1);
}

TEST_F(JetTest, ImportBetweenDatabasesAndCsvExportInCp932) {
    const QString a = QStringLiteral("c:\\db\\a.mdb");
    const QString b = QStringLiteral("c:\\db\\b.mdb");
    MakePatients(a);
    CreateDatabase(b);
    // TransferTable copies the table's columns and rows from a into b under the new name. Copying
    // onto a name that already exists gives 3010; a source table that does not exist gives 3011.
    TransferTable(a, QStringLiteral("患者"), b, QStringLiteral("患者コピー"));
    EXPECT_EQ(ErrorNumber([&] { TransferTable(a, QStringLiteral("患者"), b, QStringLiteral("患者コピー")); }), 3010);
    EXPECT_EQ(ErrorNumber([&] { TransferTable(a, QStringLiteral("無い"), b, QStringLiteral("x")); }), 3011);
    {
        Connection cn;
        cn.OpenPath(b);
        const auto cols = cn.Columns(QStringLiteral("患者コピー"));
        ASSERT_EQ(cols.size(), 5u);
        // The copy keeps the counter type and the text size of 50.
        EXPECT_EQ(cols[0].type, ColType::Counter);
        EXPECT_EQ(cols[1].size, 50);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From 患者コピー Order By ID"));
        EXPECT_EQ(rs->RecordCount(), 3);
        EXPECT_EQ(rs->Field(QStringLiteral("受診日")).toDateTime(), QDateTime(QDate(2023, 4, 1), QTime(0, 0)));
        // This name holds a comma and double quotes, so the export below must quote it and double
        // its quotes. The new row gets ID 4 and a Null date.
        cn.Execute(QStringLiteral("Insert Into 患者コピー (氏名) Values ('次, \"引用\"')"));
        cn.CreateQuery(QStringLiteral("一覧"), QStringLiteral("Select ID, 氏名, 受診日 From 患者コピー Where ID >= 3 Order By ID"));
        // a stored query opens even when asked for an updatable recordset, and is read-only
        auto q = cn.OpenRecordset(QStringLiteral("一覧"), adOpenKeyset, adLockOptimistic);
        EXPECT_EQ(q->RecordCount(), 2);
        EXPECT_EQ(ErrorNumber([&] { q->AddNew(); }), 3251);
    }
    // Exporting the stored query writes its rows to the file. The header names are quoted, as is
    // the text, with its quotes doubled; numbers are bare; a date is written as yyyy/mm/dd
    // h:nn:ss, and a Null date as nothing. Every line, the last included, ends in CR LF.
    ExportDelimited(b, QStringLiteral("一覧"), QStringLiteral("c:\\db\\out.csv"));
    const QString csv = plat::cp932::Decode(ReadLocal(QStringLiteral("c:\\db\\out.csv")));
    EXPECT_EQ(csv, QStringLiteral("\"ID\",\"氏名\",\"受診日\"\r\n3,\"xABCy\",2023/05/01 0:00:00\r\n4,\"次, \"\"引用\"\"\",\r\n"));
    // The raw bytes equal the CP932 encoding of the decoded text, so the file is written in CP932.
    EXPECT_EQ(ReadLocal(QStringLiteral("c:\\db\\out.csv")), plat::cp932::Encode(csv));
    DeleteTable(b, QStringLiteral("患者コピー"));
    // Once the table is deleted, deleting it again fails with 3011.
    EXPECT_EQ(ErrorNumber([&] { DeleteTable(b, QStringLiteral("患者コピー")); }), 3011);
}

TEST_F(JetTest, JoinShapesOfTheLetterProgramThroughLinks) {
    const QString server = QStringLiteral("c:\\db\\server.mdb");
    const QString letters = QStringLiteral("c:\\db\\letters.mdb");
    CreateDatabase(server);
    CreateDatabase(letters);
    {
        Connection s;
        s.OpenPath(server);
        s.Execute(QStringLiteral("Create Table 紹介状 (紹介番号 Long, カルテ番号 Long, 日付 DateTime)"));
        s.Execute(QStringLiteral("Create Table 紹介状追加 (紹介番号 Long, ill0 Text(50))"));
        s.Execute(QStringLiteral("Insert Into 紹介状 Values (1, 120, #2020/01/05#)"));
        s.Execute(QStringLiteral("Insert Into 紹介状 Values (2, 110, #2019/03/01#)"));
        s.Execute(QStringLiteral("Insert Into 紹介状追加 Values (1, '高血圧')"));
        s.Execute(QStringLiteral("Create Table 年号リスト (年号コード Short, 記号 Text(2))"));
        s.Execute(QStringLiteral("Create Table 患者病名明細 (カルテ番号 Long, 順番 Short, 病名 Text(50), 開始1 Short, 開始2 Short, "
                                 "終了1 Short, 終了2 Short, 転帰コード Short)"));
        s.Execute(QStringLiteral("Insert Into 年号リスト Values (4, 'H')"));
        s.Execute(QStringLiteral("Insert Into 年号リスト Values (5, 'R')"));
        s.Execute(QStringLiteral("Insert Into 患者病名明細 Values (120, 1, '糖尿病', 4, 30, Null, Null, 1)"));
        s.Execute(QStringLiteral("Create Table 受診 (受診コード Long, 受診日 DateTime)"));
        s.Execute(QStringLiteral("Create Table 受診投薬 (受診コード Long, 薬コード Long)"));
        s.Execute(QStringLiteral("Insert Into 受診 Values (1, #2024/01/31 09:00:00#)"));
        s.Execute(QStringLiteral("Insert Into 受診 Values (2, #2024/02/01#)"));
        for (const char* v : {"(1, 10)", "(1, 20)", "(2, 10)", "(2, 30)"})
            s.Execute(QStringLiteral("Insert Into 受診投薬 Values ") + QLatin1String(v));
    }
    Connection cn;
    cn.OpenPath(letters);
    // Each server table is linked under its own name, so the statements below use the server's
    // names through links.
    for (const char* t : {"紹介状", "紹介状追加", "年号リスト", "患者病名明細", "受診", "受診投薬"})
        cn.CreateLink(QString::fromUtf8(t), QStringLiteral("MS Access;DATABASE=") + server + ";", QString::fromUtf8(t));
    // both tables' 紹介番号 are told apart by their tables' names
    auto rs = cn.OpenRecordset(QStringLiteral("Select 紹介状.*, 紹介状追加.* From 紹介状 Left Join 紹介状追加 On 紹介状.紹介番号 = "
                                              "紹介状追加.紹介番号 Order By 紹介状.カルテ番号, 日付, 紹介状.紹介番号"));
    // 紹介状 has three columns, so 紹介状追加's 紹介番号 comes at index 3. The two columns sharing that name
    // are told apart by a table prefix.
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->FieldName(0), QStringLiteral("紹介状.紹介番号"));
    EXPECT_EQ(rs->FieldName(3), QStringLiteral("紹介状追加.紹介番号"));
    // Ordered by カルテ番号, row 110 (紹介番号 2) comes first. It has no match in 紹介状追加, so the left join
    // gives Null there and in ill0, which is unique enough to be found by its bare name.
    EXPECT_EQ(rs->Field(QStringLiteral("紹介状.紹介番号")).toLongLong(), 2);
    EXPECT_TRUE(rs->Field(QStringLiteral("紹介状追加.紹介番号")).isNull());
    EXPECT_TRUE(rs->Field(QStringLiteral("ill0")).isNull());
    // the same table joined twice under an alias; a Null part of & counts as empty
    auto dx = cn.OpenRecordset(QStringLiteral(
        "Select '' As c0, 患者病名明細.カルテ番号, 病名, 年号リスト.記号 & 開始2 As 開始日, 年号リスト_1.記号 & 終了2 As 終了日 "
        "From (患者病名明細 Left Join 年号リスト On 患者病名明細.開始1 = 年号リスト.年号コード) "
        "Left Join 年号リスト As 年号リスト_1 On 患者病名明細.終了1 = 年号リスト_1.年号コード "
        "Where (患者病名明細.カルテ番号 = 120) And (転帰コード = 1 Or 転帰コード >= 10) Order By 順番"));
    ASSERT_EQ(dx->RecordCount(), 1);
    // 開始1 is 4, which joins to 'H', and 'H' & 30 gives H30. 終了1 is Null, so the second join finds
    // nothing, and with both parts of & Null the result is Null.
    EXPECT_EQ(dx->Field(QStringLiteral("開始日")).toString(), QStringLiteral("H30"));
    EXPECT_TRUE(dx->Field(QStringLiteral("終了日")).isNull());
    // The constant '' stays an empty string, not Null.
    EXPECT_EQ(dx->Field(QStringLiteral("c0")).toString(), QString());
    // a count over a join, a date range and a list of codes
    auto n = cn.OpenRecordset(QStringLiteral(
        "Select Count(受診投薬.受診コード) As 処方せん枚数 From 受診投薬 Inner Join 受診 On 受診投薬.受診コード = 受診.受診コード "
        "Where (受診.受診日 Between #2024/01/31# And #2024/02/01#) And (受診投薬.薬コード In (10, 30))"));
    // the 09:00 visit of 1/31 lies inside (after the start's midnight): codes 10 of visit 1, 10 and 30 of visit 2
    EXPECT_EQ(n->Field(QStringLiteral("処方せん枚数")).toLongLong(), 3);
    // Grouping collapses the four rows into the distinct codes 10, 20 and 30.
    auto g = cn.OpenRecordset(QStringLiteral("Select 薬コード From 受診投薬 Group By 薬コード Order By 薬コード"));
    EXPECT_EQ(g->RecordCount(), 3);
}

TEST_F(JetTest, LockFileFollowsTheOpensOfThisProcess) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    const QString ldb = QStringLiteral("c:\\db\\p.ldb");
    EXPECT_FALSE(IsInUse(path));
    {
        Connection one, two;
        // Opening creates p.ldb beside p.mdb. After the first connection closes, the second one
        // still holds the database, so it is still in use.
        one.OpenPath(path);
        EXPECT_TRUE(plat::FileExists(ldb));
        EXPECT_TRUE(IsInUse(path));
        two.OpenPath(path);
        one.Close();
        EXPECT_TRUE(IsInUse(path));
    }
    // Both connections are destroyed at the end of the block, and the lock file goes with the last
    // of them.
    EXPECT_FALSE(plat::FileExists(ldb));
    EXPECT_FALSE(IsInUse(path));
    // entries left by computers that went down (their slots held by no one) do not count, and
    // the last one to close the database takes them away with the file
    QFile f(plat::ToLocal(ldb));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two entries are written with no process holding their slots: the first padded with zeros to
    // 64 bytes, the second right after it.
    f.write(QByteArray("OTHERPC\t4242\n").leftJustified(64, '\0') + QByteArray("OTHERPC2  Admin"));
    f.close();
    EXPECT_FALSE(IsInUse(path));
    EXPECT_TRUE(InUseBy(path).isEmpty());
    {
        Connection one;
        one.OpenPath(path);
        EXPECT_TRUE(IsInUse(path));
        // Only this process's open is counted, so InUseBy names this machine's host alone and not
        // the entries written above.
        EXPECT_EQ(InUseBy(path), QStringList{QSysInfo::machineHostName()});
    }
    EXPECT_FALSE(plat::FileExists(ldb));
    // and a failed open leaves no lock of ours behind
    CreateDatabase(QStringLiteral("c:\\db\\s.mdb"), QStringLiteral("pw"));
    Connection bad;
    // A wrong password fails with 3031 and leaves no lock of this process behind.
    EXPECT_EQ(ErrorNumber([&] { bad.OpenPath(QStringLiteral("c:\\db\\s.mdb"), QStringLiteral("no")); }), 3031);
    EXPECT_FALSE(IsInUse(QStringLiteral("c:\\db\\s.mdb")));
}

TEST_F(JetTest, AWriterWaitsBrieflyForAnotherThenFails) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path);
    Connection a, b;
    a.OpenPath(path);
    b.OpenPath(path);
    a.BeginTrans();
    // Connection a holds its update inside an open transaction. B's update of the same rows must
    // give up with 3260 after a short wait, within ten seconds.
    a.Execute(QStringLiteral("Update 患者 Set 点数 = 1"));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ErrorNumber([&] { b.Execute(QStringLiteral("Update 患者 Set 点数 = 2")); }), 3260);
    EXPECT_LT(t.elapsed(), 10000);
    a.CommitTrans();
    // Once a commits, b's same update goes through and changes all 3 rows.
    EXPECT_EQ(b.Execute(QStringLiteral("Update 患者 Set 点数 = 2")), 3);
}

TEST_F(JetTest, CompactCopiesEverythingIntoANewFile) {
    const QString path = QStringLiteral("c:\\db\\p.mdb");
    MakePatients(path, QStringLiteral("pw"));
    // CompactDatabase writes the copy to a new file with the same password. A target that already
    // exists fails with 3204, and opening the copy without the password fails with 3031.
    CompactDatabase(path, QStringLiteral("c:\\db\\c.mdb"), QStringLiteral("pw"));
    EXPECT_EQ(ErrorNumber([&] { CompactDatabase(path, QStringLiteral("c:\\db\\c.mdb"), QStringLiteral("pw")); }), 3204);
    Connection cn;
    EXPECT_EQ(ErrorNumber([&] { cn.OpenPath(QStringLiteral("c:\\db\\c.mdb")); }), 3031);
    cn.OpenPath(QStringLiteral("c:\\db\\c.mdb"), QStringLiteral("pw"));
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("患者"))->RecordCount(), 3);
    // the normalising of dates still works in the copy
    cn.Execute(QStringLiteral("Insert Into 患者 (受診日) Values ('2020/1/2')"));
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select * From 患者 Where 受診日 = #2020/01/02#"))->RecordCount(), 1);
}

TEST_F(JetTest, AccessDdlTypesAreKept) {
    const QString path = QStringLiteral("c:\\db\\d.mdb");
    CreateDatabase(path);
    Connection cn;
    cn.OpenPath(path);
    cn.Execute(QStringLiteral("CREATE TABLE [宛先データ] (DestNo LONG NOT NULL, DestData1 TEXT(50), Memo1 MEMO, Flag YESNO, "
                              "Small SHORT, B BYTE, I INTEGER, Amount CURRENCY, D DOUBLE, S SINGLE, T DATETIME, "
                              "CONSTRAINT pk PRIMARY KEY (DestNo))"));
    const auto cols = cn.Columns(QStringLiteral("宛先データ"));
    // The expected types follow the column order: SHORT is kept as Integer and INTEGER as Long, so
    // each DDL word is checked against the type that Columns reports.
    const ColType expect[] = {ColType::Long, ColType::Text, ColType::Memo, ColType::YesNo, ColType::Integer, ColType::Byte,
                              ColType::Long, ColType::Currency, ColType::Double, ColType::Single, ColType::DateTime};
    ASSERT_EQ(cols.size(), std::size(expect));
    for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].type, expect[i]) << i;
    // NOT NULL makes DestNo required, and the named PRIMARY KEY constraint marks it as the key.
    EXPECT_TRUE(cols[0].required);
    EXPECT_TRUE(cols[0].primaryKey);
    // memo keeps leading zeros (text affinity), a text column too
    cn.Execute(QStringLiteral("Insert Into 宛先データ (DestNo, DestData1, Memo1) Values (1, '0012', '0034')"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select * From 宛先データ"));
    EXPECT_EQ(rs->Field(QStringLiteral("DestData1")).toString(), QStringLiteral("0012"));
    EXPECT_EQ(rs->Field(QStringLiteral("Memo1")).toString(), QStringLiteral("0034"));
    // A repeated key gives 3022, and leaving out the required DestNo gives 3314.
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 宛先データ (DestNo) Values (1)")); }), 3022);
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 宛先データ (DestData1) Values ('x')")); }), 3314);
    // Dropping a table that does not exist gives 3376. After the real drop, no tables are left.
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Drop Table 無い")); }), 3376);
    cn.Execute(QStringLiteral("Drop Table 宛先データ"));
    EXPECT_TRUE(cn.Tables().empty());
}

} // namespace
