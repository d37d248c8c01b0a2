// The stand-in programs the bar starts, started the way the bar starts them: they record
// how they were called, and Korrith runs until its "end" start.
#include "fixtures/DynamicsDb.h"
#include "fixtures/PeerLog.h"
#include "fixtures/Programs.h"
#include "support/TestEnv.h"

#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kBar = QStringLiteral("c:\\vek\\Toravel");


size_t CallCount(const QString& folder) { return fixtures::ReadPeerCalls(folder).size(); }

class PeersTest : public ::testing::Test {
protected:
    TestEnv env;
};

TEST_F(PeersTest, KorrithRunsUntilStartedWithEnd) {
    const QString exe = kBar + QStringLiteral("\\Korrith.exe");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("Korrith"), exe));

    const long running = plat::ShellExecute(exe);
    ASSERT_NE(running, 0);
    ASSERT_TRUE(WaitUntil([] { return CallCount(kBar) == 1; }));
    // It keeps running by itself.
    EXPECT_EQ(plat::WaitForProcess(running, 600), plat::WAIT_TIMEOUT);

    // The bar's stop command: the program path, a blank and "end".
    const long stop = plat::StartCommandLine(exe + QStringLiteral(" end"));
    ASSERT_NE(stop, 0);
    EXPECT_EQ(plat::WaitForProcess(stop, 8000), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForProcess(running, 8000), plat::WAIT_OBJECT_0);

    const auto calls = fixtures::ReadPeerCalls(kBar);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, QStringLiteral("Korrith"));
    EXPECT_EQ(calls[0].commandLine, QString());
    EXPECT_EQ(calls[1].program, QStringLiteral("Korrith"));
    EXPECT_EQ(calls[1].commandLine, QStringLiteral("end"));
    plat::CloseHandle(running);
    plat::CloseHandle(stop);
}

TEST_F(PeersTest, ASecondKorrithEndsAtOnceAndTheFirstKeepsRunning) {
    const QString exe = kBar + QStringLiteral("\\Korrith.exe");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("Korrith"), exe));
    const long first = plat::ShellExecute(exe);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(WaitUntil([] { return CallCount(kBar) == 1; }));
    ASSERT_EQ(plat::WaitForProcess(first, 300), plat::WAIT_TIMEOUT);
    // Each start of the bar starts the companion again.
    for (int i = 0; i < 2; ++i) {
        const long again = plat::ShellExecute(exe);
        ASSERT_NE(again, 0);
        EXPECT_EQ(plat::WaitForProcess(again, 8000), plat::WAIT_OBJECT_0);
        plat::CloseHandle(again);
    }
    EXPECT_TRUE(plat::IsProcessRunning(first));
    EXPECT_EQ(CallCount(kBar), 3u);
    // The one that runs still ends on "end".
    const long stop = plat::StartCommandLine(exe + QStringLiteral(" end"));
    ASSERT_NE(stop, 0);
    EXPECT_EQ(plat::WaitForProcess(first, 8000), plat::WAIT_OBJECT_0);
    plat::CloseHandle(first);
    plat::CloseHandle(stop);
}

TEST_F(PeersTest, KorrithEndFromAnEarlierRunDoesNotStopTheNextStart) {
    const QString exe = kBar + QStringLiteral("\\Korrith.exe");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("Korrith"), exe));
    // An "end" while none runs only leaves its record (and its marker).
    const long stop = plat::ShellExecute(exe, QStringLiteral("end"));
    ASSERT_NE(stop, 0);
    EXPECT_EQ(plat::WaitForProcess(stop, 8000), plat::WAIT_OBJECT_0);
    QThread::msleep(50);

    const long running = plat::ShellExecute(exe);
    ASSERT_NE(running, 0);
    ASSERT_TRUE(WaitUntil([] { return CallCount(kBar) == 2; }));
    EXPECT_EQ(plat::WaitForProcess(running, 800), plat::WAIT_TIMEOUT);
    plat::TerminateProcess(running);
    plat::CloseHandle(running);
    plat::CloseHandle(stop);
}

