// The reservation, card-issue, further, letter-program, certificate, stock, finger-scan,
// change-machine and clinic-specific tools as the set-up provisions them, the migration of the
// reservation lists, and the links of the options database.
#include "setup_fixture.h"

#include "bar/bridges/basFree.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basRead.h"
#include "platform/Keyboard.h"

#include <QDir>

namespace setup_test {
namespace {

// The expected settings files are read from expected/setup/plain/.
QByteArray Expected(const QString& name) { return ExpectedSetupFile(S("plain/") + name); }

class SetupMore : public SetupFixture {
protected:
    // The old shared database at the top of the server tool folder, which is the source of the
    // reservation-list migration.
    QString OldDb() const { return Vek() + toolnames::OldSharedDb(); }
    QString CardIssueDb() const { return Vek() + S("ConsultationCard\\") + toolnames::CardIssueToolDb(); }
    // Each row becomes its columns joined by "|" in select order, so a title T with SortNo 1 gives
    // "T|1"; a table with no rows gives an empty list.
    QStringList Rows(const QString& db, const QString& sql) {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        QStringList out;
        auto rs = cn.OpenRecordset(sql);
        while (!rs->EOF_()) {
            QStringList cols;
            for (int i = 0; i < rs->FieldCount(); ++i) cols << rs->Field(i).toString();
            out << cols.join(S("|"));
            rs->MoveNext();
        }
        rs->Close();
        cn.Close();
        return out;
    }
    // Both lists are read in ID order, so the expected lists below can be compared as sequences.
    QStringList Comments() { return Rows(CardIssueDb(), S("Select ResCommentTitle, SortNo From 予約コメントマスタ Order By ID")); }
    QStringList Times() { return Rows(CardIssueDb(), S("Select ResTime, SortNo From 予約時刻マスタ Order By ID")); }
    // Installs only the tools of the given block keys, so a test sees those blocks' work without
    // the others.
    void InstallOnly(const QStringList& keys) {
        for (const QString& k : keys) fixtures::InstallShippedTool(Sys(), k, Password());
    }
};

// Every settings file these tools receive, byte for byte in cp932.
const char* const kSettingsFiles[][2] = {
    {"Reservation\\ReservationTool.ini", "ReservationTool.ini"},
    {"FluReservation\\FluReservation.ini", "FluReservation.ini"},
    {"ConsultationCard\\ConsultationCard.ini", "ConsultationCard.ini"},
    {"RehabPlan\\RehabPlan.ini", "RehabPlan.ini"},
    {"PregnancyHistory\\PregnancyHistory.ini", "PregnancyHistory.ini"},
    {"WaitingStatus\\Waiting.ini", "Waiting.ini"},
    {"CheckInNumber\\Waiting.ini", "Waiting.ini"},
    {"PrescriptionViewer\\PrescriptionViewer.ini", "PrescriptionViewer.ini"},
    {"Quellith\\Zudodidaduze.ini", "Zudodidaduze.ini"},
    {"Certificate\\Certificate.ini", "Certificate.ini"},
    {"StockManagement\\Stock.ini", "Stock.ini"},
    {"FingerAuth\\FingerAuth.ini", "FingerAuth.ini"},
    {"Mirelle\\Mirelle.ini", "Mirelle.ini"},
    {"ClinicCertificate\\ClinicCertificate.ini", "ClinicCertificate.ini"},
    {"VisitorRegister\\VisitorRegister.ini", "VisitorRegister.ini"},
    {"PublicAssistance\\PublicAssistance.ini", "PublicAssistance.ini"},
};

TEST_F(SetupMore, EveryToolGetsItsFilesSettingsAndLinksAndASecondRunChangesNothing) {
    InstallAll();
    const auto r = RunSetup();
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join(S("\n")).toStdString();
    // Each settings file is compared whole with its expected copy; WaitingStatus and CheckInNumber
    // share one expected Waiting.ini.
    for (const auto& f : kSettingsFiles) {
        SCOPED_TRACE(f[0]);
        EXPECT_EQ(env->readBytes(Sys() + S(f[0])), Expected(S(f[1])));
    }
    // Copies by rule.
    for (const char* f : {"Reservation\\Reservation.mdb", "Reservation\\_MiniMemo.txt", "Reservation\\Template\\予約表1.xls",
                          "FluReservation\\Template\\予診票高齢者.xls", "ConsultationCard\\ConsultationCard.mdb",
                          "RehabPlan\\Template\\リハビリテーション指示箋.xls", "ExamGuide\\検査のご案内.xls",
                          "Quellith\\Zudodidaduze.mdb", "Quellith\\Template\\封筒縦.doc",
                          "StockManagement\\Stock.mdb", "FingerAuth\\FingerAuth.mdb", "ChangeMachine\\ChangeMachine.mdb",
                          "Mirelle\\Mirelle.mdb", "ClinicCertificate\\Template\\証明書3.xls",
                          "PublicAssistance\\Template\\背景\\page10.png", "PublicAssistance\\Template\\帳票4.rpt"})
        EXPECT_TRUE(plat::FileExists(Vek() + S(f))) << f;
    for (const char* d : {"Certificate\\Template", "FingerAuth\\改訂後cnt", "FingerAuth\\指紋データ"})
        EXPECT_TRUE(plat::FolderExists(Vek() + S(d))) << d;
    // Links.
    EXPECT_TRUE(IsLink(Vek() + S("Reservation\\Reservation.mdb"), S("T_特別業務新")));
    EXPECT_TRUE(IsLink(Vek() + S("Quellith\\Zudodidaduze.mdb"), S("受診基本診療")));
    EXPECT_TRUE(IsLink(Vek() + S("Certificate\\Certificate.mdb"), S("紹介先先生リスト")));
    EXPECT_TRUE(IsLink(Vek() + S("Mirelle\\Mirelle.mdb"), S("処置手術マスター")));
    EXPECT_TRUE(IsLink(Vek() + S("VisitorRegister\\VisitorRegister.mdb"), S("保険種類リスト")));
    // Stock.mdb gets no clinic table at all, neither linked nor local.
    EXPECT_FALSE(Has(Vek() + S("StockManagement\\Stock.mdb"), S("医院情報")));
    // The change machine's local database lives in the system folder, not on the server, and links
    // both its record table and 受診.
    EXPECT_TRUE(IsLink(Sys() + S("ChangeMachine\\ChangeMachineLocal.mdb"), S("_■レジ記録日")));
    EXPECT_TRUE(IsLink(Sys() + S("ChangeMachine\\ChangeMachineLocal.mdb"), S("受診")));
    // The address book lands where the address-list export reads it.
    EXPECT_TRUE(IsLink(Rtn_AddressListToolDbPath(ServerDb()), S("患者マスター")));

    // A second run: edited templates are replaced, the memo and the databases are not, and no
    // settings byte changes.
    env->writeBytes(Vek() + S("Reservation\\Template\\予約表1.xls"), "edited");
    env->writeBytes(Vek() + S("Reservation\\_MiniMemo.txt"), "edited memo");
    env->writeBytes(Vek() + S("Quellith\\Template\\封筒縦.doc"), "edited");
    // Every .ini under the system folder, byte for byte, so that any rewrite of a setting shows
    // up.
    const auto settings = Snapshot(Sys(), {S(".ini")});
    const QByteArray letterDb = env->readBytes(Vek() + S("Quellith\\Zudodidaduze.mdb"));
    const int boxes = static_cast<int>(dialogs->messages().size());
    ASSERT_TRUE(RunSetup().completed);
    // The second run adds exactly one box, the completion box RunSetup scripts.
    EXPECT_EQ(static_cast<int>(dialogs->messages().size()), boxes + 1);
    EXPECT_EQ(Snapshot(Sys(), {S(".ini")}), settings);
    EXPECT_EQ(env->readBytes(Vek() + S("Quellith\\Zudodidaduze.mdb")), letterDb);
    // The reservation template is only checked to differ from the edit, while the letter template
    // must equal the shipped bytes again and the memo must keep its edit.
    EXPECT_NE(env->readBytes(Vek() + S("Reservation\\Template\\予約表1.xls")), QByteArray("edited"));
    EXPECT_EQ(env->readBytes(Vek() + S("Quellith\\Template\\封筒縦.doc")), fixtures::LetterTemplateBytes(S("封筒縦.doc")));
    EXPECT_EQ(env->readBytes(Vek() + S("Reservation\\_MiniMemo.txt")), QByteArray("edited memo"));
}

TEST_F(SetupMore, WithCssSetSettingsAndCopiesOnlyAndToolDatabasesMissingEverywhere) {
    InstallOnly({S("S-2-8"), S("S-2-3a"), S("F-1-36"), S("S-3-13"), S("S-3-9a")});
    // With the shipped finger-scan database deleted here, it is also absent at the server, as
    // checked below.
    plat::DeleteFile(Sys() + S("FingerAuth\\") + toolnames::FingerAuthToolDb());
    // This line is not one the set-up writes; it must survive the rewrite of SystemDB.
    plat::WriteProfileString(Sys() + S("Quellith\\Zudodidaduze.ini"), S("Window"), S("Left"), S("10"));
    // Old reservation lists are present, so the old file still existing shows that CSS skipped the
    // migration.
    fixtures::AddOldReservationLists(OldDb(), {S("10")});
    gBar().gSetting.CSS = 1;
    std::vector<plat::KeyEvent> keys;
    plat::SetKeyEventRecorder([&](const plat::KeyEvent& k) { keys.push_back(k); });
    ASSERT_TRUE(RunSetup().completed);
    // The recorder captures the local vector by reference, so it is removed before that vector
    // goes out of scope.
    plat::SetKeyEventRecorder({});
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(IsLink(Vek() + S("Quellith\\Zudodidaduze.mdb"), S("医院情報")));
    EXPECT_FALSE(Has(Sys() + S("ChangeMachine\\ChangeMachineLocal.mdb"), S("受診")));
    EXPECT_TRUE(plat::FileExists(OldDb()));   // no migration
    // The letter program's other lines stay; SystemDB names the server copy.
    const QString ini = Sys() + S("Quellith\\Zudodidaduze.ini");
    EXPECT_EQ(plat::GetProfileString(ini, S("Window"), S("Left")), S("10"));
    EXPECT_EQ(plat::GetProfileString(ini, S("System"), S("Title")), S("紹介状"));
    EXPECT_EQ(plat::GetProfileString(ini, S("System"), S("SystemDB")), Vek() + S("Quellith\\Zudodidaduze.mdb"));
    // Finger-scan database missing everywhere: both folders and the three keys all the same.
    const QString finger = Sys() + S("FingerAuth\\FingerAuth.ini");
    // SystemDB and FDataFolder name the server copies, while Target names the client database.
    EXPECT_EQ(plat::GetProfileString(finger, S("Config"), S("SystemDB")), Vek() + S("FingerAuth\\FingerAuth.mdb"));
    EXPECT_EQ(plat::GetProfileString(finger, S("Config"), S("FDataFolder")), Vek() + S("FingerAuth\\指紋データ"));
    EXPECT_EQ(plat::GetProfileString(finger, S("Config"), S("Target")), ClientDb());
    EXPECT_TRUE(plat::FolderExists(Vek() + S("FingerAuth\\改訂後cnt")));
    EXPECT_FALSE(plat::FileExists(Vek() + S("FingerAuth\\FingerAuth.mdb")));
    // The card-issue tool names the reservation database that the block before placed.
    EXPECT_EQ(plat::GetProfileString(Sys() + S("ConsultationCard\\ConsultationCard.ini"), S("System"), S("ReservationDB")),
              Vek() + S("Reservation\\Reservation.mdb"));
}

// ReservationDB is written empty while no reservation database has been placed, and a later run
// fills it once block S-2-8 has placed one.
TEST_F(SetupMore, CardIssueWithoutReservationToolWritesAnEmptyPathUntilTheDatabaseIsPlaced) {
    InstallOnly({S("S-2-3a")});
    ASSERT_TRUE(RunSetup().completed);
    const QString ini = Sys() + S("ConsultationCard\\ConsultationCard.ini");
    EXPECT_EQ(plat::GetProfileString(ini, S("System"), S("CardIssueDB")), CardIssueDb());
    EXPECT_TRUE(plat::GetProfileString(ini, S("System"), S("ReservationDB")).isEmpty());
    InstallOnly({S("S-2-8")});
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_EQ(plat::GetProfileString(ini, S("System"), S("ReservationDB")), Vek() + S("Reservation\\Reservation.mdb"));
}

TEST_F(SetupMore, SortNumbersOfOldIds) {
    InstallOnly({S("S-2-3a")});
    // The old IDs mix numbers, a letter code, an empty text and a null, one old comment row each.
    fixtures::AddOldReservationLists(OldDb(), {S("10"), S("25"), S("7"), S("A1"), S(""), S("<null>"), S("40000")});
    ASSERT_TRUE(RunSetup().completed);
    // Inserted in the text order of the old ID: null, "", "10", "25", "40000", "7", "A1".
    QStringList byId;
    // Expected SortNo values: "10" gives 1, "25" gives 2, "7" gives 0, while "40000", "A1", "" and
    // null all give 99.
    for (const QString& row : Rows(CardIssueDb(), S("Select ResComment3, SortNo From 予約コメントマスタ Order By ID"))) byId << row;
    EXPECT_EQ(byId, (QStringList{S("旧<null>|99"), S("旧|99"), S("旧10|1"), S("旧25|2"), S("旧40000|99"), S("旧7|0"), S("旧A1|99")}));
    // The times come from the old database too, replacing the tool's own 08:00 row that stays when
    // the old one has no time list.
    EXPECT_EQ(Times(), (QStringList{S("09:00|1"), S("09:30|2")}));
    // After migrating, the old file exists only under the second migrated name.
    EXPECT_FALSE(plat::FileExists(OldDb()));
    EXPECT_TRUE(plat::FileExists(toolnames::SecondMigratedName(OldDb())));
    // The links are gone again.
    EXPECT_FALSE(Has(CardIssueDb(), S("_■予約コメントマスタ")));
    EXPECT_FALSE(Has(CardIssueDb(), S("_■予約時刻マスタ")));
}

TEST_F(SetupMore, SourceOfTheReservationListsMigration) {
    // own puts the old lists under the old database's own name, migrated puts them under
    // MigratedName, and runs says whether a migration is expected.
    struct Case {
        const char* name;
        bool own, migrated;
        bool runs;
    } cases[] = {{"none", false, false, false}, {"own name", true, false, true}, {"migrated name", false, true, true},
                 {"both", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown followed by SetUp gives each case fresh fixture databases and default hooks
        // within the one test.
        TearDown();
        SetUp();
        InstallOnly({S("S-2-3a")});
        if (c.own) fixtures::AddOldReservationLists(OldDb(), {S("30")});
        if (c.migrated) fixtures::AddOldReservationLists(toolnames::MigratedName(OldDb()), {S("50")});
        ASSERT_TRUE(RunSetup().completed);
        const QString second = toolnames::SecondMigratedName(OldDb());
        EXPECT_EQ(plat::FileExists(second), c.runs);
        if (!c.runs) {
            // With no source, the tool's shipped comment stays and nothing is renamed.
            EXPECT_EQ(Comments(), QStringList{S("出荷時コメント|1")});
            continue;
        }
        // Expected sort numbers are 3 when the own-named file (ID "30") is the source and 5 when
        // only the migrated-named one (ID "50") is; with both present, 3 shows the own-named file
        // is read.
        EXPECT_EQ(Comments(), QStringList{S("旧コメント1|") + (c.own ? S("3") : S("5"))});
        // Own name first: the migrated-named file stays where it is.
        EXPECT_FALSE(plat::FileExists(c.own ? OldDb() : toolnames::MigratedName(OldDb())));
        if (c.own && c.migrated) {
            EXPECT_TRUE(plat::FileExists(toolnames::MigratedName(OldDb())));
        }
        // A second run migrates nothing again; a file left under the migrated name is named in a box.
        if (c.own && c.migrated) dialogs->expectMessage(plat::vbOK, S("移行済みのファイルが既にある"));
        // With both files, the second run shows the summary box before completion, so RunSetup is
        // told to expect it.
        ASSERT_TRUE(RunSetup(c.own && c.migrated).completed);
        EXPECT_EQ(Comments(), QStringList{S("旧コメント1|") + (c.own ? S("3") : S("5"))});
    }
}

TEST_F(SetupMore, TimeListMissingInTheOldDatabaseKeepsTheToolsTimes) {
    InstallOnly({S("S-2-3a")});
    // The false argument leaves the time list out of the old database; the comments still migrate
    // and the old file is still renamed.
    fixtures::AddOldReservationLists(OldDb(), {S("20")}, false);
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_EQ(Comments(), QStringList{S("旧コメント1|2")});
    EXPECT_EQ(Times(), QStringList{S("08:00|1")});
    EXPECT_TRUE(plat::FileExists(toolnames::SecondMigratedName(OldDb())));
}

TEST_F(SetupMore, StatementThatCannotRunKeepsTheToolsListsAndTheOldName) {
    InstallOnly({S("S-2-3a")});
    // An old comment list without ResComment3: the insert cannot run.
    {
        plat::CreateFolder(Vek());
        plat::jet::CreateDatabase(OldDb());
        plat::jet::Connection cn;
        cn.OpenPath(OldDb());
        plat::jet::ColumnDef id, title;
        id.name = S("ResCommentID");
        id.type = plat::jet::ColType::Text;
        id.size = 10;
        title.name = S("ResCommentTitle");
        title.type = plat::jet::ColType::Text;
        title.size = 50;
        cn.CreateTable(S("_■予約コメントマスタ"), {id, title});
        cn.Execute(S("Insert Into _■予約コメントマスタ (ResCommentID, ResCommentTitle) Values ('10', 'x')"));
        cn.Close();
    }
    // The run stops with the abort box, and that box must name block S-2-3a and the card-issue
    // database.
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    setup::FileSetUi ui;
    const auto r = setup::Rtn_FileSetRun(ClientDb(), ui);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(dialogs->messages().last().text.contains(S("S-2-3a")));
    EXPECT_TRUE(dialogs->messages().last().text.contains(CardIssueDb()));
    EXPECT_EQ(Comments(), QStringList{S("出荷時コメント|1")});
    EXPECT_TRUE(IsLink(CardIssueDb(), S("医院情報")));   // each link a step of its own
    EXPECT_FALSE(Has(CardIssueDb(), S("_■予約コメントマスタ")));
    // The failed insert leaves the old file under its own name, so a later run can try again.
    EXPECT_TRUE(plat::FileExists(OldDb()));
    // No unfinished copy or link may remain under the server tool folder.
    EXPECT_TRUE(Leftovers(Vek()).isEmpty());
}

TEST_F(SetupMore, SecondMigratedNameTakenLeavesTheListsAndNamesBothFiles) {
    InstallOnly({S("S-2-3a")});
    fixtures::AddOldReservationLists(OldDb(), {S("10")});
    // The second migrated name is already taken, so the list stays unmigrated while the run still
    // completes with its summary.
    env->writeBytes(toolnames::SecondMigratedName(OldDb()), "taken");
    dialogs->expectMessage(plat::vbOK, S("移行済みのファイルが既にある"));
    ASSERT_TRUE(RunSetup(true).completed);
    bool named = false;
    // A single box must hold the list's name, the old file and the taken name together.
    for (const auto& m : dialogs->messages())
        if (m.text.contains(S("予約コメント")) && m.text.contains(OldDb()) && m.text.contains(toolnames::SecondMigratedName(OldDb())))
            named = true;
    EXPECT_TRUE(named);
    EXPECT_EQ(Comments(), QStringList{S("出荷時コメント|1")});
    EXPECT_TRUE(plat::FileExists(OldDb()));
    EXPECT_TRUE(IsLink(CardIssueDb(), S("医院情報")));
}

TEST_F(SetupMore, BarReadsAReservationAddedToTheServerCopy) {
    InstallOnly({S("S-2-8")});
    ASSERT_TRUE(RunSetup().completed);
    {
        plat::jet::Connection cn;
        cn.OpenPath(Vek() + S("Reservation\\Reservation.mdb"));
        // A reservation is added to the server copy after the set-up; reading reservations for
        // KarteNo 123 must then return it.
        cn.Execute(S("Insert Into tblDatReserve (KarteNo, RClassCode, YDate, YJikan, Bikou) Values (123, 20, '2025/01/10', '10:30', '採血')"));
        cn.Close();
    }
    Rtn_ReadReservations(S("123"));
    EXPECT_EQ(gBar().gReservations[2].YDate, S("2025/01/10"));
    EXPECT_EQ(gBar().gReservations[2].Bikou, S("採血"));
}

TEST_F(SetupMore, MirelleSettingIsReadAtTheBarsNextStart) {
    InstallOnly({S("F-1-98")});
    Rtn_ReadBarSettings();
    // The setting is read before the run, and the run itself must leave the global unchanged.
    const QString before = gBar().gSetting.NoticeBarDB;
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_EQ(gBar().gSetting.NoticeBarDB, before);
    // Only a fresh read of the bar settings picks up the Mirelle path that the run wrote.
    Rtn_ReadBarSettings();
    EXPECT_EQ(gBar().gSetting.NoticeBarDB, Vek() + S("Mirelle\\Mirelle.mdb"));
}

TEST_F(SetupMore, ChangeMachineOpensItsLocalDatabaseBetweenShiftDownAndUp) {
    InstallOnly({S("S-3-13")});
    std::vector<int> flags;
    // Every synthesized event must be the Shift key, and its flags are kept to check that presses
    // and releases pair up.
    plat::SetKeyEventRecorder([&](const plat::KeyEvent& k) {
        EXPECT_EQ(k.vk, plat::VK_SHIFT);
        flags.push_back(k.flags);
    });
    const QString local = Sys() + S("ChangeMachine\\ChangeMachineLocal.mdb");
    // Without the tool's database at the server only the first pass runs.
    plat::DeleteFile(Sys() + S("ChangeMachine\\ChangeMachine.mdb"));
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_TRUE(IsLink(local, S("患者マスター")));
    EXPECT_FALSE(Has(local, S("_■tblBiko")));
    ASSERT_FALSE(flags.empty());
    // Flags alternate, with even indices 0 and odd ones KEYEVENTF_KEYUP, so four events read down,
    // up, down, up.
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], i % 2 == 0 ? 0 : plat::KEYEVENTF_KEYUP);
    // With it, the second pass links its six tables.
    fixtures::CreateChangeMachineDb(Vek() + S("ChangeMachine\\ChangeMachine.mdb"));
    flags.clear();
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_TRUE(IsLink(local, S("_■レジ受診処理済")));
    ASSERT_FALSE(flags.empty());
    // An even count means every Shift press was released.
    EXPECT_EQ(flags.size() % 2, 0u);
    // A local database that does not open: the set-up ends, and the key is let go.
    env->writeBytes(local, "not a database");
    flags.clear();
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    EXPECT_FALSE(setup::Rtn_FileSetRun(ClientDb()).completed);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), plat::KEYEVENTF_KEYUP);
    EXPECT_EQ(flags.size() % 2, 0u);
    // The recorder captures flags by reference, so it is removed before the test ends.
    plat::SetKeyEventRecorder({});
}

