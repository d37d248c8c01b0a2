// A key of one Long column is the table's rowid in the tables the engine makes: the types it
// reports, the Null keys every writer refuses, the values such a key cannot hold, recordsets that
// follow a row whose key is edited, and tables of the earlier form (key and index beside the
// rowid) that keep working as they did.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/JetDbTest.h"
#include "support/TestEnv.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

// Runs SQLite text on the file directly (the form of a table, a table of the earlier form).
QString Raw(const QString& winPath, const QString& sql) {
    // Raw opens the file read-write, so it can both read sqlite_master and create a table without
    // going through the engine. It returns the first column of the first row as text. The result
    // is empty when the statement fails, yields no row, or the cell is NULL.
    sqlite3* db = nullptr;
    sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    QString out;
    // Only one step is taken, so only the first row counts. A CREATE TABLE steps to SQLITE_DONE,
    // not SQLITE_ROW, so the result is left empty.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Count goes through the engine rather than SQLite, so it sees a table as the Connection does,
// linked tables such as リンク included. The count comes back in field 0.
long Count(Connection& cn, const QString& table) {
    auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) From ") + table);
    return static_cast<long>(rs->Field(0).toLongLong());
}

// Every test starts from three tables. 宛先 has its key declared on the column. 必須 has a Not Null
// key named in a table constraint. 番号 is keyed by a Counter. Each holds one row; the IDs of 宛先 and
// 必須 are 1, and 番号 leaves its ID to the counter.
class JetRowidKeyTest : public JetDbTest {
protected:
    JetRowidKeyTest() : JetDbTest(QStringLiteral("c:\\db\\k.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        // After a fatal failure in the base SetUp there is no connection to create the tables on,
        // so this stops here.
        if (HasFatalFailure()) return;
        cn_.Execute(QStringLiteral("Create Table 宛先 (ID Long Primary Key, 名前 Text(20))"));
        cn_.Execute(QStringLiteral("Create Table 必須 (ID Long Not Null, 名前 Text(20), Constraint pk Primary Key (ID))"));
        cn_.Execute(QStringLiteral("Create Table 番号 (ID Counter Primary Key, 名前 Text(20))"));
        cn_.Execute(QStringLiteral("Insert Into 宛先 (ID, 名前) Values (1, 'a')"));
        cn_.Execute(QStringLiteral("Insert Into 必須 (ID, 名前) Values (1, 'a')"));
        cn_.Execute(QStringLiteral("Insert Into 番号 (名前) Values ('a')"));
    }
};

TEST_F(JetRowidKeyTest, TheKeyIsTheRowidAndStillReadsAsALong) {
    // The stored CREATE text must show the Long key written as INTEGER. That is the type under
    // which SQLite makes a single-column primary key the rowid.
    EXPECT_TRUE(Raw(path_, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '宛先'")).contains(QLatin1String("\"ID\" INTEGER CONSTRAINT")));
    cn_.Execute(QStringLiteral("Insert Into 宛先 (ID, 名前) Values (42, 'b')"));
    // This is the second row of 宛先. A rowid apart from the key would be 2, while a key that is the
    // rowid stores 42.
    EXPECT_EQ(Raw(path_, QStringLiteral("SELECT rowid FROM 宛先 WHERE ID = 42")), QStringLiteral("42"));   // not 2
    // a key of two columns, a Text key, a Long beside a counter: as before
    cn_.Execute(QStringLiteral("Create Table 二 (A Long, B Long, Constraint pk Primary Key (A, B))"));
    cn_.Execute(QStringLiteral("Create Table 文字 (K Text(5) Primary Key)"));
    cn_.Execute(QStringLiteral("Create Table 併 (ID Counter, L Long, Constraint pk Primary Key (L))"));
    // Only the absence of the __jet_key text is checked for these three shapes: two columns, a
    // Text key, and a Long key beside a Counter.
    for (const char* t : {"二", "文字", "併"})
        EXPECT_FALSE(Raw(path_, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(QString::fromUtf8(t)))
                         .contains(QLatin1String("__jet_key")))
            << t;
    // the earlier form of the same table, as files made before hold it
    Raw(path_, QStringLiteral("CREATE TABLE 旧 (\"ID\" LONG INTEGER, \"名前\" TEXT(20), PRIMARY KEY (\"ID\"))"));
    // Named queries, a link, and a Select … Into copy are added so that the loop below checks
    // column types through each way the engine exposes a table, not only through tables it
    // created.
    cn_.CreateQuery(QStringLiteral("宛先の問"), QStringLiteral("Select ID, 名前 From 宛先"));
    cn_.CreateQuery(QStringLiteral("番号の問"), QStringLiteral("Select ID From 番号"));
    const QString other = QStringLiteral("c:\\db\\other.mdb");
    // The table of the linked file is made on its own Connection. That Connection goes out of
    // scope before the link is created.
    CreateDatabase(other);
    {
        Connection o;
        o.OpenPath(other);
        o.Execute(QStringLiteral("Create Table 先 (ID Long Primary Key, X Text(5))"));
    }
    cn_.CreateLink(QStringLiteral("リンク"), QStringLiteral("MS Access;DATABASE=") + other + ";", QStringLiteral("先"));
    cn_.Execute(QStringLiteral("Select ID, 名前 Into 写し From 宛先"));
    // Each case gives the type expected for column 0, and whether Columns marks that column as the
    // key.
    struct Case {
        const char* table;
        ColType id;
        bool primaryKey;
    };
    // Only 番号 and its query read as Counter; every other ID reads as Long. That includes 旧, whose
    // SQLite type is LONG INTEGER. The queries and the 写し copy expect no key flag, while the link
    // to 先 keeps it.
    const Case cases[] = {{"宛先", ColType::Long, true},   {"必須", ColType::Long, true}, {"番号", ColType::Counter, true},
                          {"旧", ColType::Long, true},     {"宛先の問", ColType::Long, false},
                          {"番号の問", ColType::Counter, false}, {"リンク", ColType::Long, true}, {"写し", ColType::Long, false}};
    for (const Case& c : cases) {
        const QString table = QString::fromUtf8(c.table);
        const auto cols = cn_.Columns(table);
        // A name the engine cannot resolve would leave cols empty. The ASSERT stops the test
        // before cols[0] is read out of range.
        ASSERT_FALSE(cols.empty()) << c.table;
        EXPECT_EQ(cols[0].type, c.id) << c.table;
        EXPECT_EQ(cols[0].primaryKey, c.primaryKey) << c.table;
        // FieldType of an open recordset must agree with the type that Columns reports for the
        // same table.
        auto rs = cn_.OpenRecordset(QStringLiteral("Select * From ") + table);
        EXPECT_EQ(rs->FieldType(0), c.id) << c.table;
    }
    cn_.CreateQuery(QStringLiteral("KeyQuery"), QStringLiteral("Select ID From 宛先"));
    // The query was created as "KeyQuery" and is looked up here as "keyquery".
    EXPECT_EQ(cn_.Columns(QStringLiteral("keyquery"))[0].type, ColType::Long);   // a name without regard to case
    // In 併 the Counter stays column 0 and reads as Counter. The Long at index 1 is the key, yet it
    // reads as plain Long.
    EXPECT_EQ(cn_.Columns(QStringLiteral("併"))[0].type, ColType::Counter);
    EXPECT_EQ(cn_.Columns(QStringLiteral("併"))[1].type, ColType::Long);
}

