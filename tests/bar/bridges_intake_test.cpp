#include "bridges_fixture.h"
#include "bar/startup/basRenkei.h"
#include "common/basFunction.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Cp932.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace bridges_test;

namespace {

class IntakeTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        plat::CreateFolder(bridges::kLinkFolder);
        common::SetToday(QDate(2026, 12, 14));
    }
    void TearDown() override {
        common::SetToday(QDate());
        OutputFixture::TearDown();
    }
    // A linkage file as Dynamics drops it, settled (older than two seconds).
    QString Drop(const QString& name, const QString& text, bool settled = true) {
        const QString path = bridges::kLinkFolder + name;
        EXPECT_TRUE(env->writeBytes(path, plat::cp932::Encode(text)));
        if (settled) {
            QFile f(plat::ToLocal(path));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
        return path;
    }
    QStringList Left() const { return plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")); }
    QStringList Charts() const {
        QStringList out;
        for (size_t i = 1; i < gBar().gOutPatients.size(); ++i) out << gBar().gOutPatients[i][PatientRecord::KarteNoBranch];
        return out;
    }
};

TEST_F(IntakeTest, LinesBecomePatients) {
    Drop(QStringLiteral("a.csv"), QStringLiteral("1234,山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,1,1950/01/02,150-0001,A,B,03-1111-2222,extra\r\n"
                                                 "5,一字,ｲﾁｼﾞ,,not a date,,,,\r\n"));
    Rtn_LinkFolderIntake();
    const auto& out = gBar().gOutPatients;
    ASSERT_EQ(out.size(), 3u);
    const PatientRecord& p = out[1];
    EXPECT_EQ(p[PatientRecord::KarteNo], QStringLiteral("123"));
    EXPECT_EQ(p[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
    EXPECT_EQ(p[PatientRecord::Sex], QStringLiteral("1"));
    EXPECT_EQ(p[PatientRecord::Birth], QStringLiteral("1950/01/02"));
    EXPECT_EQ(p[PatientRecord::Age], QStringLiteral("76歳11ヶ月"));
    EXPECT_EQ(p[PatientRecord::Address], QStringLiteral("AB"));
    EXPECT_EQ(p[PatientRecord::Tel], QStringLiteral("03-1111-2222"));
    EXPECT_TRUE(p[PatientRecord::JDate].isEmpty() && p[PatientRecord::Job].isEmpty() && p[PatientRecord::JCode].isEmpty());
    const PatientRecord& q = out[2];
    EXPECT_EQ(q[PatientRecord::KarteNo], QStringLiteral("0"));
    EXPECT_EQ(q[PatientRecord::Sex], QStringLiteral("0"));
    EXPECT_TRUE(q[PatientRecord::Birth].isEmpty() && q[PatientRecord::Age].isEmpty());
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 2);
}

TEST_F(IntakeTest, DummyEmptyAndSeveralFiles) {
    Drop(QStringLiteral("dummy.txt"), QStringLiteral("garbage"));
    Rtn_LinkFolderIntake();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 0);

    Drop(QStringLiteral("1.csv"), QStringLiteral("111,a,a,1,,,,,\n121,b,b,2,,,,,\n131,c,c,1,,,,,\n"));
    Drop(QStringLiteral("2.csv"), QStringLiteral("211,d,d,1,,,,,\r\n\r\n221,e,e,2,,,,,"));
    Drop(QStringLiteral("3.csv"), QString());
    Rtn_LinkFolderIntake();
    EXPECT_EQ(Charts(), (QStringList{"111", "121", "131", "211", "221"}));
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 5);
}

TEST_F(IntakeTest, ABadFileIsSkippedAndTheOthersTaken) {
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Drop(QStringLiteral("2.csv"), QStringLiteral("21,d,d,1,,,,\n"));          // eight fields
    Drop(QStringLiteral("3.csv"), QStringLiteral("3x,d,d,1,,,,,\n"));         // not digits
    Drop(QStringLiteral("4.csv"), QStringLiteral("12345678901,d,d,1,,,,,\n")); // eleven digits
    Drop(QStringLiteral("5.csv"), QStringLiteral("31,f,f,1,,,,,\n"), false);  // still being written
    Drop(QStringLiteral("6.csv"), QStringLiteral("41,g,g,2,,,,,\n"));
    Rtn_LinkFolderIntake();
    EXPECT_EQ(Charts(), (QStringList{"11", "41"}));
    EXPECT_EQ(Left(), (QStringList{"2.csv", "3.csv", "4.csv", "5.csv"}));
    EXPECT_EQ(HistoryRows(), 2);
}

