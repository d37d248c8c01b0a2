// The provisioning step: copy rules, server folder variants, links, and a failure mid-run.
#include "setup_fixture.h"

#include "bar/startup/basToolKey.h"
#include "platform/AppExit.h"

namespace setup_test {
namespace {

// Builds runs and a row for tool key F-1-8, whose tool folder is Tool() and whose server folder is
// Server(). The tests below treat the tool as installed once Tool() exists.
class SetupStep : public SetupFixture {
protected:
    // A run prepared as the driver prepares it.
    setup::Run MakeRun() {
        setup::Run run;
        run.clientDb = ClientDb();
        run.serverDb = ServerDb();
        run.serverFolder = S("c:\\DynaData\\");
        // The bar's global ServerDB is set as well, so that it agrees with run.serverDb.
        gBar().gSetting.ServerDB = ServerDb();
        return run;
    }
    // A row of the guidance tool's folder with the given copy items.
    static setup::ToolRow Row(setup::FolderVariant variant, const std::vector<setup::CopyItem>& copies) {
        setup::ToolRow r;
        r.key = S("F-1-8");
        r.serverFolderName = S("Probe");
        r.variant = variant;
        r.copies = copies;
        return r;
    }
    static QString Tool() { return S("c:\\vek\\Guidance\\"); }
    static QString Server() { return S("c:\\DynaData\\vek\\Probe\\"); }
};

TEST_F(SetupStep, CopyRules) {
    using setup::CopyRule;
    // Read off the table: without a source the target is left untouched. WhenAbsent and Folder
    // copy only when the target is absent. WhenPresent copies whenever the source exists,
    // replacing an old target.
    const struct {
        CopyRule rule;
        bool source, target;
        const char* expected;   // the target's content afterwards ("" = none)
    } cases[] = {
        {CopyRule::WhenAbsent, false, false, ""},   {CopyRule::WhenAbsent, true, false, "new"},
        {CopyRule::WhenAbsent, false, true, "old"}, {CopyRule::WhenAbsent, true, true, "old"},
        {CopyRule::WhenPresent, false, false, ""},  {CopyRule::WhenPresent, true, false, "new"},
        {CopyRule::WhenPresent, false, true, "old"}, {CopyRule::WhenPresent, true, true, "new"},
        {CopyRule::Folder, false, false, ""},       {CopyRule::Folder, true, false, "new"},
        {CopyRule::Folder, false, true, "old"},     {CopyRule::Folder, true, true, "old"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own numbered item so that cases never see each other's files: case 1
        // is Template\file1 and case 9 is dir9.
        const QString item = (c.rule == CopyRule::Folder ? S("dir") : S("Template\\file")) + QString::number(++n);
        SCOPED_TRACE(item.toStdString());
        const QString inner = c.rule == CopyRule::Folder ? S("\\sub\\a.txt") : QString();
        if (c.source) env->writeBytes(Tool() + item + inner, "new");
        if (c.target) env->writeBytes(Server() + item + inner, "old");
        // The tool folder is made even in cases without a source, so that the block runs instead
        // of being skipped as not installed.
        plat::CreateFolder(Tool());
        setup::Run run = MakeRun();
        const setup::ToolRow row = Row(setup::FolderVariant::Plain, {{item, c.rule}});
        ASSERT_TRUE(setup::RunBlock(run, row));
        // An absent target reads back as empty bytes, which is what the "" cases expect.
        EXPECT_EQ(env->readBytes(Server() + item + inner), QByteArray(c.expected));
    }
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());
}

TEST_F(SetupStep, FolderVariants) {
    using setup::FolderVariant;
    const struct {
        FolderVariant variant;
        bool folderBefore;
        // Read off the table: Plain always leaves the folder without a template. WithTemplate adds
        // Template only when it created the folder. TemplateTested adds Template either way. None
        // makes nothing.
        bool folderAfter, templateAfter;
    } cases[] = {
        {FolderVariant::Plain, false, true, false},          {FolderVariant::Plain, true, true, false},
        {FolderVariant::WithTemplate, false, true, true},    {FolderVariant::WithTemplate, true, true, false},
        {FolderVariant::TemplateTested, false, true, true},  {FolderVariant::TemplateTested, true, true, true},
        {FolderVariant::None, false, false, false},
    };
    for (const auto& c : cases) {
        // The tens digit is the variant's enum value and the units digit is 1 when the folder
        // existed beforehand.
        SCOPED_TRACE(static_cast<int>(c.variant) * 10 + c.folderBefore);
        // The server folder is deleted first so that each case starts from its own folderBefore
        // state.
        plat::DeleteFolder(Server());
        if (c.folderBefore) plat::CreateFolder(Server());
        plat::CreateFolder(Tool());
        setup::Run run = MakeRun();
        ASSERT_TRUE(setup::RunBlock(run, Row(c.variant, {})));
        EXPECT_EQ(plat::FolderExists(Server()), c.folderAfter);
        EXPECT_EQ(plat::FolderExists(Server() + S("Template")), c.templateAfter);
    }
}

TEST_F(SetupStep, NotInstalledOrConditionFalseDoesNothing) {
    setup::Run run = MakeRun();
    // Tool() does not exist yet, so the block is not run.
    EXPECT_FALSE(setup::RunBlock(run, Row(setup::FolderVariant::Plain, {})));
    plat::CreateFolder(Tool());
    setup::ToolRow row = Row(setup::FolderVariant::Plain, {});
    row.condition = [](const setup::Run&) { return false; };
    EXPECT_FALSE(setup::RunBlock(run, row));
    EXPECT_FALSE(plat::PathExists(Server()));
    // Neither refusal records the block as run.
    EXPECT_TRUE(run.blocksRun.isEmpty());
}

// The tool's database has local 医院情報 and 小児科_成長 tables, and the server lacks 小児科_成長. After the
// block, tables the server has become links. The missing one stays a local table, with one message
// naming it and the target, and one failure naming F-1-8.
TEST_F(SetupStep, LinksReplaceLocalTablesAndKeepWhatTheServerLacks) {
    const QString db = S("c:\\vek\\Guidance\\Guidance.mdb");
    fixtures::CreateToolDb(db);
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        cn.CreateTable(S("医院情報"), {{S("医院名称"), plat::jet::ColType::Text}});
        cn.CreateTable(S("小児科_成長"), {{S("メモ"), plat::jet::ColType::Text}});
        cn.Close();
        plat::jet::Connection server;
        fixtures::OpenDb(server, ServerDb());
        server.DropTable(S("小児科_成長"));
        server.Close();
    }
    setup::ToolRow row = Row(setup::FolderVariant::Plain, {{S("Guidance.mdb"), setup::CopyRule::WhenAbsent}});
    row.tables = QStringList{S("医院情報"), S("小児科_成長"), S("患者マスター")};
    // The expected box is the one naming the table the server lacks.
    dialogs->expectMessage(plat::vbOK, S("小児科_成長"));
    setup::Run run = MakeRun();
    ASSERT_TRUE(setup::RunBlock(run, row));
    const QString target = Server() + S("Guidance.mdb");
    EXPECT_TRUE(IsLink(target, S("医院情報")));
    EXPECT_TRUE(IsLink(target, S("患者マスター")));
    EXPECT_TRUE(Has(target, S("小児科_成長")));
    EXPECT_FALSE(IsLink(target, S("小児科_成長")));
    EXPECT_TRUE(dialogs->lastMessage().contains(target));
    ASSERT_EQ(run.failures.size(), 1);
    EXPECT_TRUE(run.failures[0].contains(S("F-1-8")));
    plat::jet::Connection cn;
    cn.OpenPath(target);
    // Reading through the link returns the server's clinic name, not the local table's empty
    // content.
    EXPECT_EQ(Value(cn, S("Select 医院名称 From 医院情報")), fixtures::DynaClinic{}.name);
    cn.Close();
}

// The target already links 医院情報 to an old server database. After the block, every link must point
// at the current server.
TEST_F(SetupStep, LinksToAnotherServerAreMadeAgain) {
    const QString oldServer = S("c:\\OldData\\DATA.mdb");
    fixtures::CreateDynamicsServerDb(oldServer);
    const QString target = Server() + S("Guidance.mdb");
    fixtures::CreateToolDb(target);
    {
        plat::jet::Connection cn;
        cn.OpenPath(target);
        cn.CreateLink(S("医院情報"), setup::ConnectString(oldServer), S("医院情報"));
        cn.CreateLink(S("患者マスター"), setup::ConnectString(ServerDb()), S("患者マスター"));
        cn.Close();
    }
    plat::CreateFolder(Tool());
    setup::ToolRow row = Row(setup::FolderVariant::Plain, {{S("Guidance.mdb"), setup::CopyRule::WhenAbsent}});
    row.tables = QStringList{S("医院情報"), S("患者マスター")};
    setup::Run run = MakeRun();
    ASSERT_TRUE(setup::RunBlock(run, row));
    // Only links are checked; local tables in the target are skipped.
    for (const auto& t : TablesIn(target)) {
        if (t.isLink) {
            EXPECT_EQ(t.connect, setup::ConnectString(ServerDb())) << t.name.toStdString();
        }
    }
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());
}