TEST_F(JetRowidKeyTest, EveryWriterRefusesANullKeyAndMakesNoneUp) {
    Connection& cn = cn_;
    // 元 has no key, so it can hold a row whose ID is Null. It is the source for the Insert …
    // Select cases.
    cn.Execute(QStringLiteral("Create Table 元 (ID Long, 名前 Text(20))"));
    cn.Execute(QStringLiteral("Insert Into 元 (ID, 名前) Values (Null, 'n')"));
    struct Case {
        const char* sql;
        long error;   // the key of 宛先 may be Null (3058); that of 必須 is required (3314)
    };
    // Each case must fail with the same number through Execute and through DaoExecute with
    // dbFailOnError.
    const Case cases[] = {
        {"Insert Into 宛先 (名前) Values ('x')", 3058},
        {"Insert Into 宛先 (ID, 名前) Values (Null, 'x')", 3058},
        {"Insert Into 宛先 (名前, ID) Select 'x', Null", 3058},
        {"Insert Into 宛先 (名前) Select 'x'", 3058},
        {"Insert Into 宛先 (ID, 名前) Select ID, 名前 From 元", 3058},
        {"Insert Into 宛先 Select * From 元", 3058},
        {"Update 宛先 Set ID = Null Where ID = 1", 3058},
        {"Update 宛先 Set ID = ID + Null", 3058},
        {"Insert Into 必須 (名前) Values ('x')", 3314},
        {"Insert Into 必須 (ID, 名前) Values (Null, 'x')", 3314},
        {"Update 必須 Set ID = Null", 3314},
    };
    // Each statement runs three times and none of them writes a row. That is why the counts below
    // still find one row in each table.
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        EXPECT_EQ(ErrorNumber([&] { cn.Execute(sql); }), c.error) << c.sql;
        EXPECT_EQ(ErrorNumber([&] { cn.DaoExecute(sql, dbFailOnError); }), c.error) << c.sql;
        // without dbFailOnError: the row is passed over (no key made up)
        long written = -1;
        EXPECT_EQ(ErrorNumber([&] { written = cn.DaoExecute(sql); }), 0) << c.sql;
        EXPECT_EQ(written, 0) << c.sql;
    }
    // a parameter that is Null
    EXPECT_EQ(ErrorNumber([&] {
                  // Positional parameters have an empty name. A Null bound to the key is refused
                  // just as a literal Null is.
                  cn.Execute(QStringLiteral("Insert Into 宛先 (ID, 名前) Values (?, ?)"), {{QString(), Value::null()}, {QString(), Value(QStringLiteral("p"))}});
              }),
              3058);
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Update 宛先 Set ID = ? Where ID = 1"), {{QString(), Value::null()}}); }), 3058);
    EXPECT_EQ(ErrorNumber([&] {
                  // The declared parameter [k] is bound by its name "k".
                  cn.Execute(QStringLiteral("Parameters [k] Long; Insert Into 必須 (ID, 名前) Values ([k], 'p')"), {{QStringLiteral("k"), Value::null()}});
              }),
              3314);
    // After every refusal, 宛先 and 必須 still hold only the SetUp row, and 宛先's key is still 1.
    EXPECT_EQ(Count(cn, QStringLiteral("宛先")), 1);
    EXPECT_EQ(Count(cn, QStringLiteral("必須")), 1);
    auto rs = cn.OpenRecordset(QStringLiteral("Select ID From 宛先"));
    EXPECT_EQ(rs->Field(0).toLongLong(), 1);
    // DAO without dbFailOnError writes the rows that have a key and passes over the others
    cn.Execute(QStringLiteral("Insert Into 元 (ID, 名前) Values (9, 'm')"));
    // Each statement reads both rows of 元. The Null-key row is passed over and the other is
    // written, so each returns 1. The first statement writes ID 9. The second computes Null+1 and
    // 10, so only 10 is written. The third computes Null+2 and 11, so only 11 is written. The
    // repeat run finds 9, 10 and 11 already present and passes over them without an error. This
    // leaves 1, 9, 10 and 11 in 宛先.
    for (const char* sql : {"Insert Into 宛先 Select * From 元", "Insert Into 宛先 (ID, 名前) Select ID + 1, 名前 From 元",
                            "Insert Into 宛先 (名前, ID) Select 名前, ID + 2 From 元"}) {
        EXPECT_EQ(cn.DaoExecute(QString::fromUtf8(sql)), 1) << sql;
        EXPECT_EQ(ErrorNumber([&] { cn.DaoExecute(QString::fromUtf8(sql)); }), 0) << sql;   // a duplicate passed over too
    }
    // A Null parameter for rows 1 and 9 passes over both rows, so 0 rows are written. The next
    // line does the same for row 10 with a literal Null.
    EXPECT_EQ(cn.DaoExecute(QStringLiteral("Update 宛先 Set ID = ? Where ID In (1, 9)"), 0, {{QString(), Value::null()}}), 0);
    EXPECT_EQ(cn.DaoExecute(QStringLiteral("Update 宛先 Set ID = Null Where ID = 10")), 0);
    // All four rows move: 1, 9, 10 and 11 become 101, 109, 110 and 111.
    EXPECT_EQ(cn.DaoExecute(QStringLiteral("Update 宛先 Set ID = ID + 100")), 4);
    EXPECT_EQ(Count(cn, QStringLiteral("宛先")), 4);
    // Only 101 is kept, and it is set back to 1. This leaves 宛先 as SetUp made it.
    cn.Execute(QStringLiteral("Delete From 宛先 Where ID <> 101"));
    cn.Execute(QStringLiteral("Update 宛先 Set ID = 1"));
    // zero rows to insert: nothing is written (refused all the same)
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 宛先 (名前) Select 名前 From 元 Where 1 = 0")); }), 3058);
    // a counter still takes a new value for a Null
    cn.Execute(QStringLiteral("Insert Into 番号 (ID, 名前) Values (Null, 'b')"));
    EXPECT_EQ(Count(cn, QStringLiteral("番号")), 2);
}