TEST_F(SetupMore, OptionsDatabaseLinks) {
    const QString db = BarPath(S("環境設定.mdb"));
    // "C001": untouched, even when present.
    fixtures::CreateEnvTemplateDb(db);
    const QByteArray before = env->readBytes(db);
    ASSERT_TRUE(RunSetup().completed);
    EXPECT_EQ(env->readBytes(db), before);
    // "C000" with CSS = 1: the five links in the present database, its own rows kept.
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        plat::jet::ColumnDef k;
        k.name = S("EKey");
        k.type = plat::jet::ColType::Text;
        k.size = 50;
        // A local table holding one row is added, to show that linking keeps the database's own
        // rows.
        cn.CreateTable(S("_■環境設定"), {k});
        cn.Execute(S("Insert Into _■環境設定 (EKey) Values ('pAppKeep')"));
        cn.Close();
    }
    gBar().gCompanyID = S("C000");
    gBar().gSetting.CSS = 1;
    ASSERT_TRUE(RunSetup().completed);
    // Every table that Rtn_OptionsDbTables names must now be a link.
    for (const QString& t : setup::Rtn_OptionsDbTables()) EXPECT_TRUE(IsLink(db, t)) << t.toStdString();
    EXPECT_EQ(Rows(db, S("Select EKey From _■環境設定")), QStringList{S("pAppKeep")});
    // Missing: rebuilt, then linked.
    plat::DeleteFile(db);
    ASSERT_TRUE(RunSetup().completed);
    for (const QString& t : setup::Rtn_OptionsDbTables()) EXPECT_TRUE(IsLink(db, t)) << t.toStdString();
    // A server without 小児科_成長: one box, the other four made.
    {
        plat::jet::Connection cn;
        cn.OpenPath(ServerDb());
        cn.DropTable(S("小児科_成長"));
        cn.Close();
    }
    plat::DeleteFile(db);
    // The missing server table makes the run end with a summary, and exactly one box names that
    // table.
    dialogs->expectMessage(plat::vbOK, S("小児科_成長"));
    ASSERT_TRUE(RunSetup(true).completed);
    int boxes = 0;
    for (const auto& m : dialogs->messages())
        if (m.text.startsWith(S("リンク元にテーブルがありません。")) && m.text.contains(S("小児科_成長"))) ++boxes;
    EXPECT_EQ(boxes, 1);
    // The other four tables are linked despite the one that failed.
    for (const char* t : {"患者マスター", "受診症状", "受診症状血圧", "受診症状検尿"}) EXPECT_TRUE(IsLink(db, S(t))) << t;
}

} // namespace
} // namespace setup_test
