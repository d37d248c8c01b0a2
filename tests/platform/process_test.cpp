/*
 * Tests the layer that runs programs named by Windows paths inside a drive tree under a root
 * folder: starting them, waiting, ending, closing handles, finding them by image name, the
 * handed-over command line and the single-instance lock. Each test first installs its program with
 * one of two helpers, a copy of /bin/sleep or a shell script that records how it was called, and
 * only then starts it. The recorder writes out.txt beside itself, and WaitForOutput polls for that
 * file. The fixture's TearDown ends any waiter.exe or other.exe that a failed test left running,
 * and each test closes its handles at its end.
 */
#include "platform/Paths.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Copies /bin/sleep into the tree under a Windows name, executable.
QString InstallSleeper(const QString& winPath) {
    // The local file is the Windows path mapped into the tree; as the opener test shows,
    // c:\docs\notes.txt lands at the root plus /c/docs/notes.txt.
    const QString local = ToLocal(winPath);
    // The parent folder must exist first, because QFile::copy does not create folders.
    CreateFolder(WinParent(winPath));
    QFile::copy(QStringLiteral("/bin/sleep"), local);
    // The owner execute bit lets the copy be started as a program.
    QFile::setPermissions(local, QFile::permissions(local) | QFile::ExeOwner | QFile::ReadOwner);
    return local;
}

// A script that writes its command line, arguments and root into out.txt beside it.
void InstallRecorder(const QString& winPath) {
    // out.txt sits in the same folder as the script, which is the folder WaitForOutput is later
    // given.
    const QString out = ToLocal(WinParent(winPath)) + QStringLiteral("/out.txt");
    // Writes the handed-over command line, each argument in brackets, and the root. It writes to a
    // .tmp file and renames it, so WaitForOutput, which only waits for the file to exist, never
    // reads half a file.
    const QString script = QStringLiteral(
        "#!/bin/sh\n"
        "out='%1'\n"
        "{ printf '%s\\n' \"$LUMORA_COMMAND_LINE\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
        "  printf '%s\\n' \"$LUMORA_ROOT\"; } > \"$out.tmp\"\n"
        "mv \"$out.tmp\" \"$out\"\n").arg(out);
    // An ASSERT here only leaves this helper, so the calling test goes on and then fails at
    // WaitForOutput.
    ASSERT_TRUE(WriteRawFile(winPath, script.toUtf8()));
    const QString local = ToLocal(winPath);
    QFile::setPermissions(local, QFile::permissions(local) | QFile::ExeOwner);
}

// Polls every 10 ms for up to 10 s and gives an empty list if the file never appears. Empty lines
// are dropped, so an empty command line leaves no entry; NoParametersGiveAnEmptyCommandLine
// depends on this.
QStringList WaitForOutput(const QString& winDir) {
    const QString path = ToLocal(winDir) + QStringLiteral("/out.txt");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path) && t.elapsed() < 10000) QThread::msleep(10);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class ProcessTest : public ::testing::Test {
protected:
    // Ends leftover sleepers so a test that stopped early does not leave 30 s processes behind for
    // later tests.
    void TearDown() override {
        KillByImageName("waiter.exe");
        KillByImageName("other.exe");
    }
    TestEnv env;
};

} // namespace

