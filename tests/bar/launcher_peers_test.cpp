// The launcher and the dispatcher against the stand-in programs: what really gets started,
// with which command line, and that a second start of a slot ends the first process.
#include "bar/startup/BarWindowHooks.h"
#include "bar/startup/basButton.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/PatientFile.h"
#include "fixtures/PeerLog.h"
#include "fixtures/Programs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Starts real processes through the bar's button dispatcher, then checks what each started program
// logged about its own launch. SetUp sends the process API to the plat start functions and keeps
// every nonzero handle, so TearDown can terminate and close each one. The window hooks give the
// dispatcher a fixed button key and refresh the patient from the patient file the test wrote. Each
// test writes that file, installs a built program at the target path when one exists, and presses
// a key. It then polls the log in the program's folder until enough calls appear. A derived
// fixture adds a sample clinic database.
const QString kBar = QStringLiteral("c:\\vek\\Toravel");


// The bar window as far as the dispatcher needs it: the patient refresh of the bar's patient
// module on the real patient file, and the key of the pressed button.
class PatientFileWindow : public BarWindowHooks {
public:
    // ButtonKey returns this whatever index is asked, so Press only has to set it before calling
    // Rtn_ExecuteButton(0).
    QString key;
    // RefreshPatient fills this, and its noPatient flag is what NoPatient reports to the
    // dispatcher.
    patient::PatientPanel panel;
    // Reads the patient file from its usual path and applies it to both the panel and the bar's
    // global patient record, so the dispatcher sees what the test wrote with WritePatientFile.
    void RefreshPatient() override {
        patient::ApplyPatientFile(patient::PatientFile::Read(patient::PatientFilePath()), panel, gBar().gPatient);
    }
    QString ButtonKey(int) const override { return key; }
    bool NoPatient() const override { return panel.noPatient; }
    // Unloading and showing the bar do nothing here, so a press that hides or restores the bar has
    // no window effect in these tests.
    void UnloadBar() override {}
    void ShowBar() override {}
};

class PeerLaunchTest : public ::testing::Test {
protected:
    // Patient 123 (branch 1234, 山田 太郎) open in Dynamics.
    void OpenPatient123() {
        fixtures::PatientFileData p;
        p.karteNo = QStringLiteral("123");
        p.karteNoBranch = QStringLiteral("1234");
        p.name = QStringLiteral("山田 太郎");
        // An ASSERT inside a void helper only returns from the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(fixtures::WritePatientFile(kBar, p, {}));
    }

    void SetUp() override {
        // TestEnv is created before the globals are reset and refilled, and TearDown destroys it
        // last, so it spans all the state a test touches.
        env = std::make_unique<TestEnv>();
        env->setAppPath(kBar);
        ResetBarState();
        common::ResetGlobals();
        common::g().gAppTitle = QStringLiteral("ルモラ");
        gBar().gSystemFolder = QStringLiteral("c:\\vek\\");
        dialogs = std::make_unique<ScriptedDialogs>();

        // Real starts; every handle is kept so that the test ends what it started.
        ProcessApi api;
        // Records each nonzero handle and returns it unchanged, so a start that fails with handle
        // 0 leaves started empty; the missing-tool test checks exactly that.
        auto keep = [this](long h) {
            if (h) started.push_back(h);
            return h;
        };
        // Both start paths go through keep, so a process started either way is ended in TearDown.
        api.startCommandLine = [keep](const QString& cmd, int show) { return keep(plat::StartCommandLine(cmd, show)); };
        api.startHighPriority = [keep](const QString& p, const QString& a, unsigned m) {
            return keep(plat::StartHighPriority(p, a, m));
        };
        // Closing is a no-op that reports success, so the dispatcher cannot invalidate a handle
        // the test still has to terminate; TearDown closes the handles itself.
        api.closeHandle = [](long) { return true; };
        SetProcessApi(api);
        // The hooks point into this fixture's window, so TearDown clears the pointer before the
        // fixture is destroyed.
        SetBarWindowHooks(&window);
    }

