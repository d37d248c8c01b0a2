// What the bar window reads from databases: the old chart number written for the chart viewer,
// and the check conditions of the Mirelle program.
#include "window_fixture.h"

#include "bar/startup/basMirelle.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/frmLinkbar.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Process.h"
#include "support/ScriptedDialogs.h"

namespace {

class KarteViewerTest : public BarFolderTest {
protected:
    void SetUp() override {
        BarFolderTest::SetUp();
        fixtures::CreateDynamicsServerDb(kServer);
        gBar().gSetting.ServerDB = kServer;
        WriteBarFile(QStringLiteral("カルテ番号.ini"), {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1")});
    }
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
    gBar().gSetting.ServerDB.clear();
    gBar().gPatient[PatientRecord::KarteNoBranch] = QStringLiteral("1001");
    Rtn_WriteKarteViewerNo(QStringLiteral("F-1-97"));
    EXPECT_EQ(Written(), QStringLiteral("100"));
    // The rest of the file stays as its writer left it.
    EXPECT_EQ(plat::GetProfileString(patient::PatientFilePath(), QStringLiteral("Patient.Info"), QStringLiteral("Status")),
              QStringLiteral("1"));
}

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
    // The window is looked for among every program of the user: one may run already.
    const bool running = plat::IsImageRunning(QStringLiteral("Mirelle.exe"));
    Rtn_StartNoticeBar(true);
    EXPECT_FALSE(gBar().gNoticeBarActive);
    EXPECT_EQ(Rtn_NoticeBarRunning(), running);
    if (running) {
        EXPECT_TRUE(env_->opened().isEmpty());
        return;
    }
    ASSERT_EQ(env_->opened().size(), 1);
    EXPECT_EQ(env_->opened().front().target, env_->local(kFolder + QStringLiteral("\\Mirelle.exe")));
}

} // namespace