TEST_F(JetRowidKeyTest, ValuesAKeyCannotHoldAreRefusedWithAJetError) {
    struct Case {
        const char* value;
        long error;   // 0: stored as the number given
        long long stored;
    };
    // Traced against the SetUp row 1: '12' is stored as 12, 3.0 as 3, and -1 as itself. 1.5, 'abc'
    // and '' give 3464. A second 1 gives 3022. The four accepted values plus the SetUp row make
    // five rows.
    const Case cases[] = {{"2", 0, 2}, {"'12'", 0, 12}, {"3.0", 0, 3}, {"-1", 0, -1}, {"1.5", 3464, 0}, {"'abc'", 3464, 0},
                          {"1", 3022, 0}, {"''", 3464, 0}};
    for (const Case& c : cases) {
        const QString sql = QStringLiteral("Insert Into 宛先 (ID, 名前) Values (%1, 'v')").arg(QString::fromUtf8(c.value));
        EXPECT_EQ(ErrorNumber([&] { cn_.Execute(sql); }), c.error) << c.value;
        if (c.error) continue;
        // The row is looked up by the number expected, which shows that the text or real given was
        // converted to it.
        auto rs = cn_.OpenRecordset(QStringLiteral("Select ID From 宛先 Where ID = %1").arg(c.stored));
        EXPECT_FALSE(rs->EOF_()) << c.value;
    }
    // Changing 1 to 2 collides with the row 2 inserted above.
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Update 宛先 Set ID = 2 Where ID = 1")); }), 3022);
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Update 宛先 Set ID = 'x' Where ID = 1")); }), 3464);
    // through a recordset: the edit stays pending, nothing is written
    auto rs = cn_.OpenRecordset(QStringLiteral("宛先"), adOpenKeyset, adLockOptimistic);
    rs->AddNew();
    rs->SetField(QStringLiteral("ID"), Value(QStringLiteral("abc")));
    // The refused Update leaves the AddNew pending, so SetField works on the same new row without
    // another AddNew.
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3464);
    rs->SetField(QStringLiteral("ID"), Value(1LL));
    // 1 is still a duplicate, so this Update is refused too. CancelUpdate drops the pending row,
    // and the count stays at the five rows written by the statements.
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3022);
    rs->CancelUpdate();
    EXPECT_EQ(Count(cn_, QStringLiteral("宛先")), 5);
}

