// The card-reader, image, measurement, health-check, guidance and front-desk tools as the set-up
// provisions them, with and without the image filing system: their settings files, copies and
// links, the card reader's option rows and the migration of the old shared database.
#include "setup_fixture.h"

#include "common/basDbcn.h"
#include "common/basFunction.h"

namespace setup_test {
namespace {

QByteArray Expected(const QString& name) { return ExpectedSetupFile(name); }

class SetupTools : public SetupFixture {
protected:
    // The tools of these tests only (the card-issue tool would go on to migrate the old database).
    void InstallAll() {
        for (const char* k : {"S-2-14a", "S-2-14b", "S-2-5a", "S-2-5c", "S-2-12", "S-2-1a", "S-2-31", "F-1-8", "F-1-19a"})
            fixtures::InstallShippedTool(Sys(), S(k), Password());
    }
    QString CardDb() const { return Vek() + S("CardReader\\") + toolnames::CardReaderToolDb(); }
    QString OldDb() const { return Vek() + toolnames::OldSharedDb(); }
    // Each settings file against its expected bytes (plain/ or filing/).
    void ExpectSettings(const QString& variant) {
        const struct {
            const char* file;
            const char* expected;
        } files[] = {
            {"CardReader\\CardReader.ini", "CardReader.ini"},
            {"CardReader\\ImageFiling.ini", "CardReader_ImageFiling.ini"},
            {"CardReader\\CardImageImport.ini", "CardImageImport.ini"},
            {"CardGallery\\CardGallery.ini", "CardGallery.ini"},
            {"SchemaDrawing\\SchemaDrawing.ini", "SchemaDrawing.ini"},
            {"SchemaDrawing\\ImageFiling.ini", "SchemaDrawing_ImageFiling.ini"},
            {"FindingsSchema\\FindingsSchema.ini", "FindingsSchema.ini"},
            {"Measurement\\Watcher\\MeasureWatcher.ini", "MeasureWatcher.ini"},
            {"Measurement\\Importer\\MeasureImporter.ini", "MeasureImporter.ini"},
            {"HealthCheck\\HealthCheck.ini", "HealthCheck.ini"},
            {"Guidance\\Guidance.ini", "Guidance.ini"},
            {"FrontDesk\\FrontDesk.ini", "FrontDesk.ini"},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(f.file);
            QString dir = variant;
            if (!QFile::exists(QStringLiteral(LUMORA_FIXTURE_DIR "/expected/setup/") + variant + S("/") + S(f.expected)))
                dir = S("plain");
            EXPECT_EQ(env->readBytes(Sys() + S(f.file)), Expected(dir + S("/") + S(f.expected)));
        }
    }
};

TEST_F(SetupTools, WithoutImageFilingEveryToolNamesItsServerCopy) {
    InstallAll();
    const auto r = RunSetup();
    ASSERT_TRUE(r.completed);
    ExpectSettings(S("plain"));
    // Copies by rule, folders and templates.
    for (const char* f : {"CardReader\\CardReader.mdb", "CardReader\\ImageFiling.mdb", "CardReader\\img\\card_frame.png",
                          "SchemaDrawing\\ImageFiling.mdb", "SchemaDrawing\\templates\\腹部.png", "Measurement\\Measurement.mdb",
                          "HealthCheck\\HealthCheck.mdb", "HealthCheck\\Template\\団体一覧.xls", "Guidance\\Guidance.mdb",
                          "FrontDesk\\FrontDesk.mdb"})
        EXPECT_TRUE(plat::FileExists(Vek() + S(f))) << f;
    EXPECT_TRUE(plat::FolderExists(Vek() + S("Guidance\\Template")));
    EXPECT_TRUE(plat::FolderExists(Vek() + S("FrontDesk\\Template")));
    // Sample scans removed.
    EXPECT_FALSE(plat::FileExists(Sys() + S("CardReader\\保険証データ\\ScanData_1.jpg")));
    EXPECT_FALSE(plat::FileExists(Sys() + S("CardReader\\保険証データ\\ScanData_2.jpg")));
    // Links, the health check's through its password.
    EXPECT_TRUE(IsLink(CardDb(), S("郵便番号マスタ")));
    EXPECT_TRUE(IsLink(Vek() + S("FrontDesk\\FrontDesk.mdb"), S("診療メモリスト")));
    EXPECT_TRUE(IsLink(Vek() + S("HealthCheck\\HealthCheck.mdb"), S("検査新データ"), Password()));
    EXPECT_TRUE(IsLink(Vek() + S("Guidance\\Guidance.mdb"), S("患者マスター")));
    // Option rows for the own copy.
    EXPECT_EQ(Option(CardDb(), 155), S("-1"));
    EXPECT_EQ(Option(CardDb(), 156), S("1"));
    EXPECT_EQ(Option(CardDb(), 157), S("1"));
    EXPECT_EQ(Option(CardDb(), 162), Vek() + S("CardReader\\ImageFiling.mdb"));
    EXPECT_EQ(Option(CardDb(), 163), S("0"));
    EXPECT_EQ(Option(CardDb(), 150), S("読取装置1"));
    // "%0" opens the card reader's copy with its kind.
    std::unique_ptr<plat::jet::Connection> cn;
    EXPECT_TRUE(Rtn_DbOpenByKind(cn, S("S-2-14a"), Vek() + S("CardReader\\ImageFiling.mdb"),
                                 plat::GetProfileString(Sys() + S("CardReader\\ImageFiling.ini"), S("Connection"), S("PassWord"))));
    Rtn_DbClose(cn);
    // The shortcut to the schema templates.
    EXPECT_TRUE(plat::FileExists(plat::DesktopFolder() + S("\\vezave.desktop")));
}

TEST_F(SetupTools, WithImageFilingTheToolsNameItsDatabase) {
    InstallAll();
    InstallFiling();
    const auto r = RunSetup();
    ASSERT_TRUE(r.completed);
    ExpectSettings(S("filing"));
    EXPECT_EQ(Option(CardDb(), 155), S("0"));
    EXPECT_EQ(Option(CardDb(), 156), S("3"));
    EXPECT_EQ(Option(CardDb(), 157), S("7"));
    EXPECT_EQ(Option(CardDb(), 162), FilingFolder() + S("ImageFiling.mdb"));
    EXPECT_EQ(Option(CardDb(), 163), S("-1"));
    // The stored PassWord opens the filing system's database with the card reader's kind, and
    // reads back as the password.
    const QString stored = plat::GetProfileString(Sys() + S("CardReader\\ImageFiling.ini"), S("Connection"), S("PassWord"));
    EXPECT_EQ(Rtn_DecodeCharCodes(stored), Password());
    std::unique_ptr<plat::jet::Connection> cn;
    EXPECT_TRUE(Rtn_DbOpenByKind(cn, S("S-2-14a"), FilingFolder() + S("ImageFiling.mdb"), stored));
    Rtn_DbClose(cn);
    // No box shows the password.
    for (const auto& m : dialogs->messages()) EXPECT_FALSE(m.text.contains(Password()));
}

TEST_F(SetupTools, NoInsuranceCategoryKeepsTheCardCategorySettings) {
    InstallAll();
    InstallFiling(false);
    plat::WriteProfileString(Sys() + S("CardReader\\CardImageImport.ini"), S("Section1"), S("GroupID"), S("5"));
    gBar().gCardGroupID = 4;   // an earlier lookup's values are not written either
    dialogs->expectMessage(plat::vbOK, S("保険証の分類がありません"));
    const auto r = RunSetup(true);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(plat::GetProfileString(Sys() + S("CardReader\\CardImageImport.ini"), S("Section1"), S("GroupID")), S("5"));
    EXPECT_TRUE(plat::GetProfileString(Sys() + S("CardReader\\CardImageImport.ini"), S("Section1"), S("CategoryID")).isEmpty());
    EXPECT_EQ(Option(CardDb(), 156), S("0"));
    EXPECT_EQ(Option(CardDb(), 157), S("0"));
    EXPECT_EQ(Option(CardDb(), 163), S("-1"));
}

TEST_F(SetupTools, OldSharedDatabaseIsMigratedOnce) {
    InstallAll();
    fixtures::CreateOldSharedDb(OldDb());
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_FALSE(plat::FileExists(OldDb()));
    EXPECT_TRUE(plat::FileExists(toolnames::MigratedName(OldDb())));
    EXPECT_EQ(toolnames::MigratedName(OldDb()), Vek() + S("VekCommon（移行済み）.mdb"));
    EXPECT_EQ(Option(CardDb(), 150), S("読取装置1"));
    EXPECT_EQ(Option(CardDb(), 151), S("旧設定"));
    EXPECT_EQ(Option(CardDb(), 999), S("<none>"));
    EXPECT_FALSE(Has(CardDb(), S("_■環境設定")));
    EXPECT_FALSE(Has(CardDb(), S("_■補正文字マスタ")));
    plat::jet::Connection cn;
    cn.OpenPath(CardDb());
    EXPECT_EQ(Value(cn, S("Select Count(*) From 補正文字マスタ")), S("3"));
    cn.Close();

    // A second run finds nothing to migrate and adds nothing.
    ASSERT_TRUE(RunSetup().completed);
    cn.OpenPath(CardDb());
    EXPECT_EQ(Value(cn, S("Select Count(*) From 補正文字マスタ")), S("3"));
    cn.Close();
}

TEST_F(SetupTools, OldDatabaseLackingATableMigratesTheOther) {
    InstallAll();
    fixtures::CreateOldSharedDb(OldDb(), true, false);
    dialogs->expectMessage(plat::vbOK, S("_■補正文字マスタ"));
    const auto r = RunSetup(true);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(Option(CardDb(), 151), S("旧設定"));
    EXPECT_TRUE(plat::FileExists(toolnames::MigratedName(OldDb())));
    plat::jet::Connection cn;
    cn.OpenPath(CardDb());
    EXPECT_EQ(Value(cn, S("Select Count(*) From 補正文字マスタ")), S("1"));
    cn.Close();
    // The next run has nothing left to migrate and shows no box about it.
    ASSERT_TRUE(RunSetup().completed);
}

TEST_F(SetupTools, MigrationStatementThatCannotRunLandsNoneOfTheMigration) {
    InstallAll();
    fixtures::CreateOldSharedDb(OldDb());
    // A card reader database without its correction table: the Insert cannot run.
    const QString shipped = Sys() + S("CardReader\\") + toolnames::CardReaderToolDb();
    {
        plat::jet::Connection cn;
        cn.OpenPath(shipped);
        cn.DropTable(S("補正文字マスタ"));
        cn.Close();
    }
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    setup::FileSetUi ui;
    const auto r = setup::Rtn_FileSetRun(ClientDb(), ui);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(dialogs->lastMessage().contains(S("S-2-14a")));
    EXPECT_TRUE(dialogs->lastMessage().contains(CardDb()));
    // The links made before stand (each was a step of its own); the options keep their values,
    // the migration's links are gone again and the old database keeps its name.
    EXPECT_TRUE(IsLink(CardDb(), S("医院情報")));
    EXPECT_EQ(Option(CardDb(), 151), S("標準"));
    EXPECT_FALSE(Has(CardDb(), S("_■環境設定")));
    EXPECT_FALSE(Has(CardDb(), S("_■補正文字マスタ")));
    EXPECT_TRUE(plat::FileExists(OldDb()));
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());
}

TEST_F(SetupTools, MigrationWithTheOldNamesPresent) {
    // With the card-issue tool installed as well, the old database goes on to its second name.
    struct Case {
        const char* name;
        bool own, migrated;
        const char* option151;       // after the first run
        int corrections;             // rows of 補正文字マスタ after the first run (the tool ships one)
        bool ownAfter, migratedIsEarlier, secondAfter;
    } cases[] = {
        {"own name", true, false, "旧設定", 3, false, false, true},
        {"migrated name only", false, true, "標準", 1, false, false, true},
        {"both", true, true, "旧設定", 3, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        InstallAll();
        fixtures::InstallShippedTool(Sys(), S("S-2-3a"), Password());
        if (c.own) fixtures::CreateOldSharedDb(OldDb());
        if (c.migrated) {
            plat::CreateFolder(Vek());
            env->writeBytes(toolnames::MigratedName(OldDb()), "earlier");
        }
        if (c.migrated && !c.own) {
            plat::DeleteFile(toolnames::MigratedName(OldDb()));
            fixtures::CreateOldSharedDb(toolnames::MigratedName(OldDb()));
        }
        ASSERT_TRUE(RunSetup().completed);   // no box about the names
        EXPECT_EQ(Option(CardDb(), 151), S(c.option151));
        plat::jet::Connection cn;
        cn.OpenPath(CardDb());
        EXPECT_EQ(Value(cn, S("Select Count(*) From 補正文字マスタ")).toInt(), c.corrections);
        cn.Close();
        EXPECT_FALSE(Has(CardDb(), S("_■環境設定")));
        EXPECT_EQ(plat::FileExists(OldDb()), c.ownAfter);
        if (c.migratedIsEarlier) {
            EXPECT_EQ(env->readBytes(toolnames::MigratedName(OldDb())), QByteArray("earlier"));
        }
        EXPECT_EQ(plat::FileExists(toolnames::SecondMigratedName(OldDb())), c.secondAfter);
    }
}

TEST_F(SetupTools, MigratedNameTakenMigratesAgainEachRunWithoutABox) {
    InstallAll();   // the card reader without the card-issue tool
    fixtures::CreateOldSharedDb(OldDb());
    env->writeBytes(toolnames::MigratedName(OldDb()), "earlier");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(RunSetup().completed);   // the completion box only
        EXPECT_EQ(Option(CardDb(), 151), S("旧設定"));
        EXPECT_EQ(Option(CardDb(), 150), S("読取装置1"));
        EXPECT_TRUE(plat::FileExists(OldDb()));
        EXPECT_EQ(env->readBytes(toolnames::MigratedName(OldDb())), QByteArray("earlier"));
        // Changed by the clinic meanwhile: the next run takes the old value again.
        plat::jet::Connection cn;
        cn.OpenPath(CardDb());
        cn.Execute(S("Update 環境設定マスタ Set EValue = '標準' Where ESeqNo = 151"));
        cn.Close();
    }
}

TEST_F(SetupTools, SecondRunChangesNoSettingAndShowsNoNewBox) {
    InstallAll();
    InstallFiling();
    fixtures::CreateOldSharedDb(OldDb());
    ASSERT_TRUE(RunSetup().completed);
    const auto iniBefore = Snapshot(S("c:\\vek"), {S(".ini")});
    const QByteArray barIni = env->readBytes(BarPath(S("Lumora.ini")));
    const QByteArray imageCopy = env->readBytes(Vek() + S("CardReader\\ImageFiling.mdb"));
    const QByteArray measure = env->readBytes(Vek() + S("Measurement\\Measurement.mdb"));
    const int boxes = dialogs->count();
    plat::DeleteFile(plat::DesktopFolder() + S("\\vezave.desktop"));

    const auto r = RunSetup();
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(dialogs->count(), boxes + 1);   // the completion only
    EXPECT_EQ(Snapshot(S("c:\\vek"), {S(".ini")}), iniBefore);
    EXPECT_EQ(env->readBytes(BarPath(S("Lumora.ini"))), barIni);
    EXPECT_EQ(env->readBytes(Vek() + S("CardReader\\ImageFiling.mdb")), imageCopy);
    EXPECT_EQ(env->readBytes(Vek() + S("Measurement\\Measurement.mdb")), measure);   // its links stand as they were
    EXPECT_TRUE(plat::FileExists(plat::DesktopFolder() + S("\\vezave.desktop")));   // made again
    EXPECT_TRUE(IsLink(CardDb(), S("医院情報")));
}

TEST_F(SetupTools, EncodedPasswordReadsBack) {
    for (const char* pw : {"", "abc", "鍵-1", "パス ワード"}) {
        const QString text = setup::Rtn_EncodeCharCodes(S(pw));
        EXPECT_FALSE(text.contains(QLatin1Char('-'))) << pw;
        EXPECT_EQ(Rtn_DecodeCharCodes(text), S(pw)) << pw;
    }
    EXPECT_EQ(setup::Rtn_EncodeCharCodes(QString()), S("%0"));
}

} // namespace
} // namespace setup_test
