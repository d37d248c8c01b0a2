// Access behaviours the programs rely on beyond plain statements: the Japanese text order,
// DAO Execute passing over refused rows, TOP with ties, DISTINCTROW, Select … Into, Delete
// with a join, parameters, FindFirst/NoMatch, and statements that must end in an error (never a
// crash or a hang).
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/jet/JetInternal.h"
#include "support/ErrorNumber.h"
#include "support/JetDbTest.h"
#include "support/TestEnv.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

QStringList Column(Connection& cn, const QString& sql, int field = 0) {
    QStringList out;
    auto rs = cn.OpenRecordset(sql);
    for (; !rs->EOF_(); rs->MoveNext()) out << rs->Field(field).toString();
    return out;
}

class JetAccessTest : public JetDbTest {
protected:
    JetAccessTest() : JetDbTest(QStringLiteral("c:\\db\\a.mdb")) {}
};

// The order written down by hand: kana without regard to kana type or width, voiced after
// plain, Latin letters without case before kana, kanji in JIS order (by reading) after kana.
TEST_F(JetAccessTest, JapaneseTextSortsAndComparesAsAccessDoes) {
    cn_.Execute(QStringLiteral("Create Table 紹介先 (ID Counter Primary Key, 名前 Text(50))"));
    const QStringList names = {QStringLiteral("いずみ病院"), QStringLiteral("アイ内科"), QStringLiteral("あおば眼科"),
                               QStringLiteral("ｶﾞｰﾃﾞﾝ医院"), QStringLiteral("かもめ医院"), QStringLiteral("検査センター"),
                               QStringLiteral("環境クリニック"), QStringLiteral("beta"), QStringLiteral("Alpha"),
                               QStringLiteral("ｷﾀ診療所"), QStringLiteral("カモメ歯科")};
    for (const QString& n : names)
        cn_.Execute(QStringLiteral("Insert Into 紹介先 (名前) Values (?)"), {{QString(), Value(n)}});
    // (ー stands for the vowel before it: ガーデン reads がぁでん and comes before かもめ)
    const QStringList expected = {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("アイ内科"),
                                  QStringLiteral("あおば眼科"), QStringLiteral("いずみ病院"), QStringLiteral("ｶﾞｰﾃﾞﾝ医院"),
                                  QStringLiteral("かもめ医院"), QStringLiteral("カモメ歯科"), QStringLiteral("ｷﾀ診療所"),
                                  QStringLiteral("環境クリニック"), QStringLiteral("検査センター")};
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Order By 名前")), expected);
    // the same order on an expression (no field gives it its collation)
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Order By Trim(名前)")), expected);

    struct Eq { const char* a; const char* b; bool equal; } cases[] = {
        {"あ", "ア", true}, {"ｱ", "ア", true}, {"ABC", "abc", true}, {"ＡＢＣ", "abc", true}, {"ｶﾞ", "ガ", true},
        {"か", "が", false}, {"は", "ぱ", false}, {"環", "検", false},
    };
    for (const auto& c : cases) {
        auto rs = cn_.OpenRecordset(QStringLiteral("Select Count(*) From 紹介先 Where ? = ?"), adOpenForwardOnly, adLockReadOnly,
                                    {{QString(), Value(QString::fromUtf8(c.a))}, {QString(), Value(QString::fromUtf8(c.b))}});
        EXPECT_EQ(rs->Field(0).toLongLong() > 0, c.equal) << c.a << " = " << c.b;
    }
    // Where on the field, Like, Group By and Distinct take the same order
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 = 'カモメ医院'")), QStringList{QStringLiteral("かもめ医院")});
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 Like 'かもめ*' Order By ID")),
              (QStringList{QStringLiteral("かもめ医院"), QStringLiteral("カモメ歯科")}));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 Like 'がー*'")), QStringList{QStringLiteral("ｶﾞｰﾃﾞﾝ医院")});
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 Like 'かー*'")), QStringList());
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Count(*) From (Select Distinct Left(名前, 3) From 紹介先 Where 名前 Like 'カモ*')")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Count(*) From 紹介先 Group By Left(名前, 3) Having Left(名前, 3) = 'かもめ'")),
              QStringList{QStringLiteral("2")});
    // a unique text key refuses a second spelling of the same name
    cn_.Execute(QStringLiteral("Create Table 鍵 (名前 Text(20) Primary Key)"));
    cn_.Execute(QStringLiteral("Insert Into 鍵 Values ('ﾃｽﾄ')"));
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into 鍵 Values ('てすと')")); }), 3022);
}

