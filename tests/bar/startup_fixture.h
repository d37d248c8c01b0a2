#pragma once
// The bar installed in c:\vek\Toravel on a temporary drive root, every box scripted and
// recorded, "end the program at once" turned into plat::ProgramEnded, and the bar's state fresh.
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>

namespace startup_test {

class BarFixture : public ::testing::Test {
protected:
    static QString BarFolder() { return QStringLiteral("c:\\vek\\Toravel"); }
    static QString BarPath(const QString& name) { return BarFolder() + QLatin1Char('\\') + name; }

    void SetUp() override {
        env = std::make_unique<TestEnv>();
        env->setAppPath(BarFolder());
        ResetBarState();
        common::ResetGlobals();
        common::g().gAppTitle = QStringLiteral("ルモラ");
        dialogs = std::make_unique<ScriptedDialogs>();
    }

    void TearDown() override {
        dialogs.reset();
        ResetBarState();
        common::ResetGlobals();
        env.reset();
    }

    void Ini(const QString& file, const QString& section, const QString& key, const QString& value) {
        ASSERT_TRUE(plat::WriteProfileString(file, section, key, value));
    }
    void BarIni(const QString& section, const QString& key, const QString& value) {
        Ini(BarPath(QStringLiteral("Lumora.ini")), section, key, value);
    }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScriptedDialogs> dialogs;
};

} // namespace startup_test
