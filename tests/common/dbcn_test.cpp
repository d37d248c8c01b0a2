// Connections by kind: the connection strings, opening and closing, the column list.
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "platform/Paths.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// The provider part every connection string starts with, whatever the kind.
const QString kProvider = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;");

// Dynamics, Env, ReservationToolDb and "F-1-98" take the path alone and ignore any password;
// DynL0010 and ImageFilingDb add the password as given, and "S-2-14a" first decodes it as a
// character-code list, so "%0" gives an empty password and "%2%97%98" gives "ab".
TEST(DbcnConnectString, EachKindAsBuilt) {
    const QString p = QStringLiteral("c:\\db\\x.mdb");
    struct Case { QString kind, password, expected; } cases[] = {
        {QStringLiteral("Dynamics"), QString(), kProvider + "Data Source=" + p + ";"},
        {QStringLiteral("Dynamics"), QStringLiteral("ignored"), kProvider + "Data Source=" + p + ";"},
        {QStringLiteral("Env"), QStringLiteral("ignored"), kProvider + "Data Source=" + p + ";"},
        {ReservationToolDb, QString(), kProvider + "Data Source=" + p + ";"},
        {QStringLiteral("F-1-98"), QStringLiteral("x"), kProvider + "Data Source=" + p + ";"},
        {QStringLiteral("DynL0010"), QStringLiteral("pw"), kProvider + "Data Source=" + p + ";Jet OLEDB:Database Password=pw;"},
        {ImageFilingDb, QStringLiteral("Kw7-test-pw"),
         kProvider + "Data Source=" + p + ";Jet OLEDB:Database Password=Kw7-test-pw;"},
        {QStringLiteral("S-2-14a"), QStringLiteral("%0"), kProvider + "Data Source=" + p + ";Jet OLEDB:Database Password=;"},
        {QStringLiteral("S-2-14a"), QStringLiteral("%2%97%98"), kProvider + "Data Source=" + p + ";Jet OLEDB:Database Password=ab;"},
        {QStringLiteral("env"), QString(), kProvider},           // kinds are compared with case
        {QStringLiteral("DYNAMICS"), QString(), kProvider},
        {QString(), QString(), kProvider},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rtn_BuildConnectString(c.kind, p, c.password), c.expected) << c.kind.toStdString();
    // The two named kinds differ, and the k-prefixed constants hold the same values as the names.
    EXPECT_NE(ReservationToolDb, ImageFilingDb);
    EXPECT_EQ(kReservationToolDb, ReservationToolDb);
    EXPECT_EQ(kImageFilingDb, ImageFilingDb);
}

class DbcnTest : public ::testing::Test {
protected:
    // Two databases: the settings one without a password and the image one with "ab", plus the
    // menu table the field-list test reads.
    void SetUp() override {
        common::ResetGlobals();
        plat::CreateFolder(QStringLiteral("c:\\db"));
        plat::jet::CreateDatabase(env_, QString());
        plat::jet::CreateDatabase(images_, QStringLiteral("ab"));
        plat::jet::Connection cn;
        cn.OpenPath(env_);
        cn.Execute(QStringLiteral("Create Table [_■FCRメニュー] (menucode Text(10), menuname Text(50), sortno Short, nouseflg YesNo)"));
    }
    void TearDown() override { common::ResetGlobals(); }
    ScopedRoot root_;
    const QString env_ = QStringLiteral("c:\\db\\環境設定.mdb");
    const QString images_ = QStringLiteral("c:\\db\\images.mdb");
};

