// What the bar window reads from databases: the old chart number written for the chart viewer,
// and the check conditions of the Mirelle program.
#include "window_fixture.h"

#include "bar/startup/basMirelle.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/frmLinkbar.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/PeerLog.h"
#include "fixtures/Programs.h"
#include "bar/startup/basLayout.h"
#include "platform/Process.h"
#include "support/ScriptedDialogs.h"

namespace {

// Each test gets an empty server database that ServerDB points at, and a patient file with
// Status=1 whose other keys must survive the writes.
class KarteViewerTest : public BarFolderTest {
protected:
    void SetUp() override {
        BarFolderTest::SetUp();
        fixtures::CreateDynamicsServerDb(kServer);
        gBar().gSetting.ServerDB = kServer;
        WriteBarFile(QStringLiteral("カルテ番号.ini"), {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1")});
    }
    // Inserts one patient row with the given chart number and memo.
    void AddPatient(long karteNo, const QString& memo) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, kServer);
        fixtures::DynaPatient p;
        p.karteNo = karteNo;
        p.name = QStringLiteral("患者");
        p.memo = memo;
        fixtures::AddPatient(cn, p);
        cn.Close();
    }
    QString Written() const {
        return plat::GetProfileString(patient::PatientFilePath(), QStringLiteral("Patient.Info"), QStringLiteral("KarteViewerNo"));
    }
    const QString kServer = QStringLiteral("c:\\DynaData\\DATA.mdb");
};

// After the old-number marker, the digits up to a slash or the end of the memo are read;
// full-width and lower-case markers count. The written value drops the last digit: 12345 gives
// 1234, 33331 gives 3333, and 7 gives 0.
TEST_F(KarteViewerTest, OldChartNumberFromTheMemoOrTheCurrentOne) {
    AddPatient(1001, QStringLiteral("旧NO:12345/転入"));
    AddPatient(1002, QStringLiteral("紹介あり 旧ＮＯ：２２２２１／"));
    AddPatient(1003, QStringLiteral("旧no:33331"));
    AddPatient(1004, QStringLiteral("旧NO:7/"));
    AddPatient(4567, QStringLiteral("メモだけ"));
    const struct {
        const char* chart;
        const char* written;
    } table[] = {
        {"1001", "1234"}, {"1002", "2222"}, {"1003", "3333"}, {"1004", "0"},
        {"4567", "456"},   // no marker
        {"8881", "888"},   // no row
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.chart);
        gBar().gPatient[PatientRecord::KarteNoBranch] = QString::fromLatin1(row.chart);
        Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97"));
        EXPECT_EQ(Written(), QString::fromLatin1(row.written));
    }
    // Without a server path, the memo is not read, so 1001 gives 100.
    gBar().gSetting.ServerDB.clear();
    gBar().gPatient[PatientRecord::KarteNoBranch] = QStringLiteral("1001");
    Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97"));
    EXPECT_EQ(Written(), QStringLiteral("100"));
    // The rest of the file stays as its writer left it.
    EXPECT_EQ(plat::GetProfileString(patient::PatientFilePath(), QStringLiteral("Patient.Info"), QStringLiteral("Status")),
              QStringLiteral("1"));
}

// The F-1-96 key, an empty patient and a deleted patient file each leave nothing written, and a
// deleted file is not created again.
TEST_F(KarteViewerTest, NothingIsWrittenWithoutPatientFileKeyOrPatient) {
    AddPatient(1001, QStringLiteral("旧NO:12345/"));
    gBar().gPatient[PatientRecord::KarteNoBranch] = QStringLiteral("1001");
    Rtn_WriteKarteViewerNo(QStringLiteral("F-1-96"));
    EXPECT_EQ(Written(), QString());
    gBar().gPatient.clear();
    Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97"));
    EXPECT_EQ(Written(), QString());
    plat::DeleteFile(patient::PatientFilePath());
    gBar().gPatient[PatientRecord::KarteNoBranch] = QStringLiteral("1001");
    Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97"));
    EXPECT_FALSE(plat::FileExists(patient::PatientFilePath()));
}

// Letters after the marker end the bar before anything is written.
TEST_F(KarteViewerTest, MarkerFollowedByLettersEndsTheBar) {
    AddPatient(1001, QStringLiteral("旧NO:ABC/"));
    gBar().gPatient[PatientRecord::KarteNoBranch] = QStringLiteral("1001");
    ScriptedDialogs dialogs;
    dialogs.expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97")), plat::ProgramEnded);
    EXPECT_EQ(Written(), QString());
}

class MirelleTest : public BarFolderTest {
protected:
    const QString kFolder = QStringLiteral("c:\\vek\\Mirelle");
    const QString kDb = QStringLiteral("c:\\vek\\Mirelle\\Mirelle.mdb");
};

