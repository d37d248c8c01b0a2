#pragma once
// The letter program installed in c:\vek\Quellith on a temporary drive root beside the bar's
// folder, the sample clinic's Dynamics databases, the letter database provisioned at the
// server as the clinic set-up leaves it, every box scripted, "end at once" throwing, and the
// program's state fresh.
#include "common/Globals.h"
#include "common/basFunction.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "letters/editor/basMain.h"
#include "platform/AppExit.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>

namespace letters_test {

inline QString S(const char* s) { return QString::fromUtf8(s); }

class LetterFixture : public ::testing::Test {
protected:
    static QString ToolFolder() { return S("c:\\vek\\Quellith"); }
    static QString BarIni() { return S("c:\\vek\\Toravel\\Lumora.ini"); }
    static QString LetterIni() { return S("c:\\vek\\Quellith\\Zudodidaduze.ini"); }

    void SetUp() override {
        env = std::make_unique<TestEnv>();
        env->setAppPath(ToolFolder());
        letters::ResetLetterState();
        common::ResetGlobals();
        common::SetToday(QDate(2024, 6, 10));
        dialogs = std::make_unique<ScriptedDialogs>();
        dyna = fixtures::MakeSampleClinic();
        plat::CreateFolder(S("c:\\vek\\Toravel"));
        ASSERT_TRUE(plat::WriteProfileString(BarIni(), S("System"), S("ClientDB"), dyna.clientDb));
        ASSERT_TRUE(plat::WriteProfileString(BarIni(), S("System"), S("ServerDB"), dyna.serverDb));
        fixtures::InstallLetterProgramFiles(ToolFolder());
        provision = fixtures::ProvisionLetterProgram(ToolFolder(), BarIni());
        letters::gL().gSystemDB = provision.systemDb;
        letters::gL().gMsgTitle = S("紹介状");
    }

    void TearDown() override {
        dialogs.reset();
        letters::ResetLetterState();
        common::ResetGlobals();
        common::SetToday(QDate());
        env.reset();
    }

    // The links of the letter database, by name.
    QStringList Links() {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        QStringList out;
        for (const auto& t : cn.Tables())
            if (t.isLink) out << t.name;
        return out;
    }

    void LetterIniKey(const QString& section, const QString& key, const QString& value) {
        ASSERT_TRUE(plat::WriteProfileString(LetterIni(), section, key, value));
    }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScriptedDialogs> dialogs;
    fixtures::DynamicsPaths dyna;
    fixtures::LetterProvisionResult provision;
};

} // namespace letters_test