TEST_F(DbcnTest, OpenSucceedsOrFailsQuietly) {
    // No message is expected here, so failed opens must stay silent.
    ScriptedDialogs dialogs;   // any message box fails the test
    std::unique_ptr<plat::jet::Connection> cn;
    // The arguments are the variable to fill, the kind, the path and the password.
    EXPECT_TRUE(Rtn_DbOpenByKind(cn, QStringLiteral("Env"), env_, QString()));
    EXPECT_EQ(cn->State(), plat::jet::adStateOpen);
    Rtn_DbClose(cn);
    EXPECT_EQ(cn, nullptr);

    // A missing file, an unknown kind with no data source, a wrong or absent password, and a
    // decoded empty password all fail to open.
    struct Case { QString kind, path, password; } failing[] = {
        {QStringLiteral("Dynamics"), QStringLiteral("c:\\db\\none.mdb"), QString()},
        {QStringLiteral("env"), env_, QString()},                        // unknown kind: no data source
        {ImageFilingDb, images_, QStringLiteral("wrong")},
        {ImageFilingDb, images_, QString()},
        {QStringLiteral("S-2-14a"), images_, QStringLiteral("%0")},
    };
    for (const auto& c : failing) {
        EXPECT_FALSE(Rtn_DbOpenByKind(cn, c.kind, c.path, c.password)) << c.kind.toStdString();
        // A failed open still leaves a connection object in the variable, in the closed state.
        ASSERT_NE(cn, nullptr);
        EXPECT_EQ(cn->State(), plat::jet::adStateClosed);
        // closing a connection whose open failed leaves the closed object in the variable
        Rtn_DbClose(cn);
        EXPECT_NE(cn, nullptr);
    }
    // A failed open of a missing path does not create the file.
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\db\\none.mdb")));
    // The char codes decode to the image database's password, so this kind opens it.
    EXPECT_TRUE(Rtn_DbOpenByKind(cn, QStringLiteral("S-2-14a"), images_, QStringLiteral("%2%97%98")));
    EXPECT_TRUE(Rtn_DbOpenByKind(cn, ImageFilingDb, images_, QStringLiteral("ab")));   // the earlier one is released
    Rtn_DbClose(cn);
    std::unique_ptr<plat::jet::Connection> nothing;
    Rtn_DbClose(nothing);
    EXPECT_EQ(nothing, nullptr);
}

TEST_F(DbcnTest, MalformedCharCodeListGoesToTheFatalRoutine) {
    // Makes the program end throw plat::ProgramEnded so the test can go on after it.
    ScopedEndThrows ends;
    long seen = 0;
    common::g().fatal = [&seen](const plat::Error& e) { seen = e.number(); };
    std::unique_ptr<plat::jet::Connection> cn;
    // "%3%97" claims three codes but has one, which decoding reports as error 9, so the open goes
    // to the fatal routine instead of returning false.
    EXPECT_THROW(Rtn_DbOpenByKind(cn, QStringLiteral("S-2-14a"), images_, QStringLiteral("%3%97")), plat::ProgramEnded);
    EXPECT_NE(seen, 0);
}

TEST_F(DbcnTest, FieldListInTableOrderOrEmpty) {
    std::unique_ptr<plat::jet::Connection> cn;
    ASSERT_TRUE(Rtn_DbOpenByKind(cn, QStringLiteral("Env"), env_, QString()));
    // Column names in table order, joined by a comma and a space.
    const QString list = Rtn_GetFieldList(cn.get(), QStringLiteral("_■FCRメニュー"));
    EXPECT_EQ(list, QStringLiteral("menucode, menuname, sortno, nouseflg"));
    // A missing table, a null connection and a closed connection all give an empty string.
    EXPECT_EQ(Rtn_GetFieldList(cn.get(), QStringLiteral("無い")), QString());
    EXPECT_EQ(Rtn_GetFieldList(nullptr, QStringLiteral("_■FCRメニュー")), QString());
    // the list names the columns of an insert that gives every value in table order
    cn->Execute(QStringLiteral("Insert Into _■FCRメニュー (") + list + QStringLiteral(") Select 'A1','胸部 ''正面''',3,False"));
    auto rs = cn->OpenRecordset(QStringLiteral("Select * From _■FCRメニュー"));
    EXPECT_EQ(rs->Field(QStringLiteral("menuname")).toString(), QStringLiteral("胸部 '正面'"));
    EXPECT_EQ(rs->Field(QStringLiteral("sortno")).toLongLong(), 3);
    rs->Close();
    Rtn_DbClose(cn);
    EXPECT_EQ(cn, nullptr);
    plat::jet::Connection closed;
    EXPECT_EQ(Rtn_GetFieldList(&closed, QStringLiteral("_■FCRメニュー")), QString());
}

} // namespace
