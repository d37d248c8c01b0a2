// The image-import runs, free drawing, capture and the recovery action of linked tools.
#include "launcher_fixture.h"

#include "bar/startup/basRead.h"
#include "bar/startup/basRenkei.h"
#include "platform/Jet.h"


namespace launcher_test {
namespace {

const QString kImport = QStringLiteral("c:\\vek\\ImageImport\\ImageImport.exe");
const QString kDraw = QStringLiteral("c:\\vek\\Draw\\Draw.exe");
const QString kDrawFolder = QStringLiteral("c:\\draw\\");

class FlowTest : public LauncherTest {
protected:
    // Writes a one-byte file at the import program's path and points the option at it, because the
    // import is only run when its program file exists, as the test without the file shows.
    void InstallImport() {
        ASSERT_TRUE(env->writeBytes(kImport, QByteArray("x")));
        Option(QStringLiteral("pAExeImageImport"), kImport);
    }
    // Sets the free-drawing folder, program, foot switch, file prefix "fd", the endings ".jpg" and
    // ".png", and an image viewer; the foot switch defaults to "False" and an empty string is used
    // below to make its reading fail.
    void DrawingOptions(const QString& program, const QString& footSwitch = QStringLiteral("False")) {
        ASSERT_TRUE(plat::CreateFolder(kDrawFolder));
        Option(QStringLiteral("pAPathFreeDrawing"), kDrawFolder);
        Option(QStringLiteral("pAExeFreeDrawing"), program);
        Option(QStringLiteral("pFootSwitch"), footSwitch);
        Option(QStringLiteral("pFileFDPrefix"), QStringLiteral("fd"));
        Option(QStringLiteral("pFileFDExtension"), QStringLiteral(".jpg,.png"));
        Option(QStringLiteral("pAExeImageViewer"), QStringLiteral("c:\\vek\\ImageViewer1\\ImageViewer.exe"));
    }
    // Files placed in the drawing folder before a run; their names decide which ones match the
    // prefix and endings and get renamed.
    void DrawingFile(const QString& name) { ASSERT_TRUE(env->writeBytes(kDrawFolder + name, QByteArray("img"))); }
    QStringList DrawingFiles() const { return plat::ListDir(kDrawFolder + QLatin1Char('*')); }
};

// --- Image-import runs ------------------------------------------------------------------------

TEST_F(FlowTest, ImportRunsOncePerParameterEachAwaited) {
    struct Case {
        QStringList params;   // pImgPara1.. as set ("" = not set)
        QStringList runs;     // parameters of the runs
    };
    // Three cases: no parameters gives one run with "1"; three set parameters give three runs
    // passed as set; a gap at the second parameter ends the runs after the first.
    const Case cases[] = {
        {{}, {QStringLiteral("1")}},
        {{QStringLiteral("a,one.ini"), QStringLiteral("b"), QStringLiteral("c")},
         {QStringLiteral("a,one.ini"), QStringLiteral("b"), QStringLiteral("c")}},
        {{QStringLiteral("a"), QString(), QStringLiteral("c")}, {QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.join(QLatin1Char('|')).toStdString());
        // Keeps one row so the store still counts as loaded, and drops the options and import path
        // left by the previous case.
        gBar().gEnvOptions.resize(1);
        events.clear();
        InstallImport();
        for (int n = 0; n < c.params.size(); ++n)
            Option(QStringLiteral("pImgPara") + QString::number(n + 1), c.params[n]);

        // Each run takes the next handle, so with lastHandle at 1000 the first run is awaited as
        // handle 1001 and the second as 1002.
        const long before = lastHandle;
        Rtn_ImageImportRun();

        QStringList expected;
        for (int i = 0; i < c.runs.size(); ++i) {
            expected << QStringLiteral("shell ") + kImport + QStringLiteral(" | ") + c.runs[i];
            expected << QStringLiteral("wait %1 100000000").arg(before + i + 1);
        }
        EXPECT_EQ(events, expected);
    }
}

// The option is set but no file is written, so not even a shell start is recorded.
TEST_F(FlowTest, ImportWithoutItsProgramDoesNothing) {
    Option(QStringLiteral("pAExeImageImport"), kImport);   // configured, but no such file
    Rtn_ImageImportRun();
    EXPECT_TRUE(events.isEmpty());
}

// With failStarts the shell call returns handle 0, and a run with that handle must not be waited
// on.
TEST_F(FlowTest, AnImportRunThatFailsToStartIsNotAwaited) {
    InstallImport();
    failStarts = true;
    Rtn_ImageImportRun();
    EXPECT_TRUE(Only(QStringLiteral("wait")).isEmpty());
}

// Key S-0-203 with an empty sub code runs one import through the shell before the viewer's
// command-line start; key S-0-203b with sub code "False" starts only the viewer.
TEST_F(FlowTest, TheImageViewerRunsTheImportFirstUnlessTheSubCodeSaysFalse) {
    InstallImport();
    OpenPatient();
    Option(QStringLiteral("pAExeImageViewer"), QStringLiteral("c:\\vek\\ImageViewer1\\ImageViewer.exe"));
    Rtn_ToolLaunch(QStringLiteral("S-0-203"), QString());
    EXPECT_EQ(Only(QStringLiteral("shell")).size(), 1);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.first().startsWith(QLatin1String("shell")));   // the import runs before the viewer
    EXPECT_TRUE(events.last().startsWith(QLatin1String("start")));

    events.clear();
    Rtn_ToolLaunch(QStringLiteral("S-0-203b"), QStringLiteral("False"));
    EXPECT_TRUE(Only(QStringLiteral("shell")).isEmpty());
    EXPECT_EQ(Only(QStringLiteral("start")).size(), 1);
}

// --- Free drawing -----------------------------------------------------------------------------

TEST_F(FlowTest, DrawingFilesGetTheChartNumberTimeAndCounter) {
    // Matching files are renamed to chart number, the fixture clock's stamp, a three-digit
    // counter, "fd" and their own ending; "other.jpg" lacks the prefix and "fd_c.bmp" has no
    // listed ending, so both keep their names.
    OpenPatient();
    DrawingOptions(kDraw);
    InstallImport();
    DrawingFile(QStringLiteral("fd_a.jpg"));
    DrawingFile(QStringLiteral("fd_b.png"));
    DrawingFile(QStringLiteral("other.jpg"));   // no prefix
    DrawingFile(QStringLiteral("fd_c.bmp"));    // no ending

    Rtn_FreeDrawing(QString());

    EXPECT_EQ(DrawingFiles(), QStringList({QStringLiteral("123_20240506093015_001_fd.jpg"),
                                           QStringLiteral("123_20240506093015_002_fd.png"), QStringLiteral("fd_c.bmp"),
                                           QStringLiteral("other.jpg")}));
    // The drawing program, awaited, then one import run.
    EXPECT_EQ(events, QStringList({QStringLiteral("shell ") + kDraw + QStringLiteral(" | "),
                                   QStringLiteral("wait 1001 100000000"),
                                   QStringLiteral("shell ") + kImport + QStringLiteral(" | 1"),
                                   QStringLiteral("wait 1002 100000000")}));
}

// With "(None)" as program and the foot switch "True", the folder is opened with show mode 4,
// which takes handle 1001, so the import that follows after a 500 ms sleep is awaited as 1002;
// after a second sleep the viewer is started with the quoted path and chart number 123.
TEST_F(FlowTest, DrawingWithoutAProgramRenamesThenOpensTheViewerAfterTheImport) {
    OpenPatient();
    DrawingOptions(QStringLiteral("(None)"), QStringLiteral("True"));
    InstallImport();
    DrawingFile(QStringLiteral("fd1.jpg"));

    Rtn_FreeDrawing(QString());

    EXPECT_EQ(DrawingFiles(), QStringList({QStringLiteral("123_20240506093015_001_fd.jpg")}));
    EXPECT_EQ(events, QStringList({QStringLiteral("folder[4] ") + kDrawFolder, QStringLiteral("sleep 500"),
                                   QStringLiteral("shell ") + kImport + QStringLiteral(" | 1"),
                                   QStringLiteral("wait 1002 100000000"), QStringLiteral("sleep 500"),
                                   QStringLiteral(R"(start[1] "c:\vek\ImageViewer1\ImageViewer.exe" 123)")}));
}

// The store is cut back to one row and refilled without a prefix option and with only ".jpg", so
// both plain files match; the renamed files are not counted again, so the counter stops at 002.
TEST_F(FlowTest, AnEmptyPrefixMatchesEveryEndingButNotTheNewNamesAgain) {
    OpenPatient();
    DrawingOptions(QStringLiteral("(None)"));
    gBar().gEnvOptions.resize(1);
    Option(QStringLiteral("pAPathFreeDrawing"), kDrawFolder);
    Option(QStringLiteral("pAExeFreeDrawing"), QStringLiteral("(None)"));
    Option(QStringLiteral("pFootSwitch"), QStringLiteral("0"));
    Option(QStringLiteral("pFileFDExtension"), QStringLiteral(".jpg"));
    DrawingFile(QStringLiteral("a.jpg"));
    DrawingFile(QStringLiteral("b.jpg"));
    // No viewer option is present after the cut, so its start fails and shows one message that
    // must be answered.
    dialogs->expectMessage(plat::vbOK);   // no image viewer configured: its start fails

    Rtn_FreeDrawing(QString());

    EXPECT_EQ(DrawingFiles(), QStringList({QStringLiteral("123_20240506093015_001_fd.jpg"),
                                           QStringLiteral("123_20240506093015_002_fd.jpg")}));
}

// An empty foot switch option cannot be read as a boolean; the bar shows its unexpected-error
// message, ends by throwing, and starts nothing.
TEST_F(FlowTest, AFootSwitchOptionThatIsNoBooleanEndsTheBar) {
    OpenPatient();
    DrawingOptions(kDraw, QString());
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Rtn_FreeDrawing(QString()), plat::ProgramEnded);
    EXPECT_TRUE(events.isEmpty());
}

// --- Capture ----------------------------------------------------------------------------------

TEST_F(FlowTest, CaptureWritesTheSetIntoEveryImportSettingsFileThenStartsBothPrograms) {
    // The capture set is read as group, category and two values passed on to the drawing program.
    OpenPatient();
    InstallImport();
    Option(QStringLiteral("pAExeFreeDrawing"), kDraw);
    Option(QStringLiteral("pImgPara1"), QStringLiteral("p1,first.ini"));
    Option(QStringLiteral("pImgPara2"), QStringLiteral("p2"));
    gBar().gSetting.CaptureSet[1] = QStringLiteral("1,2,A,B");

    Rtn_CaptureRun(1);

    // Group 1 and category 2 go into Section1 of the settings file named in a parameter
    // ("first.ini" from "p1,first.ini") and of the default ImageImport.ini, used for "p2", which
    // names no file.
    for (const QString& ini : {QStringLiteral("c:\\vek\\ImageImport\\first.ini"), QStringLiteral("c:\\vek\\ImageImport\\ImageImport.ini")}) {
        SCOPED_TRACE(ini.toStdString());
        EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("Section1"), QStringLiteral("GroupID")), QStringLiteral("1"));
        EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("Section1"), QStringLiteral("CategoryID")), QStringLiteral("2"));
    }
    // The capture program is started with "/mAgicTV", then the drawing program with the chart
    // number, the patient name and the set's last two values.
    EXPECT_EQ(events, QStringList({QStringLiteral("shell ") + Rtn_CaptureProgramPath() + QStringLiteral(" | /mAgicTV"),
                                   QStringLiteral("shell ") + kDraw + QStringLiteral(" | 123,山田 太郎,A,B")}));
}