    void TearDown() override {
        // Terminates every started process, including one the bar has already ended, then closes
        // its handle.
        for (long h : started) {
            plat::TerminateProcess(h);
            plat::CloseHandle(h);
        }
        SetBarWindowHooks(nullptr);
        ResetProcessApi();
        dialogs.reset();
        ResetBarState();
        common::ResetGlobals();
        env.reset();
    }

    // Copies the built program named by peer to targetWin; a false return lets a test skip when
    // that program was not built.
    bool Install(const QString& peer, const QString& targetWin) { return fixtures::InstallBuiltProgram(peer, targetWin); }

    void Press(const QString& key) {
        window.key = key;
        // The window's ButtonKey ignores the index 0, so the key set on the line before decides
        // the button.
        Rtn_ExecuteButton(0);
    }

    // Waits until the folder's peer log holds at least atLeast calls, then reads it once more so
    // callers can assert the exact size; any extra call beyond atLeast makes those size assertions
    // fail.
    std::vector<fixtures::PeerCall> CallsIn(const QString& folder, size_t atLeast) {
        WaitUntil([&] { return fixtures::ReadPeerCalls(folder).size() >= atLeast; });
        return fixtures::ReadPeerCalls(folder);
    }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScriptedDialogs> dialogs;
    PatientFileWindow window;
    std::vector<long> started;
};

// Presses the same launcher key twice: the second press must leave a new handle in the slot, the
// first process must no longer be running, and each start must have slept 500 ms.
TEST_F(PeerLaunchTest, PressingALauncherKeyTwiceEndsTheFirstProcessBeforeTheSecondStarts) {
    const QString folder = QStringLiteral("c:\\vek\\Reservation");
    if (!Install(QStringLiteral("GenericTool"), folder + QStringLiteral("\\Reservation.exe")))
        GTEST_SKIP() << "GenericTool is not built";
    fixtures::PatientFileData p;
    p.karteNo = QStringLiteral("123");
    p.karteNoBranch = QStringLiteral("1234");
    p.name = QStringLiteral("山田 太郎");
    p.kana = QStringLiteral("ヤマダ タロウ");
    ASSERT_TRUE(fixtures::WritePatientFile(kBar, p, {}));

    Press(QStringLiteral("S-2-8"));
    // Slot 194 is kept at index 194 − 181 = 13 of the handle table.
    const long first = gBar().gProcessHandles[194 - 181];
    ASSERT_NE(first, 0);
    // Polling waits until the program has written its call; exactly one call may be logged after
    // the first press.
    ASSERT_EQ(CallsIn(folder, 1).size(), 1u);
    EXPECT_TRUE(plat::IsProcessRunning(first));

    Press(QStringLiteral("S-2-8"));
    const long second = gBar().gProcessHandles[194 - 181];
    ASSERT_NE(second, first);
    // The first process is already gone when the second press returns, which shows the dispatcher
    // ended it during that press.
    EXPECT_FALSE(plat::IsProcessRunning(first));
    EXPECT_TRUE(plat::IsProcessRunning(second));
    // One 500 ms sleep per start, with no extra sleep for the termination.
    EXPECT_EQ(env->sleeps(), QList<unsigned>({500, 500}));

    const auto calls = CallsIn(folder, 2);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.program, QStringLiteral("Reservation"));
        // Both starts pass only the chart number, without the branch or the name.
        EXPECT_EQ(c.commandLine, QStringLiteral("123"));
    }
    EXPECT_EQ(dialogs->count(), 0);
}

// Two missing programs, two outcomes: the launcher key S-2-7 shows the error and throws
// ProgramEnded, while the direct key F-1-37 shows the not-installed warning and returns. The
// folders exist but hold no program.
TEST_F(PeerLaunchTest, AToolThatIsNotThereIsReportedAndTheBarGoesOn) {
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\FluReservation")));   // installed, program missing
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\Certificate")));
    // Each expectation is queued before its press, so that press's message is answered by the
    // scripted dialog.
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Press(QStringLiteral("S-2-7")), plat::ProgramEnded);   // a launcher tool: the bar ends
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ソフトウェアがインストールされていません。\n\n"));
    Press(QStringLiteral("F-1-37"));   // a direct start: the press ends with the warning
    // Neither press reached a start that returned a handle.
    EXPECT_TRUE(started.empty());
}

