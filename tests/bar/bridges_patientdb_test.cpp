// The patient-table writers against the other workstations that write the same tables: a key
// added elsewhere after the writer looked is refused, never doubled or overwritten; a row the
// table refuses reaches the person as the target's message, new row or existing one.
#include "bar/bridges/basPatientDb.h"
#include "bridges_fixture.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace bridges_test;
using plat::Value;
namespace sql = bridges::sql;

namespace {

class PatientDbTest : public OutputFixture {};

TEST_F(PatientDbTest, AKeyAddedElsewhereAfterTheLookIsRefusedAndTheirRowKept) {
    AllTargets();
    struct Case {
        const char* db;
        const char* password;
        const char* table;
        const char* key;
        const char* name;   // a text column of the table
        Value chart;        // as the writer compares it
    };
    const Case cases[] = {
        {"inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID", "Name", Value(QStringLiteral("0042"))},
        {"yoyaku\\Yoyaku.mdb", "", "tblMasPatient", "KarteNo", "Name", Value(42LL)},
        {"fit\\Fit.mdb", kPassword, "PER", "pcode", "pname", Value(42LL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromUtf8(c.table), key = QString::fromUtf8(c.key), name = QString::fromUtf8(c.name);
        plat::jet::Connection mine, theirs;
        mine.OpenPath(Dev(c.db), QString::fromUtf8(c.password));
        theirs.OpenPath(Dev(c.db), QString::fromUtf8(c.password));
        EXPECT_FALSE(sql::KeyExists(mine, table, key, c.chart));
        theirs.Execute(QStringLiteral("Insert Into %1 (%2, %3) Values (?, 'theirs')").arg(table, key, name),
                       {plat::jet::Param{QString(), c.chart}});
        try {
            sql::WriteRow(mine, table, false, key, c.chart, {{name, Value(QStringLiteral("mine"))}});
            ADD_FAILURE() << "the second row of the key was written";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 3022);
        }
        // The next look sees their row (nothing of the first look is kept), and the writer then
        // updates it.
        EXPECT_TRUE(sql::KeyExists(mine, table, key, c.chart));
        auto rs = theirs.OpenRecordset(QStringLiteral("Select %1 From %2").arg(name, table));
        EXPECT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("theirs"));
        rs.reset();
        sql::WriteRow(mine, table, true, key, c.chart, {{name, Value(QStringLiteral("mine"))}});
        rs = theirs.OpenRecordset(QStringLiteral("Select %1 From %2").arg(name, table));
        EXPECT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("mine"));
    }
}

// The exam table's telephone made too short for the patient's: the insert of a new patient and
// the update of a known one both stop the run with the target's message and the engine's reason.
TEST_F(PatientDbTest, ARowTheTableRefusesShowsTheTargetsMessage) {
    AllTargets();
    Switch("pAppReservation", false);
    Switch("pAppImageViewer", false);
    Switch("pAppFitness", false);
    {
        plat::jet::Connection cn;
        cn.OpenPath(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
        cn.DropTable(QStringLiteral("tblMasPersonal"));
        cn.Execute(QStringLiteral("Create Table tblMasPersonal (PersonalID Text(20) Primary Key, Name Text(30), Kana Text(30), "
                                  "Sex Text(1), Birth DateTime, Tel Text(5), Postal Text(8), FullAddress Text(50), RenewDate DateTime)"));
    }
    for (bool known : {false, true}) {
        SCOPED_TRACE(known ? "known patient" : "new patient");
        if (known) {
            plat::jet::Connection cn;
            cn.OpenPath(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
            cn.Execute(QStringLiteral("Insert Into tblMasPersonal (PersonalID, Name) Values ('1234', 'before')"));
        }
        Patients({PatientA()});
        dialogs->expectMessage(plat::vbOK, QStringLiteral("検査管理システムにデータを反映出来ませんでした。\n"));
        EXPECT_FALSE(Rtn_PatientOutput(1));
        dialogs->verifyDone();
        EXPECT_EQ(HistoryRows(), 0);
        plat::jet::Connection cn;
        cn.OpenPath(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
        auto rs = cn.OpenRecordset(QStringLiteral("Select Name From tblMasPersonal"));
        EXPECT_EQ(rs->RecordCount(), known ? 1 : 0);
        if (known) {
            EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("before"));
        }
    }
}

} // namespace