// A database made before the Japanese order (text columns declared NOCASE, no order recorded)
// has its declarations and indexes rebuilt when it is opened, and then sorts the new way.
TEST_F(JetAccessTest, ADatabaseMadeBeforeIsRebuiltWhenOpened) {
    cn_.Execute(QStringLiteral("Create Table 紹介先 (名前 Text(50))"));
    cn_.Execute(QStringLiteral("Create Index 名前順 On 紹介先 (名前)"));
    for (const char* n : {"いずみ病院", "アイ内科", "あおば眼科"})
        cn_.Execute(QStringLiteral("Insert Into 紹介先 Values ('%1')").arg(QString::fromUtf8(n)));
    cn_.Close();
    CreateDatabase(QStringLiteral("c:\\db\\b.mdb"));
    Connection other;
    other.OpenPath(QStringLiteral("c:\\db\\b.mdb"));
    other.CreateLink(QStringLiteral("先"), QStringLiteral("MS Access;DATABASE=") + path_ + QLatin1Char(';'), QStringLiteral("紹介先"));
    other.Close();
    {   // turn it into a database of the earlier kind, its index built in code-point order
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(plat::ToLocal(path_).toUtf8().constData(), &db), SQLITE_OK);
        const char* sql =
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = replace(sql, ' COLLATE JAPANESE', ' COLLATE NOCASE') WHERE type = 'table';"
            "PRAGMA writable_schema = OFF;"
            "DELETE FROM __jet_meta WHERE key = 'collation';";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(sqlite3_open(plat::ToLocal(path_).toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA schema_version = 100; REINDEX;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QStringList expected = {QStringLiteral("アイ内科"), QStringLiteral("あおば眼科"), QStringLiteral("いずみ病院")};
    // a database linking to it brings it up to date as well
    other.OpenPath(QStringLiteral("c:\\db\\b.mdb"));
    EXPECT_EQ(Column(other, QStringLiteral("Select 名前 From 先 Where 名前 > 'ｱ' Order By 名前")), expected);
    other.Close();
    cn_.OpenPath(path_);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Order By 名前")), expected);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 >= 'あ' Order By 名前")), expected);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Where 名前 = 'ｱｲ内科'")), QStringList{QStringLiteral("アイ内科")});
    // the table also refuses a text too long, as a table made today
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into 紹介先 Values ('%1')").arg(QString(51, QLatin1Char('x')))); }), 3163);
    cn_.Close();
    cn_.OpenPath(path_);   // the second open finds nothing to do
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 名前 From 紹介先 Order By 名前")), expected);
}