TEST_F(PeerLaunchTest, AProgramPathWithBlanksStartsThatProgramAndNoOther) {
    // Unquoted, "c:\My Tools\Tool.exe 123" would start the program c:\My with "Tools\Tool.exe 123".
    if (!Install(QStringLiteral("GenericTool"), QStringLiteral("c:\\My")) ||
        !Install(QStringLiteral("GenericTool"), QStringLiteral("c:\\My Tools\\Tool.exe")))
        GTEST_SKIP() << "GenericTool is not built";
    // F-2a starts UserProgram[1]; with UserProgramPassChart[1] at 1, the expected arguments are
    // the chart number 123.
    gBar().gSetting.UserProgram[1] = QStringLiteral("c:\\My Tools\\Tool.exe");
    gBar().gSetting.UserProgramPassChart[1] = 1;
    ASSERT_NO_FATAL_FAILURE(OpenPatient123());

    Press(QStringLiteral("F-2a"));

    const auto calls = CallsIn(QStringLiteral("c:\\My Tools"), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].commandLine, QStringLiteral("123"));
    // The program installed at c:\My would log into c:\, so an empty log there shows the path was
    // never cut at its first blank.
    EXPECT_TRUE(fixtures::ReadPeerCalls(QStringLiteral("c:\\")).empty());
}

// The option program lies under a folder name with a blank; S-0-201a must still start it and pass
// /123/G00001.
TEST_F(PeerLaunchTest, AnOptionProgramInAFolderWithBlanksGetsItsArguments) {
    const QString program = QStringLiteral("C:\\Program Files\\Inspect\\Inspect.exe");
    if (!Install(QStringLiteral("GenericTool"), program)) GTEST_SKIP() << "GenericTool is not built";
    EnvOption o;
    o.ESeqNo = 1;
    o.EKey = QStringLiteral("pAExeInspect");
    o.EValue = program;
    gBar().gEnvOptions.push_back(o);
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\HealthCheckAdmin")));
    ASSERT_NO_FATAL_FAILURE(OpenPatient123());

    Press(QStringLiteral("S-0-201a"));

    // The program logs into its own folder, the parent of its path.
    const auto calls = CallsIn(plat::WinParent(program), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].commandLine, QStringLiteral("/123/G00001"));
    // Slot 201 is index 201 − 181 = 20 of the process id table.
    EXPECT_NE(gBar().gProcessIds[201 - 181], 0);
}

