#include "bar/startup/basEnv.h"
#include "bar/startup/basToolKey.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Jet.h"
#include "startup_fixture.h"

using startup_test::BarFixture;

namespace {

const QString kFatal = QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。");

EnvOption Opt(long seq, const QString& key, const QString& value) {
    EnvOption o;
    o.ESeqNo = seq;
    o.EKey = key;
    o.EValue = value;
    return o;
}

class EnvLookupTest : public BarFixture {
protected:
    void Load(std::initializer_list<EnvOption> rows) {
        auto& opts = gBar().gEnvOptions;
        opts.assign(1, EnvOption{});
        opts.insert(opts.end(), rows);
    }
};

TEST_F(EnvLookupTest, NothingLoadedGivesEmptyTextEvenForFlags) {
    EXPECT_EQ(Rtn_GetEnv(QStringLiteral("pAppCR"), 0), QString());
    EXPECT_EQ(Rtn_GetEnv(QString(), 206), QString());
}

TEST_F(EnvLookupTest, LookupsByKeyAndNumber) {
    Load({Opt(206, QStringLiteral("pAppPromech"), QStringLiteral("TrUe")),
          Opt(0, QStringLiteral("pAppCR"), QStringLiteral("FALSE")),
          Opt(0, QStringLiteral("pAppPACS"), QString()),
          Opt(0, QStringLiteral("pAppJ1"), QStringLiteral("yes")),
          Opt(0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\h\\DynL0010.mdb")),
          Opt(216, QStringLiteral("pAFolderCR"), QStringLiteral("c:\\cr\\")),
          Opt(216, QStringLiteral("pAFolderCR2"), QStringLiteral("second"))});
    struct Case { const char* key; long seq; const char* value; };
    const Case cases[] = {
        {"pAppPromech", 0, "-1"},      // TRUE in any case
        {"pAppCR", 0, "0"},            // FALSE
        {"pAppPACS", 0, "0"},          // empty value
        {"pAppJ1", 0, "0"},            // any other word
        {"pAppMissing", 0, "0"},       // missing flag
        {"pAMissing", 0, ""},          // missing option
        {"pAFinDbs", 0, "c:\\h\\DynL0010.mdb"},
        {"pafindbs", 0, ""},           // keys differ by case
        {"", 216, "c:\\cr\\"},         // first entry of that number
        {"", 206, "-1"},               // found by number: its key makes it a flag
        {"pAFolderCR2", 216, "c:\\cr\\"},  // either matches: the first entry wins
        {"", 0, ""},                   // entry 0 never matches
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rtn_GetEnv(QString::fromUtf8(c.key), c.seq), QString::fromUtf8(c.value)) << c.key << "/" << c.seq;
}

// ---- Loading and rebuilding ---------------------------------------------------------------

class EnvStoreTest : public BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        paths = fixtures::MakeSampleClinic();
        gBar().gSetting.ClientDB = paths.clientDb;
        gBar().gSetting.ServerDB = paths.serverDb;
        gBar().gCompanyID = QStringLiteral("C000");
        fixtures::CreateEnvTemplateDb(Rtn_EnvTemplateFile());
        plat::jet::Connection client;
        fixtures::OpenDb(client, paths.clientDb);
        client.Execute(QStringLiteral("Delete From [_■環境設定]"));
        fixtures::AddEnvOption(client, 206, QStringLiteral("pAppPromech"), QStringLiteral("TRUE"));
        fixtures::AddEnvOption(client, 0, QStringLiteral("pAFolderCR"), QStringLiteral("c:\\cr\\"), QStringLiteral("CR"));
        client.Close();
    }

    long CountRows(const QString& db, const QString& table) {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N From [") + table + QStringLiteral("]"));
        return static_cast<long>(rs->Field(0).toLongLong());
    }

    fixtures::DynamicsPaths paths;
};

TEST_F(EnvStoreTest, MissingDatabaseIsRebuiltAndEachRowLoadedOnce) {
    ASSERT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    Rtn_EnvLoad();
    ASSERT_TRUE(plat::FileExists(Rtn_EnvDbFile()));

    const auto& opts = gBar().gEnvOptions;
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0].ESeqNo, 0);
    EXPECT_TRUE(opts[0].EKey.isEmpty());
    EXPECT_EQ(opts[1].EKey, QStringLiteral("pAppPromech"));
    EXPECT_EQ(opts[2].EDetail, QStringLiteral("CR"));
    EXPECT_TRUE(opts[2].EDetail2.isEmpty());
    EXPECT_EQ(Rtn_GetEnv(QString(), 206), QStringLiteral("-1"));
}