// The whole life of a handle. Once the process has ended, a second terminate fails. After the
// handle is closed, a second close fails and a wait reports WAIT_FAILED.
TEST_F(ProcessTest, StartWaitAndTerminate) {
    InstallSleeper("c:\\tools\\waiter.exe");
    // The upper-case spelling differs from the installed path, so the program lookup must ignore
    // case.
    const long h = ShellExecute("C:\\TOOLS\\Waiter.exe", "30");
    ASSERT_NE(h, 0);
    EXPECT_GT(ProcessIdOf(h), 0);
    EXPECT_TRUE(IsProcessRunning(h));
    // A 50 ms limit on a 30 s sleep has to run out first.
    EXPECT_EQ(WaitForProcess(h, 50), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(h));
    EXPECT_EQ(WaitForProcess(h, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsProcessRunning(h));
    EXPECT_FALSE(TerminateProcess(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(WaitForProcess(h, 0), WAIT_FAILED);
}

// A limit of 100000000 ms must not stop the wait from returning when a 0.2 s sleep ends; the 5 s
// bound shows the wait did not sit out its limit.
TEST_F(ProcessTest, AHugeLimitStillReturnsWhenTheProgramEnds) {
    InstallSleeper("c:\\tools\\waiter.exe");
    const long h = ShellExecute("c:\\tools\\waiter.exe", "0.2");
    ASSERT_NE(h, 0);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(WaitForProcess(h, 100000000), WAIT_OBJECT_0);
    EXPECT_LT(t.elapsed(), 5000);
    CloseHandle(h);
}

// Splitting by Windows rules: x""y gives xy, "a ""b"" c" gives a "b" c, and back\\"q halves the
// two backslashes before the quote, which then only toggles quoting, giving back\q. The first
// recorded line is the unsplit text.
TEST_F(ProcessTest, ParametersArriveWholeAndSplitByWindowsRules) {
    InstallRecorder("c:\\tools\\rec.exe");
    const QString params = QStringLiteral("/k \"c:\\my dir\\a.txt\" x\"\"y \"a \"\"b\"\" c\" back\\\\\"q\" 日本");
    const long h = ShellExecute("c:\\tools\\rec.exe", params);
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForOutput("c:\\tools"),
              (QStringList{params, "[/k]", "[c:\\my dir\\a.txt]", "[xy]", "[a \"b\" c]", "[back\\q]", "[日本]", env.root()}));
    CloseHandle(h);
}

// With no parameters the recorded command line is empty, so only the root line survives the split.
TEST_F(ProcessTest, NoParametersGiveAnEmptyCommandLine) {
    InstallRecorder("c:\\tools\\rec.exe");
    const long h = ShellExecute("c:\\tools\\rec.exe");
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForOutput("c:\\tools"), (QStringList{env.root()}));
    CloseHandle(h);
}

// Paths that are not programs, and URLs, go to the test's document opener, and its result is what
// ShellExecute returns. A missing file reaches no opener at all, so only two calls are recorded.
TEST_F(ProcessTest, DocumentsAndUrlsGoToTheOpener) {
    env.opener().setResult(0);
    EXPECT_EQ(ShellExecute("c:\\docs\\missing.txt"), 0);
    EXPECT_TRUE(env.opened().isEmpty());
    WriteRawFile("c:\\docs\\notes.txt", "x");
    EXPECT_EQ(ShellExecute("C:\\DOCS\\Notes.txt", "p"), 0);
    env.opener().setResult(77);
    EXPECT_EQ(ShellExecute("https://example.invalid/a?b=1"), 77);
    ASSERT_EQ(env.opened().size(), 2);
    EXPECT_EQ(env.opened()[0].target, env.root() + "/c/docs/notes.txt");
    EXPECT_EQ(env.opened()[0].parameters, "p");
    EXPECT_EQ(env.opened()[1].target, "https://example.invalid/a?b=1");
}

// The command line after the program keeps its inner text as given, quotes included, and drops the
// blanks that separate it from the program.
TEST_F(ProcessTest, CommandLineStarts) {
    InstallRecorder("c:\\my tools\\rec.exe");
    long h = StartCommandLine("\"c:\\my tools\\rec.exe\"  one \"two three\"");
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForOutput("c:\\my tools"), (QStringList{"one \"two three\"", "[one]", "[two three]", env.root()}));
    CloseHandle(h);
    // Removing the first run's out.txt makes the next wait see the second run, not the old file.
    QFile::remove(ToLocal("c:\\my tools\\out.txt"));
    // The unquoted path with a blank still has to resolve to the program in c:\my tools.
    h = StartCommandLine("c:\\my tools\\rec.exe x");   // unquoted path with a blank
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForOutput("c:\\my tools"), (QStringList{"x", "[x]", env.root()}));
    CloseHandle(h);
    WriteRawFile("c:\\docs\\plain.txt", "x");
    // A plain file given as a command line starts nothing, and neither does a missing program.
    EXPECT_EQ(StartCommandLine("c:\\docs\\plain.txt"), 0);   // not a program
    EXPECT_EQ(StartCommandLine("c:\\none.exe"), 0);
}