// Program options as clinics write them: the program may carry arguments of its own, which stay
// as written in front of the bar's arguments; only the program itself is quoted.
TEST_F(PeerLaunchTest, ProgramOptionsWithTheirOwnArgumentsStartThatProgram) {
    // c:\Program is installed too, so cutting c:\Program Files at its first blank would start that
    // program and log into c:\, which every case checks.
    if (!Install(QStringLiteral("GenericTool"), QStringLiteral("c:\\tools\\rsv.exe")) ||
        !Install(QStringLiteral("GenericTool"), QStringLiteral("c:\\Program Files\\rsv\\rsv.exe")) ||
        !Install(QStringLiteral("GenericTool"), QStringLiteral("c:\\Program")))
        GTEST_SKIP() << "GenericTool is not built";
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\HealthCheckAdmin")));
    ASSERT_NO_FATAL_FAILURE(OpenPatient123());

    struct Case {
        const char* option;
        const char* folder;   // where the program that must start lies; "" for a missing program
        const char* launcherLine;   // what the launcher's tool gets (arguments " /" and the chart number);
                                    // a user program gets the same with " " in place of " /"
    };
    // Each option is tried with the launcher key S-0-201 and with the user program key F-2a.
    // Example: for c:\tools\rsv.exe /new "a b", the tool gets /new "a b" /123 and the user program
    // gets /new "a b" 123. The last row names no existing file, so both presses warn instead.
    const Case cases[] = {
        {"c:\\tools\\rsv.exe", "c:\\tools", "/123"},
        {"c:\\Program Files\\rsv\\rsv.exe", "c:\\Program Files\\rsv", "/123"},
        {"\"c:\\Program Files\\rsv\\rsv.exe\"", "c:\\Program Files\\rsv", "/123"},
        {"\"c:\\Program Files\\rsv\\rsv.exe\" /k", "c:\\Program Files\\rsv", "/k /123"},
        {"c:\\tools\\rsv.exe /k", "c:\\tools", "/k /123"},
        {"c:\\tools\\rsv.exe /new \"a b\"", "c:\\tools", "/new \"a b\" /123"},
        {"c:\\Program Files\\rsv\\rsv.exe /k", "c:\\Program Files\\rsv", "/k /123"},
        {"c:\\tools\\none.exe /k", "", ""},
    };
    for (const Case& c : cases) {
        const QString option = QString::fromUtf8(c.option);
        const QString folder = QString::fromUtf8(c.folder);
        SCOPED_TRACE(option.toStdString());
        // The logs are deleted before each case, so calls left by the previous case are not
        // counted.
        for (const QString& f : {QStringLiteral("c:\\tools"), QStringLiteral("c:\\Program Files\\rsv"), QStringLiteral("c:\\")})
            plat::DeleteFile(fixtures::PeerLogPath(f));

        gBar().gEnvOptions.resize(2);   // entry 0 stays unused, as in the store
        gBar().gEnvOptions[1].ESeqNo = 1;
        gBar().gEnvOptions[1].EKey = QStringLiteral("pAExeInspect");
        gBar().gEnvOptions[1].EValue = option;
        gBar().gSetting.UserProgram[1] = option;
        gBar().gSetting.UserProgramPassChart[1] = 1;

        // A missing program shows the file-not-found text for the launcher key, and the
        // not-installed warning followed by that text for the user program; both presses return.
        if (folder.isEmpty()) {
            dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイルが見つかりません。"));
            Press(QStringLiteral("S-0-201"));
            dialogs->expectMessage(plat::vbOK, QStringLiteral("ソフトウェアがインストールされていません。\n\nファイルが見つかりません。"));
            Press(QStringLiteral("F-2a"));
            // Both scripted messages were used, and nothing was logged.
            EXPECT_EQ(dialogs->pending(), 0);
            EXPECT_TRUE(fixtures::ReadPeerCalls(QStringLiteral("c:\\tools")).empty());
            continue;
        }
        Press(QStringLiteral("S-0-201"));
        auto calls = CallsIn(folder, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].program, QStringLiteral("rsv"));
        EXPECT_EQ(calls[0].commandLine, QString::fromUtf8(c.launcherLine));
        Press(QStringLiteral("F-2a"));
        calls = CallsIn(folder, 2);
        ASSERT_EQ(calls.size(), 2u);
        // The user program's line is the launcher line with the bare chart number, e.g. /k /123
        // becomes /k 123.
        EXPECT_EQ(calls[1].commandLine, QString::fromUtf8(c.launcherLine).replace(QStringLiteral("/123"), QStringLiteral("123")));
        EXPECT_TRUE(fixtures::ReadPeerCalls(QStringLiteral("c:\\")).empty());   // never the program "c:\Program"
        // No dialog appeared for any program that exists.
        EXPECT_EQ(dialogs->messages().size(), 0);
    }
}

// The splitting rules shown by the cases: outer blanks are trimmed, and the arguments keep inner
// blanks as written. A quoted program ends at its closing quote even with no blank after it, and
// an unclosed quote makes the rest the program. Unquoted text is cut at the blank after a prefix
// that names an existing file; when no prefix does, it is cut at its first blank.
TEST(ProgramTextTest, SplitsAsTheShellReadsACommandLine) {
    TestEnv env;
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\My Tools")));
    // a b.exe is written so the unquoted cases have an existing program whose name holds blanks.
    ASSERT_TRUE(plat::WriteTextLines(QStringLiteral("c:\\My Tools\\a b.exe"), {QStringLiteral("x")}));
    const struct {
        const char* text;
        const char* program;
        const char* arguments;
    } cases[] = {
        {"", "", ""},
        {"   c:\\x.exe   ", "c:\\x.exe", ""},
        {"c:\\x.exe /a  /b", "c:\\x.exe", "/a  /b"},
        {"\"c:\\My Tools\\x.exe\"/a", "c:\\My Tools\\x.exe", "/a"},
        {"\"c:\\unclosed /a", "c:\\unclosed /a", ""},
        {"c:\\My Tools\\a b.exe /k 1", "c:\\My Tools\\a b.exe", "/k 1"},
        {"c:\\My Tools\\a b.exe", "c:\\My Tools\\a b.exe", ""},
        {"c:\\My Tools\\none.exe /k", "c:\\My", "Tools\\none.exe /k"},
        {"c:\\My Tools", "c:\\My", "Tools"},   // a folder is never the program
    };
    for (const auto& c : cases) {
        const plat::ProgramText t = plat::SplitProgramText(QString::fromUtf8(c.text));
        EXPECT_EQ(t.program, QString::fromUtf8(c.program)) << c.text;
        EXPECT_EQ(t.arguments, QString::fromUtf8(c.arguments)) << c.text;
    }
}