TEST_F(EnvStoreTest, RebuildImportsClientTablesAndLinkedOnesFromTheServer) {
    {
        plat::jet::Connection server;
        fixtures::OpenDb(server, paths.serverDb);
        server.Execute(QStringLiteral("Delete From [_■FCRメニュー]"));
        server.Execute(QStringLiteral("Insert Into [_■FCRメニュー] (menucode, menuname) Values ('M1', 'chest')"));
        server.Close();
    }
    Rtn_EnvRebuild();
    const QString db = Rtn_EnvDbFile();
    EXPECT_EQ(CountRows(db, QStringLiteral("_■環境設定")), 2);
    EXPECT_EQ(CountRows(db, QStringLiteral("_■FCRメニュー")), 1);
    plat::jet::Connection cn;
    cn.OpenPath(db);
    for (const char* t : {"_■FCRセットメニュー", "_■FCRセットメニュー明細", "_■検査管理連携マスタ"})
        EXPECT_TRUE(cn.TableExists(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(cn.TableExists(QStringLiteral("医院情報")));
    EXPECT_EQ(gBar().gEnvOptions.size(), 3u);
}

TEST_F(EnvStoreTest, ExistingDatabaseIsReadAsItIs) {
    Rtn_EnvRebuild();
    {
        plat::jet::Connection cn;
        cn.OpenPath(Rtn_EnvDbFile());
        cn.Execute(QStringLiteral("Delete From [_■環境設定] Where ESeqNo = 206"));
    }
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 2u);
}

TEST_F(EnvStoreTest, StoreStaysEmptyOutsideTheExtendedEditionOrWithoutClient) {
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 1u);
    EXPECT_EQ(Rtn_GetEnv(QStringLiteral("pAppPromech"), 0), QString());

    gBar().gCompanyID = QStringLiteral("C000");
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\none.mdb");
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 1u);
    EXPECT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    Rtn_EnvRebuild();   // does nothing either
    EXPECT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(EnvStoreTest, WithFingerAuthToolAndNoClientTheMissingDatabaseEndsTheBar) {
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-3-9a"))));
    gBar().gSetting.ClientDB.clear();
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_EnvLoad(), plat::ProgramEnded);
}

TEST_F(EnvStoreTest, MissingTemplateEndsTheBar) {
    ASSERT_TRUE(plat::DeleteFile(Rtn_EnvTemplateFile()));
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_EnvRebuild(), plat::ProgramEnded);
}

TEST_F(EnvStoreTest, SequenceNumberThatIsNoLongIntegerEndsTheBar) {
    struct Case { const char* insert; const char* number; };
    const Case cases[] = {
        {"Insert Into [_■環境設定] (EKey, EValue) Values ('pX', 'y')", "(94) "},                        // Null
        {"Insert Into [_■環境設定] (ESeqNo, EKey, EValue) Values (5000000000, 'pX', 'y')", "(6) "},     // beyond 32 bits
    };
    for (const Case& c : cases) {
        Rtn_EnvRebuild();
        {
            plat::jet::Connection cn;
            cn.OpenPath(Rtn_EnvDbFile());
            cn.Execute(QString::fromUtf8(c.insert));
        }
        dialogs->expectMessage(plat::vbOK, kFatal);
        EXPECT_THROW(Rtn_EnvLoad(), plat::ProgramEnded) << c.number;
        EXPECT_TRUE(dialogs->lastMessage().contains(QString::fromUtf8(c.number))) << dialogs->lastMessage().toStdString();
    }
}

TEST_F(EnvStoreTest, OutputHistoryCheck) {
    Rtn_EnvLoad();
    Rtn_CheckFinDbs();   // no pAFinDbs: passes

    gBar().gEnvOptions.push_back(Opt(0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\hist\\DynL0010.mdb")));
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_CheckFinDbs();   // not the extended edition: passes

    gBar().gCompanyID = QStringLiteral("C000");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_CheckFinDbs(), plat::ProgramEnded);

    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\hist")));
    plat::jet::CreateDatabase(QStringLiteral("c:\\hist\\DynL0010.mdb"));
    Rtn_CheckFinDbs();
}

} // namespace
