#pragma once
// The clinic utilities on the sample clinic: the bar's process services recorded (launcher
// fixture), the Dynamics databases in their default places and gSetting pointing at them.
#include "launcher_fixture.h"

#include "bar/bridges/basFree.h"
#include "fixtures/DynamicsDb.h"

namespace utils_test {

class UtilsTest : public launcher_test::LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        gBackupFolder.clear();
        gBackupGeneration = 0;
    }

    // The sample clinic's databases; gSetting names them.
    fixtures::DynamicsPaths UseSampleClinic() {
        const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
        gBar().gSetting.ClientDB = p.clientDb;
        gBar().gSetting.ServerDB = p.serverDb;
        return p;
    }

    // Runs a statement on a database of the test.
    static void Exec(const QString& db, const QString& sql) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, db);
        cn.Execute(sql);
        cn.Close();
    }
};

} // namespace utils_test
