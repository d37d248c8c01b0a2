// A key refuses a Null, as Jet's keys do (3058), whatever its type and however the row is
// written: an Insert, an Update, a recordset's AddNew or Edit; a DAO statement without
// dbFailOnError passes such a row over. Tables made before their keys carried that check get
// it when their file is opened.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/JetDbTest.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

class JetKeyNullTest : public JetDbTest {
protected:
    JetKeyNullTest() : JetDbTest(QStringLiteral("c:\\db\\n.mdb")) {}
    long Count(const QString& table) {
        return static_cast<long>(cn_.OpenRecordset(QStringLiteral("Select Count(*) From ") + table)->Field(0).toLongLong());
    }
};

struct KeyCase {
    const char* create;   // the table 表 with a key K (and a second key column K2 where it has one)
    const char* row;      // a row with a key: "K, 名前" values
};

TEST_F(JetKeyNullTest, EveryWriterRefusesANullKey) {
    const KeyCase cases[] = {
        {"Create Table 表 (K Text(20) Primary Key, 名前 Text(20))", "'a', 'x'"},
        {"Create Table 表 (K Text(20), K2 Text(20), 名前 Text(20), Constraint pk Primary Key (K, K2))", "'a', 'x'"},
        {"Create Table 表 (K Long Primary Key, 名前 Text(20))", "1, 'x'"},
        {"Create Table 表 (K DateTime Primary Key, 名前 Text(20))", "#2024/05/01#, 'x'"},
        {"Create Table 表 (K Double, 名前 Text(20), Constraint pk Primary Key (K))", "1.5, 'x'"},
        {"Create Table 表 (ID Counter, K Text(20), 名前 Text(20), Constraint pk Primary Key (K))", "'a', 'x'"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.create);
        cn_.Execute(QString::fromUtf8(c.create));
        const bool two = QString::fromUtf8(c.create).contains(QLatin1String("K2"));
        const QString cols = two ? QStringLiteral("K2, K, 名前") : QStringLiteral("K, 名前");
        const QString lead = two ? QStringLiteral("'b', ") : QString();
        cn_.Execute(QStringLiteral("Insert Into 表 (%1) Values (%2%3)").arg(cols, lead, QString::fromUtf8(c.row)));
        // Insert: a Null given, and the key left out
        EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into 表 (%1) Values (%2Null, 'y')").arg(cols, lead)); }), 3058);
        EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Insert Into 表 (名前) Values ('y')")); }), 3058);
        // Update
        EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Update 表 Set K = Null")); }), 3058);
        // a recordset's AddNew and Edit
        auto rs = cn_.OpenRecordset(QStringLiteral("Select * From 表"), adOpenKeyset, adLockOptimistic);
        rs->AddNew();
        rs->SetField(QStringLiteral("名前"), Value(QStringLiteral("z")));
        if (two) rs->SetField(QStringLiteral("K2"), Value(QStringLiteral("c")));
        EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3058);
        rs->CancelUpdate();
        rs->MoveFirst();
        rs->Edit();
        rs->SetField(QStringLiteral("K"), Value::null());
        EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3058);
        rs->CancelUpdate();
        rs->Close();
        // DAO without dbFailOnError passes the row over; with it, refuses it
        EXPECT_EQ(cn_.DaoExecute(QStringLiteral("Insert Into 表 (%1) Values (%2Null, 'y')").arg(cols, lead)), 0);
        EXPECT_EQ(ErrorNumber([&] { cn_.DaoExecute(QStringLiteral("Insert Into 表 (名前) Values ('y')"), dbFailOnError); }), 3058);
        // the one row written first is all there is, its key unchanged
        EXPECT_EQ(Count(QStringLiteral("表")), 1);
        EXPECT_EQ(Count(QStringLiteral("表 Where K Is Null")), 0);
        cn_.Execute(QStringLiteral("Drop Table 表"));
    }
}

TEST_F(JetKeyNullTest, ATableMadeBeforeTheCheckRefusesANullKeyToo) {
    cn_.Close();
    // The letter table as an earlier version made it: a key of two texts that took a Null.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(plat::ToLocal(path_).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE \"手紙\" (\"PersonalID\" TEXT(20), \"IDate\" TEXT(20), \"本文\" LONGTEXT, "
                           "PRIMARY KEY (\"PersonalID\", \"IDate\")); "
                           "INSERT INTO \"手紙\" VALUES ('123-4', NULL, 'stored before');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (int round = 0; round < 2; ++round) {   // the file as found, then as marked by the first open
        SCOPED_TRACE(round);
        Connection cn;
        cn.OpenPath(path_);
        EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 手紙 (PersonalID, IDate) Values ('123-4', Null)")); }), 3058);
        cn.Execute(QStringLiteral("Insert Into 手紙 (PersonalID, IDate) Values ('123-4', '2024/05/0%1')").arg(round + 1));
        EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Update 手紙 Set IDate = Null Where IDate Is Not Null")); }), 3058);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From 手紙"), adOpenKeyset, adLockOptimistic);
        rs->AddNew();
        rs->SetField(QStringLiteral("IDate"), Value(QStringLiteral("2024/06/01")));
        EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3058);
        rs->CancelUpdate();
        EXPECT_EQ(cn.DaoExecute(QStringLiteral("Insert Into 手紙 (PersonalID, IDate) Values (Null, '2024/07/01')")), 0);
        // the row stored before stays readable as it is
        EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select Count(*) From 手紙 Where IDate Is Null"))->Field(0).toLongLong(), 1);
    }
}

} // namespace