// DAO Execute without dbFailOnError writes the rows it can; with it, and through ADO, a
// refused row leaves the table as it was.
TEST_F(JetAccessTest, DaoExecutePassesOverRefusedRowsUnlessFailOnError) {
    cn_.Execute(QStringLiteral("Create Table 元 (k Long, v Text(10))"));
    cn_.Execute(QStringLiteral("Create Table 先 (k Long Primary Key, v Text(5) Not Null)"));
    cn_.Execute(QStringLiteral("Insert Into 先 Values (1, 'old')"));
    const char* rows[] = {"(1, 'dup')", "(2, 'ok')", "(3, Null)", "(4, 'toolong')", "(5, 'fine')"};
    for (const char* r : rows) cn_.Execute(QStringLiteral("Insert Into 元 Values %1").arg(QLatin1String(r)));
    const QString copy = QStringLiteral("Insert Into 先 (k, v) Select k, v From 元");

    struct Case { const char* how; long number; QStringList keys; } cases[] = {
        {"ado", 3022, {"1"}}, {"dao-fail", 3022, {"1"}}, {"dao", 0, {"1", "2", "5"}},
    };
    for (const auto& c : cases) {
        cn_.Execute(QStringLiteral("Delete From 先 Where k <> 1"));
        const QString how = QLatin1String(c.how);
        long written = -1;
        const long number = ErrorNumber([&] {
            if (how == QLatin1String("ado")) written = cn_.Execute(copy);
            else if (how == QLatin1String("dao-fail")) written = cn_.DaoExecute(copy, dbFailOnError);
            else written = cn_.DaoExecute(copy);
        });
        EXPECT_EQ(number, c.number) << c.how;
        EXPECT_EQ(Column(cn_, QStringLiteral("Select k From 先 Order By k")), c.keys) << c.how;
        if (!c.number) {
            EXPECT_EQ(written, 2);
        }
    }
    EXPECT_EQ(Column(cn_, QStringLiteral("Select v From 先 Where k = 1")), QStringList{QStringLiteral("old")});
    // an Update that would make a key twice passes over that row only
    EXPECT_EQ(cn_.DaoExecute(QStringLiteral("Update 先 Set k = k + 1 Where k In (1, 5)")), 1);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select k From 先 Order By k")), (QStringList{"1", "2", "6"}));
    // a statement that cannot run at all still fails
    EXPECT_EQ(ErrorNumber([&] { cn_.DaoExecute(QStringLiteral("Insert Into 先 (k, x) Values (9, 1)")); }), 3127);
    EXPECT_EQ(ErrorNumber([&] { cn_.DaoExecute(QStringLiteral("Insert Into 無い (k) Values (9)")); }), 3078);
    // a text too long is 3163 through ADO and on an update
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Update 先 Set v = '123456' Where k = 2")); }), 3163);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select v From 先 Where k = 2")), QStringList{QStringLiteral("ok")});
    // DAO open with a connect string
    Connection dao;
    dao.OpenDatabase(path_, QStringLiteral(";PWD=;"));
    EXPECT_EQ(dao.State(), adStateOpen);
}

TEST_F(JetAccessTest, TopKeepsTiesAndDistinctRowGivesEachRowOnce) {
    cn_.Execute(QStringLiteral("Create Table 点 (名 Text(10), 点 Long)"));
    for (const char* r : {"('a', 90)", "('b', 80)", "('c', 80)", "('d', 70)"})
        cn_.Execute(QStringLiteral("Insert Into 点 Values %1").arg(QLatin1String(r)));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Top 2 名 From 点 Order By 点 Desc")).size(), 3);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Top 1 名 From 点 Order By 点 Desc")), QStringList{QStringLiteral("a")});
    auto rs = cn_.OpenRecordset(QStringLiteral("Select Top 3 * From 点 Order By 点 Desc, 名"));
    EXPECT_EQ(rs->FieldCount(), 2);   // the rank stays out of the fields
    EXPECT_EQ(rs->RecordCount(), 3);
    // and such a recordset still writes back
    rs = cn_.OpenRecordset(QStringLiteral("Select Top 1 * From 点 Order By 点 Desc"), adOpenKeyset, adLockOptimistic);
    rs->SetField(QStringLiteral("点"), Value(95));
    rs->Update();
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 点 From 点 Where 名 = 'a'")), QStringList{"95"});

    cn_.Execute(QStringLiteral("Create Table 訪 (名 Text(10), 日 DateTime)"));
    for (const char* r : {"('a', #2024/1/1#)", "('a', #2024/2/1#)", "('b', #2024/3/1#)"})
        cn_.Execute(QStringLiteral("Insert Into 訪 Values %1").arg(QLatin1String(r)));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select DistinctRow 点.* From 点 Inner Join 訪 On 点.名 = 訪.名 Order By 点.名")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 点.* From 点 Inner Join 訪 On 点.名 = 訪.名")).size(), 3);
    // fields of no named table over a join: a clear error, not another result
    EXPECT_EQ(ErrorNumber([&] { Column(cn_, QStringLiteral("Select DistinctRow 点 From 点 Inner Join 訪 On 点.名 = 訪.名")); }), 3075);
}

