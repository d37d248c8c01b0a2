// The bar's presses among the steps of an intake pass, and the record of a delivery that cannot
// be written. A press (個人情報出力 that succeeds, one that fails on a busy tool database, 診察券発行
// for a patient of the pass whose card folder is missing) runs between two steps of the pass, at
// each step position in turn; in the end each patient of the pass is exactly once in every
// target and in the history, and no stage is left.
#include "bridges_fixture.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "platform/Cp932.h"
#include "platform/FileWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <map>

using namespace bridges_test;

namespace {



class PressDuringPass : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        plat::CreateFolder(bridges::kLinkFolder);
        common::SetToday(QDate(2026, 12, 14));
        bridges::SetClock({});   // file names of passes and presses in the seconds they run
        AllTargets();
        Switch("pAppNewCR2", false);   // one kanjya.txt at a time: the pass would wait for the console
    }
    void TearDown() override {
        common::SetToday(QDate());
        OutputFixture::TearDown();
    }

    // Three linkage files of eight patients each; their charts (without the branch digit).
    QList<int> Drop(int base) {
        QList<int> charts;
        for (int f = 0; f < 3; ++f) {
            QString text;
            for (int l = 0; l < 8; ++l) {
                const int chart = base + f * 10 + l + 1;
                text += QStringLiteral("%1,名%1,ﾒｲ,%2,1950/01/02,150-0001,A,B,03-1111-2222\r\n").arg(chart * 10 + 1).arg(1 + l % 2);
                charts << chart;
            }
            const QString path = bridges::kLinkFolder + QStringLiteral("p%1f%2.csv").arg(base).arg(f);
            EXPECT_TRUE(env->writeBytes(path, plat::cp932::Encode(text)));
            QFile file(plat::ToLocal(path));
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
        return charts;
    }
    void ClearTargets() {
        for (const char* f : kTargetFolders) {
            QDir(plat::ToLocal(Dev(f))).removeRecursively();
            plat::CreateFolder(Dev(f));
        }
    }
    void AtEveryStep(const char* what, const std::function<void(const PatientRecord& ofPass)>& press, int stride = 1);
};

// One press at each step position of a pass in turn (every stride-th), until the press comes
// after the pass has ended; each pass ends with every patient once in every target and in the
// history, and no stage left.
void PressDuringPass::AtEveryStep(const char* what, const std::function<void(const PatientRecord& ofPass)>& press, int stride) {
    static int base = 1000;
    for (int position = 0;; position += stride) {
        SCOPED_TRACE(std::string(what) + " after step " + std::to_string(position));
        ClearTargets();
        base += 100;
        const QList<int> charts = Drop(base);
        Rtn_LinkFolderIntake();   // the first look: the files are taken at the second
        bool more = true;
        for (int s = 0; s < position && more; ++s) more = Rtn_LinkFolderIntakeStep(3);
        // As the bar's window does before a press.
        Rtn_LinkFolderIntakeCommitHeld();
        PatientRecord ofPass = Patient("", "", "名", "ﾒｲ", "1", "1950/01/02");
        ofPass[PatientRecord::KarteNo] = QString::number(charts[5]);
        ofPass[PatientRecord::KarteNoBranch] = QString::number(charts[5] * 10 + 1);
        press(ofPass);
        ASSERT_EQ(dialogs->pending(), 0);
        for (int s = 0; s < 2000 && Rtn_LinkFolderIntakeStep(5); ++s) {
        }
        Rtn_LinkFolderIntake();
        EXPECT_TRUE(plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty());

        const auto bytes = Delivered();
        for (const auto& [target, needle] : PatientNeedles()) {
            const auto it = bytes.find(target);
            const QByteArray& b = it == bytes.end() ? QByteArray() : it->second;
            QStringList wrong;
            for (int c : charts)
                if (b.count(needle(c)) != 1) wrong << QString::number(c);
            EXPECT_TRUE(wrong.isEmpty()) << target.toStdString() << ": " << wrong.join(QLatin1Char(' ')).toStdString();
        }
        QStringList noRow;
        for (int c : charts)
            if (HistoryRowsOf(c) != 1) noRow << QString::number(c);
        EXPECT_TRUE(noRow.isEmpty()) << "history: " << noRow.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(HiddenLeft(), QStringList());
        if (!more || HasFailure()) {
            RecordProperty("positions", position);
            break;
        }
    }
}

TEST_F(PressDuringPass, APressThatSucceeds) {
    AtEveryStep("個人情報出力 that succeeds", [this](const PatientRecord&) {
        gBar().gOutPatients.assign({PatientRecord{}, PatientA()});
        dialogs->expectMessage(plat::vbOK, QStringLiteral("個人情報データの出力が完了しました。"));
        EXPECT_TRUE(Rtn_PatientOutput(1));
    });
}

