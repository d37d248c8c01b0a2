// "F-4": the in-use check, the question, ten rotating backups with their history, and the
// opening of the server database in Access.
#include "utils_fixture.h"

#include "fixtures/PeerLog.h"
#include "fixtures/Programs.h"
#include "platform/FileWriter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace utils_test {
namespace {

const QString kServer = QStringLiteral("c:\\DynaData\\DATA.mdb");
const QString kFolder = QStringLiteral("c:\\DP\\DATA.mdb\\");
// Ini-style history read through GetProfileString. NewNumber/Number holds the last generation and
// TimeStamp/FileNNN holds each generation's time.
const QString kHistory = QStringLiteral("c:\\DP\\DATA.mdb\\History.txt");
const QString kQuestion = QStringLiteral("最適化する前にバックアップを取ります。よろしいですか。");
const QString kFailed = QStringLiteral("バックアップに失敗しました。");
const QString kInUse = QStringLiteral("ダイナミクスは現在使用されています。");

// Uses the sample clinic and keeps the server's bytes in server, so each generation can be
// compared with the original.
class BackupTest : public UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        UseSampleClinic();
        server = env->readBytes(kServer);
        ASSERT_FALSE(server.isEmpty());
    }

    // Three-digit zero-padded number before the server file name, e.g. 7 gives
    // c:\DP\DATA.mdb\007DATA.mdb.
    static QString Generation(int g) { return kFolder + QStringLiteral("%1DATA.mdb").arg(g, 3, 10, QLatin1Char('0')); }
    static QString History(const QString& section, const QString& key) { return plat::GetProfileString(kHistory, section, key); }

    // Presses "F-4" and answers the question.
    void Optimize(int answer = plat::vbYes) {
        // The answer is queued before the call because the question is asked inside
        // Rtn_DynamicsOptimize.
        dialogs->expectMessage(answer, kQuestion);
        Rtn_DynamicsOptimize();
    }

    QByteArray server;
};