TEST_F(FlowTest, CaptureWithGroupZeroWritesNothingButStartsBoth) {
    OpenPatient();
    InstallImport();
    Option(QStringLiteral("pAExeFreeDrawing"), kDraw);
    // A group of 0, or an empty one read as 0, writes no settings file, yet both programs still
    // start.
    for (const char* set : {"0,2,A,B", ",,A,B"}) {   // an empty id reads as 0
        SCOPED_TRACE(set);
        events.clear();
        gBar().gSetting.CaptureSet[2] = QString::fromUtf8(set);
        Rtn_CaptureRun(2);
        EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\vek\\ImageImport\\ImageImport.ini")));
        EXPECT_EQ(Only(QStringLiteral("shell")).size(), 2);
    }
}

TEST_F(FlowTest, ABadCaptureSetEndsTheBar) {
    const struct {
        int set;
        const char* value;
    } cases[] = {{1, "1,2,A"}, {1, "x,2,A,B"}, {2, "1,y,A,B"}, {3, "1,2,A,B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        gBar().gSetting.CaptureSet[1] = QString::fromUtf8(c.value);
        gBar().gSetting.CaptureSet[2] = QString::fromUtf8(c.value);
        dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
        EXPECT_THROW(Rtn_CaptureRun(c.set), plat::ProgramEnded);
    }
    // No failed case started anything, so the event list stays empty across all four.
    EXPECT_TRUE(events.isEmpty());
}

// --- Recovery of linked tools -------------------------------------------------------------------

TEST_F(FlowTest, RecoveryWithNeitherToolInstalledStillReportsCompletion) {
    // With no tool folder installed there is nothing to end, but the completion message still
    // appears with the information icon.
    dialogs->expectMessage(plat::vbOK, QStringLiteral("処理が完了しました。"));
    Rtn_ResetLinkedTools();
    EXPECT_EQ(dialogs->messages()[0].icon(), plat::vbInformation);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(FlowTest, RecoveryEndsTheHealthCheckToolAndResetsItsWindows) {
    // The installed HealthCheckAdmin folder makes recovery kill DynL0032.exe and write fixed
    // window positions into the tool's window settings file.
    Install(QStringLiteral("HealthCheckAdmin"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("処理が完了しました。"));
    Rtn_ResetLinkedTools();
    EXPECT_EQ(events, QStringList({QStringLiteral("kill DynL0032.exe")}));
    const QString ini = Sys() + QStringLiteral("HealthCheckAdmin\\") + Rtn_HealthCheckWindowIni();
    // The chart window section holds exactly these three keys, in this order, after recovery.
    EXPECT_EQ(plat::ProfileKeys(ini, QStringLiteral("DynL0032 frmChart")),
              QStringList({QStringLiteral("WindowState"), QStringLiteral("WinLeft"), QStringLiteral("WinTop")}));
    EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("DynL0032 frmChart"), QStringLiteral("WinTop")), QStringLiteral("615"));
    EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("DynL0032 frmGrid"), QStringLiteral("WinLeft")), QStringLiteral("300"));
    EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("DynL0032 frmGrid"), QStringLiteral("WinTop")), QStringLiteral("630"));
}