// Two waiters, one started each way, and one other.exe. The kill reports two processes and leaves
// other.exe running; a repeated kill, or an empty name, reports zero.
TEST_F(ProcessTest, KillByImageNameIgnoresCase) {
    InstallSleeper("c:\\tools\\waiter.exe");
    InstallSleeper("c:\\tools\\other.exe");
    const long a = ShellExecute("c:\\tools\\waiter.exe", "30");
    const long b = StartCommandLine("c:\\tools\\waiter.exe 30");
    const long c = ShellExecute("c:\\tools\\other.exe", "30");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(IsImageRunning("WAITER.EXE"));
    EXPECT_EQ(KillByImageName("WAITER.EXE"), 2);
    EXPECT_EQ(WaitForProcess(a, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForProcess(b, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsImageRunning("waiter.exe"));
    EXPECT_TRUE(IsProcessRunning(c));
    EXPECT_EQ(KillByImageName("waiter.exe"), 0);
    EXPECT_EQ(KillByImageName(""), 0);
    for (long h : {a, b, c}) CloseHandle(h);
}

// The watch of a program: found once by its image name, then looked at alone until it ends.
TEST_F(ProcessTest, AProgramFoundByImageNameIsWatchedByItsHandle) {
    // Before anything is started, no process of that image is found.
    EXPECT_EQ(OpenImageProcess("waiter.exe"), 0);
    InstallSleeper("c:\\tools\\waiter.exe");
    const long started = ShellExecute("c:\\tools\\waiter.exe", "30");
    ASSERT_NE(started, 0);
    const long found = OpenImageProcess("WAITER.EXE");
    ASSERT_NE(found, 0);
    // The handle found by image name and the handle from the start name the same process id.
    EXPECT_EQ(ProcessIdOf(found), ProcessIdOf(started));
    EXPECT_TRUE(IsProcessOfImage(found, "Waiter.exe"));
    EXPECT_TRUE(IsProcessOfImage(started, "waiter.exe"));
    EXPECT_FALSE(IsProcessOfImage(found, "other.exe"));
    EXPECT_TRUE(TerminateProcess(started));
    // The found handle stops matching its image as soon as TerminateProcess returns, with no wait
    // in between.
    EXPECT_FALSE(IsProcessOfImage(found, "waiter.exe"));
    EXPECT_EQ(OpenImageProcess("waiter.exe"), 0);
    EXPECT_FALSE(IsProcessOfImage(0, "waiter.exe"));
    for (long h : {started, found}) CloseHandle(h);
}

// The 1 given to StartHighPriority must leave only CPU 0 in the child's allowed list, which the
// test reads back from /proc.
TEST_F(ProcessTest, OpenProcessByIdAndHighPriorityStart) {
    InstallSleeper("c:\\tools\\waiter.exe");
    const long h = StartHighPriority("c:\\tools\\waiter.exe", "30", 1);
    ASSERT_NE(h, 0);
    QFile status(QStringLiteral("/proc/%1/status").arg(ProcessIdOf(h)));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    EXPECT_TRUE(status.readAll().contains("Cpus_allowed_list:\t0\n"));
    // Opening by id gives a second, distinct handle, and ending the process through it is seen
    // through the first handle.
    const long other = OpenProcess(ProcessIdOf(h));
    ASSERT_NE(other, 0);
    EXPECT_NE(other, h);
    EXPECT_TRUE(TerminateProcess(other));
    EXPECT_EQ(WaitForProcess(h, 5000), WAIT_OBJECT_0);
    // Once the process has ended, opening by its id gives 0, as do id 0 and a missing program.
    EXPECT_EQ(OpenProcess(ProcessIdOf(h)), 0);
    EXPECT_EQ(OpenProcess(0), 0);
    EXPECT_EQ(StartHighPriority("c:\\tools\\none.exe", "", 1), 0);
    CloseHandle(h);
    CloseHandle(other);
}

// Both calls are recorded in order, the zero one included.
TEST_F(ProcessTest, SleepGoesThroughTheHook) {
    Sleep(1500);
    Sleep(0);
    EXPECT_EQ(env.sleeps(), (QList<unsigned>{1500, 0}));
}

// CommandLine prefers LUMORA_COMMAND_LINE whenever it is set, even when it is empty; only when it
// is unset are the arguments after argv[0] joined with blanks. The variable is saved and restored
// so later tests see it unchanged.
TEST(CommandLine, TheHandedOverTextWins) {
    const QByteArray saved = qgetenv("LUMORA_COMMAND_LINE");
    const bool had = qEnvironmentVariableIsSet("LUMORA_COMMAND_LINE");
    char a0[] = "prog", a1[] = "/a", a2[] = "b";
    char* argv[] = {a0, a1, a2};
    InitCommandLine(3, argv);
    qunsetenv("LUMORA_COMMAND_LINE");
    EXPECT_EQ(CommandLine(), "/a b");
    qputenv("LUMORA_COMMAND_LINE", QStringLiteral("  \"x y\" 漢字").toUtf8());
    EXPECT_EQ(CommandLine(), QStringLiteral("  \"x y\" 漢字"));
    qputenv("LUMORA_COMMAND_LINE", "");
    EXPECT_EQ(CommandLine(), "");
    if (had) qputenv("LUMORA_COMMAND_LINE", saved);
    else qunsetenv("LUMORA_COMMAND_LINE");
}

// Run only in a second process, by the test below (disabled in ordinary runs).
TEST(SingleInstance, DISABLED_ProbeFromAnotherProcess) {
    // This test only does work when the other test hands it a name. It leaves through std::_Exit
    // so the exit code alone says whether it got the lock: 0 if it did, 3 if not.
    const QString name = qEnvironmentVariable("LUMORA_TEST_INSTANCE_PROBE");
    if (name.isEmpty()) GTEST_SKIP() << "only run as a second process";
    std::_Exit(AcquireSingleInstance(name) ? 0 : 3);
}

// The name carries this process id, so two runs of the suite at once do not contend. Only another
// process is refused; a name differing only in case counts as the same; another name or another
// root gets its own lock.
TEST(SingleInstance, OnlyTheFirstProcessGetsIt) {
    ScopedRoot root;
    const QString name = QStringLiteral("Probe%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(AcquireSingleInstance(name));
    EXPECT_TRUE(AcquireSingleInstance(name));   // asking again in the same process
    auto probe = [&](const QString& n, const QString& rootDir) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMORA_TEST_INSTANCE_PROBE", n);
        env.insert("LUMORA_ROOT", rootDir);
        p.setProcessEnvironment(env);
        // Starts this same test binary with only the probe selected, disabled tests included.
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_also_run_disabled_tests", "--gtest_filter=SingleInstance.DISABLED_ProbeFromAnotherProcess"});
        p.waitForFinished(30000);
        return p.exitCode();
    };
    EXPECT_EQ(probe(name, root.path()), 3);
    EXPECT_EQ(probe(name.toUpper(), root.path()), 3);
    EXPECT_EQ(probe(name + "x", root.path()), 0);
    EXPECT_EQ(probe(name, root.path() + "/other"), 0);   // another clinic tree
}

// Each drive root is its own machine: a force-quit by image name never reaches a process that
// another root (a parallel test, a second demo clinic) started.
TEST_F(ProcessTest, KillByImageNameStaysInsideItsRoot) {
    InstallSleeper("c:\\tools\\waiter.exe");
    const long mine = ShellExecute("c:\\tools\\waiter.exe", "30");
    long theirs = 0;
    {
        // A second tree with its own waiter.exe. The root is switched back before the kill, so the
        // kill counts only the process started under this test's root.
        QTemporaryDir other;
        const QString saved = Root();
        SetRoot(other.path());
        InstallSleeper("c:\\tools\\waiter.exe");
        theirs = ShellExecute("c:\\tools\\waiter.exe", "30");
        SetRoot(saved);
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(KillByImageName("waiter.exe"), 1);
        EXPECT_EQ(WaitForProcess(mine, 5000), WAIT_OBJECT_0);
        EXPECT_TRUE(IsProcessRunning(theirs));
        EXPECT_TRUE(TerminateProcess(theirs));
        // Waits for theirs to end before the temporary tree is removed at the end of the block.
        WaitForProcess(theirs, 5000);
    }
    for (long h : {mine, theirs}) CloseHandle(h);
}

// Database files opened through the shell go to the installed Access program, with the
// database's Windows path as its parameter; without Access nothing is started.
TEST_F(ProcessTest, AccessDatabasesOpenInTheInstalledAccess) {
    // The Access path is empty until the program is installed at the Office16 path. The .mdb is
    // asked for in lower case, yet Access receives the stored spelling in quotes, and its one
    // argument is the path without them.
    SetDocumentOpener({});   // the desktop's own association, not the recording opener
    WriteRawFile("c:\\Dynamics\\DYNA_cnt.mdb", "x");
    EXPECT_EQ(AccessProgram(), QString());
    const QString access = "C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE";
    InstallRecorder(access);
    EXPECT_EQ(AccessProgram(), access);
    const long h = ShellExecute("c:\\dynamics\\dyna_cnt.mdb");
    ASSERT_NE(h, 0);
    const QStringList out = WaitForOutput(WinParent(access));
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out.at(0), "\"C:\\Dynamics\\DYNA_cnt.mdb\"");
    EXPECT_EQ(out.at(1), "[C:\\Dynamics\\DYNA_cnt.mdb]");
    CloseHandle(h);
}

// A started program that ends on its own, or is ended, is collected at once: none of them stays
// behind as a zombie while the starting program runs on, whether or not its handle is kept, and
// nothing else is started meanwhile.
TEST_F(ProcessTest, EndedChildrenLeaveNoZombie) {
    InstallSleeper("c:\\tools\\waiter.exe");
    // The state letter comes after the last ')' plus a blank, because the name field of /proc stat
    // may itself hold ')'. A stat file that cannot be opened means the process has been reaped.
    const auto zombieOrGone = [](long pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return QStringLiteral("gone");
        const QByteArray s = stat.readAll();
        return s.mid(s.lastIndexOf(')') + 2, 1) == "Z" ? QStringLiteral("zombie") : QStringLiteral("running");
    };
    // Rechecks every 20 ms for up to 5 s and returns the last state seen, so a child left as a
    // zombie shows up as "zombie".
    const auto settle = [&](long pid) {
        QElapsedTimer t;
        t.start();
        QString state = zombieOrGone(pid);
        while (state != QLatin1String("gone") && t.elapsed() < 5000) {
            QThread::msleep(20);
            state = zombieOrGone(pid);
        }
        return state;
    };
    // Its handle is closed before it ends, so collecting it cannot wait for a later call on the
    // handle.
    const long quick = ShellExecute("c:\\tools\\waiter.exe", "0");   // ends on its own
    ASSERT_NE(quick, 0);
    const long quickPid = ProcessIdOf(quick);
    CloseHandle(quick);
    const long ended = ShellExecute("c:\\tools\\waiter.exe", "30");   // ended from here
    ASSERT_NE(ended, 0);
    const long endedPid = ProcessIdOf(ended);
    EXPECT_TRUE(TerminateProcess(ended));
    EXPECT_EQ(settle(quickPid), QStringLiteral("gone"));
    EXPECT_EQ(settle(endedPid), QStringLiteral("gone"));
    // The process has already been reaped, yet a wait on the kept handle must still report that it
    // ended.
    EXPECT_EQ(WaitForProcess(ended, 1000), WAIT_OBJECT_0);
    CloseHandle(ended);
}