TEST_F(PressDuringPass, APressThatFailsOnABusyToolDatabase) {
    // Each such press waits out the database's busy time: every other position.
    AtEveryStep("個人情報出力 on a busy tool database", [this](const PatientRecord&) {
        plat::jet::Connection busy;
        busy.OpenPath(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
        busy.BeginTrans();
        busy.Execute(QStringLiteral("Delete From tblMasPersonal Where PersonalID = 'none'"));
        gBar().gOutPatients.assign({PatientRecord{}, PatientA()});
        dialogs->expectMessage(plat::vbOK, QStringLiteral("検査管理システムにデータを反映出来ませんでした。"));
        EXPECT_FALSE(Rtn_PatientOutput(1));
        busy.RollbackTrans();
    }, 2);
}

TEST_F(PressDuringPass, ACardForAPatientOfThePassWhoseFolderIsMissing) {
    AtEveryStep("診察券発行 for a patient of the pass, its card folder missing", [this](const PatientRecord& ofPass) {
        Switch("pAppPromech");
        Opt("pAFolderPromech", QStringLiteral("c:\\nowhere\\"));
        Opt("pFilePromech", QStringLiteral("card.csv"));
        gBar().gOutPatients.assign({PatientRecord{}, ofPass});
        dialogs->expectMessage(plat::vbYes, QStringLiteral("診察券を発行します。"));
        dialogs->expectMessage(plat::vbOK, QStringLiteral("プロメック側にデータを送信出来ませんでした。"));
        EXPECT_FALSE(Rtn_PatientOutput(9));
        Switch("pAppPromech", false);
    });
}

// A record of the delivery that cannot be written (a full disk at the history's folder): the
// run removes its stages and is said to the person; its files wait, and once the record can be
// written they go out once. A later start finds nothing to deliver again.
TEST_F(PressDuringPass, ARecordThatCannotBeWrittenRemovesTheStagesAndIsSaid) {
    const QList<int> charts = Drop(500);
    plat::SetWriteFailureHook([](const QString& target, qint64) { return !target.endsWith(QStringLiteral(".jnl")); });
    dialogs->expectMessage(plat::vbOK, QStringLiteral("他社連携の送信記録を書き込めませんでした。"));
    Rtn_LinkFolderIntake();
    Rtn_LinkFolderIntake();
    plat::SetWriteFailureHook({});
    EXPECT_EQ(dialogs->pending(), 0);
    EXPECT_EQ(plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).size(), 3);   // back in the folder
    EXPECT_EQ(HiddenLeft(), QStringList());
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(HistoryRows(), 0);
    // A start later (what the ended run left is swept, nothing is recorded): no delivery.
    bridges::ResetIntake();
    Rtn_LinkFolderIntake();
    EXPECT_TRUE(Delivered().empty());

    // A minute on, the record is written and the patients go out once.
    bridges::SetClock([] { return QDateTime::currentDateTime().addSecs(120); });
    Rtn_LinkFolderIntake();
    Rtn_LinkFolderIntake();
    EXPECT_TRUE(plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty());
    const auto bytes = Delivered();
    for (int c : charts) EXPECT_EQ(bytes.at(QStringLiteral("pacs")).count(PatientNeedles().at(QStringLiteral("pacs"))(c)), 1) << c;
    EXPECT_EQ(HistoryRows(), charts.size());
    EXPECT_EQ(HiddenLeft(), QStringList());
}

// Recovery delivers only what its record names: stages another run of this computer left (its
// process gone, no record of it) are swept, never delivered.
TEST_F(PressDuringPass, RecoveryDeliversOnlyWhatItsRecordNames) {
    const QString me = plat::OwnComputer();
    // An earlier run whose record failed, and a run of another computer at work in the folder.
    const QString orphan = QStringLiteral(".J1_77.txt.~sr.%1.999999999.old1").arg(me);
    const QString other = QStringLiteral(".J1_78.txt.~sr.OTHERPC.4242.run1");
    EXPECT_TRUE(env->writeBytes(Dev("j1\\") + orphan, QByteArray("old")));
    EXPECT_TRUE(env->writeBytes(Dev("j1\\") + other, QByteArray("other")));
    // A record of a run killed in its delivery: one stage of it delivered, one still staged.
    const QString staged = QStringLiteral(".J1_88.txt.~sr.%1.999999998.rec1").arg(me);
    EXPECT_TRUE(env->writeBytes(Dev("j1\\") + staged, QByteArray("recorded")));
    bridges::Journal j;
    j.path = bridges::JournalPath();
    j.owner = bridges::RunOwner{me, 999999998, QStringLiteral("rec1")};
    j.folders = QStringList{Dev("j1\\")};
    j.delivering = true;
    j.historyDone = true;
    j.Save();
    Rtn_LinkFolderIntake();
    EXPECT_EQ(env->readBytes(Dev("j1\\J1_88.txt")), QByteArray("recorded"));
    EXPECT_FALSE(plat::FileExists(Dev("j1\\J1_77.txt")));
    EXPECT_FALSE(plat::PathExists(Dev("j1\\") + orphan));
    EXPECT_TRUE(plat::PathExists(Dev("j1\\") + other));
    EXPECT_FALSE(plat::FileExists(j.path));
}

} // namespace