TEST_F(FlowTest, RecoveryEndsTheImageViewerAndClearsItsLocks) {
    Install(QStringLiteral("ImageViewer"));
    // The bar's database password is set so recovery can open the image database, which is created
    // with the same password and two lock rows.
    gBar().gDbPassword = QStringLiteral("secret");
    const QString db = QStringLiteral("c:\\img\\") + Rtn_ImageFilingDbName();
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\img")));
    plat::jet::CreateDatabase(db, QStringLiteral("secret"));
    {
        plat::jet::Connection cn;
        cn.OpenPath(db, QStringLiteral("secret"));
        cn.CreateTable(QStringLiteral("tblLock"), {{QStringLiteral("LockID"), plat::jet::ColType::Long}});
        cn.Execute(QStringLiteral("Insert Into tblLock (LockID) Values (1)"));
        cn.Execute(QStringLiteral("Insert Into tblLock (LockID) Values (2)"));
        cn.Close();
    }
    // Recovery finds the database folder through the DBPath key of the tool's Connection section,
    // so the path ends with a backslash and the file name is appended.
    ASSERT_TRUE(plat::WriteProfileString(Sys() + QStringLiteral("ImageViewer\\") + Rtn_ImageFilingToolIni(),
                                         QStringLiteral("Connection"), QStringLiteral("DBPath"), QStringLiteral("c:\\img\\")));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("処理が完了しました。"));

    Rtn_ResetLinkedTools();

    // Every image viewer program is killed by image name, in the order the list gives, and no
    // other event occurs.
    QStringList kills;
    for (const QString& p : Rtn_ImageViewerPrograms()) kills << QStringLiteral("kill ") + p;
    EXPECT_EQ(events, kills);
    // Reopening the database shows tblLock empty, so both lock rows were deleted.
    plat::jet::Connection cn;
    cn.OpenPath(db, QStringLiteral("secret"));
    EXPECT_TRUE(cn.OpenRecordset(QStringLiteral("Select * From tblLock"))->EOF_());
}

TEST_F(FlowTest, RecoveryGoesOnWhenTheImageDatabaseIsMissing) {
    // The folder is installed but no database or DBPath exists; recovery still finishes and the
    // completion message is the only one shown.
    Install(QStringLiteral("ImageViewer"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("処理が完了しました。"));
    Rtn_ResetLinkedTools();
    EXPECT_EQ(dialogs->messages().size(), 1);
}

} // namespace
} // namespace launcher_test