TEST_F(SetupStep, CopyFailureMidRunIsNamedAndTheNextRunCompletes) {
    InstallAll();
    const QString failing = Vek() + S("HealthCheck\\Template\\P健康診断3.xls");
    // Copying to the one failing path reports failure; every other copy goes through
    // plat::CopyFile.
    setup::Hooks().copyFile = [failing](const QString& from, const QString& to, bool overwrite) {
        if (to == failing) return false;
        return plat::CopyFile(from, to, overwrite);
    };
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    const auto stopped = setup::Rtn_FileSetRun(ClientDb());
    EXPECT_FALSE(stopped.completed);
    // The run stops in the block whose copy failed.
    EXPECT_EQ(stopped.blocksRun.last(), S("S-2-12"));
    const QString box = dialogs->lastMessage();
    EXPECT_TRUE(box.contains(S("S-2-12")));
    EXPECT_TRUE(box.contains(failing));
    EXPECT_TRUE(box.contains(S("コピー")));
    // Earlier blocks are whole; the failing one stopped before its template and wrote nothing.
    EXPECT_TRUE(plat::FileExists(Sys() + S("CardReader\\") + toolnames::CardReaderToolIni()));
    EXPECT_TRUE(IsLink(Vek() + S("Measurement\\") + toolnames::MeasureToolDb(), S("医院情報")));
    EXPECT_TRUE(plat::FileExists(Vek() + S("HealthCheck\\Template\\P健康診断2.xls")));
    // The failed copy leaves no file behind at its path.
    EXPECT_FALSE(plat::PathExists(failing));
    EXPECT_FALSE(plat::FileExists(Sys() + S("HealthCheck\\") + toolnames::HealthCheckToolIni()));
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());

    // Without the default hooks restored, the second run would fail on the same copy again.
    setup::Hooks() = Defaults();
    const auto r = RunSetup();
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(plat::FileExists(failing));
    EXPECT_TRUE(IsLink(Vek() + S("HealthCheck\\") + toolnames::HealthCheckToolDb(), S("医院情報"), Password()));
}