TEST_F(JetRowidKeyTest, ARecordsetFollowsARowWhoseKeyItEdits) {
    // 宛先 now holds 1 and 2. The ASSERT relies on the recordset starting on key 1, in key order.
    cn_.Execute(QStringLiteral("Insert Into 宛先 (ID, 名前) Values (2, 'b')"));
    auto rs = cn_.OpenRecordset(QStringLiteral("Select * From 宛先"), adOpenKeyset, adLockOptimistic);
    ASSERT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 1);
    rs->Edit();
    rs->SetField(QStringLiteral("ID"), Value(100LL));
    rs->Update();
    // After the key changes, the recordset still stands on the same row, which now shows key 100.
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 100);
    // the same row edited again: by its new key
    rs->Edit();
    rs->SetField(QStringLiteral("名前"), Value(QStringLiteral("c")));
    rs->Update();
    EXPECT_EQ(rs->Field(QStringLiteral("名前")).toString(), QStringLiteral("c"));
    {
        auto check = cn_.OpenRecordset(QStringLiteral("Select 名前 From 宛先 Where ID = 100"));
        ASSERT_FALSE(check->EOF_());
        EXPECT_EQ(check->Field(0).toString(), QStringLiteral("c"));
        // The table still holds two rows, so the key edit moved the row instead of adding one.
        EXPECT_EQ(Count(cn_, QStringLiteral("宛先")), 2);
    }
    // a Null key or none at all: refused, the edit stays pending
    rs->Edit();
    rs->SetField(QStringLiteral("ID"), Value::null());
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3058);
    rs->CancelUpdate();
    rs->AddNew();
    rs->SetField(QStringLiteral("名前"), Value(QStringLiteral("d")));
    // The new row is refused while ID is unset. It is still pending, so setting ID 7 and updating
    // again writes it. That gives rows 2, 7 and 100.
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3058);
    rs->SetField(QStringLiteral("ID"), Value(7LL));
    rs->Update();
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).toLongLong(), 7);
    // Find, then edit the key twice and delete the row
    ASSERT_TRUE(rs->FindFirst(QStringLiteral("ID = 100")));
    rs->Edit();
    rs->SetField(QStringLiteral("ID"), Value(101LL));
    rs->Update();
    rs->Edit();
    rs->SetField(QStringLiteral("ID"), Value(102LL));
    rs->Update();
    EXPECT_TRUE(rs->FindFirst(QStringLiteral("ID = 102")));
    // Deleting 102 leaves 2 and 7. Requery reloads the set, and 102 is no longer found.
    rs->Delete();
    EXPECT_EQ(Count(cn_, QStringLiteral("宛先")), 2);
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_FALSE(rs->FindFirst(QStringLiteral("ID = 102")));
    // a recordset without the key cannot add a row (its key would be made up)
    auto names = cn_.OpenRecordset(QStringLiteral("Select 名前 From 宛先"), adOpenKeyset, adLockOptimistic);
    names->AddNew();
    names->SetField(0, Value(QStringLiteral("e")));
    EXPECT_EQ(ErrorNumber([&] { names->Update(); }), 3058);
    names->CancelUpdate();
    // through a link to another file: the same
    const QString other = QStringLiteral("c:\\db\\other.mdb");
    CreateDatabase(other);
    {
        Connection o;
        o.OpenPath(other);
        o.Execute(QStringLiteral("Create Table 先 (ID Long Primary Key, X Text(5))"));
        o.Execute(QStringLiteral("Insert Into 先 (ID, X) Values (1, 'a')"));
    }
    cn_.CreateLink(QStringLiteral("リンク"), QStringLiteral("MS Access;DATABASE=") + other + ";", QStringLiteral("先"));
    auto linked = cn_.OpenRecordset(QStringLiteral("Select * From リンク"), adOpenKeyset, adLockOptimistic);
    // The same key-following is checked through the link. Key 1 of 先 becomes 5, and the second
    // Edit must reach the row by key 5.
    linked->Edit();
    linked->SetField(QStringLiteral("ID"), Value(5LL));
    linked->Update();
    linked->Edit();
    linked->SetField(QStringLiteral("X"), Value(QStringLiteral("b")));
    linked->Update();
    {
        auto check = cn_.OpenRecordset(QStringLiteral("Select X From リンク Where ID = 5"));
        ASSERT_FALSE(check->EOF_());
        EXPECT_EQ(check->Field(0).toString(), QStringLiteral("b"));
        EXPECT_EQ(Count(cn_, QStringLiteral("リンク")), 1);
    }
    // On the link, an AddNew with no key and an Insert that leaves ID out are both refused, as on
    // a local table.
    linked->AddNew();
    EXPECT_EQ(ErrorNumber([&] { linked->Update(); }), 3058);
    linked->CancelUpdate();
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into リンク (X) Values ('c')")); }), 3058);
    // a required key reports the missing value as before
    auto req = cn_.OpenRecordset(QStringLiteral("必須"), adOpenKeyset, adLockOptimistic);
    req->AddNew();
    EXPECT_EQ(ErrorNumber([&] { req->Update(); }), 3314);
    req->CancelUpdate();
}