TEST_F(JetAccessTest, SelectIntoDeleteWithAJoinAndParameters) {
    cn_.Execute(QStringLiteral("Create Table 患者 (ID Long Primary Key, 氏名 Text(20), 日 DateTime)"));
    cn_.Execute(QStringLiteral("Insert Into 患者 Values (1, '青木', #2024/4/1#)"));
    cn_.Execute(QStringLiteral("Insert Into 患者 Values (2, '伊藤', #2024/5/1#)"));
    cn_.Execute(QStringLiteral("Insert Into 患者 Values (3, '上田', Null)"));
    // Select … Into makes the table with the fields' types
    EXPECT_EQ(cn_.Execute(QStringLiteral("Select ID, 氏名, 日, ID * 2 As 倍 Into 写 From 患者 Where ID < 3")), 2);
    const auto cols = cn_.Columns(QStringLiteral("写"));
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[1].type, ColType::Text);
    EXPECT_EQ(cols[1].size, 20);
    EXPECT_EQ(cols[2].type, ColType::DateTime);
    EXPECT_EQ(cols[3].type, ColType::Long);
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Select * Into 写 From 患者")); }), 3010);

    // Delete with a join deletes the rows of the named table only
    cn_.Execute(QStringLiteral("Create Table 除 (ID Long)"));
    cn_.Execute(QStringLiteral("Insert Into 除 Values (2)"));
    EXPECT_EQ(cn_.Execute(QStringLiteral("Delete 患者.* From 患者 Inner Join 除 On 患者.ID = 除.ID")), 1);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select ID From 患者 Order By ID")), (QStringList{"1", "3"}));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select ID From 除")), QStringList{"2"});

    // parameters: values never become SQL; a missing one is 3061
    const QString evil = QStringLiteral("x' Or '1'='1");
    EXPECT_EQ(ErrorNumber([&] { Column(cn_, QStringLiteral("Select ID From 患者 Where 氏名 = ?")); }), 3061);
    auto rs = cn_.OpenRecordset(QStringLiteral("Select ID From 患者 Where 氏名 = ?"), adOpenForwardOnly, adLockReadOnly,
                                {{QString(), Value(evil)}});
    EXPECT_TRUE(rs->EOF_());
    cn_.CreateQuery(QStringLiteral("患者検索"), QStringLiteral("Parameters [開始日] DateTime; Select ID From 患者 Where 日 >= [開始日]"));
    rs = cn_.OpenRecordset(QStringLiteral("患者検索"), adOpenForwardOnly, adLockReadOnly,
                           {{QStringLiteral("[開始日]"), Value(QDateTime(QDate(2024, 3, 1), QTime(0, 0)))}});
    EXPECT_EQ(rs->RecordCount(), 1);
    // a text given for a date parameter is read as a date, as the declared type says
    rs = cn_.OpenRecordset(QStringLiteral("患者検索"), adOpenForwardOnly, adLockReadOnly,
                           {{QStringLiteral("開始日"), Value(QStringLiteral("2024/4/2"))}});
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(cn_.Execute(QStringLiteral("Update 患者 Set 氏名 = ? Where ID = ?"), {{QString(), Value(evil)}, {QString(), Value(1)}}), 1);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 氏名 From 患者 Where ID = 1")), QStringList{evil});
}

TEST_F(JetAccessTest, FindFirstAndNoMatchOnADynaset) {
    cn_.Execute(QStringLiteral("Create Table 患者 (ID Long, 氏名 Text(20), 日 DateTime)"));
    const char* rows[] = {"(1, 'あおき', #2024/4/1#)", "(2, 'いとう', #2024/5/1#)", "(3, 'アオキ', #2024/6/1#)"};
    for (const char* r : rows) cn_.Execute(QStringLiteral("Insert Into 患者 Values %1").arg(QString::fromUtf8(r)));
    auto rs = cn_.OpenRecordset(QStringLiteral("Select * From 患者 Order By ID"), adOpenKeyset, adLockOptimistic);
    EXPECT_TRUE(rs->FindFirst(QStringLiteral("氏名 = ?"), {{QString(), Value(QStringLiteral("ｱｵｷ"))}}));
    EXPECT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 1);
    EXPECT_TRUE(rs->FindNext(QStringLiteral("氏名 = ?"), {{QString(), Value(QStringLiteral("ｱｵｷ"))}}));
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 3);
    EXPECT_FALSE(rs->FindNext(QStringLiteral("氏名 = ?"), {{QString(), Value(QStringLiteral("ｱｵｷ"))}}));
    EXPECT_TRUE(rs->NoMatch());
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 3);   // stays where it was
    EXPECT_TRUE(rs->FindLast(QStringLiteral("日 < ?"), {{QString(), Value(QDateTime(QDate(2024, 6, 1), QTime(0, 0)))}}));
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 2);
    EXPECT_TRUE(rs->FindPrevious(QStringLiteral("[ID] = 1")));
    EXPECT_EQ(rs->Field(QStringLiteral("氏名")).toString(), QStringLiteral("あおき"));
    // the found row is edited in place
    rs->Edit();
    rs->SetField(QStringLiteral("氏名"), Value(QStringLiteral("青木")));
    rs->Update();
    EXPECT_EQ(Column(cn_, QStringLiteral("Select 氏名 From 患者 Where ID = 1")), QStringList{QStringLiteral("青木")});
    EXPECT_EQ(ErrorNumber([&] { rs->FindFirst(QStringLiteral("無い = 1")); }), 3070);
    EXPECT_EQ(ErrorNumber([&] { rs->FindFirst(QStringLiteral("ID = = 1")); }), 3075);
}