TEST_F(SetupStep, SettingsFileThatCannotBeWrittenEndsTheSetUp) {
    InstallAll();
    // A folder where the front-desk tool's settings file belongs.
    plat::CreateFolder(Sys() + S("FrontDesk\\") + toolnames::FrontDeskToolIni());
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    const auto r = setup::Rtn_FileSetRun(ClientDb());
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(dialogs->lastMessage().contains(S("F-1-19a")));
    EXPECT_TRUE(dialogs->lastMessage().contains(Sys() + S("FrontDesk\\") + toolnames::FrontDeskToolIni()));
    // The cause follows the step and the path, as the clinic names it, never the local path.
    EXPECT_TRUE(dialogs->lastMessage().contains(S("パス名が無効です。"))) << dialogs->lastMessage().toStdString();
    // The message must not reveal the test's local root.
    EXPECT_FALSE(dialogs->lastMessage().contains(env->root())) << dialogs->lastMessage().toStdString();
    // The blocks before it are whole.
    EXPECT_TRUE(plat::FileExists(Sys() + S("Guidance\\") + toolnames::GuidanceToolIni()));
    EXPECT_EQ(r.blocksRun.last(), S("F-1-19a"));
}

// CopyFolder copies nested content. It returns false when the target already exists or the source
// is missing, and a failed copy leaves no target behind.
TEST_F(SetupStep, FolderCopyIsWholeOrAbsent) {
    env->writeBytes(S("c:\\src\\a.txt"), "a");
    env->writeBytes(S("c:\\src\\deep\\er\\b.txt"), "b");
    ASSERT_TRUE(plat::CopyFolder(S("c:\\src"), S("c:\\dst\\copy")));
    EXPECT_EQ(env->readBytes(S("c:\\dst\\copy\\deep\\er\\b.txt")), QByteArray("b"));
    EXPECT_FALSE(plat::CopyFolder(S("c:\\src"), S("c:\\dst\\copy")));   // the target exists
    EXPECT_FALSE(plat::CopyFolder(S("c:\\nothing"), S("c:\\dst\\none")));
    EXPECT_FALSE(plat::PathExists(S("c:\\dst\\none")));
    EXPECT_TRUE(Leftovers(S("c:\\dst")).isEmpty());
}

} // namespace
} // namespace setup_test