TEST_F(PeersTest, ToolsAndMirelleRecordTheirCommandLineAndStayOpen) {
    struct Case {
        QString program;     // built program
        QString installAs;   // Windows path
        QString commandLine; // as the bar starts it
        QString recorded;    // what the log holds
    };
    const Case cases[] = {
        {QStringLiteral("GenericTool"), QStringLiteral("c:\\vek\\Reservation\\Reservation.exe"),
         QStringLiteral("c:\\vek\\Reservation\\Reservation.exe 123"), QStringLiteral("123")},
        {QStringLiteral("GenericTool"), QStringLiteral("c:\\vek\\Rehab Plan\\RehabPlan.exe"),
         QStringLiteral("\"c:\\vek\\Rehab Plan\\RehabPlan.exe\" 1231,1"), QStringLiteral("1231,1")},
        {QStringLiteral("GenericTool"), QStringLiteral("c:\\vek\\Health\\Health.exe"),
         QStringLiteral("c:\\vek\\Health\\Health.exe  @0400_2,123,2024/06/05,山田 太郎"),
         QStringLiteral("@0400_2,123,2024/06/05,山田 太郎")},
        {QStringLiteral("Mirelle"), QStringLiteral("c:\\vek\\Mirelle\\Mirelle.exe"),
         QStringLiteral("c:\\vek\\Mirelle\\Mirelle.exe"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installAs.toStdString());
        ASSERT_TRUE(fixtures::InstallBuiltProgram(c.program, c.installAs));
        const QString folder = plat::WinParent(c.installAs);
        const long h = plat::StartCommandLine(c.commandLine);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(WaitUntil([&folder] { return CallCount(folder) == 1; }));
        const auto calls = fixtures::ReadPeerCalls(folder);
        EXPECT_EQ(calls[0].program, plat::WinFileName(c.installAs).chopped(4));
        EXPECT_EQ(calls[0].commandLine, c.recorded);
        // A window program keeps running until it is closed.
        EXPECT_EQ(plat::WaitForProcess(h, 300), plat::WAIT_TIMEOUT);
        plat::TerminateProcess(h);
        plat::WaitForProcess(h, 5000);
        plat::CloseHandle(h);
    }
}

// Mirelle runs once per machine: a second start (its button while it runs) leaves a request for
// the first to come to the front and ends, so no second window opens.
TEST_F(PeersTest, ASecondMirelleAsksTheFirstToComeForwardAndEnds) {
    const QString exe = QStringLiteral("c:\\vek\\Mirelle\\Mirelle.exe");
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("Mirelle"), exe));
    const long first = plat::ShellExecute(exe);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(WaitUntil([] { return CallCount(QStringLiteral("c:\\vek\\Mirelle")) == 1; }));
    const long second = plat::ShellExecute(exe);
    ASSERT_NE(second, 0);
    EXPECT_EQ(plat::WaitForProcess(second, 8000), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\vek\\Mirelle\\Mirelle.raise")));
    EXPECT_TRUE(plat::IsProcessRunning(first));
    plat::TerminateProcess(first);
    plat::WaitForProcess(first, 5000);
    plat::CloseHandle(first);
    plat::CloseHandle(second);
}

TEST_F(PeersTest, AccessOpensDynamicsOnTheClientDatabaseAndTheServerDatabaseForItsCompaction) {
    const QString access = QStringLiteral("C:\\Program Files\\Microsoft Office\\root\\Office16\\MSACCESS.EXE");
    const QString folder = plat::WinParent(access);
    ASSERT_TRUE(fixtures::InstallBuiltProgram(QStringLiteral("MSACCESS"), access));
    const fixtures::DynamicsPaths dyna = fixtures::MakeSampleClinic();

    // Without a database, and with Access's compaction switch on the server database, it ends.
    const QString ending[] = {QString(), QStringLiteral("\"") + dyna.serverDb + QStringLiteral("\" /compact")};
    for (const QString& params : ending) {
        SCOPED_TRACE(params.toStdString());
        const long h = plat::ShellExecute(access, params);
        ASSERT_NE(h, 0);
        EXPECT_EQ(plat::WaitForProcess(h, 8000), plat::WAIT_OBJECT_0);
        plat::CloseHandle(h);
    }
    EXPECT_FALSE(plat::jet::IsInUse(dyna.serverDb));
    // The compacted database is whole and keeps its rows.
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, dyna.serverDb);
        EXPECT_GT(cn.OpenRecordset(QStringLiteral("患者マスター"))->RecordCount(), 0);
    }
    EXPECT_FALSE(plat::FileExists(plat::WinJoin(plat::WinParent(dyna.serverDb), QStringLiteral("db1.mdb"))));

    // The server database opened as the optimisation does: its window stays for the user.
    const long server = plat::ShellExecute(access, QStringLiteral("/runtime ") + dyna.serverDb);
    ASSERT_NE(server, 0);
    // It is ended only once it has recorded its start: a slow start (a sanitizer build) must
    // not be cut short before then.
    ASSERT_TRUE(WaitUntil([&folder] { return CallCount(folder) == 3; }));
    EXPECT_EQ(plat::WaitForProcess(server, 300), plat::WAIT_TIMEOUT);
    plat::TerminateProcess(server);
    EXPECT_EQ(plat::WaitForProcess(server, 8000), plat::WAIT_OBJECT_0);
    plat::CloseHandle(server);

    // The client database, as the single-processor start passes it: Dynamics stays open and
    // holds the server database, which therefore counts as in use.
    const long h = plat::ShellExecute(access, QStringLiteral("\"") + dyna.clientDb + QStringLiteral("\""));
    ASSERT_NE(h, 0);
    EXPECT_TRUE(WaitUntil([&dyna] { return plat::jet::IsInUse(dyna.serverDb); }));
    ASSERT_TRUE(WaitUntil([&folder] { return CallCount(folder) == 4; }));
    EXPECT_EQ(plat::WaitForProcess(h, 300), plat::WAIT_TIMEOUT);
    plat::TerminateProcess(h);
    EXPECT_EQ(plat::WaitForProcess(h, 8000), plat::WAIT_OBJECT_0);
    plat::CloseHandle(h);

    const auto calls = fixtures::ReadPeerCalls(folder);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].program, QStringLiteral("MSACCESS"));
    EXPECT_EQ(calls[3].commandLine, QStringLiteral("\"") + dyna.clientDb + QStringLiteral("\""));
}

} // namespace