TEST_F(JetRowidKeyTest, RowsWithoutAnOrderComeInKeyOrder) {
    cn_.Execute(QStringLiteral("Delete From 宛先"));
    for (int id : {3, 1, 2}) cn_.Execute(QStringLiteral("Insert Into 宛先 (ID, 名前) Values (%1, 'x')").arg(id));
    // There is no Order By, yet the rows inserted as 3, 1, 2 must come back as 1, 2, 3.
    auto rs = cn_.OpenRecordset(QStringLiteral("宛先"));
    QList<long long> ids;
    for (; !rs->EOF_(); rs->MoveNext()) ids << rs->Field(0).toLongLong();
    EXPECT_EQ(ids, (QList<long long>{1, 2, 3}));
}

TEST_F(JetRowidKeyTest, ATableOfTheEarlierFormKeepsWorkingAsBefore) {
    // 旧 is created through Raw, bypassing the engine, with the type LONG INTEGER and a table-level
    // PRIMARY KEY. SQLite therefore keeps a separate rowid plus an automatic index for the key,
    // and the next line counts that one index.
    Raw(path_, QStringLiteral("CREATE TABLE 旧 (\"ID\" LONG INTEGER, \"名前\" TEXT(20), PRIMARY KEY (\"ID\"))"));
    EXPECT_EQ(Raw(path_, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE tbl_name = '旧' AND type = 'index'")), QStringLiteral("1"));
    cn_.Execute(QStringLiteral("Insert Into 旧 (ID, 名前) Values (5, 'a')"));
    // The key index still refuses a second 5.
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into 旧 (ID, 名前) Values (5, 'b')")); }), 3022);
    // as before: a key left out is stored as Null (SQLite keeps it so in this form)
    cn_.Execute(QStringLiteral("Insert Into 旧 (名前) Values ('c')"));
    // The recordset must follow an edited key, 5 to 6, here too, where the key is not the rowid.
    auto rs = cn_.OpenRecordset(QStringLiteral("Select * From 旧 Where ID = 5"), adOpenKeyset, adLockOptimistic);
    rs->Edit();
    rs->SetField(QStringLiteral("ID"), Value(6LL));
    rs->Update();
    rs->Edit();
    rs->SetField(QStringLiteral("名前"), Value(QStringLiteral("d")));
    rs->Update();
    auto check = cn_.OpenRecordset(QStringLiteral("Select 名前 From 旧 Where ID = 6"));
    ASSERT_FALSE(check->EOF_());
    EXPECT_EQ(check->Field(0).toString(), QStringLiteral("d"));
    // Two rows remain: the edited 6 and the row whose key was left Null.
    EXPECT_EQ(Count(cn_, QStringLiteral("旧")), 2);
}

} // namespace
