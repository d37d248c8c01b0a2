// The clinic set-up's driver: its checks and messages, the two paths it stores, the order of
// its blocks and what the health-check and link options change.
#include "setup_fixture.h"

#include "bar/startup/basMain.h"

namespace setup_test {
namespace {

class SetupDriver : public SetupFixture {};

// Each case stops at a different check. The files written here give the Other, NoLink, Empty, Gone
// and Pattern folders exactly the state their case needs: a database with another name, no link
// file, an empty link file, a link naming a missing server, and a link naming a wildcard.
TEST_F(SetupDriver, RefusedPathsGiveTheirMessageFocusAndWriteNothing) {
    env->writeBytes(S("c:\\Other\\X.MDB"), "x");
    env->writeBytes(S("c:\\NoLink\\dyna.mdb"), "x");
    env->writeBytes(S("c:\\Empty\\dyna.mdb"), "x");
    env->writeBytes(S("c:\\Empty\\ダイナ自動リンク.txt"), "");
    env->writeBytes(S("c:\\Gone\\dyna.mdb"), "x");
    env->writeCp932(S("c:\\Gone\\ダイナ自動リンク.txt"), S("DATA=c:\\Nowhere\\DATA.mdb\n"));
    env->writeBytes(S("c:\\Pattern\\dyna.mdb"), "x");
    env->writeCp932(S("c:\\Pattern\\ダイナ自動リンク.txt"), S("DATA=c:\\DynaData\\*.mdb\n"));
    // The ini and the global both start with an earlier client path, so the loop can show that
    // every refusal leaves each of them as it was.
    BarIni(S("System"), S("ClientDB"), S("c:\\Before\\DYNA_cnt.mdb"));
    const QByteArray before = env->readBytes(BarPath(S("Lumora.ini")));
    gBar().gSetting.ClientDB = S("c:\\Before\\DYNA_cnt.mdb");

    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"", "ダイナミクスのクライアントファイルを指定して下さい。"},
        {"c:\\Dynamics\\missing.mdb", "クライアントファイルが存在しません。"},
        {"c:\\Dynamics", "クライアントファイルが存在しません。"},
        {"c:\\Dynamics\\", "クライアントファイルが存在しません。"},
        {"c:\\Dynamics\\*.mdb", "クライアントファイルが存在しません。"},
        {"c:\\Other\\X.MDB", "クライアントファイルにはAccessファイルを指定して下さい。"},
        {"c:\\NoLink\\dyna.mdb", "先にダイナミクスのリンク設定を行って下さい。"},
        {"c:\\Empty\\dyna.mdb", "ダイナミクスのサーバーファイルが見つかりませんでした。"},
        {"c:\\Gone\\dyna.mdb", "ダイナミクスのサーバーファイルが見つかりませんでした。"},
        {"c:\\Pattern\\dyna.mdb", "ダイナミクスのサーバーファイルが見つかりませんでした。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // These fixture fields outlive a single run, so each case starts them again from zero.
        focusCount = 0;
        busyLog.clear();
        dialogs->expectMessage(plat::vbOK, S(c.message));
        setup::FileSetUi ui;
        ui.focusClientDb = [this] { ++focusCount; };
        ui.busy = [this](bool on) { busyLog << on; };
        const auto r = setup::Rtn_FileSetRun(S(c.path), ui);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(dialogs->lastMessage(), S(c.message));
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        EXPECT_EQ(dialogs->messages().last().caption, S("ルモラ"));
        EXPECT_EQ(focusCount, 1);
        // An empty log means the busy callback was never called: each refusal comes before any
        // busy work starts.
        EXPECT_TRUE(busyLog.isEmpty());
        EXPECT_EQ(env->readBytes(BarPath(S("Lumora.ini"))), before);
        EXPECT_EQ(gBar().gSetting.ClientDB, S("c:\\Before\\DYNA_cnt.mdb"));
        // SetUp never sets ServerDB, so it must still be empty after every refusal.
        EXPECT_TRUE(gBar().gSetting.ServerDB.isEmpty());
    }
}

// No tool is installed, so no block runs; under both company IDs the client and server paths must
// still reach the ini and the globals.
TEST_F(SetupDriver, NoToolStoresBothPathsAndCompletes) {
    for (const char* company : {"C001", "C000"}) {
        SCOPED_TRACE(company);
        gBar().gCompanyID = S(company);
        const auto r = RunSetup();
        EXPECT_TRUE(r.completed);
        EXPECT_TRUE(r.blocksRun.isEmpty());
        EXPECT_TRUE(r.failures.isEmpty());
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
        EXPECT_EQ(plat::GetProfileString(BarPath(S("Lumora.ini")), S("System"), S("ClientDB")), ClientDb());
        EXPECT_EQ(plat::GetProfileString(BarPath(S("Lumora.ini")), S("System"), S("ServerDB")), ServerDb());
        EXPECT_EQ(gBar().gSetting.ClientDB, ClientDb());
        EXPECT_EQ(gBar().gSetting.ServerDB, ServerDb());
        // Exactly one busy period per run: switched on once, then off once.
        EXPECT_EQ(busyLog, (QList<bool>{true, false}));
        // RunSetup appends to busyLog, so the log is cleared before the next company's run.
        busyLog.clear();
    }
}

TEST_F(SetupDriver, ClientFolderIsTheTextUpToItsLastBackslash) {
    // The folder name repeats the file name in another letter case: only the last part is the file.
    const QString client = S("c:\\Dyna.mdb\\DYNA.mdb");
    // The client database is made under a folder whose name looks like a file, still pointing at
    // ServerDb(); taking the text up to the last backslash, c:\Dyna.mdb\DYNA.mdb gives the folder
    // c:\Dyna.mdb\.
    fixtures::CreateDynamicsClientDb(client, ServerDb(), true);
    const auto r = RunSetup(false, client);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(gBar().gSetting.ServerDB, ServerDb());
}

TEST_F(SetupDriver, EveryToolRunsInTheDriversOrder) {
    // With every tool installed, blocksRun lists the block keys in the order the driver ran them.
    InstallAll();
    const auto r = RunSetup();
    EXPECT_EQ(r.blocksRun,
              (QStringList{S("S-2-14a"), S("S-2-14b"), S("S-2-5a"), S("S-2-5c"), S("S-2-12"), S("S-2-8"),  S("S-2-7"),
                           S("S-2-3a"),  S("S-2-18a"), S("F-1-3"),  S("F-1-6a"), S("S-2-4"),  S("F-1-7"),  S("F-1-31"),
                           S("F-1-32"),  S("S-2-1a"),  S("S-2-31"), S("F-1-8"),  S("F-1-19a"), S("F-1-36"), S("F-1-37"),
                           S("F-1-40"),  S("S-3-9a"),  S("S-3-13"), S("F-1-98"), S("C-9-1"),  S("C-9-2"),  S("C-9-3")}));
    EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join(S("\n")).toStdString();
    // Positions 19 (F-1-36) and 24 (F-1-98) hold the same keys in the run order above and in
    // Rtn_SetupBlocks, which ties the table's order to the order of the run.
    const auto& blocks = setup::Rtn_SetupBlocks();
    ASSERT_EQ(blocks.size(), 27u);
    EXPECT_EQ(blocks[19].key, S("F-1-36"));
    EXPECT_EQ(blocks[24].key, S("F-1-98"));
}

TEST_F(SetupDriver, HealthCheckSkippedUnlessCheckUpIsZero) {
    InstallAll();
    // The health-check admin file is present, yet CheckUp = 1 must still keep block S-2-12 from
    // running, from creating its server folder and from writing its tool ini.
    env->writeBytes(Sys() + S("HealthCheckAdmin\\admin.txt"), "x");
    gBar().gSetting.CheckUp = 1;
    const auto r = RunSetup();
    EXPECT_FALSE(r.blocksRun.contains(S("S-2-12")));
    EXPECT_FALSE(plat::PathExists(Vek() + setup::Rtn_SetupRow(S("S-2-12")).serverFolderName));
    EXPECT_FALSE(plat::FileExists(Sys() + S("HealthCheck\\") + toolnames::HealthCheckToolIni()));
}

TEST_F(SetupDriver, WithCssSetNothingIsLinkedButCopiesAndSettingsAreMade) {
    InstallAll();
    // The old shared database is created so that its survival shows the migration did not run.
    fixtures::CreateOldSharedDb(Vek() + toolnames::OldSharedDb());
    gBar().gSetting.CSS = 1;
    const auto r = RunSetup();
    EXPECT_TRUE(r.completed);
    const QString measure = Vek() + S("Measurement\\") + toolnames::MeasureToolDb();
    ASSERT_TRUE(plat::FileExists(measure));
    // With CSS = 1 every table of the copied measurement database must be local, never a link.
    for (const auto& t : TablesIn(measure)) EXPECT_FALSE(t.isLink) << t.name.toStdString();
    EXPECT_EQ(plat::GetProfileString(Sys() + S("Measurement\\Watcher\\") + toolnames::MeasureWatchToolIni(), S("Option"),
                                     S("MeasureDB")),
              measure);
    // Neither the migration nor the option rows.
    EXPECT_TRUE(plat::FileExists(Vek() + toolnames::OldSharedDb()));
    // Option row 155 of the card-reader database keeps "0", showing the option rows were not
    // written.
    EXPECT_EQ(Option(Vek() + S("CardReader\\") + toolnames::CardReaderToolDb(), 155), S("0"));
}

} // namespace
} // namespace setup_test