class DemoClinicTest : public PeerLaunchTest {
protected:
    void SetUp() override {
        // The sample clinic is built after the base SetUp, and both database settings point at its
        // files.
        PeerLaunchTest::SetUp();
        paths = fixtures::MakeSampleClinic();
        gBar().gSetting.ClientDB = paths.clientDb;
        gBar().gSetting.ServerDB = paths.serverDb;
    }
    fixtures::DynamicsPaths paths;
};

TEST_F(DemoClinicTest, TheReferralLetterButtonStartsTheLetterProgramWithTheChartNumberAndBranch) {
    const QString folder = QStringLiteral("c:\\vek\\Quellith");
    if (!Install(QStringLiteral("GenericTool"), folder + QStringLiteral("\\Zudodidaduze.exe")))
        GTEST_SKIP() << "GenericTool is not built";
    // Takes the first sample patient and reads its record from the server database for a fixed
    // visit date, so the patient file carries database data; the connection is closed before the
    // press.
    const fixtures::DynaPatient& sample = fixtures::SamplePatients().front();
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, paths.serverDb);
    bool found = false;
    const fixtures::PatientFileData p = fixtures::PatientFromDynamics(cn, sample.karteNo, QDate(2024, 5, 6), &found);
    cn.Close();
    ASSERT_TRUE(found);
    ASSERT_TRUE(fixtures::WritePatientFile(kBar, p, fixtures::SampleDoctors()));

    Press(QStringLiteral("F-1-36"));

    const auto calls = CallsIn(folder, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, QStringLiteral("Zudodidaduze"));
    // The program gets the sample's chart number as its whole command line.
    EXPECT_EQ(calls[0].commandLine, QString::number(sample.karteNo));
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(DemoClinicTest, DynaStartsTheAccessStandInOnTheClientDatabase) {
    const QString access = QStringLiteral("C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE");
    if (!Install(QStringLiteral("MSACCESS"), access)) GTEST_SKIP() << "the Access stand-in is not built";
    // With SingleCore at 1, Dyna starts the program in gAccessPath directly, with the client
    // database path in quotes.
    gBar().gSetting.SingleCore = 1;
    gBar().gAccessPath = access;
    // The child inherits this variable when it starts; the variable is removed once the call is
    // logged, so later tests do not see it.
    qputenv("LUMORA_BAR_FOLDER", kBar.toUtf8());

    Press(QStringLiteral("Dyna"));

    const auto calls = CallsIn(plat::WinParent(access), 1);
    qunsetenv("LUMORA_BAR_FOLDER");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, QStringLiteral("MSACCESS"));
    EXPECT_EQ(calls[0].commandLine, QLatin1Char('"') + paths.clientDb + QLatin1Char('"'));
    // Exactly one process was started, and it is still running.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(plat::IsProcessRunning(started[0]));
}

// Without SingleCore the press starts no process; the client database path, in local form, goes to
// the environment's open call instead.
TEST_F(DemoClinicTest, DynaWithoutOneCoreHandsTheClientDatabaseToTheShell) {
    Press(QStringLiteral("Dyna"));
    ASSERT_EQ(env->opened().size(), 1);
    EXPECT_EQ(env->opened()[0].target, plat::ToLocal(paths.clientDb));
}

} // namespace