TEST_F(JetAccessTest, SmallAccessRules) {
    // #4/1# is April 1 of this year; IsNumeric knows &H and &O; MSysObjects names without case
    cn_.Execute(QStringLiteral("Create Table 日 (d DateTime)"));
    cn_.Execute(QStringLiteral("Insert Into 日 Values (#4/1#)"));
    auto rs = cn_.OpenRecordset(QStringLiteral("Select d From 日"));
    EXPECT_EQ(rs->Field(0).toDateTime().date(), QDate(QDate::currentDate().year(), 4, 1));
    struct Num { const char* text; bool numeric; } nums[] = {
        {"&H10", true}, {"&hFF", true}, {"&O17", true}, {"12", true}, {"1,234.5", true}, {"&H", false}, {"&HZZ", false}, {"abc", false},
    };
    for (const auto& n : nums) {
        rs = cn_.OpenRecordset(QStringLiteral("Select IsNumeric(?) From 日"), adOpenForwardOnly, adLockReadOnly,
                               {{QString(), Value(QString::fromUtf8(n.text))}});
        EXPECT_EQ(rs->Field(0).toLongLong() != 0, n.numeric) << n.text;
    }
    rs = cn_.OpenRecordset(QStringLiteral("Select Val('&H10') + 0, CInt('&HFFFF') From 日"));
    EXPECT_EQ(rs->Field(1).toLongLong(), -1);
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Name From MSysObjects Where Name = '日' Or Name = 'msysX'")).size(), 1);
    cn_.Execute(QStringLiteral("Create Table Patients (a Long)"));
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Name From MSysObjects Where Name = 'PATIENTS'")), QStringList{"Patients"});
}

// Statements a stored query or a later program could send: a numbered error or a result.
TEST_F(JetAccessTest, HostileStatementsEndInAnErrorOrAResult) {
    cn_.Execute(QStringLiteral("Create Table T (a Text(50), n Double)"));
    cn_.Execute(QStringLiteral("Insert Into T Values ('%1', 9e15)").arg(QString(36, QLatin1Char('a'))));
    struct Case { const char* sql; long number; } cases[] = {
        {"Select Format(n, 'aaa d') From T", 5},
        {"Select Format(-9e15, 'yyyy/mm/dd') From T", 5},
        {"Select DateSerial(10000, 1, 1) From T", 5},
        {"Select DateSerial(2024, 2147483647, 1) From T", 5},
        {"Select DateSerial(99, 1, 1e300) From T", 5},
        {"Select DateAdd('yyyy', 9000, #2024/1/1#) From T", 5},
        {"Select DateAdd('d', 1e300, #2024/1/1#) From T", 5},
        {"Select DateAdd('m', -30000, #2024/1/1#) From T", 5},
        {"Select CDate(n) From T", 13},
        {"Select Year(n) From T", 13},
        {"Select Format(45000, 'yyyy/mm/dd') From T", 0},
        {"Select DateSerial(2024, 14, 1) From T", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorNumber([&] { Column(cn_, QString::fromUtf8(c.sql)); }), c.number) << c.sql;
    EXPECT_EQ(Column(cn_, QStringLiteral("Select DateSerial(2024, 14, 1) From T")), QStringList{"2025/02/01"});

    // deep nesting: an error, not an overflowed stack
    QString power = QStringLiteral("Select 1");
    for (int i = 0; i < 13000; ++i) power += QStringLiteral("^1");
    EXPECT_EQ(ErrorNumber([&] { Column(cn_, power + QStringLiteral(" From T")); }), 3075);
    QString open = QStringLiteral("Select ") + QString(20000, QLatin1Char('(')) + QLatin1Char('1') + QString(20000, QLatin1Char(')'));
    EXPECT_EQ(ErrorNumber([&] { Column(cn_, open + QStringLiteral(" From T")); }), 3075);

    // Like in linear time: ten "*a" groups against 36 characters
    QString pattern;
    for (int i = 0; i < 10; ++i) pattern += QStringLiteral("*a");
    pattern += QLatin1Char('b');
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Count(*) From T Where a Like '%1'").arg(pattern)), QStringList{"0"});
    EXPECT_EQ(Column(cn_, QStringLiteral("Select Count(*) From T Where a Like '*a*a*a*a*a*a*a*a*a*a'")), QStringList{"1"});
    EXPECT_LT(timer.elapsed(), 1000);
    struct Like { const char* text; const char* pattern; bool match; } likes[] = {
        {"abc", "a?c", true}, {"abc", "a[a-c]c", true}, {"abc", "a[!b]c", false}, {"a1c", "a#c", true}, {"abc", "a#c", false},
        {"ABC", "*b*", true}, {"abc", "abc*", true}, {"abc", "*", true}, {"", "*", true}, {"", "?", false}, {"a[c", "a[c", true},
        {"abc", "a[]c", false}, {"abc", "a[!]c", true}, {"ｶﾞｲﾄﾞ", "がいど", true}, {"アイウ", "[あ-お]*", true},
    };
    for (const auto& l : likes) {
        auto rs = cn_.OpenRecordset(QStringLiteral("Select ? Like ? From T"), adOpenForwardOnly, adLockReadOnly,
                                    {{QString(), Value(QString::fromUtf8(l.text))}, {QString(), Value(QString::fromUtf8(l.pattern))}});
        EXPECT_EQ(rs->Field(0).toLongLong() != 0, l.match) << l.text << " Like " << l.pattern;
    }
}

} // namespace