// With the program not installed, starting reads nothing and opens nothing. The active flag is set
// only by a database with a complete row (true in CreateMirelleDb).
TEST_F(MirelleTest, CheckConditionsNeedTheProgramAndOneCompleteRow) {
    gBar().gSetting.NoticeBarDB = kDb;
    Rtn_StartNoticeBar(true);   // not installed: nothing read, nothing started
    EXPECT_FALSE(gBar().gNoticeBarActive);
    EXPECT_TRUE(env_->opened().isEmpty());

    fixtures::CreateMirelleDb(kDb, false);
    Rtn_LoadCheckConditions();
    EXPECT_FALSE(gBar().gNoticeBarActive);
    plat::DeleteFile(kDb);
    fixtures::CreateMirelleDb(kDb, true);
    Rtn_LoadCheckConditions();
    EXPECT_TRUE(gBar().gNoticeBarActive);
}

TEST_F(MirelleTest, StartIgnoresAMissingDatabaseAndStartsTheProgramBesideTheBar) {
    ASSERT_TRUE(plat::CreateFolder(kFolder));
    ASSERT_TRUE(env_->writeCp932(kFolder + QStringLiteral("\\Mirelle.exe"), QStringLiteral("not a program")));
    gBar().gSetting.NoticeBarDB = kDb;   // missing
    gBar().gNoticeBarActive = true;
    // The window counts as open while a Mirelle.exe of this drive root runs.
    const bool running = plat::IsImageRunning(QStringLiteral("Mirelle.exe"));
    Rtn_StartNoticeBar(true);
    // A missing database clears the active flag even though the program file exists.
    EXPECT_FALSE(gBar().gNoticeBarActive);
    EXPECT_EQ(Rtn_NoticeBarRunning(), running);
    if (running) {
        EXPECT_TRUE(env_->opened().isEmpty());
        return;
    }
    ASSERT_EQ(env_->opened().size(), 1);
    EXPECT_EQ(env_->opened().front().target, env_->local(kFolder + QStringLiteral("\\Mirelle.exe")));
}

TEST_F(MirelleTest, StartedOnlyWhenAbsentAndTheWarningFollowsItsProgram) {
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("Mirelle"), kFolder + QStringLiteral("\\Mirelle.exe")));
    fixtures::CreateMirelleDb(kDb, true);
    gBar().gSetting.NoticeBarDB = kDb;
    // The destructor kills the program when the test leaves, even when an ASSERT stops it early.
    struct EndMirelle {
        ~EndMirelle() { plat::KillByImageName(QStringLiteral("Mirelle.exe")); }
    } endAtExit;

    Rtn_StartNoticeBar(true);
    EXPECT_TRUE(gBar().gNoticeBarActive);
    // One peer call shows one start. After the second call, none arrives within 500 ms, because
    // the window already exists.
    ASSERT_TRUE(WaitUntil([this] { return fixtures::ReadPeerCalls(kFolder).size() == 1; }));
    EXPECT_TRUE(Rtn_NoticeBarRunning());
    Rtn_StartNoticeBar(true);   // its window exists: not started again
    EXPECT_FALSE(WaitUntil([this] { return fixtures::ReadPeerCalls(kFolder).size() > 1; }, 500));

    // The warning on the patient panel.
    WriteBarFile(QStringLiteral("AllSystems.ini"), {QStringLiteral("Info,患者情報,")});
    // The layout names the info panel, and the client database file exists, so Form_Load sets
    // timer 3 running.
    Rtn_InitLayoutFile();
    ASSERT_TRUE(env_->writeCp932(QStringLiteral("c:\\dyna\\DYNA_cnt.mdb"), QStringLiteral("x")));
    gBar().gSetting.ClientDB = QStringLiteral("c:\\dyna\\DYNA_cnt.mdb");
    frmLinkbar w;
    w.Form_Load();
    ASSERT_TRUE(w.timTimer3().isActive());
    // The warning stays hidden while the program runs and shows on the next tick after it is
    // killed.
    w.timTimer3_Timer();
    EXPECT_TRUE(w.picInfoMessage2()->isHidden());
    plat::KillByImageName(QStringLiteral("Mirelle.exe"));
    ASSERT_TRUE(WaitUntil([] { return !Rtn_NoticeBarRunning(); }));
    w.timTimer3_Timer();
    EXPECT_FALSE(w.picInfoMessage2()->isHidden());
    // The bar never starts it again by itself; when it comes back the warning goes.
    EXPECT_FALSE(Rtn_NoticeBarRunning());
    // Started by hand, the program brings the warning down on the next tick. The bar is then
    // unloaded so its timers stop.
    const long h = plat::StartCommandLine(plat::WinNormalize(kFolder + QStringLiteral("\\Mirelle.exe")));
    ASSERT_NE(h, 0);
    plat::CloseHandle(h);
    ASSERT_TRUE(WaitUntil([] { return Rtn_NoticeBarRunning(); }));
    w.timTimer3_Timer();
    EXPECT_TRUE(w.picInfoMessage2()->isHidden());
    w.UnloadBar();
}

} // namespace
