// After the set-up, the card reader's stand-in (the program the bar starts for "S-2-14a") finds
// its databases through the settings the set-up wrote and reads 医院情報 through its server copy.
#include "setup_fixture.h"

#include "bar/startup/basRenkei.h"
#include "fixtures/Programs.h"
#include "platform/Process.h"

#include <optional>

namespace setup_test {
namespace {

class SetupPeers : public SetupFixture {
protected:
    // Starts the generic stand-in as the tool of key and reads the report of the databases it
    // opened into text; text stays unset when the stand-in is not built.
    void RunStandIn(const QString& key, std::optional<QString>& text) {
        const QString program = Rtn_ToolProgramPath(key);
        if (program.isEmpty() || !fixtures::InstallBuiltProgram(S("GenericTool"), program)) return;
        const QString report = plat::WinJoin(plat::WinParent(program), S("tool-databases.txt"));
        const long h = plat::StartCommandLine(program);
        ASSERT_NE(h, 0);
        const bool written = WaitUntil([&] { return plat::FileExists(report); });
        plat::TerminateProcess(h);
        plat::CloseHandle(h);
        ASSERT_TRUE(written);
        text = QString::fromUtf8(env->readBytes(report));
    }
};

TEST_F(SetupPeers, CardReaderStandInReadsTheClinicThroughItsServerDatabase) {
    InstallAll();
    InstallFiling();
    ASSERT_TRUE(RunSetup().completed);
    std::optional<QString> report;
    ASSERT_NO_FATAL_FAILURE(RunStandIn(S("S-2-14a"), report));
    if (!report) GTEST_SKIP() << "GenericTool is not built";
    const QString& text = *report;
    EXPECT_TRUE(text.contains(S("CardReader.ini [System] CardReaderDB = c:\\DynaData\\vek\\CardReader\\CardReader.mdb\n")
                              + S("    医院情報を読めます：") + fixtures::DynaClinic{}.name))
        << text.toStdString();
    // The image viewer's settings open the filing system's database with the stored password.
    EXPECT_TRUE(text.contains(S("ImageFiling.ini [Connection] DBPath = c:\\Filing\\ImageFiling.mdb\n    開けます")))
        << text.toStdString();
}

TEST_F(SetupPeers, ReservationStandInShowsItsServerDatabase) {
    InstallAll();
    ASSERT_TRUE(RunSetup().completed);
    std::optional<QString> report;
    ASSERT_NO_FATAL_FAILURE(RunStandIn(S("S-2-8"), report));
    if (!report) GTEST_SKIP() << "GenericTool is not built";
    const QString& text = *report;
    EXPECT_TRUE(text.contains(S("ReservationTool.ini [Patient.Info] SystemDBPath = c:\\DynaData\\vek\\Reservation\\Reservation.mdb\n")
                              + S("    医院情報を読めます：") + fixtures::DynaClinic{}.name))
        << text.toStdString();
    EXPECT_TRUE(text.contains(S("ReservationTool.ini [Connection] DynamicsDB = c:\\DynaData\\DATA.mdb\n"))) << text.toStdString();
}

} // namespace
} // namespace setup_test
