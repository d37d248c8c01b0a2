/*
 * Checks the letter program's provisioning step through the `provision` result, paths and ini
 * helpers that `LetterFixture` supplies. One test checks the shipped database's table layout. The
 * others check what the step copies and links on a first and a second run, and with the bar ini's
 * CSS value set to 1.
 */
#include "letters_fixture.h"

using namespace letters_test;

namespace {

class BuilderTest : public LetterFixture {};

// The letter table's columns are compared as one comma-joined string, so a change in order fails
// just as a missing column does. The destination table is pinned only by its count of 13 and its
// first and last names.
TEST_F(BuilderTest, ShippedTablesAndColumnOrder) {
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, S("c:\\vek\\Quellith\\Zudodidaduze.mdb"));
    QStringList letter, dest;
    for (const auto& c : cn.Columns(S("診療情報提供書データ"))) letter << c.name;
    for (const auto& c : cn.Columns(S("宛先データ"))) dest << c.name;
    EXPECT_EQ(letter.join(S(",")), S("PersonalID,IDate,ReportTitle,IInst1,IInst2,IInst3,IData1,IData2,IData3,IData4,"
                                      "IData5,IData6,IData7,RenewUser,RenewDate"));
    EXPECT_EQ(dest.size(), 13);
    EXPECT_EQ(dest.first(), S("DestNo"));
    EXPECT_EQ(dest.last(), S("NonUseFlg"));
    cn.Close();
    // With its second argument false, `CreateLetterDb` builds a database that lacks the
    // destination table, and the next lines check that.
    fixtures::CreateLetterDb(S("c:\\old\\Zudodidaduze.mdb"), false);
    fixtures::OpenDb(cn, S("c:\\old\\Zudodidaduze.mdb"));
    EXPECT_FALSE(cn.TableExists(S("宛先データ")));
    EXPECT_TRUE(plat::FileExists(S("c:\\vek\\Quellith\\Addition.mdb")));
    EXPECT_TRUE(plat::FolderExists(S("c:\\vek\\Quellith\\帳票")));
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("System"), S("Title")), S("紹介状"));
}

// The tables the step linked must equal `LetterDynamicsTables()` element by element, order
// included. The copied database must also be the path the letter ini records as SystemDB.
TEST_F(BuilderTest, TheStepLinksNineteenTablesInOrder) {
    EXPECT_EQ(provision.systemDb, S("c:\\DynaData\\vek\\Quellith\\Zudodidaduze.mdb"));
    EXPECT_TRUE(provision.databaseCopied);
    EXPECT_EQ(provision.linked, fixtures::LetterDynamicsTables());
    EXPECT_TRUE(plat::FolderExists(S("c:\\DynaData\\vek\\Quellith\\Template")));
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("System"), S("SystemDB")), provision.systemDb);
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, provision.systemDb);
    for (const auto& t : cn.Tables()) {
        // Local tables are skipped. Each linked table must point at the fixture's server database
        // through exactly the "MS Access;DATABASE=<path>;" connect string.
        if (t.isLink) {
            EXPECT_EQ(t.connect, S("MS Access;DATABASE=") + dyna.serverDb + S(";")) << t.name.toStdString();
        }
    }
}

// A second run must not copy the database again: the letter added before it is still the one
// stored row. Only the template found in the tool folder is copied, and it replaces the older file
// there. A template present only at the target stays untouched.
TEST_F(BuilderTest, RunTwiceKeepsTheDatabaseAndReplacesTemplates) {
    fixtures::AddLetter(provision.systemDb, fixtures::MakeLetterRow(S("123-1"), S("2024/05/01")));
    ASSERT_TRUE(env->writeBytes(S("c:\\vek\\Quellith\\Template\\封筒横.doc"), "new"));
    ASSERT_TRUE(env->writeBytes(S("c:\\DynaData\\vek\\Quellith\\Template\\封筒横.doc"), "old"));
    ASSERT_TRUE(env->writeBytes(S("c:\\DynaData\\vek\\Quellith\\Template\\封筒縦.doc"), "kept"));
    const auto again = fixtures::ProvisionLetterProgram(ToolFolder(), BarIni());
    EXPECT_FALSE(again.databaseCopied);
    EXPECT_EQ(again.templatesCopied, QStringList{S("封筒横.doc")});
    EXPECT_EQ(env->readBytes(S("c:\\DynaData\\vek\\Quellith\\Template\\封筒横.doc")), QByteArray("new"));
    EXPECT_EQ(env->readBytes(S("c:\\DynaData\\vek\\Quellith\\Template\\封筒縦.doc")), QByteArray("kept"));
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, provision.systemDb);
    auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ"));
    EXPECT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(Links().size(), 19);
}

// The block ends the connection's scope, so the table is dropped before the step runs again.
TEST_F(BuilderTest, CssOneLinksNothing) {
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        cn.DropTable(S("受診"));
    }
    // With CSS set to 1 the step links nothing. The dropped table is not re-created, so 18 links
    // remain, and SystemDB still names the same database.
    ASSERT_TRUE(plat::WriteProfileString(BarIni(), S("System"), S("CSS"), S("1")));
    const auto r = fixtures::ProvisionLetterProgram(ToolFolder(), BarIni());
    EXPECT_TRUE(r.linked.isEmpty());
    EXPECT_EQ(Links().size(), 18);
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("System"), S("SystemDB")), provision.systemDb);
}

} // namespace
