// The set-up on a server folder that fails under it: killed between a tool database's copy and its
// links, a full disk, a tool database held by another program.
#include "setup_fixture.h"

#include "bar/setup/basToolNames.h"
#include "fixtures/Faults.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace setup_test {
namespace {

class SetupFaults : public SetupFixture {};

TEST_F(SetupFaults, ASetUpKilledBetweenACopyAndItsLinksLeavesNoToolDatabaseWithoutLinks) {
    InstallAll();
    const QString measure = Vek() + S("Measurement\\") + toolnames::MeasureToolDb();
    // A child process runs the set-up and is killed once a fresh tool database is copied, before
    // its links are made (power cut, kill -9).
    const pid_t child = ::fork();
    if (child == 0) {
        setup::Hooks().copyFile = [](const QString& from, const QString& to, bool overwrite) {
            plat::jet::CopyDatabase(from, to, overwrite);
            if (to.contains(S(".~bd"))) ::raise(SIGKILL);
            return true;
        };
        try {
            setup::Rtn_FileSetRun(ClientDb());
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The first tool database that takes links is not there at all, rather than there without them.
    EXPECT_FALSE(plat::PathExists(Vek() + S("CardReader\\") + toolnames::CardReaderToolDb()));
    EXPECT_FALSE(Leftovers(S("c:\\DynaData")).isEmpty());   // what the killed set-up was building

    const auto r = RunSetup();
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(IsLink(Vek() + S("CardReader\\") + toolnames::CardReaderToolDb(), S("患者マスター")));
    EXPECT_TRUE(IsLink(measure, S("医院情報")));
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());
}

TEST_F(SetupFaults, AFullDiskNamesItsCauseOnceAndNeverTheLocalPath) {
    InstallAll();
    ASSERT_TRUE(plat::CreateFolder(Vek()));
    fixtures::FullFolder full(Vek());
    if (!full.available()) GTEST_SKIP() << "a full disk cannot be made here (mounting needs root)";
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    const auto r = setup::Rtn_FileSetRun(ClientDb());
    EXPECT_FALSE(r.completed);
    const QString box = dialogs->lastMessage();
    EXPECT_EQ(box.count(S("ディスクの空き容量が不足しています。")), 1) << box.toStdString();
    EXPECT_FALSE(box.contains(env->root())) << box.toStdString();
    EXPECT_TRUE(box.contains(Vek())) << box.toStdString();   // the path as the clinic names it
    EXPECT_TRUE(Leftovers(S("c:\\DynaData")).isEmpty());
    full.Free();
    EXPECT_TRUE(RunSetup().completed);
}

TEST_F(SetupFaults, AToolDatabaseHeldElsewhereDoesNotNameThisComputerAsItsHolder) {
    InstallAll();
    EXPECT_TRUE(RunSetup().completed);
    const QString measure = Vek() + S("Measurement\\") + toolnames::MeasureToolDb();
    // Links that point elsewhere are made again: the set-up then writes the held database.
    {
        plat::jet::Connection cn;
        cn.OpenPath(measure);
        cn.DropTable(S("医院情報"));
    }
    fixtures::HeldDatabase held(measure);
    ASSERT_TRUE(held.holds());
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定を中断しました。"));
    const auto r = setup::Rtn_FileSetRun(ClientDb());
    EXPECT_FALSE(r.completed);
    const QString box = dialogs->lastMessage();
    EXPECT_TRUE(box.contains(S("ロック"))) << box.toStdString();
    EXPECT_FALSE(box.contains(plat::ComputerName() + S(" が使用中です。"))) << box.toStdString();
    EXPECT_TRUE(box.contains(measure)) << box.toStdString();
}

} // namespace
} // namespace setup_test