TEST_F(IntakeTest, AFailedRunKeepsItsFilesAndWaitsAMinute) {
    Switch("pAppElectroDiogram");
    Opt("pAFolderEDiogram", QStringLiteral("c:\\dev\\ecg\\"));   // missing
    Opt("pFileEDiogram", QStringLiteral("ECG"));
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Rtn_LinkFolderIntake();
    EXPECT_EQ(Left(), QStringList{"1.csv"});
    EXPECT_EQ(HistoryRows(), 0);
    EXPECT_EQ(dialogs->count(), 0);
    // The folder appears; the next passes within the minute wait.
    plat::CreateFolder(QStringLiteral("c:\\dev\\ecg"));
    now = now.addSecs(55);
    Rtn_LinkFolderIntake();
    EXPECT_EQ(Left(), QStringList{"1.csv"});
    now = now.addSecs(5);
    Rtn_LinkFolderIntake();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 1);
    EXPECT_EQ(env->readBytes(QStringLiteral("c:\\dev\\ecg\\ECG.CSV")), QByteArray("1,\"a\",\"a\",M,\r\n"));
}

TEST_F(IntakeTest, AMissingHistoryDatabaseEndsTheBarWithTheFilesKept) {
    Opt("pAFinDbs", QStringLiteral("c:\\nowhere\\DynL0010.mdb"));
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_LinkFolderIntake(), plat::ProgramEnded);
    EXPECT_EQ(Left(), QStringList{"1.csv"});
}

TEST_F(IntakeTest, TheProgramAfterAnOutputStartsOnlyWhenItExists) {
    QStringList started;
    ProcessApi api;
    api.startCommandLine = [&started](const QString& line, int show) {
        started << QStringLiteral("%1 %2").arg(line).arg(show);
        return 77L;
    };
    api.closeHandle = [](long) { return true; };
    SetProcessApi(api);
    gBar().gSetting.AfterReflectProgram = QStringLiteral("c:\\tools\\after.exe");
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Rtn_LinkFolderIntake();
    EXPECT_TRUE(started.isEmpty());
    env->writeBytes(QStringLiteral("c:\\tools\\after.exe"), QByteArray("x"));
    Drop(QStringLiteral("2.csv"), QStringLiteral("12,a,a,1,,,,,\n"));
    Rtn_LinkFolderIntake();
    EXPECT_EQ(started, QStringList{QStringLiteral("\"c:\\tools\\after.exe\" 0")});
    SetProcessApi(ProcessApi{});
}

class RegisterTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        const QString client = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
        fixtures::CreateDynamicsServerDb(QStringLiteral("c:\\DynaData\\DATA.mdb"));
        fixtures::CreateDynamicsClientDb(client, QStringLiteral("c:\\DynaData\\DATA.mdb"));
        gBar().gSetting.ClientDB = client;
    }
    std::vector<std::pair<long, QString>> Rows() {
        plat::jet::Connection cn;
        cn.OpenPath(gBar().gSetting.ClientDB);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス Order By 機器No"));
        std::vector<std::pair<long, QString>> out;
        for (; !rs->EOF_(); rs->MoveNext())
            out.emplace_back(static_cast<long>(rs->Field(0).toLongLong()), rs->Field(QStringLiteral("フォルダ名")).toString());
        return out;
    }
};

TEST_F(RegisterTest, OnceOnAnEmptyTableAndNeverTwice) {
    Rtn_LinkFolderRegister();
    Rtn_LinkFolderRegister();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, 1);
    EXPECT_EQ(rows[0].second, bridges::kLinkFolderRegistered);
    plat::jet::Connection cn;
    cn.OpenPath(gBar().gSetting.ClientDB);
    auto rs = cn.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス"));
    EXPECT_EQ(rs->Field(1).toString(), QStringLiteral("vek連携"));
    EXPECT_EQ(rs->Field(3).toLongLong(), -1);
    EXPECT_EQ(rs->Field(8).toString(), QString());
    EXPECT_FALSE(rs->Field(8).isNull());
}

TEST_F(RegisterTest, AfterTheLastDeviceAndOnlyForC000) {
    {
        plat::jet::Connection cn;
        cn.OpenPath(gBar().gSetting.ClientDB);
        fixtures::AddOutsideLink(cn, 3, QStringLiteral("心電計"), QStringLiteral("C:\\ecg"));
        fixtures::AddOutsideLink(cn, 7, QStringLiteral("検査"), QStringLiteral("C:\\lab"));
    }
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_LinkFolderRegister();
    EXPECT_EQ(Rows().size(), 2u);
    gBar().gCompanyID = QStringLiteral("C000");
    Rtn_LinkFolderRegister();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].first, 8);
}

TEST_F(RegisterTest, AnUnreadableClientDatabaseIsReported) {
    env->writeCp932(QStringLiteral("c:\\Dynamics\\broken.mdb"), QStringLiteral("not a database"));
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\broken.mdb");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのクライアントファイルを認識出来ませんでした。\n"));
    Rtn_LinkFolderRegister();
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
}

} // namespace