// The first press creates c:\DP and the backup folder and writes 001DATA.mdb equal to the server.
// It records Number=1 and a yyyy/MM/dd HH:mm:ss stamp for File001, and asks its question with
// Yes/No, the information icon and the first button as default.
TEST_F(BackupTest, TheFirstBackupMakesItsFoldersAndGenerationOne) {
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\DP")));
    Optimize();
    const plat::MessageRequest& q = dialogs->messages().first();
    EXPECT_EQ(q.buttons(), plat::vbYesNo);
    EXPECT_EQ(q.icon(), plat::vbInformation);
    EXPECT_EQ(q.defaultButton(), plat::vbDefaultButton1);
    EXPECT_EQ(q.caption, QStringLiteral("ルモラ"));

    EXPECT_EQ(gBackupFolder, kFolder);
    EXPECT_EQ(gBackupGeneration, 1);
    EXPECT_TRUE(env->readBytes(Generation(1)) == server);
    EXPECT_EQ(History(QStringLiteral("NewNumber"), QStringLiteral("Number")), QStringLiteral("1"));
    const QString stamp = History(QStringLiteral("TimeStamp"), QStringLiteral("File001"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(stamp).hasMatch()) << stamp.toStdString();
    // Exactly two entries, so no temporary or extra file is left in the folder.
    EXPECT_EQ(plat::ListDir(kFolder + QLatin1Char('*')), QStringList({QStringLiteral("001DATA.mdb"), QStringLiteral("History.txt")}));
    // Then the database goes to the program registered for Access files.
    EXPECT_EQ(events, QStringList{QStringLiteral("shell c:\\DynaData\\DATA.mdb | ")});
    EXPECT_EQ(closed.size(), 1);
}

// Only a stored Number from 0 to 9 advances to Number+1, e.g. "3" gives 4. "05" is read as 5 and
// gives 6. No file, 10 or more, a negative, a fraction, text or an empty value all give 1.
TEST_F(BackupTest, TheHistoryDecidesTheNextGeneration) {
    // What History.txt holds before the press, and the generation written.
    const struct {
        const char* number;
        int next;
    } cases[] = {
        {nullptr, 1}, {"0", 1}, {"3", 4}, {"9", 10}, {"10", 1}, {"11", 1},
        {"-1", 1},    {"abc", 1}, {"5.5", 1}, {"", 1},  {"05", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number ? c.number : "(no file)");
        // Each case starts without c:\DP so that an earlier case's history cannot leak in.
        plat::DeleteFolder(QStringLiteral("c:\\DP"));
        if (c.number) {
            ASSERT_TRUE(env->writeCp932(kHistory, QStringLiteral("[NewNumber]\nNumber=") + QString::fromUtf8(c.number) + QLatin1Char('\n')));
        }
        ASSERT_TRUE(Rtn_DynamicsBackup());
        EXPECT_EQ(gBackupGeneration, c.next);
        EXPECT_TRUE(env->readBytes(Generation(c.next)) == server);
        EXPECT_EQ(History(QStringLiteral("NewNumber"), QStringLiteral("Number")), QString::number(c.next));
        EXPECT_FALSE(History(QStringLiteral("TimeStamp"), QStringLiteral("File%1").arg(c.next, 3, 10, QLatin1Char('0'))).isEmpty());
    }
}

// Ten backups fill 001 to 010. The eleventh wraps to generation 1, replacing the planted "old
// backup" bytes with the changed server, while 002 keeps the earlier contents.
TEST_F(BackupTest, TheEleventhBackupOverwritesTheFirst) {
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(Rtn_DynamicsBackup());
    // The pattern matches only the numbered files, so History.txt is not counted.
    EXPECT_EQ(plat::ListDir(kFolder + QStringLiteral("0*")).size(), 10);
    ASSERT_TRUE(env->writeBytes(Generation(1), QByteArray("old backup")));
    Exec(kServer, QStringLiteral("UPDATE 患者マスター SET 氏名 = '山田 一郎' WHERE カルテ番号 = 1231"));
    ASSERT_TRUE(Rtn_DynamicsBackup());
    EXPECT_EQ(gBackupGeneration, 1);
    EXPECT_TRUE(env->readBytes(Generation(1)) == env->readBytes(kServer));
    EXPECT_FALSE(env->readBytes(Generation(2)) == env->readBytes(kServer));
    EXPECT_EQ(History(QStringLiteral("NewNumber"), QStringLiteral("Number")), QStringLiteral("1"));
}

// A connection held open elsewhere makes Rtn_DynamicsOptimize show only kInUse. There is no
// question, no backup folder and no open event.
TEST_F(BackupTest, ADatabaseInUseIsRefusedBeforeAnyQuestion) {
    {
        plat::jet::Connection dynamics;   // Dynamics holds the server database open
        fixtures::OpenDb(dynamics, kServer);
        dialogs->expectMessage(plat::vbOK, kInUse);
        Rtn_DynamicsOptimize();
        EXPECT_EQ(dialogs->count(), 1);
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    }
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\DP")));
    EXPECT_TRUE(events.isEmpty());

    // The lock of a server named in capitals, in a folder whose name holds ".mdb".
    const QString upper = QStringLiteral("c:\\Dyna.mdb\\DATA.MDB");
    // The lock file beside DATA.MDB is DATA.ldb, and it must be found even though the folder name
    // also holds ".mdb".
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\Dyna.mdb")));
    ASSERT_TRUE(plat::CopyFile(kServer, upper, false));
    gBar().gSetting.ServerDB = upper;
    {
        plat::jet::Connection dynamics;
        fixtures::OpenDb(dynamics, upper);
        EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\Dyna.mdb\\DATA.ldb")));
        dialogs->expectMessage(plat::vbOK, kInUse);
        Rtn_DynamicsOptimize();
    }
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(BackupTest, ALockLeftByAProgramThatEndedDoesNotCount) {
    // An entry of this computer whose process is gone.
    ASSERT_TRUE(env->writeBytes(QStringLiteral("c:\\DynaData\\DATA.ldb"), QSysInfo::machineHostName().toUtf8() + "\t999999999\n"));
    Optimize(plat::vbNo);
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\DP")));
    EXPECT_TRUE(events.isEmpty());
}

// A helper process holds the server open, so the first press reports it in use. After the helper
// is killed its lock entry stays but nothing holds it, so the next press backs up and opens.
TEST_F(BackupTest, AWorkstationKilledWithTheDatabaseOpenDoesNotBlockTheOptimisation) {
    // Dynamics on another computer has the server database open; then that computer goes down.
    QProcess other;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("LUMORA_ROOT"), env->root());
    other.setProcessEnvironment(e);
    other.start(QCoreApplication::applicationDirPath() + QStringLiteral("/DbWorker"), {QStringLiteral("hold"), kServer, QStringLiteral("RECEPTION")});
    ASSERT_TRUE(other.waitForStarted());
    // Output from the helper is the signal that it has the database open; its stderr is printed if
    // no output arrives.
    ASSERT_TRUE(other.waitForReadyRead(20000)) << other.readAllStandardError().toStdString();
    dialogs->expectMessage(plat::vbOK, kInUse);
    Rtn_DynamicsOptimize();
    other.kill();
    ASSERT_TRUE(other.waitForFinished(5000));
    // Its entry is still in the lock file, but nothing holds it.
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\DynaData\\DATA.ldb")));
    Optimize(plat::vbYes);
    EXPECT_EQ(gBackupGeneration, 1);
    EXPECT_EQ(events, QStringList{QStringLiteral("shell c:\\DynaData\\DATA.mdb | ")});
}

// History says 4, so generation 5 is next. The copy into it breaks, and the old 005 file, Number=4
// and the old File005 stamp must all survive, with kFailed shown and nothing opened.
TEST_F(BackupTest, AFailedCopyKeepsThePreviousGenerationAndOpensNothing) {
    ASSERT_TRUE(env->writeCp932(kHistory, QStringLiteral("[NewNumber]\nNumber=4\n[TimeStamp]\nFile005=2020/01/01 00:00:00\n")));
    ASSERT_TRUE(env->writeBytes(Generation(5), QByteArray("generation five of last year")));
    // The copy fails once its bytes are written, before it takes the generation's place.
    plat::SetWriteFailureHook([](const QString& target, qint64 offset) {
        // Fails only writes into 005DATA.mdb beyond offset 0, so the copy starts and then breaks.
        return !(target.endsWith(QStringLiteral("005DATA.mdb")) && offset > 0);
    });
    dialogs->expectMessage(plat::vbYes, kQuestion);
    dialogs->expectMessage(plat::vbOK, kFailed);
    Rtn_DynamicsOptimize();
    plat::SetWriteFailureHook({});
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_TRUE(env->readBytes(Generation(5)) == QByteArray("generation five of last year"));
    EXPECT_EQ(History(QStringLiteral("NewNumber"), QStringLiteral("Number")), QStringLiteral("4"));
    EXPECT_EQ(History(QStringLiteral("TimeStamp"), QStringLiteral("File005")), QStringLiteral("2020/01/01 00:00:00"));
    // No partial file is left beside the kept generation.
    EXPECT_EQ(plat::ListDir(kFolder + QLatin1Char('*')), QStringList({QStringLiteral("005DATA.mdb"), QStringLiteral("History.txt")}));
    EXPECT_TRUE(events.isEmpty());
}

// A folder where History.txt should be makes the backup fail before copying. kFailed follows the
// question, the backup folder stays empty and nothing is opened.
TEST_F(BackupTest, AHistoryThatCannotBeReadStopsTheBackup) {
    ASSERT_TRUE(plat::CreateFolder(kHistory));   // a folder where the history should be
    dialogs->expectMessage(plat::vbYes, kQuestion);
    dialogs->expectMessage(plat::vbOK, kFailed);
    Rtn_DynamicsOptimize();
    EXPECT_EQ(plat::ListDir(kFolder + QLatin1Char('*')), QStringList());
    EXPECT_TRUE(events.isEmpty());

    // A backup folder that cannot be made (a file of that name).
    plat::DeleteFolder(QStringLiteral("c:\\DP"));
    // A file at c:\DP\DATA.mdb blocks the backup folder. Rtn_DynamicsBackup is called directly, so
    // no question is asked; it shows kFailed and returns false.
    ASSERT_TRUE(env->writeBytes(QStringLiteral("c:\\DP\\DATA.mdb"), QByteArray("x")));
    dialogs->expectMessage(plat::vbOK, kFailed);
    EXPECT_FALSE(Rtn_DynamicsBackup());
}

// A server path that does not exist still gets the question. kFailed then follows, and no history
// is written for that path.
TEST_F(BackupTest, AMissingServerDatabaseIsNoBackup) {
    gBar().gSetting.ServerDB = QStringLiteral("c:\\DynaData\\gone.mdb");
    dialogs->expectMessage(plat::vbYes, kQuestion);
    dialogs->expectMessage(plat::vbOK, kFailed);
    Rtn_DynamicsOptimize();
    EXPECT_FALSE(plat::PathExists(QStringLiteral("c:\\DP\\gone.mdb\\History.txt")));
    EXPECT_TRUE(events.isEmpty());
}

// Answering No leaves the file system and the events untouched.
TEST_F(BackupTest, NoMeansNothingIsCopiedOrOpened) {
    Optimize(plat::vbNo);
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\DP")));
    EXPECT_TRUE(events.isEmpty());
}

// With OptimizeSingleCore 1 and gAccessPath naming an existing file, the program is started as a
// "high[1]" event with the quoted database path. If that file is missing, or the setting is 0, the
// ordinary shell open is used. Three presses give generation 3.
TEST_F(BackupTest, TheSingleProcessorStartTakesAccessAndTheDatabaseAsArguments) {
    const QString access = QStringLiteral("c:\\Program Files\\Microsoft Office\\Office16\\MSACCESS.EXE");
    ASSERT_TRUE(env->writeBytes(access, QByteArray("exe")));
    gBar().gAccessPath = access;
    gBar().gSetting.OptimizeSingleCore = 1;
    Optimize();
    EXPECT_EQ(events, QStringList{QStringLiteral("high[1] ") + access + QStringLiteral(" | \"c:\\DynaData\\DATA.mdb\"")});
    EXPECT_EQ(closed.size(), 1);

    // Access not where the path says: the ordinary open.
    events.clear();
    gBar().gAccessPath = QStringLiteral("c:\\Office\\MSACCESS.EXE");
    Optimize();
    EXPECT_EQ(events, QStringList{QStringLiteral("shell c:\\DynaData\\DATA.mdb | ")});

    // Single-core off.
    events.clear();
    gBar().gAccessPath = access;
    gBar().gSetting.OptimizeSingleCore = 0;
    Optimize();
    EXPECT_EQ(events, QStringList{QStringLiteral("shell c:\\DynaData\\DATA.mdb | ")});
    EXPECT_EQ(gBackupGeneration, 3);
}

} // namespace
} // namespace utils_test

namespace utils_test {
namespace {

// A built program is installed at the MSACCESS.EXE path, and the process API and document opener
// are reset so the open goes through the system's file association. The program then records
// exactly one call, whose argument is the quoted server path.
TEST_F(BackupTest, TheOrdinaryOpenReachesAccessThroughTheFileAssociation) {
    const QString access = QStringLiteral("C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("MSACCESS"), access));
    ResetProcessApi();
    // With both overrides removed, no recording double intercepts the open.
    plat::SetDocumentOpener(nullptr);
    Optimize();
    EXPECT_TRUE(env->readBytes(Generation(1)) == server);
    // The launch is asynchronous, so the test waits for the program's recorded call before reading
    // it.
    EXPECT_TRUE(WaitUntil([&access] { return !fixtures::ReadPeerCalls(plat::WinParent(access)).empty(); }));
    const auto calls = fixtures::ReadPeerCalls(plat::WinParent(access));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].commandLine.toLower(), QStringLiteral("\"c:\\dynadata\\data.mdb\""));
    EXPECT_TRUE(WaitUntil([] { return plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")); }));
    // Killed by image name so that no process outlives the test.
    plat::KillByImageName(QStringLiteral("MSACCESS.EXE"));
}

} // namespace
} // namespace utils_test