namespace {

// Texts of ASCII letters and digits are compared without the collator: the order must be the
// collator's own.
TEST(JetCollation, ShortcutForLettersAndDigitsKeepsTheCollatorsOrder) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* icu = ucol_open("ja", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucol_setStrength(icu, UCOL_SECONDARY);
    const QString alphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QRandomGenerator rng(99);
    auto random = [&] {
        QString s;
        const int n = static_cast<int>(rng.bounded(0, 6));
        for (int i = 0; i < n; ++i) s += alphabet[static_cast<int>(rng.bounded(alphabet.size()))];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString a = random(), b = rng.bounded(4) == 0 ? a.toUpper() : random();
        const UCollationResult r = ucol_strcoll(icu, reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                                                reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()));
        const int expected = r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
        ASSERT_EQ(plat::jet::detail::CompareText(a, b), expected) << a.toStdString() << " / " << b.toStdString();
    }
    ucol_close(icu);
}

} // namespace

namespace {

// A date read from a table stays in its stored form until it is read as a date; shown as text
// it reads exactly as the same date made at once.
TEST(JetStoredDate, ReadsAsTheSameDate) {
    const char* stored[] = {"2024-04-01 00:00:00", "2024-04-01 09:05:07", "2024-12-31 23:59:59", "1899-12-30 10:30:00",
                            "1899-12-30 00:00:00", "0100-01-01 00:00:00", "9999-12-31 12:00:00", "2023-02-30 00:00:00"};
    for (const char* s : stored) {
        const QString text = QString::fromLatin1(s);
        const QDateTime eager(QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt()),
                              QTime(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt()));
        const Value lazy = Value::fromStoredDate(text);
        EXPECT_TRUE(lazy.isDate());
        EXPECT_EQ(lazy.toString(), Value(eager).toString()) << s;
        EXPECT_EQ(lazy.toDateTime(), Value(eager).toDateTime()) << s;
        EXPECT_EQ(lazy.toDouble(), Value(eager).toDouble()) << s;
        EXPECT_TRUE(lazy == Value(eager)) << s;
        // Read again from a new value: a date met before comes from the recent ones, the same.
        bool ok = !eager.isValid();
        EXPECT_EQ(Value::fromStoredDate(text).toDateTime(&ok), eager.isValid() ? eager : QDateTime()) << s;
        EXPECT_EQ(ok, eager.isValid()) << s;
    }
}

} // namespace
