// A key refuses a Null, as Jet's keys do (3058), whatever its type and however the row is
// written: an Insert, an Update, a recordset's AddNew or Edit; a DAO statement without
// dbFailOnError passes such a row over.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "support/ErrorNumber.h"
#include "support/JetDbTest.h"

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

} // namespace
